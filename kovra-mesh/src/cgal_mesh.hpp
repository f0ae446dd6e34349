#pragma once

// What the CGAL units of booleans share: the meshes that corefinement works on, and the steps
// that turn a corefined pair back into a solid. Only cgal_bridge.cpp and cgal_assemble.cpp include
// this; the rest of the program sees cgal_bridge.hpp alone. Corefinement and the result assembly
// sit in separate units so that their heavy templates compile in parallel.
//
// Corefinement runs on one of two meshes. On the mesh of doubles, CGAL decides every predicate
// exactly and keeps the cut points it constructs exact while it triangulates the cut faces, so
// the result is the exact one with its cut points rounded to doubles at the end; that result is
// checked near its cut before it is used. The exact mesh keeps exact cut points throughout and is
// what a boolean falls back to when the rounded result cannot be trusted.

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kovra-mesh/src/cgal_bridge.hpp"

namespace kovra::mesh::cgal {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
// Edges where corefinement cut one operand along the other.
template <class M> using CutMapOf = typename M::template Property_map<typename M::Edge_index, bool>;
using CutMap = CutMapOf<Mesh>;

using Fast = CGAL::Exact_predicates_inexact_constructions_kernel;
using FastMesh = CGAL::Surface_mesh<Fast::Point_3>;
using FastCutMap = CutMapOf<FastMesh>;

// The solid's triangles as a mesh with the same vertices in the same order. Nothing when a vertex
// is shared by two shells that touch there: the halfedge structure cannot hold it.
template <class M> [[nodiscard]] std::optional<M> to_surface_mesh(const SolidMesh& m) {
  using P = typename M::Point;
  M out;
  out.reserve(static_cast<typename M::size_type>(m.positions.size()),
              static_cast<typename M::size_type>(m.triangles.size() * 3 / 2),
              static_cast<typename M::size_type>(m.triangles.size()));
  std::vector<typename M::Vertex_index> v;
  v.reserve(m.positions.size());
  for (const auto& p : m.positions) {
    v.push_back(out.add_vertex(P(p[0], p[1], p[2])));
  }
  for (const auto& t : m.triangles) {
    if (out.add_face(v[t[0]], v[t[1]], v[t[2]]) == M::null_face()) {
      return std::nullopt;
    }
  }
  return out;
}

// What a solid keeps for its booleans on doubles (MeshSolid::operand): its mesh as
// to_surface_mesh makes it, which corefinement then cuts in a copy, and whether two of its
// vertices lie at one position (shells that touch there).
struct Operand {
  std::optional<FastMesh> mesh;
  bool touching = false;
};

// How corefinement on doubles came by each cut point, in the operands' own doubles, so that the
// assembly can compute exactly the few it needs: a vertex of an operand, an edge through the
// plane of a face, or two edges that meet. Corefinement reports them while it finds them.
struct CutPoints {
  struct Origin {
    enum class Kind : std::uint8_t { Vertex, EdgeThroughFace, EdgesMeet };
    Kind kind = Kind::Vertex;
    // The vertex; the edge's ends, then the face's corners; the ends of one edge, then the other's.
    std::array<Vec3, 5> p{};
  };
  std::vector<Origin> origins; // by corefinement's number of the point
  // The point of each vertex that corefinement added to an operand, numbered from the operand's
  // own vertex count on.
  std::vector<std::size_t> added_a, added_b;
};

// A cut point's exact position; nothing for two edges that do not meet in one point.
[[nodiscard]] std::optional<Point> exact_cut_point(const CutPoints::Origin& o);

// Gives the cut points that corefinement added to an operand (own: its vertex count before) the
// coordinates they have exactly where their origin fixes them: one that all corners of the face,
// or both ends of an edge, share. Rounding would leave such a point an ulp off the plane of a
// face along the axes, which then is no longer flat.
void restore_fixed_coordinates(FastMesh& mesh, std::size_t own, const std::vector<std::size_t>& added,
                               const CutPoints& points);

// An exact mesh (which may hold removed elements) as a solid: vertices rounded to doubles, shells
// that meet at edges or vertices given their own copies, triangles that rounding collapsed
// removed. Not a closed oriented solid: NotManifold.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> from_cgal(const Mesh& mesh);

// The result of a boolean from the two corefined operands: each patch of either operand is kept,
// dropped or turned over by where it lies against the other operand's solid. On meshes of
// doubles, a result that rounding may have spoilt is refused rather than repaired: a triangle that
// rounding collapsed, triangles at the cut that cross another triangle; patches that the
// operands' own vertices do not place are placed by exact centroids of the cut points' exact
// positions (`points`, unused on the exact meshes), and refused without them. The caller then
// corefines the exact meshes.
template <class M>
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus>
assemble(const M& ma, const CutMapOf<M>& cut_a, const SolidMesh& sa, const M& mb, const CutMapOf<M>& cut_b,
         const SolidMesh& sb, BoolOp op, const CutPoints* points);

// Whether a result volume keeps to inclusion and exclusion of the operands' volumes.
[[nodiscard]] bool volume_plausible(double v, double va, double vb, const Box3& ba, const Box3& bb,
                                    BoolOp op);

} // namespace kovra::mesh::cgal
