// Whether an operand's surface crosses itself, on its own triangles of doubles. One pass over the
// triangles' boxes finds the pairs that may meet; only those pairs are decided, with predicates
// that are exact on doubles, and the pass ends at the first pair that crosses. Pairs with a
// common corner or edge (most of the candidates on a fine mesh) are settled by their few
// orientations first.
//
// The pass sorts the boxes into a uniform grid (flat arrays, counted into place) and looks at the
// pairs that share a cell, each pair in one cell only. A mesh whose triangles differ so much in
// size that the grid would hold too many copies of the large ones goes through CGAL's box pass
// instead. Either pass finds every pair of boxes that meet, so both give the same answer. Large
// meshes run the pass on the task scheduler.

#include "kovra-mesh/src/cgal_check.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Intersections_3/Segment_3_Triangle_3.h>
#include <CGAL/Intersections_3/Triangle_3_Triangle_3.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#ifndef KOVRA_MESH_SEQUENTIAL
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>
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

using Corners = std::array<P3, 3>;

// A triangle's corners with what its plane's orientation tests reuse: with u = t1 − t0 and
// v = t2 − t0, the normal u × v in doubles and, for each of its coordinates, the sum of the
// magnitudes of its two products; `bounded` when the error bound of orientation_of holds.
struct Tri {
  Corners c;
  Vec3 n;
  Vec3 mag;
  bool bounded;
};

Tri tri_of(const Corners& c, bool bounded) {
  const double ux = c[1].x() - c[0].x(), uy = c[1].y() - c[0].y(), uz = c[1].z() - c[0].z();
  const double vx = c[2].x() - c[0].x(), vy = c[2].y() - c[0].y(), vz = c[2].z() - c[0].z();
  return {c,
          {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx},
          {std::abs(uy * vz) + std::abs(uz * vy), std::abs(uz * vx) + std::abs(ux * vz),
           std::abs(ux * vy) + std::abs(uy * vx)},
          bounded};
}

// Whether the doubles of orientation_of neither underflow nor overflow for points of a mesh with
// this coordinate: zero, or of a magnitude in [2^−200, 2^200]. Differences of such coordinates
// are zero or in [2^−252, 2^201], and the products and sums of the determinant stay far inside
// the range of normal doubles.
bool bounded_coordinate(double x) {
  const double a = std::abs(x);
  return a == 0 || (a >= 0x1p-200 && a <= 0x1p200);
}

// CGAL::orientation(t0, t1, t2, p): the sign of (u × v) · (p − t0). Taken from the doubles where
// they settle it, by the forward error bound of that determinant as the sum of three differences
// times their 2 × 2 minors (7 ulps of its permanent, and a margin), else from CGAL's exact
// predicate. The bound holds only without underflow and overflow: for a triangle and a point
// of a mesh whose coordinates are all bounded (bounded_coordinate).
CGAL::Orientation orientation_of(const Tri& t, const P3& p) {
  if (t.bounded) {
    const double dx = p.x() - t.c[0].x(), dy = p.y() - t.c[0].y(), dz = p.z() - t.c[0].z();
    const double det = dx * t.n[0] + dy * t.n[1] + dz * t.n[2];
    const double permanent = std::abs(dx) * t.mag[0] + std::abs(dy) * t.mag[1] + std::abs(dz) * t.mag[2];
    const double bound = 8 * 0x1p-53 * permanent;
    if (det > bound) {
      return CGAL::POSITIVE;
    }
    if (det < -bound) {
      return CGAL::NEGATIVE;
    }
  }
  return CGAL::orientation(t.c[0], t.c[1], t.c[2], p);
}

// Whether p1 and p2 lie strictly on one side of the plane through the triangle.
bool strictly_one_side(const Tri& t, const P3& p1, const P3& p2) {
  const auto o1 = orientation_of(t, p1);
  return o1 != CGAL::COPLANAR && o1 == orientation_of(t, p2);
}

// Whether all of p lie strictly on one side of the triangle's plane.
bool strictly_one_side(const Tri& t, const Corners& p) {
  const auto o = orientation_of(t, p[0]);
  return o != CGAL::COPLANAR && o == orientation_of(t, p[1]) && o == orientation_of(t, p[2]);
}

// The same position: the doubles of both, compared as CGAL compares points of doubles.
bool same(const P3& p, const P3& q) {
  return p.x() == q.x() && p.y() == q.y() && p.z() == q.z();
}

// Two triangles whose boxes meet: they cross unless they only meet at corners or an edge they
// have at the same positions. The corners are compared by position, so touching shells that
// share a point but not a vertex are told apart from crossing ones. A plane with the whole other
// triangle strictly on one side settles most pairs; which way round the corners come changes
// only the sign of an orientation, never whether two agree.
bool really_cross(const Tri& ta, const Tri& tb) {
  // Rotated so the shared corners come first, in both.
  Corners a = ta.c, b = tb.c;
  int shared = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = shared; j < 3; ++j) {
      if (same(a[i], b[j])) {
        std::swap(a[shared], a[i]);
        std::swap(b[shared], b[j]);
        ++shared;
        break;
      }
    }
  }
  switch (shared) {
  case 0:
    if (strictly_one_side(ta, tb.c) || strictly_one_side(tb, ta.c)) {
      return false;
    }
    return CGAL::do_intersect(K::Triangle_3(a[0], a[1], a[2]), K::Triangle_3(b[0], b[1], b[2]));
  case 1:
    // Where the rest of either lies strictly on one side of the other's plane, they meet only at
    // the corner.
    if (strictly_one_side(tb, a[1], a[2]) || strictly_one_side(ta, b[1], b[2])) {
      return false;
    }
    return CGAL::do_intersect(K::Triangle_3(b[0], b[1], b[2]), K::Segment_3(a[1], a[2])) ||
           CGAL::do_intersect(K::Triangle_3(a[0], a[1], a[2]), K::Segment_3(b[1], b[2]));
  case 2:
    return orientation_of(ta, b[2]) == CGAL::COPLANAR &&
           CGAL::coplanar_orientation(a[0], a[1], a[2], b[2]) == CGAL::POSITIVE;
  default:
    return true;
  }
}

// A triangle's box, closed: boxes that only touch still meet.
struct TriBox {
  Vec3 lo;
  Vec3 hi;
};

bool meet(const TriBox& p, const TriBox& q) {
  for (int k = 0; k < 3; ++k) {
    if (p.hi[k] < q.lo[k] || q.hi[k] < p.lo[k]) {
      return false;
    }
  }
  return true;
}

// The triangles of every cell of a uniform grid, counted into place: cell c holds
// entries[start[c]] … entries[start[c + 1] − 1], in increasing order. A box is in every cell it
// reaches. A pair of boxes that meet is looked at in one cell only: the cell of the low corner of
// their common box, which is the larger of their low cells along each axis.
class BoxGrid {
public:
  // The grid of the boxes named in `ids` (ascending); with `hold`, for any_against. False when a
  // grid would not pay (sizes too uneven, coordinates not finite): the caller then takes the
  // general box pass.
  bool build(const std::vector<TriBox>& boxes, const std::vector<std::uint32_t>& ids, bool hold) {
    const std::size_t n = ids.size();
    if (n == 0) {
      return false;
    }
    bounds_ = boxes[ids[0]];
    double extent_sum = 0;
    for (const std::uint32_t f : ids) {
      const TriBox& b = boxes[f];
      for (int k = 0; k < 3; ++k) {
        bounds_.lo[k] = std::min(bounds_.lo[k], b.lo[k]);
        bounds_.hi[k] = std::max(bounds_.hi[k], b.hi[k]);
      }
      extent_sum += std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
    }
    // Cells about as large as a typical triangle, and not many more cells than triangles.
    const Vec3 size{bounds_.hi[0] - bounds_.lo[0], bounds_.hi[1] - bounds_.lo[1],
                    bounds_.hi[2] - bounds_.lo[2]};
    const double cell = std::max(extent_sum / static_cast<double>(n),
                                 std::cbrt(size[0] * size[1] * size[2] / (4.0 * static_cast<double>(n))));
    if (!std::isfinite(cell) || !(cell > 0)) {
      return false;
    }
    inverse_ = 1.0 / cell;
    for (int k = 0; k < 3; ++k) {
      const double cells = std::floor(size[k] * inverse_) + 1;
      if (!(cells < 1e6)) {
        return false;
      }
      dims_[k] = static_cast<std::uint32_t>(cells);
    }
    const std::size_t cells = std::size_t{dims_[0]} * dims_[1] * dims_[2];
    if (cells > 8 * n + 1024) {
      return false;
    }
    // Copies of boxes in cells beyond this many for each triangle: a few huge triangles among
    // many small ones, which the general pass handles better.
    const std::size_t limit = 16 * n + 1024;
    std::size_t total = 0;
    start_.assign(cells + 1, 0);
    ranges_.resize(boxes.size());
    for (const std::uint32_t f : ids) {
      const Range r = range(boxes[f]);
      ranges_[f] = r;
      total += std::size_t{r.hi[0] - r.lo[0] + 1} * (r.hi[1] - r.lo[1] + 1) * (r.hi[2] - r.lo[2] + 1);
      if (total > limit) {
        return false;
      }
      visit(r, [&](std::size_t c) { ++start_[c + 1]; });
    }
    for (std::size_t c = 0; c < cells; ++c) {
      start_[c + 1] += start_[c];
    }
    entries_.resize(total);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (const std::uint32_t f : ids) {
      visit(ranges_[f], [&](std::size_t c) { entries_[fill[c]++] = f; });
    }
    if (hold) {
      held_.reserve(total);
      for (const std::uint32_t f : entries_) {
        held_.push_back({boxes[f], ranges_[f].lo, f});
      }
    }
    return true;
  }

  // Layers of cells along z: the unit of work that the scheduler hands out.
  [[nodiscard]] std::size_t layers() const noexcept { return dims_[2]; }

  // Calls pair(p, q) with p < q for every pair of boxes in the grid that meet, once; stops at the
  // first call that returns true. Layers [from, to) only.
  template <class Pair>
  bool any_pair(const std::vector<TriBox>& boxes, std::size_t from, std::size_t to, const Pair& pair) const {
    // The boxes of one cell side by side, so that the pairs among them are tested without
    // reaching into the arrays of all boxes for each.
    std::vector<Entry> here;
    for (auto z = static_cast<std::uint32_t>(from); z < to; ++z) {
      for (std::uint32_t y = 0; y < dims_[1]; ++y) {
        for (std::uint32_t x = 0; x < dims_[0]; ++x) {
          const std::size_t c = (std::size_t{z} * dims_[1] + y) * dims_[0] + x;
          if (start_[c + 1] - start_[c] < 2) {
            continue;
          }
          here.clear();
          for (std::uint32_t k = start_[c]; k != start_[c + 1]; ++k) {
            const std::uint32_t f = entries_[k];
            here.push_back({boxes[f], ranges_[f].lo, f});
          }
          const Entry* last = here.data() + here.size();
          for (const Entry* i = here.data(); i != last; ++i) {
            for (const Entry* j = i + 1; j != last; ++j) {
              if (looked_at_in(i->lo, j->lo, x, y, z) && meet(i->box, j->box) && pair(i->id, j->id)) {
                return true;
              }
            }
          }
        }
      }
    }
    return false;
  }

  // Calls pair(p, q) for every box q outside the grid and every box p in it that meets q, and
  // for every pair p < q of boxes in the grid (`in_grid` tells them) that meet; once each, stops
  // at the first call that returns true. Boxes [from, to) as q.
  template <class InGrid, class Pair>
  bool any_against(const std::vector<TriBox>& boxes, std::uint32_t from, std::uint32_t to,
                   const InGrid& in_grid, const Pair& pair) const {
    for (std::uint32_t q = from; q < to; ++q) {
      const TriBox& bq = boxes[q];
      if (!meet(bq, bounds_)) {
        continue;
      }
      const bool q_in = in_grid(q);
      const Range rq = q_in ? ranges_[q] : range(bq);
      for (std::uint32_t z = rq.lo[2]; z <= rq.hi[2]; ++z) {
        for (std::uint32_t y = rq.lo[1]; y <= rq.hi[1]; ++y) {
          for (std::uint32_t x = rq.lo[0]; x <= rq.hi[0]; ++x) {
            const std::size_t c = (std::size_t{z} * dims_[1] + y) * dims_[0] + x;
            const Entry* last = held_.data() + start_[c + 1];
            for (const Entry* i = held_.data() + start_[c]; i != last; ++i) {
              if (q_in && i->id >= q) {
                break; // the pair comes with the larger one as q; entries ascend
              }
              if (looked_at_in(i->lo, rq.lo, x, y, z) && meet(i->box, bq) && pair(i->id, q)) {
                return true;
              }
            }
          }
        }
      }
    }
    return false;
  }

private:
  struct Range {
    std::array<std::uint32_t, 3> lo;
    std::array<std::uint32_t, 3> hi;
  };

  // A box of the grid with what the pair tests read of it.
  struct Entry {
    TriBox box;
    std::array<std::uint32_t, 3> lo; // its low cell
    std::uint32_t id;
  };

  // Whether a pair of boxes in the cell (x, y, z), with these low cells, is looked at there.
  static bool looked_at_in(const std::array<std::uint32_t, 3>& a, const std::array<std::uint32_t, 3>& b,
                           std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return std::max(a[0], b[0]) == x && std::max(a[1], b[1]) == y && std::max(a[2], b[2]) == z;
  }
  // Clamped to the grid, so boxes reaching past it keep to its border cells (and a coordinate
  // that is no number to the first).
  [[nodiscard]] std::uint32_t index(double x, int k) const noexcept {
    const double i = std::floor((x - bounds_.lo[k]) * inverse_);
    if (!(i > 0)) {
      return 0;
    }
    return i >= dims_[k] - 1 ? dims_[k] - 1 : static_cast<std::uint32_t>(i);
  }
  [[nodiscard]] Range range(const TriBox& b) const noexcept {
    return {{index(b.lo[0], 0), index(b.lo[1], 1), index(b.lo[2], 2)},
            {index(b.hi[0], 0), index(b.hi[1], 1), index(b.hi[2], 2)}};
  }
  template <class F> void visit(const Range& r, const F& f) const {
    for (std::size_t z = r.lo[2]; z <= r.hi[2]; ++z) {
      for (std::size_t y = r.lo[1]; y <= r.hi[1]; ++y) {
        for (std::size_t x = r.lo[0]; x <= r.hi[0]; ++x) {
          f((z * dims_[1] + y) * dims_[0] + x);
        }
      }
    }
  }

  TriBox bounds_{};
  double inverse_ = 1;
  std::array<std::uint32_t, 3> dims_{};
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> entries_;
  std::vector<Range> ranges_; // the cells of each box in the grid
  // With `hold`: the entries with their boxes, for holding other boxes against them.
  std::vector<Entry> held_;
};

// Whether a pair of triangles crosses; with `near`, only pairs with a triangle that has a corner
// marked in it are looked at (the others are known not to cross). Large meshes run the box pass
// on the task scheduler.
bool crossing_pair_exists(const SolidMesh& m, const std::vector<bool>* near) {
  // Each triangle's corners in one place, as the pairs read them.
  std::vector<Tri> tri;
  tri.reserve(m.triangles.size());
  const auto corners = [&](std::uint32_t f) -> const Tri& { return tri[f]; };
  const auto is_near = [&](std::uint32_t f) {
    const Tri32& t = m.triangles[f];
    return near == nullptr || (*near)[t[0]] || (*near)[t[1]] || (*near)[t[2]];
  };
  const bool bounded = std::all_of(m.positions.begin(), m.positions.end(), [](const Vec3& p) {
    return bounded_coordinate(p[0]) && bounded_coordinate(p[1]) && bounded_coordinate(p[2]);
  });
  std::vector<TriBox> tri_boxes;
  tri_boxes.reserve(m.triangles.size());
  for (std::uint32_t f = 0; f < m.triangles.size(); ++f) {
    const Tri32& t = m.triangles[f];
    const Vec3& a = m.positions[t[0]];
    const Vec3& b = m.positions[t[1]];
    const Vec3& c = m.positions[t[2]];
    tri.push_back(tri_of({point(a), point(b), point(c)}, bounded));
    if (is_near(f) && CGAL::collinear(tri[f].c[0], tri[f].c[1], tri[f].c[2])) {
      return true; // a triangle that collapsed to a line passes through its neighbours
    }
    tri_boxes.push_back(
        {{std::min({a[0], b[0], c[0]}), std::min({a[1], b[1], c[1]}), std::min({a[2], b[2], c[2]})},
         {std::max({a[0], b[0], c[0]}), std::max({a[1], b[1], c[1]}), std::max({a[2], b[2], c[2]})}});
  }
#ifndef KOVRA_MESH_SEQUENTIAL
  const bool parallel = m.triangles.size() >= kParallelTriangles;
#endif
  // The triangles that the grid holds: all of them, or for the check near the cut the marked
  // ones, which all the others are then held against.
  std::vector<std::uint32_t> ids;
  ids.reserve(near == nullptr ? m.triangles.size() : 0);
  for (std::uint32_t f = 0; f < m.triangles.size(); ++f) {
    if (near == nullptr || is_near(f)) {
      ids.push_back(f);
    }
  }
  BoxGrid grid;
  if (grid.build(tri_boxes, ids, near != nullptr)) {
    const auto decide = [&](std::uint32_t p, std::uint32_t q) {
      return really_cross(corners(p), corners(q));
    };
    const auto marked = [&](std::uint32_t f) { return is_near(f); };
    const auto count = static_cast<std::uint32_t>(m.triangles.size());
#ifndef KOVRA_MESH_SEQUENTIAL
    if (parallel) {
      std::atomic<bool> found{false};
      if (near == nullptr) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, grid.layers()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                            if (!found.load(std::memory_order_relaxed) &&
                                grid.any_pair(tri_boxes, r.begin(), r.end(), decide)) {
                              found.store(true, std::memory_order_relaxed);
                            }
                          });
      } else {
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, 4096),
                          [&](const tbb::blocked_range<std::uint32_t>& r) {
                            if (!found.load(std::memory_order_relaxed) &&
                                grid.any_against(tri_boxes, r.begin(), r.end(), marked, decide)) {
                              found.store(true, std::memory_order_relaxed);
                            }
                          });
      }
      return found.load();
    }
#endif
    return near == nullptr ? grid.any_pair(tri_boxes, 0, grid.layers(), decide)
                           : grid.any_against(tri_boxes, 0, count, marked, decide);
  }
  std::vector<Box> boxes;
  boxes.reserve(m.triangles.size());
  for (std::uint32_t f = 0; f < m.triangles.size(); ++f) {
    const TriBox& b = tri_boxes[f];
    boxes.emplace_back(CGAL::Bbox_3(b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]), f);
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
    if (parallel) {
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

struct CrossingCheck::Task {
#ifndef KOVRA_MESH_SEQUENTIAL
  tbb::task_group group;
#endif
  bool crosses = false;
};

CrossingCheck::CrossingCheck(const MeshSolid& s, bool in_background) {
#ifndef KOVRA_MESH_SEQUENTIAL
  if (in_background && s.self_check() == SelfCheck::Unknown) {
    task_ = std::make_unique<Task>();
    task_->group.run([task = task_.get(), &s] { task->crosses = crosses_itself(s); });
    return;
  }
#else
  (void)in_background;
#endif
  crosses_ = crosses_itself(s);
}

CrossingCheck::~CrossingCheck() {
#ifndef KOVRA_MESH_SEQUENTIAL
  if (task_) {
    try {
      task_->group.wait();
    } catch (...) {
    }
  }
#endif
}

bool CrossingCheck::crosses() {
  if (task_) {
#ifndef KOVRA_MESH_SEQUENTIAL
    task_->group.wait();
#endif
    crosses_ = task_->crosses;
    task_.reset();
  }
  return crosses_;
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
