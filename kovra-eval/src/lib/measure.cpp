// Measuring picks: gathering triangles and polylines from display data, face planarity, edge
// lengths (the kernel's exact line or circle where it may be asked), angles, and closest
// distances over points, segments and triangles, searched through trees of boxes.

#include "kovra-eval/src/lib/measure.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "kovra-core/src/angles.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval {

using core::add;
using core::cross;
using core::dot;
using core::length;
using core::scaled;
using core::sub;

namespace {

constexpr double kDegPerRad = 57.29577951308232;
using kovra::core::kTwoPi;

Vec3d widen(const occt::Vec3f& p) {
  return {p[0], p[1], p[2]};
}

Vec3d direction_of(const Vec3d& v) {
  return scaled(v, 1.0 / std::max(length(v), 1e-300));
}

double triangle_area(const MeasureTriangle& t) {
  return 0.5 * length(cross(sub(t[1], t[0]), sub(t[2], t[0])));
}

double total_area(std::span<const MeasureTriangle> triangles) {
  double area = 0;
  for (const MeasureTriangle& t : triangles)
    area += triangle_area(t);
  return area;
}

const features::BodyDisplay* display_of(const doc::CBody& body) {
  const GeomHolder* holder = body_geom_holder(body);
  return holder ? holder->display.get() : nullptr;
}

// Closest pair search -----------------------------------------------------------------------------

// A pick's points, segments and triangles as the distance search sees them, read in place: the
// points of an edge are its polyline, of a face or surface every triangle's corners in turn;
// its segments the polyline's consecutive pairs, the sides of every triangle or the axis's reach.
// They are gathered under elements (a triangle, a polyline segment, the axis, the point), each
// owning a few of them by index, so that a pair of elements stands for every pair of their parts.
class PickElements {
public:
  // The parts one element owns: points and segments as index ranges, and at most one triangle.
  struct Owned {
    std::size_t point_begin = 0, point_end = 0;
    std::size_t segment_begin = 0, segment_end = 0;
    std::optional<std::size_t> triangle;
  };

  explicit PickElements(const PickGeom& g) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, PickPoint>) {
            kind_ = Kind::point;
            single_ = {p.point, p.point};
          } else if constexpr (std::is_same_v<T, PickEdge>) {
            kind_ = Kind::polyline;
            polyline_ = p.polyline;
          } else if constexpr (std::is_same_v<T, PickFaces> || std::is_same_v<T, PickPlanarFace>) {
            kind_ = Kind::triangles;
            triangles_ = p.triangles;
            with_triangles_ = true;
          } else if constexpr (std::is_same_v<T, PickSurface>) {
            kind_ = Kind::triangles;
            triangles_ = p.triangles;
          } else if constexpr (std::is_same_v<T, PickAxis>) {
            kind_ = Kind::axis;
            const Vec3d reach = scaled(p.direction, kMeasureAxisReach);
            single_ = {sub(p.point, reach), add(p.point, reach)};
          }
        },
        g);
  }

  [[nodiscard]] std::size_t points() const {
    switch (kind_) {
    case Kind::point:
      return 1;
    case Kind::polyline:
      return polyline_.size();
    case Kind::triangles:
      return 3 * triangles_.size();
    default:
      return 0;
    }
  }
  [[nodiscard]] std::size_t segments() const {
    switch (kind_) {
    case Kind::axis:
      return 1;
    case Kind::polyline:
      return polyline_.empty() ? 0 : polyline_.size() - 1;
    case Kind::triangles:
      return 3 * triangles_.size();
    default:
      return 0;
    }
  }
  [[nodiscard]] std::size_t triangles() const { return with_triangles_ ? triangles_.size() : 0; }
  [[nodiscard]] std::size_t elements() const {
    switch (kind_) {
    case Kind::point:
    case Kind::axis:
      return 1;
    case Kind::polyline:
      return std::max<std::size_t>(segments(), polyline_.empty() ? 0 : 1);
    case Kind::triangles:
      return triangles_.size();
    default:
      return 0;
    }
  }

  [[nodiscard]] const Vec3d& point(std::size_t i) const {
    switch (kind_) {
    case Kind::polyline:
      return polyline_[i];
    case Kind::triangles:
      return triangles_[i / 3][i % 3];
    default:
      return single_[0];
    }
  }
  [[nodiscard]] MeasureSegment segment(std::size_t i) const {
    switch (kind_) {
    case Kind::polyline:
      return {polyline_[i], polyline_[i + 1]};
    case Kind::triangles: {
      const MeasureTriangle& t = triangles_[i / 3];
      return {t[i % 3], t[(i + 1) % 3]};
    }
    default:
      return single_;
    }
  }
  [[nodiscard]] const MeasureTriangle& triangle(std::size_t i) const { return triangles_[i]; }

  [[nodiscard]] Owned owned(std::size_t e) const {
    switch (kind_) {
    case Kind::point:
      return {0, 1, 0, 0, std::nullopt};
    case Kind::axis:
      return {0, 0, 0, 1, std::nullopt};
    case Kind::polyline: {
      const std::size_t segments = this->segments();
      // Segment e owns its start point; the last one its end point too.
      return {e, e + 1 == segments || segments == 0 ? polyline_.size() : e + 1, e, std::min(e + 1, segments),
              std::nullopt};
    }
    case Kind::triangles:
      return {3 * e, 3 * e + 3, 3 * e, 3 * e + 3, with_triangles_ ? std::optional(e) : std::nullopt};
    default:
      return {};
    }
  }
  // The lowest index of a point or segment that element `e` owns.
  [[nodiscard]] std::size_t order(std::size_t e) const { return kind_ == Kind::triangles ? 3 * e : e; }
  // The corners whose box holds everything element `e` owns.
  [[nodiscard]] std::span<const Vec3d> corners(std::size_t e) const {
    switch (kind_) {
    case Kind::point:
      return {single_.data(), 1};
    case Kind::axis:
      return single_;
    case Kind::polyline:
      return polyline_.subspan(e, std::min<std::size_t>(2, polyline_.size() - e));
    case Kind::triangles:
      return triangles_[e];
    default:
      return {};
    }
  }

private:
  enum class Kind { none, point, polyline, triangles, axis };
  Kind kind_ = Kind::none;
  MeasureSegment single_{}; // the point (twice) or the axis's reach
  std::span<const Vec3d> polyline_;
  std::span<const MeasureTriangle> triangles_;
  bool with_triangles_ = false;
};

} // namespace

Vec3d closest_on_segment(const Vec3d& p, const MeasureSegment& s) {
  const Vec3d ab = sub(s[1], s[0]);
  const double len2 = dot(ab, ab);
  if (len2 <= 0)
    return s[0];
  const double t = std::clamp(dot(sub(p, s[0]), ab) / len2, 0.0, 1.0);
  return add(s[0], scaled(ab, t));
}

std::pair<Vec3d, Vec3d> closest_segment_segment(const MeasureSegment& a, const MeasureSegment& b) {
  constexpr double eps = 1e-18;
  const Vec3d d1 = sub(a[1], a[0]);
  const Vec3d d2 = sub(b[1], b[0]);
  const Vec3d r = sub(a[0], b[0]);
  const double aa = dot(d1, d1);
  const double ee = dot(d2, d2);
  const double f = dot(d2, r);
  double s = 0;
  double t = 0;
  if (aa <= eps && ee <= eps)
    return {a[0], b[0]};
  if (aa <= eps) {
    t = std::clamp(f / ee, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (ee <= eps) {
      s = std::clamp(-c / aa, 0.0, 1.0);
    } else {
      const double bb = dot(d1, d2);
      const double denom = aa * ee - bb * bb;
      s = denom > eps ? std::clamp((bb * f - c * ee) / denom, 0.0, 1.0) : 0.0;
      t = (bb * s + f) / ee;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / aa, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((bb - c) / aa, 0.0, 1.0);
      }
    }
  }
  return {add(a[0], scaled(d1, s)), add(b[0], scaled(d2, t))};
}

std::optional<Vec3d> segment_through_triangle(const MeasureSegment& s, const MeasureTriangle& t) {
  const Vec3d dir = sub(s[1], s[0]);
  const Vec3d e1 = sub(t[1], t[0]);
  const Vec3d e2 = sub(t[2], t[0]);
  const Vec3d p = cross(dir, e2);
  const double det = dot(e1, p);
  if (std::abs(det) < 1e-14)
    return std::nullopt;
  const Vec3d r = sub(s[0], t[0]);
  const double u = dot(r, p) / det;
  const Vec3d q = cross(r, e1);
  const double v = dot(dir, q) / det;
  const double along = dot(e2, q) / det;
  if (u < 0 || u > 1 || v < 0 || u + v > 1 || along < 0 || along > 1)
    return std::nullopt;
  return add(s[0], scaled(dir, along));
}

namespace {

// Closest pair search --------------------------------------------------------------------------------
//
// Two picks of a hundred thousand triangles each would take hours pair by pair, so each pick's
// elements are kept in a tree of axis-aligned boxes, and two trees are walked together, nearer
// box pairs first, leaving out a pair of boxes that cannot hold a closer pair than the best yet.
// The result is the one the pair-by-pair loops give: every pair of parts is measured by the same
// operations, and of equally near pairs the one the loops try first wins. That order is kept as a
// key per pair, (category, first part, kind of the second part, second part), the categories in
// loop order: point–point, the first pick's points against the second's segments and triangles,
// the second's points against the first's, segment–segment, the first's segments through the
// second's triangles, the second's segments through the first's. Two elements whose boxes are
// near enough are also compared along the line between their centres, which leaves out most of
// the pairs of a curved surface's small triangles that boxes alone would let through.

struct Box {
  Vec3d lo{}, hi{};
};

Box box_of(std::span<const Vec3d> points) {
  Box b{points[0], points[0]};
  for (const Vec3d& p : points.subspan(1))
    for (std::size_t k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  return b;
}

Box joined(const Box& a, const Box& b) {
  Box out;
  for (std::size_t k = 0; k < 3; ++k) {
    out.lo[k] = std::min(a.lo[k], b.lo[k]);
    out.hi[k] = std::max(a.hi[k], b.hi[k]);
  }
  return out;
}

// Not above the distance of any point of one box to any point of the other as `length(sub(..))`
// computes it: the gaps are differences of the same coordinates, and rounding keeps their order.
double box_distance(const Box& a, const Box& b) {
  Vec3d gap{};
  for (std::size_t k = 0; k < 3; ++k)
    gap[k] = std::max({0.0, a.lo[k] - b.hi[k], b.lo[k] - a.hi[k]});
  return length(gap);
}

double box_size(const Box& b) {
  return (b.hi[0] - b.lo[0]) + (b.hi[1] - b.lo[1]) + (b.hi[2] - b.lo[2]);
}

// A sharper bound than the boxes' for two small elements that are apart: their gap along the
// line through their boxes' centres, less a margin for rounding (so that it never passes a pair
// that the computed distances make as near as the best).
double gap_between_centres(std::span<const Vec3d> a, std::span<const Vec3d> b, const Box& box_a,
                           const Box& box_b) {
  const Vec3d u = sub(add(box_b.lo, box_b.hi), add(box_a.lo, box_a.hi));
  const double len = length(u);
  if (!(len > 0))
    return 0;
  double reach_a = dot(a[0], u), reach_b = dot(b[0], u);
  for (const Vec3d& p : a.subspan(1))
    reach_a = std::max(reach_a, dot(p, u));
  for (const Vec3d& p : b.subspan(1))
    reach_b = std::min(reach_b, dot(p, u));
  double size = 1;
  for (const Box* box : {&box_a, &box_b})
    for (std::size_t k = 0; k < 3; ++k)
      size = std::max({size, std::abs(box->lo[k]), std::abs(box->hi[k])});
  return (reach_b - reach_a) / len - 1e-9 * size;
}

// Spreads the low 21 bits of `v` to every third bit.
std::uint64_t spread_bits(std::uint64_t v) {
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffff;
  v = (v | v << 16) & 0x1f0000ff0000ff;
  v = (v | v << 8) & 0x100f00f00f00f00f;
  v = (v | v << 4) & 0x10c30c30c30c30c3;
  v = (v | v << 2) & 0x1249249249249249;
  return v;
}

// A pick's elements in a tree of boxes, a few elements per leaf. The elements are ordered along a
// curve that visits space cell by cell (their centres' interleaved coordinate bits), and a node
// splits where the highest differing bit of its first and last element changes: that is the
// middle of the widest side of their common cell, so that halves stay compact.
class ElementTree {
public:
  struct Node {
    Box box;
    std::size_t order = 0;   // the lowest `order` of its elements
    std::uint32_t begin = 0; // a leaf's positions in `element` and `element_box`
    std::uint32_t count = 0; // 0: an inner node
    std::uint32_t left = 0, right = 0;
  };

  explicit ElementTree(const PickElements& pick) : pick_(&pick) {
    const std::size_t n = pick.elements();
    if (n == 0)
      return;
    std::vector<Vec3d> centres(n);
    for (std::size_t e = 0; e < n; ++e)
      centres[e] = centre(pick.corners(e));
    Box bounds{centres[0], centres[0]};
    for (const Vec3d& c : centres)
      for (std::size_t k = 0; k < 3; ++k) {
        bounds.lo[k] = std::min(bounds.lo[k], c[k]);
        bounds.hi[k] = std::max(bounds.hi[k], c[k]);
      }
    // Each key holds the curve position above the element's index.
    index_bits_ = static_cast<unsigned>(std::max<std::size_t>(1, std::bit_width(n - 1)));
    const unsigned axis_bits = std::min(12u, (64 - index_bits_) / 3);
    const double cells = static_cast<double>((std::uint64_t{1} << axis_bits) - 1);
    Vec3d scale{};
    for (std::size_t k = 0; k < 3; ++k)
      scale[k] = bounds.hi[k] > bounds.lo[k] ? cells / (bounds.hi[k] - bounds.lo[k]) : 0.0;
    keys_.resize(n);
    for (std::size_t e = 0; e < n; ++e) {
      std::uint64_t code = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double cell = std::clamp((centres[e][k] - bounds.lo[k]) * scale[k], 0.0, cells);
        code |= spread_bits(static_cast<std::uint64_t>(cell)) << k;
      }
      keys_[e] = code << index_bits_ | e;
    }
    sort_keys(keys_, 3 * axis_bits + index_bits_);
    nodes_.reserve(n);
    build(0, static_cast<std::uint32_t>(n));
  }

  [[nodiscard]] bool empty() const { return nodes_.empty(); }
  [[nodiscard]] const Node& node(std::uint32_t i) const { return nodes_[i]; }
  // A leaf's elements by position: the element and its box.
  [[nodiscard]] std::uint32_t element(std::uint32_t position) const {
    return static_cast<std::uint32_t>(keys_[position] & ((std::uint64_t{1} << index_bits_) - 1));
  }
  [[nodiscard]] Box element_box(std::uint32_t position) const {
    return box_of(pick_->corners(element(position)));
  }
  [[nodiscard]] std::size_t element_order(std::uint32_t position) const {
    return pick_->order(element(position));
  }

  static constexpr std::uint32_t kLeafSize = 4;

private:
  static Vec3d centre(std::span<const Vec3d> corners) {
    const Box b = box_of(corners);
    return scaled(add(b.lo, b.hi), 0.5);
  }

  // Sorts keys of `bits` bits, 11 bits a pass, least significant first.
  static void sort_keys(std::vector<std::uint64_t>& keys, unsigned bits) {
    constexpr unsigned kDigit = 11;
    constexpr std::uint64_t kMask = (1u << kDigit) - 1;
    std::vector<std::uint64_t> other(keys.size());
    std::vector<std::size_t> start(kMask + 1);
    for (unsigned shift = 0; shift < bits; shift += kDigit) {
      std::ranges::fill(start, 0);
      for (const std::uint64_t k : keys)
        ++start[k >> shift & kMask];
      std::size_t sum = 0;
      for (std::size_t& s : start)
        sum += std::exchange(s, sum);
      for (const std::uint64_t k : keys)
        other[start[k >> shift & kMask]++] = k;
      keys.swap(other);
    }
  }

  std::uint32_t build(std::uint32_t begin, std::uint32_t end) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    if (end - begin <= kLeafSize) {
      Node leaf;
      leaf.begin = begin;
      leaf.count = end - begin;
      leaf.box = element_box(begin);
      leaf.order = element_order(begin);
      for (std::uint32_t i = begin + 1; i < end; ++i) {
        leaf.box = joined(leaf.box, element_box(i));
        leaf.order = std::min(leaf.order, element_order(i));
      }
      nodes_[index] = leaf;
      return index;
    }
    std::uint32_t middle = begin + (end - begin) / 2; // equal cells: halved by count
    if (const std::uint64_t differ = (keys_[begin] ^ keys_[end - 1]) >> index_bits_; differ != 0) {
      const std::uint64_t bit = std::uint64_t{1} << (std::bit_width(differ) - 1 + index_bits_);
      middle = static_cast<std::uint32_t>(
          std::partition_point(keys_.begin() + begin, keys_.begin() + end,
                               [&](std::uint64_t key) { return (key & bit) == 0; }) -
          keys_.begin());
    }
    const std::uint32_t left = build(begin, middle);
    const std::uint32_t right = build(middle, end);
    Node inner;
    inner.left = left;
    inner.right = right;
    inner.box = joined(nodes_[left].box, nodes_[right].box);
    inner.order = std::min(nodes_[left].order, nodes_[right].order);
    nodes_[index] = inner;
    return index;
  }

  const PickElements* pick_;
  unsigned index_bits_ = 1;
  std::vector<std::uint64_t> keys_; // by position along the curve
  std::vector<Node> nodes_;
};

// Where a pair comes in the loops' order.
struct PairKey {
  int category = 0;
  std::size_t first = 0;
  int second_kind = 0; // 0 segment (or point), 1 triangle
  std::size_t second = 0;
  auto operator<=>(const PairKey&) const = default;
};

class ClosestPair {
public:
  ClosestPair(const PickElements& a, const PickElements& b) : a_(a), b_(b), tree_a_(a), tree_b_(b) {
    const bool a_points = a.points() > 0, b_points = b.points() > 0;
    const bool a_segments = a.segments() > 0, b_segments = b.segments() > 0;
    point_point_ = a_points && b_points && !(a_segments && b_segments);
    if (point_point_)
      lowest_ = 0;
    else if (a_points && (b_segments || b.triangles() > 0))
      lowest_ = 1;
    else if (b_points && (a_segments || a.triangles() > 0))
      lowest_ = 2;
    else if (a_segments && b_segments)
      lowest_ = 3;
    else
      lowest_ = 4;
  }

  MeasureDistance run() {
    if (!tree_a_.empty() && !tree_b_.empty())
      visit(0, 0);
    return best_;
  }

private:
  // Not above the key of any pair between parts of elements with these lowest orders: in the
  // lowest category that occurs, a point or segment index is never below its element's order.
  [[nodiscard]] PairKey lowest_key(std::size_t order_a, std::size_t order_b) const {
    if (lowest_ == 2)
      return {2, order_b, 0, order_a};
    if (lowest_ <= 3)
      return {lowest_, order_a, 0, order_b};
    return {lowest_, 0, 0, 0};
  }

  // Nothing between these two can win: farther than the best, or as far and later in the loops.
  [[nodiscard]] bool beaten(double bound, const PairKey& key) const {
    return best_.found && (bound > best_.distance || (bound == best_.distance && !(key < best_key_)));
  }

  void offer(double distance, const Vec3d& on_first, const Vec3d& on_second, const PairKey& key) {
    if (!best_.found || distance < best_.distance || (distance == best_.distance && key < best_key_)) {
      best_ = MeasureDistance{true, distance, on_first, on_second};
      best_key_ = key;
    }
  }

  void visit(std::uint32_t ia, std::uint32_t ib) {
    const ElementTree::Node& na = tree_a_.node(ia);
    const ElementTree::Node& nb = tree_b_.node(ib);
    if (beaten(box_distance(na.box, nb.box), lowest_key(na.order, nb.order)))
      return;
    if (na.count > 0 && nb.count > 0) {
      std::array<Box, ElementTree::kLeafSize> boxes_b;
      for (std::uint32_t j = 0; j < nb.count; ++j)
        boxes_b[j] = tree_b_.element_box(nb.begin + j);
      for (std::uint32_t pa = na.begin; pa < na.begin + na.count; ++pa) {
        const Box box_a = tree_a_.element_box(pa);
        const std::size_t order_a = tree_a_.element_order(pa);
        for (std::uint32_t j = 0; j < nb.count; ++j) {
          const std::uint32_t pb = nb.begin + j;
          const std::size_t order_b = tree_b_.element_order(pb);
          const PairKey key = lowest_key(order_a, order_b);
          const double apart = box_distance(box_a, boxes_b[j]);
          if (beaten(apart, key))
            continue;
          const std::uint32_t ea = tree_a_.element(pa), eb = tree_b_.element(pb);
          if (apart == 0 ||
              !beaten(gap_between_centres(a_.corners(ea), b_.corners(eb), box_a, boxes_b[j]), key))
            measure_elements(ea, eb, box_a, boxes_b[j], order_a, order_b, apart);
        }
      }
      return;
    }
    // Split the larger of the two, and go into the nearer half first.
    const bool split_a = na.count == 0 && (nb.count > 0 || box_size(na.box) >= box_size(nb.box));
    std::array<std::pair<std::uint32_t, std::uint32_t>, 2> halves;
    if (split_a)
      halves = {{{na.left, ib}, {na.right, ib}}};
    else
      halves = {{{ia, nb.left}, {ia, nb.right}}};
    const auto rank = [&](const std::pair<std::uint32_t, std::uint32_t>& h) {
      const ElementTree::Node& x = tree_a_.node(h.first);
      const ElementTree::Node& y = tree_b_.node(h.second);
      return std::pair{box_distance(x.box, y.box), lowest_key(x.order, y.order)};
    };
    if (rank(halves[1]) < rank(halves[0]))
      std::swap(halves[0], halves[1]);
    visit(halves[0].first, halves[0].second);
    visit(halves[1].first, halves[1].second);
  }

  // Every pair between the parts of two elements (`box_a`, `box_b` theirs, `apart` their
  // boxes' distance), by the loops' own operations, leaving out the parts too far from the other
  // element's box to win.
  void measure_elements(std::size_t ea, std::size_t eb, const Box& box_a, const Box& box_b,
                        std::size_t order_a, std::size_t order_b, double apart) {
    const PickElements::Owned oa = a_.owned(ea);
    const PickElements::Owned ob = b_.owned(eb);
    const int first_points = point_point_ ? 0 : 1;
    for (std::size_t i = oa.point_begin; i < oa.point_end; ++i) {
      const Vec3d& x = a_.point(i);
      if (beaten(box_distance({x, x}, box_b), {first_points, i, 0, order_b}))
        continue;
      if (point_point_)
        for (std::size_t j = ob.point_begin; j < ob.point_end; ++j) {
          const Vec3d& y = b_.point(j);
          offer(length(sub(x, y)), x, y, {0, i, 0, j});
        }
      for (std::size_t j = ob.segment_begin; j < ob.segment_end; ++j) {
        const Vec3d y = closest_on_segment(x, b_.segment(j));
        offer(length(sub(x, y)), x, y, {1, i, 0, j});
      }
      if (ob.triangle) {
        const Vec3d y = closest_point_on_triangle(x, b_.triangle(*ob.triangle));
        offer(length(sub(x, y)), x, y, {1, i, 1, *ob.triangle});
      }
    }
    for (std::size_t i = ob.point_begin; i < ob.point_end; ++i) {
      const Vec3d& x = b_.point(i);
      if (beaten(box_distance({x, x}, box_a), {2, i, 0, order_a}))
        continue;
      for (std::size_t j = oa.segment_begin; j < oa.segment_end; ++j) {
        const Vec3d y = closest_on_segment(x, a_.segment(j));
        offer(length(sub(x, y)), y, x, {2, i, 0, j});
      }
      if (oa.triangle) {
        const Vec3d y = closest_point_on_triangle(x, a_.triangle(*oa.triangle));
        offer(length(sub(x, y)), y, x, {2, i, 1, *oa.triangle});
      }
    }
    for (std::size_t i = oa.segment_begin; i < oa.segment_end; ++i) {
      const MeasureSegment s = a_.segment(i);
      if (ob.segment_begin == ob.segment_end || beaten(box_distance(box_of(s), box_b), {3, i, 0, order_b}))
        continue;
      for (std::size_t j = ob.segment_begin; j < ob.segment_end; ++j) {
        const auto [x, y] = closest_segment_segment(s, b_.segment(j));
        offer(length(sub(x, y)), x, y, {3, i, 0, j});
      }
    }
    // A crossing lies in both boxes.
    if (apart > 0)
      return;
    if (ob.triangle)
      for (std::size_t i = oa.segment_begin; i < oa.segment_end; ++i)
        if (const auto at = segment_through_triangle(a_.segment(i), b_.triangle(*ob.triangle)))
          offer(0.0, *at, *at, {4, i, 0, *ob.triangle});
    if (oa.triangle)
      for (std::size_t i = ob.segment_begin; i < ob.segment_end; ++i)
        if (const auto at = segment_through_triangle(b_.segment(i), a_.triangle(*oa.triangle)))
          offer(0.0, *at, *at, {5, i, 0, *oa.triangle});
  }

  const PickElements& a_;
  const PickElements& b_;
  ElementTree tree_a_;
  ElementTree tree_b_;
  bool point_point_ = false;
  int lowest_ = 0;
  MeasureDistance best_;
  PairKey best_key_;
};

// The pick's point nearest to (or crossing) the plane.
MeasureDistance plane_against_points(const PickPlane& plane, const PickElements& pick) {
  const std::size_t count = pick.points();
  if (count == 0)
    return {};
  double lo = 0, hi = 0, nearest_abs = 0;
  std::size_t nearest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double sd = dot(sub(pick.point(i), plane.point), plane.normal);
    if (i == 0 || sd < lo)
      lo = sd;
    if (i == 0 || sd > hi)
      hi = sd;
    if (i == 0 || std::abs(sd) < nearest_abs) {
      nearest_abs = std::abs(sd);
      nearest = i;
    }
  }
  const Vec3d& v = pick.point(nearest);
  const Vec3d foot = sub(v, scaled(plane.normal, dot(sub(v, plane.point), plane.normal)));
  if (lo <= 0 && hi >= 0)
    return {true, 0.0, foot, foot};
  return {true, nearest_abs, foot, v};
}

} // namespace

// Gathering ------------------------------------------------------------------------------------------

std::vector<MeasureTriangle> measure_collect_candidates(const occt::RenderMesh& mesh,
                                                        std::optional<std::uint32_t> face) {
  std::vector<MeasureTriangle> out;
  const std::size_t count = mesh.indices.size() / 3;
  if (!face)
    out.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    if (face && (t >= mesh.triangle_faces.size() || mesh.triangle_faces[t] != *face))
      continue;
    MeasureTriangle tri;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t index = mesh.indices[3 * t + c];
      if (index >= mesh.positions.size())
        eval_fatal("trojúhelník odkazuje na neexistující vrchol");
      tri[c] = widen(mesh.positions[index]);
    }
    out.push_back(tri);
  }
  return out;
}

std::vector<Vec3d> picked_edge_length_part(const occt::EdgePolylines& edges, std::uint32_t edge) {
  std::vector<Vec3d> out;
  for (std::size_t k = 0; k < edges.polylines.size() && k < edges.edge_indices.size(); ++k)
    if (edges.edge_indices[k] == edge)
      for (const occt::Vec3f& p : edges.polylines[k])
        out.push_back(widen(p));
  return out;
}

std::vector<MeasureSegment> measure_polyline_segments(std::span<const Vec3d> points) {
  std::vector<MeasureSegment> out;
  for (std::size_t i = 1; i < points.size(); ++i)
    out.push_back({points[i - 1], points[i]});
  return out;
}

std::vector<MeasureSegment> measure_triangle_edges(std::span<const MeasureTriangle> triangles) {
  std::vector<MeasureSegment> out;
  out.reserve(triangles.size() * 3);
  for (const MeasureTriangle& t : triangles) {
    out.push_back({t[0], t[1]});
    out.push_back({t[1], t[2]});
    out.push_back({t[2], t[0]});
  }
  return out;
}

// Picks of a body ------------------------------------------------------------------------------------

PickGeom picked_faces_area(const doc::CBody& body) {
  PickFaces out;
  if (const features::BodyDisplay* display = display_of(body))
    out.triangles = measure_collect_candidates(display->mesh, std::nullopt);
  out.area = total_area(out.triangles);
  return out;
}

PickGeom picked_face_properties(const doc::CBody& body, std::uint32_t face) {
  std::vector<MeasureTriangle> triangles;
  if (const features::BodyDisplay* display = display_of(body))
    triangles = measure_collect_candidates(display->mesh, face);
  const double area = total_area(triangles);
  const MeasureTriangle* largest = nullptr;
  double largest_area = -1;
  for (const MeasureTriangle& t : triangles)
    if (const double a = triangle_area(t); a > largest_area) {
      largest_area = a;
      largest = &t;
    }
  if (largest) {
    const MeasureTriangle& t = *largest;
    const Vec3d n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    if (length(n) >= 1e-12) {
      const Vec3d normal = direction_of(n);
      const bool planar = std::ranges::all_of(triangles, [&](const MeasureTriangle& other) {
        return std::ranges::all_of(other, [&](const Vec3d& v) {
          return std::abs(dot(sub(v, t[0]), normal)) <= kMeasurePlanarTolerance;
        });
      });
      if (planar)
        return PickPlanarFace{std::move(triangles), area, t[0], normal, direction_of(sub(t[1], t[0]))};
    }
  }
  return PickFaces{std::move(triangles), area};
}

std::optional<PickGeom> picked_edge_length(const doc::CBody& body, std::uint32_t edge) {
  const features::BodyDisplay* display = display_of(body);
  if (!display)
    return std::nullopt;
  PickEdge out;
  out.polyline = picked_edge_length_part(display->edges, edge);
  if (out.polyline.size() < 2)
    return std::nullopt;
  double sampled = 0;
  for (std::size_t i = 1; i < out.polyline.size(); ++i)
    sampled += length(sub(out.polyline[i], out.polyline[i - 1]));

  // From the polyline: straight when every point keeps to the chord.
  const Vec3d& first = out.polyline.front();
  const Vec3d chord = sub(out.polyline.back(), first);
  out.start = first;
  out.direction = direction_of(chord);
  out.length = sampled;
  out.straight = length(chord) > 1e-9 && std::ranges::all_of(out.polyline, [&](const Vec3d& p) {
                   const Vec3d off = sub(p, first);
                   return length(sub(off, scaled(out.direction, dot(off, out.direction)))) <= 1e-4;
                 });

  const BodyGeom* geom = body_geom_ref(body);
  const ExactSolid* solid = geom ? geom_as_exact_on_thread(*geom) : nullptr;
  if (!solid)
    return out;
  const auto info =
      occt::shape_edge_curve_info(solid->shape_unchecked(), static_cast<std::int32_t>(edge) + 1);
  if (!info)
    return out;
  if (const auto* line = std::get_if<occt::LineEdgeInfo>(&*info)) {
    out.start = line->start;
    out.direction = direction_of(sub(line->end, line->start));
    out.length = length(sub(line->end, line->start));
    out.straight = true;
  } else if (const auto* circle = std::get_if<occt::CircleEdgeInfo>(&*info)) {
    out.straight = false;
    if (length(sub(circle->end, circle->start)) < 1e-9) {
      out.length = kTwoPi * circle->radius;
    } else {
      const Vec3d u = sub(circle->start, circle->center);
      const Vec3d v = sub(circle->end, circle->center);
      double angle = std::atan2(dot(cross(u, v), direction_of(circle->axis)), dot(u, v));
      if (angle < 0)
        angle += kTwoPi;
      if (angle <= 1e-9)
        angle += kTwoPi;
      const double one = angle * circle->radius;
      const double other = (kTwoPi - angle) * circle->radius;
      out.length = std::abs(one - sampled) <= std::abs(other - sampled) ? one : other;
    }
  }
  return out;
}

// Questions ------------------------------------------------------------------------------------------

namespace {

enum class DirKind { plane, line };
std::optional<std::pair<DirKind, Vec3d>> direction_of(const PickGeom& g) {
  if (const auto* f = std::get_if<PickPlanarFace>(&g))
    return std::pair{DirKind::plane, f->normal};
  if (const auto* p = std::get_if<PickPlane>(&g))
    return std::pair{DirKind::plane, p->normal};
  if (const auto* e = std::get_if<PickEdge>(&g); e && e->straight)
    return std::pair{DirKind::line, e->direction};
  if (const auto* a = std::get_if<PickAxis>(&g))
    return std::pair{DirKind::line, a->direction};
  return std::nullopt;
}

} // namespace

std::optional<double> measure_pick_direction(const PickGeom& a, const PickGeom& b) {
  const auto da = direction_of(a);
  const auto db = direction_of(b);
  if (!da || !db)
    return std::nullopt;
  const double angle =
      std::acos(std::min(std::abs(dot(direction_of(da->second), direction_of(db->second))), 1.0)) *
      kDegPerRad;
  return da->first == db->first ? angle : 90.0 - angle;
}

Vec3d closest_point_on_triangle(const Vec3d& p, const MeasureTriangle& t) {
  const Vec3d& a = t[0];
  const Vec3d& b = t[1];
  const Vec3d& c = t[2];
  const Vec3d ab = sub(b, a);
  const Vec3d ac = sub(c, a);
  const Vec3d ap = sub(p, a);
  const double d1 = dot(ab, ap);
  const double d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0)
    return a;
  const Vec3d bp = sub(p, b);
  const double d3 = dot(ab, bp);
  const double d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3)
    return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0)
    return add(a, scaled(ab, d1 / (d1 - d3)));
  const Vec3d cp = sub(p, c);
  const double d5 = dot(ab, cp);
  const double d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6)
    return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0)
    return add(a, scaled(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return add(b, scaled(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denom = va + vb + vc;
  if (!(std::abs(denom) > 0)) // a degenerate triangle: its nearest side
    return closest_on_segment(p, {a, b});
  const double v = vb / denom;
  const double w = vc / denom;
  return add(a, add(scaled(ab, v), scaled(ac, w)));
}

MeasureDistance plane_pick_distance(const PickPlane& plane, const PickGeom& other) {
  const Vec3d& p = plane.point;
  const Vec3d& n = plane.normal;
  if (const auto* q = std::get_if<PickPlane>(&other)) {
    if (length(cross(n, q->normal)) > 1e-9)
      return {true, 0.0, p, p};
    const double sd = dot(sub(q->point, p), n);
    return {true, std::abs(sd), sub(q->point, scaled(n, sd)), q->point};
  }
  if (const auto* axis = std::get_if<PickAxis>(&other)) {
    const double along = dot(n, axis->direction);
    const double sd = dot(sub(axis->point, p), n);
    if (std::abs(along) <= 1e-9)
      return {true, std::abs(sd), sub(axis->point, scaled(n, sd)), axis->point};
    const Vec3d meet = sub(axis->point, scaled(axis->direction, sd / along));
    return {true, 0.0, meet, meet};
  }
  return plane_against_points(plane, PickElements(other));
}

MeasureDistance measure_between_picks(const PickGeom& a, const PickGeom& b) {
  if (const auto* plane = std::get_if<PickPlane>(&a))
    return plane_pick_distance(*plane, b);
  if (const auto* plane = std::get_if<PickPlane>(&b)) {
    MeasureDistance d = plane_pick_distance(*plane, a);
    std::swap(d.on_first, d.on_second);
    return d;
  }
  const PickElements pa(a);
  const PickElements pb(b);
  return ClosestPair(pa, pb).run();
}

} // namespace kovra::eval
