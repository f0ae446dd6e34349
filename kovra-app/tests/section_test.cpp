// The view's section list against real documents: a file with several enabled sections, another
// document made active, an edit in the view written back (sections first, then the centre-of-mass
// analyses), a section switched off and on again, and the demo document, which is never
// synchronised while the frames are still counted.

#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/src/ui/panel/browser_menus.hpp"
#include "kovra-app/src/view/section.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

// The enabled flag comes last here but second in the aggregate, so the values are reordered on the
// way in. The two trailing values are fixed at false and true, and the tests expect the same pair
// at the end of the matching SectionView.
doc::SectionAnalysis section(std::string name, doc::SectionPlaneData plane, float offset, bool enabled) {
  return doc::SectionAnalysis{std::move(name), enabled, std::move(plane), offset, false, true};
}

// Only the name varies, because the tests use these analyses to see where a write-back places
// entries that are not sections.
doc::Analysis com(std::string name) {
  return doc::CenterOfMassAnalysis{std::move(name), true, {}, 1.0};
}

// A running app with its own fake driver. The driver is declared before the app because members
// are initialised in declaration order and make_app needs a constructed driver; destruction runs
// the other way, so the app goes first.
struct View {
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  explicit View(bool demo = false) : app(test::make_app(driver, demo)) { test::start(driver, *app); }
  // Must not be called on a demo view: real_document() is null there, and this dereferences it.
  // The same holds for analyses(), which goes through here.
  doc::Document& doc() { return *app->real_document(); }
  const std::vector<doc::Analysis>& analyses() { return doc::doc_committed_recipe(doc()).analyses; }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i)
      driver.frame(*app);
  }
  // Sends the request through the browser's own function and changes only the app's list and cut.
  // The document keeps its old analyses until a frame runs, so callers follow this with frames().
  // The row counts sections only, not all analyses.
  void toggle_row(std::size_t row) {
    ui::SectionRequests r;
    r.show_hide = row;
    (void)ui::apply_section_requests(app->section_entries, app->section, r);
  }
};

TEST(SectionSync, AFileWithTwoEnabledSectionsKeepsTheFirstOn) {
  const test::TempDir dir;
  const auto path = dir.path / "dva-rezy.kovra";
  {
    // The inner scope ends the writing app before the reading one starts, so what the second view
    // shows can only have come from the file.
    View writer;
    test::add_step_and_wait(*writer.app, "Kvádr", test::box_step(60, 20, 10));
    doc::doc_set_analyses(writer.doc(),
                          {doc::Analysis{section("Řez A", doc::SectionXy{}, 5.0f, true)}, com("Těžiště"),
                           doc::Analysis{section("Řez B", doc::SectionYz{}, 3.0f, true)}});
    ASSERT_TRUE(save_document_file(writer.doc(), path));
  }
  View v;
  app_open_document(*v.app, path);
  // Frames until the view has taken the opened document's sections.
  for (int i = 0; i < 200 && v.app->section_entries.empty(); ++i) {
    // A running recompute holds the synchronisation back, so each round waits for it before
    // drawing. The document is fetched anew each time, since opening can replace the active one.
    // The bound of 200 turns a list that never fills into a failed assertion, not a hang.
    doc::doc_wait_recompute(v.doc());
    v.frames();
  }
  ASSERT_EQ(v.app->section_entries.size(), 2u);
  // The view has a single cut, so of two enabled sections the first in the list wins: entry 0
  // stays on at offset 5 and entry 1, at offset 3, goes off.
  EXPECT_TRUE(v.app->section_entries[0].enabled);
  EXPECT_FALSE(v.app->section_entries[1].enabled);
  EXPECT_EQ(v.app->section, (SectionView{doc::SectionXy{}, 5.0f, true, false, true}));
  // The document still holds both until the next frame writes the view's list back.
  const auto& before = std::get<doc::SectionAnalysis>(v.analyses()[2]);
  // Index 2 is the second section, as the file has the centre of mass between the two. After the
  // write-back below, the same section is at index 1.
  EXPECT_TRUE(before.enabled);
  const std::size_t undo = v.doc().undo.size();
  EXPECT_FALSE(tab_unsaved(*v.app, 0));

  v.frames();
  // Fixed up like any edit of the recipe, so the tab now has unsaved changes.
  EXPECT_TRUE(tab_unsaved(*v.app, 0));
  ASSERT_EQ(v.analyses().size(), 3u);
  EXPECT_TRUE(std::get<doc::SectionAnalysis>(v.analyses()[0]).enabled);
  EXPECT_FALSE(std::get<doc::SectionAnalysis>(v.analyses()[1]).enabled);
  EXPECT_EQ(std::get<doc::CenterOfMassAnalysis>(v.analyses()[2]).name, "Těžiště");
  // The write-back changes the recipe without adding an undo step.
  EXPECT_EQ(v.doc().undo.size(), undo);
  EXPECT_FALSE(doc::doc_job_progress(v.doc()).has_value()) << "the write-back starts no recompute";
  std::filesystem::remove(path);
}

TEST(SectionSync, AnotherActiveDocumentRebuildsTheListAndMovesTheCutInThatFrame) {
  View v;
  doc::doc_set_analyses(v.doc(), {doc::Analysis{section("Řez A", doc::SectionXy{}, 5.0f, true)}});
  v.frames();
  ASSERT_EQ(v.app->section.plane, doc::SectionPlaneData{doc::SectionXy{}});

  auto other = doc::doc_new(eval::make_step_evaluator(0.05));
  doc::doc_set_analyses(*other, {doc::Analysis{section("Řez 1", doc::SectionXz{}, -2.0f, false)},
                                 doc::Analysis{section("Řez 2", doc::SectionYz{}, 7.5f, true)}});
  // A single frame after the switch must both rebuild the list and move the cut. The first entry
  // is disabled, so the cut comes from the second.
  v.app->set_document(std::move(other));
  v.frames();
  ASSERT_EQ(v.app->section_entries.size(), 2u);
  EXPECT_EQ(v.app->section_entries[1].name, "Řez 2");
  EXPECT_EQ(v.app->section, (SectionView{doc::SectionYz{}, 7.5f, true, false, true}));
  const SectionPlane p = section_plane(v.app->section);
  EXPECT_EQ(p.n, (Vec3f{1, 0, 0}));
  // The yz plane passes through the origin, so d is the offset alone: 0 + 7.5.
  EXPECT_FLOAT_EQ(p.d, 7.5f);

  // A document without sections: the list empties and the cut goes off, keeping its plane.
  v.app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  v.frames();
  EXPECT_TRUE(v.app->section_entries.empty());
  EXPECT_EQ(v.app->section, (SectionView{doc::SectionYz{}, 7.5f, false, false, true}));
}

TEST(SectionSync, AViewEditWritesTheSectionsFirstThenTheCentresOfMass) {
  View v;
  doc::doc_set_analyses(v.doc(), {doc::Analysis{section("Řez 1", doc::SectionXy{}, 0.0f, false)}, com("T1"),
                                  doc::Analysis{section("Řez 2", doc::SectionXz{}, 4.0f, false)}, com("T2")});
  v.frames();
  ASSERT_EQ(v.app->section_entries.size(), 2u);
  const std::size_t undo = v.doc().undo.size();

  // Row 1 is the second section, which sits at index 2 of the document's analyses, after T1.
  v.toggle_row(1);
  v.frames();
  const auto& a = v.analyses();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(std::get<doc::SectionAnalysis>(a[0]), section("Řez 1", doc::SectionXy{}, 0.0f, false));
  EXPECT_EQ(std::get<doc::SectionAnalysis>(a[1]), section("Řez 2", doc::SectionXz{}, 4.0f, true));
  EXPECT_EQ(std::get<doc::CenterOfMassAnalysis>(a[2]).name, "T1");
  EXPECT_EQ(std::get<doc::CenterOfMassAnalysis>(a[3]).name, "T2");
  EXPECT_EQ(v.doc().undo.size(), undo);
  EXPECT_EQ(v.app->section, (SectionView{doc::SectionXz{}, 4.0f, true, false, true}));

  // Undo and redo carry the analyses over, so they do not take the edit back.
  test::add_step_and_wait(*v.app, "Kvádr", test::box_step(10, 10, 10));
  ASSERT_TRUE(doc::doc_undo(v.doc()));
  // The sync waits for a recompute to end, so the frame below would prove nothing if one were
  // still running.
  doc::doc_wait_recompute(v.doc());
  v.frames();
  EXPECT_TRUE(std::get<doc::SectionAnalysis>(v.analyses()[1]).enabled);
  EXPECT_TRUE(v.app->section.enabled);
}

TEST(SectionSync, TheOnlySectionOffAndOnAgainRestoresTheSameCut) {
  View v;
  // A custom plane: n = (0, 0, 2) normalised, d = n·origin + offset = 3 + 4.
  const doc::SectionCustom custom{{1, 2, 3}, {0, 0, 2}, {1, 0, 0}};
  doc::doc_set_analyses(v.doc(), {doc::Analysis{section("Řez", custom, 4.0f, true)}});
  v.frames();
  const SectionPlane on = section_plane(v.app->section);
  EXPECT_EQ(on.n, (Vec3f{0, 0, 1}));
  EXPECT_FLOAT_EQ(on.d, 7.0f);

  v.toggle_row(0);
  v.frames();
  EXPECT_FALSE(v.app->section.enabled);
  EXPECT_FALSE(std::get<doc::SectionAnalysis>(v.analyses()[0]).enabled);
  // Switching off clears only the enabled flag; the custom plane stays in the view, ready for the
  // next toggle.
  EXPECT_EQ(v.app->section.plane, doc::SectionPlaneData{custom});

  v.toggle_row(0);
  v.frames();
  EXPECT_TRUE(v.app->section.enabled);
  EXPECT_TRUE(std::get<doc::SectionAnalysis>(v.analyses()[0]).enabled);
  const SectionPlane again = section_plane(v.app->section);
  EXPECT_EQ(again.n, on.n);
  // Compared exactly, not within a tolerance: the same plane and offset must give the same result
  // again.
  EXPECT_EQ(again.d, on.d);
}

TEST(SectionSync, TheDemoDocumentCountsFramesButIsNotSynchronised) {
  View v(true);
  ASSERT_EQ(v.app->real_document(), nullptr);
  // A planted entry that the document does not have. A synchronisation would replace or drop it,
  // so its survival shows that none ran.
  v.app->section_entries = {SectionEntry{"Řez", doc::SectionXy{}, 1.0f, true, false, true}};
  const std::uint64_t counted = v.app->frame_counter;
  v.frames(3);
  EXPECT_EQ(v.app->frame_counter, counted + 3);
  EXPECT_EQ(v.app->section_entries.size(), 1u);
  EXPECT_TRUE(v.app->section_seen.empty());
}

TEST(SectionSync, NeitherSideFollowsWhileTheDocumentRecomputes) {
  View v;
  // The test keeps a share of the gate, so it can still open it after the evaluator has gone to
  // the document and the document to the app.
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  v.app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  v.frames();
  doc::doc_insert_new_step(v.doc(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(doc::doc_job_progress(v.doc()));
  // Set while the job is held at the gate, so the document has a section the view has not yet
  // taken.
  doc::doc_set_analyses(v.doc(), {doc::Analysis{section("Řez", doc::SectionYz{}, 2.0f, true)}});
  const std::uint64_t counted = v.app->frame_counter;
  v.frames(3);
  // The counter stands still during a recompute, although three frames were driven.
  EXPECT_EQ(v.app->frame_counter, counted);
  EXPECT_TRUE(v.app->section_entries.empty());

  // Must come before the waiting loop, which would otherwise wait on a job that is still held.
  gate->open = true;
  for (int i = 0; i < 500 && v.app->section_entries.empty(); ++i) {
    doc::doc_wait_recompute(v.doc());
    v.frames();
  }
  EXPECT_GT(v.app->frame_counter, counted);
  ASSERT_EQ(v.app->section_entries.size(), 1u);
  EXPECT_TRUE(v.app->section.enabled);
}

} // namespace
} // namespace kovra::app
