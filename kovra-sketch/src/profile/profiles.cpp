#include "kovra-sketch/src/profile/profiles.hpp"

#include "kovra-sketch/src/profile/loop_box.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-sketch/src/profile/sampling.hpp"

namespace kovra::sketch {

namespace {

constexpr std::size_t kCirclePolygonPoints = 64;

struct FaceLoop {
  std::vector<CSeg> segments;
  std::vector<std::uint32_t> sources;
  std::vector<Vec2> polygon;
  double area = 0.0;
  std::size_t component = 0;
};

struct Edge {
  std::size_t from = 0;
  std::size_t to = 0;
  PartGeom part;
  Vec2 mid;
};

struct Outgoing {
  double angle = 0.0;
  double curvature = 0.0;
  std::size_t half_edge = 0;
};

Vec2 arc_point(const curve::Arc& a, double ang) {
  return {a.c.x + a.r * std::cos(ang), a.c.y + a.r * std::sin(ang)};
}

Vec2 part_start(const PartGeom& g) {
  if (const auto* l = std::get_if<curve::Line>(&g)) {
    return l->a;
  }
  if (const auto* a = std::get_if<curve::Arc>(&g)) {
    return arc_point(*a, a->start);
  }
  return std::get<curve::Spline>(g).points.front();
}

Vec2 part_end(const PartGeom& g) {
  if (const auto* l = std::get_if<curve::Line>(&g)) {
    return l->b;
  }
  if (const auto* a = std::get_if<curve::Arc>(&g)) {
    return arc_point(*a, a->start + a->sweep);
  }
  return std::get<curve::Spline>(g).points.back();
}

Vec2 part_mid(const PartGeom& g) {
  if (const auto* l = std::get_if<curve::Line>(&g)) {
    return (l->a + l->b) * 0.5;
  }
  if (const auto* a = std::get_if<curve::Arc>(&g)) {
    return arc_point(*a, a->start + a->sweep / 2.0);
  }
  const auto& pts = std::get<curve::Spline>(g).points;
  return pts[pts.size() / 2];
}

// Chains of entries (numbered 0, 1, 2, … as they are added) under keys of two 64-bit words, in
// one open-addressed array of keys and one array of links: the search meets a key per vertex and
// per edge, and a hash map of lists allocated a node and a list for each.
class ChainTable {
public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // The last entry added under the key, or kNone.
  [[nodiscard]] std::size_t first(std::uint64_t a, std::uint64_t b) const {
    if (slots_.empty()) {
      return kNone;
    }
    for (std::size_t i = slot_index(a, b);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.head == kNone || (s.a == a && s.b == b)) {
        return s.head;
      }
    }
  }
  // The entry added under the same key before this one, or kNone.
  [[nodiscard]] std::size_t next(std::size_t entry) const { return next_[entry]; }

  // Adds the next entry, numbered by the count of entries before it, under the key.
  void add(std::uint64_t a, std::uint64_t b) {
    if (2 * (used_ + 1) > slots_.size()) {
      grow();
    }
    Slot& s = slot_for(a, b);
    if (s.head == kNone) {
      s.a = a;
      s.b = b;
      ++used_;
    }
    next_.push_back(s.head);
    s.head = next_.size() - 1;
  }

private:
  struct Slot {
    std::uint64_t a = 0, b = 0;
    std::size_t head = kNone;
  };

  [[nodiscard]] std::size_t slot_index(std::uint64_t a, std::uint64_t b) const {
    std::uint64_t h = a * 0x9E3779B97F4A7C15ULL ^ b;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (slots_.size() - 1);
  }
  Slot& slot_for(std::uint64_t a, std::uint64_t b) {
    for (std::size_t i = slot_index(a, b);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.head == kNone || (s.a == a && s.b == b)) {
        return s;
      }
    }
  }
  void grow() {
    std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
    for (const Slot& s : old) {
      if (s.head != kNone) {
        slot_for(s.a, s.b) = s;
      }
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::size_t> next_;
  std::size_t used_ = 0;
};

// Vertices with a grid of cells twice the merge distance wide, so that two points closer than
// the merge distance always lie in the same or in neighbouring cells. A lookup takes the
// lowest-numbered close vertex, which is the first one in creation order.
class VertexGrid {
public:
  std::vector<Vec2> vertices;

  std::size_t vertex_of(Vec2 p) {
    const double kx = cell(p.x);
    const double ky = cell(p.y);
    std::optional<std::size_t> best;
    for (const double dx : {-1.0, 0.0, 1.0}) {
      for (const double dy : {-1.0, 0.0, 1.0}) {
        const auto [a, b] = key(kx + dx, ky + dy);
        for (std::size_t v = cells_.first(a, b); v != ChainTable::kNone; v = cells_.next(v)) {
          if ((!best || v < *best) && length(vertices[v] - p) < kProfileMergeDistance) {
            best = v;
          }
        }
      }
    }
    if (best) {
      return *best;
    }
    vertices.push_back(p);
    const auto [a, b] = key(kx, ky);
    cells_.add(a, b); // entry vertices.size() - 1
    return vertices.size() - 1;
  }

private:
  // Whole-numbered cell coordinates; far from the origin neighbouring cells simply coincide.
  static double cell(double x) { return std::floor(x / (2.0 * kProfileMergeDistance)) + 0.0; }
  static std::pair<std::uint64_t, std::uint64_t> key(double kx, double ky) {
    return {std::bit_cast<std::uint64_t>(kx + 0.0), std::bit_cast<std::uint64_t>(ky + 0.0)};
  }
  ChainTable cells_;
};

// The boxes of the regions as a tree of boxes, each node halving its boxes by the median of
// their centres along its longer side: the regions whose boxes may hold a point are found in
// about log n steps, so nesting the holes of a drawing of many loops is not quadratic. A node's
// box holds its boxes, and `loop_box_may_contain`'s margin only grows with the box, so a node
// that may not hold the point has no box below it that may.
class BoxTree {
public:
  explicit BoxTree(std::vector<LoopBox> boxes) : boxes_(std::move(boxes)), order_(boxes_.size()) {
    for (std::size_t k = 0; k < order_.size(); ++k) {
      order_[k] = k;
    }
    if (!boxes_.empty()) {
      (void)build(0, order_.size());
    }
  }

  // Calls `f(k)` for every box k that may hold `q`, in no particular order.
  template <class F> void visit(Vec2 q, F&& f) const {
    if (nodes_.empty()) {
      return;
    }
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
      const Node& node = nodes_[stack.back()];
      stack.pop_back();
      if (!loop_box_may_contain(node.box, q)) {
        continue;
      }
      if (node.left == kNoChild) {
        for (std::size_t i = node.begin; i < node.end; ++i) {
          if (loop_box_may_contain(boxes_[order_[i]], q)) {
            f(order_[i]);
          }
        }
        continue;
      }
      stack.push_back(node.left);
      stack.push_back(node.right);
    }
  }

private:
  static constexpr std::size_t kLeafBoxes = 8;
  static constexpr std::size_t kNoChild = std::numeric_limits<std::size_t>::max();
  struct Node {
    LoopBox box;
    std::size_t begin = 0, end = 0;
    std::size_t left = kNoChild, right = kNoChild;
  };

  std::size_t build(std::size_t begin, std::size_t end) {
    LoopBox box = boxes_[order_[begin]];
    for (std::size_t i = begin + 1; i < end; ++i) {
      const LoopBox& b = boxes_[order_[i]];
      box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
    }
    const std::size_t index = nodes_.size();
    nodes_.push_back({box, begin, end});
    if (end - begin > kLeafBoxes) {
      const bool along_x = !(box.x1 - box.x0 < box.y1 - box.y0);
      const auto centre = [&](std::size_t k) {
        const LoopBox& b = boxes_[k];
        return along_x ? b.x0 / 2.0 + b.x1 / 2.0 : b.y0 / 2.0 + b.y1 / 2.0;
      };
      const std::size_t mid = begin + (end - begin) / 2;
      // A total order, so that no value of a centre upsets the partition.
      std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                       order_.begin() + static_cast<std::ptrdiff_t>(mid),
                       order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::size_t a, std::size_t b) {
                         return std::strong_order(centre(a), centre(b)) < 0;
                       });
      const std::size_t left = build(begin, mid);
      const std::size_t right = build(mid, end);
      nodes_[index].left = left;
      nodes_[index].right = right;
    }
    return index;
  }

  std::vector<LoopBox> boxes_;
  std::vector<std::size_t> order_;
  std::vector<Node> nodes_;
};

// Even-odd crossing rule.
bool polygon_contains(const std::vector<Vec2>& poly, Vec2 q) {
  const std::size_t n = poly.size();
  if (n == 0) {
    return false;
  }
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vec2 pi = poly[i];
    const Vec2 pj = poly[j];
    if ((pi.y > q.y) != (pj.y > q.y)) {
      const double u = (q.y - pi.y) / (pj.y - pi.y);
      if (q.x < (pj.x - pi.x) * u + pi.x) {
        inside = !inside;
      }
    }
  }
  return inside;
}

bool key_less(const Outgoing& l, const Outgoing& r) {
  const auto a = std::strong_order(l.angle, r.angle);
  if (a != 0) {
    return a < 0;
  }
  return std::strong_order(l.curvature, r.curvature) < 0;
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t v) {
  std::size_t root = v;
  while (parent[root] != root) {
    root = parent[root];
  }
  while (parent[v] != root) {
    const std::size_t next = parent[v];
    parent[v] = root;
    v = next;
  }
  return root;
}

// The two copies of a standalone loop: the region itself and, reversed, the candidate hole that
// another region around it may take.
void push_loop_pair(std::vector<FaceLoop>& loops, CSeg seg_pos, CSeg seg_neg, EntityId id,
                    std::vector<Vec2> poly, double area, std::size_t component) {
  std::vector<Vec2> reversed(poly.rbegin(), poly.rend());
  loops.push_back({{std::move(seg_pos)}, {id}, std::move(poly), area, component});
  loops.push_back({{std::move(seg_neg)}, {id}, std::move(reversed), -area, component});
}

} // namespace

std::vector<CProfile> sketch_profiles(const SolvedSketch& sketch) {
  const Arrangement arr = arrange_curves(sketch.entities);

  std::vector<FaceLoop> loops;
  std::size_t standalone = 0;

  for (const UncutCircle& c : arr.circles) {
    std::vector<Vec2> poly;
    poly.reserve(kCirclePolygonPoints);
    for (std::size_t i = 0; i < kCirclePolygonPoints; ++i) {
      const double ang =
          2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kCirclePolygonPoints);
      poly.push_back({c.c.x + c.r * std::cos(ang), c.c.y + c.r * std::sin(ang)});
    }
    const double area = polygon_area(poly);
    const CSeg seg = CSegCircle{c.c, c.r};
    push_loop_pair(loops, seg, seg, c.id, std::move(poly), area, standalone++);
  }

  VertexGrid grid;
  std::vector<Edge> edges;
  std::vector<EntityId> edge_ids;
  // Edges by their two vertices (lower first): duplicates join the same two.
  ChainTable edges_between;
  for (const CurvePiece& part : arr.pieces) {
    const std::size_t from = grid.vertex_of(part_start(part.geom));
    const std::size_t to = grid.vertex_of(part_end(part.geom));
    if (from == to) {
      if (std::holds_alternative<curve::Spline>(part.geom)) {
        // A closed spline is one standalone loop, made counter-clockwise.
        std::vector<Vec2> poly = piece_polyline(part.geom, true);
        const double signed_area = polygon_area(poly);
        const bool fwd = !(signed_area < 0.0);
        if (!fwd) {
          std::reverse(poly.begin(), poly.end());
        }
        const double area = polygon_area(poly);
        push_loop_pair(loops, piece_segment(part.geom, fwd), piece_segment(part.geom, !fwd), part.id,
                       std::move(poly), area, standalone++);
      }
      continue;
    }
    const Vec2 mid = part_mid(part.geom);
    const std::uint64_t low = std::min(from, to), high = std::max(from, to);
    bool duplicate = false;
    for (std::size_t e = edges_between.first(low, high); e != ChainTable::kNone && !duplicate;
         e = edges_between.next(e)) {
      duplicate = length(edges[e].mid - mid) < kProfileMergeDistance;
    }
    if (duplicate) {
      continue;
    }
    edges_between.add(low, high); // entry edges.size()
    edges.push_back({from, to, part.geom, mid});
    edge_ids.push_back(part.id);
  }
  const std::vector<Vec2>& vertices = grid.vertices;

  // Prune open ends: dangling chains go from their free ends inwards; bridges stay. What is left
  // is the largest set of edges whose vertices all keep two of them, however it is peeled.
  std::vector<bool> alive(edges.size(), true);
  {
    // The edges at each vertex, in edge order: those of vertex v are incident[first[v] … first[v + 1]).
    std::vector<std::size_t> first(vertices.size() + 1, 0);
    for (const Edge& edge : edges) {
      ++first[edge.from + 1];
      ++first[edge.to + 1];
    }
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      first[v + 1] += first[v];
    }
    std::vector<std::size_t> incident(first.back());
    std::vector<std::size_t> degree(vertices.size(), 0);
    for (std::size_t e = 0; e < edges.size(); ++e) {
      incident[first[edges[e].from] + degree[edges[e].from]++] = e;
      incident[first[edges[e].to] + degree[edges[e].to]++] = e;
    }
    std::vector<std::size_t> open;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      if (degree[v] == 1) {
        open.push_back(v);
      }
    }
    while (!open.empty()) {
      const std::size_t v = open.back();
      open.pop_back();
      for (std::size_t k = first[v]; k < first[v + 1]; ++k) {
        const std::size_t e = incident[k];
        if (!alive[e]) {
          continue;
        }
        alive[e] = false;
        for (const std::size_t w : {edges[e].from, edges[e].to}) {
          if (--degree[w] == 1) {
            open.push_back(w);
          }
        }
      }
    }
  }

  auto start_vertex = [&](std::size_t h) { return (h & 1U) == 0 ? edges[h / 2].from : edges[h / 2].to; };
  auto end_vertex = [&](std::size_t h) { return (h & 1U) == 0 ? edges[h / 2].to : edges[h / 2].from; };

  std::vector<std::vector<Outgoing>> outgoing(vertices.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (!alive[e]) {
      continue;
    }
    const Edge& edge = edges[e];
    for (int dir = 0; dir < 2; ++dir) {
      const bool fwd = dir == 0;
      Outgoing o{0.0, 0.0, 2 * e + static_cast<std::size_t>(dir)};
      if (const auto* a = std::get_if<curve::Arc>(&edge.part)) {
        if (fwd) {
          o.angle = std::atan2(std::cos(a->start), -std::sin(a->start));
          o.curvature = 1.0 / a->r;
        } else {
          const double end = a->start + a->sweep;
          o.angle = std::atan2(-std::cos(end), std::sin(end));
          o.curvature = -1.0 / a->r;
        }
      } else if (const auto* l = std::get_if<curve::Line>(&edge.part)) {
        const Vec2 d = fwd ? l->b - l->a : l->a - l->b;
        o.angle = std::atan2(d.y, d.x);
      } else {
        const auto& sp = std::get<curve::Spline>(edge.part);
        std::vector<Vec2> pts = flatten_spline(sp.points, kSplineSamplesPerSpan);
        if (!fwd) {
          std::reverse(pts.begin(), pts.end());
        }
        pts.back() = fwd ? sp.points.back() : sp.points.front();
        const Vec2 d = pts[1] - pts[0];
        o.angle = std::atan2(d.y, d.x);
      }
      outgoing[fwd ? edge.from : edge.to].push_back(o);
    }
  }
  // Where each half-edge sits in the sorted list of its start vertex.
  std::vector<std::size_t> position(2 * edges.size(), 0);
  for (auto& list : outgoing) {
    std::stable_sort(list.begin(), list.end(), key_less);
    for (std::size_t p = 0; p < list.size(); ++p) {
      position[list[p].half_edge] = p;
    }
  }

  std::vector<std::size_t> parent(vertices.size());
  for (std::size_t v = 0; v < parent.size(); ++v) {
    parent[v] = v;
  }
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (alive[e]) {
      const std::size_t rf = find_root(parent, edges[e].from);
      const std::size_t rt = find_root(parent, edges[e].to);
      parent[rf] = rt;
    }
  }

  // Face walk: from each half-edge turn to the entry just before its twin at the end vertex, which
  // keeps bounded faces on the left (counter-clockwise) and the outline of each part clockwise.
  std::vector<bool> visited(2 * edges.size(), false);
  std::vector<std::size_t> face;
  for (std::size_t h = 0; h < visited.size(); ++h) {
    if (!alive[h / 2] || visited[h]) {
      continue;
    }
    face.clear();
    for (std::size_t cur = h; !visited[cur];) {
      visited[cur] = true;
      face.push_back(cur);
      const auto& list = outgoing[end_vertex(cur)];
      const std::size_t p = position[cur ^ 1U];
      cur = list[(p + list.size() - 1) % list.size()].half_edge;
    }
    FaceLoop loop;
    for (std::size_t he : face) {
      const bool fwd = (he & 1U) == 0;
      const PartGeom& part = edges[he / 2].part;
      loop.segments.push_back(piece_segment(part, fwd));
      loop.sources.push_back(edge_ids[he / 2]);
      const std::vector<Vec2> pts = piece_polyline(part, fwd);
      loop.polygon.insert(loop.polygon.end(), pts.begin(), pts.end());
    }
    loop.area = polygon_area(loop.polygon);
    loop.component = standalone + find_root(parent, start_vertex(face.front()));
    loops.push_back(std::move(loop));
  }

  // Nesting: each candidate hole goes to the smallest region of another connected part around
  // its first point, on equal areas to the earlier one.
  std::vector<std::size_t> positive;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    if (loops[i].area > kProfileAreaThreshold) {
      positive.push_back(i);
    }
  }
  std::vector<LoopBox> positive_bounds;
  positive_bounds.reserve(positive.size());
  for (std::size_t i : positive) {
    positive_bounds.push_back(loop_box(loops[i].polygon));
  }
  const BoxTree regions(std::move(positive_bounds));
  std::vector<std::vector<std::size_t>> holes(loops.size());
  if (!positive.empty()) {
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (loops[i].area > kProfileAreaThreshold || loops[i].polygon.empty()) {
        continue;
      }
      const Vec2 q = loops[i].polygon.front();
      // The smallest region around q, the first of those of equal area.
      std::optional<std::size_t> choice; // index into `positive`
      regions.visit(q, [&](std::size_t k) {
        const FaceLoop& p = loops[positive[k]];
        if (p.component == loops[i].component || !polygon_contains(p.polygon, q)) {
          return;
        }
        const auto order =
            choice ? std::strong_order(p.area, loops[positive[*choice]].area) : std::strong_ordering::less;
        if (order < 0 || (order == 0 && k < *choice)) {
          choice = k;
        }
      });
      if (choice) {
        holes[positive[*choice]].push_back(i);
      }
    }
  }

  std::vector<CProfile> out;
  out.reserve(positive.size());
  for (std::size_t i : positive) {
    CProfile prof;
    prof.plane = sketch.plane;
    prof.loops.push_back(loops[i].segments);
    prof.sources.push_back(loops[i].sources);
    for (std::size_t h : holes[i]) {
      prof.loops.push_back(loops[h].segments);
      prof.sources.push_back(loops[h].sources);
    }
    out.push_back(std::move(prof));
  }
  return out;
}

} // namespace kovra::sketch
