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

// Adds the triangle (a, b, c) to a mesh being built as CGAL's Euler::add_face builds it, step for
// step: the same edges in the same order, the same links at the border, the same halfedge kept
// for each vertex, and refused where it refuses (a vertex inside the surface already, an edge
// used twice the same way, a gap that cannot be closed). Corefinement walks around vertices from
// the halfedge each keeps, and that halfedge depends on every face added before, so a builder of
// its own would have to reproduce it anyway; this one does so without the general routine's
// three allocations and its searches through the whole fan for every face.
template <class M>
[[nodiscard]] bool add_triangle(M& mesh, typename M::Vertex_index a, typename M::Vertex_index b,
                                typename M::Vertex_index c) {
  using H = typename M::Halfedge_index;
  using V = typename M::Vertex_index;
  const H none = M::null_halfedge();
  const std::array<V, 3> v{a, b, c};
  if (a == b || b == c || a == c) {
    return false;
  }
  const auto border = [&](H h) { return !mesh.face(h).is_valid(); };
  // The halfedge from u into w, found around w as CGAL finds it.
  const auto find = [&](V u, V w) {
    const H start = mesh.halfedge(w);
    if (start != none) {
      H h = start;
      do {
        if (mesh.source(h) == u) {
          return h;
        }
        h = mesh.opposite(mesh.next(h));
      } while (h != start);
    }
    return none;
  };
  const auto border_vertex = [&](V u) {
    const H start = mesh.halfedge(u);
    H h = start;
    do {
      if (border(h)) {
        return true;
      }
      h = mesh.opposite(mesh.next(h));
    } while (h != start);
    return false;
  };
  std::array<H, 3> h{};
  std::array<bool, 3> fresh{};
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    if (mesh.halfedge(v[i]) != none && !border_vertex(v[i])) {
      return false;
    }
    h[i] = find(v[i], v[ii]);
    fresh[i] = h[i] == none;
    if (!fresh[i] && !border(h[i])) {
      return false;
    }
  }
  // Links to set once every step has read the old ones, in the order CGAL sets them.
  std::array<std::pair<H, H>, 24> links;
  std::size_t num_links = 0;
  const auto link = [&](H from, H to) { links[num_links++] = {from, to}; };
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    if (fresh[i] || fresh[ii]) {
      continue;
    }
    const H inner_prev = h[i], inner_next = h[ii];
    if (mesh.next(inner_prev) == inner_next) {
      continue;
    }
    // The patch between the two halfedges moves to a free gap in the border around the vertex.
    H border_prev = mesh.opposite(inner_next);
    do {
      border_prev = mesh.opposite(mesh.next(border_prev));
    } while (!border(border_prev) || border_prev == inner_prev);
    const H border_next = mesh.next(border_prev);
    if (border_next == inner_next) {
      return false;
    }
    link(border_prev, mesh.next(inner_prev));
    link(mesh.prev(inner_next), border_next);
    link(inner_prev, inner_next);
  }
  for (int i = 0; i < 3; ++i) {
    if (fresh[i]) {
      h[i] = mesh.add_edge(v[i], v[(i + 1) % 3]);
      mesh.set_face(mesh.opposite(h[i]), M::null_face());
    }
  }
  const auto f = mesh.add_face();
  mesh.set_halfedge(f, h[2]);
  for (int i = 0; i < 3; ++i) {
    const int ii = (i + 1) % 3;
    const V w = v[ii];
    const H inner_prev = h[i], inner_next = h[ii];
    const int id = (fresh[i] ? 1 : 0) | (fresh[ii] ? 2 : 0);
    if (id != 0) {
      const H outer_prev = mesh.opposite(inner_next);
      const H outer_next = mesh.opposite(inner_prev);
      switch (id) {
      case 1: {
        const H border_prev = mesh.prev(inner_next);
        link(border_prev, outer_next);
        mesh.set_halfedge(w, border_prev);
        break;
      }
      case 2:
        link(outer_prev, mesh.next(inner_prev));
        mesh.set_halfedge(w, outer_prev);
        break;
      default: {
        // A border halfedge into the vertex, if it has one.
        H hv = mesh.halfedge(w);
        if (hv != none && !border(hv)) {
          H g = hv;
          do {
            if (border(g)) {
              hv = g;
              break;
            }
            g = mesh.opposite(mesh.next(g));
          } while (g != mesh.halfedge(w));
          if (!border(hv)) {
            hv = none;
          }
        }
        if (hv == none) {
          mesh.set_halfedge(w, outer_prev);
          link(outer_prev, outer_next);
        } else {
          link(hv, outer_next);
          link(outer_prev, mesh.next(hv));
        }
        break;
      }
      }
      link(inner_prev, inner_next);
    }
    mesh.set_face(h[i], f);
  }
  for (std::size_t k = 0; k < num_links; ++k) {
    mesh.set_next(links[k].first, links[k].second);
  }
  // Each corner keeps a border halfedge into it while it has one.
  for (const V u : v) {
    H start = mesh.halfedge(u);
    if (start == none) {
      continue;
    }
    if (mesh.target(start) != u) {
      start = mesh.opposite(start);
      mesh.set_halfedge(u, start);
    }
    H g = start;
    do {
      if (border(g)) {
        mesh.set_halfedge(u, g);
        break;
      }
      g = mesh.opposite(mesh.next(g));
    } while (g != start);
  }
  return true;
}

// The solid's triangles as a mesh with the same vertices in the same order. Nothing when a vertex
// is shared by two shells that touch there: the halfedge structure cannot hold it.
template <class M> [[nodiscard]] std::optional<M> to_surface_mesh(const SolidMesh& m) {
  using P = typename M::Point;
  M out;
  out.reserve(static_cast<typename M::size_type>(m.positions.size()),
              static_cast<typename M::size_type>(m.triangles.size() * 3 / 2),
              static_cast<typename M::size_type>(m.triangles.size()));
  for (const auto& p : m.positions) {
    out.add_vertex(P(p[0], p[1], p[2]));
  }
  using V = typename M::Vertex_index;
  for (const auto& t : m.triangles) {
    if (!add_triangle(out, V(t[0]), V(t[1]), V(t[2]))) {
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
// `beside`, when given, runs beside that check on doubles.
template <class M>
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus>
assemble(const M& ma, const CutMapOf<M>& cut_a, const SolidMesh& sa, const M& mb, const CutMapOf<M>& cut_b,
         const SolidMesh& sb, BoolOp op, const CutPoints* points, const BesideResultCheck* beside);

// Whether a result volume keeps to inclusion and exclusion of the operands' volumes.
[[nodiscard]] bool volume_plausible(double v, double va, double vb, const Box3& ba, const Box3& bb,
                                    BoolOp op);

} // namespace kovra::mesh::cgal
