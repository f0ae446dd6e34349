// The STL feature step through a real design, on a 20 mm mesh cube whose top face lies in the XY
// plane ([-10, 10]² × [-20, 0]): holes (through all, to a depth, with and without a tip, two
// centres), extrusions and revolutions joined or cut, linear patterns and mirrors, against
// closed-form volumes and boxes; the refusals; the empty result; and the chunking of the
// kernel's triangle lists.

#include <cmath>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/steps/stl_feature.hpp"
#include "kovra-eval/tests/primitive_design.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_of;
using test::Design;
using test::expect_box_near;
using test::kPi;
using test::volume_of;

constexpr double kCube = 8000;

struct CubeDesign : Design {
  CubeDesign() {
    store("stl/cube.stl", test::binary_stl(box_mesh({-10, -10, -20}, {20, 20, 20})));
    cube = add(test::stl_import("stl/cube.stl"), "Kostka");
  }
  doc::StepId feature(doc::StlFeatureKind kind, std::string tolerance = "0.05") {
    return add(doc::StlFeature{{cube, 0}, std::move(kind), std::move(tolerance)});
  }
  [[nodiscard]] const doc::CBody& body() const { return *this->Design::body({cube, 0}); }
  // The top face, found on the mesh by its normal.
  [[nodiscard]] doc::PlaneRef top() const {
    doc::TopoRef ref;
    ref.body = {cube, 0};
    ref.name.emplace<doc::FaceName>();
    ref.hint = doc::GeomHint{{0, 0, 0}, doc::Vec3d{0, 0, 1}};
    return ref;
  }
  doc::StepId cube = 0;
};

doc::PointRef exact_at(double x, double y, double z) {
  return doc::ExprVec3{fmt::format("{}", x), fmt::format("{}", y), fmt::format("{}", z)};
}

doc::Hole hole(doc::PlaneRef face, std::vector<doc::PointRef> points, std::string diameter,
               doc::Extent extent, std::string tip = "0") {
  doc::Hole h;
  h.face = std::move(face);
  h.points = std::move(points);
  h.kind = doc::HoleSimple{};
  h.diameter = std::move(diameter);
  h.extent = std::move(extent);
  h.tip_angle = std::move(tip);
  return h;
}

// The area of the polygon that triangulating a circle of radius r within the chord tolerance
// gives lies between these.
double disc_area(double r) {
  return kPi * r * r;
}
double inscribed_disc_area(double r, double tolerance) {
  return kPi * (r - tolerance) * (r - tolerance);
}

TEST(StlFeatureHole, ThroughAllAndToADepth) {
  struct Case {
    const char* what;
    std::vector<doc::PointRef> points;
    doc::Extent extent;
    const char* tip;
    double depth; // of each flat-ended hole
  };
  const Case cases[] = {
      {"through all", {exact_at(0, 0, 0)}, doc::ExtentAll{}, "0", 20},
      // No tip through all, whatever the tip angle says.
      {"through all, tip angle set", {exact_at(0, 0, 0)}, doc::ExtentAll{}, "118", 20},
      {"two centres to a depth", {exact_at(-5, 0, 0), exact_at(5, 0, 0)}, doc::ExprText{"5"}, "0", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CubeDesign d;
    const doc::StepId id = d.feature(hole(d.top(), k.points, "5", k.extent, k.tip));
    ASSERT_EQ(d.said(id), "stav 0");
    EXPECT_EQ(d.body().name, "Kostka");
    ASSERT_NE(test::mesh_of(d.body()), nullptr);
    const double removed = kCube - volume_of(d.body());
    const double n = static_cast<double>(k.points.size());
    EXPECT_LE(removed, n * disc_area(2.5) * k.depth + 1e-6);
    EXPECT_GE(removed, n * inscribed_disc_area(2.5, 0.05) * k.depth - 1e-6);
  }
}

TEST(StlFeatureHole, ADepthEndsInTheTipCone) {
  CubeDesign flat;
  ASSERT_EQ(flat.said(flat.feature(hole(flat.top(), {exact_at(0, 0, 0)}, "5", doc::ExprText{"5"}))),
            "stav 0");
  CubeDesign tipped;
  ASSERT_EQ(
      tipped.said(tipped.feature(hole(tipped.top(), {exact_at(0, 0, 0)}, "5", doc::ExprText{"5"}, "90"))),
      "stav 0");
  // A 90° tip on radius 2.5 is a cone 2.5 high: π r² h / 3.
  const double cone = volume_of(flat.body()) - volume_of(tipped.body());
  EXPECT_LE(cone, disc_area(2.5) * 2.5 / 3 + 1e-6);
  EXPECT_GE(cone, inscribed_disc_area(2.5, 0.05) * 2.5 / 3 * 0.97);
}

TEST(StlFeatureHole, ThroughAllDepthFromTheBoxBeforeTheFirstHole) {
  const mesh::Box3 box{{-10, -10, -20}, {10, 10, 0}};
  const mesh::Vec3 down{0, 0, -1};
  EXPECT_DOUBLE_EQ(stl_through_all_depth(box, {0, 0, 0}, down), 21);
  EXPECT_DOUBLE_EQ(stl_through_all_depth(box, {3, 7, -5}, down), 16);
  // Every corner behind the centre: 1 mm.
  EXPECT_DOUBLE_EQ(stl_through_all_depth(box, {0, 0, -30}, down), 1);
}

TEST(StlFeature, Refusals) {
  CubeDesign d;
  doc::StlPattern pattern{doc::OriginAxis::x, "1000.6", "30"};
  struct Case {
    doc::StlFeatureKind kind;
    std::string tolerance;
    std::string error;
  };
  const Case cases[] = {
      {hole(d.top(), {}, "5", doc::ExtentAll{}), "0.05", "díra nemá žádný střed"},
      {hole(d.top(), {exact_at(0, 0, 0)}, "5", doc::PlaneRef{doc::OriginPlane::xz}), "0.05",
       "díra do STL umí hloubku nebo skrz vše"},
      {hole(d.top(), {exact_at(0, 0, 0)}, "5", doc::ExtentAll{}), "0",
       "přesnost převodu na trojúhelníky musí být kladná"},
      {pattern, "0.05", "počet kopii musí být 1 až 1000"},
      {doc::StlPattern{doc::OriginAxis::x, "0.4", "30"}, "0.05", "počet kopii musí být 1 až 1000"},
      {doc::StlPattern{doc::AxisExplicit{{"0", "0", "0"}, {"0", "0", "0"}}, "2", "30"}, "0.05",
       "osa má nulový směr"},
  };
  for (const Case& k : cases) {
    const doc::StepId id = d.feature(k.kind, k.tolerance);
    EXPECT_EQ(d.said(id), "chyba: " + k.error);
    EXPECT_NEAR(volume_of(d.body()), kCube, 1e-6);
    ASSERT_TRUE(doc::doc_delete_step(*d.doc, id).has_value());
  }
}

sketch::SketchData rectangle(double x0, double y0, double x1, double y1) {
  sketch::SketchData s;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(s, {x0, y0}, {x1, y1}));
  return s;
}

doc::Extrude extrusion(doc::StepId sketch, std::string distance, doc::Operation op, std::string start = "0") {
  doc::Extrude e;
  e.profile = doc::ProfileSketch{doc::StepRef{sketch}, {}};
  e.direction = doc::DirectionOne{};
  e.extent = doc::ExprText{std::move(distance)};
  e.taper = "0";
  e.start_offset = std::move(start);
  e.operation = op;
  return e;
}

TEST(StlFeatureExtrude, JoinReachesIntoTheMeshAndCutRunsAsWritten) {
  struct Case {
    const char* what;
    doc::Operation op;
    const char* distance;
    const char* start;
    double volume;
    double top;
  };
  const Case cases[] = {
      // 5.001 mm from 0.001 mm below the face: the top is exactly at 5.
      {"join", doc::Operation::join, "5", "0", kCube + 125, 5},
      {"new body unites too", doc::Operation::new_body, "5", "0", kCube + 125, 5},
      // Unchanged: from -5 up to the face, exactly 125 mm³ out of the cube.
      {"cut", doc::Operation::cut, "5", "-5", kCube - 125, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CubeDesign d;
    const doc::StepId sk = d.add(test::sketch_record(rectangle(0, 0, 5, 5)));
    const doc::StepId id = d.feature(extrusion(sk, k.distance, k.op, k.start));
    ASSERT_EQ(d.said(id), "stav 0");
    EXPECT_EQ(d.body_count(), 1u); // the extrusion made no body of its own
    EXPECT_NEAR(volume_of(d.body()), k.volume, 1e-6);
    expect_box_near(box_of(d.body()), {-10, -10, -20, 10, 10, k.top}, 1e-9);
  }
}

TEST(StlFeatureExtrude, AnExpressionThatDoesNotEvaluateIsTheError) {
  CubeDesign d;
  const doc::StepId sk = d.add(test::sketch_record(rectangle(0, 0, 5, 5)));
  const doc::StepId plain = d.add(extrusion(sk, "5", doc::Operation::new_body, "2 kg"));
  const std::string expected = d.said(plain); // what the extrude step says of the offset
  ASSERT_EQ(expected.rfind("chyba: ", 0), 0u) << expected;
  ASSERT_TRUE(doc::doc_delete_step(*d.doc, plain).has_value());
  const doc::StepId id = d.feature(extrusion(sk, "5", doc::Operation::join, "2 kg"));
  EXPECT_EQ(d.said(id), expected);
}

TEST(StlFeatureExtrude, EmptyIntersectionRemovesTheTarget) {
  CubeDesign d;
  const doc::StepId sk = d.add(test::sketch_record(rectangle(40, 40, 45, 45)));
  const doc::StepId id = d.feature(extrusion(sk, "5", doc::Operation::intersect));
  EXPECT_EQ(d.said(id), "varování: výsledek je prázdný");
  EXPECT_EQ(d.result(id)->removed, (std::vector<doc::BodyId>{{d.cube, 0}}));
  EXPECT_EQ(d.body_count(), 0u);
}

TEST(StlFeatureRevolve, JoinsTheTurnedRegion) {
  CubeDesign d;
  // On the XZ plane sketch y runs along world z: the rectangle [0, 2] × [0, 3] turned about z is
  // a cylinder of radius 2 standing 3 high on the top face.
  const doc::StepId sk = d.add(test::sketch_record(rectangle(0, 0, 2, 3), doc::OriginPlane::xz));
  doc::Revolve r;
  r.profile = doc::ProfileSketch{doc::StepRef{sk}, {}};
  r.axis = doc::OriginAxis::z;
  r.extent = doc::RevolveFull{};
  r.operation = doc::Operation::join;
  const doc::StepId id = d.feature(r);
  ASSERT_EQ(d.said(id), "stav 0");
  const double added = volume_of(d.body()) - kCube;
  EXPECT_LE(added, disc_area(2) * 3 + 1e-6);
  EXPECT_GE(added, inscribed_disc_area(2, 0.05) * 3 - 1e-6);
  expect_box_near(box_of(d.body()), {-10, -10, -20, 10, 10, 3}, 1e-9);
}

TEST(StlFeaturePattern, CopiesAlongTheAxis) {
  struct Case {
    const char* count;
    double copies;
  };
  // 1000.4 rounds to 1000 and is accepted; 1 is the mesh itself.
  const Case cases[] = {{"1", 1}, {"3", 3}, {"1000.4", 1000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    Design d;
    d.store("stl/small.stl", test::binary_stl(box_mesh({0, 0, 0}, {1, 1, 1})));
    const doc::StepId small = d.add(test::stl_import("stl/small.stl"));
    const doc::StepId id =
        d.add(doc::StlFeature{{small, 0}, doc::StlPattern{doc::OriginAxis::x, k.count, "2"}, "0.05"});
    ASSERT_EQ(d.said(id), "stav 0");
    const doc::CBody* body = d.body({small, 0});
    EXPECT_NEAR(volume_of(*body), k.copies, 1e-6);
    expect_box_near(box_of(*body), {0, 0, 0, 2 * k.copies - 1, 1, 1}, 1e-9);
  }
}

TEST(StlFeatureMirror, UnitesTheMirrorImageAndTakesExactTargets) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact target" : "mesh target");
    Design d;
    doc::StepId target = 0;
    if (exact) {
      target = d.add(test::box_primitive("20", "20", "20", doc::OriginPlane::xy, {"-10", "-10", "-20"}));
    } else {
      d.store("stl/cube.stl", test::binary_stl(box_mesh({-10, -10, -20}, {20, 20, 20})));
      target = d.add(test::stl_import("stl/cube.stl"));
    }
    const doc::StlMirror m{doc::PlaneExplicit{{"-15", "0", "0"}, {"2", "0", "0"}}};
    const doc::StepId id = d.add(doc::StlFeature{{target, 0}, m, "0.05"});
    ASSERT_EQ(d.said(id), "stav 0");
    const doc::CBody* body = d.body({target, 0});
    ASSERT_NE(test::mesh_of(*body), nullptr); // an exact target becomes a mesh
    EXPECT_NEAR(volume_of(*body), 2 * kCube, 1e-6);
    expect_box_near(box_of(*body), {-40, -10, -20, 10, 10, 0}, 1e-9);
  }
}

TEST(StlFeature, ChunksOfTheKernelsTriangleList) {
  std::vector<double> numbers(20);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = static_cast<double>(i);
  const auto triangles = eval_stl_feature_part2(numbers, 9);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0][0], (mesh::Vec3{0, 1, 2}));
  EXPECT_EQ(triangles[1][2], (mesh::Vec3{15, 16, 17}));
  // A longer chunk reads its first nine numbers only.
  const auto wide = eval_stl_feature_part2(numbers, 10);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1][0], (mesh::Vec3{10, 11, 12}));
  EXPECT_DEATH((void)eval_stl_feature_part2(numbers, 8), "");
}

} // namespace
} // namespace kovra::eval
