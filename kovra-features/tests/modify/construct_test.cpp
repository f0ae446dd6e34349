/*
 * Checks the helpers that derive planes, axes and points from faces, edges and other frames. Most
 * of it is one table: a case runs a helper, answer turns the result or its error into one common
 * type, same compares it with the expected answer and show prints it if they differ. The solids
 * are built once per test, and the faces and edges are picked by their geometry. Edge axes have a
 * test of their own because their direction may point either way.
 */
#include "kovra-features/src/modify/construct.hpp"

#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <variant>

namespace kovra::features {
namespace {

using occt::Vec3;

// The expected answer of one case: a plane, an axis, a point or an error text.
using Answer = std::variant<PlaneAxes, AxisLine, Vec3, std::string>;

// Takes the bare text of the error, without the prefix that the formatted message carries, so the
// expected strings in the table have none either.
template <class T> Answer answer(const FeatureResult<T>& r) {
  if (!r) {
    return r.error().text;
  }
  return *r;
}

// Each coordinate has to agree within 1e-9. A NaN makes the comparison false and so counts as a
// difference.
bool near(const Vec3& a, const Vec3& b) {
  return std::fabs(a[0] - b[0]) < 1e-9 && std::fabs(a[1] - b[1]) < 1e-9 && std::fabs(a[2] - b[2]) < 1e-9;
}

// The kinds are compared first, so an error never matches a value, and the std::get calls below
// cannot throw.
bool same(const Answer& got, const Answer& want) {
  if (got.index() != want.index()) {
    return false;
  }
  if (const auto* p = std::get_if<PlaneAxes>(&want)) {
    const auto& g = std::get<PlaneAxes>(got);
    return near(g.origin, p->origin) && near(g.normal, p->normal) && near(g.x_dir, p->x_dir);
  }
  if (const auto* l = std::get_if<AxisLine>(&want)) {
    const auto& g = std::get<AxisLine>(got);
    return near(g.origin, l->origin) && near(g.direction, l->direction);
  }
  if (const auto* v = std::get_if<Vec3>(&want)) {
    return near(std::get<Vec3>(got), *v);
  }
  return std::get<std::string>(got) == std::get<std::string>(want);
}

// Used for failure messages. std::to_string prints six decimals, so two answers that differ by
// less than that can look the same: 5e-8 is shown as 0.000000.
std::string show(const Answer& a) {
  auto v3 = [](const Vec3& v) {
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
  };
  if (const auto* p = std::get_if<PlaneAxes>(&a)) {
    return "plane " + v3(p->origin) + " " + v3(p->normal) + " " + v3(p->x_dir);
  }
  if (const auto* l = std::get_if<AxisLine>(&a)) {
    return "axis " + v3(l->origin) + " " + v3(l->direction);
  }
  if (const auto* v = std::get_if<Vec3>(&a)) {
    return "point " + v3(*v);
  }
  return std::get<std::string>(a);
}

// Solids the cases read faces and edges of.
struct Solids {
  ShapeHandle cube;     // 10 mm, corner at the origin
  ShapeHandle cylinder; // radius 5, axis z from (0, 0, 2), height 10
  ShapeHandle sphere;   // radius 3 at (1, 2, 3)
  // Face and edge numbers start at 1, so 0 means not found.
  std::int32_t top = 0, bottom = 0, wall = 0, sphere_face = 0, circle_edge = 0, straight_edge = 0;
};

// Builds the solids and looks up the faces and edges by their shape, so the cases do not depend on
// how the kernel numbers them. Results are dereferenced without a check: these inputs are expected
// to succeed.
Solids make_solids() {
  Solids s;
  s.cube = *occt::shape_make_box(10, 10, 10);
  const double c[] = {0, 0, 2, 0, 0, 1, 5, 10};
  s.cylinder = *occt::shape_make_primitive(1, c);
  // Centre, then radius.
  const double sp[] = {1, 2, 3, 3};
  s.sphere = *occt::shape_make_primitive(3, sp);
  for (std::int32_t id = 1; id <= occt::shape_face_count(s.cube); ++id) {
    // Every face of a cube is planar; std::get would throw on any other kind.
    const auto p = std::get<occt::PlaneFaceInfo>(*occt::shape_face_info(s.cube, id));
    // The normals of a cube face are 0 or ±1 in z, so 0.5 parts the top and the bottom from the
    // four walls. Without a match the earlier value is kept.
    s.top = p.normal[2] > 0.5 ? id : s.top;
    s.bottom = p.normal[2] < -0.5 ? id : s.bottom;
  }
  for (std::int32_t id = 1; id <= occt::shape_face_count(s.cylinder); ++id) {
    s.wall =
        std::holds_alternative<occt::CylinderFaceInfo>(*occt::shape_face_info(s.cylinder, id)) ? id : s.wall;
  }
  // A sphere has a single face.
  s.sphere_face = 1;
  for (std::int32_t id = 1; id <= occt::shape_edge_count(s.cylinder); ++id) {
    const auto info = occt::shape_edge_curve_info(s.cylinder, id);
    // Both rims are circles and the last one found wins, so a test must not rely on which rim it
    // is.
    s.circle_edge = std::holds_alternative<occt::CircleEdgeInfo>(*info) ? id : s.circle_edge;
    s.straight_edge = std::holds_alternative<occt::LineEdgeInfo>(*info) ? id : s.straight_edge;
  }
  return s;
}

TEST(ConstructionGeometry, EveryCase) {
  const Solids s = make_solids();
  // One component of a unit vector at 45 degrees, about 0.7071.
  const double r = std::sqrt(0.5);
  const PlaneAxes z0{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  // Its normal points down, towards z0. The midplane of the two lies at z = 5 and takes its normal
  // from z0.
  const PlaneAxes z10{{0, 0, 10}, {0, 0, -1}, {1, 0, 0}};
  // Meets z0 in the line x = 2, z = 0. The midplane of z0 and this plane holds that line, and its
  // normal is the difference of the two normals, (−1, 0, 1), scaled to (−r, 0, r).
  const PlaneAxes x2{{2, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const PlaneAxes y3{{0, 3, 0}, {0, 1, 0}, {1, 0, 0}};
  // The line for the angle cases. A turn by 90 degrees about it takes the normal of z0 from (0, 0,
  // 1) to (0, −1, 0).
  const AxisLine x_axis{{0, 0, 0}, {1, 0, 0}};
  // The call is stored as a function and runs in the loop below. The lambdas refer to the solids
  // and frames above, which must therefore outlive the table.
  struct Case {
    const char* name;
    std::function<Answer()> run;
    Answer want;
  };
  const Case cases[] = {
      {"normal made unit, hint made perpendicular",
       [] {
         // The normal of length 5 becomes (0, 0, 1), and the hint (1, 1, 0) is divided by √2 to
         // give (r, r, 0).
         return answer(plane_frame_from_normal({1, 2, 3}, {0, 0, 5}, {1, 1, 0}));
       },
       PlaneAxes{{1, 2, 3}, {0, 0, 1}, {r, r, 0}}},
      {"hint along the normal takes the seed axis",
       [] {
         // Taking the part along the normal out of this hint leaves nothing, so another axis has
         // to supply the x direction, here y.
         return answer(plane_frame_from_normal({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
       },
       PlaneAxes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
      {"zero normal",
       [] {
         return answer(plane_frame_from_normal({0, 0, 0}, {0, 0, 0}, {1, 0, 0}));
       },
       std::string("nulový směr")},
      {"through a point",
       [] {
         // The frame does not start at the given point but at the foot of the world origin on the
         // plane: (5, 7, 10) lies at height 10 along the normal, hence (0, 0, 10).
         return answer(plane_frame_through_point({5, 7, 10}, {0, 0, 2}));
       },
       PlaneAxes{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}}},
      {"top face", [&] { return answer(face_plane_frame(s.cube, s.top)); },
       PlaneAxes{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}}},
      {"bottom face", [&] { return answer(face_plane_frame(s.cube, s.bottom)); },
       PlaneAxes{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}}},
      {"cylinder face is not planar", [&] { return answer(face_plane_frame(s.cylinder, s.wall)); },
       std::string("plocha není rovinná")},
      {"face 0", [&] { return answer(face_plane_frame(s.cube, 0)); }, std::string("plocha neexistuje")},
      {"centroid of the top", [&] { return answer(face_centroid(s.cube, s.top)); }, Vec3{5, 5, 10}},
      {"centroid of a missing face", [&] { return answer(face_centroid(s.cube, 99)); },
       std::string("plocha neexistuje")},
      {"axis of a cylinder", [&] { return answer(face_axis(s.cylinder, s.wall)); },
       AxisLine{{0, 0, 2}, {0, 0, 1}}},
      {"plane has no axis", [&] { return answer(face_axis(s.cube, s.top)); }, std::string("plocha nemá osu")},
      {"sphere centre", [&] { return answer(face_sphere_torus_center(s.sphere, s.sphere_face)); },
       Vec3{1, 2, 3}},
      {"plane is no sphere", [&] { return answer(face_sphere_torus_center(s.cube, s.top)); },
       std::string("plocha není koule ani torus")},
      {"missing edge", [&] { return answer(edge_axis(s.cylinder, 0)); }, std::string("hrana neexistuje")},
      {"circle is no line", [&] { return answer(line_edge_axis(s.cylinder, s.circle_edge)); },
       std::string("hrana není úsečka")},
      {"line is no circle", [&] { return answer(edge_circle_info(s.cylinder, s.straight_edge)); },
       std::string("hrana není kružnice ani oblouk")},
      {"tangent at 90",
       [&] {
         // The angle is measured from the given direction, about the cylinder's axis. From x, 90
         // degrees leads to y, so the frame sits at (0, 0, 2) + 5 × (0, 1, 0), its normal points
         // outwards and its x direction follows the axis.
         return answer(tangent_plane_frame(s.cylinder, s.wall, 90, {1, 0, 0}));
       },
       PlaneAxes{{0, 5, 2}, {0, 1, 0}, {0, 0, 1}}},
      {"tangent at 0",
       [&] {
         return answer(tangent_plane_frame(s.cylinder, s.wall, 0, {1, 0, 0}));
       },
       PlaneAxes{{5, 0, 2}, {1, 0, 0}, {0, 0, 1}}},
      {"tangent of a plane",
       [&] {
         return answer(tangent_plane_frame(s.cube, s.top, 0, {1, 0, 0}));
       },
       std::string("tečná rovina potřebuje válcovou plochu")},
      {"at angle 0", [&] { return answer(plane_at_angle_frame(z0, x_axis, 0)); },
       PlaneAxes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"at angle 90", [&] { return answer(plane_at_angle_frame(z0, x_axis, 90)); },
       PlaneAxes{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}}},
      {"axis along the normal",
       [&] {
         // An axis along the normal does not lie in the plane's direction, so turning about it
         // would not tilt the plane.
         return answer(plane_at_angle_frame(z0, {{0, 0, 0}, {0, 0, 1}}, 30));
       },
       std::string("osa je kolmá k rovině")},
      {"perpendicular to an axis",
       [] {
         // Unlike the frame through a point, this one starts at the point itself, and for the same
         // normal z it takes y as its x direction.
         return answer(plane_perpendicular_to_axis({{0, 0, 0}, {0, 0, 1}}, {1, 2, 3}));
       },
       PlaneAxes{{1, 2, 3}, {0, 0, 1}, {0, 1, 0}}},
      {"two crossing edges",
       [] {
         // The normal is the cross product of the two directions, x × y = z, and the x direction
         // follows the first edge.
         return answer(plane_through_edges({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}));
       },
       PlaneAxes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"two parallel edges",
       [] {
         // Parallel directions have a zero cross product, so the normal has to come from the step
         // between the lines, (0, 3, 0): x × y = z again.
         return answer(plane_through_edges({{0, 0, 0}, {1, 0, 0}}, {{0, 3, 0}, {2, 0, 0}}));
       },
       PlaneAxes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"skew edges",
       [] {
         // The directions cross when seen from above, but the lines pass 1 apart in z.
         return answer(plane_through_edges({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}}));
       },
       std::string("hrany neleží v jedné rovině")},
      {"edges on one line",
       [] {
         // Neither the directions nor the step between the lines leaves the common line, so no
         // normal can be found.
         return answer(plane_through_edges({{0, 0, 0}, {1, 0, 0}}, {{4, 0, 0}, {1, 0, 0}}));
       },
       std::string("hrany leží na jedné přímce")},
      {"three points",
       [] {
         // The frame starts at the first point and its x direction runs to the second. The steps
         // (2, 0, 0) and (0, 3, 0) give the normal z.
         return answer(plane_through_points({0, 0, 1}, {2, 0, 1}, {0, 3, 1}));
       },
       PlaneAxes{{0, 0, 1}, {0, 0, 1}, {1, 0, 0}}},
      {"collinear points",
       [] {
         return answer(plane_through_points({0, 0, 0}, {1, 1, 1}, {2, 2, 2}));
       },
       std::string("body leží na jedné přímce")},
      {"midplane of facing planes", [&] { return answer(midplane_frame(z0, z10)); },
       PlaneAxes{{0, 0, 5}, {0, 0, 1}, {1, 0, 0}}},
      {"midplane of crossing planes", [&] { return answer(midplane_frame(z0, x2)); },
       PlaneAxes{{2, 0, 0}, {-r, 0, r}, {0, 1, 0}}},
      {"axis of two planes", [&] { return answer(planes_intersection_axis(z0, x2)); },
       AxisLine{{2, 0, 0}, {0, 1, 0}}},
      {"parallel planes have no axis", [&] { return answer(planes_intersection_axis(z0, z10)); },
       std::string("roviny jsou rovnoběžné")},
      {"axis of two points",
       [] {
         return answer(axis_through_points({1, 1, 1}, {1, 1, 4}));
       },
       AxisLine{{1, 1, 1}, {0, 0, 1}}},
      {"axis of one point",
       [] {
         // Two equal points leave a step of length zero, so the refusal is the one for a zero
         // direction.
         return answer(axis_through_points({1, 1, 1}, {1, 1, 1}));
       },
       std::string("nulový směr")},
      {"edges crossing",
       [] {
         return answer(edges_intersection_point({{0, 0, 0}, {1, 0, 0}}, {{3, -2, 0}, {0, 1, 0}}));
       },
       Vec3{3, 0, 0}},
      {"edges within 1e-6",
       [] {
         // The lines miss each other by 1e-7, and the answer is halfway between them, at 5e-8. The
         // comparison at 1e-9 is fine enough to tell that from a point on either line.
         return answer(edges_intersection_point({{0, 0, 0}, {1, 0, 0}}, {{3, -2, 1e-7}, {0, 1, 0}}));
       },
       Vec3{3, 0, 5e-8}},
      {"edges 0.01 apart",
       [] {
         // Now the gap is far above the limit, so the lines no longer count as crossing.
         return answer(edges_intersection_point({{0, 0, 0}, {1, 0, 0}}, {{3, -2, 0.01}, {0, 1, 0}}));
       },
       std::string("hrany se neprotínají")},
      {"parallel edges",
       [] {
         // The directions differ in length, but that does not make them less parallel.
         return answer(edges_intersection_point({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {3, 0, 0}}));
       },
       std::string("hrany jsou rovnoběžné")},
      {"edge through a plane",
       [&] {
         // Starting at y = 1, one step of (0, 2, 0) reaches the plane y = 3.
         return answer(edge_plane_intersection_point({{1, 1, 1}, {0, 2, 0}}, y3));
       },
       Vec3{1, 3, 1}},
      {"edge along a plane",
       [&] {
         // The direction has no part along the plane's normal, so the line stays 2 away from it.
         return answer(edge_plane_intersection_point({{1, 1, 1}, {1, 0, 0}}, y3));
       },
       std::string("hrana je rovnoběžná s rovinou")},
      {"three planes", [&] { return answer(planes_intersection_point(z10, x2, y3)); }, Vec3{2, 3, 10}},
      {"three planes with two parallel", [&] { return answer(planes_intersection_point(z0, z10, x2)); },
       std::string("roviny nemají jediný průsečík")},
  };
  for (const Case& c : cases) {
    const Answer got = c.run();
    // The name leads the message, since all cases fail on this same line.
    EXPECT_TRUE(same(got, c.want)) << c.name << ": " << show(got);
  }
}

TEST(ConstructionGeometry, EdgeAxesFollowTheCurve) {
  const Solids s = make_solids();
  // Either rim may have been picked, so the height of the centre is left unchecked, and the
  // direction is compared without its sign.
  const auto circle = edge_axis(s.cylinder, s.circle_edge);
  ASSERT_TRUE(circle);
  EXPECT_NEAR(circle->origin[0], 0, 1e-9);
  EXPECT_NEAR(circle->origin[1], 0, 1e-9);
  EXPECT_NEAR(std::fabs(circle->direction[2]), 1, 1e-9);
  EXPECT_TRUE(edge_circle_info(s.cylinder, s.circle_edge));
  const auto line = edge_axis(s.cylinder, s.straight_edge);
  ASSERT_TRUE(line);
  EXPECT_NEAR(std::fabs(line->direction[2]), 1, 1e-9);
  // The straight edge is the seam on the wall, so its origin lies at the radius 5 from the axis,
  // at whatever angle the kernel puts it.
  EXPECT_NEAR(std::hypot(line->origin[0], line->origin[1]), 5, 1e-9);
}

} // namespace
} // namespace kovra::features
