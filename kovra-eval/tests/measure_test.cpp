// Measuring picks: gathering from display data, face planarity at the tolerance, edge lengths
// from the kernel's circles against truth, the angle table, plane and axis distances, and the
// closest distances of real bodies.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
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

using test::expect_point;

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

// The triangles of a UV sphere with its poles on the z axis, every vertex on the sphere.
std::vector<MeasureTriangle> sphere_triangles(const Vec3d& centre, double r, int rings) {
  const int segments = 2 * rings;
  const auto at = [&](int i, int j) {
    const double theta = kPi * i / rings, phi = 2 * kPi * j / segments;
    return core::add(centre, Vec3d{r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                                   r * std::cos(theta)});
  };
  std::vector<MeasureTriangle> out;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const Vec3d a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i > 0)
        out.push_back({a, b, d});
      if (i + 1 < rings)
        out.push_back({b, c, d});
    }
  return out;
}

// How far inside its sphere the mesh of `sphere_triangles` reaches, at most.
double sphere_sag(double r, int rings) {
  return r * (kPi / rings) * (kPi / rings);
}

// A square grid of `cells` × `cells` cells in the plane x = `x`, two triangles per cell, from
// (y0, z0) with cells of `step`, the first triangle's first corner at (x, y0, z0).
PickGeom grid_face(double x, double y0, double z0, int cells, double step) {
  PickFaces out;
  const auto at = [&](int i, int j) { return Vec3d{x, y0 + i * step, z0 + j * step}; };
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      out.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      out.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return out;
}

PickGeom straight_edge(std::vector<Vec3d> polyline) {
  PickEdge e;
  e.straight = polyline.size() == 2;
  e.start = polyline.front();
  const Vec3d chord = core::sub(polyline.back(), polyline.front());
  e.direction = core::scaled(chord, 1 / core::length(chord));
  e.polyline = std::move(polyline);
  return e;
}

double distance_to(const Vec3d& p, const Vec3d& centre) {
  return core::length(core::sub(p, centre));
}

// Two meshed spheres of about 9 000 triangles each: pole to pole, the distance and both points are
// exact; in another direction the distance lies between the spheres' own and that plus both
// meshes' sag, on points of the meshes that face each other.
TEST(Measure, MeshedSpheresAtAKnownDistance) {
  const PickGeom a = PickFaces{sphere_triangles({0, 0, 0}, 10, 48), 0};
  const PickGeom above = PickFaces{sphere_triangles({0, 0, 35}, 5, 48), 0};
  const MeasureDistance poles = measure_between_picks(a, above);
  ASSERT_TRUE(poles.found);
  EXPECT_NEAR(poles.distance, 20, 1e-9);
  expect_point(poles.on_first, {0, 0, 10});
  expect_point(poles.on_second, {0, 0, 30});

  const Vec3d centre{24, -18, 12};
  const double between = core::length(centre) - 10 - 6;
  const PickGeom aside = PickFaces{sphere_triangles(centre, 6, 40), 0};
  const double sag_a = sphere_sag(10, 48), sag_b = sphere_sag(6, 40);
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "second sphere first" : "first sphere first");
    const MeasureDistance d = swapped ? measure_between_picks(aside, a) : measure_between_picks(a, aside);
    ASSERT_TRUE(d.found);
    EXPECT_GE(d.distance, between - 1e-9);
    EXPECT_LE(d.distance, between + sag_a + sag_b);
    const Vec3d& on_a = swapped ? d.on_second : d.on_first;
    const Vec3d& on_b = swapped ? d.on_first : d.on_second;
    EXPECT_NEAR(core::length(core::sub(on_a, on_b)), d.distance, 1e-12);
    EXPECT_GE(distance_to(on_a, {0, 0, 0}), 10 - sag_a);
    EXPECT_LE(distance_to(on_a, {0, 0, 0}), 10 + 1e-9);
    EXPECT_GE(distance_to(on_b, centre), 6 - sag_b);
    EXPECT_LE(distance_to(on_b, centre), 6 + 1e-9);
    // Both on the side facing the other sphere.
    const Vec3d towards = core::scaled(centre, 1 / core::length(centre));
    EXPECT_GT(core::dot(core::scaled(on_a, 0.1), towards), 0.98);
    EXPECT_LT(core::dot(core::scaled(core::sub(on_b, centre), 1 / 6.0), towards), -0.98);
  }
}

// Two finely meshed parallel faces 5 mm apart: every point of the nearer face is as near as any
// other, and of all those pairs the first point of the first face and its foot win.
TEST(Measure, FineParallelFacesKeepTheFirstOfEquallyNearPairs) {
  const PickGeom near_face = grid_face(10, 0, 0, 40, 0.5);  // 3 200 triangles, y, z in 0..20
  const PickGeom far_face = grid_face(15, -5, -5, 60, 0.5); // 7 200 triangles, y, z in -5..25
  const MeasureDistance d = measure_between_picks(near_face, far_face);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.distance, 5);
  expect_point(d.on_first, {10, 0, 0}, 0);
  expect_point(d.on_second, {15, 0, 0}, 0);

  const MeasureDistance back = measure_between_picks(far_face, near_face);
  ASSERT_TRUE(back.found);
  EXPECT_EQ(back.distance, 5);
  EXPECT_EQ(back.on_first[0], 15);
  expect_point(back.on_second, core::sub(back.on_first, {5, 0, 0}), 0);
  for (const std::size_t k : {1u, 2u}) {
    EXPECT_GE(back.on_second[k], 0);
    EXPECT_LE(back.on_second[k], 20);
  }
}

// A real box's faces, edges and body against another box 5 mm off in x, overlapping in y
// (3..13 against 0..10) and z: the near faces, an edge and the body all meet at x = 10 and
// x = 15 on the shared y and z ranges.
TEST(Measure, BoxFacesEdgesAndBodiesAgainstAFarBox) {
  Design design;
  const doc::StepId a = design.add(box_primitive("10", "10", "10"));
  const doc::StepId b = design.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"15", "3", "0"}));
  const doc::CBody body_a = *design.body({a, 0});
  const doc::CBody body_b = *design.body({b, 0});
  const auto face_facing = [](const doc::CBody& body, double nx) {
    for (std::uint32_t f = 0; f < 6; ++f) {
      PickGeom g = picked_face_properties(body, f);
      if (std::get<PickPlanarFace>(g).normal[0] * nx > 0.99)
        return g;
    }
    return PickGeom{PickFaces{}};
  };
  std::optional<PickGeom> edge; // a's vertical edge at x = 10, y = 10
  for (const PickEdge& e : edges_of(body_a))
    if (e.straight && std::abs(e.direction[2]) > 0.99 && e.start[0] > 5 && e.start[1] > 5)
      edge = e;
  ASSERT_TRUE(edge);
  struct Case {
    const char* what;
    PickGeom a;
    PickGeom b;
  };
  const Case cases[] = {
      {"face against the far face", face_facing(body_a, 1), face_facing(body_b, -1)},
      {"edge against the body", *edge, picked_faces_area(body_b)},
      {"body against the edge's body", picked_faces_area(body_b), picked_faces_area(body_a)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const MeasureDistance d = measure_between_picks(k.a, k.b);
    ASSERT_TRUE(d.found);
    EXPECT_NEAR(d.distance, 5, 1e-9);
    const Vec3d& on_a = d.on_first[0] < 12 ? d.on_first : d.on_second;
    const Vec3d& on_b = d.on_first[0] < 12 ? d.on_second : d.on_first;
    EXPECT_NEAR(on_a[0], 10, 1e-9);
    EXPECT_NEAR(on_b[0], 15, 1e-9);
    EXPECT_NEAR(on_a[1], on_b[1], 1e-9);
    EXPECT_NEAR(on_a[2], on_b[2], 1e-9);
    EXPECT_GE(on_a[1], 3 - 1e-9);
    EXPECT_LE(on_a[1], 10 + 1e-9);
  }
  // The edge at y = 10 meets b only along that line.
  EXPECT_NEAR(measure_between_picks(*edge, picked_faces_area(body_b)).on_second[1], 10, 1e-9);
}

// Bodies that touch or cross measure 0, at a point of both.
TEST(Measure, TouchingAndCrossingBodiesMeasureZero) {
  Design design;
  const doc::StepId a = design.add(box_primitive("10", "10", "10"));
  const doc::StepId b = design.add(box_primitive("10", "10", "10", doc::OriginPlane::xy, {"10", "3", "2"}));
  const PickGeom box_a = picked_faces_area(*design.body({a, 0}));
  const MeasureDistance touching = measure_between_picks(box_a, picked_faces_area(*design.body({b, 0})));
  ASSERT_TRUE(touching.found);
  EXPECT_NEAR(touching.distance, 0, 1e-12);
  EXPECT_NEAR(touching.on_first[0], 10, 1e-9);
  expect_point(touching.on_first, touching.on_second, 1e-12);

  // A body and one of its own faces: every point of the face is shared.
  const PickGeom own_face = picked_face_properties(*design.body({a, 0}), 0);
  const MeasureDistance own = measure_between_picks(box_a, own_face);
  ASSERT_TRUE(own.found);
  EXPECT_NEAR(own.distance, 0, 1e-12);
  expect_point(own.on_first, own.on_second, 1e-12);

  // Two meshed spheres overlapping: the point lies on both meshes.
  const Vec3d centre{12, 5, 3};
  const PickGeom s1 = PickFaces{sphere_triangles({0, 0, 0}, 10, 48), 0};
  const PickGeom s2 = PickFaces{sphere_triangles(centre, 8, 40), 0};
  const MeasureDistance crossing = measure_between_picks(s1, s2);
  ASSERT_TRUE(crossing.found);
  EXPECT_EQ(crossing.distance, 0);
  EXPECT_EQ(crossing.on_first, crossing.on_second);
  EXPECT_NEAR(distance_to(crossing.on_first, {0, 0, 0}), 10, sphere_sag(10, 48));
  EXPECT_NEAR(distance_to(crossing.on_first, centre), 8, sphere_sag(8, 40));
}

// An edge that enters a meshed sphere in its first segment and leaves it in its second: 0 where
// it enters (the first segment's crossing comes first), whichever pick is first.
TEST(Measure, AnEdgePiercingATriangleSoup) {
  const PickGeom sphere = PickFaces{sphere_triangles({0, 0, 0}, 10, 48), 0};
  const PickGeom edge = straight_edge({{-20, 0.3, 0.2}, {0, 0.3, 0.2}, {20, 0.3, 0.2}});
  const double enter = -std::sqrt(100 - 0.3 * 0.3 - 0.2 * 0.2);
  for (const bool edge_first : {true, false}) {
    SCOPED_TRACE(edge_first ? "edge first" : "sphere first");
    const MeasureDistance d =
        edge_first ? measure_between_picks(edge, sphere) : measure_between_picks(sphere, edge);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.distance, 0);
    EXPECT_EQ(d.on_first, d.on_second);
    EXPECT_GE(d.on_first[0], enter - 1e-9);
    EXPECT_LE(d.on_first[0], enter + sphere_sag(10, 48));
    EXPECT_NEAR(d.on_first[1], 0.3, 1e-12);
    EXPECT_NEAR(d.on_first[2], 0.2, 1e-12);
  }
  // Passing over the north pole, which is a vertex of the mesh.
  const MeasureDistance over = measure_between_picks(straight_edge({{-30, 0, 15}, {30, 0, 15}}), sphere);
  EXPECT_NEAR(over.distance, 5, 1e-12);
  expect_point(over.on_first, {0, 0, 15});
  expect_point(over.on_second, {0, 0, 10});
}

// Points against a real box's top face (two triangles) and a meshed sphere, either pick first.
TEST(Measure, PointsAgainstFaces) {
  Design design;
  const doc::StepId id = design.add(box_primitive("10", "10", "10"));
  std::optional<PickGeom> top;
  for (std::uint32_t f = 0; f < 6; ++f)
    if (PickGeom g = picked_face_properties(*design.body({id, 0}), f);
        std::get<PickPlanarFace>(g).normal[2] > 0.99)
      top = g;
  ASSERT_TRUE(top);
  const PickGeom sphere = PickFaces{sphere_triangles({0, 0, 0}, 10, 48), 0};
  struct Case {
    const char* what;
    Vec3d point;
    const PickGeom& face;
    double least, most;
    std::optional<Vec3d> foot;
  };
  const Case cases[] = {
      {"above the face", {4, 6, 13}, *top, 3, 3, Vec3d{4, 6, 10}},
      {"beside an edge", {-3, 5, 12}, *top, std::hypot(3.0, 2.0), std::hypot(3.0, 2.0), Vec3d{0, 5, 10}},
      {"beyond a corner", {-2, -2, 14}, *top, std::sqrt(24.0), std::sqrt(24.0), Vec3d{0, 0, 10}},
      {"on the face", {7, 2, 10}, *top, 0, 0, Vec3d{7, 2, 10}},
      {"above the pole", {0, 0, 25}, sphere, 15, 15, Vec3d{0, 0, 10}},
      {"outside the sphere", {9, -12, 20}, sphere, 15, 15 + sphere_sag(10, 48), std::nullopt},
      {"at the centre", {0, 0, 0}, sphere, 10 - sphere_sag(10, 48), 10, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const MeasureDistance d = measure_between_picks(PickPoint{k.point}, k.face);
    ASSERT_TRUE(d.found);
    EXPECT_GE(d.distance, k.least - 1e-9);
    EXPECT_LE(d.distance, k.most + 1e-9);
    expect_point(d.on_first, k.point, 0);
    if (k.foot)
      expect_point(d.on_second, *k.foot);
    const MeasureDistance back = measure_between_picks(k.face, PickPoint{k.point});
    EXPECT_EQ(back.distance, d.distance);
    expect_point(back.on_first, d.on_second, 1e-12);
    expect_point(back.on_second, k.point, 0);
  }
}

// The direct loops over every pair in their stated order, as a reference for the search.
// `equally_near`: how many pairs reach the distance.
MeasureDistance every_pair(const PickGeom& a, const PickGeom& b, std::size_t& equally_near) {
  struct Parts {
    std::vector<Vec3d> points;
    std::vector<MeasureSegment> segments;
    std::vector<MeasureTriangle> triangles;
  };
  const auto parts = [](const PickGeom& g) {
    Parts out;
    if (const auto* p = std::get_if<PickPoint>(&g))
      out.points = {p->point};
    if (const auto* e = std::get_if<PickEdge>(&g)) {
      out.points = e->polyline;
      out.segments = measure_polyline_segments(e->polyline);
    }
    if (const auto* x = std::get_if<PickAxis>(&g))
      out.segments = {{core::sub(x->point, core::scaled(x->direction, kMeasureAxisReach)),
                       core::add(x->point, core::scaled(x->direction, kMeasureAxisReach))}};
    const std::vector<MeasureTriangle>* triangles = nullptr;
    if (const auto* f = std::get_if<PickFaces>(&g))
      triangles = &f->triangles;
    if (const auto* s = std::get_if<PickSurface>(&g))
      triangles = &s->triangles;
    if (triangles) {
      for (const MeasureTriangle& t : *triangles)
        out.points.insert(out.points.end(), t.begin(), t.end());
      out.segments = measure_triangle_edges(*triangles);
      if (std::holds_alternative<PickFaces>(g))
        out.triangles = *triangles;
    }
    return out;
  };
  const Parts pa = parts(a), pb = parts(b);
  MeasureDistance best;
  const auto offer = [&](double d, const Vec3d& x, const Vec3d& y) {
    if (!best.found || d < best.distance) {
      best = {true, d, x, y};
      equally_near = 1;
    } else if (d == best.distance) {
      ++equally_near;
    }
  };
  if (!pb.points.empty() && (pa.segments.empty() || pb.segments.empty()))
    for (const Vec3d& x : pa.points)
      for (const Vec3d& y : pb.points)
        offer(core::length(core::sub(x, y)), x, y);
  for (const bool flip : {false, true}) {
    const Parts& points = flip ? pb : pa;
    const Parts& shapes = flip ? pa : pb;
    for (const Vec3d& x : points.points) {
      const auto near = [&](const Vec3d& y) {
        const double d = core::length(core::sub(x, y));
        flip ? offer(d, y, x) : offer(d, x, y);
      };
      for (const MeasureSegment& s : shapes.segments)
        near(closest_on_segment(x, s));
      for (const MeasureTriangle& t : shapes.triangles)
        near(closest_point_on_triangle(x, t));
    }
  }
  for (const MeasureSegment& s : pa.segments)
    for (const MeasureSegment& u : pb.segments) {
      const auto [x, y] = closest_segment_segment(s, u);
      offer(core::length(core::sub(x, y)), x, y);
    }
  for (const bool flip : {false, true})
    for (const MeasureSegment& s : (flip ? pb : pa).segments)
      for (const MeasureTriangle& t : (flip ? pa : pb).triangles)
        if (const auto at = segment_through_triangle(s, t))
          offer(0.0, *at, *at);
  return best;
}

// Random small picks of every kind, apart, near and overlapping, against the direct loops. On a
// coarse grid of whole millimetres many pairs are exactly as near, which puts the order of equal
// pairs to the test; off the grid the leaving out of far boxes.
TEST(Measure, TheSearchAgreesWithEveryPairOnRandomPicks) {
  std::mt19937 random(98);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const auto count = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto make = [&](int kind, bool grid) -> PickGeom {
    const Vec3d at{uniform(-6, 6), uniform(-6, 6), uniform(-6, 6)};
    const auto point = [&] {
      Vec3d p = core::add(at, {uniform(0, 8), uniform(0, 8), uniform(0, 8)});
      if (grid)
        for (double& c : p)
          c = std::round(c / 2);
      return p;
    };
    switch (kind) {
    case 0:
      return PickPoint{point()};
    case 1: {
      PickEdge e;
      for (int i = count(1, 12); i > 0; --i)
        e.polyline.push_back(point());
      return e;
    }
    case 2: {
      const Vec3d d{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      return PickAxis{point(), core::scaled(d, 1 / std::max(core::length(d), 1e-9))};
    }
    default: {
      std::vector<MeasureTriangle> soup;
      for (int i = count(1, 50); i > 0; --i)
        soup.push_back({point(), point(), point()});
      if (kind == 3)
        return PickFaces{std::move(soup), 0};
      return PickSurface{std::move(soup)};
    }
    }
  };
  int zero = 0, ties = 0;
  for (int round = 0; round < 600; ++round) {
    const bool grid = round % 2 == 1;
    const PickGeom a = make(count(0, 4), grid);
    const PickGeom b = make(count(0, 4), grid);
    SCOPED_TRACE(testing::Message() << "round " << round << ", kinds " << a.index() << " and " << b.index());
    std::size_t equally_near = 0;
    const MeasureDistance want = every_pair(a, b, equally_near);
    const MeasureDistance got = measure_between_picks(a, b);
    ASSERT_EQ(got.found, want.found);
    EXPECT_NEAR(got.distance, want.distance, 1e-12);
    expect_point(got.on_first, want.on_first, 1e-12);
    expect_point(got.on_second, want.on_second, 1e-12);
    zero += want.distance == 0;
    ties += equally_near > 1;
  }
  // Crossing, apart and equally near pairs all came up.
  EXPECT_GT(zero, 30);
  EXPECT_LT(zero, 500);
  EXPECT_GT(ties, 100);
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
