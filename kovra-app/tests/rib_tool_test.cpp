// The rib and web tool on a real document: a cup (a 40 × 40 × 20 block centred on the z axis with
// a 30 × 30 pocket 15 deep from its top, floor at z = 5) and a sketch on XZ holding one line at
// z = 15 from x = −10 to 10. Its build's checks in their order, the entity list it stores, the
// default sketch of its commands, its editor; then end to end through the tool driver: the line
// grown down to the floor and lengthened into the side walls, a 30 × 10 wall of the typed
// thickness, checked against that closed form.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/rib.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/write/writers.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

// The block is 32000 and the pocket 13500, so the bare cup is 18500; every end-to-end volume below
// is this figure plus the closed form of the rib or web.
constexpr double kCupVolume = 40 * 40 * 20 - 30 * 30 * 15;
// The rib across the pocket: 30 long (wall to wall), 10 high (z 15 down to the floor at 5).
constexpr double kRibArea = 30 * 10;

// Picks the sketch as a whole: the owning step goes in the fourth field and the remaining numbers
// stay 0. The tests compare picks with ==, so an expected pick has to be built with the same
// zeros.
SelectionItem sketch_item(doc::StepId sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}
// Same layout as sketch_item, with the region's index in the third field. The tool is expected to
// reduce such a pick to its sketch, which is why the tests mix the two helpers.
SelectionItem region_item(doc::StepId sketch, std::uint32_t index) {
  return SelectionItem{kSelectionRegion, 0, index, sketch, 0};
}

// The line stops 5 short of each pocket wall (x = ±10 against ±15), so a rib 30 long can only come
// from the curves being extended; unextended it would be 20 long. The check is an EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns one.
doc::Sketch line_sketch() {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {-10, 15}, {10, 15}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xz};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// The cup as body (block, 0).
doc::StepId add_cup(test::ToolDriver& t) {
  // The block goes in first because the pocket has to name it as its target. The cut does not
  // change how the body is addressed: the cup is still output 0 of the block step, which is the id
  // the tests pass around.
  const doc::StepId block = t.add("Kvádr1", test::box_step(40, 40, 20, {-20, -20, 0}));
  auto pocket = std::get<doc::Primitive>(test::box_step(30, 30, 15, {-15, -15, 5}));
  pocket.operation = doc::Operation::cut;
  pocket.targets = {doc::BodyId{block, 0}};
  t.add("Kvádr2", pocket);
  // Checks the starting volume here, so that a wrong volume later in a test points at the rib and
  // not at the cup.
  EXPECT_NEAR(test::total_volume(t.document()), kCupVolume, 1e-6);
  return block;
}

// Reads the payload of a rib or a web alike, trying the web first. A step of another kind throws
// std::bad_variant_access and an index past the end throws from at(), which fails the test. The
// reference points into the recipe, so read it at once and do not hold it across an edit or undo.
const doc::Rib& rib_of_step(const doc::Document& d, std::size_t index) {
  const doc::StepKind& kind = d.recipe.steps.at(index).kind;
  if (const auto* web = std::get_if<doc::Web>(&kind))
    return *web;
  return std::get<doc::Rib>(kind);
}

class RibBuild : public ::testing::Test {
protected:
  // The order matters: the rectangle's sketch is added after the line's, which makes it the last
  // sketch of the recipe. The pre-pick test relies on that to tell "the last sketch" from "the
  // selected sketch".
  void SetUp() override {
    block = add_cup(t);
    lines = t.add("Náčrt1", line_sketch());
    rect = t.add("Náčrt2", test::rect_sketch(10, 10));
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slot list and replaces only the picks, so build sees the slots as a
  // session would set them up. Leaving out the bodies leaves the body slot empty.
  std::vector<ToolInput> slots(std::vector<SelectionItem> curves, std::vector<SelectionItem> bodies = {}) {
    auto s = m::rib_slots();
    s[m::kRibSketchSlot].picks = std::move(curves);
    s[m::kRibBodySlot].picks = std::move(bodies);
    return s;
  }
  SelectionItem cup() const { return test::body_item({block, 0}); }

  test::ToolDriver t;
  doc::StepId block = 0, lines = 0, rect = 0;
};

// Each failing row repairs the fault reported by the row before it and keeps a later one, so the
// message proves the order: sketch, then body, then thickness, then depth. The last two rows
// build, one with a bad depth that must be ignored and one with a region in place of a sketch.
TEST_F(RibBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::RibTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows); empty: builds
  };
  const auto none = [](m::RibTool&) {};
  const auto depth = [](const char* thickness, const char* depth) {
    // Switches "up to the next face" off as well, since the depth text is read only then; without
    // it the bad-depth row would build. The captured pointers are string literals, so they outlive
    // the lambda.
    return [=](m::RibTool& tool) {
      tool.thickness.text = thickness;
      tool.to_next = false;
      tool.depth.text = depth;
    };
  };
  const Case cases[] = {
      {"nothing picked, a bad thickness", slots({}), depth("abc", "abc"), "Vyberte náčrt s křivkami žebra"},
      {"a sketch without a body", slots({sketch_item(lines)}), none, "Vyberte těleso"},
      {"a thickness that does not resolve", slots({sketch_item(lines)}, {cup()}), depth("abc", "abc"),
       "Tloušťka: "},
      {"a depth that does not resolve", slots({sketch_item(lines)}, {cup()}), depth("2", "abc"), "Hloubka: "},
      {"up to the next face a bad depth is not read", slots({sketch_item(lines)}, {cup()}),
       [](m::RibTool& tool) { tool.depth.text = "abc"; }, ""},
      {"a region names its sketch", slots({region_item(rect, 0)}, {cup()}), none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::RibTool tool(false);
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    if (c.want.empty()) {
      // On an unexpected error its text is printed, so the log shows which check refused the
      // input.
      EXPECT_TRUE(std::holds_alternative<ToolNewStep>(out))
          << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
      continue;
    }
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

// Compares the complete step kind, so a field the tool sets by mistake shows up as well as one it
// forgets.
TEST_F(RibBuild, PayloadsOfARibAndAWeb) {
  struct Case {
    const char* name;
    bool web;
    std::function<void(m::RibTool&)> set;
    doc::Rib want;
  };
  doc::Rib base;
  base.sketch = doc::StepRef{lines};
  base.thickness = "2 mm";
  base.extent = doc::RibToNext{};
  base.extend = true;
  base.target = {block, 0};
  // Works on a copy of the base payload, so each row states only what differs from a rib's
  // defaults and no row affects another.
  const auto with = [&](std::function<void(doc::Rib&)> f) {
    doc::Rib r = base;
    f(r);
    return r;
  };
  const Case cases[] = {
      {"a rib's defaults: up to the next face, symmetric, curves extended", false, [](m::RibTool&) {}, base},
      {"a web's defaults: a depth of 10 mm", true, [](m::RibTool&) {},
       with([](doc::Rib& r) { r.extent = doc::ExprText{"10 mm"}; })},
      {"one side, flipped, a typed depth, not extended", false,
       [](m::RibTool& tool) {
         tool.side = doc::RibSide::other;
         tool.flip = true;
         tool.extend = false;
         tool.to_next = false;
         tool.depth.text = "12";
         tool.thickness.text = "3";
       },
       with([](doc::Rib& r) {
         r.side = doc::RibSide::other;
         r.flip = true;
         r.extend = false;
         // The expression is stored as typed, without a unit added: "12" here, against the "10 mm"
         // of the web's default.
         r.extent = doc::ExprText{"12"};
         r.thickness = "3";
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::RibTool tool(c.web);
    c.set(tool);
    const ToolOutcome out = tool.build(slots({sketch_item(lines)}, {cup()}), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label, c.web ? "Síť žeber" : "Žebro");
    EXPECT_EQ(tool.title(), c.web ? "Síť žeber" : "Žebro");
    // A rib and a web can carry the same values, so the expected value is wrapped in the right
    // type; a web stored as a plain rib would compare unequal.
    if (c.web)
      EXPECT_EQ(step->kind, doc::StepKind{doc::Web{c.want}});
    else
      EXPECT_EQ(step->kind, doc::StepKind{c.want});
  }
}

// The tools here are fresh ones with default fields, not ones loaded from the step, so the stored
// rib is written with exactly those defaults. With the same sketch picked nothing differs and
// build answers ToolNothing, which it could not do had it dropped entities 7 and 9. With another
// sketch the result is a replacement with an empty list, since ids from one sketch mean nothing in
// another.
TEST_F(RibBuild, TheStoredEntityListStaysOnlyWithTheStoredSketch) {
  doc::Rib stored;
  stored.sketch = doc::StepRef{lines};
  stored.entities = {7, 9};
  stored.thickness = "2 mm";
  stored.extent = doc::RibToNext{};
  stored.extend = true;
  stored.target = {block, 0};
  struct Case {
    const char* name;
    SelectionItem curves;
    std::vector<doc::SketchEntityId> want;
  };
  const Case cases[] = {
      {"the stored sketch", sketch_item(lines), {7, 9}},
      {"another sketch", sketch_item(rect), {}},
      {"a region of another sketch", region_item(rect, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::RibTool tool(false);
    // Puts the tool into editing mode by hand, without a session. The number 99 is arbitrary: it
    // only has to come back as the step to replace.
    tool.editing = std::pair{std::uint64_t{99}, doc::StepKind{stored}};
    const ToolOutcome out = tool.build(slots({c.curves}, {cup()}), app());
    if (c.want == stored.entities) {
      EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
      continue;
    }
    const auto* replace = std::get_if<ToolReplace>(&out);
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->step, 99u);
    EXPECT_EQ(std::get<doc::Rib>(replace->kind).entities, c.want);
  }
  // A new rib never stores one.
  m::RibTool fresh(false);
  const ToolOutcome out = fresh.build(slots({sketch_item(lines)}, {cup()}), app());
  EXPECT_TRUE(std::get<doc::Rib>(std::get<ToolNewStep>(out).kind).entities.empty());
}

// Covers three starting selections in turn. Each session is ended before the selection for the
// next command is set, so no picks carry over from the one before.
TEST_F(RibBuild, TheCommandsPrePickTheSketchAndTakeTheSelectedBody) {
  // Nothing selected: the last sketch before the marker.
  app().selection.clear();
  t.command("rib");
  ASSERT_TRUE(app().tool_session);
  {
    const auto& inputs = app().tool_session->inputs;
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].label, "Křivky (náčrt)");
    EXPECT_EQ(inputs[1].label, "Těleso");
    EXPECT_EQ(inputs[0].picks, (std::vector{sketch_item(rect)}));
    EXPECT_TRUE(inputs[1].picks.empty());
    // The sketch slot is already filled, so the next click is meant for the body; the end-to-end
    // tests depend on this when they click the cup straight after the command.
    EXPECT_EQ(app().tool_session->active, m::kRibBodySlot);
  }
  end_tool_session(app(), false);

  // A selected region and body: the region's sketch, the body, and the region unselected.
  app().selection = {region_item(rect, 0), cup()};
  t.command("web");
  ASSERT_TRUE(app().tool_session);
  {
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[0].picks, (std::vector{sketch_item(rect)}));
    EXPECT_EQ(inputs[1].picks, (std::vector{cup()}));
    EXPECT_EQ(app().tool_session->tool->title(), "Síť žeber");
    // The session holds its tool through a base pointer, so the cast is needed to reach the rib's
    // own fields; it also proves that "web" opens the same tool class.
    const auto* tool = dynamic_cast<const m::RibTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->to_next);
  }
  EXPECT_TRUE(app().selection.empty());

  // A selected sketch other than the last wins over it; two bodies cannot both be the target.
  end_tool_session(app(), false);
  app().selection = {sketch_item(lines)};
  t.command("rib");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{sketch_item(lines)}));
  // A made-up body id that differs from the cup's; the slot logic is tested here, not the
  // geometry.
  const SelectionItem other = test::body_item({block + 100, 0});
  // Of two bodies offered together the slot keeps only the first. The call below passes the two
  // flags the other way round, and its body takes the cup's place instead of joining it.
  EXPECT_TRUE(tool_inputs_accept_pick(*app().tool_session, std::vector{cup(), other}, false, true));
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{cup()}));
  EXPECT_TRUE(tool_inputs_accept_pick(*app().tool_session, std::vector{other}, true, false));
  EXPECT_EQ(app().tool_session->inputs[1].picks, (std::vector{other}));
}

// The stored thickness, side, flip and extension all differ from what a new rib gets, so a field
// that was not read back would show its default and fail.
TEST_F(RibBuild, ReopeningShowsTheStoredValuesAndAWebStaysAWeb) {
  struct Case {
    const char* name;
    bool web;
    doc::RibExtent extent;
    std::string title;
  };
  const Case cases[] = {
      {"a rib up to the next face", false, doc::RibToNext{}, "Upravit žebro"},
      {"a web with a depth", true, doc::ExprText{"12 mm"}, "Upravit síť žeber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end_tool_session(app(), false);
    doc::Rib r;
    r.sketch = doc::StepRef{lines};
    r.entities = {5};
    r.thickness = "1.5 mm";
    r.side = doc::RibSide::one;
    r.extent = c.extent;
    r.flip = true;
    r.extend = false;
    r.target = {block, 0};
    const doc::StepKind kind = c.web ? doc::StepKind{doc::Web{r}} : doc::StepKind{r};
    const doc::StepId step = test::add_step_and_wait(app(), "Žebro9", kind);
    ASSERT_TRUE(m::edit_rib_step(app(), step));
    ASSERT_TRUE(app().tool_session);
    const auto* tool = dynamic_cast<const m::RibTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), c.title);
    EXPECT_EQ(tool->web, c.web);
    EXPECT_EQ(tool->thickness.text, "1.5 mm");
    EXPECT_EQ(tool->to_next, std::holds_alternative<doc::RibToNext>(c.extent));
    // A rib up to the next face stores no depth, so its depth field falls back to the default "10
    // mm"; only the web has a stored text to show.
    EXPECT_EQ(tool->depth.text, c.web ? "12 mm" : "10 mm");
    EXPECT_EQ(tool->side, doc::RibSide::one);
    EXPECT_TRUE(tool->flip);
    EXPECT_FALSE(tool->extend);
    const auto& inputs = app().tool_session->inputs;
    EXPECT_EQ(inputs[0].picks, (std::vector{sketch_item(lines)}));
    EXPECT_EQ(inputs[1].picks, (std::vector{cup()}));
    // Building straight after opening must find no difference. This also covers the entity list
    // {5}, which the editor has no field for and has to carry over from the stored step.
    EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
    end_tool_session(app(), false);
    // The session is closed first, so no tool is still editing the step when it is deleted; the
    // next case then starts from the fixture's own four steps.
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    test::wait_and_refresh(app());
  }
  // Another kind is not the rib tool's.
  EXPECT_FALSE(m::edit_rib_step(app(), rect));
  // The sketch step above exists but is of the wrong kind, while this id belongs to no step; both
  // are answered with false and not with an editor.
  EXPECT_FALSE(m::edit_rib_step(app(), 12345));
}

TEST(RibDemo, BothCommandsRefuseTheDemoDocumentWithOneWord) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  for (const bool web : {false, true}) {
    // Cleared in each round, so the message found below was set by this call and not left over
    // from the rib's.
    app->status.reset();
    m::start_rib_tool(*app, web);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, "Žebro: jen ve skutečném dokumentu");
  }
  EXPECT_FALSE(m::edit_rib_step(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

using test::recipe_text;

using test::temp_kovra_file;

// Opens the step from the timeline and presses Enter without touching a field. The generation and
// undo depth are read after the session has opened and settled, so whatever opening does is not
// counted, only what Enter does. A failed ASSERT leaves just this helper; the calling test goes
// on.
void unchanged_enter_changes_nothing(test::ToolDriver& t, std::size_t index, std::string_view title) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), title);
  t.settle();
  doc::Document& d = t.document();
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

// A point on the cup's top rim, where a click meets the body.
const Vec3f kRim{17.5f, 0.0f, 20.0f};

// Walks one rib through its life in one document: cancelled, created, undone, created again,
// edited, saved and reopened. The parts build on each other, so the step indexes and volumes of a
// later part hold only after the earlier ones.
TEST(RibEndToEnd, ALineAcrossThePocketGrowsDownToTheFloor) {
  test::ToolDriver t;
  add_cup(t);
  t.add("Náčrt1", line_sketch());
  doc::Document& d = t.document();

  // Escape: the recipe as it was, byte for byte.
  const std::string before = recipe_text(d.recipe);
  t.command("rib");
  ASSERT_TRUE(t.app().tool_session);
  // The point has x = 17.5, between the pocket wall at 15 and the block's side at 20, so the click
  // meets solid material and not the opening.
  ASSERT_TRUE(t.click_at(kRim));
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(recipe_text(d.recipe), before);

  // The command pre-picks the sketch; the body clicked; "2" typed; up to the next face.
  t.command("rib");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(test::find_text("Žebro")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_at(kRim));
  ASSERT_EQ(t.app().tool_session->inputs[1].picks.size(), 1u);
  EXPECT_EQ(t.app().tool_session->inputs[1].picks[0].kind, kSelectionBody);
  ASSERT_TRUE(t.type_into("Tloušťka", "2")) << test::all_drawn_text();
  ASSERT_TRUE(t.choose("Rozsah hloubky", "K dalšímu"));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // Taken while the preview is showing, so the comparison after Enter proves that creating the rib
  // costs exactly one undo entry.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  EXPECT_EQ(d.recipe.steps[3].name, "Žebro1");
  EXPECT_TRUE(rib_of_step(d, 3).entities.empty());
  EXPECT_EQ(rib_of_step(d, 3).thickness.text, "2");
  // 18500 + 2 × 300 = 19100. The rib fills only empty space between the walls and above the floor,
  // so its volume adds in full.
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 2 * kRibArea, 1e-4);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // One Ctrl+Z takes it out.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_NEAR(test::total_volume(d), kCupVolume, 1e-4);
  // No field is typed this time: the values the tool starts with must give the same rib as the
  // typed "2".
  t.command("rib");
  ASSERT_TRUE(t.click_at(kRim));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 2 * kRibArea, 1e-4);
  unchanged_enter_changes_nothing(t, 3, "Upravit žebro");

  // Reopened: a thickness typed with a decimal comma and a depth past the floor.
  ASSERT_TRUE(t.double_click_timeline(3));
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Tloušťka", "3,5"));
  // The extent is switched before the depth is typed, because the depth does not count while the
  // rib runs up to the next face.
  ASSERT_TRUE(t.choose("Rozsah hloubky", "Hloubka"));
  ASSERT_TRUE(t.type_into("Hloubka", "12")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  // The typed decimal comma is stored as a point, so the recipe's text does not depend on how the
  // number was entered.
  EXPECT_EQ(rib_of_step(d, 3).thickness.text, "3.5");
  EXPECT_EQ(rib_of_step(d, 3).extent, doc::RibExtent{doc::ExprText{"12"}});
  // From z = 15 a depth of 12 reaches z = 3, which is 2 below the floor. That part lies inside the
  // cup's own material and adds nothing, so the height that counts is still 10: 18500 + 3.5 × 300
  // = 19550.
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 3.5 * kRibArea, 1e-4);

  // Saved and opened again: the same cup, and it reopens unchanged.
  const auto path = temp_kovra_file("kovra_rib_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The document has been loaded by now, so the temporary file can go before the checks; a failing
  // ASSERT below then leaves no file behind.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 4u);
  EXPECT_EQ(r.recipe.steps[3].kind, d.recipe.steps[3].kind);
  EXPECT_NEAR(test::total_volume(r), kCupVolume + 3.5 * kRibArea, 1e-4);
  unchanged_enter_changes_nothing(*reopened, 3, "Upravit žebro");
}

// Enter with a thickness that cannot be evaluated must neither close the session nor add a step.
// The status line puts the tool's name before the same "Tloušťka: " prefix that build reports, and
// the recipe keeps its three steps: block, pocket and sketch.
TEST(RibEndToEnd, AnEvaluationErrorShowsAndABadThicknessKeepsTheToolOpen) {
  test::ToolDriver t;
  add_cup(t);
  t.add("Náčrt1", line_sketch());
  t.command("rib");
  ASSERT_TRUE(t.click_at(kRim));
  ASSERT_TRUE(t.type_into("Tloušťka", "abc"));
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_TRUE(t.app().status->text.starts_with("Žebro: Tloušťka: ")) << t.app().status->text;
  EXPECT_EQ(t.document().recipe.steps.size(), 3u);
}

// A web on the cup's top (z = 20, sketch x along world y): a line across the pocket at world
// x = 0, lengthened to the side walls (30 long), 2 thick, standing down from the plane.
TEST(RibEndToEnd, AWebStandsDownFromTheTopByItsDepthAndStaysAWeb) {
  test::ToolDriver t;
  add_cup(t);
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_line_points(data, {-10, 0}, {10, 0}));
  doc::Sketch top;
  // An explicit plane given by an origin at z = 20 and a normal along +z, so the sketch lies level
  // with the rim and the web has the whole pocket depth of 15 beneath it.
  top.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "20"}, {"0", "0", "1"}}};
  top.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  t.add("Náčrt1", top);
  doc::Document& d = t.document();

  t.command("web");
  ASSERT_TRUE(t.app().tool_session);
  t.settle();
  EXPECT_TRUE(test::find_text("Síť žeber")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Prodloužit křivky"));
  ASSERT_TRUE(t.click_at(kRim));
  ASSERT_TRUE(t.type_into("Hloubka", "7,5")) << test::all_drawn_text();
  t.settle();
  ASSERT_TRUE(d.preview_step);
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<doc::Web>(d.recipe.steps[3].kind));
  EXPECT_EQ(d.recipe.steps[3].name, "Síť žeber1");
  EXPECT_EQ(rib_of_step(d, 3).extent, doc::RibExtent{doc::ExprText{"7.5"}});
  // Nothing in this test touches the extension option, so this is the web's default; the 30 in the
  // volume below depends on it, as the drawn line is only 20 long.
  EXPECT_TRUE(rib_of_step(d, 3).extend);
  // 30 × 2 × 7.5 = 450. The web reaches from z = 20 to 12.5 and hangs clear of the floor at 5, so
  // this volume depends on the typed depth, unlike the rib's depth past the floor.
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 30 * 2 * 7.5, 1e-4);

  // Reopened as a web; up to the next face it reaches the floor 15 below.
  ASSERT_TRUE(t.double_click_timeline(3));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit síť žeber");
  ASSERT_TRUE(t.choose("Rozsah hloubky", "K dalšímu"));
  t.enter();
  t.settle();
  ASSERT_TRUE(std::holds_alternative<doc::Web>(d.recipe.steps[3].kind));
  EXPECT_EQ(rib_of_step(d, 3).extent, doc::RibExtent{doc::RibToNext{}});
  // The full drop from z = 20 to the floor at 5 gives 30 × 2 × 15 = 900, twice the volume at a
  // depth of 7.5.
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 30 * 2 * 15, 1e-4);
  // One undo takes back only the edit: the web stays in the recipe with its depth of 7.5, and the
  // last check confirms that the restored step still opens and closes without a change.
  t.undo();
  t.settle();
  EXPECT_NEAR(test::total_volume(d), kCupVolume + 30 * 2 * 7.5, 1e-4);
  unchanged_enter_changes_nothing(t, 3, "Upravit síť žeber");
}

} // namespace
} // namespace kovra::app
