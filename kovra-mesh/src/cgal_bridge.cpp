// Booleans and plane trims by CGAL corefinement with exact constructions. The operands are
// checked for crossings in cgal_check.cpp and the result is put together in cgal_assemble.cpp;
// cgal_cdt.cpp triangulates polygons. Only these units include CGAL.

#include "kovra-mesh/src/cgal_bridge.hpp"

#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
// Needs the graph traits that the headers above bring.
#include <CGAL/Polygon_mesh_processing/Non_manifold_feature_map.h>

#include <exception>
#include <map>
#include <numeric>

#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/cgal_mesh.hpp"

namespace kovra::mesh {

namespace {

using cgal::CutMap;
using cgal::Kernel;
using cgal::Mesh;
using cgal::Point;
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

bool boxes_apart(const Box3& a, const Box3& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) {
      return true;
    }
  }
  return false;
}

using NmMap = PMP::Non_manifold_feature_map<Mesh>;

// The coincident vertices and edges of an operand whose shells touch, as corefinement wants to
// know them: each touching point and edge is then cut once for all its copies. The mesh's
// vertices are the solid's, in the same order. Without touching shells the map only says so.
NmMap touching_features(Mesh& mesh, const SolidMesh& m, bool touching) {
  NmMap map;
  map.v_nm_id = get(NmMap::Vertex_to_id_tag(), mesh);
  map.e_nm_id = get(NmMap::Edge_to_id_tag(), mesh);
  constexpr std::size_t none = std::size_t(-1);
  if (!touching) {
    for (auto v : mesh.vertices()) {
      put(map.v_nm_id, v, none);
    }
    for (auto e : mesh.edges()) {
      put(map.e_nm_id, e, none);
    }
    return map;
  }
  std::vector<std::uint32_t> order(m.positions.size());
  std::iota(order.begin(), order.end(), 0u);
  auto pos = [&](std::uint32_t i) {
    const Vec3& p = m.positions[i];
    return Vec3{p[0] + 0.0, p[1] + 0.0, p[2] + 0.0};
  };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t x, std::uint32_t y) { return std::pair(pos(x), x) < std::pair(pos(y), y); });
  for (auto v : mesh.vertices()) {
    put(map.v_nm_id, v, none);
  }
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && pos(order[j]) == pos(order[i])) {
      ++j;
    }
    if (j - i > 1) {
      map.non_manifold_vertices.emplace_back();
      for (std::size_t k = i; k < j; ++k) {
        Mesh::Vertex_index v(order[k]);
        put(map.v_nm_id, v, map.non_manifold_vertices.size() - 1);
        map.non_manifold_vertices.back().push_back(v);
      }
    }
    i = j;
  }
  std::map<std::pair<Vec3, Vec3>, std::vector<Mesh::Edge_index>> edges;
  for (auto e : mesh.edges()) {
    put(map.e_nm_id, e, none);
    auto h = mesh.halfedge(e);
    auto s = mesh.source(h), t = mesh.target(h);
    if (get(map.v_nm_id, s) == none || get(map.v_nm_id, t) == none) {
      continue;
    }
    // Keyed from the lower end, stored as the edge of the halfedge leaving it.
    Vec3 ps = pos(s.idx()), pt = pos(t.idx());
    if (pt < ps) {
      std::swap(ps, pt);
    }
    edges[{ps, pt}].push_back(e);
  }
  for (auto& [key, list] : edges) {
    if (list.size() > 1) {
      for (auto e : list) {
        put(map.e_nm_id, e, map.non_manifold_edges.size());
      }
      map.non_manifold_edges.push_back(std::move(list));
    }
  }
  return map;
}

// Below this many triangles in both operands together, a boolean runs on the calling thread only.
constexpr std::size_t kParallelTriangles = 20000;

// An operand made ready for corefinement: checked, and copied into an exact mesh with its cut
// marks and touching features. Filled in place: the maps point into the mesh.
struct Prepared {
  bool crossing = false;
  bool touching = false;
  std::optional<Mesh> mesh;
  CutMap cut;
  NmMap features;
};

void prepare(Prepared& p, const MeshSolid& s, bool parallel) {
  run_side_by_side(
      parallel, [&] { p.crossing = crosses_itself(s); },
      [&] {
        p.mesh = to_cgal(s);
        if (p.mesh) {
          p.cut = p.mesh->add_property_map<Mesh::Edge_index, bool>("e:kovra_cut", false).first;
          p.touching = has_coincident_vertices(s.mesh());
          p.features = touching_features(*p.mesh, s.mesh(), p.touching);
        }
      });
}

} // namespace

std::expected<MeshSolid, ManifoldStatus> cgal_boolean(const MeshSolid& a, const MeshSolid& b, BoolOp op) {
  auto ba = a.bounding_box();
  auto bb = b.bounding_box();
  if (!ba || !bb || boxes_apart(*ba, *bb)) {
    switch (op) {
    case BoolOp::Union: {
      MeshSolid joined = MeshSolid::concat(a, b);
      // Apart boxes cannot cross each other.
      const auto known = [](SelfCheck c) { return c == SelfCheck::Clean || c == SelfCheck::Made; };
      if (known(a.self_check()) && known(b.self_check())) {
        joined.set_self_check(a.self_check() == SelfCheck::Clean && b.self_check() == SelfCheck::Clean
                                  ? SelfCheck::Clean
                                  : SelfCheck::Made);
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
  const double va = a.volume(), vb = b.volume();
  if (va < 0 || vb < 0) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  try {
    // The check of each operand and its exact copy for corefinement do not depend on each other;
    // large operands get all four at once. Corefinement starts only after both checks.
    Prepared pa, pb;
    const bool large = a.num_tri() + b.num_tri() >= kParallelTriangles;
    run_side_by_side(
        large, [&] { prepare(pa, a, large); }, [&] { prepare(pb, b, large); });
    if (pa.crossing || pb.crossing || !pa.mesh || !pb.mesh) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    Mesh* ma = &*pa.mesh;
    Mesh* mb = &*pb.mesh;
    const bool touching_a = pa.touching, touching_b = pb.touching;
    CutMap cut_a = pa.cut, cut_b = pb.cut;
    NmMap& nm_a = pa.features;
    NmMap& nm_b = pb.features;
    // Neither operand crosses itself, as checked or as made. The local check near the cut
    // guards against an operand made by rounding (an earlier result, a moved copy) that crosses
    // itself there; operands checked as a whole need none. Touching shells would read as
    // crossings to it, so it is left out for them.
    const bool made = a.self_check() == SelfCheck::Made || b.self_check() == SelfCheck::Made;
    PMP::corefine(*ma, *mb,
                  CGAL::parameters::edge_is_constrained_map(cut_a)
                      .non_manifold_feature_map(nm_a)
                      .throw_on_self_intersection(made && !touching_a && !touching_b),
                  CGAL::parameters::edge_is_constrained_map(cut_b).non_manifold_feature_map(nm_b));
    auto result = cgal::assemble(*ma, cut_a, a.mesh(), *mb, cut_b, b.mesh(), op);
    if (!result) {
      return result;
    }
    if (!cgal::volume_plausible(result->volume(), va, vb, *ba, *bb, op)) {
      return std::unexpected(ManifoldStatus::NotManifold);
    }
    // Made from operands that do not cross themselves; rounding is guarded as above.
    result->set_self_check(SelfCheck::Made);
    return result;
  } catch (const std::exception&) {
    // Failed preconditions and crossings near the cut end here.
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
    auto r = cgal::from_cgal(*m);
    if (r) {
      r->set_self_check(SelfCheck::Made);
    }
    return r;
  } catch (const std::exception&) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
}

} // namespace kovra::mesh
