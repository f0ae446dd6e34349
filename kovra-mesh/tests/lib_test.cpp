#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>

#include <tbb/task_arena.h>

#include "kovra-core/src/cancel.hpp"
#include "kovra-mesh/src/cgal_bridge.hpp"
#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/combine.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace kovra::mesh {
namespace {

using testing::box;
using testing::box_soup;
using testing::cube;

TEST(MeshError, TextsCarryTheirPayload) {
  struct Case {
    MeshError error;
    const char* text;
  };
  const Case cases[] = {
      {{MeshError::File{"nelze číst"}}, "chyba souboru: nelze číst"},
      {{MeshError::NotClosed{ManifoldStatus::NotManifold}},
       "mesh není uzavřený: manifold3d status: NotManifold"},
      {{MeshError::InvalidResult{ManifoldStatus::Cancelled}},
       "výsledek není platný mesh: manifold3d status: Cancelled"},
      {{MeshError::RegionVertices{4}}, "v odstraňované oblasti leží 4 vrcholu"},
      {{MeshError::NotPlanar{7}}, "trojúhelník 7 neleží na rovinné ploše"},
      {{MeshError::Format{"x"}}, "špatný format souboru: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mesh_error_fmt(c.error), c.text);
  }
  EXPECT_EQ(manifold_status_name(ManifoldStatus::VertexOutOfBounds), "VertexOutOfBounds");
  EXPECT_EQ(manifold_status_name(ManifoldStatus::ResultTooLarge), "ResultTooLarge");
}

TEST(Weld, MergesWithinToleranceInclusive) {
  std::vector<Vec3> p = {{0, 0, 0}, {1e-9, 0, 0}, {0, 3e-9, 0}, {NAN, 0, 0}, {NAN, 0, 0}};
  auto w = weld_vertices(p, 1e-9);
  EXPECT_EQ(w.map, (std::vector<std::uint32_t>{0, 0, 1, 2, 3}));
  EXPECT_EQ(w.positions.size(), 4u);
}

TEST(Weld, FirstMatchFollowsCellOrderNotFilingOrder) {
  // Both earlier positions lie within 1 of the last one; the one in the cell at dx = −1 is
  // searched before the one at dy = +1, although it was filed later.
  std::vector<Vec3> p = {{0.1, 1.3, 0.5}, {-0.6, 0.5, 0.5}, {0.1, 0.5, 0.5}};
  auto w = weld_vertices(p, 1.0);
  EXPECT_EQ(w.map, (std::vector<std::uint32_t>{0, 1, 1}));
}

// Corners of triangles, three a triangle, as a file's soup lists them.
std::vector<Vec3> corners_of(const MeshBody& body) {
  std::vector<Vec3> out;
  for (const auto& t : mesh_triangle_corners(body)) {
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(Weld, InRegionsOnAnyThreadCountAsInFileOrder) {
  struct Case {
    const char* name;
    std::vector<Vec3> positions;
    double tolerance;
  };
  std::vector<Case> cases;
  // Seams between the faces of a solid.
  const std::vector<Vec3> grid = corners_of(testing::gridded_box(40, {-3, 2, 7}, 100));
  cases.push_back({"seams", grid, 1e-9});
  // A hole: a run of triangles left out.
  std::vector<Vec3> holed = grid;
  holed.erase(holed.begin() + 3000, holed.begin() + 3600);
  cases.push_back({"hole", holed, 1e-9});
  // Two boxes sharing one edge (four triangles at it) and one corner of a third.
  std::vector<Vec3> shared;
  for (const auto& lo : {Vec3{0, 0, 0}, Vec3{10, 10, 0}, Vec3{20, 20, 10}}) {
    const auto add = corners_of(testing::box(lo, {lo[0] + 10, lo[1] + 10, lo[2] + 10}));
    shared.insert(shared.end(), add.begin(), add.end());
  }
  cases.push_back({"non-manifold", shared, 1e-9});
  // Corners moved by less than the tolerance, some of them over cell borders, so clusters form
  // from chains of near positions.
  std::vector<Vec3> moved = grid;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const double d = 4e-4 * static_cast<double>((i * 7919) % 5) - 8e-4;
    moved[i][i % 3] += d;
  }
  cases.push_back({"near", moved, 1e-3});
  // A coarse tolerance on a dense cloud: long chains, pairs across every kind of border.
  std::vector<Vec3> cloud;
  for (std::size_t i = 0; i < 40000; ++i) {
    cloud.push_back({static_cast<double>((i * 2654435761u) % 10007) * 1e-3,
                     static_cast<double>((i * 40503u) % 9973) * 1e-3, static_cast<double>(i % 17) * 0.3});
  }
  cases.push_back({"cloud", cloud, 2e-3});
  for (const auto& c : cases) {
    const Welded in_order = weld_vertices(c.positions, c.tolerance);
    for (int threads : {1, 2, 8}) {
      tbb::task_arena arena(threads);
      const Welded regions =
          arena.execute([&] { return weld_vertices_in_regions(c.positions, c.tolerance); });
      EXPECT_EQ(regions.map, in_order.map) << c.name << " on " << threads;
      EXPECT_EQ(regions.positions, in_order.positions) << c.name << " on " << threads;
    }
  }
}

TEST(Weld, ChainOverRegionBorderWeldsAsInFileOrder) {
  // With a tolerance of 1 a coarse cell is 1024 wide. Each chain's first position lies in one
  // coarse cell and the next two in the next one: the middle one joins the first, so the last,
  // 1.4 from the first, stays on its own. Welded by coarse cells alone, the middle one would be
  // a position of its own and take the last.
  std::vector<Vec3> p;
  std::vector<std::uint32_t> map;
  for (int k = 0; k < 8; ++k) {
    const double x = 1024.0 * 2 * k + 1023.9;
    p.insert(p.end(), {{x, 0.5, 0.5}, {x + 0.7, 0.5, 0.5}, {x + 1.4, 0.5, 0.5}});
    map.insert(map.end(), {2u * k, 2u * k, 2u * k + 1});
  }
  EXPECT_EQ(weld_vertices_in_regions(p, 1.0).map, map);
  EXPECT_EQ(weld_vertices(p, 1.0).map, map);
}

TEST(MeshBody, LargeSoupIsCheckedAlikeOnAnyThreadCount) {
  // Large enough for the weld in regions and the edge check in parts.
  const std::vector<std::array<Vec3, 3>> whole = mesh_triangle_corners(testing::gridded_box(110));
  std::vector<std::array<Vec3, 3>> holed(whole.begin(), whole.end() - 1);
  std::vector<std::array<Vec3, 3>> flipped = whole;
  std::swap(flipped[70000][1], flipped[70000][2]);
  struct Case {
    const char* name;
    const std::vector<std::array<Vec3, 3>>& soup;
    bool closed;
  };
  const Case cases[] = {{"whole", whole, true}, {"hole", holed, false}, {"flipped", flipped, false}};
  for (const auto& c : cases) {
    for (int threads : {1, 2, 8}) {
      tbb::task_arena arena(threads);
      const auto body = arena.execute([&] { return mesh_body_from_points(c.soup); });
      ASSERT_EQ(body.has_value(), c.closed) << c.name << " on " << threads;
      if (body) {
        EXPECT_EQ(mesh_triangle_count(*body), whole.size());
        EXPECT_EQ(body->solid.num_vert(), 6u * 110 * 110 + 2);
      } else {
        EXPECT_EQ(body.error(), (MeshError{MeshError::NotClosed{ManifoldStatus::NotManifold}})) << c.name;
      }
    }
  }
}

TEST(MeshBody, CubeSoupImportsAsEightVertices) {
  auto b = cube(10);
  EXPECT_EQ(b.solid.num_vert(), 8u);
  EXPECT_EQ(mesh_triangle_count(b), 12u);
  EXPECT_DOUBLE_EQ(mesh_volume(b), 1000.0);
  auto bb = mesh_bounding_box(b);
  ASSERT_TRUE(bb);
  EXPECT_EQ(bb->max, (Vec3{10, 10, 10}));
}

TEST(MeshBody, RenderMeshRepeatsVerticesPerFace) {
  // Four corners per side, as a render mesh holds them, plus a trailing incomplete group.
  std::vector<std::array<float, 3>> pos;
  std::vector<std::uint32_t> idx;
  for (const auto& t : box_soup({0, 0, 0}, {2, 2, 2})) {
    for (const auto& p : t) {
      idx.push_back(static_cast<std::uint32_t>(pos.size()));
      pos.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    }
  }
  idx.push_back(0);
  auto b = mesh_body_from_stl(pos, idx);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->solid.num_vert(), 8u);
  EXPECT_DOUBLE_EQ(mesh_volume(*b), 8.0);
}

TEST(MeshBody, CollapsedTriangleIsDroppedBeforeImport) {
  auto soup = box_soup({0, 0, 0}, {1, 1, 1});
  soup.push_back({Vec3{0, 0, 0}, Vec3{0, 0, 5e-10}, Vec3{1, 1, 1}});
  auto b = mesh_body_from_points(soup);
  ASSERT_TRUE(b);
  EXPECT_EQ(mesh_triangle_count(*b), 12u);
}

TEST(MeshBody, OpenOrBrokenInputIsRefused) {
  std::array<Vec3, 3> tri = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}};
  auto open = mesh_body_from_points(std::span(&tri, 1));
  ASSERT_FALSE(open);
  EXPECT_EQ(mesh_error_fmt(open.error()), "mesh není uzavřený: manifold3d status: NotManifold");

  std::vector<Vec3> pos = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<Tri32> bad = {{0, 1, 3}};
  EXPECT_EQ(mesh_body_from_arrays(pos, bad).error(),
            (MeshError{MeshError::NotClosed{ManifoldStatus::VertexOutOfBounds}}));
  std::vector<Tri64> bad64 = {{0, 1, 9}};
  EXPECT_EQ(mesh_body_from_indexed(pos, bad64).error(),
            (MeshError{MeshError::NotClosed{ManifoldStatus::VertexOutOfBounds}}));
  pos[1][0] = INFINITY;
  std::vector<Tri32> one = {{0, 1, 2}};
  EXPECT_EQ(mesh_body_from_arrays(pos, one).error(),
            (MeshError{MeshError::NotClosed{ManifoldStatus::NonFiniteVertex}}));

  // Two triangles on the same side of an edge: closed in count but not oriented.
  auto flipped = box_soup({0, 0, 0}, {1, 1, 1});
  std::swap(flipped[0][1], flipped[0][2]);
  EXPECT_FALSE(mesh_body_from_points(flipped));
}

TEST(MeshBody, ArraysAreImportedWithoutMerging) {
  auto cubeb = cube(2);
  const auto& m = cubeb.solid.mesh();
  auto again = mesh_body_from_arrays(m.positions, m.triangles);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->solid.mesh().positions, m.positions);
  EXPECT_EQ(again->solid.mesh().triangles, m.triangles);
}

TEST(MeshBoolean, OverlappingCubesGiveAnalyticVolumes) {
  auto a = cube(10);
  auto b = cube(10, {5, 5, 5});
  struct Case {
    std::uint8_t op;
    double volume;
  };
  for (auto c : {Case{0, 1875}, Case{1, 875}, Case{2, 125}}) {
    auto r = mesh_boolean(a, b, c.op);
    ASSERT_TRUE(r) << int(c.op);
    EXPECT_NEAR(mesh_volume(*r), c.volume, 1e-9) << int(c.op);
    EXPECT_EQ(mesh_piece_count(*r), 1u);
  }
  EXPECT_NEAR(mesh_volume(mesh_union(a, b).value()), 1875, 1e-9);
  EXPECT_NEAR(mesh_volume(mesh_difference(a, b).value()), 875, 1e-9);
}

TEST(MeshBoolean, BodyMinusItselfIsEmpty) {
  auto a = cube(10);
  auto r = mesh_boolean(a, a, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(mesh_volume(*r), 0.0);
  EXPECT_FALSE(mesh_bounding_box(*r));
  EXPECT_TRUE(mesh_body_display_mesh(*r).indices.empty());
}

TEST(MeshBoolean, CurvedOperandKeepsExactPolyhedralVolume) {
  auto block = box({-10, -10, 0}, {10, 10, 5});
  auto hole = mesh_translate(testing::cylinder(3, 20, 32), {0, 0, -5});
  auto r = mesh_difference(block, hole);
  ASSERT_TRUE(r);
  double polygon = 0.5 * 32 * 9 * std::sin(2 * M_PI / 32);
  EXPECT_NEAR(mesh_volume(*r), 2000 - polygon * 5, 1e-9);
}

// Spheres in general position are corefined on doubles, their cut points rounded: the volumes
// must still keep to inclusion and exclusion, and each result must be known not to cross itself
// and be found so by a check of its own, also when it is an operand again.
TEST(MeshBoolean, CrossingSpheresKeepToInclusionExclusion) {
  const auto a = testing::sphere(10, 48, 24);
  const auto b = testing::sphere(10, 48, 24, {5, 3, 2});
  const auto c = testing::sphere(6, 40, 20, {-4, 6, 1});
  const auto checked_anew = [](const MeshBody& r) {
    const auto& m = r.solid.mesh();
    return crosses_itself(mesh_body_from_arrays(m.positions, m.triangles).value().solid);
  };
  const auto va = mesh_volume(a), vb = mesh_volume(b);
  const auto u = mesh_union(a, b).value();
  const auto d = mesh_difference(a, b).value();
  const auto i = mesh_boolean(a, b, 2).value();
  const double tol = 1e-9 * (va + vb);
  EXPECT_NEAR(mesh_volume(u) + mesh_volume(i), va + vb, tol);
  EXPECT_NEAR(mesh_volume(d) + mesh_volume(i), va, tol);
  EXPECT_GT(mesh_volume(i), 0.1 * va);
  for (const auto* r : {&u, &d, &i}) {
    EXPECT_EQ(r->solid.self_check(), SelfCheck::Clean);
    EXPECT_FALSE(checked_anew(*r));
  }
  // The union as an operand, not checked again.
  const auto uc = mesh_union(u, c).value();
  const auto ic = mesh_boolean(u, c, 2).value();
  const auto dc = mesh_difference(u, c).value();
  EXPECT_NEAR(mesh_volume(uc) + mesh_volume(ic), mesh_volume(u) + mesh_volume(c), tol);
  EXPECT_NEAR(mesh_volume(dc) + mesh_volume(ic), mesh_volume(u), tol);
  EXPECT_FALSE(checked_anew(dc));
}

// A block turned about Z standing on, hanging from, or passing through the top of a cube: the
// faces in the plane z = 10 overlap or are crossed, and their cut points are rounded in x and y. The volumes
// are those of the solids, the results known clean, and every vertex of the plane stays in it exactly.
TEST(MeshBoolean, FacesInOnePlaneWithRoundedCutPoints) {
  const auto cube10 = cube(10);
  const double turn = M_PI / 7, c = std::cos(turn), s = std::sin(turn);
  // A 6 × 6 block about (5, 5), turned, from z = 10 up (standing) or down to z = 7 (hanging).
  const auto block = [&](double z0, double z1) {
    const Transform12 m{c, s, 0, -s, c, 0, 0, 0, 1, 5 - 3 * c + 3 * s, 5 - 3 * s - 3 * c, 0};
    return mesh_transform(box({0, 0, z0}, {6, 6, z1}), m);
  };
  struct Case {
    const char* name;
    MeshBody tool;
    double united, cut, common;
  };
  const Case cases[] = {
      {"standing", block(10, 14), 1000 + 144, 1000, 0},
      {"hanging", block(7, 10), 1000, 1000 - 108, 108},
      // Its upright edges pass through the plane.
      {"through", block(8, 12), 1000 + 72, 1000 - 72, 72},
  };
  for (const auto& k : cases) {
    const double volumes[] = {k.united, k.cut, k.common};
    for (std::uint8_t op = 0; op < 3; ++op) {
      auto r = mesh_boolean(cube10, k.tool, op);
      ASSERT_TRUE(r) << k.name << " " << int(op) << ": " << mesh_error_fmt(r.error());
      EXPECT_NEAR(mesh_volume(*r), volumes[op], 1e-9) << k.name << " " << int(op);
      if (r->solid.is_empty()) {
        continue;
      }
      EXPECT_EQ(r->solid.self_check(), SelfCheck::Clean) << k.name << " " << int(op);
      for (const Vec3& p : r->solid.mesh().positions) {
        if (std::abs(p[2] - 10) < 1e-6) {
          EXPECT_EQ(p[2], 10.0) << k.name << " " << int(op);
        }
      }
    }
  }
  // A sphere through the top: its slanted edges cross the plane where no double may lie exactly.
  const auto ball = testing::sphere(3, 24, 12, {5.1, 4.9, 10.3});
  const auto u = mesh_union(cube10, ball).value();
  const auto i = mesh_boolean(cube10, ball, 2).value();
  const auto d = mesh_difference(cube10, ball).value();
  EXPECT_NEAR(mesh_volume(u) + mesh_volume(i), 1000 + mesh_volume(ball), 1e-9);
  EXPECT_NEAR(mesh_volume(d) + mesh_volume(i), 1000, 1e-9);
  for (const auto* r : {&u, &i, &d}) {
    for (const Vec3& p : r->solid.mesh().positions) {
      if (std::abs(p[2] - 10) < 1e-6) {
        EXPECT_EQ(p[2], 10.0);
      }
    }
  }
}

// The check of a rounded result looks at the triangles with a marked corner, against all others.
TEST(MeshBoolean, NearCutCheckLooksAtMarkedTriangles) {
  // Two tetrahedra whose surfaces cross, as one mesh: vertices 0–3 and 4–7.
  SolidMesh m;
  const auto tet = [&](const Vec3& o) {
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{0, 4, 0}, Vec3{0, 0, 4}}) {
      m.positions.push_back({p[0] + o[0], p[1] + o[1], p[2] + o[2]});
    }
    for (const Tri32& t : {Tri32{0, 2, 1}, Tri32{0, 1, 3}, Tri32{0, 3, 2}, Tri32{1, 2, 3}}) {
      m.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    }
  };
  tet({0, 0, 0});
  tet({1, 1, 1});
  struct Case {
    const char* name;
    std::vector<std::uint32_t> marked;
    bool crossing;
  };
  const Case cases[] = {
      {"nothing marked", {}, false},
      // The triangles at the origin of the first lie in the planes x, y, z = 0, apart from the second.
      {"the first's corner at the origin", {0}, false},
      {"a corner of the first's slanted side", {1}, true},
      {"a corner of the second", {4}, true},
      {"a corner of each", {1, 6}, true},
  };
  for (const auto& c : cases) {
    std::vector<bool> near(m.positions.size(), false);
    for (auto v : c.marked) {
      near[v] = true;
    }
    EXPECT_EQ(crosses_near(m, near), c.crossing) << c.name;
  }
  // One tetrahedron alone crosses nothing, all marked; with a corner moved onto the line of two
  // others, its triangles there collapse.
  SolidMesh one{{m.positions.begin(), m.positions.begin() + 4},
                {m.triangles.begin(), m.triangles.begin() + 4}};
  EXPECT_FALSE(crosses_near(one, std::vector<bool>(4, true)));
  one.positions[3] = {2, 2, 0};
  EXPECT_TRUE(crosses_near(one, {false, false, false, true}));
}

// The octagon with corners (±3, ±1), (±1, ±3), of area 28, as a prism from z0 up to z1 whose top
// is shifted by (0.3, 0.7) against its bottom: its slanted edges cross planes between where no
// double lies, so its cut points with a block are rounded. Its volume is 28 · (z1 − z0), as a
// straight prism's.
MeshBody slanted_octagon_prism(double z0, double z1) {
  const double corners[8][2] = {{3, 1}, {1, 3}, {-1, 3}, {-3, 1}, {-3, -1}, {-1, -3}, {1, -3}, {3, -1}};
  std::vector<Vec3> pos;
  for (const auto& c : corners) {
    pos.push_back({c[0], c[1], z0});
    pos.push_back({c[0] + 0.3, c[1] + 0.7, z1});
  }
  const std::uint64_t bottom = pos.size(), top = bottom + 1;
  pos.push_back({0, 0, z0});
  pos.push_back({0.3, 0.7, z1});
  std::vector<Tri64> tris;
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::uint64_t j = (i + 1) % 8;
    tris.push_back({2 * i, 2 * j, 2 * j + 1});
    tris.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    tris.push_back({bottom, 2 * j, 2 * i});
    tris.push_back({top, 2 * i + 1, 2 * j + 1});
  }
  return mesh_body_from_indexed(pos, tris).value();
}

// The bits of a result's positions and its triangles, in their order.
std::uint64_t fingerprint(const MeshBody& body) {
  const SolidMesh& m = body.solid.mesh();
  std::uint64_t h = 1469598103934665603ULL;
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
  for (const Vec3& p : m.positions) {
    for (const double d : p) {
      mix(std::bit_cast<std::uint64_t>(d));
    }
  }
  for (const Tri32& t : m.triangles) {
    for (const std::uint32_t i : t) {
      mix(i);
    }
  }
  return h;
}

// A boolean gives the same mesh, vertex for vertex and triangle for triangle, in every build:
// the cached bodies of a saved design are compared with a recompute. The fingerprints were taken
// from a release build; a debug or sanitizer build that orders or rounds a result otherwise
// fails here. (CGAL's corefinement orders its work by which of the two meshes lies lower in
// memory, and the stack frames of two builds had put the operands' meshes the other way round.)
TEST(MeshBoolean, ResultsAreTheSameInEveryBuild) {
  const auto block = box({-10, -10, 0}, {10, 10, 5});
  const auto prism = slanted_octagon_prism(-5, 15);
  // A hole drilled from the block's top: the prism's top lies in it.
  const auto drill = slanted_octagon_prism(-5, 5);
  // Two cubes whose tops lie in one plane, so corefinement cuts faces that lie in each other.
  const auto cube10 = cube(10);
  const auto corner = box({5, 5, 5}, {15, 15, 10});
  // Operands large enough that a boolean does its work on several threads, which must not
  // change the order of anything: crossing spheres, gridded cubes whose faces lie in each
  // other's planes, and a result taken as an operand again.
  const auto ball = testing::sphere(10, 48, 24);
  const auto other_ball = testing::sphere(10, 48, 24, {5, 3, 2});
  const auto grid = testing::gridded_box(20);
  const auto shifted_grid = testing::gridded_box(16, {50, 25, 0});
  const auto balls = mesh_union(ball, other_ball).value();
  // Wholly inside the first sphere: the difference leaves a void.
  const auto small_ball = testing::sphere(4, 40, 20, {2, 1, 1});
  const double vball = mesh_volume(ball), vballs = mesh_volume(balls), vsmall = mesh_volume(small_ball);
  const double in_common = vball + mesh_volume(other_ball) - vballs;
  struct Case {
    const char* name;
    const MeshBody& a;
    const MeshBody& b;
    std::uint8_t op;
    double volume;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      {"block and prism united", block, prism, 0, 2000 + 28 * 20 - 28 * 5, 0x142ed167d8284e6e},
      {"prism cut out of the block", block, prism, 1, 2000 - 28 * 5, 0x1acfd1e5b3c679e7},
      {"block and prism in common", block, prism, 2, 28 * 5, 0x8bd7c93fea8c7191},
      {"hole drilled from the block's top", block, drill, 1, 2000 - 28 * 5, 0x39090cff76dd12aa},
      {"cubes with their tops in one plane united", cube10, corner, 0, 1000 + 500 - 125, 0xca817289cc91313d},
      {"cube less a cube with its top in its plane", cube10, corner, 1, 1000 - 125, 0xbda9e1c0d3226229},
      {"crossing spheres united", ball, other_ball, 0, vballs, 0xc23a4dd6a958af49},
      {"sphere less a crossing sphere", ball, other_ball, 1, vball - in_common, 0xc658055e0b7814ec},
      {"crossing spheres in common", ball, other_ball, 2, in_common, 0x688793ea61ecd5dd},
      {"gridded cubes in two planes united", grid, shifted_grid, 0, 2e6 - 50 * 75 * 100, 0x3b3840e7f17834ad},
      {"gridded cube less one in two of its planes", grid, shifted_grid, 1, 1e6 - 50 * 75 * 100,
       0xa4565977d9be6656},
      {"a void in the united spheres", balls, small_ball, 1, vballs - vsmall, 0xd2637b22729dddeb},
  };
  for (const auto& c : cases) {
    const auto r = mesh_boolean(c.a, c.b, c.op);
    ASSERT_TRUE(r) << c.name << ": " << mesh_error_fmt(r.error());
    EXPECT_NEAR(mesh_volume(*r), c.volume, 1e-9 * c.volume) << c.name;
    EXPECT_EQ(fingerprint(*r), c.fingerprint) << c.name << std::hex << " 0x" << fingerprint(*r);
  }
}

// A boolean started under a set cancel flag (the recompute's, lent to the thread around each step)
// stops with the status Cancelled, whatever the operation, also while its operands' crossing
// checks still run beside it. What it leaves behind changes nothing: the same boolean without the
// flag gives the result of operands that were never cancelled, bit for bit.
TEST(MeshBoolean, StopsWhenItsCancelFlagIsSet) {
  // 2 × 99,904 triangles, not yet checked for crossings.
  const auto a = testing::sphere(10, 224, 224);
  const auto b = testing::sphere(10, 224, 224, {5, 3, 2});
  core::CancelFlag flag{1};
  for (std::uint8_t op = 0; op < 3; ++op) {
    const core::CancelFlagScope scope(&flag);
    const auto r = mesh_boolean(a, b, op);
    ASSERT_FALSE(r) << int(op);
    EXPECT_EQ(r.error(), (MeshError{MeshError::InvalidResult{ManifoldStatus::Cancelled}})) << int(op);
  }
  const auto after = mesh_difference(a, b);
  const auto fresh = mesh_difference(testing::sphere(10, 224, 224), testing::sphere(10, 224, 224, {5, 3, 2}));
  ASSERT_TRUE(after && fresh);
  EXPECT_EQ(after->solid.mesh().positions, fresh->solid.mesh().positions);
  EXPECT_EQ(after->solid.mesh().triangles, fresh->solid.mesh().triangles);
  // A flag that is not set changes nothing either.
  core::CancelFlag idle{0};
  const core::CancelFlagScope scope(&idle);
  const auto under_idle = mesh_difference(a, b);
  ASSERT_TRUE(under_idle);
  EXPECT_EQ(under_idle->solid.mesh().positions, fresh->solid.mesh().positions);
}

// A trim by a plane too is corefinement, of the solid and a box on the plane's side.
TEST(MeshTrim, ResultsAreTheSameInEveryBuild) {
  const auto block = box({-10, -10, 0}, {10, 10, 5});
  const auto prism = slanted_octagon_prism(-5, 15);
  struct Case {
    const char* name;
    const MeshBody& body;
    double z; // the part above is kept
    double volume;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      {"prism above z = 2", prism, 2, 28 * 13, 0xfd904eb9f93ae536},
      // The plane holds the block's bottom.
      {"block above its bottom", block, 0, 2000, 0xa4c4fdc5302a080b},
      {"block above its middle", block, 2.5, 1000, 0xd6680a7fd8f90367},
      // Planes beside the solid keep all of it or nothing.
      {"block above a plane below it", block, -3, 2000, 0xf3dc9b53db0047e7},
      {"block above a plane over it", block, 8, 0, 0x14650fb0739d0383},
  };
  for (const auto& c : cases) {
    const auto r = cgal_trim_by_plane(c.body.solid, {0, 0, 1}, c.z);
    ASSERT_TRUE(r) << c.name;
    MeshBody trimmed;
    trimmed.solid = *r;
    EXPECT_NEAR(mesh_volume(trimmed), c.volume, 1e-9 * c.volume) << c.name;
    EXPECT_EQ(fingerprint(trimmed), c.fingerprint) << c.name << std::hex << " 0x" << fingerprint(trimmed);
  }
}

TEST(MeshBoolean, DisjointOperandsSkipTheKernel) {
  auto a = cube(1);
  auto b = cube(1, {5, 0, 0});
  EXPECT_DOUBLE_EQ(mesh_volume(mesh_union(a, b).value()), 2.0);
  EXPECT_DOUBLE_EQ(mesh_volume(mesh_difference(a, b).value()), 1.0);
  EXPECT_DOUBLE_EQ(mesh_volume(mesh_boolean(a, b, 2).value()), 0.0);
  EXPECT_DOUBLE_EQ(mesh_volume(mesh_union(a, mesh_boolean(a, a, 1).value()).value()), 1.0);
}

TEST(MeshBoolean, TouchingOperands) {
  // Sharing a face: the coplanar faces cancel and the union is one box.
  auto a = cube(10);
  auto side = cube(10, {10, 0, 0});
  struct Case {
    std::uint8_t op;
    double volume;
    std::uint64_t components;
  };
  for (auto c : {Case{0, 2000, 1}, Case{1, 1000, 1}, Case{2, 0, 0}}) {
    auto r = mesh_boolean(a, side, c.op);
    ASSERT_TRUE(r) << int(c.op) << ": " << mesh_error_fmt(r.error());
    EXPECT_NEAR(mesh_volume(*r), c.volume, 1e-9) << int(c.op);
    EXPECT_EQ(mesh_piece_count(*r), c.components) << int(c.op);
  }
  // Sharing a corner or an edge: two shells, each closed, their shared vertices doubled in the
  // mesh; the result is an operand like any other, also where a later tool covers the contact.
  struct Contact {
    Vec3 at;
    double third_overlap; // of the third cube, centred on the contact, with the two
  };
  for (auto c : {Contact{{10, 10, 10}, 125 + 125}, Contact{{10, 10, 0}, 250 + 250}}) {
    auto touching = mesh_union(a, cube(10, c.at));
    ASSERT_TRUE(touching) << mesh_error_fmt(touching.error());
    EXPECT_NEAR(mesh_volume(*touching), 2000, 1e-9);
    EXPECT_EQ(mesh_piece_count(*touching), 2u);
    auto next = mesh_union(*touching, cube(10, {5, 5, c.at[2] == 0 ? 0.0 : 5.0}));
    ASSERT_TRUE(next) << mesh_error_fmt(next.error());
    EXPECT_NEAR(mesh_volume(*next), 3000 - c.third_overlap, 1e-9);
    auto cut = mesh_difference(*touching, cube(4, {8, 8, c.at[2] == 0 ? 3.0 : 8.0}));
    ASSERT_TRUE(cut) << mesh_error_fmt(cut.error());
    EXPECT_NEAR(mesh_volume(*cut), 2000 - 2 * (c.at[2] == 0 ? 16 : 8), 1e-9);
  }
  // Restored as the step-output cache restores it (nothing merged, not known to be clean), a
  // touching result is still an operand; touching is no crossing, crossing still is.
  auto touching = mesh_union(a, cube(10, {10, 10, 10})).value();
  auto restored =
      mesh_body_from_arrays(touching.solid.mesh().positions, touching.solid.mesh().triangles).value();
  auto used = mesh_union(restored, cube(4, {8, 8, 8}));
  ASSERT_TRUE(used) << mesh_error_fmt(used.error());
  EXPECT_NEAR(mesh_volume(*used), 2000 + 64 - 16, 1e-9);
  // The touching shells beside two cubes whose surfaces cross, in one body.
  auto both =
      mesh_body_from_points(testing::join(box_soup({0, 0, 20}, {4, 4, 24}), box_soup({2, 2, 22}, {6, 6, 26})))
          .value();
  SolidMesh joined = touching.solid.mesh();
  const auto base = static_cast<std::uint32_t>(joined.positions.size());
  joined.positions.insert(joined.positions.end(), both.solid.mesh().positions.begin(),
                          both.solid.mesh().positions.end());
  for (const auto& t : both.solid.mesh().triangles) {
    joined.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  auto crossing = mesh_body_from_arrays(joined.positions, joined.triangles);
  ASSERT_TRUE(crossing);
  EXPECT_FALSE(mesh_union(*crossing, cube(4, {8, 8, 8})));
  // Copies touching along edges, each added to the union of the ones before.
  auto stair = mesh_linear_pattern(a, {10, 10, 0}, 4);
  ASSERT_TRUE(stair) << mesh_error_fmt(stair.error());
  EXPECT_NEAR(mesh_volume(*stair), 4000, 1e-9);
  EXPECT_EQ(mesh_piece_count(*stair), 4u);
  EXPECT_NEAR(mesh_volume(mesh_difference(*stair, cube(40, {0, 0, 5})).value()), 2000, 1e-9);
}

TEST(MeshBoolean, ContactsInsideAFace) {
  // A sphere's pole resting on the top of a cube, and a cube standing on one of its edges there:
  // a vertex and an edge of one solid inside a face of the other. Each union is two shells, and
  // the next boolean takes it, also where it covers the contact.
  const auto c = cube(10);
  const double r = std::sqrt(0.5);
  const MeshBody on_top[] = {testing::sphere(2, 16, 16, {5, 5, 12}),
                             mesh_transform(cube(2), {r, 0, r, 0, 1, 0, -r, 0, r, 5, 4, 10})};
  for (const auto& b : on_top) {
    auto u = mesh_union(c, b);
    ASSERT_TRUE(u) << mesh_error_fmt(u.error());
    EXPECT_NEAR(mesh_volume(*u), 1000 + mesh_volume(b), 1e-9);
    EXPECT_EQ(mesh_piece_count(*u), 2u);
    auto i = mesh_boolean(*u, c, 2);
    ASSERT_TRUE(i) << mesh_error_fmt(i.error());
    EXPECT_NEAR(mesh_volume(*i), 1000, 1e-9);
    auto covered = mesh_union(*u, cube(1, {4.5, 4.5, 9.5}));
    ASSERT_TRUE(covered) << mesh_error_fmt(covered.error());
    EXPECT_EQ(mesh_piece_count(*covered), 1u);
    auto apart = mesh_difference(*u, b);
    ASSERT_TRUE(apart) << mesh_error_fmt(apart.error());
    EXPECT_NEAR(mesh_volume(*apart), 1000, 1e-9);
  }
}

TEST(MeshBoolean, ShellsFillingEachOthersVoids) {
  // A hollow cube whose void holds another hollow cube exactly, and a block whose bore is
  // filled again by the cylinder that cut it (the same facets, faces on faces all round).
  auto hollow = [](double lo, double hi, double void_lo, double void_hi) {
    return mesh_body_from_points(testing::join(box_soup({lo, lo, lo}, {hi, hi, hi}),
                                               testing::inverted(box_soup({void_lo, void_lo, void_lo},
                                                                          {void_hi, void_hi, void_hi}))))
        .value();
  };
  const auto outer = hollow(0, 10, 2, 8), inner = hollow(2, 8, 4, 6);
  struct Case {
    const MeshBody *x, *y;
    std::uint8_t op;
    double volume;
  };
  const auto cyl = testing::cylinder(3, 10, 24);
  const auto bored = mesh_difference(cube(10, {-5, -5, 0}), cyl).value();
  const double vc = mesh_volume(cyl);
  ASSERT_NEAR(mesh_volume(bored), 1000 - vc, 1e-9);
  const Case cases[] = {
      {&outer, &inner, 0, 992}, {&outer, &inner, 1, 784}, {&outer, &inner, 2, 0},
      {&inner, &outer, 1, 208}, {&bored, &cyl, 0, 1000},  {&bored, &cyl, 1, 1000 - vc},
      {&bored, &cyl, 2, 0},     {&cyl, &bored, 1, vc},
  };
  for (const auto& c : cases) {
    auto r = mesh_boolean(*c.x, *c.y, c.op);
    ASSERT_TRUE(r) << int(c.op) << ": " << mesh_error_fmt(r.error());
    EXPECT_NEAR(mesh_volume(*r), c.volume, 1e-9) << int(c.op) << " " << c.volume;
  }
}

TEST(MeshBoolean, SolidMinusATurnedCopyOfItself) {
  // Turned by 60 degrees about its diagonal, a cube keeps the two corners on the axis, where the
  // surfaces of the two meet at points. The three operations must agree with each other.
  auto a = cube(10, {-5, -5, -5});
  const double c = 0.5, s = std::sqrt(3.0) / 2.0, k = (1 - c) / 3.0, w = s / std::sqrt(3.0);
  Transform12 turn = {c + k, k + w, k - w, k - w, c + k, k + w, k + w, k - w, c + k, 0, 0, 0};
  auto b = mesh_transform(a, turn);
  auto u = mesh_union(a, b), d = mesh_difference(a, b), i = mesh_boolean(a, b, 2);
  ASSERT_TRUE(u) << mesh_error_fmt(u.error());
  ASSERT_TRUE(d) << mesh_error_fmt(d.error());
  ASSERT_TRUE(i) << mesh_error_fmt(i.error());
  EXPECT_NEAR(mesh_volume(*d) + mesh_volume(*i), 1000, 1e-9);
  EXPECT_NEAR(mesh_volume(*u) + mesh_volume(*i), 2000, 1e-9);
  EXPECT_GT(mesh_volume(*d), 0);
  // Every part is a solid the next boolean takes.
  auto again = mesh_union(*d, *i);
  ASSERT_TRUE(again) << mesh_error_fmt(again.error());
  EXPECT_NEAR(mesh_volume(*again), 1000, 1e-9);
}

TEST(MeshBoolean, OperandFillsACavityOfTheOther) {
  // A hollow cube and solids lying on its walls, inside and out, facing both ways.
  auto hollow = mesh_body_from_points(testing::join(box_soup({0, 0, 0}, {10, 10, 10}),
                                                    testing::inverted(box_soup({2, 2, 2}, {8, 8, 8}))))
                    .value();
  ASSERT_DOUBLE_EQ(mesh_volume(hollow), 784);
  struct Case {
    const char* what;
    MeshBody other;
    double uni, diff, inter, diff_back;
  };
  const Case cases[] = {
      {"the void exactly", testing::box({2, 2, 2}, {8, 8, 8}), 1000, 784, 0, 216},
      {"the void and through the lid", testing::box({2, 2, 2}, {8, 8, 12}), 1072, 712, 72, 288},
      {"half of the void", testing::box({2, 2, 2}, {8, 8, 5}), 892, 784, 0, 108},
      {"the lower half of the outside", testing::box({0, 0, 0}, {10, 10, 5}), 892, 392, 392, 108},
  };
  for (const auto& c : cases) {
    const double vo = mesh_volume(c.other);
    for (int order = 0; order < 2; ++order) {
      const MeshBody& x = order == 0 ? hollow : c.other;
      const MeshBody& y = order == 0 ? c.other : hollow;
      auto u = mesh_union(x, y), d = mesh_difference(x, y), i = mesh_boolean(x, y, 2);
      ASSERT_TRUE(u && d && i) << c.what << " " << order;
      EXPECT_NEAR(mesh_volume(*u), c.uni, 1e-9) << c.what << " " << order;
      EXPECT_NEAR(mesh_volume(*d), order == 0 ? c.diff : c.diff_back, 1e-9) << c.what << " " << order;
      EXPECT_NEAR(mesh_volume(*i), c.inter, 1e-9) << c.what << " " << order;
      EXPECT_NEAR(mesh_volume(*u) + mesh_volume(*i), 784 + vo, 1e-9) << c.what;
      // And each result takes part in the next boolean.
      auto more = mesh_union(*u, cube(1, {-0.5, -0.5, -0.5}));
      ASSERT_TRUE(more) << c.what;
      EXPECT_NEAR(mesh_volume(*more), c.uni + 0.875, 1e-9) << c.what;
    }
  }
}

TEST(MeshBoolean, BoxesAgainstTheWallsOfASolidAndAHollowCube) {
  // A notch whose edge runs along an edge of the void: the wall left between them meets itself
  // along that edge, and the fan around the void's corner passes it twice.
  auto hollow = mesh_body_from_points(testing::join(box_soup({-4, -4, -4}, {4, 4, 4}),
                                                    testing::inverted(box_soup({-2, -2, -2}, {2, 2, 2}))))
                    .value();
  auto notched = mesh_difference(hollow, cube(4, {-6, -4, -6}));
  ASSERT_TRUE(notched) << mesh_error_fmt(notched.error());
  EXPECT_NEAR(mesh_volume(*notched), 448 - 16, 1e-9);
  // Boxes on a grid whose faces lie on the walls, inside and out: the three operations agree
  // with inclusion and exclusion, and what the difference and the intersection leave adds up.
  for (const MeshBody& a : {cube(8, {-4, -4, -4}), hollow}) {
    const double va = mesh_volume(a);
    for (double x : {-6.0, -4.0, -2.0, 0.0}) {
      for (double y : {-2.0, 0.0, 4.0}) {
        for (double z : {-6.0, -4.0, 0.0}) {
          auto b = cube(4, {x - 2, y - 2, z - 2});
          auto u = mesh_union(a, b), d = mesh_difference(a, b), i = mesh_boolean(a, b, 2);
          ASSERT_TRUE(u && d && i) << x << " " << y << " " << z;
          EXPECT_NEAR(mesh_volume(*u) + mesh_volume(*i), va + 64, 1e-9) << x << " " << y << " " << z;
          EXPECT_NEAR(mesh_volume(*d) + mesh_volume(*i), va, 1e-9) << x << " " << y << " " << z;
          auto whole = mesh_union(*d, *i);
          ASSERT_TRUE(whole) << x << " " << y << " " << z;
          EXPECT_NEAR(mesh_volume(*whole), va, 1e-9) << x << " " << y << " " << z;
        }
      }
    }
  }
}

TEST(MeshBoolean, SelfIntersectingOperandIsInvalidResult) {
  // Bodies as an import or the cache hands them over: closed and oriented, not known to be clean.
  // Their shells are joined without merging, so corners at one point stay separate vertices.
  auto joined = [](std::initializer_list<SolidMesh> parts) {
    SolidMesh m;
    for (const auto& p : parts) {
      const auto base = static_cast<std::uint32_t>(m.positions.size());
      m.positions.insert(m.positions.end(), p.positions.begin(), p.positions.end());
      for (const auto& t : p.triangles) {
        m.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
      }
    }
    return mesh_body_from_arrays(m.positions, m.triangles).value();
  };
  // A tetrahedron with its apex at the origin and its base, of circumradius 5, in the plane z = h,
  // turned about Z by the angle.
  auto cone = [](double h, double turn) {
    SolidMesh m{{{0, 0, 0}}, {}};
    for (int k = 0; k < 3; ++k) {
      const double a = turn + k * 2 * M_PI / 3;
      m.positions.push_back({5 * std::cos(a), 5 * std::sin(a), h});
    }
    m.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    if (h > 0) {
      for (auto& t : m.triangles) {
        std::swap(t[1], t[2]);
      }
    }
    return m;
  };
  const double cone_volume = 3 * std::sqrt(3.0) / 4 * 25 * 5 / 3;
  // Fine enough that the check runs on the task scheduler.
  const auto fine = testing::sphere(10, 160, 80).solid.mesh();
  // A tetrahedron with its corners at alternate corners of the cube [−s, s]³: each face reaches
  // across the whole cube, so beside a fine mesh it is too large for a grid of small cells.
  const auto turned_tetrahedron = [](double s) {
    return SolidMesh{{{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}},
                     {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}};
  };
  const auto tool = cube(0.2, {-0.1, -0.1, 3});
  // Through the sphere's surface and the box's side y = 1 where they cross each other.
  const auto tool_at_crossing = box({9, 0.5, -0.5}, {11, 1.5, 0.5});
  struct Case {
    const char* name;
    MeshBody body;
    double volume; // of a clean body
    const MeshBody* cut = nullptr;
  };
  const Case cases[] = {
      {"overlapping cubes",
       mesh_body_from_points(
           testing::join(box_soup({0, 0, 0}, {10, 10, 10}), box_soup({5, 5, 5}, {15, 15, 15})))
           .value(),
       -1},
      {"cones touching at their apex", joined({cone(5, 0), cone(-5, 0)}), 2 * cone_volume},
      {"cones from one apex point, one turned into the other", joined({cone(5, 0), cone(4, M_PI / 3)}), -1},
      {"fine sphere", joined({fine}), testing::sphere(10, 160, 80).solid.volume()},
      {"fine sphere with a box through its surface",
       joined({fine, box({8, -1, -1}, {12, 1, 1}).solid.mesh()}), -1},
      {"fine sphere through a large tetrahedron", joined({fine, turned_tetrahedron(12)}), -1},
      {"fine sphere with a box through its surface, cut where they cross",
       joined({fine, box({8, -1, -1}, {12, 1, 1}).solid.mesh()}), -1, &tool_at_crossing},
  };
  for (const auto& c : cases) {
    auto r = mesh_difference(c.body, c.cut ? *c.cut : tool);
    if (c.volume < 0) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(std::holds_alternative<MeshError::InvalidResult>(r.error().value)) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << mesh_error_fmt(r.error());
      EXPECT_NEAR(mesh_volume(*r), c.volume - 0.008, 1e-9) << c.name;
    }
  }
  // An inside-out operand does not bound a volume either.
  auto inside_out = mesh_body_from_points(testing::inverted(box_soup({0, 0, 0}, {10, 10, 10})));
  ASSERT_TRUE(inside_out);
  EXPECT_FALSE(mesh_union(*inside_out, cube(10, {5, 5, 5})));
  EXPECT_FALSE(mesh_boolean(cube(1), cube(1), 3));
}

// A body keeps the form booleans take it in: made by its first boolean and shared by its
// copies, which the next boolean then copies again instead of cutting it.
TEST(MeshBoolean, OperandsAreConvertedOnce) {
  const auto a = testing::sphere(10, 48, 24);
  const auto b = testing::sphere(10, 48, 24, {5, 3, 2});
  EXPECT_EQ(a.solid.operand().get(), nullptr);
  const auto first = mesh_union(a, b).value();
  ASSERT_NE(a.solid.operand().get(), nullptr);
  const MeshBody copy = a;
  EXPECT_EQ(copy.solid.operand().get(), a.solid.operand().get());
  for (int op = 0; op < 3; ++op) {
    const auto fresh = mesh_boolean(testing::sphere(10, 48, 24), b, op).value();
    const auto again = mesh_boolean(copy, b, op).value();
    EXPECT_EQ(again.solid.mesh().positions, fresh.solid.mesh().positions) << op;
    EXPECT_EQ(again.solid.mesh().triangles, fresh.solid.mesh().triangles) << op;
  }
  // A moved copy is another solid, converted anew.
  EXPECT_EQ(mesh_translate(a, {1, 0, 0}).solid.operand().get(), nullptr);
}

TEST(MeshPlacement, TransformsKeepOrientation) {
  auto b = cube(10);
  auto mirrored = mesh_transform(b, {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_DOUBLE_EQ(mesh_volume(mirrored), 1000.0);
  auto moved = mesh_translate(b, {1, 2, 3});
  EXPECT_EQ(mesh_bounding_box(moved)->min, (Vec3{1, 2, 3}));

  auto m = mesh_mirror_about_point(cube(1, {1, 2, 3}), {5, 0, 0}, {1, 0, 0});
  ASSERT_TRUE(m);
  EXPECT_EQ(mesh_bounding_box(*m)->min, (Vec3{8, 2, 3}));
  EXPECT_EQ(mesh_bounding_box(*m)->max, (Vec3{9, 3, 4}));
  EXPECT_DOUBLE_EQ(mesh_volume(*m), 1.0);
  EXPECT_FALSE(mesh_mirror_about_point(b, {0, 0, 0}, {0, 0, 0}));
}

TEST(MeshQueries, FaceGroupKeepsItsTrianglesWhenTheBodyGoes) {
  // The group views the face's list in the body's derived data: it must keep that data alive
  // after the body and its copies are gone, and after the body's data is replaced.
  std::optional<FaceGroup> kept;
  std::optional<FaceGroup> replaced;
  std::vector<std::uint32_t> expected;
  {
    MeshBody b = testing::gridded_box(8);
    const MeshFace& face = mesh_data_face_groups(mesh_body_data(b)).faces[3];
    expected = face.triangles;
    kept = mesh_face_group(b, 3);
    MeshBody copy = b;
    replaced = mesh_face_group(copy, 3);
    copy = mesh_body_with_cached_faces(std::move(copy), CachedFaces{});
  }
  ASSERT_TRUE(kept && replaced);
  EXPECT_EQ(std::vector<std::uint32_t>(kept->triangles.begin(), kept->triangles.end()), expected);
  EXPECT_EQ(std::vector<std::uint32_t>(replaced->triangles.begin(), replaced->triangles.end()), expected);
  EXPECT_EQ(expected.size(), 128u);
}

TEST(MeshQueries, FaceGroupAndCorners) {
  auto b = cube(10);
  auto f = mesh_face_group(b, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->triangles.size(), 2u);
  EXPECT_DOUBLE_EQ(f->area, 100.0);
  EXPECT_EQ(f->normal, (Vec3{0, 0, -1}));
  EXPECT_NEAR(f->centroid[0], 5, 1e-12);
  EXPECT_NEAR(f->centroid[1], 5, 1e-12);
  EXPECT_EQ(f->centroid[2], 0);
  EXPECT_FALSE(mesh_face_group(b, 6));
  auto cyl = testing::cylinder(5, 10, 48);
  int curved = 0;
  for (std::uint64_t i = 0; i < 3; ++i) {
    curved += !mesh_face_group(cyl, i);
  }
  EXPECT_EQ(curved, 1);
  auto corners = mesh_triangle_corners(b);
  ASSERT_EQ(corners.size(), 12u);
  EXPECT_EQ(corners[0][0], (Vec3{0, 0, 0}));
  EXPECT_EQ(mesh_sharp_edges(b).polylines.size(), 12u);
}

TEST(MeshQueries, DerivedDataIsSharedByCopies) {
  auto b = cube(3);
  const MeshData& d = mesh_body_data(b);
  MeshBody copy = b;
  EXPECT_EQ(&mesh_body_data(copy), &d);
  auto moved = mesh_translate(b, {1, 0, 0});
  EXPECT_NE(&mesh_body_data(moved), &d);
  // The positions and triangles are the solid's own, not a copy of them.
  EXPECT_EQ(d.positions.data(), b.solid.mesh().positions.data());
  EXPECT_EQ(d.triangles.data(), b.solid.mesh().triangles.data());
  EXPECT_EQ(d.positions.size(), b.solid.num_vert());
  EXPECT_EQ(d.triangles.size(), b.solid.num_tri());
}

TEST(MeshQueries, DerivedDataIsBuiltOnceUnderConcurrentUse) {
  auto b = testing::sphere(5, 64, 32);
  std::vector<const MeshData*> seen(8, nullptr);
  std::vector<std::size_t> faces(8, 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] {
        MeshBody copy = b;
        seen[i] = &mesh_body_data(copy);
        faces[i] = mesh_data_face_groups(*seen[i]).faces.size();
      });
    }
  }
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(faces[i], faces[0]);
  }
}

TEST(MeshQueries, ShownBodiesLetTheirAdjacencyGoUnderConcurrentUse) {
  // Copies of one body shown and asked for their edges on several threads at once: whichever lets
  // the normals and neighbours go, the others read what they hold, and all get the same.
  auto cut = mesh_difference(testing::sphere(10, 256, 128), testing::cube(12, {2, 3, 1}));
  ASSERT_TRUE(cut);
  const MeshBody& b = *cut;
  const MeshShown expected = mesh_display_and_edges(*mesh_data_from_manifold(b.solid), 30.0);
  ASSERT_FALSE(expected.edges.polylines.empty());
  std::vector<std::optional<MeshShown>> shown(6);
  std::vector<std::optional<SharpEdges>> edges(6);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      threads.emplace_back([&, i] {
        MeshBody copy = b;
        if (i % 2 == 0) {
          shown[i] = mesh_body_display_and_edges(copy);
        }
        edges[i] = mesh_sharp_edges(copy);
        if (i % 2 == 1) {
          shown[i] = mesh_body_display_and_edges(copy);
        }
      });
    }
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(shown[i] && edges[i]);
    EXPECT_EQ(shown[i]->mesh.indices, expected.mesh.indices);
    EXPECT_EQ(shown[i]->mesh.normals, expected.mesh.normals);
    EXPECT_EQ(shown[i]->edges.polylines, expected.edges.polylines);
    EXPECT_EQ(edges[i]->polylines, expected.edges.polylines);
    EXPECT_EQ(edges[i]->ids, expected.edges.ids);
  }
}

TEST(MeshCache, MatchingCachedFacesAreUsedWithoutGrouping) {
  auto b = cube(10);
  const MeshData& d = mesh_body_data(b);
  auto groups = mesh_data_face_groups(d);
  CachedFaces cached;
  cached.fingerprint = mesh_fingerprint(d);
  cached.triangle_face.assign(groups.triangle_face.begin(), groups.triangle_face.end());
  for (const auto& f : groups.faces) {
    MeshFace c = f;
    c.triangles.clear();
    c.area = 42.0; // marks the faces as coming from the cache
    cached.faces.push_back(c);
  }
  const auto& m = b.solid.mesh();
  auto restored =
      mesh_body_with_cached_faces(mesh_body_from_arrays(m.positions, m.triangles).value(), cached);
  auto f = mesh_face_group(restored, 3);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->area, 42.0);
  EXPECT_TRUE(std::is_sorted(f->triangles.begin(), f->triangles.end()));

  // Faces of another mesh are ignored: the faces are grouped as usual.
  cached.fingerprint ^= 1;
  auto other = mesh_body_with_cached_faces(mesh_body_from_arrays(m.positions, m.triangles).value(), cached);
  EXPECT_EQ(mesh_face_group(other, 3)->area, 100.0);
  // A face index past the list is ignored as well.
  cached.fingerprint ^= 1;
  cached.triangle_face[0] = 99;
  auto broken = mesh_body_with_cached_faces(mesh_body_from_arrays(m.positions, m.triangles).value(), cached);
  EXPECT_EQ(mesh_face_group(broken, 3)->area, 100.0);
}

// Exact volume of a twisted prism over a polygon: the lateral triangles make the area of a
// horizontal cut quadratic in height, so Simpson's rule over each division is exact. Each side
// quad of a counter-clockwise twist is split along its shorter diagonal, from the next point to the
// point's turned copy, so the cut halfway up passes the middles of those two edges.
double twisted_volume(const std::vector<Vec2>& poly, double height, int divisions, double twist_deg) {
  auto area = [](const std::vector<Vec2>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& u = p[i];
      const auto& v = p[(i + 1) % p.size()];
      a += u[0] * v[1] - u[1] * v[0];
    }
    return a / 2;
  };
  double d = twist_deg / divisions * M_PI / 180;
  std::vector<Vec2> mid;
  for (std::size_t j = 0; j < poly.size(); ++j) {
    const auto& p = poly[j];
    const auto& q = poly[(j + 1) % poly.size()];
    Vec2 rp = {std::cos(d) * p[0] - std::sin(d) * p[1], std::sin(d) * p[0] + std::cos(d) * p[1]};
    mid.push_back({(p[0] + rp[0]) / 2, (p[1] + rp[1]) / 2});
    mid.push_back({(q[0] + rp[0]) / 2, (q[1] + rp[1]) / 2});
  }
  double h = height / divisions;
  return divisions * h / 6 * (2 * area(poly) + 4 * area(mid));
}

TEST(Extrude, TwistedPolygonHasAnalyticVolume) {
  std::vector<Vec2> poly;
  for (int k = 0; k < 96; ++k) {
    double a = 2 * M_PI * k / 96;
    poly.push_back({5 * std::cos(a) * (k % 2 ? 0.8 : 1.0), 5 * std::sin(a) * (k % 2 ? 0.8 : 1.0)});
  }
  auto s = extrude_polygons({poly}, 10, 40, 120);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->volume(), twisted_volume(poly, 10, 40, 120), 1e-9);
  // Counter-clockwise twist: the top copy of point 0 turned by +120°.
  const auto& top = s->mesh().positions[96 * 40];
  EXPECT_NEAR(std::atan2(top[1], top[0]) * 180 / M_PI, 120, 1e-9);
}

TEST(Thread, SectionAndSolid) {
  auto pts = thread_section_points(10, 1.5);
  ASSERT_EQ(pts.size(), 96u);
  EXPECT_NEAR(pts[0][0], 5.0, 1e-12);
  EXPECT_NEAR(pts[0][1], 0.0, 1e-12);
  EXPECT_NEAR(pts[48][0], -4.188101183952089, 1e-12);
  auto t = mesh_thread_solid(10, 1.5, 10);
  ASSERT_TRUE(t) << t.error();
  // 640 divisions (96 a pitch): two triangles per section edge and division, plus two caps of 94.
  EXPECT_EQ(mesh_triangle_count(*t), 96u * 2 * 640 + 2 * 94);
  double v = mesh_volume(*t);
  EXPECT_GT(v, M_PI * 4.188101183952089 * 4.188101183952089 * 10);
  EXPECT_LT(v, M_PI * 25 * 10);
  EXPECT_NEAR(v, twisted_volume(pts, 10, 640, 2400), 1e-6);
  EXPECT_EQ(mesh_bounding_box(*t)->max[2], 10.0);

  auto short_thread = mesh_thread_solid(10, 1.5, 0.01);
  ASSERT_TRUE(short_thread);
  EXPECT_EQ(mesh_triangle_count(*short_thread), 96u * 2 + 2 * 94);

  const char* positive = "závit: průměr, stoupání a délka musí být kladné";
  EXPECT_EQ(mesh_thread_solid(0, 1, 1).error(), positive);
  EXPECT_EQ(mesh_thread_solid(1, -1, 1).error(), positive);
  EXPECT_EQ(mesh_thread_solid(1, 1, NAN).error(), positive);
  EXPECT_EQ(mesh_thread_solid(1, 1, 1).error(), "závit: stoupání je na tento průměr moc velké");
  EXPECT_FALSE(mesh_thread_solid(10, 1e-9, 1e9));
}

// The side of a thread follows its tooth: the sharpest turn between two facets sharing an edge is
// the 60° corner where a flank meets the crest or the root (plus the sampling of that corner), and
// never the 100°-plus folds of facets cutting across the tooth.
TEST(Thread, NeighbouringFacetsNeverFoldAcrossTheTooth) {
  for (double pitch : {1.5, 1.0, 0.7}) {
    auto t = mesh_thread_solid(10, pitch, 6);
    ASSERT_TRUE(t) << t.error();
    auto corners = mesh_triangle_corners(*t);
    std::map<std::pair<Vec3, Vec3>, Vec3> normal_of_edge;
    auto normal = [](const std::array<Vec3, 3>& c) {
      Vec3 u{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
      Vec3 w{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
      Vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      return Vec3{n[0] / l, n[1] / l, n[2] / l};
    };
    for (const auto& c : corners) {
      Vec3 n = normal(c);
      for (int k = 0; k < 3; ++k) {
        normal_of_edge[{c[k], c[(k + 1) % 3]}] = n;
      }
    }
    double sharpest = 0;
    for (const auto& [edge, n] : normal_of_edge) {
      auto other = normal_of_edge.find({edge.second, edge.first});
      ASSERT_NE(other, normal_of_edge.end());
      if (edge.first[2] == edge.second[2] && (edge.first[2] == 0 || edge.first[2] == 6)) {
        continue; // the rim of a cap
      }
      const Vec3& m = other->second;
      double cosine = std::clamp(n[0] * m[0] + n[1] * m[1] + n[2] * m[2], -1.0, 1.0);
      sharpest = std::max(sharpest, std::acos(cosine) * 180 / M_PI);
    }
    EXPECT_LT(sharpest, 75) << pitch;
  }
}

TEST(Thread, UnitedWithABlockWhoseTopCutsItsSides) {
  // A rod that starts just below the block's top face, so the face cuts every side of it; the
  // cut points lie on z = 0, where the rounding of the cut vertices of both operands must agree.
  auto block = box({-10, -10, -20}, {10, 10, 0});
  for (double pitch : {1.0, 0.75, 1.5}) {
    auto rod = mesh_thread_solid(6, pitch, 10.001);
    ASSERT_TRUE(rod) << rod.error();
    const double rod_volume = mesh_volume(*rod);
    auto r = mesh_union(block, mesh_translate(*rod, {0, 0, -0.001}));
    ASSERT_TRUE(r) << pitch << ": " << mesh_error_fmt(r.error());
    // The part of the rod inside the block is a slice 0.001 thick; its section lies within the
    // outer circle and holds the root circle, which is more than half of it for these pitches.
    const double outer_slice = M_PI * 3 * 3 * 0.001;
    const double v = mesh_volume(*r);
    EXPECT_GT(v, 8000 + rod_volume - outer_slice) << pitch;
    EXPECT_LT(v, 8000 + rod_volume - outer_slice / 2) << pitch;
    EXPECT_EQ(mesh_piece_count(*r), 1u) << pitch;
  }
}

// The unit cube with faces in more triangles than they need: the midpoints M of the vertical
// edge at x = y = 0 and N of the top edge at y = 0, z = 1 on their edges, and a point S on the
// top face 1e-5 from its edge at y = 0, whose triangle with that edge is a sliver.
MeshSolid detailed_cube() {
  const Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  const Vec3 m{0, 0, 0.5}, n{0.5, 0, 1}, sliver{0.25, 1e-5, 1};
  // Each face outward and counter-clockwise, as a fan from its first point.
  const std::vector<std::vector<Vec3>> faces = {
      {c[0], c[2], c[3], c[1]},                  // z = 0
      {sliver, c[4], n, c[5], c[7], c[6], c[4]}, // z = 1, round S
      {c[1], c[5], n, c[4], m, c[0]},            // y = 0
      {c[2], c[6], c[7], c[3]},                  // y = 1
      {c[6], c[2], c[0], m, c[4]},               // x = 0
      {c[1], c[3], c[7], c[5]},                  // x = 1
  };
  testing::Soup soup;
  for (const auto& f : faces)
    for (std::size_t i = 1; i + 1 < f.size(); ++i)
      soup.push_back({f[0], f[i], f[i + 1]});
  return mesh_body_from_points(soup).value().solid;
}

TEST(MeshSimplify, RemovesWhatAddsNothingAndKeepsTheRest) {
  struct Case {
    const char* what;
    MeshSolid solid;
    bool unchanged;
    std::size_t vertices; // after, when changed
    double volume, relative;
  };
  SolidMesh open = cube(1).solid.mesh();
  open.triangles.pop_back();
  const MeshSolid sphere = testing::sphere(10, 224, 224).solid;
  const Case cases[] = {
      {"a cube's twelve triangles", cube(1).solid, true, 8, 1.0, 1e-12},
      {"the cube with a sliver and points on its edges", detailed_cube(), false, 8, 1.0, 1e-9},
      {"a sphere of 100k triangles", sphere, false, 0, sphere.volume(), 1e-6},
      {"an open mesh", trusted_solid(open), true, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshSolid out = mesh_simplify(c.solid, 1e-4);
    if (c.unchanged) {
      EXPECT_EQ(out.mesh().triangles, c.solid.mesh().triangles);
      EXPECT_EQ(out.mesh().positions, c.solid.mesh().positions);
      continue;
    }
    // A closed manifold still, of the same genus, within the volume.
    const auto again = MeshSolid::from_mesh(out.mesh());
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<std::int64_t>(out.num_vert()) - static_cast<std::int64_t>(out.num_tri()) / 2,
              static_cast<std::int64_t>(c.solid.num_vert()) -
                  static_cast<std::int64_t>(c.solid.num_tri()) / 2);
    EXPECT_LE(out.num_tri(), c.solid.num_tri());
    EXPECT_NEAR(out.volume(), c.volume, c.volume * c.relative);
    if (c.vertices != 0) {
      EXPECT_EQ(out.num_vert(), c.vertices);
      EXPECT_EQ(out.num_tri(), 12u);
    }
  }
  EXPECT_EQ(detailed_cube().num_vert(), 11u);
  EXPECT_GT(sphere.num_tri(), 99000u);
}

} // namespace
} // namespace kovra::mesh
