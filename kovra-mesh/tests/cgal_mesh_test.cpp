#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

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

} // namespace
} // namespace kovra::mesh
