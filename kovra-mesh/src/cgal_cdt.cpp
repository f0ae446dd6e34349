// Triangulation of polygons for caps and cross-sections: constrained Delaunay without added
// points, filled where the nesting of the contours is odd.

#include "kovra-mesh/src/cgal_bridge.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <exception>
#include <list>

namespace kovra::mesh {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
// Nesting counts the constrained edges crossed from the outside to reach a face; −1 means not
// reached yet. In C++ −1 % 2 is −1, so an unreached face is not in the domain either.
struct FaceInfo {
  int nesting = -1;
  bool in_domain() const { return nesting % 2 == 1; }
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, K>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;

// Floods outward level by level: faces joined without crossing a constraint share a level, and
// constrained edges wait in `border` for the next one. For a square with a square hole, the
// outside gets 0, the ring 1 and the hole 2, so only the ring is filled.
void mark_domains(Cdt& cdt) {
  std::list<Cdt::Edge> border;
  auto flood = [&](Cdt::Face_handle start, int level) {
    if (start->info().nesting != -1) {
      return;
    }
    std::vector<Cdt::Face_handle> stack{start};
    start->info().nesting = level;
    while (!stack.empty()) {
      auto f = stack.back();
      stack.pop_back();
      for (int i = 0; i < 3; ++i) {
        Cdt::Edge e(f, i);
        auto n = f->neighbor(i);
        if (n->info().nesting == -1) {
          if (cdt.is_constrained(e)) {
            border.push_back(e);
          } else {
            // Marked before it is pushed, so no face enters the stack twice.
            n->info().nesting = level;
            stack.push_back(n);
          }
        }
      }
    }
  };
  flood(cdt.infinite_face(), 0);
  while (!border.empty()) {
    Cdt::Edge e = border.front();
    border.pop_front();
    auto n = e.first->neighbor(e.second);
    // Another border edge may have reached this face since the edge was queued.
    if (n->info().nesting == -1) {
      flood(n, e.first->info().nesting + 1);
    }
  }
}

} // namespace

std::optional<std::vector<Tri32>> triangulate_polygons(const std::vector<Polygon2>& polygons) {
  try {
    Cdt cdt;
    std::uint32_t index = 0;
    for (const auto& poly : polygons) {
      std::vector<Cdt::Vertex_handle> vs;
      vs.reserve(poly.size());
      for (const auto& p : poly) {
        auto v = cdt.insert(K::Point_2(p[0], p[1]));
        // Inserting a point already present returns its existing vertex, whose index is then
        // overwritten. Four points with one repeat give index 4 but three vertices, which the
        // count below catches.
        v->info() = index++;
        vs.push_back(v);
      }
      for (std::size_t i = 0; i < vs.size(); ++i) {
        auto a = vs[i], b = vs[(i + 1) % vs.size()];
        // A one-point polygon, or equal neighbours, would give an edge without length.
        if (a != b) {
          cdt.insert_constraint(a, b);
        }
      }
    }
    if (cdt.number_of_vertices() != index) {
      return std::nullopt; // a repeated point would leave one index without triangles
    }
    mark_domains(cdt);
    std::vector<Tri32> out;
    for (auto f : cdt.finite_face_handles()) {
      if (f->info().in_domain()) {
        out.push_back({f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()});
      }
    }
    return out;
  } catch (const std::exception&) {
    // Constraints that cross make CGAL throw under No_constraint_intersection_tag, which ends
    // here.
    return std::nullopt;
  }
}

} // namespace kovra::mesh
