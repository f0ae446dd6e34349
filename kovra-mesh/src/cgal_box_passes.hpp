#pragma once

// Corefinement finds the pairs of a face of one mesh and an edge of the other whose boxes meet in
// two passes of CGAL's box intersection, one for each mesh's faces, one after the other. They are
// the larger part of a corefinement of large meshes and do not depend on each other, so on doubles
// the first runs on the task scheduler while the second runs on the calling thread.
//
// What corefinement then does follows the order in which each pass reported its pairs (a hash map
// filled in that order numbers the cut points), so each pass must report exactly as before. The
// first pass runs on copies of its boxes that lie in memory in the order of the originals (box
// ids are their addresses, and ties in a coordinate go by id), notes its pairs in order, and they
// are handed to corefinement's own callback in that order once the second pass is done. The two
// passes write to separate maps and to one ordered set, so which pass comes first changes nothing.
//
// Included before CGAL's corefinement headers, so that their call of the box intersection finds
// the more specialised function here. Only the release of CGAL whose corefinement calls the two
// passes as described gets it; any other runs both passes as CGAL does.

#include <CGAL/box_intersection_d.h>
#include <CGAL/version.h>

#include <cstdint>
#include <functional>
#include <iterator>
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
} // namespace Polygon_mesh_processing::Corefinement

// A box pass of corefinement on doubles: the faces' boxes [begin1, end1) against the edges'
// [begin2, end2), both pointers into one array each.
template <class Iter1, class Iter2, class VPMF, class VPME, class EdgeToFaces, class CoplanarFaceSet,
          class Visitor>
void box_intersection_d(
    Iter1 begin1, Iter1 end1, Iter2 begin2, Iter2 end2,
    Polygon_mesh_processing::Corefinement::Collect_face_bbox_per_edge_bbox_with_coplanar_handling<
        kovra::mesh::cgal::FastMesh, VPMF, VPME, EdgeToFaces, CoplanarFaceSet, Visitor>
        callback,
    std::ptrdiff_t cutoff) {
  using Box = std::remove_cv_t<std::remove_pointer_t<typename std::iterator_traits<Iter1>::value_type>>;
  const auto direct = [&] {
    CGAL::box_intersection_d<CGAL::Sequential_tag>(
        begin1, end1, begin2, end2, [&callback](const Box* f, const Box* e) { callback(f, e); }, cutoff);
  };
  auto* passes = kovra::mesh::cgal::BoxPassesSideBySide::open();
  if (passes == nullptr) {
    direct();
    return;
  }
  if (passes->started()) {
    direct();
    passes->finish();
    return;
  }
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
  if (n1 == 0 || n2 == 0 || !contiguous(begin1, n1) || !contiguous(begin2, n2)) {
    direct();
    return;
  }
  struct Copy {
    std::vector<Box> boxes;
    std::vector<const Box*> faces, edges;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  };
  auto copy = std::make_shared<Copy>();
  const bool faces_first = std::less<const Box*>()(begin1[0], begin2[0]);
  copy->boxes.reserve(n1 + n2);
  for (int block = 0; block < 2; ++block) {
    if ((block == 0) == faces_first) {
      copy->boxes.insert(copy->boxes.end(), begin1[0], begin1[0] + n1);
    } else {
      copy->boxes.insert(copy->boxes.end(), begin2[0], begin2[0] + n2);
    }
  }
  const Box* const face_base = copy->boxes.data() + (faces_first ? 0 : n2);
  const Box* const edge_base = copy->boxes.data() + (faces_first ? n1 : 0);
  copy->faces.reserve(n1);
  for (std::size_t i = 0; i < n1; ++i) {
    copy->faces.push_back(face_base + i);
  }
  copy->edges.reserve(n2);
  for (std::size_t i = 0; i < n2; ++i) {
    copy->edges.push_back(edge_base + i);
  }
  passes->start(
      [copy, face_base, edge_base, cutoff] {
        CGAL::box_intersection_d<CGAL::Sequential_tag>(
            copy->faces.begin(), copy->faces.end(), copy->edges.begin(), copy->edges.end(),
            [&](const Box* f, const Box* e) {
              copy->pairs.emplace_back(static_cast<std::uint32_t>(f - face_base),
                                       static_cast<std::uint32_t>(e - edge_base));
            },
            cutoff);
      },
      [copy, face_base, edge_base, callback] {
        for (const auto& [f, e] : copy->pairs) {
          callback(face_base + f, edge_base + e);
        }
      });
}

} // namespace CGAL

#endif
