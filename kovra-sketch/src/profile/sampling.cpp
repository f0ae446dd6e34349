/*
 * Turns one curve part of a sketch into points for area and containment work, or into an exact
 * segment record for the finished profile. Both forms take the direction of travel, so a loop can
 * use a part backwards without storing it twice. Points come from arc_samples or flatten_spline
 * and lose their end point in piece_polyline, while piece_segment bypasses sampling and keeps the
 * exact geometry. No state is held between calls.
 */
#include "kovra-sketch/src/profile/sampling.hpp"
#include "kovra-core/src/angles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::sketch {

namespace {

using kovra::core::kTwoPi;
// Beyond any sweep a part can have; only guards the conversion of a wild value.
constexpr double kMaxArcSamples = 1 << 20;

std::vector<Vec2> arc_samples(const curve::Arc& a) {
  double n = std::ceil((a.sweep / kTwoPi) * 64.0);
  // The negated test also catches NaN, which would otherwise reach the integer conversion. A
  // quarter turn gives ceil(0.25 * 64) = 16 chords and 17 points.
  if (!(n >= 4.0)) {
    n = 4.0;
  }
  n = std::min(n, kMaxArcSamples);
  const auto count = static_cast<std::size_t>(n);
  std::vector<Vec2> out;
  out.reserve(count + 1);
  for (std::size_t k = 0; k <= count; ++k) {
    const double ang = (static_cast<double>(k) * a.sweep) / n + a.start;
    out.push_back({a.c.x + a.r * std::cos(ang), a.c.y + a.r * std::sin(ang)});
  }
  return out;
}

} // namespace

std::vector<Vec2> flatten_spline(std::span<const Vec2> points, std::size_t n) {
  const std::size_t m = points.size();
  if (m < 3 || n == 0) {
    return {points.begin(), points.end()};
  }
  // Neighbours beyond the ends are mirrored through the end point, so the first and last spans
  // have four control points too. Points (0,0) and (1,0) at the start give (-1,0) before them.
  auto control = [&](std::ptrdiff_t k) -> Vec2 {
    if (k < 0) {
      return 2.0 * points[0] - points[1];
    }
    if (static_cast<std::size_t>(k) >= m) {
      return 2.0 * points[m - 1] - points[m - 2];
    }
    return points[static_cast<std::size_t>(k)];
  };
  std::vector<Vec2> out;
  out.reserve((m - 1) * n + 1);
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const auto si = static_cast<std::ptrdiff_t>(i);
    const Vec2 p0 = control(si - 1);
    const Vec2 p1 = control(si);
    const Vec2 p2 = control(si + 1);
    const Vec2 p3 = control(si + 2);
    // The end of a span is left to the next one, whose t = 0 yields exactly p1, so no joint is
    // repeated.
    for (std::size_t j = 0; j < n; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(n);
      const double t2 = t * t;
      const double t3 = t2 * t;
      auto axis = [&](double a0, double a1, double a2, double a3) {
        return 0.5 * (2.0 * a1 + t * (a2 - a0) + t2 * (2.0 * a0 - 5.0 * a1 + 4.0 * a2 - a3) +
                      t3 * (-a0 + 3.0 * a1 - 3.0 * a2 + a3));
      };
      out.push_back({axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  out.push_back(points[m - 1]);
  return out;
}

std::vector<Vec2> piece_polyline(const PartGeom& part, bool forward) {
  std::vector<Vec2> out;
  if (const auto* l = std::get_if<curve::Line>(&part)) {
    out = {l->a, l->b};
  } else if (const auto* a = std::get_if<curve::Arc>(&part)) {
    out = arc_samples(*a);
  } else if (const auto* s = std::get_if<curve::Spline>(&part)) {
    out = flatten_spline(s->points, kSplineSamplesPerSpan);
  }
  // Reversing has to come before the pop, so that the point dropped is the end in the direction
  // travelled.
  if (!forward) {
    std::reverse(out.begin(), out.end());
  }
  if (!out.empty()) {
    out.pop_back();
  }
  return out;
}

CSeg piece_segment(const PartGeom& part, bool forward) {
  if (const auto* l = std::get_if<curve::Line>(&part)) {
    return forward ? CSegLine{l->a, l->b} : CSegLine{l->b, l->a};
  }
  if (const auto* a = std::get_if<curve::Arc>(&part)) {
    const Vec2 s{a->c.x + a->r * std::cos(a->start), a->c.y + a->r * std::sin(a->start)};
    const double end = a->start + a->sweep;
    const Vec2 e{a->c.x + a->r * std::cos(end), a->c.y + a->r * std::sin(end)};
    // Swapping the ends alone would describe the complementary arc; the flag flips with them.
    return forward ? CSegArc{s, e, a->c, true} : CSegArc{e, s, a->c, false};
  }
  const auto& sp = std::get<curve::Spline>(part);
  CSegSpline out{sp.points};
  if (!forward) {
    std::reverse(out.pts.begin(), out.pts.end());
  }
  return out;
}

double polygon_area(std::span<const Vec2> points) {
  const std::size_t n = points.size();
  if (n < 2) {
    return 0.0;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 p = points[i];
    const Vec2 q = points[(i + 1) % n];
    sum += p.x * q.y - q.x * p.y;
  }
  return 0.5 * sum;
}

} // namespace kovra::sketch
