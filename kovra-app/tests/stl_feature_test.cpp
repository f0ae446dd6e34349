// The mesh feature tool on a real document with the sample mesh (a 20 mm cube from the origin)
// imported: the face picks against the mesh's flat-face groups, the builds of every kind (checks
// in order, payloads written), the depth handle and the face-group cache; then end to end through
// the tool driver as a user runs them, with volumes checked against closed forms, saved and opened
// again, and the result written as STL and checked closed by another program.

#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/platform/dialogs.hpp"
#include "kovra-app/src/tools/stl/feature.hpp"
#include "kovra-app/src/tools/stl/hole.hpp"
#include "kovra-app/src/tools/stl/mod.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace s = tools::stl;
using K = s::FeatureKind;

const std::filesystem::path kKostka = std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.stl";

// Gives the refusal's text. Any other outcome becomes "(no error)", so a build that went through
// by mistake shows up as a readable mismatch and not as an exception from std::get.
std::string error_of(const ToolOutcome& out) {
  const auto* error = std::get_if<ToolError>(&out);
  return error ? error->text : std::string("(no error)");
}

// The process id keeps test processes running at the same time apart. Within one process the same
// name and extension give the same path, so each use needs its own pair, and the caller removes
// the file.
std::filesystem::path temp_path(const char* name, const char* ext) {
  return std::filesystem::temp_directory_path() / fmt::format("{}{}{}", name, ::getpid(), ext);
}

// Takes the last step of the recipe as the import's own, so nothing may add a step between the
// import and the return. The body is number 0 of that step.
doc::BodyId import_file(test::ToolDriver& t, const std::filesystem::path& path) {
  import_run(t.app(), path);
  t.settle();
  return doc::BodyId{t.document().recipe.steps.back().id, 0};
}

// A closed square of `side` at (x, y) on the plane z = `z`.
doc::Sketch square_at(double x, double y, double side, double z) {
  // The corners are sketch coordinates and only the plane carries the height: square_at(2, 2, 5,
  // 20) covers 2 to 7 in both directions on the cube's top, an area of 25.
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {x, y}, {x + side, y + side}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", fmt::format("{} mm", z)}, {"0", "0", "1"}}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// A circle of `radius` about (x, y) on the plane z = `z`.
doc::Sketch circle_at(double x, double y, double radius, double z) {
  sketch::SketchData data;
  (void)sketch::sketch_add_circle(data, {x, y}, radius);
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", fmt::format("{} mm", z)}, {"0", "0", "1"}}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Two points and one line enclose no area, so the extrude has no profile to take and refuses the
// sketch with the same text as an absent one.
doc::Sketch open_line() {
  sketch::SketchData data;
  const auto a = sketch::sketch_add_point(data, {0, 0});
  const auto b = sketch::sketch_add_point(data, {5, 0});
  EXPECT_TRUE(a && b);
  (void)sketch::sketch_add_line(data, *a, *b);
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xy};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

// Starts from the tool's own slots and fills them by position, one list of picks per slot. Surplus
// lists are dropped, and a slot without a list keeps what the tool gave it.
std::vector<ToolInput> slots_with(K kind, std::vector<std::vector<SelectionItem>> picks) {
  auto slots = s::stl_feature_slots(kind);
  for (std::size_t i = 0; i < picks.size() && i < slots.size(); ++i)
    slots[i].picks = std::move(picks[i]);
  return slots;
}

// Sets up one input of each sort the builds tell apart: a mesh body, an exact body, a closed
// sketch on the cube's top and an open one, with faces of both bodies. The tests call build()
// directly, so no command or panel takes part here.
class StlFeatureBuild : public ::testing::Test {
protected:
  void SetUp() override {
    // The bodies come first because the face lookups below search by the step id of the body they
    // belong to.
    mesh = import_file(t, kKostka);
    cube = {t.add("Kvádr1", test::box_step(10, 10, 10, {40, 0, 0})), 0};
    square = t.add("Náčrt1", square_at(2, 2, 5, 20));
    line = t.add("Náčrt2", open_line());
    top = doc_face_by_normal(app(), mesh.step, 0, {0, 0, 1}, true, 20);
    side_x = doc_face_by_normal(app(), mesh.step, 0, {1, 0, 0}, false, 0);
    cube_top = doc_face_by_normal(app(), cube.step, 0, {0, 0, 1}, true, 10);
    // A lookup that found no face would make later builds refuse for the wrong reason. A fatal
    // failure in SetUp keeps the test body from running at all.
    ASSERT_EQ(top.kind, kSelectionFace);
    ASSERT_EQ(side_x.kind, kSelectionFace);
    ASSERT_EQ(cube_top.kind, kSelectionFace);
  }
  App& app() { return t.app(); }
  SelectionItem body(doc::BodyId b) { return test::body_item(b); }
  SelectionItem sketch_of(doc::StepId step) { return SelectionItem{kSelectionSketch, 0, 0, step, 0}; }
  // Dereferenced without a check, so the item must be a face present in the document, as the ones
  // asserted in SetUp are.
  doc::TopoRef ref_of(const SelectionItem& face) { return *doc_face_ref(app(), face.id, face.index); }

  test::ToolDriver t;
  // The member mesh shares its name with the namespace. mesh:: still works inside the tests,
  // because a name in front of :: is looked up among namespaces and types only.
  doc::BodyId mesh, cube;
  doc::StepId square = 0, line = 0;
  SelectionItem top, side_x, cube_top;
};

// Every face element of a mesh body is the flat-face group of the same index: on the cube and on
// a cylinder's mesh, whose side is one curved group.
TEST_F(StlFeatureBuild, FacePicksAreTheMeshsFlatFaceGroups) {
  const auto cylinder_file = temp_path("kovra_stl_cylinder_", ".stl");
  {
    // The mesh is made from an exact cylinder, written out and imported again, so the groups are
    // compared on a body that went through the STL import just as the cube did.
    const doc::BodyId exact{t.add("Válec1", test::cylinder_step(10, 8, {60, 0, 0})), 0};
    const auto m = s::stl_body_mesh(app(), exact);
    ASSERT_TRUE(m);
    ASSERT_TRUE(mesh::write_stl(cylinder_file, mesh::mesh_body_stl_triangles(*m)));
  }
  const doc::BodyId cylinder = import_file(t, cylinder_file);
  // Can go at once: the checks below read the imported body from the document, not the file.
  std::filesystem::remove(cylinder_file);
  for (const doc::BodyId b : {mesh, cylinder}) {
    SCOPED_TRACE(b.step);
    const auto m = s::stl_body_mesh(app(), b);
    ASSERT_TRUE(m);
    const doc::BodyEntry* entry = doc::doc_body_entry(t.document(), b);
    ASSERT_TRUE(entry && entry->body.elements);
    const auto& faces = entry->body.elements->faces;
    int flat = 0, curved = 0;
    // Walks the document's faces and asks the mesh for the group of the same index. An index
    // without a flat group counts as curved, so the two counts together cover the whole body.
    for (std::uint32_t i = 0; i < faces.size(); ++i) {
      const auto group = mesh::mesh_face_group(*m, i);
      if (!group) {
        ++curved;
        continue;
      }
      ++flat;
      // The reference that a step would store carries a normal as its hint. It has to agree with
      // the group's normal, or the hole would be aimed differently from the face picked.
      const auto ref = doc_face_ref(app(), pack_body_id(b.step, 0), i);
      ASSERT_TRUE(ref && ref->hint && ref->hint->normal) << i;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(group->normal[k], (*ref->hint->normal)[k], 1e-6) << i;
    }
    // The cube has six flat faces and no curved one; the cylinder has its two caps flat and its
    // side as the single curved face.
    EXPECT_EQ(flat, b == mesh ? 6 : 2);
    EXPECT_EQ(curved, b == mesh ? 0 : 1);
    // One past the last index must give no group instead of reading beyond the list.
    EXPECT_FALSE(mesh::mesh_face_group(*m, faces.size()));
  }
  // The curved side refuses a hole.
  const doc::BodyEntry* entry = doc::doc_body_entry(t.document(), cylinder);
  const auto m = s::stl_body_mesh(app(), cylinder);
  // Stops at the first face without a flat group, which on this cylinder is the side; the size
  // test ends the walk if there were none.
  std::uint32_t side = 0;
  while (side < entry->body.elements->faces.size() && mesh::mesh_face_group(*m, side))
    ++side;
  // The third value is the face index and the fourth the packed body id, the same two that
  // doc_face_ref takes.
  const SelectionItem curved{kSelectionFace, 0, side, pack_body_id(cylinder.step, 0), 0};
  EXPECT_EQ(error_of(s::StlFeatureTool(K::hole).build(slots_with(K::hole, {{curved}}), app())),
            "Plocha není rovinná");
}

TEST_F(StlFeatureBuild, RefusalsInOrder) {
  // Each row holds one list of picks per slot. The rows about picks have a valid tolerance and the
  // rows about tolerance have valid picks, so the expected text can come from one cause only.
  struct Case {
    const char* name;
    K kind;
    std::vector<std::vector<SelectionItem>> picks;
    const char* tolerance;
    const char* error;
  };
  // Two rows run the sibling kind: the index 99 goes through the thread and the exact body through
  // the revolve, which answer with the texts the hole and the extrude share with them.
  const Case cases[] = {
      {"hole without a face", K::hole, {{}}, "0.01 mm", "Vyberte rovinnou plochu STL tělesa"},
      {"hole on an exact body",
       K::hole,
       {{cube_top}},
       "0.01 mm",
       "Plocha není na STL tělese (pro přesné těleso: Díra)"},
      {"hole on a face index the mesh lacks",
       K::thread,
       {{SelectionItem{kSelectionFace, 0, 99, top.id, 0}}},
       "0.01 mm",
       "Plocha není rovinná"},
      {"extrude of an open sketch",
       K::extrude,
       {{sketch_of(line)}, {body(mesh)}},
       "0.01 mm",
       "Vyberte profil (náčrt)"},
      {"extrude without a body", K::extrude, {{sketch_of(square)}, {}}, "0.01 mm", "Vyberte STL těleso"},
      {"extrude into an exact body",
       K::revolve,
       {{sketch_of(square)}, {body(cube)}},
       "0.01 mm",
       "Těleso není STL"},
      {"pattern of an exact body", K::pattern, {{body(cube)}}, "0.01 mm", "Těleso není STL"},
      {"mirror without a body", K::mirror, {{}}, "0.01 mm", "Vyberte STL těleso"},
      {"a zero tolerance", K::hole, {{top}}, "0 mm", "Přesnost musí být kladná"},
      {"a negative tolerance", K::pattern, {{body(mesh)}}, "-1", "Přesnost musí být kladná"},
      {"a tolerance that does not resolve", K::mirror, {{body(mesh)}}, "x", "Přesnost: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tool for each row, so a tolerance typed for one case does not reach the next.
    auto tool = s::stl_feature_tool_new(c.kind);
    tool->tolerance.text = c.tolerance;
    const std::string error = error_of(tool->build(slots_with(c.kind, c.picks), app()));
    // Compared as a prefix because the tolerance "x" gives "Přesnost: " followed by the reason it
    // did not resolve, and that wording is not fixed here.
    EXPECT_TRUE(error.starts_with(c.error)) << error;
  }
}

TEST_F(StlFeatureBuild, FieldErrorsNameTheirField) {
  struct Case {
    K kind;
    // A pointer to member lets one loop spoil a different field in each row.
    ui::ValueField s::StlFeatureTool::*field;
    const char* prefix;
  };
  // The depth appears twice on purpose of its label: the same field is reported as "Délka" for a
  // thread and "Hloubka" for a hole.
  const Case cases[] = {
      {K::hole, &s::StlFeatureTool::offset_x, "Posun X: "},
      {K::thread, &s::StlFeatureTool::offset_y, "Posun Y: "},
      {K::hole, &s::StlFeatureTool::diameter, "Průměr: "},
      {K::thread, &s::StlFeatureTool::pitch, "Stoupání: "},
      {K::thread, &s::StlFeatureTool::depth, "Délka: "},
      {K::hole, &s::StlFeatureTool::depth, "Hloubka: "},
      {K::extrude, &s::StlFeatureTool::distance, "Vzdálenost: "},
      {K::revolve, &s::StlFeatureTool::angle, "Úhel: "},
      {K::pattern, &s::StlFeatureTool::count, "Počet: "},
      {K::pattern, &s::StlFeatureTool::spacing, "Rozestup: "},
      {K::mirror, &s::StlFeatureTool::plane_position, "Poloha: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Only the row's field gets the unfinished expression "2 *". The others keep their defaults,
    // which resolve, so the label in the error has to be that field's.
    auto tool = s::stl_feature_tool_new(c.kind);
    ((*tool).*c.field).text = "2 *";
    // The picks must be valid for the kind, otherwise the refusal of a pick could stand in for the
    // error of the field.
    std::vector<std::vector<SelectionItem>> picks;
    if (c.kind == K::hole || c.kind == K::thread)
      picks = {{top}};
    else if (c.kind == K::extrude || c.kind == K::revolve)
      picks = {{sketch_of(square)}, {body(mesh)}};
    else
      picks = {{body(mesh)}};
    const std::string error = error_of(tool->build(slots_with(c.kind, picks), app()));
    // The text must also be longer than the label, which proves that a reason follows it.
    EXPECT_TRUE(error.starts_with(c.prefix) && error.size() > std::string_view(c.prefix).size()) << error;
  }
}

TEST_F(StlFeatureBuild, PayloadsOfEveryKind) {
  // Builds with a new tool after `set` has changed it. A refusal is reported with its text and an
  // empty step is returned, so the helper itself never dereferences a missing result.
  const auto step_of = [&](K kind, std::vector<std::vector<SelectionItem>> picks,
                           const std::function<void(s::StlFeatureTool&)>& set) {
    auto tool = s::stl_feature_tool_new(kind);
    set(*tool);
    const ToolOutcome out = tool->build(slots_with(kind, std::move(picks)), app());
    const auto* step = std::get_if<ToolNewStep>(&out);
    EXPECT_TRUE(step) << error_of(out);
    return step ? *step : ToolNewStep{};
  };
  // std::get throws if the step holds another kind, which gtest reports as a failure of the test.
  const auto feature_of = [](const ToolNewStep& step) { return std::get<doc::StlFeature>(step.kind); };

  // Hole defaults: one point at the face's centroid.
  doc::Hole hole;
  hole.face = doc::PlaneRef{ref_of(top)};
  // The top spans 0 to 20 in x and y at z = 20, so its centroid is (10, 10, 20). Coordinates are
  // written as bare numbers while typed lengths keep their unit, and the comparison is on the
  // texts themselves.
  hole.points = {doc::PointRef{doc::ExprVec3{"10", "10", "20"}}};
  hole.kind = doc::HoleSimple{};
  hole.diameter = "5 mm";
  hole.extent = doc::Extent{doc::ExprText{"10 mm"}};
  hole.tip_angle = "0";
  ToolNewStep step = step_of(K::hole, {{top}}, [](auto&) {});
  EXPECT_EQ(step.label, "Díra");
  // The payload names the target body, the feature and the tolerance text; "0.01 mm" is the tool's
  // default, as nothing has set it.
  EXPECT_EQ(feature_of(step), (doc::StlFeature{mesh, hole, "0.01 mm"}));
  // Through: extent all; 5 mm along +X on a +Z face.
  step = step_of(K::hole, {{top}}, [](auto& tool) {
    tool.through = true;
    tool.offset_x.text = "5 mm";
  });
  // The depth field still holds its "10 mm", but with the through option on it must not reach the
  // payload.
  hole.extent = doc::Extent{doc::ExtentAll{}};
  // 10 + 5 = 15 along X; the other two coordinates stay at the centroid.
  hole.points = {doc::PointRef{doc::ExprVec3{"15", "10", "20"}}};
  EXPECT_EQ(feature_of(step), (doc::StlFeature{mesh, hole, "0.01 mm"}));
  // On the +X face u comes from Y: Posun X moves along +Y, Posun Y along +Z.
  step = step_of(K::hole, {{side_x}}, [](auto& tool) {
    tool.offset_x.text = "5 mm";
    tool.offset_y.text = "-2 mm";
  });
  // From the centroid (20, 10, 10) of the +X face: 10 + 5 = 15 in Y and 10 - 2 = 8 in Z, while x
  // stays on the face.
  EXPECT_EQ(std::get<doc::Hole>(feature_of(step).feature).points,
            (std::vector{doc::PointRef{doc::ExprVec3{"20", "15", "8"}}}));

  // Only the side of the thread is changed, and it arrives as the last value of the payload.
  // Diameter, pitch and length are the defaults for this kind.
  step = step_of(K::thread, {{top}}, [](auto& tool) { tool.internal = false; });
  EXPECT_EQ(step.label, "Závit");
  EXPECT_EQ(feature_of(step).feature,
            (doc::StlFeatureKind{doc::StlThread{doc::PlaneRef{ref_of(top)},
                                                doc::PointRef{doc::ExprVec3{"10", "10", "20"}}, "6 mm",
                                                "1 mm", "10 mm", false}}));

  // The sketch is referred to by its step and not copied. Only the operation is set by the test;
  // one direction, 5 mm and the zero angles are what the tool supplies.
  doc::Extrude extrude{doc::ProfileSel{doc::ProfileSketch{doc::StepRef{square}, {}}},
                       doc::DirectionOne{},
                       doc::Extent{doc::ExprText{"5 mm"}},
                       "0",
                       "0",
                       doc::Operation::cut,
                       {}};
  step = step_of(K::extrude, {{sketch_of(square)}, {body(mesh)}},
                 [](auto& tool) { tool.operation = doc::Operation::cut; });
  EXPECT_EQ(step.label, "Vysunutí");
  EXPECT_EQ(feature_of(step), (doc::StlFeature{mesh, extrude, "0.01 mm"}));

  // Axis number 1 must come out as the origin's Y axis. The full turn of 360 deg and the join are
  // defaults.
  step = step_of(K::revolve, {{sketch_of(square)}, {body(mesh)}}, [](auto& tool) { tool.axis = 1; });
  EXPECT_EQ(step.label, "Rotace");
  EXPECT_EQ(feature_of(step).feature,
            (doc::StlFeatureKind{doc::Revolve{doc::ProfileSel{doc::ProfileSketch{doc::StepRef{square}, {}}},
                                              doc::AxisRef{doc::OriginAxis::y},
                                              doc::RevolveExtent{doc::ExprText{"360 deg"}},
                                              false,
                                              doc::Operation::join,
                                              {}}}));

  // Untouched, the pattern runs along X with three pieces 30 mm apart.
  step = step_of(K::pattern, {{body(mesh)}}, [](auto&) {});
  EXPECT_EQ(step.label, "Pole STL");
  EXPECT_EQ(feature_of(step).feature,
            (doc::StlFeatureKind{doc::StlPattern{doc::AxisRef{doc::OriginAxis::x}, "3", "30 mm"}}));

  // The typed position becomes the x of the plane's origin and its normal is +X, the axis used
  // when none is chosen. The text "23 mm" is passed on as typed.
  step = step_of(K::mirror, {{body(mesh)}}, [](auto& tool) { tool.plane_position.text = "23 mm"; });
  EXPECT_EQ(step.label, "Zrcadlit STL");
  EXPECT_EQ(feature_of(step).feature, (doc::StlFeatureKind{doc::StlMirror{doc::PlaneRef{
                                          doc::PlaneExplicit{{"23 mm", "0", "0"}, {"1", "0", "0"}}}}}));
}

TEST(StlFeatureFrame, TheInPlaneFrameOfANormal) {
  struct Case {
    mesh::Vec3 n, u, v;
  };
  // In each row u × v gives back n. For n = -Y, (1, 0, 0) × (0, 0, 1) = (0, -1, 0). A sign wrong
  // in u or v would turn the offsets typed for a hole into a mirrored position.
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const s::FaceFrame f = s::face_frame(c.n);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.u[k], c.u[k], 1e-12);
      EXPECT_NEAR(f.v[k], c.v[k], 1e-12);
    }
  }
}

TEST_F(StlFeatureBuild, TheDepthHandleFollowsTheKindAndTheSide) {
  struct Case {
    K kind;
    bool through, internal;
    std::optional<float> dz; // the handle's direction along Z; none: no handle
  };
  // A hole and an internal thread go into the body, against the +Z normal; an external thread
  // grows out along it. A through hole has no depth to drag, and the extrude offers no handle
  // here.
  const Case cases[] = {{K::hole, false, true, -1.0f},
                        {K::hole, true, true, std::nullopt},
                        {K::thread, false, true, -1.0f},
                        {K::thread, false, false, 1.0f},
                        {K::extrude, false, true, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto tool = s::stl_feature_tool_new(c.kind);
    tool->through = c.through;
    tool->internal = c.internal;
    const auto slots = c.kind == K::extrude ? slots_with(c.kind, {{sketch_of(square)}, {body(mesh)}})
                                            : slots_with(c.kind, {{top}});
    const auto handles = tool->handles(slots, app());
    if (!c.dz) {
      EXPECT_TRUE(handles.empty());
      continue;
    }
    ASSERT_EQ(handles.size(), 1u);
    // The handle starts at the face's centroid, the point where a hole without offsets is placed.
    EXPECT_EQ(handles[0].base, (std::array<float, 3>{10, 10, 20}));
    EXPECT_EQ(handles[0].direction, (std::array<float, 3>{0, 0, *c.dz}));
    EXPECT_DOUBLE_EQ(handles[0].value, 10.0);
    // Dragging writes into the same text field that the panel edits, with the unit added: 12.5
    // becomes "12.5 mm".
    tool->set_handle_value(0, 12.5);
    EXPECT_EQ(tool->depth.text, "12.5 mm");
    // A text that does not resolve keeps the handle on screen with the value 0 and locks it, so a
    // drag cannot overwrite what the user is typing.
    tool->depth.text = "nic";
    EXPECT_DOUBLE_EQ(tool->handles(slots, app())[0].value, 0.0);
    EXPECT_TRUE(tool->handle_info(0).locked);
  }
}

TEST_F(StlFeatureBuild, TheFaceGroupIsWorkedOutOncePerFace) {
  auto tool = s::stl_feature_tool_new(K::hole);
  const auto slots = slots_with(K::hole, {{top}});
  // Mimics the frames of a running tool: five rounds of build and handles make ten requests for
  // the group of one face.
  for (int frame = 0; frame < 5; ++frame) {
    (void)tool->build(slots, app());
    (void)tool->handles(slots, app());
  }
  EXPECT_EQ(tool->face_group_lookups, 1u);
  (void)tool->build(slots_with(K::hole, {{side_x}}), app());
  (void)tool->build(slots_with(K::hole, {{side_x}}), app());
  // The second build gets a newly made slot list with an equal pick and adds no lookup, so what
  // counts is the face picked and not the list that holds it.
  EXPECT_EQ(tool->face_group_lookups, 2u);
}

TEST(StlFeatureDemo, TheCommandsRefuseTheDemoDocument) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  const std::pair<const char*, const char*> cases[] = {
      {"stl_hole", "Díra do STL: jen ve skutečném dokumentu"},
      {"stl_thread", "Závit do STL: jen ve skutečném dokumentu"},
      {"stl_extrude", "Vysunutí do STL: jen ve skutečném dokumentu"},
      {"stl_revolve", "Rotace do STL: jen ve skutečném dokumentu"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    // Cleared first, so a message left by the previous command cannot satisfy the check.
    app->status.reset();
    run_command(*app, command);
    EXPECT_FALSE(app->tool_session);
    ASSERT_TRUE(app->status);
    EXPECT_EQ(app->status->text, text);
  }
}

// End to end ------------------------------------------------------------------------------------------

double volume_of(test::ToolDriver& t, doc::BodyId b) {
  return test::any_body_volume(t.document(), b);
}

// Open edges of an STL file as admesh counts them.
std::optional<int> admesh_open_edges(const std::filesystem::path& path) {
  // Gives no value both when admesh is not on the PATH and when its output has neither line. The
  // caller asserts on the value, so the test needs admesh installed.
  const auto admesh = platform::find_on_path("admesh");
  if (!admesh)
    return std::nullopt;
  const platform::ProgramRun run = platform::run_program(*admesh, {path.string()});
  // The matches point into run.output, so run has to outlive m.
  std::smatch m;
  // The count of fixed edges is tried first, and the line with open edges is searched for only if
  // that is absent. Either one is 0 for a mesh that is already closed.
  if (!std::regex_search(run.output, m, std::regex(R"(Edges fixed\s*:\s*([0-9]+))")) &&
      !std::regex_search(run.output, m, std::regex(R"(Number of open edges\s*:\s*([0-9]+))")))
    return std::nullopt;
  return std::stoi(m[1]);
}

TEST(StlFeatureEndToEnd, AThroughHoleDownTheCube) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_file(t, kKostka);
  doc::Document& d = t.document();
  // The body is selected before the command although the hole wants a face. After the click the
  // slot must hold the face alone, which the checks on inputs[0] confirm.
  t.app().selection = {test::body_item(kostka)};
  t.command("stl_hole");
  ASSERT_TRUE(t.app().tool_session);
  const SelectionItem top = doc_face_by_normal(t.app(), kostka.step, 0, {0, 0, 1}, true, 20);
  ASSERT_TRUE(t.click_item(top));
  ASSERT_EQ(t.app().tool_session->inputs[0].picks.size(), 1u);
  EXPECT_EQ(t.app().tool_session->inputs[0].picks[0].kind, kSelectionFace);
  // With the through option ticked the depth plays no part, so the bore's length is the cube's
  // full 20 mm.
  ASSERT_TRUE(t.tick("Skrz"));
  ASSERT_TRUE(t.type_into("Průměr", "5"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  // The import and the hole, nothing else: previews shown while the tool was open must not leave
  // steps behind.
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  EXPECT_EQ(d.recipe.steps[1].name, "Díra1");
  // The bore is a polygon within the chord tolerance of the circle: its area lies between the
  // circle's and that of the polygon whose sides sag 0.01 mm.
  const double r = 2.5, h = 20.0, full = std::numbers::pi * r * r * h;
  // A polygon with sag d keeps at least (1 - d/r)² of the circle's area, so it loses at most about
  // 2d/r. Here the bore is 392.7 mm³ and the slack 392.7 × 2 × 0.01 / 2.5 = 3.14 mm³.
  const double slack = full * 2 * 0.01 / r;
  const double v = volume_of(t, kostka);
  EXPECT_NEAR(v, 8000.0 - full, slack);

  const auto path = temp_path("kovra_stl_hole_", ".kovra");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  // Compared with the volume measured before saving and not with the closed form, so the bound can
  // be far tighter: the reopened document has to give the same polygon. The body id still holds
  // because the step ids are saved.
  EXPECT_NEAR(test::any_body_volume(reopened->document(), kostka), v, 1e-6);
  reopened.reset();

  const auto stl = temp_path("kovra_stl_hole_", ".stl");
  const auto shape = body_export_shape(t.app(), kostka);
  ASSERT_TRUE(shape);
  ASSERT_TRUE(mesh::write_stl(stl, mesh::mesh_body_stl_triangles(*shape)));
  const auto open = admesh_open_edges(stl);
  // Removed before the assertions, as a failed ASSERT returns at once and would leave the file
  // behind.
  std::filesystem::remove(stl);
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, 0);
}

TEST(StlFeatureEndToEnd, ASquareExtrudedOntoTheCubeThenAThreadedPin) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_file(t, kKostka);
  const doc::StepId square = t.add("Náčrt1", square_at(2, 2, 5, 20));
  doc::Document& d = t.document();
  // The sketch and the body fill both slots from the selection, so the distance is all that
  // remains to type.
  t.app().selection = {SelectionItem{kSelectionSketch, 0, 0, square, 0}, test::body_item(kostka)};
  t.command("stl_extrude");
  ASSERT_TRUE(t.app().tool_session);
  ASSERT_TRUE(t.type_into("Vzdálenost", "3"));
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe.steps.back().name, "Vysunutí1");
  // 5 × 5 × 3 = 75 mm³ on top of the cube's 8000. The walls are flat, so no allowance for chords
  // is needed.
  EXPECT_NEAR(volume_of(t, kostka), 8000.0 + 75.0, 1e-3);

  // A pin Ø6 × 10 on the top, then an external thread on the pin's top face.
  const doc::StepId circle = t.add("Náčrt2", circle_at(13, 13, 3, 20));
  // The circle spans 10 to 16 in x and y and the square 2 to 7, so the two bosses do not overlap
  // and their volumes simply add up.
  t.app().selection = {SelectionItem{kSelectionSketch, 0, 0, circle, 0}, test::body_item(kostka)};
  t.command("stl_extrude");
  ASSERT_TRUE(t.type_into("Vzdálenost", "10"));
  t.enter();
  t.settle();
  const double with_pin = volume_of(t, kostka);
  // The pin adds 282.7 mm³, with the same chord allowance as for a bore: 282.7 × 2 × 0.01 / 3 =
  // 1.9 mm³.
  EXPECT_NEAR(with_pin, 8075.0 + std::numbers::pi * 9 * 10, std::numbers::pi * 9 * 10 * 2 * 0.01 / 3);
  // The height of 30 singles out the pin's end: the cube's top at 20 and the square boss at 23
  // face +Z as well.
  const SelectionItem pin_top = doc_face_by_normal(t.app(), kostka.step, 0, {0, 0, 1}, true, 30);
  ASSERT_EQ(pin_top.kind, kSelectionFace);
  t.command("stl_thread");
  ASSERT_TRUE(t.app().tool_session);
  t.app().tool_session->inputs[0].picks = {pin_top};
  ASSERT_TRUE(t.click_panel_text("Vnější (čep)"));
  // Reads the tool itself to prove that the click on the panel reached its field; otherwise an
  // internal thread would be built and only the later checks on volume would hint at it.
  auto* tool = dynamic_cast<s::StlFeatureTool*>(t.app().tool_session->tool.get());
  ASSERT_TRUE(tool);
  EXPECT_FALSE(tool->internal);
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session) << (t.app().status ? t.app().status->text : "");
  const doc::StepStatus status = doc::doc_step_status(d, d.recipe.steps.back().id);
  EXPECT_EQ(status.kind, doc::StepStatus::Kind::Done) << status.text;
  // The external thread grows out of the pin's top along its normal, a rod as long as the thread,
  // no thicker than its diameter.
  const auto m = s::stl_body_mesh(t.app(), kostka);
  ASSERT_TRUE(m);
  const auto box = mesh::mesh_bounding_box(*m);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->max[2], 30.0 + 10.0, 0.05);
  const double added = volume_of(t, kostka) - with_pin;
  // The bounds are 70.7 and 282.7 mm³, a quarter of the full Ø6 × 10 rod and the whole of it. They
  // show that material was added, and no more than the thread's outer diameter allows, without
  // fixing the exact profile.
  EXPECT_GT(added, 0.5 * std::numbers::pi * 9 * 10 * 0.5);
  EXPECT_LT(added, std::numbers::pi * 9 * 10);
  const auto path = temp_path("kovra_stl_extrude_", ".kovra");
  t.save(path);
  auto reopened = test::ToolDriver::reopened(path);
  std::filesystem::remove(path);
  EXPECT_NEAR(test::total_volume(reopened->document()), test::total_volume(d), 1e-6);
}

// Bad input: nothing enters the recipe or the history, the tool stays open with the build's text.
TEST(StlFeatureEndToEnd, BadInputAddsNoStep) {
  test::ToolDriver t;
  const doc::BodyId kostka = import_file(t, kKostka);
  const doc::BodyId cube{t.add("Kvádr1", test::box_step(10, 10, 10, {40, 0, 0})), 0};
  // Looked up while the exact body still exists. The deletion below leaves this pick pointing to a
  // body that is gone, and the tool has to refuse it, not fail on it.
  const SelectionItem gone_top = doc_face_by_normal(t.app(), cube.step, 0, {0, 0, 1}, true, 10);
  const doc::StepId line = t.add("Náčrt1", open_line());
  t.add("Smazání1", doc::DeleteBodies{{cube}});
  doc::Document& d = t.document();
  const SelectionItem top = doc_face_by_normal(t.app(), kostka.step, 0, {0, 0, 1}, true, 20);
  struct Case {
    const char* command;
    std::vector<SelectionItem> selection;
    const char* tolerance; // typed, or none
    const char* status;
  };
  // The status line is the command's title, a colon and the text from build().
  const Case cases[] = {
      {"stl_hole", {gone_top}, nullptr, "Díra do STL: Plocha není na STL tělese (pro přesné těleso: Díra)"},
      {"stl_extrude",
       {SelectionItem{kSelectionSketch, 0, 0, line, 0}, test::body_item(kostka)},
       nullptr,
       "Vysunutí do STL: Vyberte profil (náčrt)"},
      {"stl_hole", {top}, "0", "Díra do STL: Přesnost musí být kladná"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A copy and not a reference, since the document's own recipe is what might change.
    const doc::Recipe before = d.recipe;
    const std::size_t undo = d.undo.size();
    t.app().selection = c.selection;
    t.command(c.command);
    ASSERT_TRUE(t.app().tool_session);
    if (c.tolerance) {
      ASSERT_TRUE(t.type_into("Přesnost", c.tolerance));
    }
    t.enter();
    ASSERT_TRUE(t.app().status);
    EXPECT_EQ(t.app().status->text, c.status);
    EXPECT_TRUE(t.app().tool_session);
    // Closes the tool so that the next command starts without a session. The recipe and the undo
    // history are compared after this, which covers the cancelling too.
    t.escape();
    EXPECT_EQ(d.recipe, before);
    EXPECT_EQ(d.undo.size(), undo);
  }
}

} // namespace
} // namespace kovra::app
