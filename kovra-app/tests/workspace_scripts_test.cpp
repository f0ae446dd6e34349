// The workspace words and the start actions of the demo model and the sample mesh, run as the
// program runs them: the word given on the start-up record, the start-up frames on the fake frame
// driver, a real document and real files in a working folder of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/shell/scripts/workspace_scripts.hpp"
#include "kovra-app/src/tools/files/params.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/immutable_folder.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using platform::FakeFrameDriver;

// The fixture changes the working folder before this is read, so KOVRA_APP_TESTDATA has to be an
// absolute path; a relative one would be looked up in the temporary folder.
const fs::path kSampleMesh = fs::path(KOVRA_APP_TESTDATA) / "kostka.stl";

// Gives each test a fresh temporary folder as the working folder, because the scripts write to
// relative paths such as out/. A test calls run with a word and then inspects app. It may call run
// again: the App is replaced, while the folder, its files and the driver stay.
class ScriptRun : public ::testing::Test {
protected:
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(dir.path);
  }
  void TearDown() override {
    // The order matters: the App goes while its working folder is still current, the immutable
    // flag is cleared so the folder's contents can be removed, and the process leaves the folder
    // before dir is destroyed. This runs after a failed or skipped test too.
    app.reset();
    test::set_immutable(dir.path, false);
    fs::current_path(previous);
  }
  // Start-up with the word, to its first normal frame, and the recompute it started finished.
  void run(const char* word, fs::path stl = kSampleMesh) {
    StartupArgs args;
    const auto mode = demo_mode_from_word(word);
    ASSERT_TRUE(mode) << word;
    args.demo = *mode;
    args.stl = std::move(stl);
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, std::move(args));
    test::start(driver, *app);
    // real_document may be null; then there is no recompute to wait for. Otherwise the wait lets
    // tests read step states and body volumes that background work could still be changing.
    if (doc::Document* d = app->real_document())
      doc::doc_wait_recompute(*d);
  }
  // Belongs to the active tab, so after "zalozky" it is tab 1, the one with "delka". The pointer
  // is not checked: call this only after a run that ends with a real document.
  doc::Document& document() { return *app->real_document(); }
  std::vector<std::string> step_names() {
    std::vector<std::string> names;
    for (const doc::Step& s : document().recipe.steps)
      names.push_back(s.name);
    return names;
  }
  std::string status_text() const { return app->status ? app->status->text : std::string(); }

  test::TempDir dir;
  fs::path previous;
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(ScriptRun, ParametersAfterTheWidthWithCommentsAndFavourites) {
  run("parametry");
  const doc::Document& d = document();
  struct Row {
    const char* name;
    doc::Unit unit;
    const char* expr;
    const char* comment;
  };
  // The table is in recipe order, since the loop pairs rows and parameters by index. The size is
  // asserted first, or a shorter list would be read past its end.
  const Row want[] = {{"sirka", doc::Unit::mm, "40", "hlavní rozměr"},
                      {"vyska", doc::Unit::mm, "sirka / 4", "Výška bloku"},
                      {"uhel", doc::Unit::deg, "15", ""}};
  ASSERT_EQ(d.recipe.params.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const doc::UserParam& p = d.recipe.params[i];
    EXPECT_EQ(p.name, want[i].name);
    EXPECT_EQ(p.unit, want[i].unit) << p.name;
    EXPECT_EQ(p.expr, doc::ExprText{want[i].expr}) << p.name;
    EXPECT_EQ(doc::doc_param_comment(d, p.name), want[i].comment) << p.name;
  }
  EXPECT_EQ(d.recipe.favorites, (std::set<std::string>{"sirka", "d3"}));
  EXPECT_TRUE(app->params_window.open);
  // The demo model is all there beneath them.
  EXPECT_EQ(d.recipe.steps.size(), 6u);
}

TEST_F(ScriptRun, ComponentsHoldTheCubesAndTheLidIsActive) {
  // Both words have to build the same components, so one loop body checks them. "nova-komponenta"
  // has to stay last: the checks after the loop read its App, where the tool is running.
  for (const char* word : {"komponenty", "nova-komponenta"}) {
    SCOPED_TRACE(word);
    run(word);
    const doc::Document& d = document();
    std::map<std::string, std::optional<std::string>> parents;
    std::map<doc::CompId, std::string> names;
    // Names are gathered in a pass of their own, so that a parent listed after its child still
    // resolves. In a single pass such a child would get an empty parent name, since operator[]
    // inserts a missing id.
    for (const doc::Component& c : d.recipe.components)
      names[c.id] = c.name;
    for (const doc::Component& c : d.recipe.components)
      parents[c.name] = c.parent ? std::optional<std::string>(names[*c.parent]) : std::nullopt;
    EXPECT_EQ(parents, (std::map<std::string, std::optional<std::string>>{
                           {"Víčko", std::nullopt}, {"Šroub", "Víčko"}, {"Podložka", std::nullopt}}));
    ASSERT_EQ(step_names().size(), 8u);
    EXPECT_THAT(step_names(), ::testing::ElementsAre("Náčrt1", "Vysunutí1", "Zaoblení1", "Náčrt2",
                                                     "Vysunutí2", "Zaoblení2", "Kvádr1", "Kvádr2"));
    const doc::StepId first = d.recipe.steps[6].id, second = d.recipe.steps[7].id;
    const auto comp_name = [&](doc::StepId step) {
      const auto comp = doc::doc_find_body_comp(d, doc::BodyId{step, 0});
      return comp ? names[*comp] : std::string("(kořen)");
    };
    EXPECT_EQ(comp_name(first), "Víčko");
    // Added while the screw was the active component.
    EXPECT_EQ(comp_name(second), "Šroub");
    ASSERT_TRUE(d.recipe.active);
    EXPECT_EQ(names[*d.recipe.active], "Víčko");
    // The cubes of sides 12 and 6 at x 60 and 90.
    EXPECT_NEAR(test::body_volume(d, first), 12.0 * 12.0 * 12.0, 1e-6);
    EXPECT_NEAR(test::body_volume(d, second), 6.0 * 6.0 * 6.0, 1e-6);
  }
  // The new-component tool runs with the first cube, selected as a body, in its bodies' slot.
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->command, "new_component");
  const doc::StepId first = document().recipe.steps[6].id;
  ASSERT_EQ(app->tool_session->inputs.size(), 1u);
  EXPECT_EQ(app->tool_session->inputs[0].picks,
            (std::vector<SelectionItem>{{kSelectionBody, 0, 0, pack_body_id(first, 0), 0}}));
}

TEST_F(ScriptRun, ThreeTabsTheSavedModelFirstTheLengthActive) {
  run("zalozky");
  ASSERT_EQ(tab_count(*app), 3u);
  EXPECT_EQ(app->files.workspace.active_tab, 1u);
  EXPECT_TRUE(fs::exists(kTabsDemoFile));
  const doc::Document* saved = tab_real_document(*app, 0);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->recipe.steps.size(), 6u);
  EXPECT_EQ(tab_path(*app, 0), std::optional<fs::path>(kTabsDemoFile));
  EXPECT_FALSE(tab_unsaved(*app, 0));
  ASSERT_EQ(document().recipe.params.size(), 1u);
  EXPECT_EQ(document().recipe.params[0].name, "delka");
  EXPECT_TRUE(tab_unsaved(*app, 1));
  const doc::Document* empty = tab_real_document(*app, 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->recipe.steps.empty());
  EXPECT_TRUE(empty->recipe.params.empty());
  // Preparing the tabs must not ask anything although tab 1 is unsaved; "zavrit" is the word that
  // ends with the question.
  EXPECT_TRUE(std::holds_alternative<NoPrompt>(app->files.workspace.close_prompt_state));

  // The file opens again in a program of its own with the model as it was saved.
  FakeFrameDriver other_driver;
  // A second App with its own driver stands in for a new program: the six steps and "sirka" below
  // have to come from the file, not from the first App's tabs.
  auto other = test::make_app(other_driver);
  open_in_tab(*other, kTabsDemoFile);
  doc::doc_wait_recompute(*other->real_document());
  EXPECT_EQ(other->real_document()->recipe.steps.size(), 6u);
  EXPECT_EQ(other->real_document()->recipe.params.at(0).name, "sirka");
}

TEST_F(ScriptRun, ClosingAsksAboutTheUnsavedSecondTab) {
  // A file of an earlier run is replaced, not kept beside.
  fs::create_directories("out");
  // Text that is no design stands at the target path. If the script left it there or saved
  // elsewhere, opening the file at the end would not give the six steps.
  std::ofstream("out/e2e_drzak.kovra") << "not a design";
  run("zavrit");
  ASSERT_EQ(tab_count(*app), 3u);
  EXPECT_EQ(app->files.workspace.active_tab, 1u);
  EXPECT_EQ(app->files.workspace.close_prompt_state, (ClosePromptState{CloseTabPrompt{1}}));
  FakeFrameDriver other_driver;
  auto other = test::make_app(other_driver);
  open_in_tab(*other, kTabsDemoFile);
  ASSERT_NE(other->real_document(), nullptr);
  EXPECT_EQ(other->real_document()->recipe.steps.size(), 6u);
}

TEST_F(ScriptRun, AReadOnlyWorkingFolderWarnsAndLeavesNoTemporaryFile) {
  // The flag is set before the first run and stays for both; TearDown clears it. Where it cannot
  // be set, the writes would not be refused and no warning would come, so the test is skipped.
  if (!test::set_immutable(dir.path, true))
    GTEST_SKIP() << "the file system has no immutable folders";
  struct Case {
    const char* word;
    const char* warning_start;
  };
  const Case cases[] = {{"zalozky", "Uložit out/e2e_drzak.kovra: "},
                        {"integrace-stl", "Export out/integrace_stl.stl: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    run(c.word);
    if (std::string_view(c.word) == "zalozky") {
      // The failed save is reported in the tab it was made in, which stays unsaved.
      park_active_tab(*app, 0);
      EXPECT_TRUE(tab_unsaved(*app, 0));
    }
    ASSERT_TRUE(app->status);
    EXPECT_TRUE(app->status->warning);
    EXPECT_THAT(app->status->text, ::testing::StartsWith(c.warning_start));
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST_F(ScriptRun, TheMeshIsCutAlignedAndItsLowerPartExported) {
  run("integrace-stl");
  EXPECT_THAT(step_names(), ::testing::ElementsAre("kostka", "Kvádr1", "Řez tvarem1", "Zarovnat1"));
  for (const doc::Step& s : document().recipe.steps)
    EXPECT_EQ(doc::doc_step_status(document(), s.id).kind, doc::StepStatus::Kind::Done) << s.name;
  const auto* align = std::get_if<doc::Align>(&document().recipe.steps[3].kind);
  ASSERT_NE(align, nullptr);
  EXPECT_EQ(align->angle, doc::ExprText{"0 deg"});
  // The camera keeps radians: -55 degrees is about -0.95993 and 28 degrees about 0.48869.
  EXPECT_NEAR(app->view.camera.yaw, -55.0 * std::numbers::pi / 180, 1e-6);
  EXPECT_NEAR(app->view.camera.pitch, 28.0 * std::numbers::pi / 180, 1e-6);

  // Read back: the sample's lower part, from its bottom to 0.123 above its mid-height.
  std::ifstream in(kIntegrationStlFile, std::ios::binary);
  ASSERT_TRUE(in) << status_text();
  // The default-constructed iterator {} marks the end of the stream. The outer braces also keep
  // the line from being parsed as a function declaration.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto written = mesh::read_stl(bytes);
  ASSERT_TRUE(written) << written.error();
  std::ifstream sample_in(kSampleMesh, std::ios::binary);
  const std::vector<std::uint8_t> sample_bytes{std::istreambuf_iterator<char>(sample_in), {}};
  const auto sample = mesh::read_stl(sample_bytes);
  ASSERT_TRUE(sample);
  const auto z_range = [](const mesh::StlMesh& m) {
    // The limits start swapped, so the first vertex sets both. lowest() is needed for hi, because
    // min() is the smallest positive normal float and a mesh wholly below zero would never replace
    // it.
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (const auto& v : m.vertices) {
      lo = std::min(lo, v[2]);
      hi = std::max(hi, v[2]);
    }
    return std::pair{lo, hi};
  };
  const auto [lo, hi] = z_range(*sample);
  const auto [out_lo, out_hi] = z_range(*written);
  EXPECT_NEAR(out_lo, lo, 1e-4);
  // For a sample from z 0 to 20 the top would have to be 10.123. The tolerance is far below 0.123,
  // so a cut left at mid-height would fail.
  EXPECT_NEAR(out_hi, (lo + hi) / 2 + 0.123, 1e-3);
}

TEST_F(ScriptRun, AMeshThatCannotBeReadEndsTheRunWithItsWarning) {
  const fs::path missing = dir.path / "chybi.stl";
  // The word is the same as in the export test; only the path leads nowhere. The warning has to
  // name the import: an Export text would mean that the script went on after the failure.
  run("integrace-stl", missing);
  EXPECT_TRUE(document().recipe.steps.empty());
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Import STL " + missing.string() + ": "));
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(ScriptRun, StartActionsOnTheDemoModel) {
  struct Case {
    const char* word;
    std::uint64_t marker;
    const char* command; // of the running tool, empty for none
    std::vector<std::uint8_t> selected;
    std::uint8_t highlight;
  };
  // Each row is a start word and the state it must end in. "prikaz" shows that the highlight is
  // independent of the selection: a face is highlighted while nothing is selected.
  const std::vector<Case> cases{
      {"integrace-osa", 1, "sketch", {}, kSelectionNone},
      {"prikaz", 4, "extrude", {}, kSelectionFace},
      {"vyber-plochy", 3, "", {kSelectionFace, kSelectionEdge, kSelectionVertex}, kSelectionFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    run(c.word);
    // As committed: a running tool's preview is no step of the design.
    const doc::Recipe committed = doc::doc_committed_recipe(document());
    EXPECT_EQ(committed.steps.size(), 6u);
    EXPECT_EQ(committed.marker, c.marker);
    // Having no session is turned into an empty string, which is how the "vyber-plochy" row says
    // that no tool may run.
    EXPECT_EQ(app->tool_session ? app->tool_session->command : std::string(), c.command);
    std::vector<std::uint8_t> kinds;
    for (const SelectionItem& item : app->selection) {
      kinds.push_back(item.kind);
      EXPECT_EQ(item.id, pack_body_id(2, 0));
    }
    EXPECT_EQ(kinds, c.selected);
    EXPECT_EQ(app->hover.kind, c.highlight);
    if (c.highlight == kSelectionFace) {
      EXPECT_EQ(app->hover.id, pack_body_id(2, 0));
    }
  }
}

TEST_F(ScriptRun, TheExtrusionRunsOnTheHoleSketchWithEightMillimetres) {
  run("prikaz");
  ASSERT_TRUE(app->tool_session);
  auto* extrude = dynamic_cast<tools::model::ExtrudeTool*>(app->tool_session->tool.get());
  ASSERT_NE(extrude, nullptr);
  EXPECT_EQ(extrude->distance.text, "8 mm");
  ASSERT_FALSE(app->tool_session->inputs.empty());
  const auto& profile = app->tool_session->inputs[0].picks;
  ASSERT_FALSE(profile.empty());
  // The pick carries the sketch step's own id, unlike body picks, whose id goes through
  // pack_body_id. Index 3 is "Náčrt2" in the demo model.
  EXPECT_EQ(profile[0].id, document().recipe.steps[3].id);
}

TEST_F(ScriptRun, FacePickSelectsTheTopTheLowerLongEdgeAndTheOrigin) {
  run("vyber-plochy");
  ASSERT_EQ(app->selection.size(), 3u);
  EXPECT_FALSE(app->status) << status_text();
  const auto& top = app->selection[0];
  const auto& edge = app->selection[1];
  const auto& vertex = app->selection[2];
  // The expected face and edge are looked up by geometry, the upward normal and the point (40, 10,
  // 0), so the test holds no fixed face or edge numbers.
  EXPECT_EQ(top, doc_face_by_normal(*app, 2, 0, {0, 0, 1}, true, 10));
  EXPECT_EQ(edge, doc_nearest_edge(*app, 2, 0, {40, 10, 0}));
  ASSERT_EQ(vertex.kind, kSelectionVertex);
  // The vertex is the block's corner at the origin.
  ASSERT_TRUE(app->caches.view_cache);
  const auto& snaps = app->caches.view_cache->bodies;
  const auto block = std::ranges::find(snaps, pack_body_id(2, 0), &SnapBody::id);
  ASSERT_NE(block, snaps.end());
  ASSERT_LT(vertex.index, block->vertices.size());
  EXPECT_EQ(block->vertices[vertex.index], (Vec3f{0, 0, 0}));
  // Both are faces of the same body, so the comparison shows that the highlight rests on another
  // face than the selected top.
  EXPECT_NE(app->selection[0], app->hover);
}

TEST_F(ScriptRun, TheScriptsLeaveTheDemoDocumentAlone) {
  // The read-only demo document refuses every edit: no script adds anything to it or opens a tab.
  run("vyber", dir.path / "chybi.stl");
  ASSERT_TRUE(app->mock_document());
  // The variants run one after another on the same App, so a change left by one would also show in
  // those after it. 5 lies past the last variant, as in the next test.
  for (int variant : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(variant);
    e2e_script(*app, variant);
    EXPECT_TRUE(app->mock_document());
    EXPECT_EQ(tab_count(*app), 1u);
    EXPECT_TRUE(std::holds_alternative<NoPrompt>(app->files.workspace.close_prompt_state));
    EXPECT_FALSE(app->tool_session);
  }
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(ScriptRun, AVariantPastTheLastLeavesTheDemoModelAsBuilt) {
  run("komponenty");
  const doc::Recipe before = doc::doc_committed_recipe(document());
  e2e_script(*app, 5);
  EXPECT_EQ(doc::doc_committed_recipe(document()), before);
  EXPECT_EQ(tab_count(*app), 1u);
}

} // namespace
} // namespace kovra::app
