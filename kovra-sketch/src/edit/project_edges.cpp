/*
 * Turns the samples of a projected edge into fixed sketch geometry. Samples are cleaned first,
 * then tried as a line, as a circle or arc, and finally handed to a spline, with one tolerance
 * deciding the first two fits. Nothing is added to the sketch until the cleaned samples have
 * passed the minimum count, so a failure leaves it unchanged. Model-space edges take the same path
 * after being expressed in the plane's two axes.
 */
#include "kovra-sketch/src/edit/project_edges.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kovra-sketch/src/edit/sketch_delete.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

void add_constraint_unchecked(SketchData& s, SkConstraint c) {
  (void)sketch_add_constraint(s, std::move(c)); // no values: cannot fail
}

// Measures to the infinite line through a and b, as parallelogram area over base length. When a
// and b coincide there is no direction, so the distance to a is used.
double distance_to_line(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 d = b - a;
  const double len = length(d);
  if (len < 1e-12) {
    return length(p - a);
  }
  return std::abs(cross(p - a, d)) / len;
}

// The centre of the circle through three points, or none when they are (nearly) collinear or
// the centre lies beyond the number range.
std::optional<Vec2> circle_centre(Vec2 p1, Vec2 p2, Vec2 p3) {
  // d is zero for collinear or repeated points. For (1,0), (0,1), (-1,0) it is 4 and the centre
  // comes out as (0,0).
  const double d = 2.0 * (p1.x * (p2.y - p3.y) + p2.x * (p3.y - p1.y) + p3.x * (p1.y - p2.y));
  if (std::abs(d) < 1e-12) {
    return std::nullopt;
  }
  const double s1 = dot(p1, p1), s2 = dot(p2, p2), s3 = dot(p3, p3);
  const Vec2 c{(s1 * (p2.y - p3.y) + s2 * (p3.y - p1.y) + s3 * (p1.y - p2.y)) / d,
               (s1 * (p3.x - p2.x) + s2 * (p1.x - p3.x) + s3 * (p2.x - p1.x)) / d};
  if (!is_finite(c)) {
    return std::nullopt;
  }
  return c;
}

SkId add_spline(SketchData& s, const std::vector<Vec2>& pts, bool closed) {
  const std::size_t n = pts.size();
  // Thins long edges to about twelve samples: 30 points give a step of 2.5 and indices 0, 2, 5, 7
  // up to 27, after which an open edge also gets its last point. Up to 12 points are all kept.
  std::vector<Vec2> samples = sketch_project_edges_part(pts, std::max(static_cast<double>(n) / 12.0, 1.0));
  if (closed) {
    samples.push_back(pts.front());
  } else if (!(samples.back() == pts.back())) {
    samples.push_back(pts.back());
  }
  std::vector<SkId> ids;
  ids.reserve(samples.size());
  for (Vec2 p : samples) {
    ids.push_back(sketch_push_point(s, p));
  }
  if (closed) {
    // The repeated first sample closes the spline on its own first point.
    const SkId repeat[] = {ids.back()};
    // Must happen before the spline exists, because deleting a point also deletes the curves built
    // on it.
    sketch_delete_entities(s, repeat);
    ids.back() = ids.front();
  }
  // The set keeps the shared first point of a closed spline from being fixed twice.
  for (SkId id : std::set<SkId>(ids.begin(), ids.end())) {
    add_constraint_unchecked(s, con::Fix{id});
  }
  return sketch_push_entity(s, geom::Spline{std::move(ids)});
}

} // namespace

std::vector<Vec2> sketch_project_edges_part2(std::span<const Vec2> points) {
  std::vector<Vec2> out;
  std::copy_if(points.begin(), points.end(), std::back_inserter(out), [](Vec2 p) { return is_finite(p); });
  return out;
}

std::vector<Vec2> sketch_project_edges_part(std::span<const Vec2> points, double step) {
  std::vector<Vec2> out;
  const std::size_t n = points.size();
  // The index is computed afresh from k, so rounding does not accumulate. The step must be
  // positive, or the loop would not reach the sample count.
  for (std::size_t k = 0;; ++k) {
    const double at = std::floor(static_cast<double>(k) * step);
    if (!(at < static_cast<double>(n))) {
      break;
    }
    out.push_back(points[static_cast<std::size_t>(at)]);
  }
  return out;
}

std::expected<SkId, std::string> sketch_project_edges(SketchData& s, std::span<const Vec2> points,
                                                      bool closed) {
  std::vector<Vec2> pts;
  for (Vec2 p : sketch_project_edges_part2(points)) {
    // Compares with the last kept sample, so runs of near-identical points collapse into one.
    if (pts.empty() || length(p - pts.back()) >= 1e-9) {
      pts.push_back(p);
    }
  }
  if (pts.size() < 2) {
    return std::unexpected<std::string>(kProjectedEdgeIsPoint);
  }
  // Drops a closing sample that repeats the first. Requiring three points leaves at least two.
  if (closed && pts.size() >= 3 && length(pts.back() - pts.front()) <= 1e-6) {
    pts.pop_back();
  }
  const std::size_t n = pts.size();
  const Vec2 p0 = pts.front(), last = pts.back();
  double size = 0.0;
  for (Vec2 p : pts) {
    size = std::max(size, length(p - p0));
  }
  // Scales with the greatest distance from the first sample: a size of 100 gives a tolerance of
  // about 0.01. The added constant keeps tiny edges from demanding exact fits.
  const double tol = std::max(size, 1e-9) * 1e-4 + 1e-6;

  if (!closed &&
      std::all_of(pts.begin(), pts.end(), [&](Vec2 p) { return distance_to_line(p, p0, last) < tol; })) {
    const SkId p = sketch_push_point(s, p0);
    const SkId q = sketch_push_point(s, last);
    const SkId l = sketch_push_entity(s, geom::Line{p, q});
    add_constraint_unchecked(s, con::Fix{p});
    add_constraint_unchecked(s, con::Fix{q});
    return l;
  }

  if (n >= 3) {
    const Vec2 mid = pts[n / 2];
    // A closed edge ends next to its start, so samples a quarter and half way round give a better
    // spread; with 12 samples these are 0, 3 and 6. With only 3, the first two coincide, no centre
    // is found and the edge becomes a spline.
    const auto centre = closed ? circle_centre(p0, pts[n / 4], mid) : circle_centre(p0, mid, last);
    const double r = centre ? length(p0 - *centre) : 0.0;
    if (centre && std::isfinite(r) && std::all_of(pts.begin(), pts.end(), [&](Vec2 p) {
          return std::abs(length(p - *centre) - r) < tol;
        })) {
      const Vec2 c0 = *centre;
      if (closed) {
        const SkId c = sketch_push_point(s, c0);
        const SkId k = sketch_push_entity(s, geom::Circle{c, r});
        const SkId p = sketch_push_point(s, p0);
        add_constraint_unchecked(s, con::Fix{c});
        add_constraint_unchecked(s, con::Fix{p});
        add_constraint_unchecked(s, con::Coincident{p, k}); // a fixed point on the circle fixes its radius
        return k;
      }
      // The sign of the turn at the middle sample gives the direction of travel. An edge sampled
      // clockwise has its ends swapped, so the stored arc runs counterclockwise from start to end.
      const bool ccw = cross(mid - p0, last - mid) > 0;
      const Vec2 start = ccw ? p0 : last, end = ccw ? last : p0;
      const SkId c = sketch_push_point(s, c0);
      const SkId a = sketch_push_point(s, start);
      const SkId e = sketch_push_point(s, end);
      const SkId k = sketch_push_entity(s, geom::Arc{c, a, e});
      add_constraint_unchecked(s, con::Fix{c});
      add_constraint_unchecked(s, con::Fix{a});
      // The end keeps its direction from the fixed centre along a fixed construction ray; the
      // arc itself puts it on the circle through its start.
      const SkId m = sketch_push_point(s, 0.5 * c0 + 0.5 * end, true);
      const SkId g = sketch_push_entity(s, geom::Line{c, m}, true);
      // The ray's other end is the centre, already fixed, so fixing m holds the whole ray. With
      // centre (0,0) and end (4,0), m is (2,0).
      add_constraint_unchecked(s, con::Fix{m});
      add_constraint_unchecked(s, con::Coincident{e, g});
      return k;
    }
  }
  return add_spline(s, pts, closed);
}

std::vector<Vec2> sketch_plane_coordinates(const core::PlaneFrame& plane,
                                           std::span<const core::Point3d> points) {
  const double ox = plane[0], oy = plane[1], oz = plane[2];
  const double nx = plane[3], ny = plane[4], nz = plane[5];
  const double xx = plane[6], xy = plane[7], xz = plane[8];
  // The second axis is normal × x: normal (0,0,1) and x (1,0,0) give (0,1,0), so with the origin
  // at zero the point (3,4,9) becomes (3,4). Nothing is normalised here, so axes that are not unit
  // length would scale the result.
  const double yx = ny * xz - nz * xy, yy = nz * xx - nx * xz, yz = nx * xy - ny * xx;
  std::vector<Vec2> out;
  out.reserve(points.size());
  for (const core::Point3d& p : points) {
    const double dx = p[0] - ox, dy = p[1] - oy, dz = p[2] - oz;
    out.push_back({dx * xx + dy * xy + dz * xz, dx * yx + dy * yy + dz * yz});
  }
  return out;
}

std::expected<SkId, std::string> sketch_project_model_edge(SketchData& s, const core::PlaneFrame& plane,
                                                           const ModelEdge& edge) {
  return sketch_project_edges(s, sketch_plane_coordinates(plane, edge.points), edge.closed);
}

} // namespace kovra::sketch
