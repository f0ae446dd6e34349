// The interference tool on real boxes evaluated by the engine: which pairs overlap and by how
// much (against the closed-form volume of the common block), the colours of the entries, which
// bodies take part, and end to end through the tool driver: the command, a click on
// "Vypočítat", the coloured overlap in the view's overlay, Enter and reopening.

#include <algorithm>
#include <array>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

// Builds overlapping solids through the tool driver, runs the interference check and compares the
// stored pairs and volumes with blocks worked out by hand. The first tests call the computation
// directly; the end-to-end ones go through the command, the panel and the overlay. Both paths
// leave their result in the app's interference state, a list of volumes with a change counter, and
// the tests read it from there. Bodies must be evaluated before a check, which the last test shows
// by holding a recompute open.
struct Box {
  std::array<double, 3> size;
  std::array<double, 3> corner;
};

using test::recipe_text;

// Gives an empty name when the step has no first body, so a missing body shows up as a failed
// comparison instead of a null access.
std::string body_name(const doc::Document& d, doc::StepId step) {
  const doc::BodyEntry* entry = doc::doc_body_entry(d, doc::BodyId{step, 0});
  return entry ? entry->body.name : std::string();
}

// Null both when no tool is open and when another one is, so a single assertion covers the two.
// The session owns the tool, so the tests ask again after each step and don't keep the pointer.
const e::InterferenceTool* tool(App& app) {
  return app.tool_session ? dynamic_cast<const e::InterferenceTool*>(app.tool_session->tool.get()) : nullptr;
}

// Selects the step's first body, index 0, as a whole.
SelectionItem body_item(doc::StepId step) {
  return SelectionItem{kSelectionBody, 0, 0, pack_body_id(step, 0), 0};
}

TEST(Interference, PairsInPairOrderWithTheVolumeOfTheirCommonBlock) {
  struct Expected {
    // Positions in the case's list of boxes; the loop below turns them into the step ids the
    // document handed out.
    std::size_t first, second;
    double volume;
  };
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    std::vector<Expected> entries;
  };
  // The volumes are the products of the common extents. In the third case B spans x from 15 to 25
  // and shares 5 × 10 × 10 = 500 with A, while C shares 10 × 5 × 5 = 250. In the row, cubes 0 and
  // 2 meet only in the plane x = 10, so they give no entry. The thin bars share 0.5 × 0.01 × 0.01
  // = 5e-5, which is too little to be listed.
  const Case cases[] = {
      {"two 10 mm cubes 5 apart", {{{10, 10, 10}, {0, 0, 0}}, {{10, 10, 10}, {5, 0, 0}}}, {{0, 1, 500.0}}},
      {"two 20 mm cubes 10 apart", {{{20, 20, 20}, {0, 0, 0}}, {{20, 20, 20}, {10, 0, 0}}}, {{0, 1, 4000.0}}},
      {"A overlaps B and C, B and C are apart",
       {{{20, 20, 20}, {0, 0, 0}}, {{10, 10, 10}, {15, 0, 0}}, {{10, 10, 10}, {0, 15, 15}}},
       {{0, 1, 500.0}, {0, 2, 250.0}}},
      {"six cubes in a row, neighbours overlap, the others touch or are apart",
       {{{10, 10, 10}, {0, 0, 0}},
        {{10, 10, 10}, {5, 0, 0}},
        {{10, 10, 10}, {10, 0, 0}},
        {{10, 10, 10}, {15, 0, 0}},
        {{10, 10, 10}, {20, 0, 0}},
        {{10, 10, 10}, {25, 0, 0}}},
       {{0, 1, 500.0}, {1, 2, 500.0}, {2, 3, 500.0}, {3, 4, 500.0}, {4, 5, 500.0}}},
      {"a common part of 5e-5 mm3 is no overlap",
       {{{1, 0.01, 0.01}, {0, 0, 0}}, {{1, 0.01, 0.01}, {0.5, 0, 0}}},
       {}},
      {"boxes apart", {{{10, 10, 10}, {0, 0, 0}}, {{10, 10, 10}, {30, 0, 0}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case, since an empty pick list tests every visible body and
    // leftovers from the previous case would count.
    test::ToolDriver t;
    std::vector<doc::StepId> steps;
    for (const Box& b : c.boxes)
      steps.push_back(t.add("Kvádr", test::box_step(b.size[0], b.size[1], b.size[2], b.corner)));
    const std::uint64_t changes = t.app().interference.changes;
    const e::InterferenceResult r = e::interference_compute(t.app(), {});
    EXPECT_EQ(r.tested, c.boxes.size());
    EXPECT_TRUE(r.messages.empty());
    // The counter grows even in the cases without an overlap, so a run that finds nothing still
    // announces its result.
    EXPECT_GT(t.app().interference.changes, changes);
    const auto& volumes = t.app().interference.volumes;
    // Has to stop the test on a mismatch, because the loop uses the same index in both lists.
    ASSERT_EQ(volumes.size(), c.entries.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      EXPECT_EQ(volumes[i].first, (doc::BodyId{steps[c.entries[i].first], 0}));
      EXPECT_EQ(volumes[i].second, (doc::BodyId{steps[c.entries[i].second], 0}));
      // Half a percent of the volume, that is 2.5 for a block of 500.
      EXPECT_NEAR(volumes[i].volume, c.entries[i].volume, c.entries[i].volume * 0.005);
    }
  }
}

TEST(Interference, EntryColoursRepeatEveryFourAsTheViewDrawsThem) {
  const std::array<std::array<std::uint8_t, 3>, 5> expected{
      {{229, 30, 25}, {242, 140, 12}, {204, 25, 178}, {114, 51, 216}, {229, 30, 25}}};
  // The fifth entry takes the first colour again, so the index wraps after four.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(e::overlap_panel_rgb(i), expected[i]) << i;
}

TEST(Interference, BodyIdsOfPicksKeepOnlyBodiesInOrderWithRepeats) {
  const SelectionItem a = body_item(3), b = body_item(5);
  const SelectionItem face{kSelectionFace, 0, 2, pack_body_id(3, 0), 0};
  // The face belongs to body 3 yet is dropped, because the kind of the pick decides and not the
  // body it names. The repeated body 5 stays.
  EXPECT_EQ(e::body_ids_of_picks(std::vector{b, face, a, b}),
            (std::vector<doc::BodyId>{{5, 0}, {3, 0}, {5, 0}}));
  EXPECT_TRUE(e::body_ids_of_picks({}).empty());
}

TEST(Interference, WithoutPicksOnlyTheVisibleBodiesAreTested) {
  test::ToolDriver t;
  const auto a = t.add("A", test::box_step(20, 20, 20, {0, 0, 0}));
  const auto b = t.add("B", test::box_step(20, 20, 20, {10, 0, 0}));
  // C spans x from 5 to 25 and cuts into both other boxes, so if it took part there would be three
  // pairs instead of one.
  const auto c = t.add("C", test::box_step(20, 20, 20, {5, 0, 0}));
  doc::doc_set_body_visible(t.document(), doc::BodyId{c, 0}, false);
  refresh_doc_caches(t.app());
  t.settle();
  const e::InterferenceResult r = e::interference_compute(t.app(), {});
  EXPECT_EQ(r.tested, 2u);
  ASSERT_EQ(t.app().interference.volumes.size(), 1u);
  EXPECT_EQ(t.app().interference.volumes[0].first, (doc::BodyId{a, 0}));
  EXPECT_EQ(t.app().interference.volumes[0].second, (doc::BodyId{b, 0}));
}

// End to end -----------------------------------------------------------------------------------

// The hint of a tool not yet computed; the panel wraps it, so its first words are looked for.
bool hint_shown() {
  return test::all_drawn_text().find("Bez výběru se testují") != std::string::npos;
}

bool overlay_has_colour(const App& app, const Vec4f& colour) {
  // Compares the colours exactly, which works because the overlay takes the table's values
  // unchanged.
  return std::ranges::any_of(app.scene.overlay->triangles,
                             [&](const OverlayVertex& v) { return v.color == colour; });
}

TEST(InterferenceEndToEnd, ComputeShowsThePairInColourAndClosingClearsIt) {
  test::ToolDriver t;
  const auto a = t.add("A", test::box_step(20, 20, 20, {0, 0, 0}));
  const auto b = t.add("B", test::box_step(20, 20, 20, {10, 0, 0}));
  // The recipe as text, kept to show later that closing the tool with Enter adds no step.
  const std::string before = recipe_text(t.document().recipe);

  t.command("interference");
  t.frames(2);
  ASSERT_TRUE(tool(t.app()));
  EXPECT_EQ(tool(t.app())->title(), "Kolize");
  EXPECT_TRUE(hint_shown()) << test::all_drawn_text();
  ASSERT_TRUE(t.click_panel_text("Vypočítat")) << test::all_drawn_text();
  t.frames(2);
  ASSERT_TRUE(tool(t.app())->computed);
  EXPECT_EQ(tool(t.app())->tested, 2u);
  // Entries are numbered from 1, and the names are read from the document because a body's name
  // need not equal its step's.
  const std::string label = fmt::format("1. {} x {}", body_name(t.document(), a), body_name(t.document(), b));
  const auto entry = test::find_text(label);
  ASSERT_TRUE(entry) << test::all_drawn_text();
  EXPECT_EQ(entry->colour, IM_COL32(229, 30, 25, 255));
  ASSERT_EQ(t.app().interference.volumes.size(), 1u);
  EXPECT_NEAR(t.app().interference.volumes[0].volume, 4000.0, 20.0);
  // Formatted from the computed volume and not from 4000, so the panel is checked against the
  // stored value whatever its rounding.
  EXPECT_TRUE(test::find_text(fmt::format("{:.3f} mm3", t.app().interference.volumes[0].volume)));
  EXPECT_TRUE(test::find_text("Testováno těles"));
  EXPECT_TRUE(test::find_text("2"));
  EXPECT_FALSE(test::find_text("Žádná kolize"));
  EXPECT_TRUE(overlay_has_colour(t.app(), kOverlapColours[0]));

  // Enter: no step, the recipe unchanged; the volumes go and the view stops drawing them.
  const std::uint64_t changes = t.app().interference.changes;
  t.enter();
  t.frames(3);
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(recipe_text(t.document().recipe), before);
  EXPECT_TRUE(t.app().interference.volumes.empty());
  // Clearing the volumes counts as a change too; the overlay check below then shows that the
  // colour has left the view.
  EXPECT_GT(t.app().interference.changes, changes);
  EXPECT_FALSE(overlay_has_colour(t.app(), kOverlapColours[0]));

  // Reopened: no computation yet.
  t.command("interference");
  t.frames(2);
  ASSERT_TRUE(tool(t.app()));
  // The earlier result belonged to the closed session, so the new one starts without it and shows
  // the hint again.
  EXPECT_FALSE(tool(t.app())->computed);
  EXPECT_TRUE(hint_shown()) << test::all_drawn_text();
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
}

TEST(InterferenceEndToEnd, OnePickedBodyHasNoPairAndSaysSoInGreen) {
  test::ToolDriver t;
  const auto a = t.add("A", test::box_step(20, 20, 20, {0, 0, 0}));
  t.add("B", test::box_step(20, 20, 20, {10, 0, 0}));
  // The selection is set before the command because the tool takes it over as the picks of its
  // first input. A and B do overlap, so finding no pair shows that the picks limit the check.
  t.app().selection = {body_item(a)};
  t.command("interference");
  ASSERT_TRUE(tool(t.app()));
  ASSERT_EQ(t.app().tool_session->inputs[0].picks.size(), 1u);
  ASSERT_TRUE(t.click_panel_text("Vypočítat"));
  t.frames(2);
  EXPECT_EQ(tool(t.app())->tested, 1u);
  EXPECT_TRUE(t.app().interference.volumes.empty());
  const auto none = test::find_text("Žádná kolize");
  ASSERT_TRUE(none) << test::all_drawn_text();
  // The message has its own green, apart from the colours used for the entries.
  EXPECT_EQ(none->colour, IM_COL32(42, 106, 42, 255));
  t.escape();
}

TEST(InterferenceEndToEnd, TheScriptedStartOpensTheToolWithTheResult) {
  test::ToolDriver t;
  t.add("A", test::box_step(20, 20, 20, {0, 0, 0}));
  t.add("B", test::box_step(20, 20, 20, {15, 5, 5}));
  t.add("C", test::cylinder_step(10, 40, {0, 0, -10}));
  e::start_interference_scripted(t.app());
  t.frames(2);
  ASSERT_TRUE(tool(t.app()));
  EXPECT_TRUE(tool(t.app())->computed);
  EXPECT_EQ(tool(t.app())->tested, 3u);
  EXPECT_TRUE(t.app().tool_session->inputs[0].picks.empty());
  // A with B: 5 × 15 × 15; A with C: the quarter of the cylinder inside A, 20 high.
  ASSERT_EQ(t.app().interference.volumes.size(), 2u);
  // B starts at (15, 5, 5) and A ends at 20 on every axis, which leaves 5 × 15 × 15 = 1125.
  EXPECT_NEAR(t.app().interference.volumes[0].volume, 5.0 * 15.0 * 15.0, 5.0);
  // The cylinder stands on the corner of A with radius 5, so a quarter of its circle lies inside.
  // It runs from z = -10 to 30, of which A covers 20, giving about 392.7. It reaches only x = 5
  // and B begins at 15, so there is no third pair.
  EXPECT_NEAR(t.app().interference.volumes[1].volume, std::numbers::pi * 25.0 / 4.0 * 20.0, 3.0);
  EXPECT_TRUE(overlay_has_colour(t.app(), kOverlapColours[1]));
}

// While the document recomputes its bodies are not to be trusted: the check waits, says so and
// leaves the shown volumes as they were; once the recompute is over it runs.
TEST(InterferenceEndToEnd, NothingIsComputedWhileTheDocumentRecomputes) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  // The test shares the gate with the evaluator, so it can hold the recompute open and let it go
  // later.
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app);
  // A placeholder entry: if the waiting check cleared or replaced the list, the size would give it
  // away.
  app->interference.volumes.resize(1);
  const std::uint64_t changes = app->interference.changes;
  doc::doc_insert_new_step(*app->real_document(), "Pomalý", test::blank_sketch());
  // Without this the next call could run on a finished document and prove nothing about waiting.
  ASSERT_TRUE(app->recompute_running());
  const e::InterferenceResult waiting = e::interference_compute(*app, {});
  EXPECT_EQ(waiting.messages, std::vector<std::string>{"Kolize se spočítají po dokončení přepočtu"});
  EXPECT_EQ(app->interference.volumes.size(), 1u);
  EXPECT_EQ(app->interference.changes, changes);

  // The gate opens before the wait; in the other order the wait would be for a recompute that is
  // still held.
  gate->open = true;
  doc::doc_wait_recompute(*app->real_document());
  // The app gets a frame after the recompute ends, and only then is it asked whether one is still
  // running.
  driver.frame(*app);
  ASSERT_FALSE(app->recompute_running());
  const e::InterferenceResult done = e::interference_compute(*app, {});
  EXPECT_TRUE(done.messages.empty());
  // The sketch gives no bodies to compare, so this run replaces the placeholder with an empty list
  // and raises the counter.
  EXPECT_TRUE(app->interference.volumes.empty());
  EXPECT_GT(app->interference.changes, changes);
}

} // namespace
} // namespace kovra::app
