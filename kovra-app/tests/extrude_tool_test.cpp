// The extrude tool on a real document: its build's checks in their order (the first failure is
// the one reported), the payloads it writes, its handle, its command's default picks and its
// editor of stored steps; then end to end through the tool driver as a user runs it: a region
// extruded by a typed distance with the preview seen before Enter, Escape, Ctrl+Z, a double click
// on the timeline to edit, a face joined onto its body, a cut through all, a save and a reopen.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/support/selection_items.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;
using Dir = ui::ExtrudeDirectionChoice;
using Ext = ui::ExtentChoice;

using test::region;

// A w × h rectangle on XY with its corner at (x, y).
doc::Sketch rect_at(double x, double y, double w, double h) {
  // The sketch call takes two opposite corners, so the size is added to the corner: rect_at(5, 5,
  // 10, 10) spans (5, 5) to (15, 15). A failed build is reported with EXPECT, because a fatal
  // ASSERT cannot be used in a function that returns a value.
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {x, y}, {x + w, y + h}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// The step must exist and be an extrusion: at() throws on an index past the end and std::get
// throws on another kind, so a wrong index fails the test. The result refers into the recipe, so
// it must not be kept across a change of the steps.
const doc::Extrude& extrude_of_step(const doc::Document& d, std::size_t index) {
  return std::get<doc::Extrude>(d.recipe.steps.at(index).kind);
}

// A 40 × 20 × 10 block (its sketch, then its extrusion) and a second sketch with one region.
class ExtrudeBuild : public ::testing::Test {
protected:
  // The order gives the timeline positions that tests count on: block sketch 0, block 1, second
  // sketch 2, so a step added by a test is at 3. The face is looked up only once the block stands,
  // and a failed ASSERT here keeps the test body from running.
  void SetUp() override {
    block_sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(block_sketch, "10"));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
    other = t.add("Náčrt2", rect_at(5, 5, 10, 10));
  }
  App& app() { return t.app(); }
  // Starts from the tool's own slots, so labels and order are the real ones. Slot 0 takes the
  // profile; slot 1 (target bodies) and slot 2 (the object an extent goes to) stay as they come
  // unless a case fills them.
  std::vector<ToolInput> slots(std::vector<SelectionItem> profile) {
    auto s = m::extrude_slots();
    s[0].picks = std::move(profile);
    return s;
  }

  test::ToolDriver t;
  doc::StepId block_sketch = 0, block = 0, other = 0;
  SelectionItem top;
};

// Each case puts one or two faults into an otherwise valid tool. The cases with two faults prove
// the order: a gone region is reported although the distance is bad as well, and a bad distance
// hides a bad taper.
TEST_F(ExtrudeBuild, ChecksInOrderTheFirstFailureWins) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> profile;
    // Gets the slots as well as the tool, since a fault can also be a wrong pick, as with the axis
    // given as an extent.
    std::function<void(m::ExtrudeTool&, std::vector<ToolInput>&)> set;
    std::string want; // a text ending in ": " is a prefix (the evaluator's message follows)
  };
  const SelectionItem x_axis{kSelectionOrigin, m::kOriginAxisX, 0, 0, 0};
  // A face item with a number that no face of the block has, so no stored reference can be found
  // for it and the build has to refuse it.
  const SelectionItem unnamed{kSelectionFace, 0, 999, top.id, 0};
  // For the cases where the picks alone are the fault.
  const auto none = [](m::ExtrudeTool&, std::vector<ToolInput>&) {};
  const Case cases[] = {
      {"mixed sketches",
       {region(other, 0), region(block_sketch, 0)},
       none,
       "Profily musí být z jednoho náčrtu (vybrané oblasti jsou z více náčrtů)"},
      {"gone region before a bad distance",
       {region(other, 5)},
       [](auto& tool, auto&) { tool.distance.text = "abc"; },
       "Vybraná oblast náčrtu už neexistuje, vyberte ji znovu"},
      {"unnamed face", {unnamed}, none, "Plocha profilu nemá jméno"},
      {"nothing picked", {}, none, "Vyberte profil (oblast náčrtu, náčrt nebo rovinnou plochu)"},
      {"bad distance before a bad taper",
       {region(other, 0)},
       [](auto& tool, auto&) {
         // Both texts are unreadable, but the error names the distance, so the distance is
         // resolved before the taper.
         tool.distance.text = "abc";
         tool.taper.text = "abc";
       },
       "Vzdálenost: "},
      {"to object, empty",
       {region(other, 0)},
       [](auto& tool, auto&) { tool.extent = Ext::to_object; },
       "Vyberte plochu nebo konstrukční rovinu (rozsah)"},
      {"to object, an axis",
       {region(other, 0)},
       [&](auto& tool, auto& s) {
         // Slot 2 is filled here, so the check for an empty slot passes and the next one, that the
         // item is a plane, is the one that fails.
         tool.extent = Ext::to_object;
         s[2].picks = {x_axis};
       },
       "Vybraný konstrukční prvek není rovina (rozsah)"},
      {"second side, empty",
       {region(other, 0)},
       [](auto& tool, auto&) {
         // The first side keeps its valid 10 mm, so the error has to come from the second side;
         // the ending of the text tells the two sides apart.
         tool.direction = Dir::two_sides;
         tool.extent2 = Ext::to_object;
       },
       "Vyberte plochu nebo konstrukční rovinu (2. strana)"},
      {"second distance",
       {region(other, 0)},
       [](auto& tool, auto&) {
         // The first distance stays readable, which shows that the second one is resolved too and
         // reported under its own name.
         tool.direction = Dir::two_sides;
         tool.distance2.text = "abc";
       },
       "Vzdálenost 2: "},
      {"taper resolved although not shown",
       {region(other, 0)},
       [](auto& tool, auto&) {
         // A symmetric extrusion stores no taper, yet its text is still evaluated, so an
         // unreadable one stops the build instead of being dropped silently.
         tool.direction = Dir::symmetric;
         tool.taper.text = "abc";
       },
       "Zkosení: "},
      {"start offset",
       {region(other, 0)},
       [](auto& tool, auto&) { tool.start_offset.text = "abc"; },
       "Posunutí: "},
      {"join a sketch without targets",
       {region(other, 0)},
       [](auto& tool, auto&) { tool.operation = doc::Operation::join; },
       "Vyberte cílové těleso"},
      {"through all without targets",
       {region(other, 0)},
       [](auto& tool, auto&) { tool.extent = Ext::all; },
       "Rozsah Vše: vyberte cílová tělesa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool for each case, so no fault carries over to the next. 10 mm as a new body needs no
    // targets, which leaves the case's own change as the only reason to fail.
    auto tool = m::extrude_tool_new("10 mm", doc::Operation::new_body);
    auto s = slots(c.profile);
    c.set(*tool, s);
    const ToolOutcome out = tool->build(s, app());
    // Null when the build gave a step instead of an error; the ASSERT stops the test before the
    // pointer is used.
    const auto* error = std::get_if<ToolError>(&out);
    ASSERT_TRUE(error);
    if (c.want.ends_with(": "))
      EXPECT_TRUE(error->text.starts_with(c.want)) << error->text;
    else
      EXPECT_EQ(error->text, c.want);
  }
}

TEST_F(ExtrudeBuild, PayloadsOfFacesTargetsAndSymmetricTapers) {
  // The lasting reference that the recipe stores for the face, as opposed to the index in the
  // selection. SetUp has already made sure that the item is a face.
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  struct Case {
    const char* name;
    std::vector<SelectionItem> profile;
    std::function<void(m::ExtrudeTool&)> set;
    std::function<void(const doc::Extrude&)> check;
  };
  const Case cases[] = {
      {"a face joins its own body",
       {top},
       [](auto& tool) { tool.operation = doc::Operation::join; },
       [&](const doc::Extrude& e) {
         EXPECT_EQ(e.profile, doc::ProfileSel{top_ref});
         // Nobody filled the target slot: the target comes from the face, as the body that the
         // face belongs to.
         EXPECT_EQ(e.targets, (std::vector<doc::BodyId>{{block, 0}}));
       }},
      {"a face cuts through all of its body",
       {top},
       [](auto& tool) {
         tool.operation = doc::Operation::cut;
         tool.extent = Ext::all;
       },
       [&](const doc::Extrude& e) {
         // Through all needs a target body. A region without one is refused in the test above,
         // while a face brings its own body along.
         EXPECT_EQ(e.extent, doc::Extent{doc::ExtentAll{}});
         EXPECT_EQ(e.targets, (std::vector<doc::BodyId>{{block, 0}}));
       }},
      {"symmetric stores no taper",
       {region(other, 0)},
       [](auto& tool) {
         // The taper is readable, so it passes evaluation, and still the payload gets 0 and not 5
         // deg.
         tool.direction = Dir::symmetric;
         tool.taper.text = "5 deg";
       },
       [](const doc::Extrude& e) {
         EXPECT_EQ(e.taper.text, "0");
         EXPECT_EQ(e.direction, doc::Direction{doc::DirectionSymmetric{}});
       }},
      {"one side keeps its taper",
       {region(other, 0)},
       [](auto& tool) { tool.taper.text = "5 deg"; },
       [](const doc::Extrude& e) {
         EXPECT_EQ(e.taper.text, "5 deg");
         // The payload holds the text as it was typed, unit included, not a computed number; the
         // same goes for the bare 4 of the second side below.
         EXPECT_EQ(e.extent, doc::Extent{doc::ExprText{"10 mm"}});
         EXPECT_EQ(e.start_offset.text, "0 mm");
         ASSERT_TRUE(std::holds_alternative<doc::ProfileSketch>(e.profile));
         EXPECT_EQ(std::get<doc::ProfileSketch>(e.profile).regions.size(), 1u);
       }},
      {"two sides",
       {region(other, 0)},
       [](auto& tool) {
         tool.direction = Dir::two_sides;
         tool.distance2.text = "4";
       },
       [](const doc::Extrude& e) {
         EXPECT_EQ(e.direction, doc::Direction{doc::DirectionTwo{doc::ExprText{"4"}}});
         EXPECT_EQ(e.taper.text, "0");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = m::extrude_tool_new("10 mm", doc::Operation::new_body);
    c.set(*tool);
    const ToolOutcome out = tool->build(slots(c.profile), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    // On failure prints the build's own message. The variant is checked first because std::get on
    // another alternative would throw.
    ASSERT_TRUE(step) << (std::holds_alternative<ToolError>(out) ? std::get<ToolError>(out).text : "");
    EXPECT_EQ(step->label, "Vysunutí");
    c.check(std::get<doc::Extrude>(step->kind));
  }
}

TEST_F(ExtrudeBuild, TheHandleSitsOnTheProfileAndDragsHalfOfASymmetricDistance) {
  auto tool = m::extrude_tool_new("20 mm", doc::Operation::new_body);
  tool->direction = Dir::symmetric;
  const auto s = slots({region(other, 0)});
  const auto handles = tool->handles(s, app());
  ASSERT_EQ(handles.size(), 1u);
  // A symmetric distance is split over both sides of the sketch, so the arrow stands at half of
  // it: 20 mm gives 10.
  EXPECT_DOUBLE_EQ(handles[0].value, 10.0);
  // The average of the region's triangle corners of the 10 × 10 square at (5, 5); the direction
  // is the sketch normal.
  EXPECT_NEAR(handles[0].base[2], 0.0f, 1e-6f);
  // The base only has to lie strictly inside the square's x range of 5 to 15, so the test does not
  // depend on how the region is cut into triangles.
  EXPECT_GT(handles[0].base[0], 5.0f);
  EXPECT_LT(handles[0].base[0], 15.0f);
  EXPECT_EQ(handles[0].direction, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(tool->value_anchor(s), ValueAnchor{HandleAnchor{0}});
  // The way back doubles the value: the arrow at 15 means 15 on each side, so 30 mm is written
  // into the distance.
  tool->set_handle_value(0, 15.0);
  EXPECT_EQ(tool->distance.text, "30 mm");

  // A face's handle starts at its reference point along its normal; no handle off a distance.
  auto face_tool = m::extrude_tool_new("5 mm", doc::Operation::join);
  const auto on_face = face_tool->handles(slots({top}), app());
  ASSERT_EQ(on_face.size(), 1u);
  EXPECT_NEAR(on_face[0].base[2], 10.0f, 1e-5f);
  EXPECT_EQ(on_face[0].direction, (std::array<float, 3>{0, 0, 1}));
  // Through all has no distance to drag, so both the arrow and the anchor of the value, which
  // refers to an arrow by its index, must go.
  face_tool->extent = Ext::all;
  EXPECT_TRUE(face_tool->handles(slots({top}), app()).empty());
  EXPECT_EQ(face_tool->value_anchor(slots({top})), ValueAnchor{});
}

TEST_F(ExtrudeBuild, TheCommandPrePicksTheOnlyRegionAndPutsTheSelectedBodyIntoTheTargets) {
  // Set before the command runs, because the command reads the selection when it fills the slots.
  app().selection = {test::body_item({block, 0})};
  t.command("extrude");
  ASSERT_TRUE(app().tool_session);
  const auto& inputs = app().tool_session->inputs;
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].label, "Profil");
  // The block's sketch has a region too, but the pick is the one from the sketch that no extrusion
  // uses yet.
  EXPECT_EQ(inputs[0].picks, (std::vector{region(other, 0)}));
  EXPECT_TRUE(inputs[0].filled_by_command);
  EXPECT_EQ(inputs[1].label, "Cílová tělesa");
  EXPECT_EQ(inputs[1].picks, (std::vector{test::body_item({block, 0})}));

  // The scripted runs swap the tool and keep the slots and the active slot.
  app().tool_session->active = 1;
  // A copy, not a reference, so that it still holds the old slots when they are compared after the
  // swap.
  const auto before = app().tool_session->inputs;
  m::extrude_tool_with_distance(app(), "7 mm", doc::Operation::join);
  const auto* swapped = dynamic_cast<const m::ExtrudeTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->distance.text, "7 mm");
  EXPECT_EQ(swapped->operation, doc::Operation::join);
  EXPECT_EQ(app().tool_session->inputs, before);
  EXPECT_EQ(app().tool_session->active, 1u);
}

TEST_F(ExtrudeBuild, AFacePlaneExtentOpensTheStepEditorInstead) {
  // The extent is set to a plane lying on the block's top face. The extrude editor turns such a
  // step down by returning false, and edit_step then opens the general value editor.
  doc::Extrude e = test::extrude_of(other, "5");
  e.extent = doc::PlaneRef{*doc_face_ref(app(), top.id, top.index)};
  const doc::StepId step = t.add("Vysunutí2", e);
  EXPECT_FALSE(m::extrude_edit_handler(app(), step));
  // Takes the position in the timeline, unlike the handler above, which takes the step's id. The
  // new step comes after the three from SetUp, so it is at 3.
  edit_step(app(), 3);
  ASSERT_TRUE(app().tool_session);
  EXPECT_TRUE(dynamic_cast<const StepValueTool*>(app().tool_session->tool.get()));
}

TEST(ExtrudeDemo, TheCommandRefusesTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  m::extrude_command(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Vysunutí: jen ve skutečném dokumentu");
}

// End to end -----------------------------------------------------------------------------------

using test::temp_kovra_file;

TEST(ExtrudeEndToEnd, ARegionExtrudedByATypedDistanceEditedAndUndone) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(20, 10));
  doc::Document& d = t.document();

  // Escape first: nothing changes.
  const doc::Recipe before = d.recipe;
  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  // A typed value gives Escape something to throw away; the recipe and the preview are then
  // checked to be as before.
  ASSERT_TRUE(t.type_into("Vzdálenost", "7")) << test::all_drawn_text();
  t.escape();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe, before);
  EXPECT_FALSE(d.preview_step);

  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{region(sketch, 0)}));
  // Typed with a decimal comma; the stored text checked below has a point, 12.5.
  ASSERT_TRUE(t.type_into("Vzdálenost", "12,5"));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  // The previewed body is listed under an id made from the preview step and body index 0, so
  // finding it proves that the shape was built before Enter.
  const std::uint64_t preview_body = pack_body_id(*d.preview_step, 0);
  EXPECT_TRUE(
      std::ranges::any_of(*t.app().caches.bodies, [&](const BodyView& b) { return b.id == preview_body; }));

  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Vysunutí1");
  EXPECT_EQ(std::get<doc::ExprText>(extrude_of_step(d, 1).extent).text, "12.5");
  const doc::BodyId body{d.recipe.steps[1].id, 0};
  ASSERT_TRUE(t.volume(body));
  // 20 × 10 × 12.5 = 2500, within a millionth of that.
  EXPECT_NEAR(*t.volume(body), 2500.0, 2500.0 * 1e-6);
  EXPECT_EQ(d.undo.size(), undo_before + 1);

  // Reopened from the timeline: the stored text, and an unchanged Enter changes nothing.
  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit vysunutí");
  const auto* editing = dynamic_cast<const m::ExtrudeTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(editing);
  EXPECT_EQ(editing->distance.text, "12.5");
  EXPECT_TRUE(test::find_text("Upravit vysunutí")) << test::all_drawn_text();
  t.settle();
  // Read only after settling, so that a difference after Enter can come only from Enter itself.
  const std::uint64_t generation = d.generation;
  const std::size_t undo_depth = d.undo.size();
  t.enter();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo_depth);
  EXPECT_EQ(d.generation, generation);

  // One undo takes the step out.
  t.undo();
  t.settle();
  // A single undo is enough because the unchanged edit above left no entry of its own; otherwise
  // the extrusion would still be here.
  EXPECT_EQ(d.recipe.steps.size(), 1u);
}

TEST(ExtrudeEndToEnd, TheSymmetricArrowDraggedInTheViewWritesTwiceItsValue) {
  test::ToolDriver t;
  t.add("Náčrt1", test::rect_sketch(20, 10));
  t.command("extrude");
  // With the symmetric direction the typed 20 puts the arrow at 10; dragging it to 15 must write
  // 30 mm.
  ASSERT_TRUE(t.choose("Směr", "Symetricky"));
  ASSERT_TRUE(t.type_into("Vzdálenost", "20"));
  t.settle();
  ASSERT_TRUE(t.drag_handle(0, 15.0));
  const auto* tool = dynamic_cast<const m::ExtrudeTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->distance.text, "30 mm");
  t.enter();
  t.settle();
  ASSERT_EQ(t.document().recipe.steps.size(), 2u);
  EXPECT_EQ(extrude_of_step(t.document(), 1).direction, doc::Direction{doc::DirectionSymmetric{}});
  // The full 30 counts, 20 × 10 × 30 = 6000. Storing the arrow's value instead of twice that would
  // give 3000.
  EXPECT_NEAR(test::total_volume(t.document()), 20.0 * 10.0 * 30.0, 1e-6 * 6000.0);
}

TEST(ExtrudeEndToEnd, BadDistanceKeepsTheToolOpen) {
  test::ToolDriver t;
  t.add("Náčrt1", test::rect_sketch(20, 10));
  t.command("extrude");
  ASSERT_TRUE(t.type_into("Vzdálenost", "abc"));
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  // The status puts the tool's name before the build's own error, which itself starts with the
  // name of the field.
  EXPECT_TRUE(t.app().status->text.starts_with("Vysunutí: Vzdálenost: ")) << t.app().status->text;
  EXPECT_EQ(t.document().recipe.steps.size(), 1u);
  EXPECT_FALSE(t.document().preview_step);
}

TEST(ExtrudeEndToEnd, AFaceJoinedOntoItsBodyAndACutThroughAllSavedAndReopened) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  doc::Document& d = t.document();
  const SelectionItem top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
  ASSERT_EQ(top.kind, kSelectionFace);

  // The top face clicked in the view replaces the pre-picked region; joined 5 mm on top.
  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(top));
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  ASSERT_TRUE(t.choose("Operace", "Spojit"));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  // The join has to grow the block; a second body here would mean that the extrusion was added
  // beside it.
  ASSERT_EQ(d.bodies.size(), 1u);
  // The block's 40 × 20 × 10 = 8000 plus 40 × 20 × 5 = 4000 on top.
  EXPECT_NEAR(test::total_volume(d), 12000.0, 1e-6 * 12000.0);

  // A 10 × 10 square cut through all of it, the body selected as target.
  const doc::StepId square = t.add("Náčrt2", rect_at(5, 5, 10, 10));
  // The id is taken from the document, so the test does not assume which step the joined body is
  // named after.
  t.app().selection = {test::body_item(d.bodies.begin()->first)};
  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{region(square, 0)}));
  ASSERT_TRUE(t.choose("Rozsah", "Vše"));
  ASSERT_TRUE(t.choose("Operace", "Odebrat"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 5u);
  // The cut has to pass the joined layer as well: 10 × 10 × 15 = 1500 goes away and 10500 stays.
  // Stopping at the first block's height of 10 would leave 11000.
  EXPECT_NEAR(test::total_volume(d), 12000.0 - 1500.0, 1e-6 * 12000.0);

  const auto path = temp_kovra_file("kovra_extrude_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  // The file is no longer needed once reopened; the checks below work on the loaded document.
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 5u);
  EXPECT_NEAR(test::total_volume(r), 10500.0, 1e-6 * 12000.0);
  // The positions of the two extrusions made with the tool: 2 is the join and 4 the cut, with the
  // square's sketch between them at 3.
  for (std::size_t i : {2u, 4u}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(reopened->double_click_timeline(i));
    ASSERT_TRUE(reopened->app().tool_session);
    const auto* tool = dynamic_cast<const m::ExtrudeTool*>(reopened->app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->operation, i == 2 ? doc::Operation::join : doc::Operation::cut);
    EXPECT_EQ(tool->extent, i == 2 ? Ext::distance : Ext::all);
    // Only the join is driven by a distance, so the typed 5 is compared for that step alone.
    if (i == 2) {
      EXPECT_EQ(tool->distance.text, "5");
    }
    reopened->settle();
    const std::uint64_t generation = r.generation;
    const std::size_t undo_depth = r.undo.size();
    // Enter on an untouched step must be no change even after loading: if a stored value came back
    // in another form, it would show as a new undo entry or generation.
    reopened->enter();
    EXPECT_FALSE(reopened->app().tool_session);
    EXPECT_EQ(r.undo.size(), undo_depth);
    EXPECT_EQ(r.generation, generation);
  }
}

} // namespace
} // namespace kovra::app
