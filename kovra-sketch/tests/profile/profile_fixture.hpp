#pragma once

// A small builder of solved sketches for the profile tests, and the exact area of a loop of
// segments (Green's theorem over lines and circular arcs) to check regions against truth.

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch::test {

inline constexpr Plane kXyPlane{0, 0, 0, 0, 0, 1, 1, 0, 0};

struct SketchFixture {
  SolvedSketch s = solved_sketch_new(kXyPlane);

  EntityId point(double x, double y) { return solved_sketch_add_point(s, x, y); }
  EntityId line(Vec2 a, Vec2 b) { return solved_sketch_add_line(s, point(a.x, a.y), point(b.x, b.y)); }
  EntityId circle(Vec2 c, double r) { return solved_sketch_add_circle(s, point(c.x, c.y), r); }
  EntityId arc(Vec2 c, Vec2 a, Vec2 b) {
    return solved_sketch_add_arc(s, point(c.x, c.y), point(a.x, a.y), point(b.x, b.y));
  }
  EntityId spline(const std::vector<Vec2>& pts) {
    std::vector<EntityId> ids;
    for (Vec2 p : pts) {
      ids.push_back(point(p.x, p.y));
    }
    return solved_sketch_add_spline(s, ids);
  }
  // Four lines (x0, y0) → (x1, y0) → (x1, y1) → (x0, y1) → back, sharing no point entities; returns
  // the id of the first line (the others follow, each after its two points).
  std::vector<EntityId> rect(double x0, double y0, double x1, double y1) {
    return {line({x0, y0}, {x1, y0}), line({x1, y0}, {x1, y1}), line({x1, y1}, {x0, y1}),
            line({x0, y1}, {x0, y0})};
  }
};

inline double segment_area_term(const CSeg& seg) {
  if (const auto* l = std::get_if<CSegLine>(&seg)) {
    return 0.5 * cross(l->a, l->b);
  }
  if (const auto* a = std::get_if<CSegArc>(&seg)) {
    const double t0 = std::atan2(a->a.y - a->c.y, a->a.x - a->c.x);
    const double t1 = std::atan2(a->b.y - a->c.y, a->b.x - a->c.x);
    const double sweep = a->ccw ? normalize_angle(t1 - t0) : -normalize_angle(t0 - t1);
    const double r = std::hypot(a->a.x - a->c.x, a->a.y - a->c.y);
    const double te = t0 + sweep;
    return 0.5 * (r * r * sweep + a->c.x * r * (std::sin(te) - std::sin(t0)) -
                  a->c.y * r * (std::cos(te) - std::cos(t0)));
  }
  if (const auto* c = std::get_if<CSegCircle>(&seg)) {
    return std::numbers::pi * c->r * c->r;
  }
  return 0.0; // splines are checked by other means
}

// Signed area of a loop; a lone circle counts positive.
inline double loop_area(const std::vector<CSeg>& loop) {
  double sum = 0.0;
  for (const CSeg& s : loop) {
    sum += segment_area_term(s);
  }
  return sum;
}

// Area of a region: outer loop minus its holes.
inline double profile_area(const CProfile& p) {
  double a = std::abs(loop_area(p.loops.at(0)));
  for (std::size_t k = 1; k < p.loops.size(); ++k) {
    a -= std::abs(loop_area(p.loops[k]));
  }
  return a;
}

} // namespace kovra::sketch::test
