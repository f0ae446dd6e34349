// The sweep tool on a real document: its build's checks in their order (the first failure is the
// one reported), the texts it stores for each type and orientation, its editor of stored sweeps;
// then end to end through the tool driver as a user runs it: a square swept along a straight
// line (a prism, twisted or not, over the whole line or a fraction of it), Escape, Ctrl+Z, a save
// and a reopen; a circle along the line into a cylinder.

#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/tools/model/sweep.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/path_sketches.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Type = ui::SweepTypeChoice;

// A whole-sketch pick carries only its kind and the sketch's step id, with zeros elsewhere. The
// tests compare slot contents with it by equality, so a click or a reopened step has to give
// exactly these values.
SelectionItem sketch_pick(doc::StepId sketch) {
  return SelectionItem{kSelectionSketch, 0, 0, sketch, 0};
}
using test::region;

// Takes a position in the recipe, not a step id. An index past the end or a step of another kind
// throws, which fails the test. The reference points into the recipe, so read it before the next
// edit replaces the step.
const doc::Sweep& sweep_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Sweep>(d.recipe.steps.at(index).kind);
}

// A 10 × 10 square on XY beside the z axis, a 50 mm line up the z axis, a second line for a
// guide and a 40 × 20 × 10 block for faces and targets.
class SweepBuild : public ::testing::Test {
protected:
  // The order matters: the block is extruded from its sketch, and its top face can be looked up
  // only once the block stands. That face is found by its upward normal at height 10, the
  // extrusion's length. A fatal failure here makes the test framework skip the test body, so no
  // test runs with an empty `top`.
  void SetUp() override {
    square = t.add("Náčrt1", test::square_at(10, 0, 10, 0));
    line = t.add("Náčrt2", test::line_up_z(50));
    guide = t.add("Náčrt3", test::line_up_z(40));
    block_sketch = t.add("Náčrt4", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  std::vector<ToolInput> slots(std::vector<SelectionItem> profile, std::vector<SelectionItem> path = {},
                               std::vector<SelectionItem> guide_curve = {},
                               std::vector<SelectionItem> guide_face = {},
                               std::vector<SelectionItem> targets = {}) {
    // Starts from the tool's own slot list and replaces only the picks, so every other slot
    // setting is the one the tool really uses. An argument left out gives an empty slot, as if the
    // user had picked nothing there.
    auto s = m::sweep_slots();
    s[m::kSweepProfileSlot].picks = std::move(profile);
    s[m::kSweepPathSlot].picks = std::move(path);
    s[m::kSweepGuideSlot].picks = std::move(guide_curve);
    s[m::kSweepGuideSurfaceSlot].picks = std::move(guide_face);
    s[m::kSweepTargetSlot].picks = std::move(targets);
    return s;
  }

  test::ToolDriver t;
  doc::StepId square = 0, line = 0, guide = 0, block_sketch = 0, block = 0;
  SelectionItem top;
};

// Each row passes the checks that come before the one it names, so the table fixes the order as
// well as the texts. Slots are checked before fields: profile, path, guide, then distance, twist
// and taper, and the join target. A check moved in the tool may change which message a row gets.
TEST_F(SweepBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    std::function<void(m::SweepTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  const auto none = [](m::SweepTool&) {};
  // The returned setter holds `type` by value, since it runs in the loop below, long after this
  // call has ended.
  const auto of_type = [](Type type) { return [type](m::SweepTool& s) { s.type = type; }; };
  // The body is real but has no face 999, so no stored reference can be made for it. The same item
  // serves as profile and as guide surface, and each slot must answer with its own text.
  const SelectionItem unnamed_face{kSelectionFace, 0, 999, pack_body_id(block, 0), 0};
  const Case cases[] = {
      {"nothing picked", slots({}), none, "Vyberte profil (oblast náčrtu, náčrt nebo rovinnou plochu)"},
      {"a region that is gone", slots({region(square, 5)}, {sketch_pick(line)}), none,
       "Vybraná oblast náčrtu už neexistuje, vyberte ji znovu"},
      {"a face without a name", slots({unnamed_face}, {sketch_pick(line)}), none,
       "Plocha profilu nenalezena"},
      {"no path", slots({region(square, 0)}), none, "Vyberte cestu (náčrt nebo hrany)"},
      {"the profile's own sketch as path", slots({region(square, 0)}, {sketch_pick(square)}), none,
       "Profil a cesta musí být v různých náčrtech"},
      {"a guide curve type without the curve", slots({region(square, 0)}, {sketch_pick(line)}),
       of_type(Type::path_and_guide_curve), "Vyberte vodicí křivku"},
      {"a guide surface type without the face", slots({region(square, 0)}, {sketch_pick(line)}),
       of_type(Type::path_and_guide_surface), "Vyberte vodicí plochu"},
      {"a guide surface without a name", slots({region(square, 0)}, {sketch_pick(line)}, {}, {unnamed_face}),
       of_type(Type::path_and_guide_surface), "Vodicí plocha nenalezena"},
      {"distance first of the fields", slots({region(square, 0)}, {sketch_pick(line)}),
       [](m::SweepTool& s) {
         // Both fields are unreadable, so only the order of the checks decides which one is named.
         s.distance.text = "abc";
         s.twist.text = "abc";
       },
       "Vzdálenost: "},
      {"the hidden twist of a parallel sweep", slots({region(square, 0)}, {sketch_pick(line)}),
       [](m::SweepTool& s) {
         // A parallel sweep stores its twist as "0", yet the text in the hidden field is still
         // parsed and still stops the build.
         s.orientation = doc::SweepOrientation::parallel;
         s.twist.text = "abc";
       },
       "Úhel zkroucení: "},
      {"the hidden taper of a guided sweep",
       slots({region(square, 0)}, {sketch_pick(line)}, {sketch_pick(guide)}),
       [](m::SweepTool& s) {
         // The same rule for the taper: a guided sweep stores "0" for it, but an unreadable text
         // left there from another type is still an error.
         s.type = Type::path_and_guide_curve;
         s.taper.text = "abc";
       },
       "Úhel zúžení: "},
      {"join without a target", slots({region(square, 0)}, {sketch_pick(line)}),
       [](m::SweepTool& s) { s.operation = doc::Operation::join; }, "Vyberte cílové těleso"},
  };
  for (const Case& c : cases) {
    // Only join makes the empty target slot an error here: the next test leaves the operation at
    // its default, also gives no target, and builds.
    SCOPED_TRACE(c.name);
    // A new tool for each row, so settings made by one row can't reach the next.
    m::SweepTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

// Every row enters the same twist, taper and distance; only type, orientation, scaling and picks
// differ. A stored "0" can therefore come only from the build dropping the value, as it does with
// the twist of a parallel sweep and with both angles of a guided one.
TEST_F(SweepBuild, TwistAndTaperAreStoredOnlyWhereTheTypeUsesThem) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  struct Case {
    const char* name;
    std::vector<ToolInput> inputs;
    Type type;
    doc::SweepOrientation orientation;
    doc::SweepScaling scaling;
    const char* twist;
    const char* taper;
    std::optional<doc::PathRef> guide;
    std::optional<doc::TopoRef> guide_surface;
  };
  const auto perpendicular = doc::SweepOrientation::perpendicular;
  const auto parallel = doc::SweepOrientation::parallel;
  const auto none = doc::SweepScaling::none;
  const auto scale = doc::SweepScaling::scale;
  // A sketch picked whole is stored with an empty entity list; the path compared at the end of the
  // loop has the same form.
  const doc::PathRef guide_path = doc::PathSketch{doc::StepRef{guide}, {}};
  const Case cases[] = {
      {"one path, perpendicular", slots({region(square, 0)}, {sketch_pick(line)}), Type::one_path,
       perpendicular, none, "10 deg", "2 deg", std::nullopt, std::nullopt},
      {"one path, parallel drops the twist", slots({region(square, 0)}, {sketch_pick(line)}), Type::one_path,
       parallel, scale, "0", "2 deg", std::nullopt, std::nullopt},
      {"a guide curve drops both", slots({region(square, 0)}, {sketch_pick(line)}, {sketch_pick(guide)}),
       Type::path_and_guide_curve, parallel, scale, "0", "0", guide_path, std::nullopt},
      {"a guide surface drops both, the curve slot ignored",
       slots({region(square, 0)}, {sketch_pick(line)}, {sketch_pick(guide)}, {top}),
       Type::path_and_guide_surface, perpendicular, none, "0", "0", std::nullopt, top_ref},
      {"a face as profile", slots({top}, {sketch_pick(line)}), Type::one_path, perpendicular, none, "10 deg",
       "2 deg", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::SweepTool tool;
    tool.type = c.type;
    tool.orientation = c.orientation;
    tool.scaling = c.scaling;
    // Neither angle is zero, so a kept value can't be mistaken for a dropped one.
    tool.twist.text = "10 deg";
    tool.taper.text = "2 deg";
    tool.distance.text = "0.5";
    const ToolOutcome out = tool.build(c.inputs, app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    // If the build refuses, the message shows the tool's own error text; any other outcome leaves
    // it empty.
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Tažení");
    const auto& s = std::get<doc::Sweep>(step->kind);
    EXPECT_EQ(s.twist, doc::ExprText{c.twist});
    EXPECT_EQ(s.taper, doc::ExprText{c.taper});
    // Orientation and scaling are stored as set for every type. The guide curve row keeps parallel
    // and scale although its twist and taper are dropped.
    EXPECT_EQ(s.orientation, c.orientation);
    EXPECT_EQ(s.scaling, c.scaling);
    EXPECT_EQ(s.distance, doc::ExprText{"0.5"});
    // In the guide surface row the curve slot is filled too, but the type decides: the curve stays
    // unset and only the face is stored.
    EXPECT_EQ(s.guide, c.guide);
    EXPECT_EQ(s.guide_surface, c.guide_surface);
    EXPECT_EQ(s.path, (doc::PathRef{doc::PathSketch{doc::StepRef{line}, {}}}));
  }
}

// Opens stored sweeps through the edit handler and looks at the session it makes. No type is
// written into the step by the test; the handler must tell it from the guide: with a guide curve
// it is the guided type, without one the plain path.
TEST_F(SweepBuild, ReopeningShowsTheStoredStepAndAnUnchangedOneBuildsNothing) {
  doc::Sweep s;
  s.profile = doc::ProfileSketch{doc::StepRef{square}, {}};
  // The slot can show only the sketch, not entities 3 and 5. The build has to take them from the
  // stored step, or an untouched editor would write a changed path.
  s.path = doc::PathSketch{doc::StepRef{line}, {3, 5}};
  s.guide = doc::PathSketch{doc::StepRef{guide}, {}};
  s.scaling = doc::SweepScaling::scale;
  s.distance = "0.75";
  // A guided build writes "0" for both angles, so these values let the rebuilt step equal the
  // stored one.
  s.twist = "0";
  s.taper = "0";
  s.operation = doc::Operation::new_body;
  const doc::StepId step = t.add("Tažení9", s);
  ASSERT_TRUE(m::sweep_edit_handler(app(), step));
  ASSERT_TRUE(app().tool_session);
  // The session owns the tool, so this pointer lasts only until the session ends; the second half
  // of the test fetches a new one.
  const auto* tool = dynamic_cast<const m::SweepTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit tažení");
  EXPECT_EQ(tool->type, Type::path_and_guide_curve);
  EXPECT_EQ(tool->scaling, doc::SweepScaling::scale);
  EXPECT_EQ(tool->distance.text, "0.75");
  const auto& inputs = app().tool_session->inputs;
  EXPECT_EQ(inputs[m::kSweepPathSlot].picks, (std::vector{sketch_pick(line)}));
  EXPECT_EQ(inputs[m::kSweepGuideSlot].picks, (std::vector{sketch_pick(guide)}));
  // The same sketch as path keeps its stored entities: nothing to do.
  EXPECT_EQ(tool->build(inputs, app()), ToolOutcome{ToolNothing{}});
  // The block is an extrusion, and the handler declines a step that isn't a sweep by returning
  // false.
  EXPECT_FALSE(m::sweep_edit_handler(app(), block));

  // A stored region that no longer exists comes back as the whole sketch.
  end_tool_session(app(), false);
  // Neither the id nor the inside point, far outside the 10 × 10 square, belongs to a region of
  // the sketch, so the reference can't be resolved.
  doc::RegionRef gone;
  gone.ids = {123456};
  gone.inside = doc::Point2{500.0, 500.0};
  s.profile = doc::ProfileSketch{doc::StepRef{square}, {gone}};
  s.guide.reset();
  const doc::StepId vanished = t.add("Tažení10", s);
  ASSERT_TRUE(m::sweep_edit_handler(app(), vanished));
  EXPECT_EQ(app().tool_session->inputs[m::kSweepProfileSlot].picks, (std::vector{sketch_pick(square)}));
  const auto* reopened = dynamic_cast<const m::SweepTool*>(app().tool_session->tool.get());
  EXPECT_EQ(reopened->type, Type::one_path);
}

// The flag passed to make_app selects the demo document. There the command opens no session and
// only sets the status text, and the edit handler returns false.
TEST(SweepDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::sweep_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Tažení: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::sweep_edit_handler(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

TEST(SweepEndToEnd, ASquareSweptAlongALineTwistedAndOverHalfOfIt) {
  test::ToolDriver t;
  const doc::StepId square = t.add("Náčrt1", test::square_at(10, 0, 10, 0));
  const doc::StepId line = t.add("Náčrt2", test::line_up_z(50));
  doc::Document& d = t.document();
  // Halfway up the 50 mm line, away from its ends.
  const Vec3f on_line{0, 0, 25};
  const SelectionItem profile = region(square, 0);

  // Escape: the recipe is as it was, byte for byte.
  const std::string before = test::recipe_text(d.recipe);
  t.command("sweep");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(profile));
  ASSERT_TRUE(t.click_at(on_line));
  t.settle();
  // The preview is looked for only after settle, when the evaluation started by the two picks has
  // finished.
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(test::recipe_text(d.recipe), before);

  // The square along the whole line: a 10 × 10 × 50 prism, previewed, then committed.
  t.command("sweep");
  EXPECT_TRUE(test::find_text("Tažení")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(profile));
  ASSERT_TRUE(t.click_at(on_line));
  const auto& inputs = t.app().tool_session->inputs;
  EXPECT_EQ(inputs[m::kSweepProfileSlot].picks, (std::vector{profile}));
  EXPECT_EQ(inputs[m::kSweepPathSlot].picks, (std::vector{sketch_pick(line)}));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // 10 × 10 × 50 = 5000, with one percent allowed. It is measured before Enter, so it is the
  // preview's body that has this volume.
  EXPECT_NEAR(test::total_volume(d), 5000, 50);
  // Read while the preview is showing, so the later comparison proves that the commit adds a
  // single undo entry.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Tažení1");
  EXPECT_NEAR(test::total_volume(d), 5000, 50);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // One Ctrl+Z takes it out; made again.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 2u);
  // The two sketches that remain make no body of their own.
  EXPECT_TRUE(d.bodies.empty());
  t.command("sweep");
  ASSERT_TRUE(t.click_item(profile));
  ASSERT_TRUE(t.click_at(on_line));
  // Unlike the first time, Enter follows the click with no settle between, so the commit must not
  // depend on a finished preview.
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  test::unchanged_enter_changes_nothing(t, 2, "Upravit tažení");

  // Twisted by an angle typed with a decimal comma: every section is still the square.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.type_into("Úhel zkroucení", "22,5")) << test::all_drawn_text();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  // The decimal comma typed by the user is stored as a point, the form the recipe's expressions
  // use.
  EXPECT_EQ(sweep_of_step(d, 2).twist, doc::ExprText{"22.5"});
  // Twisting turns each section but leaves its area at 100, so the volume is still 100 × 50 =
  // 5000.
  EXPECT_NEAR(test::total_volume(d), 5000, 50);

  // Half the path.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.type_into("Vzdálenost", "0,5"));
  t.enter();
  t.settle();
  EXPECT_EQ(sweep_of_step(d, 2).distance, doc::ExprText{"0.5"});
  // Distance is a fraction of the path: 0.5 of 50 is 25, and 100 × 25 = 2500. The twist set before
  // stays and doesn't change the volume.
  EXPECT_NEAR(test::total_volume(d), 2500, 25);

  // Saved and opened again: the same prism, and it reopens unchanged.
  const auto path = test::temp_kovra_file("kovra_sweep_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The file can go at once, as the checks below use the document already loaded from it.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 3u);
  // Compares the whole stored sweep, so a field lost or altered by saving shows here even if the
  // volume stays the same.
  EXPECT_EQ(r.recipe.steps[2].kind, d.recipe.steps[2].kind);
  EXPECT_NEAR(test::total_volume(r), 2500, 25);
  test::unchanged_enter_changes_nothing(*reopened, 2, "Upravit tažení");
}

// The circle has radius 2, so the cylinder holds π × 4 × 50, about 628.3. One percent is allowed
// for the measured body. The slot must hold the clicked region itself, not the whole sketch.
TEST(SweepEndToEnd, AClickedCircleAlongALineIsACylinder) {
  test::ToolDriver t;
  const doc::StepId circle = t.add("Náčrt1", test::circle_at(2, 0, 10, 0));
  t.add("Náčrt2", test::line_up_z(50));
  doc::Document& d = t.document();
  t.command("sweep");
  ASSERT_TRUE(t.click_item(region(circle, 0)));
  ASSERT_TRUE(t.click_at({0, 0, 25}));
  EXPECT_EQ(t.app().tool_session->inputs[m::kSweepProfileSlot].picks, (std::vector{region(circle, 0)}));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const double cylinder = std::numbers::pi * 4 * 50;
  EXPECT_NEAR(test::total_volume(d), cylinder, cylinder * 0.01);
}

} // namespace
} // namespace kovra::app
