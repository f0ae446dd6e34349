// Construction plane, axis and point steps: whole designs through the document and the real
// evaluator for the elements built on the origin, and single steps over kernel solids and mesh
// bodies for those built on faces and edges.

#include "kovra-eval/src/steps/construct.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::eval {
namespace {

using test::expect_near3;
using test::Scene;

// Checks the plane, axis and point that construction steps produce, including their frame, centre
// and display size, and the messages for impossible input. Single steps run on a Scene: bodies or
// earlier outputs are added under step numbers, evaluate swaps in the step's kind and runs it, and
// expect_plane or expect_axis compares the returned Made. Other tests insert steps into a
// document, where elements refer to earlier steps by id, so insertion order matters. kBody is the
// step number under which the scenes here put their main body, and references to its faces and
// edges are built from it.
constexpr doc::StepId kBody = 5;

// What a construction step made, or its error.
struct Made {
  // Set when the step succeeded. Otherwise it is empty and the error holds the step's message, so
  // tests check this first.
  std::optional<ConstructElem> elem;
  std::string error;
  std::vector<std::string> warnings;
};

// Replaces the scene's step kind and runs it through the built-in routines, so one scene serves
// many cases in turn. A step that succeeds must also make and remove no bodies, which is checked
// here for each caller.
Made evaluate(Scene& s, doc::StepKind kind) {
  s.step.kind = std::move(kind);
  // Evaluation writes warnings into this context. They are copied out before the error check, so a
  // failed step keeps its warnings too.
  const auto ctx = s.ctx();
  const auto out = evaluate_step(builtin_step_routines(), StepEnv{}, ctx);
  Made made;
  made.warnings = ctx.warnings;
  if (!out) {
    made.error = out.error();
    return made;
  }
  EXPECT_TRUE((*out)->bodies.empty());
  EXPECT_TRUE((*out)->removed.empty());
  const ConstructElem* elem = step_output_construct(**out);
  EXPECT_NE(elem, nullptr);
  if (elem)
    made.elem = *elem;
  return made;
}

// Reads three consecutive numbers of the packed geometry. A plane holds its origin at 0, normal at
// 3 and x direction at 6; an axis holds its origin at 0 and direction at 3; a point holds its
// place at 0.
Vec3d geom3(const ConstructElem& e, std::size_t at) {
  return {e.geom[at], e.geom[at + 1], e.geom[at + 2]};
}

// Compares a whole plane element, with one tolerance for positions, directions and size alike. The
// fatal assertion leaves just this helper, so a table loop goes on to its next case after a failed
// one.
void expect_plane(const Made& m, const Vec3d& origin, const Vec3d& normal, const Vec3d& x_dir,
                  const Vec3d& center, double size, const std::string& what, double tol = 1e-9) {
  ASSERT_TRUE(m.elem.has_value()) << what << ": " << m.error;
  EXPECT_EQ(m.elem->kind, ConstructKind::plane) << what;
  expect_near3(geom3(*m.elem, 0), origin, tol, what + " origin");
  expect_near3(geom3(*m.elem, 3), normal, tol, what + " normal");
  expect_near3(geom3(*m.elem, 6), x_dir, tol, what + " x_dir");
  expect_near3(m.elem->center, center, tol, what + " centre");
  EXPECT_NEAR(m.elem->size, size, tol) << what;
}

doc::AxisRef explicit_axis(Vec3d o, Vec3d d) {
  const auto t = [](double v) { return doc::ExprText(std::to_string(v)); };
  return doc::AxisExplicit{{t(o[0]), t(o[1]), t(o[2])}, {t(d[0]), t(d[1]), t(d[2])}};
}
// A point given by coordinates is three expressions, written with the same six decimals as the
// axis above.
doc::PointRef explicit_point(Vec3d p) {
  const auto t = [](double v) { return doc::ExprText(std::to_string(v)); };
  return doc::ExprVec3{t(p[0]), t(p[1]), t(p[2])};
}
// The normal is passed on as given, not scaled to unit length here.
doc::PlaneRef explicit_plane(Vec3d o, Vec3d n) {
  const auto t = [](double v) { return doc::ExprText(std::to_string(v)); };
  return doc::PlaneExplicit{{t(o[0]), t(o[1]), t(o[2])}, {t(n[0]), t(n[1]), t(n[2])}};
}

// A whole design: planes, axes and points on the origin and on each other, evaluated by the
// document with the engine's evaluator.
TEST(Construct, OriginElementsThroughTheDocument) {
  auto document = doc::doc_new(make_step_evaluator(0.05));
  auto& d = *document;
  const auto offset = doc::doc_insert_new_step(
      d, "Rovina", doc::ConstructPlane{doc::PlaneOffset{doc::OriginPlane::xy, "10"}});
  // An offset from another construction plane is measured along that plane's normal: 10 - 4 puts
  // this one at z = 6.
  const auto again = doc::doc_insert_new_step(
      d, "Rovina", doc::ConstructPlane{doc::PlaneOffset{doc::StepRef{offset}, "-4"}});
  const auto axis = doc::doc_insert_new_step(
      d, "Osa", doc::ConstructAxis{doc::AxisTwoPlanes{doc::OriginPlane::xy, doc::OriginPlane::xz}});
  const auto origin =
      doc::doc_insert_new_step(d, "Bod",
                               doc::ConstructPoint{doc::PointThreePlanes{
                                   doc::OriginPlane::xy, doc::OriginPlane::xz, doc::OriginPlane::yz}});
  // The second point is 20 mm up the z axis. Two points give an axis centred halfway, at z = 10,
  // with a size of 0.6 times their distance, here 12.
  const auto two_points = doc::doc_insert_new_step(
      d, "Osa", doc::ConstructAxis{doc::AxisTwoPoints{doc::PointOrigin{}, doc::ExprVec3{"0", "0", "2 cm"}}});
  // Uses two earlier steps at once: the z axis just made and the plane at z = 6, which meet at (0,
  // 0, 6).
  const auto point_on_axis = doc::doc_insert_new_step(
      d, "Bod", doc::ConstructPoint{doc::PointEdgeAndPlane{doc::StepRef{two_points}, doc::StepRef{again}}});
  // Equal points give no direction. The step is inserted all the same, and its failure must show
  // in its status without disturbing the others.
  const auto broken = doc::doc_insert_new_step(
      d, "Osa", doc::ConstructAxis{doc::AxisTwoPoints{doc::PointOrigin{}, doc::PointOrigin{}}});

  // Fetches a step's element as a copy. A missing result is recorded as a failure and a default
  // element returned, so the remaining checks still run.
  const auto elem = [&](doc::StepId id) {
    const auto out = doc::doc_step_result(d, id);
    EXPECT_NE(out, nullptr) << id << ": " << doc::doc_step_status(d, id).text;
    const ConstructElem* e = out ? step_output_construct(*out) : nullptr;
    EXPECT_NE(e, nullptr);
    return e ? *e : ConstructElem{};
  };
  const auto p = elem(offset);
  EXPECT_EQ(p.kind, ConstructKind::plane);
  expect_near3(geom3(p, 0), {0, 0, 10});
  expect_near3(geom3(p, 3), {0, 0, 1});
  expect_near3(geom3(p, 6), {1, 0, 0});
  expect_near3(p.center, {0, 0, 10});
  // A plane built on an origin plane has no face or points to take an extent from, so its size is
  // 0.
  EXPECT_EQ(p.size, 0);
  expect_near3(geom3(elem(again), 0), {0, 0, 6});

  const auto a = elem(axis);
  EXPECT_EQ(a.kind, ConstructKind::axis);
  expect_near3(geom3(a, 0), {0, 0, 0});
  // The direction is the cross product of the planes' normals in the order given: (0, 0, 1) × (0,
  // -1, 0) = (1, 0, 0). Swapping the planes would reverse it.
  expect_near3(geom3(a, 3), {1, 0, 0});

  const auto o = elem(origin);
  EXPECT_EQ(o.kind, ConstructKind::point);
  expect_near3(geom3(o, 0), {0, 0, 0});
  expect_near3(o.center, {0, 0, 0});

  const auto tp = elem(two_points);
  expect_near3(geom3(tp, 0), {0, 0, 0});
  expect_near3(geom3(tp, 3), {0, 0, 1});
  expect_near3(tp.center, {0, 0, 10});
  EXPECT_NEAR(tp.size, 12, 1e-12);

  expect_near3(geom3(elem(point_on_axis), 0), {0, 0, 6});

  // Each kind goes through a cache entry and comes back with its meaningful numbers.
  for (const doc::StepId id : {offset, axis, origin, two_points}) {
    // The round trip must restore a construction element without the document, from the bytes
    // alone.
    const auto out = doc::doc_step_result(d, id);
    const auto bytes = doc::evaluator_store_output(*d.evaluator, out);
    ASSERT_TRUE(bytes.has_value()) << id;
    const auto back = doc::evaluator_load_output(*d.evaluator, *bytes);
    ASSERT_TRUE(back.has_value()) << id;
    const ConstructElem* was = step_output_construct(*out);
    const ConstructElem* now = step_output_construct(**back);
    ASSERT_NE(now, nullptr) << id;
    EXPECT_EQ(now->kind, was->kind);
    // How many of the packed numbers count depends on the kind: three vectors for a plane, two for
    // an axis, one for a point. Numbers past that carry no meaning and are not compared.
    const std::size_t meaningful = was->kind == ConstructKind::plane  ? 9
                                   : was->kind == ConstructKind::axis ? 6
                                                                      : 3;
    for (std::size_t i = 0; i < meaningful; ++i)
      EXPECT_EQ(now->geom[i], was->geom[i]) << id << " geom " << i;
    // Compared exactly, with no tolerance: storing must not round the numbers.
    EXPECT_EQ(now->center, was->center);
    EXPECT_EQ(now->size, was->size);
    EXPECT_TRUE((*back)->bodies.empty());
  }

  // A failed step leaves no output, and its reason is found in the step's status.
  EXPECT_EQ(doc::doc_step_result(d, broken), nullptr);
  const auto status = doc::doc_step_status(d, broken);
  EXPECT_EQ(status.kind, doc::StepStatus::Kind::Error);
  EXPECT_NE(status.text.find("špatné zadání: nulový směr"), std::string::npos) << status.text;
}

TEST(Construct, PlaneMethods) {
  Scene s;
  // The box has one corner at the origin and reaches (10, 20, 30), so faces and edges can be found
  // by points known to lie on them.
  s.add_exact(kBody, occt::shape_make_box(10, 20, 30));
  const auto& box = s.body(kBody);
  const std::size_t top = test::face_at(box, {5, 10, 30});
  const std::size_t bottom_edge = test::edge_between(box, {0, 0, 0}, {10, 0, 0});
  const auto& solid = std::get<ExactSolid>(body_geom_holder(box)->geom);
  // The kernel numbers edges from 1 while the test helpers count from 0, hence the + 1. Which way
  // the edge runs is up to the kernel, so the expected end point and direction are asked for at
  // parameter 1, not written down.
  const auto edge_end =
      occt::shape_edge_tangent(solid.shape_unchecked(), static_cast<std::int32_t>(bottom_edge + 1), 1);
  // The centroid of (0, 0), (10, 0) and (0, 10) is at 10/3 in both coordinates.
  const double third = 10.0 / 3;
  // The size reaches 1.2 times as far as the farthest corner. From the centroid to (10, 0) is
  // hypot(20/3, 10/3) ≈ 7.45, which gives about 8.94.
  const double reach = 1.2 * std::hypot(20.0 / 3, 10.0 / 3);
  // Crossing planes are halved by the difference of their unit normals: (0, 0, 1) - (1, 0, 0),
  // scaled to length 1, is (-s2, 0, s2).
  const double s2 = std::numbers::sqrt2 / 2;

  struct Case {
    const char* what;
    doc::ConstructPlane method;
    Vec3d origin, normal, x_dir, center;
    double size;
  };
  // Turns follow the right-hand rule about the axis: the base normal z about x by 90 becomes (0,
  // -1, 0). The base depends on how the axis is given, so the origin's z axis starts from (0, -1,
  // 0) while an explicit axis along z starts from (0, 1, 0). A midplane's centre is the mean of
  // the two centres, which may differ from its origin: (0, 0, 0) and (3, 4, 10) give (1.5, 2, 5).
  const Case cases[] = {
      {"at_angle about x by 90",
       doc::PlaneAtAngle{doc::OriginAxis::x, "90"},
       {0, 0, 0},
       {0, -1, 0},
       {1, 0, 0},
       {0, 0, 0},
       0},
      {"at_angle about z by 0",
       doc::PlaneAtAngle{doc::OriginAxis::z, "0"},
       {0, 0, 0},
       {0, -1, 0},
       {0, 0, 1},
       {0, 0, 0},
       0},
      // An explicit axis along z has the base normal z × (1, 0, 0) = (0, 1, 0).
      {"at_angle about an explicit z axis by 0",
       doc::PlaneAtAngle{explicit_axis({1, 2, 0}, {0, 0, 5}), "0"},
       {1, 2, 0},
       {0, 1, 0},
       {0, 0, 1},
       {1, 2, 0},
       0},
      {"at_angle about an explicit z axis by 90",
       doc::PlaneAtAngle{explicit_axis({1, 2, 0}, {0, 0, 5}), "90"},
       {1, 2, 0},
       {-1, 0, 0},
       {0, 0, 1},
       {1, 2, 0},
       0},
      // A short unnormalised direction still picks its helper axis on the unit direction.
      {"at_angle about a short x axis",
       doc::PlaneAtAngle{explicit_axis({0, 0, 0}, {0.5, 0, 0}), "0"},
       {0, 0, 0},
       {0, 0, 1},
       {1, 0, 0},
       {0, 0, 0},
       0},
      {"midplane of planes facing each other",
       doc::PlaneMidplane{explicit_plane({0, 0, 0}, {0, 0, 1}), explicit_plane({3, 4, 10}, {0, 0, -1})},
       {0, 0, 5},
       {0, 0, 1},
       {1, 0, 0},
       {1.5, 2, 5},
       0},
      {"midplane of planes facing the same way",
       doc::PlaneMidplane{explicit_plane({0, 0, 0}, {0, 0, 1}), explicit_plane({0, 0, 10}, {0, 0, 1})},
       {0, 0, 5},
       {0, 0, 1},
       {1, 0, 0},
       {0, 0, 5},
       0},
      {"midplane of crossing planes",
       doc::PlaneMidplane{doc::OriginPlane::xy, doc::OriginPlane::yz},
       {0, 0, 0},
       {-s2, 0, s2},
       {0, 1, 0},
       {0, 0, 0},
       0},
      {"perpendicular to z through a point",
       doc::PlanePerpendicular{doc::OriginAxis::z, explicit_point({1, 2, 3})},
       {1, 2, 3},
       {0, 0, 1},
       {0, 1, 0},
       {1, 2, 3},
       0},
      {"two parallel edges",
       doc::PlaneTwoEdges{explicit_axis({0, 0, 0}, {1, 0, 0}), explicit_axis({0, 3, 0}, {2, 0, 0})},
       {0, 0, 0},
       {0, 0, 1},
       {1, 0, 0},
       {0, 1.5, 0},
       0},
      {"two crossing edges",
       doc::PlaneTwoEdges{explicit_axis({0, 0, 0}, {1, 0, 0}), explicit_axis({0, 0, 0}, {0, 0, 1})},
       {0, 0, 0},
       {0, -1, 0},
       {1, 0, 0},
       {0, 0, 0},
       0},
      {"three points",
       doc::PlaneThreePoints{doc::PointOrigin{}, explicit_point({10, 0, 0}), explicit_point({0, 10, 0})},
       {0, 0, 0},
       {0, 0, 1},
       {1, 0, 0},
       {third, third, 0},
       reach},
      {"offset of a box face",
       doc::PlaneOffset{s.face_ref(kBody, top), "5"},
       {0, 0, 35},
       {0, 0, 1},
       {1, 0, 0},
       {5, 10, 35},
       std::hypot(10.0, 20.0) / 2},
      // Position 2 is the edge's end; the normal follows the edge.
      {"along a box edge at 2",
       doc::PlaneAlongPath{s.edge_ref(kBody, bottom_edge), "2"},
       edge_end->point,
       edge_end->direction,
       {0, 0, edge_end->direction[0] > 0 ? 1.0 : -1.0},
       edge_end->point,
       3},
  };
  for (const Case& c : cases)
    expect_plane(evaluate(s, c.method), c.origin, c.normal, c.x_dir, c.center, c.size, c.what, 1e-6);
}

// About an edge of a body, the plane at angle 0 is the first flat face the edge's name lists.
TEST(Construct, PlaneAtAngleAboutABodyEdge) {
  Scene s;
  s.add_exact(kBody, occt::shape_make_box(10, 20, 30));
  const auto& box = s.body(kBody);
  const std::size_t e = test::edge_between(box, {0, 0, 0}, {10, 0, 0});
  const auto edge = s.edge_ref(kBody, e);
  // The order of the faces in an edge's name is not fixed by this test, so it reads the first one
  // and derives the expected normal from it.
  const doc::FaceName& first = std::get<doc::EdgeName>(edge.name).faces.front();
  const bool bottom = first == test::face_name(kBody, test::face_at(box, {5, 10, 0}));
  // These are the outward normals of the two faces that meet at this edge: the bottom at z = 0 and
  // the side at y = 0.
  const Vec3d base_normal = bottom ? Vec3d{0, 0, -1} : Vec3d{0, -1, 0};
  const Made flat = evaluate(s, doc::PlaneAtAngle{edge, "0"});
  ASSERT_TRUE(flat.elem.has_value()) << flat.error;
  expect_near3(geom3(*flat.elem, 3), base_normal, 1e-9, "angle 0");
  // Turned by 90 degrees about the edge, the normal is the other face's, either way round.
  const Made turned = evaluate(s, doc::PlaneAtAngle{edge, "90"});
  ASSERT_TRUE(turned.elem.has_value()) << turned.error;
  const Vec3d n = geom3(*turned.elem, 3);
  // The sign of the turn depends on the direction the edge runs in, so just the size of the
  // component is checked. From the bottom face the normal ends up along y, from the side face
  // along z.
  EXPECT_NEAR(std::abs(bottom ? n[1] : n[2]), 1, 1e-9);
  EXPECT_NEAR(std::abs(n[0]), 0, 1e-9);
  // The edge supplies the extent as well: its midpoint is the centre, and half of its length of 10
  // is the size.
  expect_near3(turned.elem->center, {5, 0, 0}, 1e-6);
  EXPECT_NEAR(turned.elem->size, 5, 1e-6);
}

// The flat face groups of a mesh stand for its faces; a picked point and normal find them.
TEST(Construct, PlanesOnMeshFaces) {
  Scene s;
  {
    auto box = occt::shape_make_box(10, 20, 30);
    ASSERT_TRUE(box.has_value());
    // The exact box is tessellated with a deflection of 0.05 and put into the scene as a mesh
    // body, so the expected numbers can be those of the exact box.
    auto triangles = body_geom_as_mesh(eval::BodyGeom{exact_solid_here(std::move(*box))}, 0.05);
    ASSERT_TRUE(triangles.has_value()) << triangles.error();
    s.add_body(update_output_bodies(kBody, 0, "Těleso 1", std::move(*triangles)));
  }
  // The name has no side faces to go by. The hint identifies the face: a point on the top and its
  // upward normal.
  const doc::TopoRef top{{kBody, 0},
                         doc::FaceName{doc::OriginId{kBody}, "mesh", {}, 0},
                         doc::GeomHint{{5, 10, 30}, Vec3d{0, 0, 1}}};
  expect_plane(evaluate(s, doc::PlaneOffset{top, "5"}), {0, 0, 35}, {0, 0, 1}, {1, 0, 0}, {5, 10, 35},
               std::hypot(10.0, 20.0) / 2, "offset of a mesh face", 1e-5);
  // The picked point floats at z = 50. The axis starts where the point drops onto the face's
  // plane, at (1, 2, 30).
  const Made axis = evaluate(s, doc::AxisPerpendicularAtPoint{top, explicit_point({1, 2, 50})});
  ASSERT_TRUE(axis.elem.has_value()) << axis.error;
  expect_near3(geom3(*axis.elem, 0), {1, 2, 30}, 1e-9);
  doc::TopoRef sideways = top;
  // A normal halfway between x and y is 45 degrees from the nearest face normals of the box, so no
  // flat group matches, although the hint's point still lies on the top.
  sideways.hint->normal = Vec3d{std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2, 0};
  EXPECT_EQ(evaluate(s, doc::PlaneOffset{sideways, "5"}).error,
            "plocha STL nenalezena (žádná rovinná plocha se stejnou normálou)");
}

TEST(Construct, PlaneErrors) {
  Scene s;
  // Step 20 is an element of the wrong kind and step 21 an output with no element in it. The two
  // are refused with different messages.
  s.add_construct(20, ConstructKind::axis, {0, 0, 0, 1, 0, 0});
  s.add_output(21, std::make_shared<doc::COut>());
  // A mesh body with a single edge, enough for a reference that resolves to something other than
  // an exact body.
  s.add_mesh(kBody, {{{0, 0, 0}, {1, 0, 0}}});
  // Skew edges share no plane, while collinear ones share infinitely many, so each has its own
  // message. For the angle "x" the expected text comes from the expression evaluator, so the step
  // must pass that message on unchanged.
  const struct {
    const char* what;
    doc::ConstructPlane method;
    std::string error;
  } cases[] = {
      {"skew edges",
       doc::PlaneTwoEdges{explicit_axis({0, 0, 0}, {1, 0, 0}), explicit_axis({0, 0, 5}, {0, 1, 0})},
       "špatné zadání: hrany neleží v jedné rovině"},
      {"collinear edges",
       doc::PlaneTwoEdges{explicit_axis({0, 0, 0}, {1, 0, 0}), explicit_axis({5, 0, 0}, {3, 0, 0})},
       "špatné zadání: hrany leží na jedné přímce"},
      {"points on a line",
       doc::PlaneThreePoints{doc::PointOrigin{}, explicit_point({1, 1, 1}), explicit_point({2, 2, 2})},
       "špatné zadání: body leží na jedné přímce"},
      {"axis across the base plane", doc::PlaneAtAngle{explicit_axis({0, 0, 0}, {0, 0, 1}), "x"},
       doc::eval_expr_in_unit(s.ctx(), "x", doc::Unit::deg).error()},
      {"offset of an axis", doc::PlaneOffset{doc::StepRef{20}, "1"}, "konstrukční prvek není rovina"},
      {"offset of nothing", doc::PlaneOffset{doc::StepRef{21}, "1"}, "konstrukční prvek není spočítaný"},
      {"tangent to a mesh", doc::PlaneTangent{s.edge_ref(kBody, 0), "0", doc::OriginPlane::xy},
       "potřebuje přesné těleso (ne STL)"},
  };
  for (const auto& c : cases) {
    const Made m = evaluate(s, c.method);
    EXPECT_FALSE(m.elem.has_value()) << c.what;
    EXPECT_EQ(m.error, c.error) << c.what;
  }
  // The plane of a construction step, as plane references read it.
  s.add_construct(22, ConstructKind::plane, {0, 0, 1, 0, 0, 1, 1, 0, 0});
  // A new context, taken after step 22 was added.
  const auto ctx = s.ctx();
  // An axis is reported as the wrong kind, whereas an output without an element and a step that
  // does not exist both read as not computed.
  EXPECT_EQ(construct_plane_of_step(ctx, 20).error(), "konstrukční prvek není rovina");
  EXPECT_EQ(construct_plane_of_step(ctx, 21).error(), "konstrukční rovina není spočítaná");
  EXPECT_EQ(construct_plane_of_step(ctx, 99).error(), "konstrukční rovina není spočítaná");
  expect_near3(construct_plane_of_step(ctx, 22)->origin, {0, 0, 1});
}

// A cylinder of radius 4 and height 10 standing on (1, 2, 3) along +z.
Scene cylinder_scene() {
  Scene s;
  // The order is base point, direction, radius, height, so the cylinder spans z from 3 to 13 and
  // its axis passes through x = 1, y = 2.
  const double numbers[] = {1, 2, 3, 0, 0, 1, 4, 10};
  s.add_exact(kBody, occt::shape_make_primitive(1, numbers));
  return s;
}

// Finds the first cylindrical face by asking the kernel for each face's surface. The kernel counts
// from 1 and the reference helpers from 0, so the index is shifted on return.
std::size_t side_face(const doc::CBody& body) {
  const auto& solid = std::get<ExactSolid>(body_geom_holder(body)->geom);
  for (std::int32_t f = 1; f <= occt::shape_face_count(solid.shape_unchecked()); ++f)
    if (std::holds_alternative<occt::CylinderFaceInfo>(*occt::shape_face_info(solid.shape_unchecked(), f)))
      return static_cast<std::size_t>(f - 1);
  // Records a failure and still returns a usable index, since a function with a return value
  // cannot use a fatal assertion.
  ADD_FAILURE();
  return 0;
}

// Finds the circular edge at a given height. The two caps have equal circles, so the z of the
// centre is what tells them apart; the seam of the side face is straight and is skipped by the
// type check.
std::size_t cap_circle(const doc::CBody& body, double z) {
  const auto& solid = std::get<ExactSolid>(body_geom_holder(body)->geom);
  for (std::int32_t e = 1; e <= occt::shape_edge_count(solid.shape_unchecked()); ++e) {
    const auto info = occt::shape_edge_curve_info(solid.shape_unchecked(), e);
    const auto* c = std::get_if<occt::CircleEdgeInfo>(&*info);
    if (c && std::abs(c->center[2] - z) < 1e-9)
      return static_cast<std::size_t>(e - 1);
  }
  ADD_FAILURE();
  return 0;
}

TEST(Construct, TangentPlaneOnACylinder) {
  Scene s = cylinder_scene();
  const std::size_t side = side_face(s.body(kBody));
  const struct {
    const char* angle;
    Vec3d normal;
  } cases[] = {{"0", {1, 0, 0}}, {"90", {0, 1, 0}}};
  for (const auto& c : cases) {
    // Angle 0 is the direction of the reference plane's normal, +x for YZ, and the angle turns it
    // about the cylinder's axis.
    const Made m = evaluate(s, doc::PlaneTangent{s.face_ref(kBody, side), c.angle, doc::OriginPlane::yz});
    ASSERT_TRUE(m.elem.has_value()) << m.error;
    const Vec3d origin = geom3(*m.elem, 0);
    expect_near3(geom3(*m.elem, 3), c.normal, 1e-9, c.angle);
    // The plane touches the cylinder one radius from the axis: (1, 2) + 4 · (1, 0) = (5, 2) at 0
    // degrees, and (1, 6) at 90.
    EXPECT_NEAR(origin[0], 1 + 4 * c.normal[0], 1e-9);
    EXPECT_NEAR(origin[1], 2 + 4 * c.normal[1], 1e-9);
    // The x direction lies along the cylinder's axis, but its sense is left open, so the absolute
    // value of its z component is compared.
    EXPECT_NEAR(std::abs(m.elem->geom[8]), 1, 1e-9); // x along the axis
    expect_near3(m.elem->center, origin, 1e-12);
    // Half the diagonal of the side face's box: 8 × 8 × 10.
    EXPECT_NEAR(m.elem->size, std::sqrt(64 + 64 + 100.0) / 2, 0.05);
  }
  // A reference plane across the axis: the pick point decides the side.
  doc::TopoRef picked = s.face_ref(kBody, side);
  // The XY normal runs along the axis and gives no sideways direction to start from. The pick at
  // (1, -2, 8) lies 4 mm from the axis towards -y, so angle 0 must face (0, -1, 0).
  picked.hint = doc::GeomHint{{1, -2, 8}, {}};
  const Made m = evaluate(s, doc::PlaneTangent{picked, "0", doc::OriginPlane::xy});
  ASSERT_TRUE(m.elem.has_value()) << m.error;
  expect_near3(geom3(*m.elem, 3), {0, -1, 0}, 1e-9);
  // A flat face has no axis.
  const Made flat =
      evaluate(s, doc::PlaneTangent{s.face_ref(kBody, side == 0 ? 1 : 0), "0", doc::OriginPlane::xy});
  EXPECT_EQ(flat.error, "špatné zadání: plocha nemá osu");
}

// The axis counterpart of expect_plane. The direction is compared with its sign, so cases where
// the sense is not fixed check the components themselves instead.
void expect_axis(const Made& m, const Vec3d& origin, const Vec3d& dir, const Vec3d& center, double size,
                 const std::string& what, double tol = 1e-9) {
  ASSERT_TRUE(m.elem.has_value()) << what << ": " << m.error;
  EXPECT_EQ(m.elem->kind, ConstructKind::axis) << what;
  expect_near3(geom3(*m.elem, 0), origin, tol, what + " origin");
  expect_near3(geom3(*m.elem, 3), dir, tol, what + " dir");
  expect_near3(m.elem->center, center, tol, what + " centre");
  EXPECT_NEAR(m.elem->size, size, tol) << what;
}

TEST(Construct, AxisMethods) {
  Scene s = cylinder_scene();
  s.add_exact(6, occt::shape_make_box(10, 20, 30));
  s.add_exact(7, occt::shape_make_box(1, 1, 1));
  // One mesh edge made of two segments, 4 and 6 mm long. Treated as an edge of length 10, it has
  // its middle at x = 5, which is not one of its vertices.
  s.add_mesh(8, {{{0, 0, 0}, {4, 0, 0}, {10, 0, 0}}});
  const auto& cyl = s.body(kBody);
  const std::size_t x_face = test::face_at(s.body(6), {10, 10, 15});
  const std::size_t small_face = test::face_at(s.body(7), {1, 0.5, 0.5});

  {
    const Made m = evaluate(s, doc::AxisThroughCylinder{s.face_ref(kBody, side_face(cyl))});
    ASSERT_TRUE(m.elem.has_value()) << m.error;
    EXPECT_NEAR(m.elem->geom[0], 1, 1e-9);
    EXPECT_NEAR(m.elem->geom[1], 2, 1e-9);
    EXPECT_NEAR(std::abs(m.elem->geom[5]), 1, 1e-12);
    // The centre is halfway up the cylinder, z = 3 + 10 / 2 = 8, and the tolerance is wide because
    // it comes from the face's bounding box.
    expect_near3(m.elem->center, {1, 2, 8}, 0.05);
    // 1.2 times half the diagonal of the 8 × 8 × 10 box: √228 / 2 ≈ 7.55, so about 9.06.
    EXPECT_NEAR(m.elem->size, 1.2 * std::sqrt(64 + 64 + 100.0) / 2, 0.1);
  }
  {
    // The circle of the top cap: the cylinder's axis through its centre, sized by its length.
    const Made m = evaluate(s, doc::AxisThroughEdge{s.edge_ref(kBody, cap_circle(cyl, 13))});
    ASSERT_TRUE(m.elem.has_value()) << m.error;
    expect_near3(geom3(*m.elem, 0), {1, 2, 13}, 1e-9);
    EXPECT_NEAR(std::abs(m.elem->geom[5]), 1, 1e-12);
    expect_near3(m.elem->center, {1, 2, 13}, 1e-6);
    // The size is 0.6 times the edge's length, as for straight edges: 0.6 · 2π · 4 is the same as
    // 1.2 · π · 4, about 15.08.
    EXPECT_NEAR(m.elem->size, 1.2 * std::numbers::pi * 4, 0.05);
  }
  // The whole edge is 10 mm long, so its size is 0.6 · 10 = 6.
  expect_axis(evaluate(s, doc::AxisThroughEdge{s.edge_ref(8, 0)}), {0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 6,
              "mesh edge");
  expect_axis(evaluate(s, doc::AxisTwoPoints{doc::PointOrigin{}, explicit_point({0, 0, 20})}), {0, 0, 0},
              {0, 0, 1}, {0, 0, 10}, 12, "two points");
  expect_axis(evaluate(s, doc::AxisTwoPlanes{doc::OriginPlane::xy, doc::OriginPlane::xz}), {0, 0, 0},
              {1, 0, 0}, {0, 0, 0}, 0, "XY and XZ");
  // Normals z and then y give z × y = (-1, 0, 0), and the origin is the point with y = 2 and z = 4
  // on both planes. The other coordinates of the given origins, such as z = 9 of the second plane,
  // play no part within their planes.
  expect_axis(evaluate(s, doc::AxisTwoPlanes{explicit_plane({0, 0, 4}, {0, 0, 1}),
                                             explicit_plane({0, 2, 9}, {0, 1, 0})}),
              {0, 2, 4}, {-1, 0, 0}, {0, 2, 4}, 0, "two shifted planes");
  // Sizes from the face: 0.6 × max(half diagonal, 5 mm).
  expect_axis(evaluate(s, doc::AxisPerpendicularAtPoint{s.face_ref(6, x_face), explicit_point({20, 5, 5})}),
              {10, 5, 5}, {1, 0, 0}, {10, 5, 5}, 0.6 * std::hypot(20.0, 30.0) / 2, "big face", 1e-5);
  // Half the diagonal of a 1 × 1 face is about 0.71, below the 5 mm floor, so the size is 0.6 · 5
  // = 3. The start is the given point dropped from x = 3 onto the face at x = 1.
  expect_axis(
      evaluate(s, doc::AxisPerpendicularAtPoint{s.face_ref(7, small_face), explicit_point({3, 0.5, 0.5})}),
      {1, 0.5, 0.5}, {1, 0, 0}, {1, 0.5, 0.5}, 3, "small face", 1e-9);

  // Opposite normals count as parallel planes too. The mesh case passes an edge where a face is
  // expected and is still told that an exact body is needed, so the kind of body is checked before
  // the kind of reference.
  const struct {
    const char* what;
    doc::ConstructAxis method;
    std::string error;
  } errors[] = {
      {"equal points", doc::AxisTwoPoints{doc::PointOrigin{}, doc::PointOrigin{}},
       "špatné zadání: nulový směr"},
      {"parallel planes", doc::AxisTwoPlanes{doc::OriginPlane::xy, explicit_plane({0, 0, 3}, {0, 0, -1})},
       "špatné zadání: roviny jsou rovnoběžné"},
      {"cylinder of a mesh", doc::AxisThroughCylinder{s.edge_ref(8, 0)}, "potřebuje přesné těleso (ne STL)"},
      {"a face as an edge", doc::AxisThroughEdge{s.face_ref(6, 0)}, "odkaz není hrana"},
      {"a cylinder as a plane",
       doc::AxisPerpendicularAtPoint{s.face_ref(kBody, side_face(cyl)), doc::PointOrigin{}},
       "špatné zadání: plocha není rovinná"},
  };
  for (const auto& c : errors) {
    const Made m = evaluate(s, c.method);
    EXPECT_FALSE(m.elem.has_value()) << c.what;
    EXPECT_EQ(m.error, c.error) << c.what;
  }
}

TEST(Construct, PointMethods) {
  Scene s = cylinder_scene();
  s.add_exact(6, occt::shape_make_box(10, 20, 30));
  // Centre (4, 5, 6) and radius 2. The centre case must return the first three numbers.
  const double sphere[] = {4, 5, 6, 2};
  s.add_exact(7, occt::shape_make_primitive(3, sphere));
  const auto& box = s.body(6);
  const std::size_t bottom_edge = test::edge_between(box, {0, 0, 0}, {10, 0, 0});
  // A vertex is named by the faces that meet in it. These are the faces at x = 10, y = 20 and z =
  // 30, so the name must resolve to the corner (10, 20, 30).
  doc::TopoRef corner{{6, 0},
                      doc::vertex_name_from_faces({test::face_name(6, test::face_at(box, {10, 10, 15})),
                                                   test::face_name(6, test::face_at(box, {5, 20, 15})),
                                                   test::face_name(6, test::face_at(box, {5, 10, 30}))},
                                                  0),
                      std::nullopt};
  const auto cap = s.edge_ref(kBody, cap_circle(s.body(kBody), 3));
  // Keeps the circle's reference but puts a vertex name in it, so what gets it refused is the kind
  // of name.
  doc::TopoRef as_vertex = cap;
  as_vertex.name = doc::vertex_name_from_faces({}, 0);

  // A case with a point expects success, one without expects its error text. The second axis runs
  // from (3, -1) along y and crosses the x axis at (3, 0, 0); lifted to z = 1 it passes over
  // without meeting it. The plane through (0, 0, 7) with normal (0, 1, 1) is slanted, but the z
  // axis still pierces it at z = 7.
  const struct {
    const char* what;
    doc::ConstructPoint method;
    std::optional<Vec3d> point;
    std::string error;
  } cases[] = {
      {"at a vertex", doc::PointAtVertex{corner}, Vec3d{10, 20, 30}, ""},
      {"three origin planes",
       doc::PointThreePlanes{doc::OriginPlane::xy, doc::OriginPlane::xz, doc::OriginPlane::yz},
       Vec3d{0, 0, 0}, ""},
      {"three planes, two parallel",
       doc::PointThreePlanes{doc::OriginPlane::xy, explicit_plane({0, 0, 5}, {0, 0, 1}),
                             doc::OriginPlane::yz},
       {},
       "špatné zadání: roviny nemají jediný průsečík"},
      {"two crossing axes", doc::PointTwoEdges{doc::OriginAxis::x, explicit_axis({3, -1, 0}, {0, 2, 0})},
       Vec3d{3, 0, 0}, ""},
      {"two skew axes",
       doc::PointTwoEdges{doc::OriginAxis::x, explicit_axis({3, -1, 1}, {0, 2, 0})},
       {},
       "špatné zadání: hrany se neprotínají"},
      {"two parallel axes",
       doc::PointTwoEdges{doc::OriginAxis::x, explicit_axis({0, 1, 0}, {3, 0, 0})},
       {},
       "špatné zadání: hrany jsou rovnoběžné"},
      {"centre of a sphere", doc::PointCircleCenter{s.face_ref(7, 0)}, Vec3d{4, 5, 6}, ""},
      {"centre of a flat face",
       doc::PointCircleCenter{s.face_ref(6, 0)},
       {},
       "špatné zadání: plocha není koule ani torus"},
      {"centre of a cap circle", doc::PointCircleCenter{cap}, Vec3d{1, 2, 3}, ""},
      {"centre of a straight edge",
       doc::PointCircleCenter{s.edge_ref(6, bottom_edge)},
       {},
       "špatné zadání: hrana není kružnice ani oblouk"},
      {"centre of a vertex", doc::PointCircleCenter{as_vertex}, {}, "odkaz není hrana"},
      {"axis through a plane",
       doc::PointEdgeAndPlane{doc::OriginAxis::z, explicit_plane({0, 0, 7}, {0, 1, 1})}, Vec3d{0, 0, 7}, ""},
      {"axis along a plane",
       doc::PointEdgeAndPlane{doc::OriginAxis::x, doc::OriginPlane::xy},
       {},
       "špatné zadání: hrana je rovnoběžná s rovinou"},
      {"middle of an edge", doc::PointAlongPath{s.edge_ref(6, bottom_edge), "1/2"}, Vec3d{5, 0, 0}, ""},
      {"along a face", doc::PointAlongPath{s.face_ref(6, 0), "1/2"}, {}, "odkaz není hrana"},
  };
  for (const auto& c : cases) {
    const Made m = evaluate(s, c.method);
    // The presence of an expected point chooses between the two kinds of check.
    if (c.point) {
      ASSERT_TRUE(m.elem.has_value()) << c.what << ": " << m.error;
      EXPECT_EQ(m.elem->kind, ConstructKind::point) << c.what;
      expect_near3(geom3(*m.elem, 0), *c.point, 1e-9, c.what);
      expect_near3(m.elem->center, *c.point, 1e-9, c.what);
      // A point has no extent, so its size is exactly 0.
      EXPECT_EQ(m.elem->size, 0) << c.what;
    } else {
      EXPECT_FALSE(m.elem.has_value()) << c.what;
      EXPECT_EQ(m.error, c.error) << c.what;
    }
  }
}

} // namespace
} // namespace kovra::eval

namespace kovra::eval {
namespace {

// A design of a solved rectangle sketch with construction planes standing on its lines and
// points, through the document; the rectangle as a path.
TEST(Construct, OnASketchThroughTheDocument) {
  auto document = doc::doc_new(make_step_evaluator(0.05));
  auto& d = *document;
  sketch::SketchData data;
  // The rectangle has its corners at (0, 0) and (40, 30), which the later lookups by coordinates
  // rely on.
  ASSERT_TRUE(sketch::sketch_add_rect_lines(data, {0, 0}, {40, 30}));
  // The sketch enters the document as JSON text, so the test covers reading it back and solving
  // it, not just the data built above.
  const auto sketch_step = doc::doc_insert_new_step(
      d, "Náčrt",
      doc::Sketch{
          doc::PlaneRef{doc::OriginPlane::xy}, {}, doc::SketchJson(sketch::sketch_data_to_json(data))});
  const auto sketch_out = doc::doc_step_result(d, sketch_step);
  ASSERT_NE(sketch_out, nullptr) << doc::doc_step_status(d, sketch_step).text;
  const CSketch* solved = step_output_sketch(*sketch_out);
  ASSERT_NE(solved, nullptr);
  ASSERT_EQ(solved->lines.size(), 4u);
  // The line along x, and three corners by their solved places.
  const auto line = std::ranges::find_if(solved->lines, [](const SketchLine& l) {
    // Both ends on y = 0 single out the bottom side. The sketch lies on XY, so its coordinates are
    // also the model's x and y.
    return std::abs(l.start[1]) < 1e-9 && std::abs(l.end[1]) < 1e-9;
  });
  ASSERT_NE(line, solved->lines.end());
  // Looks a corner up by its solved position and makes a reference by the point's id, so the test
  // does not depend on how the sketch numbers its points.
  const auto corner = [&](double x, double y) {
    const auto p = std::ranges::find_if(solved->points, [&](const SketchPoint& q) {
      return std::abs(q.at[0] - x) < 1e-9 && std::abs(q.at[1] - y) < 1e-9;
    });
    EXPECT_NE(p, solved->points.end());
    return doc::PointRef{doc::PointSketchPoint{{sketch_step}, p->id}};
  };

  // At angle 0 the plane would be that of the sketch. A quarter turn about the bottom line takes
  // its normal from z to (0, -1, 0).
  const auto tilted = doc::doc_insert_new_step(
      d, "Rovina",
      doc::ConstructPlane{doc::PlaneAtAngle{doc::AxisSketchLine{{sketch_step}, line->id}, "90"}});
  const auto through = doc::doc_insert_new_step(
      d, "Rovina", doc::ConstructPlane{doc::PlaneThreePoints{corner(0, 0), corner(40, 0), corner(40, 30)}});
  const auto elem = [&](doc::StepId id) {
    const auto out = doc::doc_step_result(d, id);
    EXPECT_NE(out, nullptr) << id << ": " << doc::doc_step_status(d, id).text;
    const ConstructElem* e = out ? step_output_construct(*out) : nullptr;
    return e ? *e : ConstructElem{};
  };
  const auto t = elem(tilted);
  expect_near3(geom3(t, 3), {0, -1, 0});
  expect_near3(t.center, {20, 0, 0});
  // For a sketch line the plane's size is the full length of the line, 40, and its centre is the
  // line's midpoint.
  EXPECT_NEAR(t.size, 40, 1e-9);
  const auto p = elem(through);
  expect_near3(geom3(p, 3), {0, 0, 1});
  // The centroid of the three corners: x is (0 + 40 + 40) / 3 and y is (0 + 0 + 30) / 3 = 10.
  expect_near3(p.center, {80.0 / 3, 10, 0});

  // The rectangle as a path: closed, 140 mm around.
  const doc::Step& step = *doc::recipe_step_by_id(d, through);
  // Path resolution needs a context, so one is put together over the document's own tables, with
  // the last plane's step standing as the one being evaluated. The sketch has to be solved by
  // then, because its output is read from these tables.
  const doc::EvalContext ctx{step, d.params, d.step_outputs, d.bodies, d.files, {sketch_step},
                             {},   {},       nullptr};
  // No lines are picked here, which takes the sketch's lines as one chain. The four sides join end
  // to end, so the chain must report itself closed.
  const auto chain = sketch_path_chain(ctx, sketch_step, {});
  ASSERT_TRUE(chain.has_value()) << chain.error();
  EXPECT_TRUE(chain->closed);
  const auto path = resolve_path_ref(ctx, doc::PathSketch{{sketch_step}, {}});
  ASSERT_TRUE(path.has_value()) << path.error();
  // Sampled every 0.07 mm, the four corners are cut by a few hundredths.
  EXPECT_NEAR(path_start_frame(*path)->length, 140, 0.1);
}

} // namespace
} // namespace kovra::eval
