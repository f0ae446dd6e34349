// Booleans and plane trims by CGAL corefinement with exact constructions. Only this file and
// cgal_cdt.cpp include CGAL.

#include "kovra-mesh/src/cgal_bridge.hpp"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/repair_degeneracies.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <exception>

namespace kovra::mesh {

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

std::optional<Mesh> to_cgal(const MeshSolid& s) {
  const auto& m = s.mesh();
  Mesh out;
  out.reserve(static_cast<Mesh::size_type>(m.positions.size()),
              static_cast<Mesh::size_type>(m.triangles.size() * 3 / 2),
              static_cast<Mesh::size_type>(m.triangles.size()));
  std::vector<Mesh::Vertex_index> v;
  v.reserve(m.positions.size());
  for (const auto& p : m.positions) {
    v.push_back(out.add_vertex(Point(p[0], p[1], p[2])));
  }
  for (const auto& t : m.triangles) {
    if (out.add_face(v[t[0]], v[t[1]], v[t[2]]) == Mesh::null_face()) {
      return std::nullopt; // a vertex where two shells touch: the halfedge structure cannot hold it
    }
  }
  return out;
}

using Fast = CGAL::Exact_predicates_inexact_constructions_kernel;
using FastMesh = CGAL::Surface_mesh<Fast::Point_3>;

std::optional<FastMesh> to_fast(const SolidMesh& m) {
  FastMesh mesh;
  mesh.reserve(static_cast<FastMesh::size_type>(m.positions.size()),
               static_cast<FastMesh::size_type>(m.triangles.size() * 3 / 2),
               static_cast<FastMesh::size_type>(m.triangles.size()));
  std::vector<FastMesh::Vertex_index> v;
  v.reserve(m.positions.size());
  for (const auto& p : m.positions) {
    v.push_back(mesh.add_vertex(Fast::Point_3(p[0], p[1], p[2])));
  }
  for (const auto& t : m.triangles) {
    if (mesh.add_face(v[t[0]], v[t[1]], v[t[2]]) == FastMesh::null_face()) {
      return std::nullopt;
    }
  }
  return mesh;
}

Fast::Point_3 fast_point(const SolidMesh& m, std::uint32_t i) {
  const Vec3& p = m.positions[i];
  return {p[0], p[1], p[2]};
}

// A triangle whose corners lie on one line, decided exactly on the double positions.
bool collapsed(const SolidMesh& m, const Tri32& t) {
  return CGAL::collinear(fast_point(m, t[0]), fast_point(m, t[1]), fast_point(m, t[2]));
}

// Every vertex has a single fan of triangles around it. Two shells touching at a vertex fail;
// the halfedge structure cannot hold such a vertex, so a later corefinement could not use it.
// Expects every directed edge to be used at most once.
bool single_fan_at_every_vertex(const SolidMesh& m) {
  const std::size_t n = m.positions.size();
  std::vector<std::uint32_t> start(n + 1, 0);
  for (const auto& t : m.triangles) {
    for (auto i : t) {
      ++start[i + 1];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    start[i + 1] += start[i];
  }
  // Around vertex u, triangle (u, v, w) leads from v to w.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> step(m.triangles.size() * 3);
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const auto& t : m.triangles) {
    for (int k = 0; k < 3; ++k) {
      step[fill[t[k]]++] = {t[(k + 1) % 3], t[(k + 2) % 3]};
    }
  }
  for (std::size_t u = 0; u < n; ++u) {
    auto b = step.begin() + start[u], e = step.begin() + start[u + 1];
    if (b == e) {
      continue;
    }
    std::sort(b, e);
    const std::uint32_t first = b->first;
    std::uint32_t at = first;
    std::ptrdiff_t walked = 0;
    do {
      auto it = std::lower_bound(b, e, std::pair{at, std::uint32_t{0}});
      if (it == e || it->first != at) {
        return false; // open fan: not closed around the vertex
      }
      at = it->second;
      ++walked;
    } while (at != first && walked <= e - b);
    if (walked != e - b) {
      return false;
    }
  }
  return true;
}

// Faces that are not triangles are skipped: only degeneracy removal can leave them.
SolidMesh from_fast(const FastMesh& mesh) {
  SolidMesh m;
  m.positions.reserve(mesh.number_of_vertices());
  m.triangles.reserve(mesh.number_of_faces());
  std::vector<std::uint32_t> index(mesh.num_vertices(), 0);
  for (auto v : mesh.vertices()) {
    const auto& p = mesh.point(v);
    index[v.idx()] = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back({p.x(), p.y(), p.z()});
  }
  for (auto f : mesh.faces()) {
    Tri32 t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      if (k < 3) {
        t[k] = index[v.idx()];
      }
      ++k;
    }
    if (k == 3) {
      m.triangles.push_back(t);
    }
  }
  return m;
}

// Exact results rounded to doubles can hold triangles that collapse to a line; they would make
// the result cross itself and stall a later corefinement, so they are removed here. They are
// rare, so the mesh for removing them is only built when there are some.
std::expected<SolidMesh, ManifoldStatus> without_collapsed_triangles(SolidMesh m) {
  if (std::none_of(m.triangles.begin(), m.triangles.end(), [&](const Tri32& t) { return collapsed(m, t); })) {
    return m;
  }
  auto fast = to_fast(m);
  if (!fast || !PMP::remove_degenerate_faces(*fast)) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  fast->collect_garbage();
  return from_fast(*fast);
}

// A boolean or trim result as a solid: closed, oriented, one fan around every vertex.
std::expected<MeshSolid, ManifoldStatus> checked_result(SolidMesh m) {
  auto solid = MeshSolid::from_mesh(std::move(m));
  if (solid && !single_fan_at_every_vertex(solid->mesh())) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  return solid;
}

// As CGAL::to_double of each coordinate, without building a number object per coordinate: the
// interval is used when it is tight, the exact value otherwise.
Vec3 to_vec3(const Point& p) {
  const auto& approx = p.approx();
  const double precision = Kernel::FT::get_relative_precision_of_to_double();
  Vec3 v{};
  for (int k = 0; k < 3; ++k) {
    const auto& i = approx[k];
    if (!CGAL::fit_in_double(i, v[k])) {
      v[k] = CGAL::has_smaller_relative_precision(i, precision) ? CGAL::to_double(i)
                                                                : CGAL::to_double(p.exact()[k]);
    }
  }
  return v;
}

// The mesh may hold removed elements (a result built in place); they are skipped.
std::expected<MeshSolid, ManifoldStatus> from_cgal(const Mesh& mesh) {
  SolidMesh m;
  m.positions.reserve(mesh.number_of_vertices());
  std::vector<std::uint32_t> index(mesh.num_vertices(), 0);
  for (auto v : mesh.vertices()) {
    const Point& p = mesh.point(v);
    index[v.idx()] = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(to_vec3(p));
  }
  m.triangles.reserve(mesh.number_of_faces());
  for (auto f : mesh.faces()) {
    Tri32 t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      if (k == 3) {
        return std::unexpected(ManifoldStatus::NotManifold);
      }
      t[k++] = index[v.idx()];
    }
    if (k != 3) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    m.triangles.push_back(t);
  }
  auto kept = without_collapsed_triangles(std::move(m));
  if (!kept) {
    return std::unexpected(kept.error());
  }
  return checked_result(std::move(*kept));
}

// Results are not trusted blindly: rounding can make one cross itself in rare cases, and it is
// checked here when it is next used as an operand.
// Double positions are exact in the inexact-constructions kernel, so its exact predicates decide
// crossings without building exact numbers.
bool crosses_itself(const MeshSolid& s) {
  switch (s.self_check()) {
  case SelfCheck::Clean:
    return false;
  case SelfCheck::Crossing:
    return true;
  case SelfCheck::Unknown:
    break;
  }
  // Shells touching at a vertex cannot be held by the halfedge structure: refused like a crossing.
  auto mesh = to_fast(s.mesh());
  const bool crossing = !mesh || PMP::does_self_intersect(*mesh);
  s.set_self_check(crossing ? SelfCheck::Crossing : SelfCheck::Clean);
  return crossing;
}

bool boxes_apart(const Box3& a, const Box3& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) {
      return true;
    }
  }
  return false;
}

} // namespace

std::expected<MeshSolid, ManifoldStatus> cgal_boolean(const MeshSolid& a, const MeshSolid& b, BoolOp op) {
  auto ba = a.bounding_box();
  auto bb = b.bounding_box();
  if (!ba || !bb || boxes_apart(*ba, *bb)) {
    switch (op) {
    case BoolOp::Union: {
      MeshSolid joined = MeshSolid::concat(a, b);
      if (a.self_check() == SelfCheck::Clean && b.self_check() == SelfCheck::Clean) {
        joined.set_self_check(SelfCheck::Clean); // apart boxes cannot cross each other
      }
      return joined;
    }
    case BoolOp::Difference:
      return a;
    case BoolOp::Intersection:
      return MeshSolid();
    }
  }
  for (const auto* box : {&*ba, &*bb}) {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(box->min[k]) || !std::isfinite(box->max[k])) {
        return std::unexpected(ManifoldStatus::NonFiniteVertex);
      }
    }
  }
  // An inside-out operand does not bound a volume; corefinement would answer nonsense for it.
  if (a.volume() < 0 || b.volume() < 0) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  try {
    if (crosses_itself(a) || crosses_itself(b)) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    auto ma = to_cgal(a);
    auto mb = to_cgal(b);
    if (!ma || !mb) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    // Both operands were just found not to cross themselves, so corefinement need not test
    // that again. The result is built in place of the first operand's mesh, which saves copying
    // the part of it that is kept.
    bool ok = false;
    switch (op) {
    case BoolOp::Union:
      ok = PMP::corefine_and_compute_union(*ma, *mb, *ma);
      break;
    case BoolOp::Difference:
      ok = PMP::corefine_and_compute_difference(*ma, *mb, *ma);
      break;
    case BoolOp::Intersection:
      ok = PMP::corefine_and_compute_intersection(*ma, *mb, *ma);
      break;
    }
    if (!ok) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    return from_cgal(*ma);
  } catch (const std::exception&) {
    // Failed preconditions end here.
    return std::unexpected(ManifoldStatus::NotManifold);
  }
}

std::expected<MeshSolid, ManifoldStatus> cgal_trim_by_plane(const MeshSolid& solid, const Vec3& normal,
                                                            double offset) {
  if (solid.is_empty()) {
    return solid;
  }
  if (solid.volume() < 0) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  try {
    if (crosses_itself(solid)) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    auto m = to_cgal(solid);
    if (!m) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    // CGAL keeps the negative side of its plane: −n·p + offset < 0 is n·p > offset.
    Kernel::Plane_3 plane(-normal[0], -normal[1], -normal[2], offset);
    if (!PMP::clip(*m, plane, CGAL::parameters::clip_volume(true).throw_on_self_intersection(true))) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    return from_cgal(*m);
  } catch (const std::exception&) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
}

} // namespace kovra::mesh
