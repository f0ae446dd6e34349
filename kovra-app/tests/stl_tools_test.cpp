// The mesh tools on a real document with the sample mesh (a 20 mm cube from the origin) imported:
// the cut, region, group and combine tools' builds (checks in order, payloads written), the
// editors of their stored steps, the region tool's centroid cache and handle, and the scripted box
// over a mesh; then end to end through the tool driver as a user runs them, with volumes of the
// evaluated bodies checked against closed forms, saved and opened again.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/tools/stl/combine.hpp"
#include "kovra-app/src/tools/stl/cut.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/src/tools/stl/region.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;

// The expected numbers below rest on this file: the cube spans 0 to 20 on each axis, so its volume
// is 8000, its sections are 20 × 20 with their centre at 10, 10, and its surface is 12 triangles.
// Another sample would change them together.
const std::filesystem::path kKostka = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";

// An outcome that is not an error yields a fixed text instead of failing here, so a test that
// expected an error shows "(no error)" in its mismatch.
std::string error_of(const ToolOutcome& out) {
  const auto* error = std::get_if<ToolError>(&out);
  return error ? error->text : std::string("(no error)");
}

// The reference points into the outcome, so the outcome must outlive it. A temporary is fine
// within one expression, as in new_payload<T>(tool->build(...)).mode, but a reference kept longer
// needs a named outcome.
template <class T> const T& new_payload(const ToolOutcome& out) {
  const auto* step = std::get_if<ToolNewStep>(&out);
  // The ASSERT macros need a function returning void, so a wrong outcome is thrown instead.
  // GoogleTest reports the exception as a failure, with the tool's own error text in it.
  if (!step)
    throw std::runtime_error("no new step: " + error_of(out));
  // A new step of another kind throws std::bad_variant_access, which also fails the test.
  return std::get<T>(step->kind);
}

using test::temp_kovra_file;

// The sample mesh imported as a user imports it; its body.
doc::BodyId import_kostka(test::ToolDriver& t) {
  import_run(t.app(), kKostka);
  t.settle();
  const doc::Recipe& r = t.document().recipe;
  // The body is found through the last step of the recipe, so this has to be read before another
  // step is added. Two imports of the same file give two bodies, told apart by their step ids.
  return doc::BodyId{r.steps.back().id, 0};
}

SelectionItem body(doc::BodyId b) {
  return test::body_item(b);
}

// Picks go to slots by position. Slots beyond the given picks keep what they came with, and
// surplus picks are dropped without notice.
std::vector<ToolInput> with_picks(std::vector<ToolInput> slots,
                                  std::vector<std::vector<SelectionItem>> picks) {
  for (std::size_t i = 0; i < picks.size() && i < slots.size(); ++i)
    slots[i].picks = std::move(picks[i]);
  return slots;
}

// Two imported meshes, an exact 10 mm cube inside the first one's corner and a sketch.
class StlToolsBuild : public ::testing::Test {
protected:
  // Both meshes fill the same space, 0 to 20. The first cube fills 10 to 20 on each axis, so it
  // lies wholly inside them, and the second starts at x = 30, clear of both. No body is marked as
  // a hole here; tests that need one mark it themselves.
  void SetUp() override {
    mesh1 = import_kostka(t);
    mesh2 = import_kostka(t);
    cube = {t.add("Kvádr1", test::box_step(10, 10, 10, {10, 10, 10})), 0};
    cube2 = {t.add("Kvádr2", test::box_step(10, 10, 10, {30, 0, 0})), 0};
    sketch = t.add("Náčrt1", test::rect_sketch(5, 5));
    // The body ids above are put together from step ids without asking the document, so two of
    // them are looked up here. A fatal failure in SetUp keeps GoogleTest from running the test
    // body on a broken fixture.
    ASSERT_TRUE(doc::doc_body_entry(t.document(), mesh2));
    ASSERT_TRUE(doc::doc_body_entry(t.document(), cube2));
  }
  App& app() { return t.app(); }
  // Null means that no tool is open or that another kind of tool is, which is why the tests assert
  // on the result. The session owns the tool, so the pointer is dead once the session ends.
  template <class T> T* running() {
    return app().tool_session ? dynamic_cast<T*>(app().tool_session->tool.get()) : nullptr;
  }
  // The item takes its id from the body item, so a tool can get back from the face to the body.
  // The tests use it to show that a picked face counts as its whole body.
  SelectionItem face_of(doc::BodyId b) { return SelectionItem{kSelectionFace, 0, 0, body(b).id, 0}; }
  SelectionItem sketch_item() { return SelectionItem{kSelectionSketch, 0, 0, sketch, 0}; }

  test::ToolDriver t;
  doc::BodyId mesh1, mesh2, cube, cube2;
  doc::StepId sketch = 0;
};

// Cut ---------------------------------------------------------------------------------------------

TEST_F(StlToolsBuild, CutChecksItsPicksInOrder) {
  const doc::BodyId gone{999, 0};
  struct Case {
    const char* name;
    std::vector<SelectionItem> body, shape;
    // No payload marks a row that must be refused; the error text is compared just for those rows.
    std::optional<doc::StlCut> payload;
    const char* error;
  };
  // No shape here is marked as a hole, so the accepted rows carry the default mode, split. A body
  // that no longer exists is refused with the same text as an exact one, and picking the same body
  // twice is caught even when one pick is a face.
  const Case cases[] = {
      {"two meshes",
       {body(mesh1)},
       {body(mesh2)},
       doc::StlCut{mesh1, mesh2, doc::StlCutMode::split, false},
       ""},
      {"an exact shape",
       {body(mesh1)},
       {body(cube)},
       doc::StlCut{mesh1, cube, doc::StlCutMode::split, false},
       ""},
      {"faces carry their bodies",
       {face_of(mesh1)},
       {face_of(cube)},
       doc::StlCut{mesh1, cube, doc::StlCutMode::split, false},
       ""},
      {"no shape", {body(mesh1)}, {}, std::nullopt, "Vyberte těleso a tvar"},
      {"a sketch as the body", {sketch_item()}, {body(mesh2)}, std::nullopt, "Vyberte těleso a tvar"},
      {"the same body twice", {body(mesh1)}, {face_of(mesh1)}, std::nullopt, "Těleso a tvar musí být různá"},
      {"an exact body",
       {body(cube)},
       {body(mesh1)},
       std::nullopt,
       "Řez tvarem je pro STL těleso (přesné těleso: Rozdělit těleso)"},
      {"a body no longer there",
       {body(gone)},
       {body(mesh1)},
       std::nullopt,
       "Řez tvarem je pro STL těleso (přesné těleso: Rozdělit těleso)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const s::StlCutTool tool;
    const ToolOutcome out = tool.build(with_picks(s::stl_cut_slots(), {c.body, c.shape}), app());
    if (!c.payload) {
      EXPECT_EQ(error_of(out), c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out)) << error_of(out);
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Řez tvarem");
    EXPECT_EQ(new_payload<doc::StlCut>(out), *c.payload);
  }
}

// The tool follows the hole mark of its shape as long as auto_mode holds. Clicking a mode button
// clears auto_mode, and from then on the user's choice wins over the mark.
TEST_F(StlToolsBuild, AHoleShapeSwitchesTheModeUntilAModeButtonIsClicked) {
  // Both cubes are marked, so swapping one for the other later offers the tool a second reason to
  // switch. With an unmarked second cube the last check would prove nothing.
  doc::doc_set_body_hole(t.document(), cube, true);
  doc::doc_set_body_hole(t.document(), cube2, true);
  app().selection = {body(mesh1), body(cube)};
  t.command("stl_cut");
  t.frames(2);
  auto* tool = running<s::StlCutTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Řez tvarem");
  EXPECT_EQ(tool->mode, doc::StlCutMode::remove_inside);
  // The mode is checked in the built payload as well as in the tool, because the payload is what
  // the step would store.
  EXPECT_EQ(new_payload<doc::StlCut>(tool->build(app().tool_session->inputs, app())).mode,
            doc::StlCutMode::remove_inside);

  ASSERT_TRUE(t.click_panel_text("Rozdělit"));
  EXPECT_EQ(tool->mode, doc::StlCutMode::split);
  EXPECT_FALSE(tool->auto_mode);
  // Another hole shape leaves the chosen mode alone.
  app().tool_session->inputs[s::kCutShapeSlot].picks = {body(cube2)};
  // Frames run after the swap, so an update made while drawing has had its chance to change the
  // mode before it is checked.
  t.frames(2);
  EXPECT_EQ(tool->mode, doc::StlCutMode::split);
  EXPECT_EQ(new_payload<doc::StlCut>(tool->build(app().tool_session->inputs, app())).mode,
            doc::StlCutMode::split);
  t.escape();
}

TEST_F(StlToolsBuild, AReopenedCutPreviewsItselfAndChangesOnlyWhenEdited) {
  // The stored mode is remove_inside, not the default, so a tool that opened with its defaults
  // instead of the stored values would fail the build check below.
  const doc::StlCut stored{mesh1, cube, doc::StlCutMode::remove_inside, false};
  const doc::StepId step = t.add("Řez tvarem1", stored);
  // A hole shape does not switch a reopened cut.
  doc::doc_set_body_hole(t.document(), cube, true);
  // A foreign selection is set first to show that the editor clears it and fills its slots from
  // the stored step, not from what happened to be selected.
  app().selection = {body(mesh2)};
  ASSERT_TRUE(s::edit_stl_cut_step(app(), step));
  EXPECT_TRUE(app().selection.empty());
  auto* tool = running<s::StlCutTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit: Řez tvarem");
  EXPECT_FALSE(tool->auto_mode);
  EXPECT_EQ(app().tool_session->inputs[0].picks, std::vector{body(mesh1)});
  EXPECT_EQ(app().tool_session->inputs[1].picks, std::vector{body(cube)});
  // An unedited cut builds to ToolNothing, so confirming it leaves the recipe alone. Once one
  // field differs, as keep_tool does below, the same call gives a ToolReplace for the same step.
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  EXPECT_EQ(tool->preview_step(), (std::pair{step, doc::StepKind{stored}}));
  tool->keep_tool = true;
  doc::StlCut kept = stored;
  kept.keep_tool = true;
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{(ToolReplace{step, kept})});
  end_tool_session(app(), false);

  // The editor refuses a step of another kind, here the one that made the cube, and an id that no
  // step has.
  EXPECT_FALSE(s::edit_stl_cut_step(app(), cube.step));
  EXPECT_FALSE(s::edit_stl_cut_step(app(), 12345));
}

TEST_F(StlToolsBuild, TheMeshOfABody) {
  // For an exact body the mesh is the one made for display, so the triangle counts must agree.
  // Flat faces lose nothing when cut into triangles, which is why the volume can be held to 1e-6
  // of 10 × 10 × 10.
  const auto exact = s::stl_body_mesh(app(), cube);
  ASSERT_TRUE(exact);
  const eval::GeomHolder* holder = eval::body_geom_holder(doc::doc_body_entry(t.document(), cube)->body);
  ASSERT_TRUE(holder && holder->display.get());
  EXPECT_EQ(mesh::mesh_triangle_count(*exact), holder->display->mesh.indices.size() / 3);
  EXPECT_NEAR(mesh::mesh_volume(*exact), 1000.0, 1e-6);

  const auto own = s::stl_body_mesh(app(), mesh1);
  ASSERT_TRUE(own);
  // Six square faces of two triangles each: the import neither splits nor drops a triangle.
  EXPECT_EQ(mesh::mesh_triangle_count(*own), 12u);
  EXPECT_NEAR(mesh::mesh_volume(*own), 8000.0, 1e-9);

  // Two ways for a body to be missing: no step has the id, or the step exists but has no body with
  // index 1. Both give an empty result.
  EXPECT_FALSE(s::stl_body_mesh(app(), doc::BodyId{999, 0}));
  EXPECT_FALSE(s::stl_body_mesh(app(), doc::BodyId{mesh1.step, 1}));
}

TEST(StlToolsText, ComputedNumbersAsStoredTexts) {
  struct Case {
    std::array<double, 3> v;
    std::array<std::string, 3> texts;
  };
  // Six decimals are kept and trailing zeros dropped. Halves go away from zero for both signs, so
  // 0.0000005 becomes 0.000001 and -0.0000005 becomes -0.000001. A value that rounds to nothing is
  // written "0" without a minus, and 1e7 is written out with no exponent.
  const Case cases[] = {
      {{1, -1, 0}, {"1", "-1", "0"}},
      {{12.3456789, -0.0000001, 0.0000005}, {"12.345679", "0", "0.000001"}},
      {{-0.0000005, 10.1, 1e7}, {"-0.000001", "10.1", "10000000"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s::vec3_texts(c.v), c.texts);
}

// Region --------------------------------------------------------------------------------------------

std::vector<ToolInput> region_slot(std::vector<SelectionItem> picks) {
  return with_picks(s::stl_region_slots(), {std::move(picks)});
}

TEST_F(StlToolsBuild, RegionChecksAndPayloads) {
  // Both vectors are texts, as a step stores them, so the comparisons below cover the exact
  // spelling, "10 mm" and not a computed 10.
  const auto plane = [](doc::ExprVec3 origin, doc::ExprVec3 normal) {
    return doc::PlaneRef{doc::PlaneExplicit{std::move(origin), std::move(normal)}};
  };
  struct Case {
    const char* name;
    std::vector<SelectionItem> picks;
    s::RegionMode mode;
    std::uint8_t axis;
    bool flip;
    const char* position;
    const char* distance;
    std::optional<doc::StepKind> payload;
    // Holds two things: the label of the new step when there is a payload, otherwise the start of
    // the expected error text.
    const char* label;
  };
  // The typed position goes into the coordinate of the chosen axis and the others stay "0"; the
  // flip turns the normal's 1 into -1. A rotation also needs an axis, placed at the centre of the
  // section: 10, 10 for the plane at 12. At 30 the plane passes above the 20 mm cube, there is no
  // section, and the rotation is refused.
  const Case cases[] = {
      {"move defaults",
       {body(mesh1)},
       s::RegionMode::move,
       2,
       false,
       "10 mm",
       "5 mm",
       doc::StlMoveRegion{mesh1, plane({"0", "0", "10 mm"}, {"0", "0", "1"}), "5 mm",
                          doc::StlMoveMethod::warp},
       "Posun oblasti"},
      {"move along -X",
       {face_of(mesh1)},
       s::RegionMode::move,
       0,
       true,
       "4 mm",
       "5 mm",
       doc::StlMoveRegion{mesh1, plane({"4 mm", "0", "0"}, {"-1", "0", "0"}), "5 mm",
                          doc::StlMoveMethod::warp},
       "Posun oblasti"},
      {"rotate through the body",
       {body(mesh1)},
       s::RegionMode::rotate,
       2,
       false,
       "12 mm",
       "5 mm",
       doc::StlRotateRegion{mesh1, plane({"0", "0", "12 mm"}, {"0", "0", "1"}),
                            doc::AxisRef{doc::AxisExplicit{{"10", "10", "12 mm"}, {"0", "0", "1"}}},
                            "180 deg"},
       "Otočení oblasti"},
      {"rotate above the body",
       {body(mesh1)},
       s::RegionMode::rotate,
       2,
       false,
       "30 mm",
       "5 mm",
       std::nullopt,
       "Rovina neprotíná těleso"},
      {"no body", {}, s::RegionMode::move, 2, false, "10 mm", "5 mm", std::nullopt, "Vyberte STL těleso"},
      {"a sketch",
       {sketch_item()},
       s::RegionMode::move,
       2,
       false,
       "10 mm",
       "5 mm",
       std::nullopt,
       "Vyberte STL těleso"},
      {"an exact body",
       {body(cube)},
       s::RegionMode::move,
       2,
       false,
       "10 mm",
       "5 mm",
       std::nullopt,
       "Upravit oblast je pro STL těleso"},
      {"a bad position",
       {body(mesh1)},
       s::RegionMode::move,
       2,
       false,
       "nic",
       "5 mm",
       std::nullopt,
       "Poloha: "},
      {"a bad distance",
       {body(mesh1)},
       s::RegionMode::move,
       2,
       false,
       "10 mm",
       "2 *",
       std::nullopt,
       "Vzdálenost: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = s::stl_region_tool_new(c.mode);
    tool->axis = c.axis;
    tool->flip = c.flip;
    tool->position.text = c.position;
    tool->distance.text = c.distance;
    const ToolOutcome out = tool->build(region_slot(c.picks), app());
    if (!c.payload) {
      // For a bad expression the tool puts the field's name before a message about the expression,
      // so the beginning is what gets compared. The next check makes sure that something follows
      // the field's name.
      EXPECT_TRUE(error_of(out).starts_with(c.label)) << error_of(out);
      EXPECT_FALSE(error_of(out) == "Poloha: " || error_of(out) == "Vzdálenost: ");
      continue;
    }
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, c.label);
    EXPECT_EQ(step->kind, *c.payload);
  }
}

// The section is cut again just when the body, axis or position changes, and centroid_sections
// counts the cuts. A preview that builds often would otherwise slice the mesh each time.
TEST_F(StlToolsBuild, TheSectionCentroidIsComputedOncePerBodyAxisAndPosition) {
  auto tool = s::stl_region_tool_new(s::RegionMode::rotate);
  tool->position.text = "12 mm";
  const auto slots = region_slot({body(mesh1)});
  // Builds with the tool's present fields and takes the turning axis out of the payload. An
  // outcome other than a rotation about an explicit axis throws and fails the test.
  const auto axis_of = [&] {
    const ToolOutcome out = tool->build(slots, app());
    const auto& turn = std::get<doc::StlRotateRegion>(std::get<ToolNewStep>(out).kind);
    return std::get<doc::AxisExplicit>(turn.axis);
  };
  EXPECT_EQ(axis_of().dir, (doc::ExprVec3{"0", "0", "1"}));
  EXPECT_EQ(tool->centroid_sections, 1u);
  // The flip turns the normal, not the section.
  tool->flip = true;
  const doc::AxisExplicit flipped = axis_of();
  // The direction turns to -1 while the origin and the count stay, so the flip is applied after
  // the stored centroid is read and is no part of what the cache compares.
  EXPECT_EQ(flipped.dir, (doc::ExprVec3{"0", "0", "-1"}));
  EXPECT_EQ(flipped.origin, (doc::ExprVec3{"10", "10", "12 mm"}));
  EXPECT_EQ(tool->centroid_sections, 1u);
  EXPECT_TRUE(tool->handles(slots, app()).empty()); // rotate: no handle
  // Another position, then another axis: one section each.
  tool->position.text = "15 mm";
  (void)axis_of();
  // The plane moved from 12 to 15. The centroid is again 10, 10, but the tool cannot know that
  // without cutting, so the count goes up.
  EXPECT_EQ(tool->centroid_sections, 2u);
  tool->axis = 0;
  // With X as the axis the typed text moves to the first coordinate, and the centre of the section
  // at x = 15 gives the other two as 10, 10.
  EXPECT_EQ(axis_of().origin, (doc::ExprVec3{"15 mm", "10", "10"}));
  EXPECT_EQ(tool->centroid_sections, 3u);
}

TEST_F(StlToolsBuild, TheMoveHandleSitsAtTheSectionAndWritesTheDistance) {
  auto tool = s::stl_region_tool_new(s::RegionMode::move);
  const auto slots = region_slot({body(mesh1)});
  auto handles = tool->handles(slots, app());
  ASSERT_EQ(handles.size(), 1u);
  // The defaults are the Z axis, position 10 mm and distance 5 mm. So the handle stands at the
  // centre of the section at z = 10, points up, and shows 5.
  EXPECT_EQ(handles[0].base, (std::array<float, 3>{10, 10, 10}));
  EXPECT_EQ(handles[0].direction, (std::array<float, 3>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(handles[0].value, 5.0);
  EXPECT_FALSE(tool->handle_info(0).locked);

  // Dragging writes text back into the distance field, with the unit, so the field and the handle
  // share a single value.
  tool->set_handle_value(0, 7.25);
  EXPECT_EQ(tool->distance.text, "7.25 mm");
  // A half-typed expression has no value. The handle stays in place, shows 0 and is locked,
  // instead of vanishing while the user types.
  tool->distance.text = "2 *";
  handles = tool->handles(slots, app());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_DOUBLE_EQ(handles[0].value, 0.0);
  EXPECT_TRUE(tool->handle_info(0).locked);
  tool->distance.text = "5 mm";
  tool->flip = true;
  EXPECT_EQ(tool->handles(slots, app())[0].direction, (std::array<float, 3>{0, 0, -1}));
  // No handle where the plane misses the body, nor for an exact body.
  tool->position.text = "25 mm";
  // The cube ends at z = 20, so a plane at 25 has no section on which the handle could stand.
  EXPECT_TRUE(tool->handles(slots, app()).empty());
  // The position goes back to one that cuts the mesh, so the empty list below can come just from
  // the body being exact.
  tool->position.text = "10 mm";
  EXPECT_TRUE(tool->handles(region_slot({body(cube)}), app()).empty());
}

TEST_F(StlToolsBuild, ABareNumberInACentimetreDocumentIsStoredWithTheUnit) {
  // The unit changes before a tool is opened, so the fields are read in centimetres from the
  // start.
  ASSERT_TRUE(doc::doc_set_units(t.document(), doc::Unit::cm));
  t.settle();
  struct Case {
    const char* typed;
    const char* stored;
    std::optional<float> handle_z; // 12 cm lies above the 20 mm cube: no handle
  };
  // A bare 12 is 12 cm, that is 120 mm, far above the 20 mm cube; 1.2 is 12 mm, and 15 mm keeps
  // the unit that was typed. The stored text carries the unit, while the handle's position is in
  // millimetres.
  const Case cases[] = {{"12", "12 cm", std::nullopt}, {"1.2", "1.2 cm", 12.0f}, {"15 mm", "15 mm", 15.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    app().selection = {body(mesh1)};
    t.command("stl_region");
    t.frames(2);
    ASSERT_TRUE(running<s::StlRegionTool>());
    ASSERT_TRUE(t.type_into("Poloha roviny", c.typed));
    auto* tool = running<s::StlRegionTool>();
    const ToolOutcome out = tool->build(app().tool_session->inputs, app());
    // The step is built even for 12 cm, where the plane misses the body and there is no handle.
    // Unlike a rotation, a move needs no section to write its payload.
    const auto& move = new_payload<doc::StlMoveRegion>(out);
    EXPECT_EQ(std::get<doc::PlaneExplicit>(move.plane).origin[2].text, c.stored);
    const auto handles = tool->handles(app().tool_session->inputs, app());
    ASSERT_EQ(handles.size(), c.handle_z ? 1u : 0u);
    if (c.handle_z) {
      EXPECT_FLOAT_EQ(handles[0].base[2], *c.handle_z);
    }
    t.escape();
  }
}

TEST_F(StlToolsBuild, AReopenedMoveTurnedIntoARotation) {
  // The stored values differ from the tool's defaults: the normal points down, the position is 8
  // mm, the distance 3 mm and the method boolean. A field left at its default would show in the
  // checks below.
  const doc::StlMoveRegion stored{mesh1,
                                  doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "8 mm"}, {"0", "0", "-1"}}},
                                  "3 mm", doc::StlMoveMethod::boolean};
  const doc::StepId step = t.add("Posun oblasti1", stored);
  ASSERT_TRUE(s::edit_stl_region_step(app(), step));
  auto* tool = running<s::StlRegionTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit oblast (úprava)");
  // The normal 0, 0, -1 is read back as axis 2 with the flip on, the reverse of how the build
  // writes it.
  EXPECT_EQ(tool->axis, 2);
  EXPECT_TRUE(tool->flip);
  EXPECT_EQ(tool->position.text, "8 mm");
  EXPECT_EQ(tool->distance.text, "3 mm");
  EXPECT_EQ(tool->method, doc::StlMoveMethod::boolean);
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  t.frames(3);
  // Changing the mode turns the edit into a step of another kind. It still replaces the same step,
  // so the step keeps its id. The plane stays as stored, the distance has no place in a rotation,
  // and the angle starts at its default of 180 deg.
  ASSERT_TRUE(t.click_panel_text("Otočit"));
  EXPECT_EQ(tool->mode, s::RegionMode::rotate);
  const ToolOutcome out = tool->build(app().tool_session->inputs, app());
  const auto* replace = std::get_if<ToolReplace>(&out);
  ASSERT_TRUE(replace) << error_of(out);
  EXPECT_EQ(replace->step, step);
  const auto& turn = std::get<doc::StlRotateRegion>(replace->kind);
  EXPECT_EQ(turn.plane, stored.plane);
  EXPECT_EQ(turn.angle.text, "180 deg");
  // The stored move had no axis, so this one is computed: the centre of the section at z = 8, with
  // the position text as its third coordinate.
  EXPECT_EQ(std::get<doc::AxisExplicit>(turn.axis).origin, (doc::ExprVec3{"10", "10", "8 mm"}));
  t.escape();
}

TEST_F(StlToolsBuild, TheRegionEditorTakesOnlyExplicitAxisPlanes) {
  struct Case {
    const char* name;
    doc::PlaneRef plane;
    bool opens;
    std::uint8_t axis;
  };
  const auto explicit_plane = [](doc::ExprVec3 normal) {
    return doc::PlaneRef{doc::PlaneExplicit{{"1 mm", "2 mm", "3 mm"}, std::move(normal)}};
  };
  // The panel can show an axis, a flip and a position, so a plane opens if its normal is a plain
  // number along one axis. The length does not matter, -2 counts as -X, but the text is not
  // evaluated: "2-1" is refused although it comes to 1.
  const Case cases[] = {
      {"Y", explicit_plane({"0", "1", "0"}), true, 1},
      {"-X", explicit_plane({"-2", "0", "0"}), true, 0},
      {"slanted", explicit_plane({"0", "0.6", "0.8"}), false, 0},
      {"a unit in a normal", explicit_plane({"0", "0", "1 mm"}), false, 0},
      {"an expression", explicit_plane({"0", "0", "2-1"}), false, 0},
      {"an origin plane", doc::PlaneRef{doc::OriginPlane::xy}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The turning axis is the origin's Z axis in each row, so the plane alone decides whether the
    // editor opens.
    const doc::StepId step = t.add(
        "Otočení oblasti1", doc::StlRotateRegion{mesh1, c.plane, doc::AxisRef{doc::OriginAxis::z}, "90 deg"});
    EXPECT_EQ(s::edit_stl_region_step(app(), step), c.opens);
    if (c.opens) {
      auto* tool = running<s::StlRegionTool>();
      ASSERT_TRUE(tool);
      EXPECT_EQ(tool->mode, s::RegionMode::rotate);
      EXPECT_EQ(tool->angle.text, "90 deg");
      EXPECT_EQ(tool->axis, c.axis);
      // The origin's coordinates are 1, 2 and 3 mm, so the position shows which one was read: axis
      // 1 must give "2 mm", axis 0 "1 mm".
      EXPECT_EQ(tool->position.text, fmt::format("{} mm", c.axis + 1));
      end_tool_session(app(), false);
    }
    EXPECT_FALSE(app().tool_session);
    // The step goes away again, so the next row starts from the same recipe and not on top of an
    // earlier rotation of the same mesh.
    ASSERT_TRUE(doc::doc_delete_step(t.document(), step));
    t.settle();
  }
}

// Group and combine -----------------------------------------------------------------------------

TEST_F(StlToolsBuild, GroupSortsSolidsAndHoles) {
  // The first cube carries a hole mark and the second does not, so the rows can tell apart a hole
  // known by its mark and one known by the slot it was picked in.
  doc::doc_set_body_hole(t.document(), cube, true);
  struct Case {
    const char* name;
    std::vector<SelectionItem> solids, holes;
    std::optional<doc::Group> payload;
    const char* error;
  };
  // A marked body becomes a hole even among the solids. An unmarked one becomes a hole through the
  // holes slot, unless it is also picked as a solid, where the solid wins. One solid and one hole
  // are enough for a group; having no solid is reported before having too few bodies.
  const Case cases[] = {
      {"a hole-marked body moves to the holes",
       {body(mesh1), body(cube)},
       {},
       doc::Group{{mesh1}, {cube}},
       ""},
      {"holes in their slot",
       {body(mesh1), face_of(mesh2)},
       {body(cube2)},
       doc::Group{{mesh1, mesh2}, {cube2}},
       ""},
      {"picked in both slots", {body(mesh1), body(cube2)}, {body(cube2)}, doc::Group{{mesh1, cube2}, {}}, ""},
      {"one solid", {body(mesh1)}, {}, std::nullopt, "Seskupit potřebuje aspoň dvě tělesa"},
      {"only holes", {body(cube)}, {body(mesh1)}, std::nullopt, "Vyberte aspoň jedno plné těleso"},
      {"nothing", {}, {}, std::nullopt, "Vyberte aspoň jedno plné těleso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const s::GroupTool tool;
    const ToolOutcome out = tool.build(with_picks(s::group_slots(), {c.solids, c.holes}), app());
    if (!c.payload) {
      EXPECT_EQ(error_of(out), c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out)) << error_of(out);
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Skupina");
    EXPECT_EQ(new_payload<doc::Group>(out), *c.payload);
  }
}

TEST_F(StlToolsBuild, AReopenedGroupWithAHoleAmongItsSolidsIsReplaced) {
  // The cube is stored as a solid while it has no hole mark, so at first the reopened group builds
  // to nothing.
  const doc::Group stored{{mesh1, cube}, {}};
  const doc::StepId step = t.add("Skupina1", stored);
  ASSERT_TRUE(s::edit_group_step(app(), step));
  auto* tool = running<s::GroupTool>();
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Upravit: Seskupit");
  EXPECT_EQ(tool->preview_step(), (std::pair{step, doc::StepKind{stored}}));
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()), ToolOutcome{ToolNothing{}});
  doc::doc_set_body_hole(t.document(), cube, true);
  // The picks have not changed, just the body's mark. The build sorts the bodies by their marks
  // each time it runs, so the cube moves to the holes and the step has to be replaced.
  EXPECT_EQ(tool->build(app().tool_session->inputs, app()),
            ToolOutcome{(ToolReplace{step, doc::Group{{mesh1}, {cube}}})});
  end_tool_session(app(), false);
  EXPECT_FALSE(s::edit_group_step(app(), mesh1.step));
}

TEST_F(StlToolsBuild, CombineNeedsAMeshAmongItsBodies) {
  struct Case {
    const char* name;
    std::vector<SelectionItem> target, tools;
    // An empty list marks a row that must be refused, since a combination without tools cannot be
    // built.
    std::vector<doc::BodyId> payload_tools;
    const char* error;
  };
  // The target is taken out of the tools and repeated picks count once, so a cube, the target
  // itself and a face of the same cube leave one tool. If just the target was picked, nothing is
  // left and the tool asks for tools. One mesh on either side is enough.
  const Case cases[] = {
      {"a mesh target", {body(mesh1)}, {body(cube), body(mesh1), face_of(cube)}, {cube}, ""},
      {"an exact target with a mesh tool", {body(cube)}, {body(mesh2)}, {mesh2}, ""},
      {"no target", {}, {body(cube)}, {}, "Vyberte cílové těleso"},
      {"the target among the tools", {body(mesh1)}, {face_of(mesh1)}, {}, "Vyberte nástroje"},
      {"two exact solids",
       {body(cube)},
       {body(cube2)},
       {},
       "Žádné těleso není STL (pro přesná tělesa: Kombinovat)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s::StlCombineTool tool;
    // The operation is set by hand so that the payload check shows it being carried over.
    tool.operation = doc::CombineOperation::cut;
    const ToolOutcome out = tool.build(with_picks(s::stl_combine_slots(), {c.target, c.tools}), app());
    if (c.payload_tools.empty()) {
      EXPECT_EQ(error_of(out), c.error);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ToolNewStep>(out)) << error_of(out);
    EXPECT_EQ(std::get<ToolNewStep>(out).label, "Kombinace STL");
    const auto& p = new_payload<doc::CombineStlSolid>(out);
    EXPECT_EQ(p.tools, c.payload_tools);
    EXPECT_EQ(p.operation, doc::CombineOperation::cut);
    EXPECT_FALSE(p.keep_tools);
  }
}

// A closed box mesh from lo to hi, its triangles facing out.
mesh::MeshBody box_mesh(const mesh::Vec3& lo, const mesh::Vec3& hi) {
  std::vector<mesh::Vec3> corners;
  // The bits of the index choose the corner: 1 for x, 2 for y, 4 for z. Corner 5 is 4 + 1, so it
  // has the high x, the low y and the high z.
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
  // Two triangles a side: low z, high z, low y, high y, low x, high x. Their order of corners
  // decides which way they face: 0, 2, 3 goes along y and then x, so by the right-hand rule it
  // looks down, out of the bottom.
  const std::vector<mesh::Tri32> tris = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                         {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  auto body = mesh::mesh_body_from_arrays(corners, tris);
  EXPECT_TRUE(body);
  return std::move(*body);
}

TEST(StlToolsScenario, TheScriptedBoxOverA20By30By10Mesh) {
  // The process id in the name keeps test runs going on at the same time from writing over each
  // other's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / fmt::format("kovra_stl_block_{}.stl", ::getpid());
  ASSERT_TRUE(mesh::write_stl(file, mesh::mesh_body_stl_triangles(box_mesh({0, 0, 0}, {20, 30, 10}))));
  struct Case {
    int variant;
    double volume; // of the mesh body afterwards
    bool hole;
  };
  // The box takes 8 × 30 × 4.5 out of the block where it overlaps it.
  const Case cases[] = {
      {2, 6000.0 - 8 * 30 * 4.5, false}, {1, 6000.0 - 8 * 30 * 4.5, true}, {0, 6000.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    // Each row imports the block into a new document, so the step counts and volumes do not depend
    // on the rows before it.
    test::ToolDriver t;
    import_run(t.app(), file);
    t.settle();
    const doc::BodyId block{t.document().recipe.steps.back().id, 0};
    const std::size_t before = t.document().recipe.steps.size();
    const auto box = s::scenario_box_group_or_stlcut(t.app(), c.variant, block, {0, 0, 0}, {20, 30, 10});
    ASSERT_TRUE(box);
    EXPECT_TRUE(t.app().caches.scene_dirty);
    const doc::Recipe& r = t.document().recipe;
    ASSERT_EQ(r.steps.size(), before + (c.variant == 0 ? 1 : 2));
    const auto& prim = std::get<doc::Primitive>(r.steps[before].kind);
    // The box is fitted to the given bounds, 0, 0, 0 to 20, 30, 10. It spans 6 to 14 in x, -5 to
    // 35 in y and 5.5 to 15 in z, so it sticks out in y and above, and the overlap is 8 × 30 ×
    // 4.5.
    EXPECT_EQ(prim.shape, (doc::PrimShape{doc::PrimBox{"8 mm", "40 mm", "9.5 mm"}}));
    EXPECT_EQ(prim.offset, (doc::ExprVec3{"6 mm", "-5 mm", "5.5 mm"}));
    EXPECT_EQ(prim.plane, doc::PlaneRef{doc::OriginPlane::xy});
    EXPECT_EQ(prim.operation, doc::Operation::new_body);
    EXPECT_EQ(doc::doc_body_is_hole(t.document(), {*box, 0}), c.hole);
    if (c.variant == 2) {
      // The box is not marked as a hole in this variant; the mode remove_inside is stored in the
      // cut itself.
      EXPECT_EQ(std::get<doc::StlCut>(r.steps[before + 1].kind),
                (doc::StlCut{block, {*box, 0}, doc::StlCutMode::remove_inside, false}));
      // The cut is open in its tool.
      ASSERT_TRUE(t.app().tool_session);
      EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit: Řez tvarem");
    } else if (c.variant == 1) {
      EXPECT_EQ(std::get<doc::Group>(r.steps[before + 1].kind), (doc::Group{{block}, {{*box, 0}}}));
    } else {
      EXPECT_EQ(t.app().selection, std::vector{body({*box, 0})});
    }
    t.settle();
    EXPECT_NEAR(test::any_body_volume(t.document(), block), c.volume, 1e-3);
    // Variant 2 leaves its cut open in the tool, so the session is closed before the driver goes
    // away.
    end_tool_session(t.app(), false);
  }
  std::filesystem::remove(file);
}

// End to end ----------------------------------------------------------------------------------------

double volume_of(test::ToolDriver& t, doc::BodyId b) {
  return test::any_body_volume(t.document(), b);
}

// The mesh's top picked in the view, then the top of a 10 mm cube standing out of its corner,
// then the command; split: the mesh keeps the outside, the cut step holds the part inside.
TEST(StlToolsEndToEnd, PickedFacesThenTheCut) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_kostka(t);
  const doc::BodyId cube{t.add("Kvádr1", test::box_step(10, 10, 10, {15, 15, 15})), 0};
  doc::Document& d = t.document();
  // The first point lies on the mesh's top away from the cube, which starts at 15, and the second
  // is the middle of the cube's top. Ctrl adds to the selection instead of replacing it.
  ASSERT_TRUE(t.click_at({3, 3, 20}));
  ASSERT_TRUE(t.click_at({20, 20, 25}, platform::Modifiers{.ctrl = true}));
  ASSERT_EQ(t.app().selection.size(), 2u);
  t.command("stl_cut");
  ASSERT_TRUE(t.app().tool_session);
  // Faces were clicked but the slots hold whole bodies, filled in the order of the clicks: first
  // the mesh, then the shape.
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, std::vector{body(kostka)});
  EXPECT_EQ(t.app().tool_session->inputs[1].picks, std::vector{body(cube)});
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_EQ(d.recipe.steps[2].name, "Řez tvarem1");
  // The cube spans 15 to 25 and the mesh ends at 20, so they share 5 × 5 × 5 = 125.
  EXPECT_NEAR(volume_of(t, kostka), 8000.0 - 125.0, 1e-3);
  EXPECT_FALSE(doc::doc_body_entry(d, cube)); // the step consumed the shape
  // The new body is the common part with the mesh, 125, and not the cube's whole 1000.
  EXPECT_NEAR(volume_of(t, {d.recipe.steps[2].id, 0}), 125.0, 1e-3);
}

// A 10 mm cube in the mesh's corner: split, then reopened to remove the inside and keep the cube.
TEST(StlToolsEndToEnd, AnOverlappingBoxSplitThenRemovedAndKept) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_kostka(t);
  const doc::BodyId cube{t.add("Kvádr1", test::box_step(10, 10, 10, {10, 10, 10})), 0};
  doc::Document& d = t.document();
  t.app().selection = {body(kostka), body(cube)};
  t.command("stl_cut");
  ASSERT_TRUE(t.app().tool_session);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  // The steps are the import, the box and the cut. The cut's id is kept because the inside piece
  // is a body of that step.
  const doc::StepId cut = d.recipe.steps[2].id;
  EXPECT_NEAR(volume_of(t, kostka), 7000.0, 1e-3);
  EXPECT_NEAR(volume_of(t, {cut, 0}), 1000.0, 1e-3);
  EXPECT_FALSE(doc::doc_body_entry(d, cube));

  // The timeline counts from 0, so 2 is the cut.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit: Řez tvarem");
  ASSERT_TRUE(t.click_panel_text("Odebrat vnitřek"));
  ASSERT_TRUE(t.tick("Ponechat tvar"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  // The same place in the recipe now holds the edited cut. Editing replaces the step and does not
  // add a second one.
  EXPECT_EQ(std::get<doc::StlCut>(d.recipe.steps[2].kind),
            (doc::StlCut{kostka, cube, doc::StlCutMode::remove_inside, true}));
  // The mesh and the kept cube remain. The inside piece of the split is gone, because this mode
  // throws it away, and the cube that the split had used up is back.
  EXPECT_EQ(d.bodies.size(), 2u);
  EXPECT_NEAR(volume_of(t, kostka), 7000.0, 1e-3);
  EXPECT_NEAR(volume_of(t, cube), 1000.0, 1e-3);

  // The volumes are measured again after saving and opening, so the edited step has to survive the
  // file and give the same bodies.
  const auto path = temp_kovra_file("kovra_stl_cut_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::any_body_volume(reopened->document(), kostka), 7000.0, 1e-3);
  EXPECT_NEAR(test::any_body_volume(reopened->document(), cube), 1000.0, 1e-3);
}

// The plane at z = 12, the distance dragged to 5: the region above grows by 5 × the 20 × 20
// section.
TEST(StlToolsEndToEnd, TheRegionAboveAPlaneLengthenedByItsHandle) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_kostka(t);
  doc::Document& d = t.document();
  t.app().selection = {body(kostka)};
  t.command("stl_region");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Poloha roviny", "12"));
  // The default distance is already 5 mm. Starting at 1 means that the drag to 5 must really
  // change something.
  ASSERT_TRUE(t.type_into("Vzdálenost", "1"));
  t.settle();
  ASSERT_TRUE(t.drag_handle(0, 5));
  auto* tool = dynamic_cast<s::StlRegionTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->distance.text, "5 mm");
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Posun oblasti1");
  const auto& move = std::get<doc::StlMoveRegion>(d.recipe.steps[1].kind);
  // In a millimetre document a bare number is stored as typed, with no unit added. The dragged
  // distance above does get its unit.
  EXPECT_EQ(std::get<doc::PlaneExplicit>(move.plane).origin, (doc::ExprVec3{"0", "0", "12"}));
  EXPECT_NEAR(volume_of(t, kostka), 8000.0 + 5 * 400.0, 1e-3);

  const auto path = temp_kovra_file("kovra_stl_region_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::any_body_volume(reopened->document(), kostka), 10000.0, 1e-3);
}

// Two overlapping boxes grouped; reopened, a hole-marked box clicked among the solids goes to the
// holes: the union minus the hole.
TEST(StlToolsEndToEnd, AGroupReopenedAndGivenAHole) {
  test::ToolDriver t;
  // The boxes span 0 to 20 and 10 to 30 in x, so their union is 30 × 10 × 10 = 3000 and not the
  // sum of 4000. The result stays on the first body of the group.
  const doc::BodyId a{t.add("Kvádr1", test::box_step(20, 10, 10, {0, 0, 0})), 0};
  const doc::BodyId b{t.add("Kvádr2", test::box_step(20, 10, 10, {10, 0, 0})), 0};
  // The hole box runs from z = -5 to 15, right through the group's 0 to 10, so 4 × 4 × 10 = 160
  // comes out of it.
  const doc::BodyId h{t.add("Kvádr3", test::box_step(4, 4, 20, {13, 3, -5})), 0};
  doc::doc_set_body_hole(t.document(), h, true);
  const doc::StepId group = t.add("Skupina1", doc::Group{{a, b}, {}});
  doc::Document& d = t.document();
  ASSERT_NEAR(volume_of(t, a), 3000.0, 1e-3);
  // Taken after the setup, so that the check below sees just the edit, which must be a single step
  // to undo.
  const std::size_t undo = d.undo.size();

  ASSERT_TRUE(t.double_click_timeline(3));
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit: Seskupit");
  t.settle();
  // The hole's top stands out above the group.
  ASSERT_TRUE(t.click_at({15, 5, 15}));
  // The click puts the hole among the solids and the slot keeps it there. It moves to the holes
  // when the payload is built, as the stored group shows.
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{body(a), body(b), body(h)}));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.undo.size(), undo + 1);
  EXPECT_EQ(std::get<doc::Group>(doc::recipe_step_by_id(d, group)->kind), (doc::Group{{a, b}, {h}}));
  EXPECT_NEAR(volume_of(t, a), 3000.0 - 4 * 4 * 10, 1e-3);

  const auto path = temp_kovra_file("kovra_stl_group_");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::any_body_volume(reopened->document(), a), 3000.0 - 160.0, 1e-3);
}

// What a user can get wrong: a sketch selected where a body is wanted, a body a later step took
// away. The tool stays open with the build's text, and nothing enters the recipe or the history.
TEST(StlToolsEndToEnd, BadPicksAddNoStep) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_kostka(t);
  const doc::BodyId cube{t.add("Kvádr1", test::box_step(10, 10, 10, {30, 0, 0})), 0};
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(5, 5));
  // This step removes the cube, but its id is still known here and can be put into a selection, as
  // with a selection that has gone stale.
  t.add("Smazání1", doc::DeleteBodies{{cube}});
  doc::Document& d = t.document();
  const SelectionItem sketch_pick{kSelectionSketch, 0, 0, sketch, 0};
  struct Case {
    const char* command;
    std::vector<SelectionItem> selection;
    // The status is the tool's title, a colon and the error from its build, which is why a tool's
    // name can appear twice in one text.
    const char* status;
  };
  const Case cases[] = {
      {"stl_cut", {sketch_pick}, "Řez tvarem: Vyberte těleso a tvar"},
      {"stl_cut",
       {body(cube), body(kostka)},
       "Řez tvarem: Řez tvarem je pro STL těleso (přesné těleso: Rozdělit těleso)"},
      {"stl_region", {sketch_pick}, "Upravit oblast: Vyberte STL těleso"},
      {"stl_region", {body(cube)}, "Upravit oblast: Upravit oblast je pro STL těleso"},
      {"combine_stl_solid", {sketch_pick, body(kostka)}, "Kombinovat STL se solidem: Vyberte nástroje"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A copy of the whole recipe, compared after the tool is cancelled, so neither the refused
    // confirmation nor the cancelling may leave a trace in it.
    const doc::Recipe before = d.recipe;
    const std::size_t undo = d.undo.size();
    t.app().selection = c.selection;
    t.command(c.command);
    ASSERT_TRUE(t.app().tool_session);
    t.enter();
    ASSERT_TRUE(t.app().status);
    EXPECT_EQ(t.app().status->text, c.status);
    // The session must survive the refusal, so the user can mend the picks without starting again.
    EXPECT_TRUE(t.app().tool_session);
    t.escape();
    EXPECT_EQ(d.recipe, before);
    EXPECT_EQ(d.undo.size(), undo);
  }
}

// The demo document ---------------------------------------------------------------------------------

TEST(StlToolsDemo, TheCommandsAndEditorsRefuseTheDemoDocument) {
  platform::FakeFrameDriver driver;
  // The second argument asks for the demo document, the one on which these commands refuse to
  // work.
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const std::pair<void (*)(App&), const char*> cases[] = {
      {s::stl_cut_command, "Řez tvarem: jen ve skutečném dokumentu"},
      {s::stl_move_region_command, "Upravit oblast: jen ve skutečném dokumentu"},
      {s::combine_stl_solid_command, "Kombinovat: jen ve skutečném dokumentu"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(text);
    // The status is cleared so that a text left by the command before cannot pass for this one's.
    app->status.reset();
    command(*app);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, text);
  }
  // The editors refuse by returning false, whatever steps the demo document may hold.
  EXPECT_FALSE(s::edit_stl_cut_step(*app, 1));
  EXPECT_FALSE(s::edit_group_step(*app, 1));
  EXPECT_FALSE(s::edit_stl_region_step(*app, 1));
  // The build is called here without a session. The bodies named do not count as meshes in this
  // document, so it ends with the same text as for two exact solids.
  EXPECT_EQ(error_of(s::StlCombineTool{}.build(
                with_picks(s::stl_combine_slots(), {{body({1, 0})}, {body({2, 0})}}), *app)),
            "Žádné těleso není STL (pro přesná tělesa: Kombinovat)");
}

} // namespace
} // namespace kovra::app
