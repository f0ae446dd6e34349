#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/cgal_mesh.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace kovra::mesh {
namespace {

using cgal::FastMesh;

// Everything that a halfedge structure holds, element by element.
struct Links {
  std::vector<std::uint32_t> next, prev, target, face, vertex_halfedge, face_halfedge;
  friend bool operator==(const Links&, const Links&) = default;
};

Links links_of(const FastMesh& m) {
  Links l;
  for (auto h : m.halfedges()) {
    l.next.push_back(m.next(h).idx());
    l.prev.push_back(m.prev(h).idx());
    l.target.push_back(m.target(h).idx());
    l.face.push_back(m.face(h).idx());
  }
  for (auto v : m.vertices()) {
    l.vertex_halfedge.push_back(m.halfedge(v).idx());
  }
  for (auto f : m.faces()) {
    l.face_halfedge.push_back(m.halfedge(f).idx());
  }
  return l;
}

// The mesh as CGAL's own face insertion builds it; nothing where it refuses a face.
std::optional<Links> by_cgal(const SolidMesh& s) {
  FastMesh m;
  for (const Vec3& p : s.positions) {
    m.add_vertex({p[0], p[1], p[2]});
  }
  for (const Tri32& t : s.triangles) {
    if (m.add_face(FastMesh::Vertex_index(t[0]), FastMesh::Vertex_index(t[1]),
                   FastMesh::Vertex_index(t[2])) == FastMesh::null_face()) {
      return std::nullopt;
    }
  }
  return links_of(m);
}

// The triangles taken in another order: reversed, or every k-th (k prime to their number), so
// that faces arrive far from their neighbours and gaps in the border have to be closed.
SolidMesh reordered(SolidMesh s, std::size_t stride) {
  const std::size_t n = s.triangles.size();
  std::vector<Tri32> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = stride == 0 ? s.triangles[n - 1 - i] : s.triangles[i * stride % n];
  }
  s.triangles = std::move(t);
  return s;
}

// Triangles of a fan around vertex 0 over a ring of `n` points (open, or closed by the ring).
SolidMesh fan(std::uint32_t n, bool closed) {
  SolidMesh s;
  s.positions.push_back({0, 0, 0});
  for (std::uint32_t i = 0; i < n; ++i) {
    s.positions.push_back({std::cos(i * 1.0), std::sin(i * 1.0), 0});
  }
  for (std::uint32_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
    s.triangles.push_back({0, 1 + i, 1 + (i + 1) % n});
  }
  return s;
}

TEST(CgalMesh, BuiltAsCgalBuildsIt) {
  const SolidMesh sphere = testing::sphere(10, 32, 32).solid.mesh();
  const SolidMesh grid = testing::gridded_box(6).solid.mesh();
  const SolidMesh cylinder = testing::cylinder(3, 5, 17).solid.mesh();
  // Two tetrahedra with one vertex in common: a pinch that a halfedge structure cannot hold
  // once the first is closed, but can while both are open.
  SolidMesh pinched;
  pinched.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  pinched.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3},
                       {0, 5, 4}, {0, 4, 6}, {0, 6, 5}, {4, 5, 6}};
  SolidMesh interleaved = pinched;
  interleaved.triangles = {{0, 2, 1}, {0, 5, 4}, {0, 1, 3}, {0, 4, 6},
                           {0, 3, 2}, {0, 6, 5}, {1, 2, 3}, {4, 5, 6}};
  // One edge used twice in the same direction.
  SolidMesh twice;
  twice.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  twice.triangles = {{0, 1, 2}, {0, 1, 3}};
  // The back of a triangle at a vertex where it and another triangle meet: the border around
  // that vertex has no gap left for the back to close.
  SolidMesh backed;
  backed.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  backed.triangles = {{0, 1, 2}, {0, 3, 4}, {1, 0, 2}};
  SolidMesh flat = fan(7, false);
  flat.triangles = {flat.triangles[0], flat.triangles[2], flat.triangles[4],
                    flat.triangles[1], flat.triangles[5], flat.triangles[3]};
  struct Case {
    std::string name;
    SolidMesh mesh;
  };
  std::vector<Case> cases = {
      {"pinched tetrahedra", pinched},
      {"pinched tetrahedra, faces interleaved", interleaved},
      {"edge used twice one way", twice},
      {"back of a triangle at a pinch", backed},
      {"open fan", fan(7, false)},
      {"closed fan", fan(7, true)},
      {"open fan, every other face first", flat},
      {"degenerate triangle", SolidMesh{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 1}}}},
  };
  for (const auto& [name, mesh] :
       {std::pair{"sphere", sphere}, {"gridded box", grid}, {"cylinder", cylinder}}) {
    cases.push_back({name, mesh});
    cases.push_back({std::string(name) + ", reversed", reordered(mesh, 0)});
    for (const std::size_t stride : {7, 31}) {
      if (std::gcd(stride, mesh.triangles.size()) == 1) {
        cases.push_back(
            {std::string(name) + ", every " + std::to_string(stride) + "th", reordered(mesh, stride)});
      }
    }
  }
  for (const auto& c : cases) {
    const auto expected = by_cgal(c.mesh);
    const auto built = cgal::to_surface_mesh<FastMesh>(c.mesh);
    ASSERT_EQ(built.has_value(), expected.has_value()) << c.name;
    if (expected) {
      EXPECT_TRUE(links_of(*built) == *expected) << c.name;
    }
  }
}

// Pairs of triangles that touch or miss each other by an ulp or two are told apart as the exact
// predicates tell them. A corner of the second triangle lies at a point of the first's tilted
// plane as doubles round it, moved by a few ulps: the point is close to the origin, where ulps
// are far finer than the rounding of an orientation computed in doubles over the triangle's
// size, so the doubles alone often get the side wrong. The second triangle's other corners lie
// well to one side; it shares no corner, one or an edge with the first.
TEST(CgalMesh, CrossingCheckDecidesNearlyTouchingPairsExactly) {
  using P = cgal::Fast::Point_3;
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  enum class Shares { Nothing, Corner, Edge };
  const auto crossing = [](const std::array<Vec3, 3>& a, const std::array<Vec3, 3>& b, Shares shares) {
    SolidMesh m;
    m.positions = {a[0], a[1], a[2]};
    switch (shares) {
    case Shares::Nothing:
      m.positions.insert(m.positions.end(), b.begin(), b.end());
      m.triangles = {{0, 1, 2}, {3, 4, 5}};
      break;
    case Shares::Corner:
      m.positions.insert(m.positions.end(), {b[1], b[2]});
      m.triangles = {{0, 1, 2}, {0, 3, 4}};
      break;
    case Shares::Edge:
      m.positions.push_back(b[2]);
      m.triangles = {{0, 1, 2}, {1, 0, 3}};
      break;
    }
    return crosses_near(m, std::vector<bool>(m.positions.size(), true));
  };
  const auto point = [](const Vec3& v) { return P(v[0], v[1], v[2]); };
  std::size_t straddled = 0; // rounds whose moved corners lie on both sides of the plane
  for (int round = 0; round < 60; ++round) {
    // Around the origin in x and y (whose edges pass it at half a unit or more), tilted in z.
    std::array<Vec3, 3> a{Vec3{-1 - next(), -1 - next(), next() - 0.5},
                          Vec3{1 + next(), -1 - next(), next() - 0.5},
                          Vec3{(next() - 0.5) / 2, 1 + next(), next() - 0.5}};
    const Vec3 u{a[1][0] - a[0][0], a[1][1] - a[0][1], a[1][2] - a[0][2]};
    const Vec3 v{a[2][0] - a[0][0], a[2][1] - a[0][1], a[2][2] - a[0][2]};
    const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // Inside the first triangle near the origin, on its plane as far as doubles go.
    const double x = 1e-3 * next(), y = 1e-3 * next();
    const Vec3 on{x, y, a[0][2] - (n[0] * (x - a[0][0]) + n[1] * (y - a[0][1])) / n[2]};
    // Well off the plane on its positive side, over the first triangle (or near it), moved by k
    // along the first's edge u.
    const auto above = [&](double k) {
      return Vec3{on[0] + n[0] / 4 + k * u[0], on[1] + n[1] / 4 + k * u[1], on[2] + n[2] / 4 + k * u[2]};
    };
    std::array<bool, 2> sides{};
    for (int ulps = -2; ulps <= 2; ++ulps) {
      Vec3 p = on;
      for (int i = 0; i < std::abs(ulps); ++i) {
        p[2] = std::nextafter(p[2], ulps > 0 ? HUGE_VAL : -HUGE_VAL);
      }
      const auto side = CGAL::orientation(point(a[0]), point(a[1]), point(a[2]), point(p));
      const auto high = CGAL::orientation(point(a[0]), point(a[1]), point(a[2]), point(above(0)));
      ASSERT_NE(high, CGAL::COPLANAR);
      if (side != CGAL::COPLANAR) {
        sides[side == high ? 0 : 1] = true;
      }
      struct Case {
        const char* name;
        std::array<Vec3, 3> b;
        Shares shares;
        bool crossing;
      };
      const Case cases[] = {
          // Touching or passing through the first at p, or a hair above it.
          {"no corner shared", {p, above(0.1), above(-0.1)}, Shares::Nothing, side != high},
          // Its edge from the shared corner runs along, through or just over the first.
          {"a corner shared", {a[0], p, above(0)}, Shares::Corner, side != high},
          // Folded onto the first only where p lies in its plane.
          {"an edge shared", {a[1], a[0], p}, Shares::Edge, side == CGAL::COPLANAR},
      };
      for (const auto& c : cases) {
        EXPECT_EQ(crossing(a, c.b, c.shares), c.crossing)
            << c.name << ", round " << round << ", " << ulps << " ulps";
      }
    }
    straddled += sides[0] && sides[1] ? 1 : 0;
  }
  // The moved corners came to both sides, or the cases did not test what they are for.
  EXPECT_GT(straddled, 0u);
}

} // namespace
} // namespace kovra::mesh
