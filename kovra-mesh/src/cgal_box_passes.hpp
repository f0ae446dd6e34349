#pragma once

// Corefinement finds the pairs of a face of one mesh and an edge of the other whose boxes meet in
// two passes of CGAL's box intersection, one for each mesh's faces, one after the other. They are
// the larger part of a corefinement of large meshes and do not depend on each other, so on doubles
// the first runs on the task scheduler while the second runs on the calling thread.
//
// What corefinement then does follows the order in which each pass reported its pairs (a hash map
// filled in that order numbers the cut points), so each pass must report exactly as before. Both
// run on flat copies of their boxes whose ids keep the order of the originals' addresses (ties in
// a coordinate go by id); the first notes its pairs in order, and they are handed to
// corefinement's own callback in that order once the second pass is done. The two passes write to
// separate maps and to one ordered set, so which pass comes first changes nothing.
//
// Included before CGAL's corefinement headers, so that their call of the box intersection finds
// the more specialised function here. Only the release of CGAL whose corefinement calls the two
// passes as described gets it; any other runs both passes as CGAL does.

#include <CGAL/box_intersection_d.h>
#include <CGAL/version.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kovra-mesh/src/cgal_check.hpp"
#include "kovra-mesh/src/cgal_mesh.hpp"

#ifndef KOVRA_MESH_SEQUENTIAL
#include <tbb/task_group.h>
#endif

#if CGAL_VERSION_NR >= 1050500000 && CGAL_VERSION_NR < 1050600000 && !defined(KOVRA_MESH_SEQUENTIAL)
#define KOVRA_MESH_BOX_PASSES_SIDE_BY_SIDE 1
#endif

namespace kovra::mesh::cgal {

// While one is open on a thread, the box passes of corefinements on doubles there run side by
// side (see above); without one, or when not worth it, one after the other.
// A box as the box intersection sorts it: its corners and an id.
struct FlatBox {
  double lo[3];
  double hi[3];
  std::uint32_t id;
};
struct FlatBoxTraits {
  using Box_parameter = const FlatBox&;
  using NT = double;
  using ID = std::uint32_t;
  static double min_coord(const FlatBox& b, int k) { return b.lo[k]; }
  static double max_coord(const FlatBox& b, int k) { return b.hi[k]; }
  static ID id(const FlatBox& b) { return b.id; }
  static int dimension() { return 3; }
};

class BoxPassesSideBySide {
public:
  explicit BoxPassesSideBySide(bool worth_it);
  ~BoxPassesSideBySide();
  BoxPassesSideBySide(const BoxPassesSideBySide&) = delete;
  BoxPassesSideBySide& operator=(const BoxPassesSideBySide&) = delete;

  // The one open on this thread and worth it, if any.
  [[nodiscard]] static BoxPassesSideBySide* open() noexcept;

  // A first pass: `find` runs on the scheduler, `finish` after the next pass.
  void start(std::function<void()> find, std::function<void()> finish);
  [[nodiscard]] bool started() const noexcept { return static_cast<bool>(finish_); }
  // After the second pass: waits for the first and hands its pairs on.
  void finish();

private:
  BoxPassesSideBySide* outer_;
  bool worth_it_;
  std::function<void()> finish_;
#ifndef KOVRA_MESH_SEQUENTIAL
  tbb::task_group group_;
#endif
};

} // namespace kovra::mesh::cgal

#ifdef KOVRA_MESH_BOX_PASSES_SIDE_BY_SIDE

namespace CGAL {

namespace Polygon_mesh_processing::Corefinement {
template <class TriangleMesh, class VertexPointMapF, class VertexPointMapE, class EdgeToFaces,
          class CoplanarFaceSet, class Visitor>
class Collect_face_bbox_per_edge_bbox_with_coplanar_handling;
template <class TriangleMesh, class Base> class Callback_with_self_intersection_report;
} // namespace Polygon_mesh_processing::Corefinement

} // namespace CGAL

namespace kovra::mesh::cgal {

// A box pass of corefinement on doubles: the faces' boxes [begin1, end1) against the edges'
// [begin2, end2), both pointers into one array each, handed to corefinement's callback.
//
// CGAL's own box intersection does the work, the same steps on the same numbers, but on flat
// copies of the boxes rather than through pointers: its sorts and partitions then compare boxes
// that lie next to each other instead of reaching for each through its pointer. A flat box keeps
// as its id the rank of the original's address, so that ties go the same way; as every sort and
// partition decides by the same comparisons, the pairs come in the same order.
template <class Iter1, class Iter2, class Callback>
void corefinement_box_pass(Iter1 begin1, Iter1 end1, Iter2 begin2, Iter2 end2, Callback& callback,
                           std::ptrdiff_t cutoff) {
  using Box = std::remove_cv_t<std::remove_pointer_t<typename std::iterator_traits<Iter1>::value_type>>;
  const auto n1 = static_cast<std::size_t>(end1 - begin1);
  const auto n2 = static_cast<std::size_t>(end2 - begin2);
  const auto contiguous = [](auto begin, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (begin[static_cast<std::ptrdiff_t>(i)] != begin[0] + i) {
        return false;
      }
    }
    return true;
  };
  if (n1 == 0 || n2 == 0 || !contiguous(begin1, n1) || !contiguous(begin2, n2) ||
      n1 + n2 >= std::numeric_limits<std::uint32_t>::max()) {
    CGAL::box_intersection_d<CGAL::Sequential_tag>(
        begin1, end1, begin2, end2, [&callback](const Box* f, const Box* e) { callback(f, e); }, cutoff);
    return;
  }
  // The ids: ranks of the original boxes' addresses.
  const bool faces_first = std::less<const Box*>()(begin1[0], begin2[0]);
  const auto face_rank = static_cast<std::uint32_t>(faces_first ? 0 : n2);
  const auto edge_rank = static_cast<std::uint32_t>(faces_first ? n1 : 0);
  const auto flat = [](auto begin, std::size_t n, std::uint32_t rank) {
    std::vector<FlatBox> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Box& b = *begin[static_cast<std::ptrdiff_t>(i)];
      FlatBox& f = out[i];
      for (int k = 0; k < 3; ++k) {
        f.lo[k] = b.min_coord(k);
        f.hi[k] = b.max_coord(k);
      }
      f.id = rank + static_cast<std::uint32_t>(i);
    }
    return out;
  };
  auto* passes = BoxPassesSideBySide::open();
  if (passes == nullptr || passes->started()) {
    std::vector<FlatBox> faces = flat(begin1, n1, face_rank), edges = flat(begin2, n2, edge_rank);
    CGAL::box_intersection_d<CGAL::Sequential_tag>(
        faces.begin(), faces.end(), edges.begin(), edges.end(),
        [&](const FlatBox& f, const FlatBox& e) {
          callback(begin1[f.id - face_rank], begin2[e.id - edge_rank]);
        },
        FlatBoxTraits(), cutoff, CGAL::Box_intersection_d::CLOSED, CGAL::Box_intersection_d::BIPARTITE);
    if (passes != nullptr) {
      passes->finish();
    }
    return;
  }
  // The first pass, on the scheduler: its pairs are noted, and handed to the callback with
  // copies of the boxes (which carry the faces and edges) after the second pass.
  struct Pass {
    std::vector<FlatBox> faces, edges;
    std::vector<Box> face_boxes, edge_boxes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  };
  auto pass = std::make_shared<Pass>();
  pass->faces = flat(begin1, n1, face_rank);
  pass->edges = flat(begin2, n2, edge_rank);
  pass->face_boxes.assign(begin1[0], begin1[0] + n1);
  pass->edge_boxes.assign(begin2[0], begin2[0] + n2);
  passes->start(
      [pass, face_rank, edge_rank, cutoff] {
        CGAL::box_intersection_d<CGAL::Sequential_tag>(
            pass->faces.begin(), pass->faces.end(), pass->edges.begin(), pass->edges.end(),
            [&](const FlatBox& f, const FlatBox& e) {
              pass->pairs.emplace_back(f.id - face_rank, e.id - edge_rank);
            },
            FlatBoxTraits(), cutoff, CGAL::Box_intersection_d::CLOSED, CGAL::Box_intersection_d::BIPARTITE);
      },
      [pass, callback]() mutable {
        for (const auto& [f, e] : pass->pairs) {
          callback(&pass->face_boxes[f], &pass->edge_boxes[e]);
        }
      });
}

} // namespace kovra::mesh::cgal

namespace CGAL {

// The two callbacks of corefinement's box passes on doubles: the plain one, and the one that
// also notes the faces near the cut for a check that they do not cross.
template <class Iter1, class Iter2, class VPMF, class VPME, class EdgeToFaces, class CoplanarFaceSet,
          class Visitor>
void box_intersection_d(
    Iter1 begin1, Iter1 end1, Iter2 begin2, Iter2 end2,
    Polygon_mesh_processing::Corefinement::Collect_face_bbox_per_edge_bbox_with_coplanar_handling<
        kovra::mesh::cgal::FastMesh, VPMF, VPME, EdgeToFaces, CoplanarFaceSet, Visitor>
        callback,
    std::ptrdiff_t cutoff) {
  kovra::mesh::cgal::corefinement_box_pass(begin1, end1, begin2, end2, callback, cutoff);
}

template <class Iter1, class Iter2, class Base>
void box_intersection_d(Iter1 begin1, Iter1 end1, Iter2 begin2, Iter2 end2,
                        Polygon_mesh_processing::Corefinement::Callback_with_self_intersection_report<
                            kovra::mesh::cgal::FastMesh, Base>
                            callback,
                        std::ptrdiff_t cutoff) {
  kovra::mesh::cgal::corefinement_box_pass(begin1, end1, begin2, end2, callback, cutoff);
}

} // namespace CGAL

#endif
