// Sketch regions and the re-finding of stored region references.

#include "kovra-eval/src/region/region.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <variant>

#include "kovra-core/src/angles.hpp"
#include "kovra-mesh/src/cgal_bridge.hpp"

namespace kovra::eval {

namespace {

using kovra::core::kTwoPi;

// x reduced into [0, 2π).
double reduce_turn(double x) {
  // fmod keeps the sign of x, so a negative remainder is lifted by one turn: -π/2 becomes 3π/2.
  double r = std::fmod(x, kTwoPi);
  if (r < 0.0)
    r += kTwoPi;
  return r;
}

// Appends the start point a and the inner points but not the end point b, which the next segment
// of the loop supplies as its own start. The radius is measured at a; b contributes its angle
// alone.
void append_arc(LoopPolyline& out, const sketch::CSegArc& arc) {
  const double r = std::hypot(arc.a.x - arc.c.x, arc.a.y - arc.c.y);
  const double ta = std::atan2(arc.a.y - arc.c.y, arc.a.x - arc.c.x);
  const double tb = std::atan2(arc.b.y - arc.c.y, arc.b.x - arc.c.x);
  // The sweep is signed by the direction of travel. From angle 0 to π/2 a counter-clockwise arc
  // sweeps π/2, while a clockwise one goes the long way round, -3π/2.
  const double sweep = arc.ccw ? reduce_turn(tb - ta) : -reduce_turn(ta - tb);
  const double wanted = std::ceil(std::abs(sweep) / kTwoPi * static_cast<double>(kRegionCircleSegments));
  // A quarter turn gives 16 pieces. The minimum of 2 keeps one point off the chord even on a tiny
  // arc; with a single piece, a loop of one arc and one line would shrink to two points without
  // area.
  const std::size_t n = std::max<std::size_t>(2, static_cast<std::size_t>(wanted));
  for (std::size_t k = 0; k < n; ++k) {
    const double phi = ta + static_cast<double>(k) * sweep / static_cast<double>(n);
    out.push_back({arc.c.x + r * std::cos(phi), arc.c.y + r * std::sin(phi)});
  }
}

// Twice the signed area of a closed polyline.
double shoelace(const LoopPolyline& p) {
  // Positive for a counter-clockwise loop and negative for a clockwise one. The index wraps so
  // that the last point joins the first; an empty loop gives 0 without reaching the modulus.
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const RegionPoint& a = p[i];
    const RegionPoint& b = p[(i + 1) % p.size()];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return s;
}

// Counts how many edges a ray from q towards +x crosses; an odd count is inside. In the square
// (0,0), (2,0), (2,2), (0,2) the point (1,1) crosses the edge at x = 2 but not the one at x = 0,
// so it flips once. An empty loop contains nothing.
bool loop_contains(const LoopPolyline& p, RegionPoint q) {
  bool inside = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const RegionPoint& pi = p[i];
    const RegionPoint& pj = p[j];
    // The strict comparison at both ends counts a corner at the height of q for one side alone, so
    // a ray through a corner isn't counted twice. It also drops horizontal edges, which keeps the
    // division below from dividing by zero.
    if ((pi[1] > q[1]) != (pj[1] > q[1]) && q[0] < pi[0] + (pj[0] - pi[0]) * (q[1] - pi[1]) / (pj[1] - pi[1]))
      inside = !inside;
  }
  return inside;
}

std::vector<std::uint64_t> sorted_unique(std::vector<std::uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Steps 2 to 6 of the matching rule over any list of regions: `ids_of(i)` gives region i's
// sorted boundary ids, `loops_of(i)` its polylines.
template <class IdsOf, class LoopsOf>
std::optional<std::size_t> match_among(std::size_t count, const doc::RegionRef& ref, IdsOf ids_of,
                                       LoopsOf loops_of) {
  // Only the reference is normalised here, so {7, 3, 7} is compared as {3, 7}. The lists from
  // ids_of must already be sorted and free of repeats, or equal sets would not compare equal.
  const std::vector<std::uint64_t> wanted = sorted_unique(ref.ids);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < count; ++i)
    if (ids_of(i) == wanted)
      candidates.push_back(i);
  if (candidates.empty())
    return std::nullopt;
  // A single candidate is taken without testing the stored point, so an area that has moved away
  // from it is still found. Without a stored point the first candidate in list order wins.
  if (candidates.size() == 1 || !ref.inside)
    return candidates.front();
  const RegionPoint p{(*ref.inside)[0], (*ref.inside)[1]};
  std::vector<RegionPolylines> polylines;
  polylines.reserve(candidates.size());
  // Several regions can share the same boundary ids, and the stored point then decides. If this
  // loop ends without a hit, polylines[k] belongs to candidates[k], which the distance search
  // below depends on.
  for (const std::size_t i : candidates) {
    polylines.push_back(loops_of(i));
    if (region_contains_point(polylines.back(), p))
      return i;
  }
  // Falls back to the nearest label point, by squared distance. A candidate without a label keeps
  // an infinite key and can't win; if none has one, the first candidate stands. The strict
  // comparison also leaves ties with the earlier one.
  std::size_t best = candidates.front();
  double best_key = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    double key = std::numeric_limits<double>::infinity();
    if (const auto label = region_label_point_of_loops(polylines[k])) {
      const double dx = (*label)[0] - p[0];
      const double dy = (*label)[1] - p[1];
      key = dx * dx + dy * dy;
    }
    if (key < best_key) {
      best_key = key;
      best = candidates[k];
    }
  }
  return best;
}

} // namespace

std::vector<std::uint64_t> region_boundary_entity_ids(const sketch::CProfile& region) {
  std::vector<std::uint64_t> ids;
  for (const auto& loop : region.sources)
    ids.insert(ids.end(), loop.begin(), loop.end());
  return sorted_unique(std::move(ids));
}

// Each segment gives its start and inner points and leaves its end to the next one, so a rectangle
// of four lines yields four points. A circle closes on itself and gives all its 64 points,
// starting at angle 0.
LoopPolyline loop_polyline(std::span<const sketch::CSeg> loop) {
  LoopPolyline out;
  for (const sketch::CSeg& seg : loop) {
    std::visit(
        [&out](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, sketch::CSegLine>) {
            out.push_back({s.a.x, s.a.y});
          } else if constexpr (std::is_same_v<T, sketch::CSegArc>) {
            append_arc(out, s);
          } else if constexpr (std::is_same_v<T, sketch::CSegCircle>) {
            for (std::size_t j = 0; j < kRegionCircleSegments; ++j) {
              const double phi = kTwoPi * static_cast<double>(j) / static_cast<double>(kRegionCircleSegments);
              out.push_back({s.c.x + s.r * std::cos(phi), s.c.y + s.r * std::sin(phi)});
            }
          } else {
            // Written as k + 1 < size so that an empty point list ends the loop at once instead of
            // wrapping the unsigned size.
            for (std::size_t k = 0; k + 1 < s.pts.size(); ++k)
              out.push_back({s.pts[k].x, s.pts[k].y});
          }
        },
        seg);
  }
  return out;
}

RegionPolylines region_loops_polylines(const sketch::CProfile& region) {
  RegionPolylines out;
  out.reserve(region.loops.size());
  for (const auto& loop : region.loops)
    out.push_back(loop_polyline(loop));
  return out;
}

// Each loop counts by its absolute area, so the direction in which it is drawn doesn't matter: a
// 10 by 10 square with a 2 by 2 hole gives 96.
double region_area(const RegionPolylines& loops) {
  if (loops.empty())
    return 0.0;
  double area = std::abs(shoelace(loops.front())) / 2.0;
  for (std::size_t k = 1; k < loops.size(); ++k)
    area -= std::abs(shoelace(loops[k])) / 2.0;
  return area;
}

bool region_contains_point(const RegionPolylines& loops, RegionPoint p) {
  if (loops.empty() || loops.front().empty() || !loop_contains(loops.front(), p))
    return false;
  for (std::size_t k = 1; k < loops.size(); ++k)
    if (!loops[k].empty() && loop_contains(loops[k], p))
      return false;
  return true;
}

std::vector<RegionTriangle> region_triangulate(const RegionPolylines& loops) {
  if (loops.empty())
    return {};
  std::vector<mesh::Polygon2> polygons(loops.begin(), loops.end());
  auto triangles = mesh::triangulate_polygons(polygons);
  if (!triangles)
    return {};
  return std::vector<RegionTriangle>(triangles->begin(), triangles->end());
}

// The points are joined in loop order because the triangle indices count through all loops in that
// order. A centroid lies within its own triangle, which makes it a better label than an average of
// the outline, which can fall into a hole.
std::optional<RegionPoint> region_label_point(const RegionPolylines& loops,
                                              std::span<const RegionTriangle> triangles) {
  std::vector<RegionPoint> points;
  for (const auto& loop : loops)
    points.insert(points.end(), loop.begin(), loop.end());
  std::optional<RegionPoint> best;
  // Starts below zero so that even a triangle without area can supply a label.
  double best_t = -1.0;
  for (const RegionTriangle& t : triangles) {
    if (t[0] >= points.size() || t[1] >= points.size() || t[2] >= points.size())
      continue;
    const RegionPoint& a = points[t[0]];
    const RegionPoint& b = points[t[1]];
    const RegionPoint& c = points[t[2]];
    const double twice = std::abs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    if (twice >= best_t) {
      best_t = twice;
      best = RegionPoint{(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0};
    }
  }
  return best;
}

std::optional<RegionPoint> region_label_point_of_loops(const RegionPolylines& loops) {
  const std::vector<RegionTriangle> triangles = region_triangulate(loops);
  return region_label_point(loops, triangles);
}

// When no label point can be found, inside stays unset and a later match rests on the ids alone.
doc::RegionRef region_display_data(const sketch::CProfile& region) {
  doc::RegionRef ref;
  ref.ids = region_boundary_entity_ids(region);
  if (const auto label = region_label_point_of_loops(region_loops_polylines(region)))
    ref.inside = doc::Point2{(*label)[0], (*label)[1]};
  return ref;
}

// Polylines are built inside the callback, so the flattening is spent only on candidates whose ids
// match, and only when a stored point has to choose between them.
std::optional<std::size_t> region_ref_match(std::span<const sketch::CProfile> regions,
                                            const doc::RegionRef& ref) {
  return match_among(
      regions.size(), ref, [&](std::size_t i) { return region_boundary_entity_ids(regions[i]); },
      [&](std::size_t i) { return region_loops_polylines(regions[i]); });
}

std::optional<std::size_t> region_ref_match_for_pick(std::span<const PickableRegion> regions,
                                                     const doc::RegionRef& ref) {
  return match_among(
      regions.size(), ref, [&](std::size_t i) -> const std::vector<std::uint64_t>& { return regions[i].ids; },
      [&](std::size_t i) -> const RegionPolylines& { return regions[i].loops; });
}

} // namespace kovra::eval
