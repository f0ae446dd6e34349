// Shape queries and measurement against known solids.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/src/shaping/extrude.hpp"
#include "kovra-occt/src/shaping/loft.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kovra::occt {
namespace {

using std::numbers::pi;
using test::box;
using test::cylinder;
using test::must;

// Measures and questions solids whose true values can be worked out by hand. Shapes come from
// primitives, booleans, sweeps, lofts or direct kernel calls, pass through the shape queries as
// handles, and the answers are held against closed forms, the integrals of BezierLoop or the
// kernel's own adaptive integration. Faces, edges and vertices are addressed by ids that start at
// 1, and face and edge answers are variants, so a test first picks the alternative it expects and
// then compares its numbers.
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The tolerance is absolute and applies to each component by itself. The checks do not stop the
// test, so one call can report all three components, with the index telling them apart.
void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
  }
}

TEST(Query, VolumeAreaOfABox) {
  ShapeHandle b = box(10, 20, 30);
  EXPECT_NEAR(shape_volume(b), 6000, 1e-9);
  EXPECT_NEAR(shape_volume_eps(b, 1e-6), 6000, 1e-6);
  // 2 · (10·20 + 10·30 + 20·30) = 2200.
  EXPECT_NEAR(shape_area(b), 2200, 1e-9);
  // The sphere's numbers are its centre and radius 5, so the volume is 4/3 · π · 125 and the area
  // 4 · π · 25. They are irrational, hence the wider tolerance than for the box.
  ShapeHandle s = must(shape_make_primitive(3, std::vector<double>{0, 0, 0, 5}));
  EXPECT_NEAR(shape_volume(s), 4.0 / 3.0 * pi * 125, 1e-6);
  EXPECT_NEAR(shape_area(s), 4 * pi * 25, 1e-6);
}

// A closed chain of two cubic Bézier segments (7 points, the last the first) and the integrals
// that give the truth of the solids made from it: the integrands are polynomials of degree at most
// 8 in the curve parameter, so five-point Gauss-Legendre per segment is exact.
struct BezierLoop {
  // Neighbouring segments share an end point, so n segments need 3n + 1 points: segment 0 reads
  // points 0 to 3 and segment 1 reads points 3 to 6.
  std::vector<std::array<double, 2>> points;
  std::array<double, 2> at(int seg, double t) const {
    const auto* b = &points[static_cast<std::size_t>(seg) * 3];
    const double u = 1 - t;
    std::array<double, 2> p{};
    for (int c = 0; c < 2; ++c) {
      p[c] = u * u * u * b[0][c] + 3 * u * u * t * b[1][c] + 3 * u * t * t * b[2][c] + t * t * t * b[3][c];
    }
    return p;
  }
  // The derivative is taken by the segment's own t from 0 to 1, not by arc length. At t = 0 of the
  // first segment it is three times the first control leg: 3 · (4, -3) = (12, -9) for the loop
  // below.
  std::array<double, 2> derivative(int seg, double t) const {
    const auto* b = &points[static_cast<std::size_t>(seg) * 3];
    const double u = 1 - t;
    std::array<double, 2> d{};
    for (int c = 0; c < 2; ++c) {
      d[c] =
          3 * u * u * (b[1][c] - b[0][c]) + 6 * u * t * (b[2][c] - b[1][c]) + 3 * t * t * (b[3][c] - b[2][c]);
    }
    return d;
  }
  // The integral of f(point, derivative) dt around the loop.
  template <class F> double integral(F f) const {
    // Nodes and weights belong to the interval from -1 to 1, where the weights sum to 2. Five
    // points are exact up to degree 9, and the highest integrand here, x² dy, has degree 3 + 3 + 2
    // = 8.
    static constexpr double g[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831,
                                    0.9061798459386640};
    static constexpr double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                    0.4786286704993665, 0.2369268850561891};
    double sum = 0;
    // Here seg is the index of a segment's first point, not its number, hence the division by 3
    // below. With 7 points it takes 0 and 3 and stops at 6, the closing point.
    for (int seg = 0; seg + 1 < static_cast<int>(points.size()); seg += 3) {
      for (int i = 0; i < 5; ++i) {
        // Maps a node from the interval -1 to 1 onto 0 to 1; the factor 0.5 in the sum is the
        // matching change of length.
        const double t = 0.5 * (g[i] + 1);
        sum += 0.5 * w[i] * f(at(seg / 3, t), derivative(seg / 3, t));
      }
    }
    return sum;
  }
  double area() const {
    // Green's theorem: ∮ x dy is the enclosed area, positive when the loop runs counterclockwise
    // and negative when it runs the other way.
    return integral([](auto p, auto d) { return p[0] * d[1]; });
  }
  // The profile data of the loop as one spline segment, moved by dx.
  std::vector<double> profile(double dx = 0) const {
    // The last header number is the point count, which has to agree with the pairs that follow.
    // Seven points give 5 + 14 = 19 numbers.
    std::vector<double> out{1, 1, 0, 3, static_cast<double>(points.size())};
    for (const auto& p : points) {
      out.insert(out.end(), {p[0] + dx, p[1]});
    }
    return out;
  }
};

// Solids bounded by splines measure to 1e-6 relative by every volume query: an extrusion
// (area × height), a full revolution (Pappus: 2π ∮ x²/2 dy) and ruled lofts between the profile
// and a copy scaled by k (h · A · (1 + (k − 1) + (k − 1)² / 3)).
TEST(Query, VolumesOfSplineBoundedSolids) {
  // The loop runs counterclockwise; its two segments contribute 30.3 and 49.5 to the area, 79.8
  // together.
  const BezierLoop loop{{{0, 0}, {4, -3}, {10, -2}, {12, 4}, {10, 10}, {2, 9}, {0, 0}}};
  const std::array<double, 9> xy = {0, 0, 0, 0, 0, 1, 1, 0, 0};
  const double area = loop.area();
  // The tolerances below are fractions of the truth, so a zero or negative area would make them
  // meaningless; the test stops here instead.
  ASSERT_GT(area, 50);
  // Asking for a looser or a tighter precision must not matter at this level: the plain query and
  // both eps values are held to the same relative error of 1e-6.
  const auto expect_volume = [](ShapeRef solid, double truth, const char* what) {
    EXPECT_NEAR(shape_volume(solid), truth, 1e-6 * truth) << what;
    EXPECT_NEAR(shape_volume_eps(solid, 1e-6), truth, 1e-6 * truth) << what;
    EXPECT_NEAR(shape_volume_eps(solid, 1e-9), truth, 1e-6 * truth) << what;
  };

  const ShapeHandle prism = must(shape_extrude_profile(xy, loop.profile(), 2, 0, 0));
  ASSERT_TRUE(prism);
  expect_volume(prism, area * 2, "extrusion");

  const double axis[6] = {0, 0, 0, 0, 1, 0};
  // All control points have x of at least 0, so the moved curve stays at x of 5 or more. Unmoved,
  // the loop would touch the axis of revolution at the origin.
  const double dx = 5;
  const ShapeHandle ring = must(shape_revolve(xy, loop.profile(dx), axis, 360));
  ASSERT_TRUE(ring);
  // The shift changes the points but not their derivative, so it is added only to x. Its absolute
  // value makes the truth independent of the loop's direction.
  const double pappus =
      2 * pi * std::abs(loop.integral([dx](auto p, auto d) { return (p[0] + dx) * (p[0] + dx) / 2 * d[1]; }));
  expect_volume(ring, pappus, "revolution");

  for (const double k : {1.0, 0.5}) {
    const double h = 3;
    // The loft data starts with the number of sections; each section then gives nine numbers for
    // its plane, the length of its profile and the profile itself. Two sections of this loop make
    // 1 + 2 · (9 + 1 + 19) = 59 numbers.
    std::vector<double> data{2};
    for (const double z : {0.0, h}) {
      const double scale = z == 0 ? 1 : k;
      data.insert(data.end(), {0, 0, z, 0, 0, 1, 1, 0, 0});
      // Scaling works on a copy, since the unscaled loop is needed again for the next k. The
      // scaling is about the origin of the section's plane.
      BezierLoop scaled = loop;
      for (auto& p : scaled.points) {
        p = {p[0] * scale, p[1] * scale};
      }
      const std::vector<double> profile = scaled.profile();
      data.push_back(static_cast<double>(profile.size()));
      data.insert(data.end(), profile.begin(), profile.end());
    }
    const ShapeHandle loft = must(shape_loft_planar(data, true));
    ASSERT_TRUE(loft);
    // A ruled section at the fraction s of the height is scaled by 1 + (k - 1)s, and the formula
    // is the integral of its square. For k = 1 this is a prism of 3 · 79.8 = 239.4; for k = 0.5
    // the factor is 0.58333 and the volume 139.65.
    const double truth = h * area * (1 + (k - 1) + (k - 1) * (k - 1) / 3);
    // Only the size of the volume is compared here; its sign is left untested.
    EXPECT_NEAR(std::abs(shape_volume(loft)), truth, 1e-6 * truth) << k;
    EXPECT_NEAR(std::abs(shape_volume_eps(loft, 1e-6)), truth, 1e-6 * truth) << k;
  }
}

TEST(Query, PlaneNormalsPointOutOfTheBox) {
  ShapeHandle b = box(10, 20, 30);
  const Vec3 centre{5, 10, 15};
  int reversed_seen = 0;
  const ShapeMaps& maps = occt_build_shape_maps(*b);
  for (int f = 1; f <= 6; ++f) {
    const auto info = shape_face_info(b, f);
    ASSERT_TRUE(info);
    const auto* plane = std::get_if<PlaneFaceInfo>(&*info);
    ASSERT_NE(plane, nullptr);
    // For the face at x = 10 the vector from the centre to the centroid is (5, 0, 0), so an
    // outward normal gives a positive product. A reversed face whose normal was not turned round
    // would give a negative one.
    EXPECT_GT(dot(plane->normal, sub(plane->centroid, centre)), 0) << f;
    EXPECT_NEAR(dot(plane->normal, plane->normal), 1, 1e-12);
    reversed_seen += maps.faces.at(f).Orientation() == TopAbs_REVERSED;
  }
  EXPECT_GT(reversed_seen, 0); // the box has reversed faces, so the orientation rule was used
}

TEST(Query, CurvedFaceKinds) {
  // Base point, axis, the two radii and the height: the radius grows by 15 - 5 = 10 over a height
  // of 10, so the half angle is atan(1) = 45 degrees.
  const double cone_numbers[] = {0, 0, 0, 0, 0, 1, 5, 15, 10}; // widening, 45 degrees
  ShapeHandle cone = must(shape_make_primitive(2, cone_numbers));
  bool found_cone = false;
  for (int f = 1; f <= shape_face_count(cone); ++f) {
    const auto info = shape_face_info(cone, f);
    ASSERT_TRUE(info);
    if (const auto* c = std::get_if<ConeFaceInfo>(&*info)) {
      found_cone = true;
      EXPECT_NEAR(c->semi_angle_deg, 45, 1e-9);
      EXPECT_NEAR(c->radius, 5, 1e-9);
      expect_vec(c->axis, {0, 0, 1});
    }
  }
  // Without the flag, a cone reported as some other kind would skip the checks in the loop and the
  // test would still pass.
  EXPECT_TRUE(found_cone);

  ShapeHandle cyl = cylinder(1, 2, 3, 0, 0, 1, 4, 10);
  bool found_cylinder = false;
  for (int f = 1; f <= shape_face_count(cyl); ++f) {
    const auto info = shape_face_info(cyl, f);
    if (const auto* c = std::get_if<CylinderFaceInfo>(&*info)) {
      found_cylinder = true;
      EXPECT_NEAR(c->radius, 4, 1e-12);
      // The centroid of a full cylindrical face lies on its axis, not on the surface: half the
      // height above the base gives z = 3 + 10 / 2 = 8.
      expect_vec(c->centroid, {1, 2, 8}, 1e-6);
    }
  }
  EXPECT_TRUE(found_cylinder);

  ShapeHandle torus = must(shape_make_primitive(4, std::vector<double>{0, 0, 0, 0, 0, 1, 10, 2}));
  // A full torus has a single face, so id 1 needs no search.
  const auto t = shape_face_info(torus, 1);
  ASSERT_TRUE(t);
  const auto* ti = std::get_if<TorusFaceInfo>(&*t);
  ASSERT_NE(ti, nullptr);
  EXPECT_NEAR(ti->major_radius, 10, 1e-12);
  EXPECT_NEAR(ti->minor_radius, 2, 1e-12);
}

// Face centroids (the naming's hints) against closed forms, and every face of shapes with
// located, mirrored, partial and seamed faces against the kernel's adaptive integration; the
// batched hints agree with the single-face answers.
TEST(Query, FaceCentroidsAgainstTruth) {
  // The cutting cylinder runs from z = -1 to z = 3, past both faces of the plate, so no cutting
  // face coincides with a face of the plate.
  ShapeHandle plate =
      must(shape_boolean(box(10, 10, 2), cylinder(3, 3, -1, 0, 0, 1, 2, 4), kBooleanCut, false));
  // The box takes away everything with x above 0 and leaves the half cylinder on the negative
  // side.
  ShapeHandle half =
      must(shape_boolean(cylinder(0, 0, 0, 0, 0, 1, 4, 10), box(4, 8, 10, 0, -4, 0), kBooleanCut, false));
  // The centroid of the one face that `accept` takes.
  const auto centroid_of = [](ShapeRef shape, auto accept) {
    std::vector<Vec3> found;
    for (int f = 1; f <= shape_face_count(shape); ++f)
      if (const auto info = shape_face_info(shape, f); info && accept(*info))
        std::visit([&](const auto& v) { found.push_back(v.centroid); }, *info);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? Vec3{} : found.front();
  };
  // The limit on the cosine admits about 0.08 degrees. The direction is captured by value because
  // the returned lambda outlives the call.
  const auto plane_facing = [](Vec3 n) {
    return [n](const FaceInfo& info) {
      const auto* p = std::get_if<PlaneFaceInfo>(&info);
      return p && dot(p->normal, n) > 0.999999;
    };
  };
  const auto round = [](const FaceInfo& info) { return std::holds_alternative<CylinderFaceInfo>(info); };
  const double a = 100 - 4 * pi; // the plate's top face: a square less the hole
  // First moment over area: the full square gives 100 · 5 = 500 and the hole takes away 4π · 3 =
  // 12π. The result is about 5.287, pushed from the middle away from the hole; by symmetry it
  // serves for x and y.
  const double c = (500 - 12 * pi) / a;
  expect_vec(centroid_of(plate, plane_facing({0, 0, 1})), {c, c, 2});
  expect_vec(centroid_of(plate, plane_facing({0, 0, -1})), {c, c, 0});
  expect_vec(centroid_of(plate, round), {3, 3, 1});
  expect_vec(centroid_of(half, round), {-8 / pi, 0, 5}); // 2r/pi from the axis

  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(1, 2, 3), gp_Dir(1, 1, 1)), 0.7);
  // The order matters: setting the rotation also sets the translation, so done the other way round
  // it would overwrite (5, -3, 2).
  turn.SetTranslationPart(gp_Vec(5, -3, 2));
  gp_Trsf mirror;
  mirror.SetMirror(gp_Ax2(gp_Pnt(1, 0, 0), gp_Dir(1, 0.2, 0)));
  ShapeHandle cube = fixtures::filleted_cube();
  std::vector<ShapeHandle> shapes;
  shapes.push_back(cylinder(1, 2, 3, 0, 1, 1, 2.5, 7));
  // Moved keeps the geometry and puts the turn into the shape's location. The transforms below are
  // asked to copy, so there the mirror goes into new geometry.
  shapes.push_back(occt_wrap_result_shape(plate->shape.Moved(TopLoc_Location(turn))));
  shapes.push_back(
      occt_wrap_result_shape(BRepBuilderAPI_Transform(half->shape, mirror, Standard_True).Shape()));
  shapes.push_back(
      occt_wrap_result_shape(BRepBuilderAPI_Transform(cube->shape, mirror, Standard_True).Shape()));
  // These moves come last because the located and mirrored variants above still read the shapes
  // through their handles.
  shapes.push_back(std::move(plate));
  shapes.push_back(std::move(half));
  shapes.push_back(std::move(cube));
  for (const ShapeHandle& shape : shapes) {
    const ShapeMaps& maps = occt_build_shape_maps(*shape);
    const std::vector<std::optional<FaceHint>> hints = shape_face_hints(shape);
    ASSERT_EQ(hints.size(), static_cast<std::size_t>(maps.faces.size()));
    for (int f = 1; f <= maps.faces.size(); ++f) {
      GProp_GProps props;
      // The tight precision makes the kernel integrate adaptively, which serves as the truth for
      // the faces without a simple closed form.
      BRepGProp::SurfaceProperties(maps.faces.at(f), props, 1e-12);
      const gp_Pnt truth = props.CentreOfMass();
      const auto info = shape_face_info(shape, f);
      ASSERT_TRUE(info);
      Vec3 centroid{};
      std::optional<Vec3> normal;
      std::visit([&](const auto& v) { centroid = v.centroid; }, *info);
      if (const auto* p = std::get_if<PlaneFaceInfo>(&*info))
        normal = p->normal;
      expect_vec(centroid, {truth.X(), truth.Y(), truth.Z()}, 1e-9);
      ASSERT_TRUE(hints[static_cast<std::size_t>(f) - 1]);
      // This compares exactly, without a tolerance, so the batched and the single-face computation
      // must give identical numbers. The normal is set only for planes, and the hint of another
      // face has to leave it empty.
      EXPECT_EQ(*hints[static_cast<std::size_t>(f) - 1], (FaceHint{centroid, normal})) << f;
    }
  }
}

TEST(Query, BSplineFacesAndEdgesAreOther) {
  ShapeHandle b = box(10, 20, 30);
  // The conversion keeps the box's shape but turns its planes and lines into B-splines, so the
  // queries can no longer report them as planes or lines.
  BRepBuilderAPI_NurbsConvert convert(b->shape, Standard_True);
  ShapeHandle nurbs = occt_wrap_result_shape(convert.Shape());
  ASSERT_EQ(shape_face_count(nurbs), 6);
  for (int f = 1; f <= 6; ++f) {
    const auto info = shape_face_info(nurbs, f);
    ASSERT_TRUE(info);
    const auto* other = std::get_if<OtherFaceInfo>(&*info);
    ASSERT_NE(other, nullptr) << f;
    // The centroid of a box face lies on the box's surface, at a face centre.
    int on_centre = 0;
    for (int k = 0; k < 3; ++k) {
      const double half[3] = {5, 10, 15};
      on_centre += std::abs(other->centroid[k] - half[k]) < 1e-6;
    }
    // The face at x = 0 has its centroid at (0, 10, 15): two coordinates match the box's centre
    // and the third lies on the face.
    EXPECT_EQ(on_centre, 2) << f;
  }
  const auto edge = shape_edge_curve_info(nurbs, 1);
  ASSERT_TRUE(edge);
  ASSERT_TRUE(std::holds_alternative<OtherEdgeInfo>(*edge));
  EXPECT_NEAR(shape_volume(nurbs), 6000, 1e-6);
}

TEST(Query, IdsOutOfRangeGiveNothing) {
  ShapeHandle b = box(1, 1, 1);
  // A box has 6 faces, 12 edges and 8 vertices, so 7, 13 and 9 are the first ids past the end,
  // while vertex 8 is still valid.
  for (std::int32_t id : {0, -1, 7}) {
    EXPECT_FALSE(shape_face_info(b, id));
    EXPECT_TRUE(shape_face_edge_ids(b, id).empty());
  }
  for (std::int32_t id : {0, -3, 13}) {
    EXPECT_FALSE(shape_edge_curve_info(b, id));
    EXPECT_FALSE(shape_edge_tangent(b, id, 0.5));
    EXPECT_TRUE(shape_edge_face_ids(b, id).empty());
    EXPECT_TRUE(shape_edge_tangent_chain(b, id).empty());
  }
  EXPECT_FALSE(shape_vertex_point(b, 0));
  EXPECT_FALSE(shape_vertex_point(b, 9));
  EXPECT_TRUE(shape_vertex_point(b, 8));
}

TEST(Query, CylinderEdgesAndSeam) {
  ShapeHandle cyl = cylinder(0, 0, 0, 0, 0, 1, 5, 10);
  ASSERT_EQ(shape_edge_count(cyl), 3);
  int circles = 0;
  for (int e = 1; e <= 3; ++e) {
    const auto info = shape_edge_curve_info(cyl, e);
    ASSERT_TRUE(info);
    if (const auto* c = std::get_if<CircleEdgeInfo>(&*info)) {
      ++circles;
      EXPECT_NEAR(c->radius, 5, 1e-12);
      // A full circle is a closed edge, so its start and end are one point.
      expect_vec(c->start, c->end, 1e-9);
      EXPECT_EQ(shape_edge_face_ids(cyl, e).size(), 2u);
    } else {
      ASSERT_TRUE(std::holds_alternative<LineEdgeInfo>(*info));
      EXPECT_EQ(shape_edge_face_ids(cyl, e).size(), 1u); // the seam: its one face once
    }
  }
  EXPECT_EQ(circles, 2);
  for (int f = 1; f <= 3; ++f) {
    const auto info = shape_face_info(cyl, f);
    if (std::holds_alternative<CylinderFaceInfo>(*info)) {
      // Two circles and the seam. The boundary of the face runs along the seam twice, but its id
      // is listed once.
      EXPECT_EQ(shape_face_edge_ids(cyl, f).size(), 3u);
    }
  }
}

TEST(Query, BoxEdgesHaveTwoFacesAndTangentChainsOfOne) {
  ShapeHandle b = box(1, 2, 3);
  for (int e = 1; e <= 12; ++e) {
    EXPECT_EQ(shape_edge_face_ids(b, e).size(), 2u);
    // Neighbouring edges of a box meet at right angles, so no chain goes beyond the edge it
    // started from.
    EXPECT_EQ(shape_edge_tangent_chain(b, e), std::vector<std::int32_t>{e});
  }
  for (int f = 1; f <= 6; ++f) {
    EXPECT_EQ(shape_face_edge_ids(b, f).size(), 4u);
  }
}

TEST(Query, TangentOfAReversedEdge) {
  const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0)).Edge();
  ShapeHandle h = occt_wrap_result_shape(edge.Reversed());
  const auto t = shape_edge_tangent(h, 1, 0.5);
  ASSERT_TRUE(t);
  expect_vec(t->point, {5, 0, 0});
  // The tangent follows the edge's orientation, whereas the curve info checked below does not.
  expect_vec(t->direction, {-1, 0, 0});
  const auto info = shape_edge_curve_info(h, 1);
  ASSERT_TRUE(info);
  const auto* line = std::get_if<LineEdgeInfo>(&*info);
  ASSERT_NE(line, nullptr);
  expect_vec(line->start, {0, 0, 0}); // parameter order, whatever the orientation
}

TEST(Query, TangentChainOverARoundedEdge) {
  ShapeHandle b = box(10, 10, 10);
  const ShapeMaps& maps = occt_build_shape_maps(*b);
  // Round the vertical edge at x = 10, y = 10.
  int vertical = 0;
  for (int e = 1; e <= 12 && vertical == 0; ++e) {
    const auto info = std::get<LineEdgeInfo>(*shape_edge_curve_info(b, e));
    // Both ends have to lie at x = 10 and y = 10; the start alone would also accept a horizontal
    // edge leaving that corner.
    if (std::abs(info.start[0] - 10) < 1e-9 && std::abs(info.start[1] - 10) < 1e-9 &&
        std::abs(info.end[0] - 10) < 1e-9 && std::abs(info.end[1] - 10) < 1e-9) {
      vertical = e;
    }
  }
  ASSERT_NE(vertical, 0);
  BRepFilletAPI_MakeFillet fillet(b->shape);
  fillet.Add(2.0, TopoDS::Edge(maps.edges.at(vertical)));
  ShapeHandle rounded = occt_wrap_result_shape(fillet.Shape());
  int arc = 0;
  for (int e = 1; e <= shape_edge_count(rounded) && arc == 0; ++e) {
    const auto info = shape_edge_curve_info(rounded, e);
    // The rounding leaves two arcs, centred at heights 0 and 10, and the height limit of 5 picks
    // the upper one.
    if (const auto* c = std::get_if<CircleEdgeInfo>(&*info); c && c->center[2] > 5) {
      arc = e; // the arc on the top face
    }
  }
  ASSERT_NE(arc, 0);
  const std::vector<std::int32_t> chain = shape_edge_tangent_chain(rounded, arc);
  // The arc runs smoothly into one straight edge at either end. Those edges end at square corners,
  // where the chain stops.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], arc);
  for (std::size_t i = 1; i < 3; ++i) {
    const auto info = shape_edge_curve_info(rounded, chain[i]);
    const auto* line = std::get_if<LineEdgeInfo>(&*info);
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->start[2], 10, 1e-9); // straight edges of the top face
    EXPECT_NEAR(line->end[2], 10, 1e-9);
  }
}

TEST(Query, BoundingBoxes) {
  ShapeHandle b = box(10, 20, 30, 1, 2, 3);
  const std::vector<double> loose = shape_bounding_box(b);
  const std::vector<double> tight = shape_bounding_box_tight(b);
  ASSERT_EQ(loose.size(), 6u);
  ASSERT_EQ(tight.size(), 6u);
  const double want[6] = {1, 2, 3, 11, 22, 33};
  for (int i = 0; i < 3; ++i) {
    // The loose box may be larger than the solid but must not cut into it, so its limits are
    // checked only from outside.
    EXPECT_LE(loose[i], want[i]);
    EXPECT_GE(loose[i + 3], want[i + 3]);
    EXPECT_NEAR(tight[i], want[i], 1e-9);
    EXPECT_NEAR(tight[i + 3], want[i + 3], 1e-9);
  }
  BRep_Builder builder;
  TopoDS_Compound empty;
  builder.MakeCompound(empty);
  // A compound without parts is empty but not null, so wrapping accepts it; it then has no
  // bounding box and a volume of 0.
  ShapeHandle nothing = occt_wrap_result_shape(empty);
  EXPECT_TRUE(shape_bounding_box(nothing).empty());
  EXPECT_TRUE(shape_bounding_box_tight(nothing).empty());
  EXPECT_EQ(shape_volume(nothing), 0);
}

TEST(Query, ClassifyPoints) {
  ShapeHandle b = box(10, 10, 10);
  struct Case {
    std::vector<double> point;
    PointPlace place;
  };
  // The last case carries a fourth number, which must be ignored; fewer than three are refused
  // with a message, as checked after the loop.
  const Case cases[] = {
      {{5, 5, 5}, PointPlace::Inside},
      {{5, 5, 10}, PointPlace::OnBoundary},
      {{100, 0, 0}, PointPlace::Outside},
      {{5, 5, 5, 99}, PointPlace::Inside},
  };
  for (const Case& c : cases) {
    const auto r = shape_classify_point(b, c.point);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.place);
  }
  const auto r = shape_classify_point(b, std::vector<double>{1, 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bod potřebuje 3 čísla");
}

} // namespace
} // namespace kovra::occt
