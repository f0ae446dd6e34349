// The coil tool on a real document: the plane its build takes from the pick, the kept plane or
// the origin plane chosen, the fields each kind checks and the texts it stores whatever the kind,
// the rows its panel shows, its editor of stored coils; then end to end through the tool driver:
// a circle of 2 mm wound 5 times at a 5 mm pitch on a 20 mm diameter, checked against the swept
// volume of its section (each turn holds 2π·R·A, Pappus), a reopen with a decimal comma, Escape,
// Ctrl+Z, a save and a reopen.

#include <filesystem>
#include <numbers>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/model/coil.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"
#include "kovra-doc/src/write/writers.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

using kovra::core::kPi;
// A circle of radius r wound round the axis at radius R, T turns: T·2π·R·π·r².
constexpr double coil_volume(double turns, double radius, double section_radius) {
  // Pappus's rule needs no pitch: a section held in a plane through the axis sweeps the same
  // volume however far it climbs in a turn. For 5 turns at R = 10 with r = 1 this gives 5·2π·10·π
  // = 100π², about 986.96 mm³.
  return turns * 2 * kPi * radius * kPi * section_radius * section_radius;
}

using test::origin;

// Checked access on both levels: an index past the end or a step of another kind throws and fails
// the test instead of reading something wrong. The reference points into the recipe, so use it
// before the steps change again.
const doc::Coil& coil_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Coil>(d.recipe.steps.at(index).kind);
}

// A 20 × 20 × 10 block (for a face and a target), a construction plane 30 above XY, a
// construction axis and a construction point.
class CoilBuild : public ::testing::Test {
protected:
  // Runs before each test on a fresh fixture, so no test sees steps that another one added. The
  // ids returned here are the ones the tests put into their picks and expected references.
  void SetUp() override {
    block = t.add("Kvádr1", test::box_step(20, 20, 10));
    plane_step =
        t.add("Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xy}, "30"}});
    axis_step = t.add("Osa1", doc::ConstructAxis{doc::AxisTwoPlanes{doc::PlaneRef{doc::OriginPlane::xy},
                                                                    doc::PlaneRef{doc::OriginPlane::yz}}});
    point_step = t.add("Bod1", doc::ConstructPoint{doc::PointThreePlanes{
                                   doc::PlaneRef{doc::OriginPlane::xy}, doc::PlaneRef{doc::OriginPlane::xz},
                                   doc::PlaneRef{doc::OriginPlane::yz}}});
    // The block is 10 high, so its top is the face with normal +Z at 10. It serves both as a plane
    // pick and as a target for the mouse.
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the face
    // without checking it again.
    ASSERT_EQ(top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slot list and replaces just the picks, so the order and settings of
  // the slots are those the tool really works with. Without arguments both slots stay empty, which
  // stands for a user who picked nothing.
  std::vector<ToolInput> slots(std::vector<SelectionItem> plane = {},
                               std::vector<SelectionItem> targets = {}) {
    auto s = m::coil_slots();
    s[m::kCoilPlaneSlot].picks = std::move(plane);
    s[m::kCoilTargetSlot].picks = std::move(targets);
    return s;
  }
  // Builds with a tool that has no session and unwraps the new step. It returns a value, so it
  // can't use ASSERT, which needs a void function: on an error it records the failure with the
  // tool's message and hands back a default coil, and the caller's own comparison then runs on
  // that.
  doc::Coil built(const m::CoilTool& tool, std::vector<ToolInput> inputs) {
    const ToolOutcome out = tool.build(inputs, app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    EXPECT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    if (!step)
      return {};
    EXPECT_EQ(step->label, "Šroubovice");
    return std::get<doc::Coil>(step->kind);
  }

  test::ToolDriver t;
  doc::StepId block = 0, plane_step = 0, axis_step = 0, point_step = 0;
  SelectionItem top;
};

// Fixes the precedence of the plane's three sources: a pick beats the kept plane, and the kept
// plane beats the chosen origin plane.
TEST_F(CoilBuild, ThePlaneComesFromThePickTheKeptPlaneOrTheChosenOriginPlane) {
  // The step stores a reference to the face rather than the pick itself, so the expected value is
  // made from the same face through the document.
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const doc::PlaneRef explicit_plane = doc::PlaneExplicit{{"0", "0", "5"}, {"0", "0", "1"}};
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    std::optional<doc::PlaneRef> kept;
    doc::PlaneRef want;
  };
  // The first two rows differ just in the kept plane and the next two repeat that with a face
  // picked, so each pair isolates one step of the precedence. A picked origin plane is stored as a
  // plain OriginPlane, a construction plane as a reference to its step.
  const Case cases[] = {
      {"nothing picked: the chosen origin plane", {}, std::nullopt, doc::OriginPlane::xz},
      {"nothing picked: the kept plane", {}, explicit_plane, explicit_plane},
      {"a face", {top}, std::nullopt, top_ref},
      {"a face wins over the kept plane", {top}, explicit_plane, top_ref},
      {"an origin plane", {origin(6)}, std::nullopt, doc::OriginPlane::yz},
      {"a construction plane",
       {{kSelectionConstruction, 0, 0, plane_step, 0}},
       std::nullopt,
       doc::StepRef{plane_step}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::CoilTool tool;
    // XZ is not the tool's default, which is XY. A result of XZ therefore proves that the choice
    // was read, and a case that ignores its pick can't pass by chance.
    tool.plane_choice = doc::OriginPlane::xz;
    tool.kept_plane = c.kept;
    EXPECT_EQ(built(tool, slots(c.picks)).plane, c.want);
  }
}

// Each case starts from a valid default tool and spoils one thing, or two where the order matters.
// With two faults, the message shows which check ran first.
TEST_F(CoilBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> plane;
    std::function<void(m::CoilTool&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  // Makes a setter that puts a text which is no expression into the given field. The member
  // pointer is captured by value, because the setter runs in the loop, long after this call has
  // returned.
  const auto bad = [](ui::ValueField m::CoilTool::*field) {
    return [field](m::CoilTool& tool) { (tool.*field).text = "abc"; };
  };
  const auto none = [](m::CoilTool&) {};
  const std::string plane_message = "Vyberte rovinnou plochu nebo konstrukční rovinu";
  // The first row also spoils centre X, so its plane message proves that the plane is checked
  // before the fields. A face that can't be turned into a stored reference gets the same message
  // as a pick of the wrong kind.
  const Case cases[] = {
      {"a construction axis",
       {{kSelectionConstruction, 0, 0, axis_step, 0}},
       bad(&m::CoilTool::center_x),
       plane_message},
      {"a construction point", {{kSelectionConstruction, 0, 0, point_step, 0}}, none, plane_message},
      {"an origin axis", {origin(3)}, none, plane_message},
      {"the origin point", {origin(0)}, none, plane_message},
      {"a face without a name", {{kSelectionFace, 0, 999, pack_body_id(block, 0), 0}}, none, plane_message},
      {"centre X", {}, bad(&m::CoilTool::center_x), "Střed X: "},
      {"centre Y before the diameter",
       {},
       [](m::CoilTool& tool) {
         // Both fields are bad and the error names centre Y, so the diameter must be checked
         // later. A change to the order of the checks shows up here.
         tool.center_y.text = "abc";
         tool.diameter.text = "abc";
       },
       "Střed Y: "},
      {"the diameter", {}, bad(&m::CoilTool::diameter), "Průměr: "},
      {"turns of kind 0", {}, bad(&m::CoilTool::revolutions), "Otáčky: "},
      {"height of kind 0", {}, bad(&m::CoilTool::height), "Výška: "},
      {"pitch of kind 1",
       {},
       [](m::CoilTool& tool) {
         // The default kind works with turns and height, so the kind has to change before a bad
         // pitch can be reported.
         tool.kind = doc::CoilKind::revolutions_pitch;
         tool.pitch.text = "abc";
       },
       "Stoupání: "},
      {"height of kind 2",
       {},
       [](m::CoilTool& tool) {
         // Height belongs to two kinds. This row reaches its check by the second one, where the
         // height is paired with the pitch instead of the turns.
         tool.kind = doc::CoilKind::height_pitch;
         tool.height.text = "abc";
       },
       "Výška: "},
      {"the angle of a helix", {}, bad(&m::CoilTool::angle), "Úhel: "},
      {"the section size", {}, bad(&m::CoilTool::size), "Velikost průřezu: "},
      {"join without targets",
       {},
       [](m::CoilTool& tool) { tool.operation = doc::Operation::join; },
       "Vyberte cílové těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::CoilTool tool;
    c.set(tool);
    const ToolOutcome out = tool.build(slots(c.plane), app());
    const auto* error = std::get_if<ToolError>(&out);
    // Fatal, because the pointer is read just below. It leaves the whole test, so the cases after
    // a failing one don't run.
    ASSERT_TRUE(error);
    // Prefix rows leave the evaluator's wording open, so a change to that wording doesn't break
    // them. The other rows must match in full.
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

// A hidden field keeps its text in the step, even one that doesn't resolve, so switching the kind
// loses nothing the user typed. built() covers the other half: it fails if such a text makes the
// build return an error.
TEST_F(CoilBuild, EveryTextIsStoredWhateverTheKindAndHiddenFieldsAreNotChecked) {
  struct Case {
    const char* name;
    std::function<void(m::CoilTool&)> set;
    std::function<void(const doc::Coil&)> check;
  };
  const Case cases[] = {
      {"defaults: turns without a unit, every text", [](m::CoilTool&) {},
       [](const doc::Coil& c) {
         EXPECT_EQ(c.plane, doc::PlaneRef{doc::OriginPlane::xy});
         EXPECT_EQ(c.center, (doc::ExprVec2{"0 mm", "0 mm"}));
         EXPECT_EQ(c.diameter.text, "20 mm");
         EXPECT_EQ(c.kind, doc::CoilKind::revolutions_height);
         // Turns are a plain number, so this default carries no unit, unlike the lengths and the
         // angle.
         EXPECT_EQ(c.revolutions.text, "5");
         EXPECT_EQ(c.height.text, "30 mm");
         // The defaults agree with each other: 5 turns at 6 mm climb the default height of 30 mm.
         // Changing one of them alone makes the kinds describe different coils at the start.
         EXPECT_EQ(c.pitch.text, "6 mm");
         EXPECT_EQ(c.angle.text, "0 deg");
         EXPECT_EQ(c.size.text, "2 mm");
         EXPECT_EQ(c.section, doc::CoilSection::circle);
         EXPECT_EQ(c.position, doc::CoilPosition::center);
         EXPECT_FALSE(c.clockwise);
         EXPECT_EQ(c.operation, doc::Operation::new_body);
       }},
      {"kind 1 with a height it does not show",
       [](m::CoilTool& tool) {
         // This kind takes its height from turns and pitch, so the height field is hidden. Its bad
         // text must neither stop the build nor be replaced by a computed value.
         tool.kind = doc::CoilKind::revolutions_pitch;
         tool.height.text = "abc";
       },
       [](const doc::Coil& c) {
         EXPECT_EQ(c.kind, doc::CoilKind::revolutions_pitch);
         EXPECT_EQ(c.height.text, "abc");
       }},
      {"a spiral with an angle that does not resolve",
       [](m::CoilTool& tool) {
         // The spiral has no angle field, so the text that stops a helix in the test above has to
         // pass here.
         tool.kind = doc::CoilKind::spiral;
         tool.angle.text = "abc";
       },
       [](const doc::Coil& c) {
         EXPECT_EQ(c.kind, doc::CoilKind::spiral);
         EXPECT_EQ(c.angle.text, "abc");
       }},
      {"options as set",
       [](m::CoilTool& tool) {
         // All three values differ from the defaults checked in the first row, so an option the
         // build forgot to copy would show.
         tool.clockwise = true;
         tool.section = doc::CoilSection::triangle_in;
         tool.position = doc::CoilPosition::outside;
       },
       [](const doc::Coil& c) {
         EXPECT_TRUE(c.clockwise);
         EXPECT_EQ(c.section, doc::CoilSection::triangle_in);
         EXPECT_EQ(c.position, doc::CoilPosition::outside);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m::CoilTool tool;
    c.set(tool);
    c.check(built(tool, slots()));
  }
  // The targets slot holds selection items while the step stores body ids. This checks that
  // conversion for an operation that needs a target.
  m::CoilTool cut;
  cut.operation = doc::Operation::cut;
  EXPECT_EQ(built(cut, slots({}, {test::body_item({block, 0})})).targets,
            (std::vector<doc::BodyId>{{block, 0}}));
}

// The panel should show just the rows that have an effect. The texts are looked up among what was
// drawn, so frames have to run after each change before anything is expected.
TEST_F(CoilBuild, ThePanelHidesThePlaneChoiceForAPickAndTheAngleForASpiral) {
  t.command("coil");
  ASSERT_TRUE(app().tool_session);
  EXPECT_EQ(app().tool_session->tool->title(), "Šroubovice");
  t.settle();
  EXPECT_TRUE(test::find_text("Rovina počátku")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Úhel"));
  EXPECT_TRUE(test::find_text("Výška"));
  EXPECT_FALSE(test::find_text("Stoupání"));
  // A real click on the face, not a pick set by hand, so this also proves that the plane slot is
  // the one taking picks when the tool opens.
  ASSERT_TRUE(t.click_item(top));
  t.frames(2);
  EXPECT_EQ(app().tool_session->inputs[m::kCoilPlaneSlot].picks, (std::vector{top}));
  EXPECT_FALSE(test::find_text("Rovina počátku"));
  // With a spiral the height and angle rows go and the pitch row comes, the reverse of the default
  // kind checked above.
  ASSERT_TRUE(t.choose("Typ", "Spirála"));
  t.frames(2);
  EXPECT_FALSE(test::find_text("Úhel"));
  EXPECT_FALSE(test::find_text("Výška"));
  EXPECT_TRUE(test::find_text("Stoupání"));
}

// Round trip: a stored coil is opened in the editor, its fields and picks are compared, and the
// same tool then builds again without any change made.
TEST_F(CoilBuild, ReopeningShowsTheStoredPlaneOrFallsBackToXY) {
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  // No step has this id, so the reference can't be resolved, while the rest of it stays that of a
  // real face.
  doc::TopoRef vanished = top_ref;
  vanished.body.step = 4242;
  const doc::PlaneRef explicit_plane = doc::PlaneExplicit{{"0", "0", "5"}, {"0", "0", "1"}};
  struct Case {
    const char* name;
    doc::PlaneRef plane;
    std::vector<SelectionItem> picks;
    std::optional<doc::PlaneRef> kept;
    doc::OriginPlane choice;
    bool unchanged; // the tool builds the stored step again
  };
  // A stored plane returns by one of three ways: as a pick, as the kept plane or as the chosen
  // origin plane. The explicit plane has nothing on screen to pick, so it must survive as the kept
  // plane or be lost on Enter.
  const Case cases[] = {
      {"an origin plane", doc::OriginPlane::yz, {}, std::nullopt, doc::OriginPlane::yz, true},
      {"a construction plane",
       doc::StepRef{plane_step},
       {{kSelectionConstruction, 0, 0, plane_step, 0}},
       std::nullopt,
       doc::OriginPlane::xy,
       true},
      // Its pick is found again on the body the coil joins.
      {"a face", top_ref, {}, std::nullopt, doc::OriginPlane::xy, true},
      {"an explicit plane", explicit_plane, {}, explicit_plane, doc::OriginPlane::xy, true},
      {"a face that is gone opens on XY", vanished, {}, std::nullopt, doc::OriginPlane::xy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes a session that may still be open, so the case's step is added without an editor
    // running.
    end_tool_session(app(), false);
    // Each field gets a value other than the tool's default, for example a height of 12 mm against
    // 30 mm. A field the editor forgets to load would then show its default and fail below.
    doc::Coil k;
    k.plane = c.plane;
    k.center = {"1 mm", "2 mm"};
    k.diameter = "30 mm";
    k.kind = doc::CoilKind::height_pitch;
    // A coil by height and pitch doesn't use the turns, yet the text is stored and has to come
    // back in the editor.
    k.revolutions = "3";
    k.height = "12 mm";
    k.pitch = "4 mm";
    k.angle = "2 deg";
    k.clockwise = true;
    k.section = doc::CoilSection::square;
    k.position = doc::CoilPosition::inside;
    k.size = "1 mm";
    k.operation = doc::Operation::join;
    k.targets = {{block, 0}};
    const doc::StepId step = test::add_step_and_wait(app(), "Šroubovice9", k);
    ASSERT_TRUE(m::edit_coil_step(app(), step));
    ASSERT_TRUE(app().tool_session);
    const auto* tool = dynamic_cast<const m::CoilTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->title(), "Upravit šroubovici");
    const auto& inputs = app().tool_session->inputs;
    std::vector<SelectionItem> picks = c.picks;
    // The vanished face is a TopoRef too, but there is no face to find for it, so the flag keeps
    // it out and its expected picks stay empty.
    if (std::holds_alternative<doc::TopoRef>(c.plane) && c.unchanged) {
      const auto found = m::topo_ref_to_selection(app(), top_ref);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->kind, kSelectionFace);
      picks = {*found};
    }
    EXPECT_EQ(inputs[m::kCoilPlaneSlot].picks, picks);
    EXPECT_EQ(tool->kept_plane, c.kept);
    EXPECT_EQ(tool->plane_choice, c.choice);
    EXPECT_EQ(inputs[m::kCoilTargetSlot].picks, (std::vector{test::body_item({block, 0})}));
    EXPECT_EQ(tool->center_x.text, "1 mm");
    EXPECT_EQ(tool->center_y.text, "2 mm");
    EXPECT_EQ(tool->diameter.text, "30 mm");
    EXPECT_EQ(tool->revolutions.text, "3");
    EXPECT_EQ(tool->height.text, "12 mm");
    EXPECT_EQ(tool->pitch.text, "4 mm");
    EXPECT_EQ(tool->angle.text, "2 deg");
    EXPECT_EQ(tool->size.text, "1 mm");
    EXPECT_EQ(tool->kind, doc::CoilKind::height_pitch);
    EXPECT_TRUE(tool->clockwise);
    EXPECT_EQ(tool->section, doc::CoilSection::square);
    EXPECT_EQ(tool->position, doc::CoilPosition::inside);
    EXPECT_EQ(tool->operation, doc::Operation::join);
    const ToolOutcome out = tool->build(inputs, app());
    // An editor left as it opened must produce nothing, which shows that loading and building are
    // exact inverses. With the lost face the plane really changes to XY, so the tool returns a
    // replacement.
    if (c.unchanged) {
      EXPECT_EQ(out, ToolOutcome{ToolNothing{}});
    } else {
      const auto* replace = std::get_if<ToolReplace>(&out);
      ASSERT_TRUE(replace);
      EXPECT_EQ(std::get<doc::Coil>(replace->kind).plane, doc::PlaneRef{doc::OriginPlane::xy});
    }
    // The session ends before its step is deleted. The deletion and the wait bring the document
    // back to the fixture's four steps for the next case.
    end_tool_session(app(), false);
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    test::wait_and_refresh(app());
  }
  // The editor refuses a step of another kind and an id that no step has, and returns false for
  // both.
  EXPECT_FALSE(m::edit_coil_step(app(), block));
  EXPECT_FALSE(m::edit_coil_step(app(), 12345));
}

// The refusal has to be visible: a status text is set and no session opens. The editor is refused
// in the same document.
TEST(CoilDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::coil_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Šroubovice: jen ve skutečném dokumentu");
  EXPECT_FALSE(m::edit_coil_step(*app, 1));
}

// End to end -----------------------------------------------------------------------------------

using test::recipe_text;

using test::temp_kovra_file;

// Opens the step from the timeline and presses Enter without touching a field. The asserts are
// fatal to this helper alone, so after a failure here the calling test still goes on.
void unchanged_enter_changes_nothing(test::ToolDriver& t, std::size_t index) {
  ASSERT_TRUE(t.double_click_timeline(index));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit šroubovici");
  t.settle();
  doc::Document& d = t.document();
  // Read once the editor is open and settled, so whatever opening and previewing do to the
  // counters is not counted. From here on just Enter can change them.
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);
}

// Drives the tool as a user would, through command, panel and keys, and judges the result by its
// volume.
TEST(CoilEndToEnd, ACircleWoundFiveTimesThenReopenedWithADecimalComma) {
  test::ToolDriver t;
  doc::Document& d = t.document();

  // The recipe is compared as text before and after Escape, so a preview that leaks into the
  // recipe is caught wherever it lands.
  const std::string before = recipe_text(d.recipe);
  t.command("coil");
  ASSERT_TRUE(t.app().tool_session);
  t.settle();
  EXPECT_TRUE(d.preview_step);
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_FALSE(d.preview_step);
  EXPECT_EQ(recipe_text(d.recipe), before);

  t.command("coil");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Průměr", "20")) << test::all_drawn_text();
  // The kind goes first: the default kind doesn't show the pitch row, so there would be no field
  // to type into.
  ASSERT_TRUE(t.choose("Typ", "Otáčky a stoupání"));
  ASSERT_TRUE(t.type_into("Otáčky", "5"));
  ASSERT_TRUE(t.type_into("Stoupání", "5 mm"));
  ASSERT_TRUE(t.choose("Průřez", "Kruh"));
  ASSERT_TRUE(t.choose("Poloha průřezu", "Na středu"));
  // Typed without a unit and taken as millimetres, like the diameter: 20 gives R = 10 and 2 gives
  // r = 1 in the expected volume.
  ASSERT_TRUE(t.type_into("Velikost průřezu", "2"));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_EQ(d.recipe.steps[0].name, "Šroubovice1");
  EXPECT_EQ(coil_of_step(d, 0).revolutions.text, "5");
  EXPECT_EQ(coil_of_step(d, 0).pitch.text, "5 mm");
  EXPECT_EQ(coil_of_step(d, 0).kind, doc::CoilKind::revolutions_pitch);
  const double five_turns = coil_volume(5, 10, 1);
  // The ratio makes the tolerance relative: 1e-4 of about 987 mm³ allows roughly 0.1 mm³. It also
  // tells a coil of 5 turns from one of 4 or 6 by a wide margin.
  EXPECT_NEAR(test::total_volume(d) / five_turns, 1.0, 1e-4);
  // All the typing and the previews together cost one undo entry, so a single Ctrl+Z below removes
  // the whole coil.
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  t.undo();
  t.settle();
  EXPECT_TRUE(d.recipe.steps.empty());
  EXPECT_TRUE(d.bodies.empty());
  t.command("coil");
  // This time just the kind and the pitch are set. The fields left alone must amount to the same
  // coil, 20 mm wide with 5 turns and a 2 mm section, so the volume is the same.
  ASSERT_TRUE(t.choose("Typ", "Otáčky a stoupání"));
  ASSERT_TRUE(t.type_into("Stoupání", "5 mm"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 1u);
  EXPECT_NEAR(test::total_volume(d) / five_turns, 1.0, 1e-4);
  unchanged_enter_changes_nothing(t, 0);

  // Reopened: two and a half turns typed with a decimal comma.
  ASSERT_TRUE(t.double_click_timeline(0));
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Otáčky", "2,5"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  // The comma is turned into a point before the text is stored, so the recipe doesn't depend on
  // how the number was typed.
  EXPECT_EQ(coil_of_step(d, 0).revolutions.text, "2.5");
  // Half the turns give half the volume: 2.5·2π·10·π = 50π², about 493.48 mm³.
  EXPECT_NEAR(test::total_volume(d) / coil_volume(2.5, 10, 1), 1.0, 1e-4);

  const auto path = temp_kovra_file("kovra_coil_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // Removed as soon as it is loaded, so a failing check below leaves no file behind.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 1u);
  // Compares the whole stored kind, including texts this coil doesn't use, such as its height.
  EXPECT_EQ(r.recipe.steps[0].kind, d.recipe.steps[0].kind);
  EXPECT_NEAR(test::total_volume(r) / coil_volume(2.5, 10, 1), 1.0, 1e-4);
  unchanged_enter_changes_nothing(*reopened, 0);
}

} // namespace
} // namespace kovra::app
