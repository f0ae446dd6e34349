#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "kovra-core/src/vec3.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/topology.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace kovra::mesh {
namespace {

TEST(MeshData, EmptyMeshHasNoFaces) {
  auto d = mesh_data_derive({}, {});
  auto g = mesh_data_face_groups(*d);
  EXPECT_TRUE(g.faces.empty());
  EXPECT_TRUE(g.triangle_face.empty());
  EXPECT_TRUE(mesh_sharp_edge_polylines(*d, 30).polylines.empty());
}

TEST(MeshData, NeighboursNeedOppositeEdges) {
  // Triangle 1 shares the edge 1–2 with triangle 0 in the opposite direction, triangle 2 in the same one.
  std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
  auto d = mesh_data_derive(p, {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}});
  const auto adjacency = d->adjacency();
  const auto& neighbours = adjacency->neighbours;
  // Triangles 0 and 2 are never neighbours; triangle 1 sees only the highest user of the reversed edge.
  EXPECT_EQ(neighbours[0], (Tri32{NO_INDEX, 1, NO_INDEX}));
  EXPECT_EQ(neighbours[1], (Tri32{2, NO_INDEX, NO_INDEX}));
  EXPECT_EQ(neighbours[2], (Tri32{1, NO_INDEX, NO_INDEX}));
}

TEST(MeshData, NormalsAndAreasComeFromTheCorners) {
  // A 3-4-5 right triangle leaning 45 degrees about the x axis, the same triangle the other way
  // round, and a sliver whose corners lie on one line.
  const double h = std::sqrt(0.5);
  std::vector<Vec3> p = {{0, 0, 0}, {3, 0, 0}, {0, 4 * h, 4 * h}, {1, 1, 1}, {2, 2, 2}, {4, 4, 4}};
  auto d = mesh_data_derive(p, {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}});
  EXPECT_NEAR(d->area(0), 6.0, 1e-12);
  EXPECT_NEAR(d->area(1), 6.0, 1e-12);
  EXPECT_EQ(d->area(2), 0.0);
  const Vec3 n0 = d->normal(0), n1 = d->normal(1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(n0[k], (Vec3{0, -h, h})[k], 1e-12);
    EXPECT_NEAR(n1[k], (Vec3{0, h, -h})[k], 1e-12);
  }
  EXPECT_EQ(d->normal(2), (Vec3{0, 0, 0}));
  EXPECT_NEAR(triangle_angle_deg(*d, 0, 1), 180.0, 1e-5);
  EXPECT_EQ(triangle_angle_deg(*d, 0, 2), 0.0); // a degenerate triangle makes no angle
}

TEST(MeshData, ClosedSolidsDeriveWhatAnyMeshDerives) {
  // A solid's neighbours are found once per edge pair and written on both sides, and its flat
  // groups are walked beside its smooth regions instead of after them; everything derived must
  // be what the general path over the same lists gives, each neighbour pair seen from both sides.
  // The sphere and the cut are large enough to be worked on two threads, the fine sphere in
  // parts on several. The normals and neighbours go once the first faces and edges are made:
  // made again for a later request, they and the faces and edges made of them must be the first
  // ones, and a reader that held them meanwhile keeps them.
  auto cut = mesh_difference(testing::sphere(10, 96, 48), testing::cube(12, {2, 3, 1}));
  ASSERT_TRUE(cut);
  struct Case {
    const char* what;
    MeshBody body;
  };
  const Case cases[] = {
      {"a cube", testing::cube(10)},
      {"a faceted cylinder", testing::cylinder(5, 10, 48)},
      {"a gridded box", testing::gridded_box(6)},
      {"a sphere", testing::sphere(10, 96, 48)},
      {"a sphere with a box cut out of it", *cut},
      {"a finely faceted sphere, looked up in parts", testing::sphere(10, 256, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& m = c.body.solid.mesh();
    auto closed = mesh_data_from_manifold(c.body.solid);
    auto any = mesh_data_derive(m.positions, m.triangles);
    const auto adjacency = closed->adjacency();
    const auto& neighbours = adjacency->neighbours;
    EXPECT_EQ(neighbours, any->adjacency()->neighbours);
    for (std::uint32_t t = 0; t < neighbours.size(); ++t) {
      for (auto u : neighbours[t]) {
        ASSERT_NE(u, NO_INDEX);
        EXPECT_EQ(std::count(neighbours[u].begin(), neighbours[u].end(), t), 1);
      }
    }
    const auto shown = mesh_display_and_edges(*closed, 30.0);
    const auto groups = mesh_data_face_groups(*closed);
    const auto expected = mesh_data_face_groups(*any);
    EXPECT_TRUE(std::ranges::equal(groups.triangle_face, expected.triangle_face));
    EXPECT_TRUE(std::ranges::equal(groups.faces, expected.faces));
    const MeshDisplay display = mesh_display_mesh(*any);
    EXPECT_EQ(shown.mesh.positions, display.positions);
    EXPECT_EQ(shown.mesh.normals, display.normals);
    EXPECT_EQ(shown.mesh.indices, display.indices);
    EXPECT_EQ(shown.mesh.triangle_face, display.triangle_face);
    const SharpEdges sharp = mesh_sharp_edge_polylines(*any, 30.0);
    EXPECT_EQ(shown.edges.polylines, sharp.polylines);
    EXPECT_EQ(shown.edges.ids, sharp.ids);

    const auto again = closed->adjacency();
    EXPECT_NE(again, adjacency);
    EXPECT_EQ(again->neighbours, neighbours);
    EXPECT_EQ(again->rough_normals, adjacency->rough_normals);
    const FaceSet regrouped = mesh_face_groups_build(*closed, FaceGroupParams{});
    EXPECT_TRUE(std::ranges::equal(regrouped.triangle_face, expected.triangle_face));
    EXPECT_TRUE(std::ranges::equal(regrouped.faces, expected.faces));
    const SharpEdges edges_again = mesh_sharp_edge_polylines(*closed, 30.0);
    EXPECT_EQ(edges_again.polylines, sharp.polylines);
    EXPECT_EQ(edges_again.ids, sharp.ids);
  }
}

TEST(MeshData, ADifferenceToShowBringsWhatItsBodyDerives) {
  // A difference that is going to be shown makes its data, display mesh and sharp edges while the
  // boolean checks its result near the cut: the result must be the plain difference's, and what
  // came with it what that result's own body derives. A second request makes them again.
  struct Case {
    const char* what;
    MeshBody a, b;
    bool made_ahead;
  };
  const Case cases[] = {
      {"a sphere less a box", testing::sphere(10, 96, 48), testing::cube(12, {2, 3, 1}), true},
      {"a sphere less another sphere", testing::sphere(10, 96, 48), testing::sphere(8, 64, 32, {5, 3, 2}),
       true},
      {"a gridded box less a cube over its corner", testing::gridded_box(6), testing::cube(50, {70, 70, 70}),
       true},
      {"a cube less a cube it does not reach", testing::cube(10), testing::cube(5, {20, 0, 0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plain = mesh_difference(c.a, c.b);
    const auto shown = mesh_difference_to_show(c.a, c.b);
    ASSERT_TRUE(plain && shown);
    EXPECT_EQ(shown->solid.mesh().positions, plain->solid.mesh().positions);
    EXPECT_EQ(shown->solid.mesh().triangles, plain->solid.mesh().triangles);
    EXPECT_EQ(shown->shown != nullptr, c.made_ahead);
    const MeshData& ahead = mesh_body_data(*shown);
    const MeshData& own = mesh_body_data(*plain);
    EXPECT_EQ(ahead.adjacency()->neighbours, own.adjacency()->neighbours);
    const auto groups = mesh_data_face_groups(ahead);
    const auto expected = mesh_data_face_groups(own);
    EXPECT_TRUE(std::ranges::equal(groups.triangle_face, expected.triangle_face));
    EXPECT_TRUE(std::ranges::equal(groups.faces, expected.faces));
    const MeshShown derived = mesh_body_display_and_edges(*plain);
    for (int request = 0; request < 2; ++request) {
      SCOPED_TRACE(request == 0 ? "the first request" : "the second request");
      const MeshShown got = mesh_body_display_and_edges(*shown);
      EXPECT_EQ(got.mesh.positions, derived.mesh.positions);
      EXPECT_EQ(got.mesh.normals, derived.mesh.normals);
      EXPECT_EQ(got.mesh.indices, derived.mesh.indices);
      EXPECT_EQ(got.mesh.triangle_face, derived.mesh.triangle_face);
      EXPECT_EQ(got.edges.polylines, derived.edges.polylines);
      EXPECT_EQ(got.edges.ids, derived.edges.ids);
    }
  }
}

TEST(MeshData, TheAdjacencyIsLetGoOnceTheFirstFacesAndEdgesAreMade) {
  // 24 bytes a triangle, more than the faces made of them: nothing may keep them once a body is
  // shown, nor keep what a later request made again.
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "a difference made to be shown" : "a body shown as it is");
    auto body = ahead ? mesh_difference_to_show(testing::sphere(10, 96, 48), testing::cube(12, {2, 3, 1}))
                      : MeshResult<MeshBody>(testing::sphere(10, 96, 48));
    ASSERT_TRUE(body);
    const MeshData& d = mesh_body_data(*body);
    std::weak_ptr<const MeshAdjacency> made = d.adjacency();
    if (!ahead) {
      EXPECT_FALSE(made.expired()); // kept for the faces and edges still to come
    }
    (void)mesh_body_display_and_edges(*body);
    EXPECT_TRUE(made.expired());
    (void)mesh_sharp_edges(*body);
    made = d.adjacency();
    EXPECT_TRUE(made.expired());
  }
}

TEST(FaceGroups, CubeHasSixPlanarSides) {
  auto b = testing::cube(10);
  auto g = mesh_data_face_groups(mesh_body_data(b));
  ASSERT_EQ(g.faces.size(), 6u);
  const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g.faces[i].kind, FaceKind::Plane);
    EXPECT_EQ(g.faces[i].normal, normals[i]);
    EXPECT_EQ(g.faces[i].triangles, (std::vector<std::uint32_t>{2 * i, 2 * i + 1}));
    EXPECT_DOUBLE_EQ(g.faces[i].area, 100.0);
  }
}

TEST(FaceGroups, FacetedCylinderIsOneCurvedSideAndTwoCaps) {
  auto b = testing::cylinder(5, 10, 48);
  auto g = mesh_data_face_groups(mesh_body_data(b));
  ASSERT_EQ(g.faces.size(), 3u);
  EXPECT_EQ(g.faces[0].kind, FaceKind::Curved);
  EXPECT_EQ(g.faces[0].triangles.size(), 96u);
  EXPECT_EQ(g.faces[1].kind, FaceKind::Plane);
  EXPECT_EQ(g.faces[2].kind, FaceKind::Plane);
  EXPECT_EQ(g.faces[1].normal, (Vec3{0, 0, -1}));
}

TEST(FaceGroups, LargeCompactSidesSeparateFromAFillet) {
  // A 20 × 20 plate whose edge at x = 20 turns down through a faceted quarter-round of radius 1
  // into a 20 × 20 side: a profile in x and z drawn along y in `m` steps, its plate in m as well.
  // A plate or side of many triangles is walked again from its seed to be made a face.
  for (const std::uint32_t m : {1u, 6u}) {
    SCOPED_TRACE(m);
    const int n = 8;
    std::vector<std::array<double, 2>> profile;
    for (std::uint32_t i = 0; i < m; ++i) {
      profile.push_back({20.0 * i / m, 0});
    }
    for (int i = 0; i <= n; ++i) {
      double a = M_PI / 2 * i / n;
      profile.push_back({20 + std::sin(a), -1 + std::cos(a)});
    }
    profile.push_back({21, -21});
    std::vector<Vec3> p;
    for (const auto& [x, z] : profile) {
      for (std::uint32_t j = 0; j <= m; ++j) {
        p.push_back({x, 20.0 * j / m, z});
      }
    }
    std::vector<Tri32> t;
    const auto at = [&](std::uint32_t i, std::uint32_t j) { return i * (m + 1) + j; };
    for (std::uint32_t i = 0; i + 1 < profile.size(); ++i) {
      for (std::uint32_t j = 0; j < m; ++j) {
        t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    auto d = mesh_data_derive(p, t);
    auto g = mesh_data_face_groups(*d);
    ASSERT_EQ(g.faces.size(), 3u);
    const MeshFace& plate = g.faces[0];
    EXPECT_EQ(plate.kind, FaceKind::Plane);
    EXPECT_EQ(plate.normal, (Vec3{0, 0, 1}));
    // The plate's triangles come first.
    ASSERT_EQ(plate.triangles.size(), 2u * m * m);
    EXPECT_TRUE(std::ranges::all_of(plate.triangles, [&](std::uint32_t k) { return k < 2 * m * m; }));
    EXPECT_NEAR(plate.area, 400.0, 1e-9);
    EXPECT_NEAR(plate.centroid[0], 10.0, 1e-9);
    EXPECT_NEAR(plate.centroid[1], 10.0, 1e-9);
    const MeshFace& side = g.faces[1];
    EXPECT_EQ(side.kind, FaceKind::Plane);
    EXPECT_EQ(side.triangles.size(), 2u * m);
    EXPECT_NEAR(side.area, 400.0, 1e-9);
    EXPECT_EQ(g.faces[2].kind, FaceKind::Curved);
    EXPECT_EQ(g.faces[2].triangles.size(), 2u * n * m);
  }
}

// Two triangles over the edge (1,0,0)–(0,1,0), the second one's far corner placed as given.
FaceSet pair_with_corner(const Vec3& corner) {
  auto d = mesh_data_derive({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, corner}, {{0, 1, 2}, {2, 1, 3}});
  auto g = mesh_data_face_groups(*d);
  return {{g.triangle_face.begin(), g.triangle_face.end()}, {g.faces.begin(), g.faces.end()}};
}

TEST(FaceGroups, FlatGroupDistanceAndAngleBoundaries) {
  // Within 1e-4 of the seed plane the pair is one planar face; exactly 1e-4 away it is not.
  auto near = pair_with_corner({1, 1, 0.99e-4});
  ASSERT_EQ(near.faces.size(), 1u);
  EXPECT_EQ(near.faces[0].kind, FaceKind::Plane);
  auto at = pair_with_corner({1, 1, 1e-4});
  ASSERT_EQ(at.faces.size(), 1u);
  EXPECT_EQ(at.faces[0].kind, FaceKind::Curved);
  // A sliver turned by 0.49° joins the plane; one turned by 0.51° is a flat group of its own, and
  // the large compact triangle beside it becomes a planar face by itself.
  for (double deg : {0.49, 0.51}) {
    double th = deg * M_PI / 180, dist = 0.01;
    Vec3 c = {0.5 + dist * std::cos(th) / std::sqrt(2.0), 0.5 + dist * std::cos(th) / std::sqrt(2.0),
              dist * std::sin(th)};
    auto fs = pair_with_corner(c);
    ASSERT_EQ(fs.faces.size(), deg < 0.5 ? 1u : 2u) << deg;
    EXPECT_EQ(fs.faces[0].triangles.size(), deg < 0.5 ? 2u : 1u);
  }
}

// Two triangles folded by `fold_deg` about their shared edge, the second `size` across, turned
// as a whole by `turn` radians about a slanted axis so that their normals' coordinates vary.
std::unique_ptr<MeshData> folded_pair(double fold_deg, double size, double turn) {
  const double th = fold_deg * M_PI / 180;
  const double out = size / std::sqrt(2.0);
  std::vector<Vec3> p = {{0, 0, 0},
                         {1, 0, 0},
                         {0, 1, 0},
                         {0.5 + out * std::cos(th), 0.5 + out * std::cos(th), size * std::sin(th)}};
  const Vec3 a = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
  const double c = std::cos(turn), s = std::sin(turn);
  for (Vec3& v : p) {
    const double k = (a[0] * v[0] + a[1] * v[1] + a[2] * v[2]) * (1 - c);
    v = {v[0] * c + (a[1] * v[2] - a[2] * v[1]) * s + a[0] * k,
         v[1] * c + (a[2] * v[0] - a[0] * v[2]) * s + a[1] * k,
         v[2] * c + (a[0] * v[1] - a[1] * v[0]) * s + a[2] * k};
  }
  return mesh_data_derive(p, {{0, 1, 2}, {2, 1, 3}});
}

// The angle tests answer from rounded normals only away from their limits: just around a limit
// the answer must be the exact one, whichever way the rounding of the turned normals went.
TEST(FaceGroups, FoldsNearALimitJoinAsTheirExactAnglesSay) {
  const double offsets[] = {-1e-2, -3e-3, -1e-3, -3e-4, -1e-4, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2};
  for (const double turn : {0.0, 0.7, 1.9, 2.8, 4.4}) {
    for (const double off : offsets) {
      SCOPED_TRACE(::testing::Message() << "turn " << turn << ", off by " << off << " degrees");
      // Smooth regions at a limit: joined, the pair is one curved face, else two planes.
      for (const double limit : {30.0, 60.0, 89.0}) {
        const auto d = folded_pair(limit + off, 1.0, turn);
        const bool smooth = triangle_angle_deg(*d, 0, 1) <= limit;
        EXPECT_EQ(mesh_face_groups_build(*d, {limit, 4.0, 0.3}).faces.size(), smooth ? 1u : 2u) << limit;
      }
      // A sliver within half a degree of the large triangle's plane joins it in one planar face.
      const auto d = folded_pair(0.5 + off, 0.01, turn);
      const bool flat = core::dot(d->normal(1), d->normal(0)) > std::cos(0.5 * M_PI / 180);
      EXPECT_EQ(mesh_data_face_groups(*d).faces.size(), flat ? 1u : 2u);
    }
  }
}

TEST(FaceGroups, LoneDegenerateTriangleIsAZeroPlane) {
  auto d = mesh_data_derive({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  auto g = mesh_data_face_groups(*d);
  ASSERT_EQ(g.faces.size(), 1u);
  EXPECT_EQ(g.faces[0].kind, FaceKind::Plane);
  EXPECT_EQ(g.faces[0].normal, (Vec3{0, 0, 0}));
  EXPECT_EQ(g.faces[0].centroid, (Vec3{0, 0, 0}));
}

TEST(Fingerprint, FoldsWholeWords) {
  auto d = mesh_data_derive({{1, 0, 0}}, {});
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint64_t w :
       {std::uint64_t{1}, std::bit_cast<std::uint64_t>(1.0), std::uint64_t{0}, std::uint64_t{0}}) {
    h = (h ^ w) * 0x100000001b3ULL;
  }
  EXPECT_EQ(mesh_fingerprint(*d), h);
}

TEST(SharpEdges, CubeHasTwelveChains) {
  auto b = testing::cube(10);
  auto e = mesh_sharp_edges(b);
  ASSERT_EQ(e.polylines.size(), 12u);
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(e.ids[i], i);
    EXPECT_EQ(e.polylines[i].size(), 2u);
  }
}

TEST(SharpEdges, OpenSquareIsOneClosedLoop) {
  auto d = mesh_data_derive({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  auto e = mesh_sharp_edge_polylines(*d, 30);
  ASSERT_EQ(e.polylines.size(), 1u);
  ASSERT_EQ(e.polylines[0].size(), 5u);
  EXPECT_EQ(e.polylines[0].front(), e.polylines[0].back());
  EXPECT_TRUE(mesh_sharp_edge_polylines(*d, 180).polylines.empty());
}

TEST(SharpEdges, LimitIsExclusive) {
  auto b = testing::cube(1);
  const MeshData& d = mesh_body_data(b);
  double right = triangle_angle_deg(d, 0, d.adjacency()->neighbours[0][0]);
  EXPECT_TRUE(mesh_sharp_edge_polylines(d, right).polylines.empty());
  EXPECT_EQ(mesh_sharp_edge_polylines(d, std::nextafter(right, 0.0)).polylines.size(), 12u);
}

TEST(DisplayMesh, CubeDuplicatesCornersPerSide) {
  auto b = testing::cube(10);
  auto m = mesh_body_display_mesh(b);
  EXPECT_EQ(m.positions.size(), 24u);
  EXPECT_EQ(m.indices.size(), 36u);
  EXPECT_EQ(m.triangle_face.size(), 12u);
  for (std::size_t i = 0; i < 36; ++i) {
    auto f = m.triangle_face[i / 3];
    const auto& n = m.normals[m.indices[i]];
    const Vec3 expected[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(n[k], static_cast<float>(expected[f][k]));
    }
  }
}

TEST(DisplayMesh, CurvedVerticesAverageTheirTriangles) {
  auto b = testing::cylinder(5, 10, 48);
  auto m = mesh_body_display_mesh(b);
  // The bottom side vertex at angle 0 is used by both triangles of facet 0 and by one of facet 47,
  // so facet 0's normal weighs twice as much: (2·A/2·n0 + A/2·n47) normalised.
  const double h = 3.75 * M_PI / 180;
  const double ex = 1.5 * std::cos(h), ey = 0.5 * std::sin(h), el = std::hypot(ex, ey);
  bool seen = false;
  for (std::size_t i = 0; i < m.indices.size(); ++i) {
    auto v = m.indices[i];
    if (m.triangle_face[i / 3] == 0 && m.positions[v][0] == 5.0f && m.positions[v][1] == 0.0f &&
        m.positions[v][2] == 0.0f) {
      EXPECT_NEAR(m.normals[v][0], ex / el, 1e-6);
      EXPECT_NEAR(m.normals[v][1], ey / el, 1e-6);
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  // A vertex of the side face and the same vertex of a cap are two display vertices.
  EXPECT_EQ(m.positions.size(), 96u + 2 * 49);
}

// The same solid with its vertices numbered in the order its triangles first use them.
MeshBody numbered_as_they_appear(const MeshBody& body) {
  const SolidMesh& m = body.solid.mesh();
  std::vector<std::uint32_t> renumbered(m.positions.size(), NO_INDEX);
  std::vector<Vec3> positions;
  std::vector<Tri64> triangles;
  for (const Tri32& t : m.triangles) {
    Tri64 out{};
    for (int c = 0; c < 3; ++c) {
      if (renumbered[t[c]] == NO_INDEX) {
        renumbered[t[c]] = static_cast<std::uint32_t>(positions.size());
        positions.push_back(m.positions[t[c]]);
      }
      out[c] = renumbered[t[c]];
    }
    triangles.push_back(out);
  }
  return mesh_body_from_indexed(positions, triangles).value();
}

// A display vertex for every (mesh vertex, face) pair, numbered as the corners first name them;
// its corners view the solid's own triangles when those are the same numbers (a body of one face
// numbered as it is used, as a welded file is), and its face numbers the face groups' list. The
// display outlives the body it was made from.
TEST(DisplayMesh, ViewsTheBodysOwnListsWhereTheyHoldTheSameNumbers) {
  const MeshBody sphere = testing::sphere(10, 48, 24);
  std::vector<Vec3> soup;
  for (const Tri32& t : sphere.solid.mesh().triangles)
    for (std::uint32_t v : t)
      soup.push_back(sphere.solid.mesh().positions[v]);
  struct Case {
    const char* what;
    MeshBody body;
    std::size_t faces;
    bool solid_corners;
  };
  Case cases[] = {
      {"a sphere numbered as its triangles use it", numbered_as_they_appear(sphere), 1, true},
      {"a sphere read as a soup of corners", mesh_body_from_soup(soup).value(), 1, true},
      {"a sphere numbered otherwise", testing::sphere(10, 48, 24), 1, false},
      {"a cube numbered as its triangles use it", numbered_as_they_appear(testing::cube(10)), 6, false},
      {"a faceted cylinder", testing::cylinder(5, 10, 48), 3, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SolidMesh mesh = c.body.solid.mesh(); // a copy: the body goes before the display is read
    std::vector<std::uint32_t> faces;
    MeshDisplay shown;
    bool views_solid = false, views_groups = false;
    {
      const MeshBody body = std::move(c.body);
      const auto groups = mesh_data_face_groups(mesh_body_data(body));
      faces.assign(groups.triangle_face.begin(), groups.triangle_face.end());
      shown = mesh_body_display_mesh(body);
      const auto* corners = reinterpret_cast<const std::uint32_t*>(body.solid.mesh().triangles.data());
      views_solid = shown.indices.data() == corners;
      views_groups = shown.triangle_face.data() == groups.triangle_face.data();
      const MeshShown both = mesh_body_display_and_edges(body); // as a step's output is shown
      EXPECT_EQ(both.mesh.indices.data() == corners, c.solid_corners);
      EXPECT_EQ(both.mesh.triangle_face.data(), groups.triangle_face.data());
      const MeshDisplay plain = mesh_display_mesh(mesh_body_data(body)); // without the data shared
      EXPECT_FALSE(plain.triangle_face.lent());
      EXPECT_EQ(plain.indices, shown.indices);
      EXPECT_EQ(plain.triangle_face, shown.triangle_face);
    }
    ASSERT_EQ(std::set(faces.begin(), faces.end()).size(), c.faces);
    EXPECT_EQ(views_solid, c.solid_corners);
    EXPECT_TRUE(views_groups);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> number;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      for (std::uint32_t v : mesh.triangles[t]) {
        const auto [at, fresh] =
            number.try_emplace({v, faces[t]}, static_cast<std::uint32_t>(positions.size()));
        if (fresh)
          positions.push_back({static_cast<float>(mesh.positions[v][0]),
                               static_cast<float>(mesh.positions[v][1]),
                               static_cast<float>(mesh.positions[v][2])});
        indices.push_back(at->second);
      }
    EXPECT_EQ(shown.positions, positions);
    EXPECT_EQ(shown.normals.size(), positions.size());
    EXPECT_TRUE(std::ranges::equal(shown.indices, indices));
    EXPECT_TRUE(std::ranges::equal(shown.triangle_face, faces));
  }
}

TEST(DisplayMesh, DegenerateCurvedFaceHasZeroNormals) {
  auto d = mesh_data_derive({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  auto m = mesh_display_mesh(*d);
  ASSERT_EQ(m.normals.size(), 3u);
  EXPECT_EQ(m.normals[0], (std::array<float, 3>{0, 0, 0}));
}

} // namespace
} // namespace kovra::mesh
