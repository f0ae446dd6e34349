// Running commands and the queued UI actions: the recent list the runner keeps, the active test
// of the tool bar, the keyboard shortcuts pressed on the fake frame driver, and every action
// performed on the demo document and on a real document computed by the real evaluator.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/tools/sketch/palette.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/noting_registry.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::Key;
using platform::Modifiers;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Ids = std::vector<std::string>;

using test::kCtrl;
using test::kCtrlShift;

// Runs commands on an App whose registry notes what it is asked to run, so a test compares the ids
// in commands_run() with the ones it expects.
class Runner : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    test::use_noting_registry(*app);
  }
  // Declared before the App, so it is destroyed after it: members go in reverse order, and the App
  // was created from this driver.
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(Runner, RecentListKeepsEightRecordedCommandsNewestFirst) {
  struct Case {
    const char* what;
    Ids before;
    Ids run;
    Ids after;
  };
  // In "nine" the first id run, extrude, falls off the end, which leaves eight with the last one,
  // sk_line, in front. The last two cases start from a list holding fillet, so that a list left
  // alone can be told from one that was emptied.
  const Case cases[] = {
      {"twice", {}, {"extrude", "extrude"}, {"extrude"}},
      {"again moves it to the front",
       {"fillet", "revolve", "extrude"},
       {"extrude"},
       {"extrude", "fillet", "revolve"}},
      {"nine",
       {},
       {"extrude", "revolve", "fillet", "offset_face", "replace_face", "split_face", "copy_bodies", "joint",
        "sk_line"},
       {"sk_line", "joint", "copy_bodies", "split_face", "replace_face", "offset_face", "fillet", "revolve"}},
      {"not recorded", {"fillet"}, {"save", "select", "undo", "sketch_finish", "data_panel"}, {"fillet"}},
      {"unregistered", {"fillet"}, {"Extrude", "extrude "}, {"fillet"}},
  };
  for (const Case& c : cases) {
    // One App serves all the cases, so each case overwrites the list that the one before it left
    // behind.
    app->user_settings.recent_cmds = c.before;
    for (const std::string& id : c.run)
      run_command(*app, id);
    EXPECT_EQ(app->user_settings.recent_cmds, c.after) << c.what;
    // The id of the running command must not outlast run_command, not even when the last id was an
    // unregistered one.
    EXPECT_FALSE(app->running_command) << c.what;
  }
}

TEST_F(Runner, AnIdInOtherLetterCaseIsLoggedAndNothingElseHappens) {
  // Clears what start-up may have left, so that the empty checks below speak of this one call
  // only.
  app->status.reset();
  test::commands_run().clear();
  ::testing::internal::CaptureStderr();
  run_command(*app, "Extrude");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("kovra_app::app: neznamy prikaz 'Extrude'"));
  // The colon matters: the line for the unknown command also contains "prikaz", but followed by a
  // space and a quote, so it does not match this text.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("prikaz: ")));
  EXPECT_TRUE(test::commands_run().empty());
  EXPECT_FALSE(app->status);
  EXPECT_TRUE(app->user_settings.recent_cmds.empty());
}

TEST_F(Runner, ActiveButtons) {
  EXPECT_FALSE(command_is_active(*app, "section_analysis"));
  app->section.enabled = true; // the cut stays shown after its tool has finished
  EXPECT_TRUE(command_is_active(*app, "section_analysis"));
  EXPECT_FALSE(command_is_active(*app, "extrude"));
  // Without a sketch session no palette tool and not the construction mode.
  for (const auto& row : tools::sketch::kSketchPalette)
    EXPECT_FALSE(command_is_active(*app, row.id)) << row.id;
  EXPECT_FALSE(command_is_active(*app, "sk_construction"));
}

// A scripted tool runs while the command is started the way the bars start it.
TEST_F(Runner, EveryCommandClosesTheRunningToolWithoutCommit) {
  for (std::string_view id : {"save", "select", "undo", "joint", "extrude", "sk_line"}) {
    auto script = std::make_shared<test::ToolScript>();
    // The tool has a finished step to hand over, so a commit made by mistake would show as one
    // more step in the recipe.
    script->outcome = ToolNewStep{test::numbered_sketch(1), "Náčrt"};
    start_tool(*app, std::make_unique<test::ScriptedTool>(script), {});
    ASSERT_TRUE(app->tool_session) << id;
    const std::size_t steps = app->real_document()->recipe.steps.size();
    // The command goes through the action queue, so the tool is still running here and is closed
    // only within the next frame.
    app->panel_actions.push_back(RunCommand{std::string(id)});
    driver.frame(*app);
    EXPECT_FALSE(app->tool_session) << id;
    EXPECT_EQ(script->finishes, 1) << id;
    EXPECT_FALSE(script->last_commit) << id;
    EXPECT_EQ(app->real_document()->recipe.steps.size(), steps) << id;
  }
}

TEST_F(Runner, TheRunningToolsCommandIsActive) {
  app->running_command = "extrude"; // as the command's handler starts its tool
  start_tool(*app, std::make_unique<test::ScriptedTool>(std::make_shared<test::ToolScript>()), {});
  // With this cleared, the answer below can come only from the tool session, which must have taken
  // over the id when the tool started.
  app->running_command.reset();
  EXPECT_TRUE(command_is_active(*app, "extrude"));
  EXPECT_FALSE(command_is_active(*app, "revolve"));
  end_tool_session(*app, false);
  EXPECT_FALSE(command_is_active(*app, "extrude"));
}

// Shortcuts, each pressed in a frame of its own; what ran at the end of the frame.
TEST_F(Runner, KeyboardShortcuts) {
  struct Press {
    Key key;
    Modifiers modifiers;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
    // Clipboard events reach the App apart from the key presses. One Ctrl+C may arrive as a press,
    // as an event or as both, and in each form the command must run exactly once.
    bool copy_event, paste_event;
    Ids ran;
  };
  // In the registry order case F is pressed before E, yet extrude runs before fillet. The S case
  // has to stay last, because the checks after the loop read the state it leaves.
  const Case cases[] = {
      {"Ctrl+Shift+Z", {{Key::Z, kCtrlShift}}, false, false, {"redo"}},
      {"Ctrl+Z", {{Key::Z, kCtrl}}, false, false, {"undo"}},
      {"Ctrl+Y", {{Key::Y, kCtrl}}, false, false, {"redo"}},
      {"Ctrl+C as a press", {{Key::C, kCtrl}}, false, false, {"copy_bodies"}},
      {"Ctrl+C as a copy event", {}, true, false, {"copy_bodies"}},
      {"Ctrl+C as both", {{Key::C, kCtrl}}, true, false, {"copy_bodies"}},
      {"Ctrl+V as both", {{Key::V, kCtrl}}, false, true, {"paste_bodies"}},
      {"paste event", {}, false, true, {"paste_bodies"}},
      {"copy and paste events", {}, true, true, {"copy_bodies", "paste_bodies"}},
      {"two shortcuts in registry order", {{Key::F, {}}, {Key::E, {}}}, false, false, {"extrude", "fillet"}},
      {"a letter of no command", {{Key::K, {}}}, false, false, {}},
      {"E with Ctrl", {{Key::E, kCtrl}}, false, false, {}},
      {"Ctrl+Alt+P", {{Key::P, {true, true, false, false, true}}}, false, false, {"data_panel"}},
      {"S opens the box and nothing else runs",
       {{Key::E, {}}, {Key::S, {}}, {Key::Z, kCtrl}},
       true,
       false,
       {}},
  };
  for (const Case& c : cases) {
    // Closes a box left open by an earlier case, so that the box found after the loop was opened
    // by the last one.
    app->quick_box.reset();
    test::commands_run().clear();
    for (const Press& p : c.presses)
      driver.press(p.key, p.modifiers);
    if (c.copy_event)
      driver.copy();
    if (c.paste_event)
      driver.paste("x");
    // All presses and events of a case arrive in this single frame, so the order in which the
    // commands run is the App's choice and not the driver's.
    driver.frame(*app);
    EXPECT_EQ(test::commands_run(), c.ran) << c.what;
    EXPECT_TRUE(app->panel_actions.empty()) << c.what;
  }
  ASSERT_TRUE(app->quick_box);
  // Index 0 is the E of the last case, the first key pressed in that frame.
  EXPECT_FALSE(driver.last_input().keys[0].consumed); // E stays for whoever comes after
}

TEST_F(Runner, SOpensTheBoxAtThePointerOrTheViewCentre) {
  driver.move_pointer(300.0f, 420.0f);
  driver.press(Key::S);
  driver.frame(*app);
  ASSERT_TRUE(app->quick_box);
  EXPECT_EQ(*app->quick_box, (ui::QuickBox{"", 300.0f, 420.0f, 0, false}));

  // A second driver is needed because the first one has already been given a pointer position.
  FakeFrameDriver unknown; // the pointer never entered this window
  auto other = test::make_app(unknown);
  test::start(unknown, *other);
  unknown.press(Key::S);
  unknown.frame(*other);
  ASSERT_TRUE(other->quick_box);
  const PanelRect& c = other->layout.central;
  ASSERT_GT(c.w, 0.0f);
  const ViewportRect& v = other->viewport;
  // A viewport rectangle without area counts as no view, and the box then opens at the centre of
  // the central panel. One rectangle stores its corners and the other its size, hence the two
  // formulas for the midpoint.
  const bool has_view = v.max_x > v.min_x && v.max_y > v.min_y;
  EXPECT_FLOAT_EQ(other->quick_box->x, has_view ? (v.min_x + v.max_x) / 2 : c.x + c.w / 2);
  EXPECT_FLOAT_EQ(other->quick_box->y, has_view ? (v.min_y + v.max_y) / 2 : c.y + c.h / 2);
}

// An App on the demo document (its mesh file missing: the demo's steps and no mesh body).
class DemoActions : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver, true);
    test::start(driver, *app);
  }
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(DemoActions, StepsCannotChangeAndHidingTwiceShowsAgain) {
  // A copy, not a reference, so the comparison after each action is with the steps as they were
  // before the first one.
  const std::vector<MockFeature> steps = app->mock_document()->features;
  const PanelAction refused[] = {SetSuppressed{0, true}, DeleteStep{1}, RenameStep{"Půdorys", 0},
                                 MoveStep{2, 0}};
  for (const PanelAction& a : refused) {
    app->status.reset();
    app->panel_actions.push_back(a);
    driver.frame(*app);
    // The printed index is the position of the action's type in the PanelAction variant and tells
    // which of the four failed.
    EXPECT_EQ(app->status, (StatusLine{"Atrapa dokumentu: kroky nejdou měnit", true})) << a.index();
    EXPECT_EQ(app->mock_document()->features, steps) << a.index();
  }

  ASSERT_FALSE(app->caches.bodies->empty());
  const std::uint64_t body = app->caches.bodies->front().id;
  app->panel_actions.push_back(ToggleBody{body});
  driver.frame(*app);
  // On the demo document a hidden body is remembered by the App in view_hidden, and a second
  // toggle takes the id out again.
  EXPECT_THAT(app->view_hidden, ElementsAre(body));
  app->panel_actions.push_back(ToggleBody{body});
  driver.frame(*app);
  EXPECT_TRUE(app->view_hidden.empty());
}

TEST_F(DemoActions, HidingASelectedBodyDropsItsElementsFromTheSelection) {
  ASSERT_GE(app->caches.bodies->size(), 2u);
  const std::uint64_t a = (*app->caches.bodies)[0].id, b = (*app->caches.bodies)[1].id;
  // The fourth value is the id of the body an element belongs to. The origin item has 0 there, so
  // hiding a body must leave it selected.
  const SelectionItem face_a{kSelectionFace, 0, 3, a, 0}, edge_a{kSelectionEdge, 0, 1, a, 0},
      vertex_a{kSelectionVertex, 0, 0, a, 0}, body_a{kSelectionBody, 0, 0, a, 0},
      face_b{kSelectionFace, 0, 2, b, 0}, origin{kSelectionOrigin, 3, 0, 0, 0};
  // Items of both bodies are mixed, which also shows that the two that remain keep their order.
  app->selection = {face_b, face_a, origin, edge_a, vertex_a, body_a};
  app->panel_actions.push_back(ToggleBody{a});
  driver.frame(*app);
  EXPECT_THAT(app->selection, ElementsAre(face_b, origin));
  EXPECT_THAT(app->view_hidden, ElementsAre(a));
}

TEST_F(DemoActions, MarkerMovesAndOverlaysToggle) {
  MockDocument& d = *app->mock_document();
  const std::size_t all = d.features.size();
  app->panel_actions.push_back(SetMarker{2});
  driver.frame(*app);
  EXPECT_EQ(d.marker, 2u);
  // A marker past the end is clamped to the number of steps.
  app->panel_actions.push_back(SetMarker{all + 5});
  driver.frame(*app);
  EXPECT_EQ(d.marker, all);

  // Three toggles in one frame: 7 goes in, 9 goes in, 7 comes out, so only 9 stays hidden.
  app->panel_actions.push_back(ToggleStepShown{7});
  app->panel_actions.push_back(ToggleStepShown{9});
  app->panel_actions.push_back(ToggleStepShown{7});
  driver.frame(*app);
  EXPECT_THAT(app->hidden_overlays, ElementsAre(9u));
}

// A 10 × 20 × 10 plate sketched, extruded and its vertical edges filleted at 2 mm, on the real
// evaluator; actions are queued and performed by the frame as the timeline would queue them.
class RealActions : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20)).value_or(0);
    plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "10 mm")).value_or(0);
    std::vector<doc::TopoRef> edges;
    const doc::BodyEntry* body = doc_body_by_id(*app, pack_body_id(plate, 0));
    ASSERT_NE(body, nullptr);
    for (std::uint32_t i = 0; i < body->body.elements->edges.size(); ++i) {
      const auto& hint = body->body.elements->edges[i].hint;
      // The plate reaches from z = 0 to z = 10, so the edges around its top and bottom lie at 10
      // and 0. Only the four vertical ones have their hint point at half the height, z = 5.
      if (hint && std::abs(hint->point[2] - 5.0) < 1e-6)
        edges.push_back(*doc_edge_ref(*app, pack_body_id(plate, 0), i));
    }
    ASSERT_EQ(edges.size(), 4u);
    fillet = doc_add_step(*app, "Zaoblení", test::fillet_of(std::move(edges), "2 mm")).value_or(0);
    // Id 0 stands for a step that could not be added. The fillet builds on the other two steps, so
    // checking it covers them as well.
    ASSERT_NE(fillet, 0u);
    test::start(driver, *app);
  }
  // Performs the queued actions in one frame and runs frames until the recompute they started
  // has been taken in.
  void perform(std::vector<PanelAction> actions) {
    // Replaces the queue instead of adding to it: an action queued before the call is lost.
    app->panel_actions = std::move(actions);
    driver.frame(*app);
    ASSERT_TRUE(
        kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
    ASSERT_FALSE(app->recompute_running());
  }
  // The fillet changes the extrusion's body and does not make its own, so the body is looked up by
  // the extrusion's id with or without the fillet.
  double volume() { return test::body_volume(*app->real_document(), plate); }
  doc::Document& document() { return *app->real_document(); }

  FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId sketch = 0, plate = 0, fillet = 0;
};

// The plate less four corner squares of 2 × 2 plus four quarter discs of radius 2.
constexpr double kFilleted = (200.0 - 4.0 * (4.0 - 3.14159265358979323846)) * 10.0;
// 10 × 20 × 10. The rounded plate has about 1965.66, some 34 less, so the tolerance of 1e-3 cannot
// confuse the two.
constexpr double kPlain = 2000.0;

TEST_F(RealActions, StepActionsChangeTheBodies) {
  ASSERT_NEAR(volume(), kFilleted, 1e-3);
  struct Case {
    const char* what;
    PanelAction action;
    double volume; // < 0: no body
    std::size_t steps;
  };
  // The cases build on each other and their order matters. The marker is a count of steps: 2 keeps
  // the sketch and the extrusion, 1 only the sketch. The other actions take an index from zero, so
  // 1 is the extrusion, 2 the fillet and 3 already past the end. The deletion comes last because
  // it shortens the recipe.
  const Case cases[] = {
      {"marker before the fillet", SetMarker{2}, kPlain, 3},
      {"marker before the extrusion", SetMarker{1}, -1.0, 3},
      {"marker at the end", SetMarker{3}, kFilleted, 3},
      {"fillet suppressed", SetSuppressed{2, true}, kPlain, 3},
      {"fillet back", SetSuppressed{2, false}, kFilleted, 3},
      {"extrusion suppressed", SetSuppressed{1, true}, -1.0, 3},
      {"extrusion back", SetSuppressed{1, false}, kFilleted, 3},
      {"past the end: nothing", SetSuppressed{3, true}, kFilleted, 3},
      {"fillet deleted", DeleteStep{2}, kPlain, 2},
  };
  for (const Case& c : cases) {
    perform({c.action});
    if (c.volume < 0) {
      // Without a body there is no volume to measure, so the list of bodies is checked instead.
      EXPECT_EQ(app->caches.bodies->size(), 0u) << c.what;
    } else {
      EXPECT_NEAR(volume(), c.volume, 1e-3) << c.what;
    }
    EXPECT_EQ(document().recipe.steps.size(), c.steps) << c.what;
  }
}

TEST_F(RealActions, MovesRenamesAndWhatTheDocumentRefuses) {
  // A refused or empty action must not add an undo entry, so the size is compared after each group
  // of them.
  const std::size_t undo = document().undo.size();
  perform({MoveStep{1, 0}});
  EXPECT_EQ(app->status, (StatusLine{"Krok 'Vysunutí1' nelze přesunout před svůj vstup 'Náčrt1'", true}));
  EXPECT_EQ(document().undo.size(), undo);
  EXPECT_EQ(document().recipe.steps[1].id, plate);
  EXPECT_NEAR(volume(), kFilleted, 1e-3);

  app->status.reset();
  // Index 3 is the first one past the three steps, while marker 3 is where the marker already
  // stands. All four actions therefore change nothing and report nothing.
  perform({MoveStep{7, 0}, DeleteStep{3}, RenameStep{"X", 3}, SetMarker{3}});
  EXPECT_FALSE(app->status);
  EXPECT_EQ(document().undo.size(), undo);

  perform({RenameStep{"Deska", 1}});
  EXPECT_EQ(document().recipe.steps[1].name, "Deska");
  // The timeline's cached copy of the name must follow the recipe within the same call.
  EXPECT_EQ(app->caches.steps->at(1).name, "Deska");
}

TEST_F(RealActions, ActionsOfOneFrameRunInOrder) {
  // The marker goes before the fillet, then the step at index 2 (the fillet) is suppressed: the
  // suppression leaves the marker where the first action put it.
  perform({SetMarker{2}, SetSuppressed{2, true}});
  EXPECT_EQ(document().recipe.marker, 2u);
  // The suppression is recorded although the step lies beyond the marker and is not being
  // computed.
  EXPECT_TRUE(document().recipe.steps[2].suppressed);
  EXPECT_NEAR(volume(), kPlain, 1e-3);
  // Renames of one step: the last one wins.
  perform({RenameStep{"A", 0}, RenameStep{"B", 0}});
  EXPECT_EQ(document().recipe.steps[0].name, "B");
  // The marker back at the end; the fillet stays suppressed.
  perform({SetMarker{3}});
  EXPECT_NEAR(volume(), kPlain, 1e-3);
}

TEST_F(RealActions, HidingABodyIsNoEditAndShowsAgain) {
  const std::size_t undo = document().undo.size();
  const doc::BodyId body{plate, 0};
  app->selection = {SelectionItem{kSelectionFace, 0, 1, pack_body_id(plate, 0), 0}};
  perform({ToggleBody{pack_body_id(body.step, 0)}});
  ASSERT_EQ(app->caches.bodies->size(), 1u);
  // On a real document the hidden body stays in the list with its flag cleared, unlike the demo
  // document, where the App keeps the hidden ids.
  EXPECT_EQ(app->caches.bodies->front().visible, 0);
  EXPECT_TRUE(app->selection.empty());
  perform({ToggleBody{pack_body_id(body.step, 0)}});
  EXPECT_EQ(app->caches.bodies->front().visible, 1);
  EXPECT_EQ(document().undo.size(), undo);
}

TEST_F(RealActions, MovingTheMarkerOntoItselfOnlyEndsTheTool) {
  auto script = std::make_shared<test::ToolScript>();
  start_tool(*app, std::make_unique<test::ScriptedTool>(script), {});
  const std::size_t undo = document().undo.size();
  // The marker of a three-step recipe already stands at 3, so there is nothing to move and no undo
  // entry to make, but the running tool is still ended.
  perform({SetMarker{3}});
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(script->finishes, 1);
  EXPECT_FALSE(script->last_commit);
  EXPECT_EQ(document().recipe.marker, 3u);
  EXPECT_EQ(document().undo.size(), undo);
  EXPECT_NEAR(volume(), kFilleted, 1e-3);
}

TEST_F(RealActions, StepActionsEndTheToolAndHidingKeepsIt) {
  auto script = std::make_shared<test::ToolScript>();
  start_tool(*app, std::make_unique<test::ScriptedTool>(script), {});
  // Both actions change only what is shown, so the tool goes on undisturbed.
  perform({ToggleBody{pack_body_id(plate, 0)}, ToggleStepShown{sketch}});
  EXPECT_TRUE(app->tool_session);
  EXPECT_EQ(script->finishes, 0);
  // Even an index past the end ends the tool before it is found to name no step.
  perform({SetSuppressed{9, true}});
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(script->finishes, 1);
  EXPECT_FALSE(script->last_commit);
}

} // namespace
} // namespace kovra::app
