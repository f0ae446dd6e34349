// The construction tool on a real document: its commands and their refusal of the demo document,
// the origin rows of its panel, the references its build makes of picks and origin choices (the
// first failure in slot order is the one reported), the offset plane's handle, the reopening of
// stored steps; then end to end through the tool driver as a user runs it: an offset plane on a
// box's top face typed with a decimal comma and a sketch extruded on it, an axis through a
// cylinder, a point at a vertex, an axis of two origin planes, a point of three, Escape, Ctrl+Z,
// a double click on the timeline, a save and a reopen. Every element is checked against the
// geometry it must have, not against what the tool wrote.

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/edit/construct.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/saved_files.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;
using K = e::ConstructKind;

// Origin elements differ only in the sub kind; the remaining fields stay zero because there is no
// body, step or index behind them.
constexpr SelectionItem origin_item(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}
// These numbers are not the ones the panel's origin rows use. The XY plane is sub kind 4 here but
// choice 1 in a row, and YZ is 6 here but choice 3.
constexpr SelectionItem kOriginXY = origin_item(4);
constexpr SelectionItem kOriginYZ = origin_item(6);
constexpr SelectionItem kOriginZ = origin_item(3);

// The id is the plain step id, not a packed body id as in face and vertex picks, since a
// construction step yields one element and no body.
SelectionItem construction_pick(doc::StepId step) {
  return SelectionItem{kSelectionConstruction, 0, 0, step, 0};
}

// The sizes go in as field texts with units, so cylinder_at(60, 10, 20) writes "60 mm", "10 mm"
// and "20 mm". The new-body operation keeps the cylinder a body of its own, whose faces are found
// under its own step id.
doc::StepKind cylinder_at(double x, double diameter, double height) {
  doc::Primitive p;
  p.shape = doc::PrimCylinder{fmt::format("{} mm", diameter), fmt::format("{} mm", height)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", x), "0 mm", "0 mm"};
  p.operation = doc::Operation::new_body;
  return p;
}

// The index of the view's vertex of the body at the point.
std::optional<SelectionItem> vertex_at(const App& app, doc::BodyId body, const Vec3f& at) {
  // The search runs over the view's snap vertices, because a vertex pick holds an index into
  // exactly that list. The caches must therefore be current, and an index found here must not be
  // kept across a change of the body.
  const std::uint64_t packed = pack_body_id(body.step, static_cast<std::uint16_t>(body.index));
  for (const SnapBody& b : app.caches.view_cache->bodies) {
    if (b.id != packed)
      continue;
    for (std::uint32_t i = 0; i < b.vertices.size(); ++i) {
      const Vec3f& v = b.vertices[i];
      // Each axis is compared separately within 1e-4, which allows for the single precision of the
      // view's points.
      if (std::abs(v[0] - at[0]) < 1e-4f && std::abs(v[1] - at[1]) < 1e-4f && std::abs(v[2] - at[2]) < 1e-4f)
        return SelectionItem{kSelectionVertex, 0, i, packed, 0};
    }
  }
  return std::nullopt;
}

// The side face of a cylinder body: the one face without a plane's normal.
SelectionItem side_face(const App& app, doc::StepId step) {
  const std::uint64_t packed = pack_body_id(step, 0);
  const doc::BodyEntry* entry = doc_body_by_id(app, packed);
  // A body that is missing or has no elements gives a default item. Callers notice it by its kind,
  // as the fixture's SetUp does.
  if (!entry || !entry->body.elements)
    return {};
  for (std::uint32_t i = 0; i < entry->body.elements->faces.size(); ++i) {
    // The index of the pick is the position in the body's element list. The two flat caps of a
    // cylinder carry a normal in their hint, so the loop passes over them and stops at the curved
    // face.
    const auto ref = doc_face_ref(app, packed, i);
    if (ref && ref->hint && !ref->hint->normal)
      return SelectionItem{kSelectionFace, 0, i, packed, 0};
  }
  return {};
}

// The pointer is borrowed from the evaluated output and is null when the step has no element.
// Fetch it again after each edit instead of holding it across a recompute.
const eval::ConstructElem* element_of(const App& app, doc::StepId step) {
  return tools::model::construction_of_step(app, step);
}

// A successful outcome turns into a text that matches no expected message, so a comparison fails
// readably instead of throwing.
std::string error_of(const ToolOutcome& out) {
  const auto* error = std::get_if<ToolError>(&out);
  return error ? error->text : std::string("(no error)");
}

// Registration -------------------------------------------------------------------------------

TEST(ConstructCommands, NineteenInKindOrderWithTheirIconsAndEditors) {
  CommandRegistry r;
  register_commands(r);
  std::vector<const CommandEntry*> construct;
  // Pointers into the command list are kept, which is fine only because nothing is registered
  // after this loop.
  for (const CommandEntry& c : r.commands)
    if (c.toolbar_group == CommandGroup::Construct)
      construct.push_back(&c);
  // Has to stop the test on a mismatch, since the loop below indexes the collected commands by
  // position.
  ASSERT_EQ(construct.size(), e::kConstructKindCount);
  const std::array<std::string_view, 19> ids{
      "plane_offset",       "plane_angle",        "plane_tangent",    "midplane",        "plane_perp",
      "plane_two_edges",    "plane_three_points", "plane_along_path", "axis_cylinder",   "axis_perp_face",
      "axis_two_planes",    "axis_two_points",    "axis_edge",        "point_vertex",    "point_two_edges",
      "point_three_planes", "point_circle",       "point_edge_plane", "point_along_path"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(construct[i]->id, ids[i]);
    // The order is 8 planes (0 to 7), 5 axes (8 to 12) and 6 points (13 to 18), each group sharing
    // one painted icon. A kind inserted in the middle shifts these limits.
    EXPECT_EQ(construct[i]->painted_icon, i <= 7 ? 46 : i <= 12 ? 47 : 48);
    EXPECT_EQ(construct[i]->run != nullptr, true);
  }
  // The icon name usually equals the command id, but the midplane is an exception: its command is
  // "midplane" and its icon "plane_mid".
  EXPECT_EQ(r.find("plane_perp")->icon, "plane_perp");
  EXPECT_EQ(r.find("midplane")->icon, "plane_mid");
  EXPECT_EQ(r.find("plane_perp")->label, "Kolmá rovina");
  for (const char* tag : {"construct_plane", "construct_axis", "construct_point"})
    EXPECT_TRUE(r.editors.at(tag).handler) << tag;
  // The tool reports the same icons.
  EXPECT_EQ(e::construct_tool_new(K::plane_perp)->id().command, "plane_perp");
  // The command member of the tool's id holds the icon name, so the midplane tool gives
  // "plane_mid" here although it is started as "midplane".
  EXPECT_EQ(e::construct_tool_new(K::midplane)->id().command, "plane_mid");
  EXPECT_EQ(e::construct_tool_new(K::point_circle)->id().painted_icon, 48);
}

TEST(ConstructCommands, EveryCommandRefusesTheDemoDocumentWithItsKindsTitle) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  for (const e::ConstructKindRow& row : e::kConstructKinds) {
    SCOPED_TRACE(row.id);
    // Cleared in each round, otherwise the message of the previous kind could satisfy the check
    // that a status exists.
    app->status.reset();
    run_command(*app, row.id);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, fmt::format("{}: jen ve skutečném dokumentu", row.label));
  }
}

// The panel ---------------------------------------------------------------------------------

TEST(ConstructPanel, TangentPlaneStartsOnXYAndAPickHidesItsOriginRowUntilRemoved) {
  test::ToolDriver t;
  t.command("plane_tangent");
  ASSERT_TRUE(t.app().tool_session);
  // The panel needs a few frames before its texts can be found among the drawn ones.
  t.frames(3);
  EXPECT_EQ(t.app().tool_session->tool->title(), "Tečná rovina");
  // The face slot of a tangent plane offers no origin element and so has no row, while its
  // reference plane slot has one that is preset to XY.
  EXPECT_FALSE(test::find_text("Plocha: počátek")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("Referenční rovina: počátek")) << test::all_drawn_text();
  EXPECT_TRUE(test::find_text("XY"));
  EXPECT_TRUE(test::find_text("Úhel"));

  // An offset plane's slot: "XZ" chosen, then a face picked hides the row, dropping the pick shows
  // "XZ" again.
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  // The rectangle extruded by 10 gives the block whose top face, at z = 10 with its normal along
  // +Z, is the pick used below.
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  const SelectionItem top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
  t.command("plane_offset");
  ASSERT_TRUE(t.choose("Rovina: počátek", "XZ")) << test::all_drawn_text();
  t.frames(2);
  auto* tool = dynamic_cast<e::ConstructTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  // In a plane slot's row 0 means nothing chosen, 1 is XY, 2 is XZ and 3 is YZ.
  EXPECT_EQ(tool->origin_choice, (std::vector<std::uint64_t>{2}));
  ASSERT_TRUE(t.click_item(top));
  t.frames(2);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  EXPECT_FALSE(test::find_text("Rovina: počátek"));
  // Removes the pick straight from the session's input. The choice lives in the tool and not in
  // the input, so it has to survive this.
  t.app().tool_session->inputs[0].picks.clear();
  t.frames(2);
  EXPECT_TRUE(test::find_text("Rovina: počátek"));
  EXPECT_TRUE(test::find_text("XZ"));
  EXPECT_EQ(tool->origin_choice, (std::vector<std::uint64_t>{2}));
}

TEST(ConstructPanel, KindsWithoutAFieldOrOriginSlotsDrawNoRows) {
  test::ToolDriver t;
  for (const char* id : {"axis_cylinder", "axis_edge", "point_vertex", "point_circle"}) {
    SCOPED_TRACE(id);
    t.command(id);
    ASSERT_TRUE(t.app().tool_session);
    t.frames(3);
    // Every origin row has this word in its label, so its absence from all the drawn text shows
    // that no row was drawn, whatever the slot is called.
    EXPECT_EQ(test::all_drawn_text().find("počátek"), std::string::npos) << test::all_drawn_text();
    auto* tool = dynamic_cast<e::ConstructTool*>(t.app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->fields.empty());
    // Closes the tool so that the next kind starts without a session left over.
    t.escape();
  }
}

// The build ----------------------------------------------------------------------------------

// A 40 × 20 × 10 block and a Ø10 × 20 cylinder standing at x = 60.
class ConstructBuild : public ::testing::Test {
protected:
  // The solids have to exist before their faces can be looked up. The block spans x from 0 to 40
  // and the cylinder from 55 to 65, so they do not touch, and a failed lookup stops the test
  // before its body runs.
  void SetUp() override {
    const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
    block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
    cylinder = t.add("Válec1", cylinder_at(60, 10, 20));
    top = doc_face_by_normal(app(), block, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(top.kind, kSelectionFace);
    side = side_face(app(), cylinder);
    ASSERT_EQ(side.kind, kSelectionFace);
  }
  App& app() { return t.app(); }

  // Builds the kind with the picks per slot and the origin choices.
  ToolOutcome build(K kind, std::vector<std::vector<SelectionItem>> picks,
                    std::vector<std::uint64_t> choices = {}, const char* field = nullptr) {
    // Builds without a session or a panel: a fresh tool and fresh slots are filled in slot order.
    // The outcome is only returned, and the document stays as it is until commit adds the step.
    auto tool = e::construct_tool_new(kind);
    auto slots = e::construct_slots(kind);
    // Picks beyond the kind's slots are dropped, and an empty inner list leaves its slot unpicked.
    // So {{}, {point}} fills only the second slot.
    for (std::size_t i = 0; i < picks.size() && i < slots.size(); ++i)
      slots[i].picks = picks[i];
    // Slots without a given choice keep the tool's preset. The numbers depend on the slot: 1, 2, 3
    // are XY, XZ, YZ for a plane, 3 is the Z axis for an axis, and 1 is the origin for a point.
    for (std::size_t i = 0; i < choices.size() && i < tool->origin_choice.size(); ++i)
      tool->origin_choice[i] = choices[i];
    // Only kinds with a field may be given a text; for the others at(0) throws and the test fails.
    if (field)
      tool->fields.at(0).text = field;
    return tool->build(slots, app());
  }
  doc::StepId commit(K kind, std::vector<std::vector<SelectionItem>> picks,
                     std::vector<std::uint64_t> choices = {}) {
    // Puts the built payload into the document under the tool's label with an X added, such as
    // "RovinaX", so later builds can refer to the step by its id.
    const ToolOutcome out = build(kind, std::move(picks), std::move(choices));
    const auto* step = std::get_if<ToolNewStep>(&out);
    EXPECT_TRUE(step) << error_of(out);
    // A failed build is reported by the check above and yields step 0. A fatal assertion cannot be
    // used here because the function returns a value.
    return step ? t.add(step->label + "X", step->kind) : 0;
  }

  test::ToolDriver t;
  doc::StepId block = 0, cylinder = 0;
  SelectionItem top, side;
};

TEST_F(ConstructBuild, FailuresInTheirOrder) {
  // The planes XZ and YZ meet in the Z axis. The step serves below as a construction element of
  // the wrong kind for a plane slot.
  const doc::StepId z_axis = commit(K::axis_two_planes, {}, {2, 3});
  struct Case {
    const char* name;
    K kind;
    std::vector<std::vector<SelectionItem>> picks;
    std::vector<std::uint64_t> choices;
    const char* field;
    std::string want; // ending in ": ": a prefix, the resolver's text follows
  };
  // Two cases have both a bad field and an empty slot, and the field's error is the one expected,
  // so the field must be resolved before the slots. In the point slot case the first choice, 3, is
  // valid (the Z axis) and the second, 2, does not exist, because a point slot offers only 1.
  const Case cases[] = {
      {"midplane with nothing", K::midplane, {}, {0, 0}, nullptr, "Vyberte: rovina 1"},
      {"the second slot named lower case", K::midplane, {}, {1, 0}, nullptr, "Vyberte: rovina 2"},
      {"a field before any slot", K::plane_offset, {}, {0}, "abc + ", "Vzdálenost: "},
      {"a construction axis as a plane",
       K::plane_offset,
       {{construction_pick(z_axis)}},
       {},
       nullptr,
       "Rovina: vybraný prvek nejde použít"},
      {"an origin axis as a plane",
       K::axis_two_planes,
       {{kOriginZ}},
       {},
       nullptr,
       "Rovina 1: vybraný prvek nejde použít"},
      {"an unnamed face",
       K::axis_cylinder,
       {{SelectionItem{kSelectionFace, 0, 999, side.id, 0}}},
       {},
       nullptr,
       "Plocha: vybraný prvek nejde použít"},
      {"a vertex no body shows",
       K::point_vertex,
       {{SelectionItem{kSelectionVertex, 0, 9999, top.id, 0}}},
       {},
       nullptr,
       "Vrchol: vybraný prvek nejde použít"},
      {"a face as a vertex", K::point_vertex, {{top}}, {}, nullptr, "Vrchol: vybraný prvek nejde použít"},
      {"a point slot has only the origin", K::plane_perp, {}, {3, 2}, nullptr, "Vyberte: bod"},
      {"along a path, empty", K::point_along_path, {}, {}, nullptr, "Vyberte: cesta"},
      {"position that does not resolve", K::plane_along_path, {}, {}, "x", "Poloha (0 až 1): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For a prefix case the message must also be longer than the prefix, so that a missing
    // resolver text does not go unnoticed.
    const std::string got = error_of(build(c.kind, c.picks, c.choices, c.field));
    if (c.want.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << got;
    else
      EXPECT_EQ(got, c.want);
  }
}

TEST_F(ConstructBuild, PayloadsOfPicksAndOriginChoices) {
  // The expected references come from the same lookup that a pick goes through, so the cases test
  // how the build arranges them, not how faces are named.
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const doc::TopoRef side_ref = *doc_face_ref(app(), side.id, side.index);
  // An offset plane on XY and a point where the three origin planes meet, referred to in the cases
  // by step id.
  const doc::StepId plane = commit(K::plane_offset, {}, {1});
  const doc::StepId point = commit(K::point_three_planes, {}, {1, 2, 3});
  const doc::PlaneRef xy{doc::OriginPlane::xy}, yz{doc::OriginPlane::yz};
  using CP = doc::ConstructPlane;
  struct Case {
    const char* name;
    K kind;
    std::vector<std::vector<SelectionItem>> picks;
    std::vector<std::uint64_t> choices;
    std::string label;
    doc::StepKind want;
  };
  // Cases that pass no field show the preset texts: "10 mm" for the offset and "0 deg" for the
  // tangent angle. The labels carry no number here; it is added when the tool's step enters the
  // document.
  const Case cases[] = {
      {"midplane of two origin planes", K::midplane, {}, {1, 3}, "Rovina", CP{doc::PlaneMidplane{xy, yz}}},
      {"picked origin planes count as picks",
       K::midplane,
       {{kOriginXY}, {kOriginYZ}},
       {},
       "Rovina",
       CP{doc::PlaneMidplane{xy, yz}}},
      {"offset from a face keeps the field text",
       K::plane_offset,
       {{top}},
       {},
       "Rovina",
       CP{doc::PlaneOffset{doc::PlaneRef{top_ref}, {"10 mm"}}}},
      {"a face in a point's plane slot is not checked for flatness",
       K::point_three_planes,
       {{construction_pick(plane)}, {side}, {kOriginXY}},
       {},
       "Bod",
       doc::ConstructPoint{
           doc::PointThreePlanes{doc::PlaneRef{doc::StepRef{plane}}, doc::PlaneRef{side_ref}, xy}}},
      {"an axis of a cylinder face",
       K::axis_cylinder,
       {{side}},
       {},
       "Osa",
       doc::ConstructAxis{doc::AxisThroughCylinder{side_ref}}},
      {"a perpendicular plane on the Z axis through a construction point",
       K::plane_perp,
       {{}, {construction_pick(point)}},
       {3},
       "Rovina",
       CP{doc::PlanePerpendicular{doc::AxisRef{doc::OriginAxis::z}, doc::PointRef{doc::StepRef{point}}}}},
      {"a tangent plane keeps its reference on XY",
       K::plane_tangent,
       {{side}},
       {0, 1},
       "Rovina",
       CP{doc::PlaneTangent{side_ref, {"0 deg"}, xy}}},
      {"two points, one the origin",
       K::axis_two_points,
       {{}, {construction_pick(point)}},
       {1},
       "Osa",
       doc::ConstructAxis{
           doc::AxisTwoPoints{doc::PointRef{doc::PointOrigin{}}, doc::PointRef{doc::StepRef{point}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolOutcome out = build(c.kind, c.picks, c.choices);
    const auto* step = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(step) << error_of(out);
    EXPECT_EQ(step->label, c.label);
    // Compares the whole payload, so a reference of the right plane but of the wrong type, or a
    // rewritten field text, fails as well.
    EXPECT_EQ(step->kind, c.want);
  }

  // A vertex is named through the body's elements at the point where the view shows it.
  const SelectionItem corner = *vertex_at(app(), {block, 0}, {40, 20, 10});
  const ToolOutcome out = build(K::point_vertex, {{corner}});
  const auto* step = std::get_if<ToolNewStep>(&out);
  ASSERT_TRUE(step) << error_of(out);
  const auto& at = std::get<doc::PointAtVertex>(std::get<doc::ConstructPoint>(step->kind));
  // The reference holds both a name made from the body's elements and a hint with the position.
  // Reopening a step relies on the hint, so both have to be written.
  EXPECT_TRUE(std::holds_alternative<doc::VertexName>(at.vertex.name));
  ASSERT_TRUE(at.vertex.hint);
  EXPECT_NEAR(at.vertex.hint->point[0], 40.0, 1e-4);
  EXPECT_NEAR(at.vertex.hint->point[1], 20.0, 1e-4);
  EXPECT_NEAR(at.vertex.hint->point[2], 10.0, 1e-4);
}

TEST_F(ConstructBuild, EvaluatedElementsLieWhereTheGeometrySays) {
  // Offset 5 from the top face at z = 10; the Z axis of XZ and YZ; the origin of three planes;
  // the cylinder's axis at x = 60, y = 0; the block's corner (40, 20, 10).
  const doc::StepId offset = commit(K::plane_offset, {{top}});
  const doc::StepId z_axis = commit(K::axis_two_planes, {}, {2, 3});
  const doc::StepId origin = commit(K::point_three_planes, {}, {1, 2, 3});
  const doc::StepId axis = commit(K::axis_cylinder, {{side}});
  const doc::StepId corner = commit(K::point_vertex, {{*vertex_at(app(), {block, 0}, {40, 20, 10})}});

  // For planes and axes the first three numbers of geom are a point on the element and the next
  // three its normal or direction; for points only the first three matter.
  const eval::ConstructElem* p = element_of(app(), offset);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, eval::ConstructKind::plane);
  // The field keeps its preset of 10 mm, so the plane lies at 10 + 10 = 20.
  EXPECT_NEAR(p->geom[2], 20.0, 1e-9);
  // The sign is left open; only the normal being parallel to Z matters here.
  EXPECT_NEAR(std::abs(p->geom[5]), 1.0, 1e-12);

  for (const doc::StepId id : {z_axis, axis}) {
    const eval::ConstructElem* a = element_of(app(), id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, eval::ConstructKind::axis);
    EXPECT_NEAR(std::abs(a->geom[5]), 1.0, 1e-9);
    // Both axes are vertical and differ only in x, 60 for the cylinder and 0 for the origin
    // planes. The z of the point is not checked, as any point along the axis describes the same
    // line.
    EXPECT_NEAR(a->geom[0], id == axis ? 60.0 : 0.0, 1e-6);
    EXPECT_NEAR(a->geom[1], 0.0, 1e-6);
  }
  const eval::ConstructElem* o = element_of(app(), origin);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->kind, eval::ConstructKind::point);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(o->geom[i], 0.0, 1e-9);
  const eval::ConstructElem* v = element_of(app(), corner);
  ASSERT_TRUE(v);
  EXPECT_NEAR(v->geom[0], 40.0, 1e-6);
  EXPECT_NEAR(v->geom[1], 20.0, 1e-6);
  EXPECT_NEAR(v->geom[2], 10.0, 1e-6);
}

TEST_F(ConstructBuild, OnlyTheOffsetPlaneHasAHandleAndItsDragKeepsThreeDecimals) {
  const doc::StepId offset = commit(K::plane_offset, {{top}});
  // The handle is placed from the evaluated element, so a stored step is opened, which already has
  // one.
  ASSERT_TRUE(e::edit_construct_step(app(), offset));
  auto* tool = dynamic_cast<e::ConstructTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  const auto handles = tool->handles(app().tool_session->inputs, app());
  ASSERT_EQ(handles.size(), 1u);
  // The value is the field's 10 mm. The plane lies at z = 20, and going back by that value along
  // the normal gives the base at 20 − 10 = 10.
  EXPECT_DOUBLE_EQ(handles[0].value, 10.0);
  // The base lies on the top face below the element's centre; the handle points up.
  const eval::ConstructElem* element = element_of(app(), offset);
  ASSERT_TRUE(element);
  EXPECT_NEAR(handles[0].base[2], 10.0f, 1e-5f);
  EXPECT_NEAR(handles[0].base[0], static_cast<float>(element->center[0]), 1e-5f);
  EXPECT_NEAR(handles[0].direction[2], 1.0f, 1e-6f);
  // Dragging writes rounded text with its unit back into the field: 12.34567 becomes "12.346 mm".
  // The field text is what the next build reads.
  tool->set_handle_value(0, 12.34567);
  EXPECT_EQ(tool->fields[0].text, "12.346 mm");
  // A text that does not resolve gives no distance to place the handle by, so the list is empty
  // instead of holding a stale value.
  tool->fields[0].text = "abc";
  EXPECT_TRUE(tool->handles(app().tool_session->inputs, app()).empty());

  // Another kind, even editing a plane, has none; a new offset plane without a preview has none.
  const doc::StepId mid = commit(K::midplane, {}, {1, 1});
  ASSERT_TRUE(e::edit_construct_step(app(), mid));
  EXPECT_TRUE(app().tool_session->tool->handles(app().tool_session->inputs, app()).empty());
  // This tool edits no step and has no preview, hence no element from which a base could be
  // computed.
  auto fresh = e::construct_tool_new(K::plane_offset);
  EXPECT_TRUE(fresh->handles(e::construct_slots(K::plane_offset), app()).empty());
}

// Reopening ----------------------------------------------------------------------------------

TEST_F(ConstructBuild, ReopenedStepsShowTheirReferencesAndWriteThemBackAsReplacements) {
  const doc::StepId on_xz = t.add(
      "Rovina1", doc::ConstructPlane{doc::PlaneOffset{doc::PlaneRef{doc::OriginPlane::xz}, {"7.5 mm"}}});
  ASSERT_TRUE(e::edit_construct_step(app(), on_xz));
  t.frames(2);
  auto* tool = dynamic_cast<e::ConstructTool*>(app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->title(), "Odsazená rovina");
  // An origin plane goes back into the row's choice and not into the picks, just as the user would
  // have set it in the panel.
  EXPECT_EQ(tool->origin_choice, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(tool->fields[0].text, "7.5 mm");
  EXPECT_TRUE(test::find_text("XZ")) << test::all_drawn_text();
  // Building an untouched session must return the stored payload under the same step id, as a
  // replacement and not as a new step.
  const ToolOutcome same = tool->build(app().tool_session->inputs, app());
  EXPECT_EQ(same, (ToolOutcome{ToolReplace{on_xz, doc::recipe_step_by_id(t.document(), on_xz)->kind}}));
  end_tool_session(app(), false);

  // A face with a point loads as its face and is written back as it was stored.
  const doc::TopoRef top_ref = *doc_face_ref(app(), top.id, top.index);
  const doc::StepKind face_point{doc::ConstructPlane{
      doc::PlaneOffset{doc::PlaneRef{doc::PlaneFacePoint{top_ref, {5.0, 5.0}}}, {"1 mm"}}}};
  const doc::StepId at_point = t.add("Rovina2", face_point);
  ASSERT_TRUE(e::edit_construct_step(app(), at_point));
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{top}));
  // The pick shows only the face, so the point (5, 5) is not visible in it. It comes back because
  // an unchanged pick is written as the stored reference.
  EXPECT_EQ(app().tool_session->tool->build(app().tool_session->inputs, app()),
            (ToolOutcome{ToolReplace{at_point, face_point}}));
  // A new pick in the slot makes a plain face reference again.
  const SelectionItem bottom = doc_face_by_normal(app(), block, 0, {0, 0, -1}, true, 0);
  // The bottom face differs from the loaded pick, so the stored reference with its point must not
  // be used any more.
  app().tool_session->inputs[0].picks = {bottom};
  const ToolOutcome replaced = app().tool_session->tool->build(app().tool_session->inputs, app());
  const auto* r = std::get_if<ToolReplace>(&replaced);
  ASSERT_TRUE(r);
  const auto& offset = std::get<doc::PlaneOffset>(std::get<doc::ConstructPlane>(r->kind));
  EXPECT_EQ(offset.plane, doc::PlaneRef{*doc_face_ref(app(), bottom.id, bottom.index)});
  end_tool_session(app(), false);

  // A cylinder face whose stored name no longer exists loads nothing.
  doc::TopoRef lost = *doc_face_ref(app(), side.id, side.index);
  // An empty name matches no face of the body. The hint stays in the reference, so this also shows
  // that a face is not loaded by its hint alone.
  lost.name = doc::FaceName{};
  const doc::StepId axis = t.add("Osa1", doc::ConstructAxis{doc::AxisThroughCylinder{lost}});
  ASSERT_TRUE(e::edit_construct_step(app(), axis));
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  // The unloaded slot counts as empty, so confirming gives the same message as a new tool without
  // a pick. The stored reference is not silently written back.
  EXPECT_EQ(error_of(app().tool_session->tool->build(app().tool_session->inputs, app())), "Vyberte: plocha");
  end_tool_session(app(), false);

  // A vertex loads as the body's vertex nearest the stored hint, even when the body moved a
  // little; without a hint nothing loads.
  const SelectionItem corner = *vertex_at(app(), {block, 0}, {40, 20, 10});
  const ToolOutcome at_corner = build(K::point_vertex, {{corner}});
  ASSERT_TRUE(std::holds_alternative<ToolNewStep>(at_corner)) << error_of(at_corner);
  doc::PointAtVertex vertex =
      std::get<doc::PointAtVertex>(std::get<doc::ConstructPoint>(std::get<ToolNewStep>(at_corner).kind));
  // The hint moves by (−0.4, 0.3, −0.2), about 0.54 mm from the corner. The next vertex, (40, 20,
  // 0), is almost 10 mm away, so the nearest one is unambiguous.
  vertex.vertex.hint->point = {39.6, 20.3, 9.8};
  const doc::StepId near = t.add("Bod1", doc::ConstructPoint{vertex});
  ASSERT_TRUE(e::edit_construct_step(app(), near));
  EXPECT_EQ(app().tool_session->inputs[0].picks, (std::vector{corner}));
  end_tool_session(app(), false);
  // The name is still there; only the position is gone. Loading a vertex therefore depends on the
  // hint.
  vertex.vertex.hint.reset();
  const doc::StepId no_hint = t.add("Bod2", doc::ConstructPoint{vertex});
  ASSERT_TRUE(e::edit_construct_step(app(), no_hint));
  EXPECT_TRUE(app().tool_session->inputs[0].picks.empty());
  EXPECT_EQ(error_of(app().tool_session->tool->build(app().tool_session->inputs, app())), "Vyberte: vrchol");
  end_tool_session(app(), false);

  // The block is an extrusion and 9999 is the id of no step. Both are refused by the return value.
  EXPECT_FALSE(e::edit_construct_step(app(), block));
  EXPECT_FALSE(e::edit_construct_step(app(), 9999));
}

TEST_F(ConstructBuild, EveryKindReopensToTheSamePayload) {
  const SelectionItem corner = *vertex_at(app(), {block, 0}, {40, 20, 10});
  // (20, 0, 10) is the middle of the block's 40 mm long top edge at y = 0, well away from the
  // other edges.
  const SelectionItem edge = doc_nearest_edge(app(), block, 0, {20, 0, 10});
  ASSERT_EQ(edge.kind, kSelectionEdge);
  const doc::StepId plane = commit(K::plane_offset, {}, {1});
  struct Case {
    K kind;
    std::vector<std::vector<SelectionItem>> picks;
    std::vector<std::uint64_t> choices;
  };
  // A slot is filled either by a pick or by a choice: the 0 in a choice list marks a slot that has
  // a pick. Between them the cases use faces, edges, a vertex, a construction plane and origin
  // elements.
  const Case cases[] = {
      {K::plane_offset, {{top}}, {}},
      {K::plane_angle, {{edge}}, {}},
      {K::plane_tangent, {{side}}, {0, 2}},
      {K::midplane, {{construction_pick(plane)}}, {0, 1}},
      {K::plane_perp, {{edge}, {corner}}, {}},
      {K::plane_two_edges, {}, {1, 2}},
      {K::plane_three_points, {{corner}}, {0, 1, 1}},
      {K::plane_along_path, {{edge}}, {}},
      {K::axis_cylinder, {{side}}, {}},
      {K::axis_perp_face, {{top}, {corner}}, {}},
      {K::axis_two_planes, {{top}}, {0, 3}},
      {K::axis_two_points, {{corner}}, {0, 1}},
      {K::axis_edge, {{edge}}, {}},
      {K::point_vertex, {{corner}}, {}},
      {K::point_two_edges, {{edge}}, {0, 3}},
      {K::point_three_planes, {{top}}, {0, 2, 3}},
      {K::point_circle, {{side}}, {}},
      {K::point_edge_plane, {{edge}}, {0, 2}},
      {K::point_along_path, {{edge}}, {}},
  };
  // A kind added to the table without a case here fails at once instead of going untested.
  ASSERT_EQ(std::size(cases), e::kConstructKindCount);
  for (const Case& c : cases) {
    const std::string_view id = e::construct_kind_row(c.kind).id;
    SCOPED_TRACE(id);
    const ToolOutcome out = build(c.kind, c.picks, c.choices);
    const auto* made = std::get_if<ToolNewStep>(&out);
    ASSERT_TRUE(made) << error_of(out);
    const doc::StepId step = doc::doc_insert_new_step(t.document(), "Prvek", made->kind);
    // Wait first and refresh after: opening the step matches its references against the caches,
    // which have to show the finished recompute.
    doc::doc_wait_recompute(t.document());
    refresh_doc_caches(app());
    ASSERT_TRUE(e::edit_construct_step(app(), step));
    const auto* tool = dynamic_cast<const e::ConstructTool*>(app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->kind, c.kind);
    EXPECT_EQ(tool->editing, std::optional<std::uint64_t>(step));
    // The payload must survive the way through picks and choices unchanged, and must replace the
    // very step that was opened.
    EXPECT_EQ(tool->build(app().tool_session->inputs, app()), (ToolOutcome{ToolReplace{step, made->kind}}));
    end_tool_session(app(), false);
  }
}

// End to end ---------------------------------------------------------------------------------

using test::temp_kovra_file;

// The extent of the display mesh of a body: min x, y, z, then max x, y, z.
std::array<float, 6> display_box(const App& app, std::uint64_t packed) {
  // Starts inside out, so the first vertex sets all six values. A body that is not shown, or has
  // no vertices, keeps a minimum above its maximum and fails the checks instead of passing as a
  // box at zero.
  std::array<float, 6> box{1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
  for (const BodyView& b : *app.caches.bodies) {
    if (b.id != packed)
      continue;
    for (const Vec3f& p : b.positions)
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], p[i]);
        box[3 + i] = std::max(box[3 + i], p[i]);
      }
  }
  return box;
}

TEST(ConstructEndToEnd, AnOffsetPlaneTypedOnATopFaceCarriesASketchAndIsUndoneReopenedAndSaved) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  doc::Document& d = t.document();
  const SelectionItem top = doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10);
  ASSERT_EQ(top.kind, kSelectionFace);

  // Escape leaves the recipe as it was.
  const doc::Recipe before = d.recipe;
  t.command("plane_offset");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.click_item(top));
  // Typing a distance creates the preview, so the Escape below has something to take back.
  ASSERT_TRUE(t.type_into("Vzdálenost", "3"));
  t.settle();
  t.escape();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe, before);
  // The preview has to go together with the session, or its plane would stay in the view without a
  // tool.
  EXPECT_FALSE(d.preview_step);

  // The top face clicked, "5,5" typed: the preview's square is in the view before Enter.
  t.command("plane_offset");
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(test::find_text("Odsazená rovina")) << test::all_drawn_text();
  ASSERT_TRUE(t.click_item(top));
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5,5"));
  t.settle();
  ASSERT_TRUE(d.preview_step);
  const auto& shown = *t.app().caches.construction;
  ASSERT_EQ(shown.size(), 1u);
  // The one element shown is the preview and not a stored step; it lies at 10 + 5.5 = 15.5.
  EXPECT_EQ(shown[0].step, *d.preview_step);
  EXPECT_EQ(shown[0].shape, 0u);
  EXPECT_NEAR(shown[0].a[2], 15.5f, 1e-4f);

  // Counted while the preview exists, so the difference after Enter is the commit alone. The
  // preview itself must not add an entry.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  // A copy, because the recipe's step list grows below and a reference into it could dangle.
  const doc::Step plane_step = d.recipe.steps[2];
  EXPECT_EQ(plane_step.name, "Rovina1");
  EXPECT_EQ(d.undo.size(), undo_before + 1);
  const eval::ConstructElem* plane = element_of(t.app(), plane_step.id);
  ASSERT_TRUE(plane);
  EXPECT_NEAR(plane->geom[2], 15.5, 1e-9);
  EXPECT_NEAR(plane->center[2], 15.5, 1e-9);
  EXPECT_NEAR(plane->geom[5], 1.0, 1e-12);

  // The plane selected, "Vytvořit náčrt" opens a sketch on it; a 10 × 10 square drawn at its
  // origin and extruded 4 mm stands on the plane.
  t.app().selection = {construction_pick(plane_step.id)};
  t.command("sketch");
  ASSERT_TRUE(t.app().sketch_session);
  // The sketch refers to the plane's step and not to fixed coordinates. This link is what moves
  // the post when the distance is changed at the end of the test.
  EXPECT_EQ(t.app().sketch_session->plane_ref, doc::PlaneRef{doc::StepRef{plane_step.id}});
  ASSERT_TRUE(sketch::sketch_add_rect_lines(t.app().sketch_session->data, {0, 0}, {10, 10}));
  t.command("sketch_finish");
  ASSERT_FALSE(t.app().sketch_session);
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  t.command("extrude");
  ASSERT_TRUE(t.app().tool_session);
  // The extrusion takes the sketch that was just finished as its input, so nothing is clicked
  // here.
  ASSERT_FALSE(t.app().tool_session->inputs[0].picks.empty());
  ASSERT_TRUE(t.type_into("Vzdálenost", "4"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 5u);
  const doc::StepId post = d.recipe.steps[4].id;
  ASSERT_TRUE(t.volume({post, 0}));
  // 10 × 10 × 4 = 400, with a relative tolerance of one millionth.
  EXPECT_NEAR(*t.volume({post, 0}), 400.0, 400.0 * 1e-6);
  const auto box = display_box(t.app(), pack_body_id(post, 0));
  // The post starts on the plane at 15.5 and ends 4 mm higher, at 19.5.
  EXPECT_NEAR(box[2], 15.5f, 1e-4f);
  EXPECT_NEAR(box[5], 19.5f, 1e-4f);
  EXPECT_NEAR(box[3] - box[0], 10.0f, 1e-4f);
  EXPECT_NEAR(box[4] - box[1], 10.0f, 1e-4f);
  // Its square is not the plane's: the post is a body of its own.
  EXPECT_EQ(d.bodies.size(), 2u);

  // A double click reopens the plane with the face picked and the stored text.
  ASSERT_TRUE(t.double_click_timeline(2));
  ASSERT_TRUE(t.app().tool_session);
  const auto* editing = dynamic_cast<const e::ConstructTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(editing);
  EXPECT_EQ(editing->title(), "Odsazená rovina");
  // The text was typed as "5,5" but is stored with a decimal point.
  EXPECT_EQ(editing->fields[0].text, "5.5");
  EXPECT_EQ(t.app().tool_session->inputs[0].picks, (std::vector{top}));
  t.escape();
  t.settle();

  // The Z axis of two origin planes and the origin of three, chosen in their rows.
  t.command("axis_two_planes");
  t.frames(3); // the panel settles its size
  ASSERT_TRUE(t.choose("Rovina 1: počátek", "XZ")) << test::all_drawn_text();
  ASSERT_TRUE(t.choose("Rovina 2: počátek", "YZ"));
  t.enter();
  t.settle();
  t.command("point_three_planes");
  t.frames(3);
  ASSERT_TRUE(t.choose("Rovina 1: počátek", "XY"));
  ASSERT_TRUE(t.choose("Rovina 2: počátek", "XZ"));
  ASSERT_TRUE(t.choose("Rovina 3: počátek", "YZ"));
  t.enter();
  t.settle();
  // The sketch, the block, the plane, the second sketch and the post make five; the axis and the
  // point make seven.
  ASSERT_EQ(d.recipe.steps.size(), 7u);
  EXPECT_EQ(d.recipe.steps[5].name, "Osa1");
  EXPECT_EQ(d.recipe.steps[6].name, "Bod1");
  const eval::ConstructElem* axis = element_of(t.app(), d.recipe.steps[5].id);
  ASSERT_TRUE(axis);
  EXPECT_NEAR(std::abs(axis->geom[5]), 1.0, 1e-12);
  EXPECT_NEAR(axis->geom[0], 0.0, 1e-9);
  EXPECT_NEAR(axis->geom[1], 0.0, 1e-9);
  const eval::ConstructElem* origin = element_of(t.app(), d.recipe.steps[6].id);
  ASSERT_TRUE(origin);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(origin->geom[i], 0.0, 1e-9);
  EXPECT_EQ(t.app().caches.construction->size(), 3u);

  // Saved and opened again: all three are there and reopen in their tools.
  const auto path = temp_kovra_file("kovra_construct_");
  t.save(path);
  // A second driver loads the file while the first keeps its own document, which is used again
  // after the loop. The file can be removed right after loading.
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  doc::Document& r = reopened->document();
  ASSERT_EQ(r.recipe.steps.size(), 7u);
  EXPECT_EQ(reopened->app().caches.construction->size(), 3u);
  // The block has 40 × 20 × 10 = 8000 and the post 400. Construction elements add no volume.
  EXPECT_NEAR(test::total_volume(r), 8000.0 + 400.0, 1e-6 * 8400.0);
  // The numbers are timeline positions counted from zero, in the order in which the steps were
  // made.
  const std::array<std::pair<std::size_t, K>, 3> kinds{
      {{2, K::plane_offset}, {5, K::axis_two_planes}, {6, K::point_three_planes}}};
  for (const auto& [index, kind] : kinds) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(reopened->double_click_timeline(index));
    const auto* tool = dynamic_cast<const e::ConstructTool*>(reopened->app().tool_session->tool.get());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->kind, kind);
    if (kind == K::axis_two_planes) {
      // The choices are rebuilt from the stored references: XZ and YZ here, and all three planes
      // for the point below.
      EXPECT_EQ(tool->origin_choice, (std::vector<std::uint64_t>{2, 3}));
    }
    if (kind == K::point_three_planes) {
      EXPECT_EQ(tool->origin_choice, (std::vector<std::uint64_t>{1, 2, 3}));
    }
    // The tool is closed and the document settled before the next step is opened.
    reopened->escape();
    reopened->settle();
  }

  // Back in the first document, Ctrl+Z takes the point out in one entry. The reopened plane
  // confirmed as it was changes nothing (the document drops an edit that leaves the recipe as it
  // is); a new distance is one entry and moves the post with the plane.
  t.undo();
  // The axis made before the point stays, which leaves six of the seven steps.
  t.settle();
  EXPECT_EQ(d.recipe.steps.size(), 6u);
  ASSERT_TRUE(t.double_click_timeline(2));
  t.settle();
  // Read after the plane's tool has opened, so an entry made by confirming it would show in the
  // comparison below.
  const std::size_t depth = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_EQ(d.undo.size(), depth);
  t.frames(30); // a pause, so the next two clicks are a double click of their own
  ASSERT_TRUE(t.double_click_timeline(2));
  t.frames(3);
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Vzdálenost", "8")) << test::all_drawn_text();
  t.enter();
  t.settle();
  // The edit replaces the plane's step, so the undo list grows by one while the number of steps
  // stays at six.
  EXPECT_EQ(d.undo.size(), depth + 1);
  EXPECT_EQ(d.recipe.steps.size(), 6u);
  // The top face at 10 plus the new distance of 8 gives 18, up from 15.5, although neither the
  // sketch nor the extrusion was touched.
  EXPECT_NEAR(display_box(t.app(), pack_body_id(post, 0))[2], 18.0f, 1e-4f);
}

TEST(ConstructEndToEnd, TheLastPlaneIsUndoneInOneEntry) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  doc::Document& d = t.document();
  const doc::Recipe before = d.recipe;
  t.command("plane_offset");
  ASSERT_TRUE(t.choose("Rovina: počátek", "XY"));
  // The plane is measured from XY at z = 0 and not from the block, so "12,5" puts it at 12.5.
  ASSERT_TRUE(t.type_into("Vzdálenost", "12,5"));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const eval::ConstructElem* plane = element_of(t.app(), d.recipe.steps[2].id);
  ASSERT_TRUE(plane);
  EXPECT_NEAR(plane->geom[2], 12.5, 1e-9);
  t.undo();
  t.settle();
  // One undo has to restore the steps completely, and the refreshed view must not show the plane
  // any longer.
  EXPECT_EQ(d.recipe.steps, before.steps);
  EXPECT_TRUE(t.app().caches.construction->empty());
}

TEST(ConstructEndToEnd, TheOffsetArrowDraggedInTheViewRewritesTheDistance) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  t.command("plane_offset");
  ASSERT_TRUE(t.click_item(doc_face_by_normal(t.app(), block, 0, {0, 0, 1}, true, 10)));
  ASSERT_TRUE(t.type_into("Vzdálenost", "5"));
  // The arrow needs the preview's evaluated element, so the document has to settle before the
  // handles are asked for.
  t.settle();
  // The arrow starts on the top face and reaches the previewed plane.
  const auto handles = t.app().tool_session->tool->handles(t.app().tool_session->inputs, t.app());
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_NEAR(handles[0].base[2], 10.0f, 1e-4f);
  // The second argument is the value to drag to and not a distance to add: the field goes from 5
  // to 8 and does not become 13.
  ASSERT_TRUE(t.drag_handle(0, 8.0));
  const auto* tool = dynamic_cast<const e::ConstructTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->fields[0].text, "8 mm");
  t.enter();
  t.settle();
  ASSERT_EQ(t.document().recipe.steps.size(), 3u);
  const eval::ConstructElem* plane = element_of(t.app(), t.document().recipe.steps[2].id);
  ASSERT_TRUE(plane);
  // The top face at 10 plus the dragged 8 mm.
  EXPECT_NEAR(plane->geom[2], 18.0, 1e-9);
}

TEST(ConstructEndToEnd, AnAxisThroughACylinderAndAPointAtAVertexPickedInTheView) {
  test::ToolDriver t;
  const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = t.add("Vysunutí1", test::extrude_of(sketch, "10"));
  const doc::StepId cylinder = t.add("Válec1", cylinder_at(60, 10, 20));
  doc::Document& d = t.document();

  t.command("axis_cylinder");
  // The pick goes in through a click in the view, so this also covers the hit test that the
  // fixture's direct builds pass by. The cylinder's axis is at x = 60, y = 0.
  ASSERT_TRUE(t.click_item(side_face(t.app(), cylinder)));
  t.enter();
  t.settle();
  ASSERT_EQ(d.recipe.steps.size(), 4u);
  const eval::ConstructElem* axis = element_of(t.app(), d.recipe.steps[3].id);
  ASSERT_TRUE(axis);
  EXPECT_NEAR(axis->geom[0], 60.0, 1e-6);
  EXPECT_NEAR(axis->geom[1], 0.0, 1e-6);
  EXPECT_NEAR(std::abs(axis->geom[5]), 1.0, 1e-9);

  t.command("point_vertex");
  const auto corner = vertex_at(t.app(), {block, 0}, {40, 0, 10});
  ASSERT_TRUE(corner);
  ASSERT_TRUE(t.click_item(*corner));
  // Makes sure that the click landed in the slot before Enter, so a missed vertex is not mistaken
  // for a failed build.
  ASSERT_FALSE(t.app().tool_session->inputs[0].picks.empty());
  t.enter();
  t.settle();
  // The status text is printed on failure, as a refused build leaves its reason there and adds no
  // step.
  ASSERT_EQ(d.recipe.steps.size(), 5u) << (t.app().status ? t.app().status->text : "");
  EXPECT_EQ(d.recipe.steps[4].name, "Bod1");
  const eval::ConstructElem* point = element_of(t.app(), d.recipe.steps[4].id);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->geom[0], 40.0, 1e-6);
  EXPECT_NEAR(point->geom[1], 0.0, 1e-6);
  EXPECT_NEAR(point->geom[2], 10.0, 1e-6);
}

TEST(ConstructEndToEnd, AnEmptySlotKeepsTheToolOpenWithTheTitledError) {
  test::ToolDriver t;
  t.command("midplane");
  t.enter();
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.app().status);
  // The message is the tool's title followed by the text of the build's first error, which names
  // the first empty slot.
  EXPECT_EQ(t.app().status->text, "Středová rovina: Vyberte: rovina 1");
  EXPECT_TRUE(t.document().recipe.steps.empty());
}

} // namespace
} // namespace kovra::app
