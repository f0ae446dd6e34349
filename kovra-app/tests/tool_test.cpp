// Tool sessions with scripted tools: the selection handed out to the slots, commit, cancel and
// replacement with their reports, `finish` exactly once, the ends from commands and from opening
// a document, and the opening of step editors.

#include <filesystem>
#include <functional>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using test::make_app;
using test::ScriptedTool;
using test::ToolScript;

// Faces and edges built here all lie on body (2, 0), so only their kind and index tell them apart.
SelectionItem face(std::uint32_t index) {
  return SelectionItem{kSelectionFace, 0, index, pack_body_id(2, 0), 0};
}
SelectionItem edge(std::uint32_t index) {
  return SelectionItem{kSelectionEdge, 0, index, pack_body_id(2, 0), 0};
}
// Here the argument goes into the body id and not into the index, so body(1) and body(3) are
// different bodies of the same step number 2.
SelectionItem body(std::uint16_t index) {
  return SelectionItem{kSelectionBody, 0, 0, pack_body_id(2, index), 0};
}

// Each case starts a tool with a selection already made and compares every slot's picks, in order,
// with the expected list. The slots are matched by pick class, and the last argument of tool_input
// says whether a slot takes more than one pick.
TEST(StartTool, HandsTheSelectionToTheEmptySlotsInOrder) {
  const ToolInput profile = tool_input("Profil", {PickClass::Face}, true);
  const ToolInput targets = tool_input("Cílová tělesa", {PickClass::Body}, true);
  const ToolInput one_face = tool_input("Plocha", {PickClass::Face}, false);
  const ToolInput one_edge = tool_input("Hrana", {PickClass::Edge}, false);
  ToolInput prefilled = profile;
  // This slot already holds a pick from the command, so the selected face(1) must not get in: the
  // expected content stays face(9) alone.
  prefilled.picks = {face(9)};
  prefilled.filled_by_command = true;
  struct Case {
    const char* what;
    std::vector<SelectionItem> selection;
    std::vector<ToolInput> slots;
    std::vector<std::vector<SelectionItem>> want;
    // The expected active slot is the first one left empty, or 0 when none is. With face(1) for a
    // face slot and an edge slot, slot 0 is filled and slot 1 is active.
    std::size_t active;
  };
  const Case cases[] = {
      {"faces to the profile, the body to the targets",
       {face(1), face(2), body(3)},
       {profile, targets},
       {{face(1), face(2)}, {body(3)}},
       0},
      {"an edge no slot takes is dropped", {edge(4)}, {one_face}, {{}}, 0},
      {"a single slot takes the first of its kind only", {face(1), face(2)}, {one_face}, {{face(1)}}, 0},
      {"a command-filled slot is skipped", {face(1)}, {prefilled}, {{face(9)}}, 0},
      {"the first slot still empty is active", {face(1)}, {one_face, one_edge}, {{face(1)}, {}}, 1},
      {"all single slots filled: slot 0",
       {face(1), edge(2)},
       {one_face, one_edge},
       {{face(1)}, {edge(2)}},
       0},
      {"no slots", {face(1)}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    // Every case gets its own driver and app, so no selection or running session carries over from
    // the case before.
    FakeFrameDriver driver;
    auto app = make_app(driver);
    app->selection = c.selection;
    start_tool(*app, std::make_unique<ScriptedTool>(std::make_shared<ToolScript>()), c.slots);
    ASSERT_TRUE(app->tool_session) << c.what;
    // The selection is emptied even when no slot took the item, as with edge(4) and a lone face
    // slot.
    EXPECT_TRUE(app->selection.empty()) << c.what;
    // The sizes have to agree before the loop indexes both lists, hence an ASSERT here and an
    // EXPECT inside the loop.
    ASSERT_EQ(app->tool_session->inputs.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(app->tool_session->inputs[i].picks, c.want[i]) << c.what << ", slot " << i;
    EXPECT_EQ(app->tool_session->active, c.active) << c.what;
  }
}

// Runs the pick logic on a bare ToolSession, without an app. The slot starts with face(9) from the
// command; picking face(5) leaves {5} in the plain case and {9, 5} in the additive one.
TEST(ToolPicks, TheFirstPickReplacesWhatTheCommandFilledUnlessAdditive) {
  struct Case {
    bool additive;
    std::vector<SelectionItem> want;
  };
  for (const Case& c : {Case{false, {face(5)}}, Case{true, {face(9), face(5)}}}) {
    ToolSession session;
    ToolInput slot = tool_input("Profil", {PickClass::Face}, true);
    slot.picks = {face(9)};
    // A carried reference belongs to the command's filling: it must go when the picks are replaced
    // and stay when the new pick is added to them.
    slot.carried = {doc::TopoRef{}};
    slot.filled_by_command = true;
    // The edge slot comes first on purpose: a face has to pass over it, so an active index of 1
    // shows that the slot which took the pick became the active one.
    session.inputs = {tool_input("Hrana", {PickClass::Edge}, false), slot};
    EXPECT_TRUE(tool_inputs_accept_pick(session, std::array{face(5)}, c.additive, false));
    const ToolInput& s = session.inputs[1];
    EXPECT_EQ(s.picks, c.want) << c.additive;
    EXPECT_EQ(s.carried.empty(), !c.additive) << c.additive;
    // The flag is cleared in both cases. That is why the next pick, though not additive, adds to
    // the slot instead of replacing face(5).
    EXPECT_FALSE(s.filled_by_command);
    EXPECT_EQ(session.active, 1u); // the slot that took it
    // A second pick adds to the multiple slot like any other.
    EXPECT_TRUE(tool_inputs_accept_pick(session, std::array{face(6)}, false, false));
    EXPECT_EQ(session.inputs[1].picks.back(), face(6));
    EXPECT_FALSE(tool_inputs_accept_pick(session, std::array{body(1)}, false, false)); // no slot takes a body
  }
}

// A failed commit must leave everything as it was apart from the status line: the session stays
// open, finish is not called and the recipe keeps its step count.
TEST(EndToolSession, CommitOfAnErrorWarnsAndKeepsTheTool) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  auto script = std::make_shared<ToolScript>();
  script->outcome = ToolError{"Vyberte profil"};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  const std::size_t steps = app->real_document()->recipe.steps.size();
  end_tool_session(*app, true);
  // The warning is the tool's title, a colon and the error's text; the second field marks it as a
  // warning.
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí: Vyberte profil", true}));
  EXPECT_TRUE(app->tool_session);
  EXPECT_EQ(script->finishes, 0);
  EXPECT_EQ(app->real_document()->recipe.steps.size(), steps);
}

TEST(EndToolSession, CancelClearsAWarningAndKeepsAnInfo) {
  for (const StatusLine& before : {StatusLine{"Něco je špatně", true}, StatusLine{"Uloženo: x", false}}) {
    FakeFrameDriver driver;
    auto app = make_app(driver);
    auto script = std::make_shared<ToolScript>();
    start_tool(*app, std::make_unique<ScriptedTool>(script), {});
    // Set after start_tool, so that the status under test is exactly the one end_tool_session
    // finds.
    app->status = before;
    end_tool_session(*app, false);
    // A warning is removed together with the tool it may concern, while plain information such as
    // a save report survives the cancel unchanged.
    EXPECT_EQ(app->status, before.warning ? std::nullopt : std::optional(before)) << before.text;
    EXPECT_FALSE(app->tool_session);
    EXPECT_EQ(script->finishes, 1);
    EXPECT_EQ(script->last_commit, false);
  }
}

// Commits both kinds of outcome through the real evaluator, so the volumes prove that the geometry
// was rebuilt and not just the recipe changed.
TEST(EndToolSession, NewStepAndReplaceOnTheRealEvaluator) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  doc::Document& d = *app->real_document();
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  ASSERT_TRUE(sketch);

  auto script = std::make_shared<ToolScript>();
  script->outcome = ToolNewStep{test::extrude_of(*sketch, "10 mm"), "Vysunutí"};
  start_tool(*app, std::make_unique<ScriptedTool>(script), {});
  end_tool_session(*app, true);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  // A copy, not a reference: the steps vector changes below, and the id and name are still needed
  // to check that the replacement kept them.
  const doc::Step added = d.recipe.steps[1];
  // The outcome gives only the base name; the committed step gets a number appended, here 1 for
  // the first extrusion.
  EXPECT_EQ(added.name, "Vysunutí1");
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  EXPECT_NEAR(test::body_volume(d, added.id), 10.0 * 20.0 * 10.0, 1e-6);
  EXPECT_EQ(script->finishes, 1);
  EXPECT_TRUE(script->last_commit);

  // A sketch after the extrusion, so the edited step has a neighbour on each side.
  ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::rect_sketch(5, 5)));
  // Counted after the extra sketch was added, so the difference checked below comes from the
  // replacement alone.
  const std::size_t undo = d.undo.size();
  auto replace = std::make_shared<ToolScript>();
  replace->outcome = ToolReplace{added.id, test::extrude_of(*sketch, "15 mm")};
  start_tool(*app, std::make_unique<ScriptedTool>(replace), {});
  end_tool_session(*app, true);
  // Still three steps, with the same id and name in the middle: a replacement keeps the step's
  // place and identity and costs a single undo entry.
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[1].id, added.id);
  EXPECT_EQ(d.recipe.steps[1].name, "Vysunutí1");
  EXPECT_EQ(d.undo.size(), undo + 1);
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  // The sketch is unchanged, so only the distance counts: 10 × 20 × 15 = 3000, against 2000
  // before.
  EXPECT_NEAR(test::body_volume(d, added.id), 10.0 * 20.0 * 15.0, 1e-6);
  EXPECT_EQ(replace->finishes, 1);
}

// The old tool's finish starts a tool of its own: that one is dropped without its finish when the
// new tool is installed, and the old one's finish runs once.
TEST(StartTool, ASessionStartedByTheOldFinishIsDroppedWithoutFinish) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  auto old_tool = std::make_shared<ToolScript>();
  auto from_finish = std::make_shared<ToolScript>();
  // Runs inside the old tool's finish, that is, while start_tool is still busy installing the next
  // tool.
  old_tool->on_finish = [from_finish](App& a, bool) {
    start_tool(a, std::make_unique<ScriptedTool>(from_finish), {});
  };
  start_tool(*app, std::make_unique<ScriptedTool>(old_tool), {});
  auto next = std::make_shared<ToolScript>();
  next->title = "Rotace";
  // Ends the old session without commit, which triggers the nested start above. The session found
  // afterwards must be this one, whatever finish had installed.
  start_tool(*app, std::make_unique<ScriptedTool>(next), {});
  EXPECT_EQ(old_tool->finishes, 1);
  EXPECT_FALSE(old_tool->last_commit);
  EXPECT_EQ(from_finish->finishes, 0);
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->tool->title(), "Rotace");
  end_tool_session(*app, false);
  // With no session left this call must do nothing; the count below stays at 1 only if finish is
  // not run a second time.
  end_tool_session(*app, false); // nothing runs any more
  EXPECT_EQ(next->finishes, 1);
}

TEST(ToolSessionEnds, ACommandClosesTheToolAndOpeningADocumentDropsIt) {
  // The process id in the name keeps test processes running at the same time from writing to one
  // file.
  const auto file =
      std::filesystem::temp_directory_path() / ("kovra_tool_open_" + std::to_string(getpid()) + ".kovra");
  FakeFrameDriver driver;
  auto app = make_app(driver);
  app_save_document(*app, file);

  auto by_command = std::make_shared<ToolScript>();
  // The outcome is a step that could be committed, so the empty recipe below shows that the
  // command cancelled the tool rather than finding nothing to commit.
  by_command->outcome = ToolNewStep{test::rect_sketch(1, 1), "Náčrt"};
  start_tool(*app, std::make_unique<ScriptedTool>(by_command), {});
  run_command(*app, "select");
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(by_command->finishes, 1);
  EXPECT_FALSE(by_command->last_commit);
  EXPECT_TRUE(app->real_document()->recipe.steps.empty()); // ended without commit

  auto by_open = std::make_shared<ToolScript>();
  start_tool(*app, std::make_unique<ScriptedTool>(by_open), {});
  app_open_document(*app, file);
  EXPECT_FALSE(app->tool_session);
  // Unlike a command, opening a document drops the session without calling finish at all.
  EXPECT_EQ(by_open->finishes, 0);
  // The checks above are all EXPECT, so the file is removed even when one of them fails.
  std::filesystem::remove(file);
}

TEST(EditStep, DemoDocumentAndIndexPastTheEndAreRefused) {
  for (bool demo : {true, false}) {
    FakeFrameDriver driver;
    auto app = make_app(driver, demo);
    if (!demo) {
      ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20)));
    }
    // Index 0 is refused because the document is the demo; index 1 is one past the only step of
    // the real document. Both give the same warning.
    edit_step(*app, demo ? 0 : 1);
    EXPECT_EQ(app->status, (StatusLine{"Upravit: kroky atrapy nejdou upravit", true})) << demo;
    EXPECT_FALSE(app->tool_session) << demo;
  }
}

// The registry's edit entry decides: a handler that opens its tool wins; no entry, no handler or
// a declining handler give the step-value editor, which stands for the command of the step's type.
TEST(EditStep, EditorsAndTheStepValueTool) {
  // Static, so the handler lambdas below can reach the script and the counter without capturing
  // them. Both are set afresh for every case.
  static std::shared_ptr<ToolScript> own_tool;
  static int asked = 0;
  struct Case {
    const char* what;
    std::optional<StepEditor> editor;
    bool own;
    std::string_view icon;
    std::uint8_t painted;
  };
  const StepEditHandler opens = [](App& a, const doc::Step&) {
    ++asked;
    start_tool(a, std::make_unique<ScriptedTool>(own_tool), {});
    return true;
  };
  const StepEditHandler declines = [](App&, const doc::Step&) {
    ++asked;
    return false;
  };
  // The entries that lead to the step-value editor carry "other" and 99, so finding "extrude" and
  // 34 on the tool proves that its id comes from the step's type and not from the entry.
  const Case cases[] = {
      {"a handler that opens its tool", StepEditor{opens, "extrude", 34}, true, "", 0},
      {"a declining handler", StepEditor{declines, "other", 99}, false, "extrude", 34},
      {"an entry without handler", StepEditor{nullptr, "other", 99}, false, "extrude", 34},
      {"no entry", std::nullopt, false, "extrude", 34},
  };
  for (const Case& c : cases) {
    FakeFrameDriver driver;
    auto app = make_app(driver);
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
    ASSERT_TRUE(doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10 mm")));
    // The registry is copied and the app pointed at the copy, so the changed entry stays within
    // this case. The erase makes sure that "no entry" really means none.
    auto registry = std::make_shared<CommandRegistry>(*app->commands);
    registry->editors.erase("extrude");
    if (c.editor)
      registry->editors["extrude"] = *c.editor;
    app->commands = registry;
    own_tool = std::make_shared<ToolScript>();
    asked = 0;
    edit_step(*app, 1);
    ASSERT_TRUE(app->tool_session) << c.what;
    // A handler must be asked exactly once, also when it declines; without a handler the counter
    // stays at 0.
    EXPECT_EQ(asked, c.editor && c.editor->handler ? 1 : 0) << c.what;
    // A null result of the cast means that some other tool is running, which is expected only when
    // the handler opened its own.
    const auto* values = dynamic_cast<const StepValueTool*>(app->tool_session->tool.get());
    EXPECT_EQ(values == nullptr, c.own) << c.what;
    if (values) {
      EXPECT_EQ(values->title(), "Upravit: Vysunutí1") << c.what;
      EXPECT_EQ(values->id().command, c.icon) << c.what;
      EXPECT_EQ(values->id().painted_icon, c.painted) << c.what;
      EXPECT_EQ(values->step(), app->real_document()->recipe.steps[1].id) << c.what;
    }
  }
  // The static pointer would otherwise keep the last script alive after the test.
  own_tool.reset();
}

// Frames until the document's recompute has ended and the frame has taken its result.
void settle(FakeFrameDriver& driver, App& app) {
  // Several rounds, because a frame that takes a finished result may start another recompute, such
  // as a preview. Waiting comes before the frame so that there is a result to take.
  for (int i = 0; i < 3; ++i) {
    if (doc::Document* d = app.real_document())
      doc::doc_wait_recompute(*d);
    driver.advance(1.0 / 60.0);
    driver.frame(app);
  }
}

void click(FakeFrameDriver& driver, App& app, ImVec2 at) {
  // Move, press and release each get a frame of their own, so the interface sees the pointer in
  // place before the button goes down, and the press before the release.
  driver.move_pointer(at.x, at.y);
  driver.frame(app);
  driver.set_button(0, true);
  driver.frame(app);
  driver.set_button(0, false);
  driver.frame(app);
}

// Replaces the text of the value box that shows `shown` by `typed`.
void retype(FakeFrameDriver& driver, App& app, std::string_view shown, std::string typed) {
  const auto box = test::find_text(shown);
  // A failed ASSERT leaves only this helper; the calling test goes on and reports its own
  // failures. The message lists all drawn text to show what was there instead.
  ASSERT_TRUE(box) << test::all_drawn_text();
  click(driver, app, box->rect.centre());
  // Ctrl+A selects the whole old text, so what is typed next replaces it instead of being inserted
  // into it.
  driver.press(platform::Key::A, platform::Modifiers{false, true, false, false, true});
  driver.frame(app);
  driver.type(std::move(typed));
  driver.frame(app);
}

// A user edits the distance of an extrusion in the step-value editor: the preview shows the
// longer body, Enter commits it as one replacement, Ctrl+Z takes it back; a text that is no
// number keeps the tool open with the row's error and changes nothing.
TEST(ToolEndToEnd, EditingAnExtrusionsDistanceInTheCommandPanel) {
  FakeFrameDriver driver;
  auto app = make_app(driver);
  test::start(driver, *app);
  doc::Document& d = *app->real_document();
  const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20));
  const auto extrusion = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "10 mm"));
  ASSERT_TRUE(extrusion);
  settle(driver, *app);
  ASSERT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6);

  // The step-value editor, as edit_step opens it for an extrusion its own tool declines.
  open_step_value_tool(*app, *extrusion);
  settle(driver, *app);
  for (const char* text :
       {"Upravit: Vysunutí1", "Vzdálenost", "Úhel zkosení", "Odsazení začátku", "OK", "Zrušit"})
    EXPECT_TRUE(test::find_text(text)) << text << " in\n" << test::all_drawn_text();

  retype(driver, *app, "10 mm", "15 mm");
  settle(driver, *app);
  // During the preview the document's evaluated body is already the longer one, 10 × 20 × 15 =
  // 3000, while preview_step names the step it stands in for.
  EXPECT_EQ(d.preview_step, std::optional<doc::StepId>(*extrusion));
  EXPECT_NEAR(test::body_volume(d, *extrusion), 3000.0, 1e-6); // the preview's body
  // Taken while the preview is showing, so the check after Enter counts the commit's own entry and
  // nothing before it.
  const std::size_t undo = d.undo.size();

  driver.press(platform::Key::Enter);
  settle(driver, *app);
  EXPECT_FALSE(app->tool_session);
  EXPECT_EQ(app->status, (StatusLine{"Vysunutí1: hotovo", false}));
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(d.undo.size(), undo + 1);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  // The recipe keeps the text as it was typed, unit included, not a computed number.
  EXPECT_EQ(std::get<doc::ExprText>(std::get<doc::Extrude>(d.recipe.steps[1].kind).extent).text, "15 mm");
  EXPECT_NEAR(test::body_volume(d, *extrusion), 3000.0, 1e-6);

  driver.press(platform::Key::Z, platform::Modifiers{false, true, false, false, true});
  settle(driver, *app);
  EXPECT_EQ(app->status, (StatusLine{"Zpět", false}));
  EXPECT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6);

  open_step_value_tool(*app, *extrusion);
  settle(driver, *app);
  // The box can be found by "10 mm" again because the undo restored the old distance before the
  // editor was reopened.
  retype(driver, *app, "10 mm", "abc");
  settle(driver, *app);
  driver.press(platform::Key::Enter);
  settle(driver, *app);
  ASSERT_TRUE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  // The status is built from the tool's title, the label of the failing row and the error. Only
  // this prefix is fixed; the next check just asks that some message follows it.
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Upravit: Vysunutí1: Vzdálenost: "));
  EXPECT_GT(app->status->text.size(), std::string_view("Upravit: Vysunutí1: Vzdálenost: ").size());
  const auto* tool = dynamic_cast<StepValueTool*>(app->tool_session->tool.get());
  ASSERT_TRUE(tool);
  // The rejected text stays in its row, so the user can correct it, while the recipe below still
  // holds "10 mm".
  EXPECT_EQ(tool->rows()[0].text, "abc");
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(std::get<doc::ExprText>(std::get<doc::Extrude>(d.recipe.steps[1].kind).extent).text, "10 mm");
  EXPECT_NEAR(test::body_volume(d, *extrusion), 2000.0, 1e-6); // the failing text previews nothing
}

} // namespace
} // namespace kovra::app
