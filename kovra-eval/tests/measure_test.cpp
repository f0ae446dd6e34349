// Measuring picks: gathering from display data, face planarity at the tolerance, edge lengths
// from the kernel's circles against truth, the angle table, plane and axis distances, and the
// closest distances of real bodies.

#include <gtest/gtest.h>

#include <thread>

#include "kovra-eval/src/lib/measure.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/primitive_design.hpp"

namespace kovra::eval {
namespace {

using test::box_mesh;
using test::box_primitive;
using test::Design;
using test::kPi;

void expect_point(const Vec3d& got, const Vec3d& want, double tol = 1e-9) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

// A record whose display is the given data (the geometry a small mesh, never read here).
doc::CBody shown(features::BodyDisplay display) {
  auto holder =
      std::make_shared<const GeomHolder>(BodyGeom(box_mesh({0, 0, 0}, {1, 1, 1})),
                                         std::make_shared<const features::BodyDisplay>(std::move(display)));
  return doc::CBody{
      {1, 0}, "Tvar", std::move(holder), std::make_shared<const doc::ElementMap>(), std::nullopt};
}

TEST(Measure, GatheringFromDisplayData) {
  occt::RenderMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.indices = {0, 1, 2, 0, 3, 1, 1, 3, 2};
  mesh.triangle_faces = {4, 2, 4};
  const auto face4 = measure_collect_candidates(mesh, 4u);
  ASSERT_EQ(face4.size(), 2u);
  expect_point(face4[1][1], {0, 0, 1});
  EXPECT_EQ(measure_collect_candidates(mesh, std::nullopt).size(), 3u);
  EXPECT_TRUE(measure_collect_candidates(mesh, 7u).empty());
  EXPECT_EQ(measure_triangle_edges(face4).size(), 6u);
  EXPECT_EQ(measure_triangle_edges(face4)[2], (MeasureSegment{face4[0][2], face4[0][0]}));

  occt::EdgePolylines edges;
  edges.polylines = {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 5}}, {{1, 0, 0}, {2, 0, 0}}};
  edges.edge_indices = {3, 1, 3};
  const auto points = picked_edge_length_part(edges, 3);
  ASSERT_EQ(points.size(), 4u);
  expect_point(points[3], {2, 0, 0});
  EXPECT_EQ(measure_polyline_segments(points).size(), 3u);
  EXPECT_TRUE(measure_polyline_segments(picked_edge_length_part(edges, 1)).empty());
}

// Face 0: a flat triangle of 200 mm² and, along its long side, a strip of 16 small triangles
// whose outer vertices lie dz above and below its plane in turn.
features::BodyDisplay fringed_triangle(float dz) {
  features::BodyDisplay d;
  auto& m = d.mesh;
  m.positions = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};
  m.indices = {0, 1, 2};
  for (int k = 0; k <= 8; ++k) {
    const float t = k / 8.0f;
    m.positions.push_back({20 - 20 * t, 20 * t, 0});                                  // on the side
    m.positions.push_back({21.4142f - 20 * t, 1.4142f + 20 * t, (k % 2 ? dz : -dz)}); // 2 mm out
  }
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t h = 3 + 2 * k, q = h + 1;
    m.indices.insert(m.indices.end(), {h, q, h + 2, q, q + 2, h + 2});
  }
  m.triangle_faces.assign(m.indices.size() / 3, 0);
  m.normals.assign(m.positions.size(), {0, 0, 1});
  return d;
}

TEST(Measure, FacePlanarityAtTheTolerance) {
  const doc::CBody flat = shown(fringed_triangle(5e-5f));
  const PickGeom a = picked_face_properties(flat, 0);
  const auto* planar = std::get_if<PickPlanarFace>(&a);
  ASSERT_NE(planar, nullptr);
  EXPECT_EQ(planar->triangles.size(), 17u);
  EXPECT_NEAR(planar->area, 200 + 20 * std::sqrt(2.0) * 2, 1e-3);
  expect_point(planar->origin, {0, 0, 0});
  expect_point(planar->normal, {0, 0, 1});
  expect_point(planar->x_dir, {1, 0, 0});
  EXPECT_NEAR(core::length(planar->x_dir), 1, 1e-12);

  const PickGeom b = picked_face_properties(shown(fringed_triangle(2e-4f)), 0);
  ASSERT_TRUE(std::holds_alternative<PickFaces>(b));
  EXPECT_NEAR(std::get<PickFaces>(b).area, 200 + 20 * std::sqrt(2.0) * 2, 1e-3);

  const PickGeom none = picked_face_properties(flat, 9);
  ASSERT_TRUE(std::holds_alternative<PickFaces>(none));
  EXPECT_TRUE(std::get<PickFaces>(none).triangles.empty());
}

// Every edge of a body with its measured length.
std::vector<PickEdge> edges_of(const doc::CBody& body) {
  std::vector<PickEdge> out;
  const auto* holder = body_geom_holder(body);
  for (const std::uint32_t e : holder->display->edges.edge_indices)
    if (auto pick = picked_edge_length(body, e))
      out.push_back(std::get<PickEdge>(*pick));
  return out;
}

TEST(Measure, CircleEdgesFromTheKernel) {
  Design d;
  doc::Primitive cyl;
  cyl.shape = doc::PrimCylinder{"10", "5"};
  cyl.plane = doc::OriginPlane::xy;
  cyl.offset = {"0", "0", "0"};
  const doc::StepId round = d.add(cyl);
  const doc::CBody whole = *d.body({round, 0});
  std::size_t circles = 0;
  for (const PickEdge& e : edges_of(whole))
    if (!e.straight) {
      ++circles;
      EXPECT_NEAR(e.length, 10 * kPi, 1e-9); // 31.4159…
    }
  EXPECT_EQ(circles, 2u);

  // Cut in half along x = 0: each remaining arc is the half circle, not its other part.
  const doc::StepId half = d.add(box_primitive("10", "20", "20", doc::OriginPlane::xy, {"0", "-10", "-5"}));
  doc::Combine cut;
  cut.target = {round, 0};
  cut.tools = {{half, 0}};
  cut.operation = doc::CombineOperation::cut;
  const doc::StepId id = d.add(cut);
  ASSERT_EQ(d.status(id).kind, doc::StepStatus::Kind::Done) << d.status(id).text;
  circles = 0;
  for (const PickEdge& e : edges_of(*d.body({round, 0})))
    if (!e.straight) {
      ++circles;
      EXPECT_NEAR(e.length, 5 * kPi, 1e-9); // 15.70796…
    } else {
      EXPECT_TRUE(e.length == 10 || e.length == 5) << e.length;
    }
  EXPECT_EQ(circles, 2u);

  // The same edges on a thread that does not own the solid: from the sampled polylines, a little
  // shorter than the arcs.
  std::thread([&] {
    for (const PickEdge& e : edges_of(whole))
      if (!e.straight) {
        EXPECT_LT(e.length, 10 * kPi);
        EXPECT_GT(e.length, 10 * kPi - 0.05);
      }
  }).join();
}

TEST(Measure, AngleTable) {
  Design d;
  const doc::StepId id = d.add(box_primitive("10", "10", "10"));
  const doc::CBody box = *d.body({id, 0});
  // The box's faces by the direction of their normals, and a straight edge of the top face.
  std::optional<PickGeom> top, bottom, side;
  for (std::uint32_t f = 0; f < 6; ++f) {
    PickGeom g = picked_face_properties(box, f);
    const auto& p = std::get<PickPlanarFace>(g);
    if (std::abs(p.normal[2]) > 0.99)
      (p.triangles[0][0][2] > 5 ? top : bottom) = g;
    else
      side = g;
  }
  std::optional<PickGeom> top_edge;
  for (const PickEdge& e : edges_of(box))
    if (e.straight && std::abs(e.direction[2]) < 1e-9 && e.start[2] > 5)
      top_edge = e;
  ASSERT_TRUE(top && bottom && side && top_edge);
  const PickGeom vertical_axis = PickAxis{{3, 3, 0}, {0, 0, 1}};
  const PickGeom tilted = PickPlane{{0, 0, 0}, {0, std::sqrt(0.5), std::sqrt(0.5)}};
  const PickGeom vertex = PickPoint{{10, 10, 10}};
  struct Case {
    const char* what;
    const PickGeom& a;
    const PickGeom& b;
    std::optional<double> angle;
  };
  const Case cases[] = {
      {"parallel faces", *top, *bottom, 0},
      {"perpendicular faces", *top, *side, 90},
      {"face and an edge lying in it", *top, *top_edge, 0},
      {"face and its normal axis", *top, vertical_axis, 90},
      {"edge and axis", *top_edge, vertical_axis, 90},
      {"face and a plane at 45 degrees", *top, tilted, 45},
      {"vertex", *top, vertex, std::nullopt},
      {"non-planar face", PickFaces{}, *top, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto got = measure_pick_direction(k.a, k.b);
    ASSERT_EQ(got.has_value(), k.angle.has_value());
    if (got) {
      EXPECT_NEAR(*got, *k.angle, 1e-6);
    }
  }
}

TEST(Measure, PlaneDistances) {
  const PickPlane ground{{0, 0, 0}, {0, 0, 1}};
  struct Case {
    const char* what;
    PickGeom other;
    double distance;
    Vec3d on_plane;
    Vec3d on_other;
  };
  const Case cases[] = {
      {"crossing plane", PickPlane{{5, 5, 5}, {1, 0, 0}}, 0, {0, 0, 0}, {0, 0, 0}},
      {"parallel plane 10 above", PickPlane{{3, 4, 10}, {0, 0, -1}}, 10, {3, 4, 0}, {3, 4, 10}},
      {"parallel axis", PickAxis{{1, 2, -7}, {1, 0, 0}}, 7, {1, 2, 0}, {1, 2, -7}},
      {"crossing axis", PickAxis{{1, 2, 4}, {0, std::sqrt(0.5), std::sqrt(0.5)}}, 0, {1, -2, 0}, {1, -2, 0}},
      {"point above", PickPoint{{2, 2, 3}}, 3, {2, 2, 0}, {2, 2, 3}},
      {"face crossing the plane",
       PickFaces{{{Vec3d{0, 0, -1}, Vec3d{4, 0, 2}, Vec3d{0, 4, 0.5}}}, 0},
       0,
       {0, 4, 0},
       {0, 4, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const MeasureDistance d = measure_between_picks(ground, k.other);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.distance, k.distance, 1e-9);
    expect_point(d.on_first, k.on_plane);
    expect_point(d.on_second, k.on_other);
    // The other way round the points follow their picks (a plane first measures from its own
    // point, so two planes are not symmetric).
    if (std::holds_alternative<PickPlane>(k.other))
      continue;
    const MeasureDistance back = measure_between_picks(k.other, ground);
    EXPECT_NEAR(back.distance, k.distance, 1e-9);
    expect_point(back.on_first, k.on_other);
    expect_point(back.on_second, k.on_plane);
  }
  EXPECT_FALSE(measure_between_picks(ground, PickSurface{}).found);
}

TEST(Measure, ClosestDistancesBetweenBodiesEdgesAndAxes) {
  Design d;
  const doc::StepId a = d.add(box_primitive("10", "10", "10"));
  const doc::StepId b = d.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"15", "3", "0"}));
  const PickGeom body_a = picked_faces_area(*d.body({a, 0}));
  const PickGeom body_b = picked_faces_area(*d.body({b, 0}));
  EXPECT_NEAR(std::get<PickFaces>(body_a).area, 600, 1e-9);
  const MeasureDistance ab = measure_between_picks(body_a, body_b);
  ASSERT_TRUE(ab.found);
  EXPECT_NEAR(ab.distance, 5, 1e-9);
  EXPECT_NEAR(ab.on_first[0], 10, 1e-9);
  EXPECT_NEAR(ab.on_second[0], 15, 1e-9);

  const auto edge = [](Vec3d from, Vec3d to) {
    PickEdge e;
    e.straight = true;
    e.start = from;
    e.direction = core::scaled(core::sub(to, from), 1 / core::length(core::sub(to, from)));
    e.polyline = {from, to};
    e.length = core::length(core::sub(to, from));
    return PickGeom{e};
  };
  const PickGeom x_axis = PickAxis{{0, 0, 0}, {1, 0, 0}};
  struct Case {
    const char* what;
    PickGeom a;
    PickGeom b;
    double distance;
  };
  const Case cases[] = {
      {"axis passes the edge within its reach", x_axis, edge({99000, 5, 0}, {99000, 5, 10}), 5},
      {"edge beyond the axis's reach", x_axis, edge({100500, 5, 0}, {100500, 5, 10}), std::hypot(500.0, 5.0)},
      {"axis through a body", x_axis, body_a, 0},
      {"edge through a body", edge({5, 5, -3}, {5, 5, 4}), body_a, 0},
      {"point above a face", PickPoint{{4, 6, 13}}, body_a, 3},
      {"skew edges", edge({0, 0, 0}, {10, 0, 0}), edge({5, -5, 2}, {5, 5, 2}), 2},
      {"point and point", PickPoint{{0, 0, 0}}, PickPoint{{3, 4, 0}}, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const MeasureDistance got = measure_between_picks(k.a, k.b);
    ASSERT_TRUE(got.found);
    EXPECT_NEAR(got.distance, k.distance, 1e-6);
    EXPECT_NEAR(core::length(core::sub(got.on_first, got.on_second)), k.distance, 1e-6);
  }
  EXPECT_FALSE(measure_between_picks(PickSurface{}, PickSurface{}).found);
}

TEST(Measure, ClosestPointOnTriangleRegions) {
  const MeasureTriangle t{Vec3d{0, 0, 0}, Vec3d{10, 0, 0}, Vec3d{0, 10, 0}};
  struct Case {
    Vec3d p;
    Vec3d want;
  };
  const Case cases[] = {
      {{-3, -3, 1}, {0, 0, 0}}, {{15, -1, 0}, {10, 0, 0}}, {{-1, 12, 0}, {0, 10, 0}}, {{5, -4, 2}, {5, 0, 0}},
      {{-2, 5, 0}, {0, 5, 0}},  {{8, 8, 0}, {5, 5, 0}},    {{2, 3, 7}, {2, 3, 0}},
  };
  for (const Case& k : cases)
    expect_point(closest_point_on_triangle(k.p, t), k.want);
}

} // namespace
} // namespace kovra::eval
