// Whether an operand's surface crosses itself, on its own triangles of doubles. One pass over the
// triangles' boxes finds the pairs that may meet; only those pairs are decided, with predicates
// that are exact on doubles. Pairs with a common corner or edge (most of the candidates on a
// fine mesh) are settled by their few orientations first. Large meshes run the box pass on the
// task scheduler.

#include "kovra-mesh/src/cgal_check.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Intersections_3/Segment_3_Triangle_3.h>
#include <CGAL/Intersections_3/Triangle_3_Triangle_3.h>
#include <CGAL/box_intersection_d.h>

#include <array>
#include <functional>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define KOVRA_MESH_SEQUENTIAL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOVRA_MESH_SEQUENTIAL 1
#endif
#endif

#ifndef KOVRA_MESH_SEQUENTIAL
#include <tbb/parallel_invoke.h>
#endif

namespace kovra::mesh {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using P3 = K::Point_3;
using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::uint32_t,
                                                      CGAL::Box_intersection_d::ID_FROM_BOX_ADDRESS>;

// Below this many triangles the scheduler costs more than it saves.
constexpr std::size_t kParallelTriangles = 20000;

struct Crossing {};

P3 point(const Vec3& p) {
  return {p[0], p[1], p[2]};
}

// Whether b1 and b2 lie strictly on one side of the plane through the triangle.
bool strictly_one_side(const std::array<P3, 3>& t, const P3& b1, const P3& b2) {
  const auto o1 = CGAL::orientation(t[0], t[1], t[2], b1);
  return o1 != CGAL::COPLANAR && o1 == CGAL::orientation(t[0], t[1], t[2], b2);
}

// Two triangles whose boxes meet: they cross unless they only meet at corners or an edge they
// have at the same positions. The corners are compared by position, so touching shells that
// share a point but not a vertex are told apart from crossing ones.
bool really_cross(std::array<P3, 3> a, std::array<P3, 3> b) {
  // Rotate so the shared corners come first, in both.
  int shared = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = shared; j < 3; ++j) {
      if (a[i] == b[j]) {
        std::swap(a[shared], a[i]);
        std::swap(b[shared], b[j]);
        ++shared;
        break;
      }
    }
  }
  switch (shared) {
  case 0:
    return CGAL::do_intersect(K::Triangle_3(a[0], a[1], a[2]), K::Triangle_3(b[0], b[1], b[2]));
  case 1:
    // Where the rest of either lies strictly on one side of the other's plane, they meet only at
    // the corner.
    if (strictly_one_side(b, a[1], a[2]) || strictly_one_side(a, b[1], b[2])) {
      return false;
    }
    return CGAL::do_intersect(K::Triangle_3(b[0], b[1], b[2]), K::Segment_3(a[1], a[2])) ||
           CGAL::do_intersect(K::Triangle_3(a[0], a[1], a[2]), K::Segment_3(b[1], b[2]));
  case 2:
    return CGAL::orientation(a[0], a[1], a[2], b[2]) == CGAL::COPLANAR &&
           CGAL::coplanar_orientation(a[0], a[1], a[2], b[2]) == CGAL::POSITIVE;
  default:
    return true;
  }
}

// Whether a pair of triangles crosses; with `near`, only pairs with a triangle that has a corner
// marked in it are looked at (the others are known not to cross). Large meshes run the box pass
// on the task scheduler.
bool crossing_pair_exists(const SolidMesh& m, const std::vector<bool>* near) {
  const auto corners = [&](std::uint32_t f) {
    const Tri32& t = m.triangles[f];
    return std::array<P3, 3>{point(m.positions[t[0]]), point(m.positions[t[1]]), point(m.positions[t[2]])};
  };
  const auto is_near = [&](std::uint32_t f) {
    const Tri32& t = m.triangles[f];
    return near == nullptr || (*near)[t[0]] || (*near)[t[1]] || (*near)[t[2]];
  };
  std::vector<Box> boxes;
  boxes.reserve(m.triangles.size());
  for (std::uint32_t f = 0; f < m.triangles.size(); ++f) {
    const auto c = corners(f);
    if (is_near(f) && CGAL::collinear(c[0], c[1], c[2])) {
      return true; // a triangle that collapsed to a line passes through its neighbours
    }
    boxes.emplace_back(c[0].bbox() + c[1].bbox() + c[2].bbox(), f);
  }
  std::vector<const Box*> all;
  all.reserve(boxes.size());
  for (const Box& b : boxes) {
    all.push_back(&b);
  }
  std::vector<const Box*> marked;
  if (near != nullptr) {
    for (const Box& b : boxes) {
      if (is_near(b.info())) {
        marked.push_back(&b);
      }
    }
  }
  // The scheduler may run the callback on several threads at once; it only reads.
  const auto callback = [&](const Box* p, const Box* q) {
    if (really_cross(corners(p->info()), corners(q->info()))) {
      throw Crossing{};
    }
  };
  // Marked against all: a pair of two marked triangles comes twice, and once with itself.
  const auto marked_callback = [&](const Box* p, const Box* q) {
    if (p->info() < q->info() || (p->info() > q->info() && !is_near(q->info()))) {
      callback(p, q);
    }
  };
  const std::ptrdiff_t cutoff = 20;
  try {
#ifndef KOVRA_MESH_SEQUENTIAL
    if (m.triangles.size() >= kParallelTriangles) {
      if (near != nullptr) {
        CGAL::box_intersection_d<CGAL::Parallel_tag>(marked.begin(), marked.end(), all.begin(), all.end(),
                                                     marked_callback, cutoff);
      } else {
        CGAL::box_self_intersection_d<CGAL::Parallel_tag>(all.begin(), all.end(), callback, cutoff);
      }
      return false;
    }
#endif
    if (near != nullptr) {
      CGAL::box_intersection_d<CGAL::Sequential_tag>(marked.begin(), marked.end(), all.begin(), all.end(),
                                                     marked_callback, cutoff);
    } else {
      CGAL::box_self_intersection_d<CGAL::Sequential_tag>(all.begin(), all.end(), callback, cutoff);
    }
  } catch (const Crossing&) {
    return true;
  }
  return false;
}

} // namespace

bool crosses_itself(const MeshSolid& s) {
  switch (s.self_check()) {
  case SelfCheck::Clean:
  case SelfCheck::Made:
    return false;
  case SelfCheck::Crossing:
    return true;
  case SelfCheck::Unknown:
    break;
  }
  const bool crossing = crossing_pair_exists(s.mesh(), nullptr);
  s.set_self_check(crossing ? SelfCheck::Crossing : SelfCheck::Clean);
  return crossing;
}

bool crosses_near(const SolidMesh& m, const std::vector<bool>& near) {
  return crossing_pair_exists(m, &near);
}

void run_side_by_side(bool worth_it, const std::function<void()>& f, const std::function<void()>& g) {
#ifndef KOVRA_MESH_SEQUENTIAL
  if (worth_it) {
    tbb::parallel_invoke(f, g);
    return;
  }
#else
  (void)worth_it;
#endif
  f();
  g();
}

} // namespace kovra::mesh
