/*
 * Turns sketch entities into plain segments, circles and arcs and computes where they cross. Two
 * solvers carry the work: one gives parameters along an unbounded line, the other direction angles
 * around a circle, and the circle solver calls the line solver for segments. The trim and extend
 * functions run a solver over a list of cutters and differ in which hits they keep. Nothing here
 * changes the sketch, and the curves are snapshots that do not follow later edits.
 */
#include "kovra-sketch/src/edit/curve_intersect.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

using kovra::core::kTwoPi;

// A point whose relative angle lies on the arc, with 1e-9 of slack at both ends.
bool on_arc(const skcurve::Arc& arc, Vec2 q) {
  // The angle is taken relative to the start, so arcs crossing the +x direction need no special
  // case. A point a hair before the start wraps to almost 2π, which the second test below accepts.
  const double phi = normalize_angle(std::atan2(q.y - arc.center.y, q.x - arc.center.x) - arc.start);
  return phi <= arc.sweep + 1e-9 || phi >= kTwoPi - 1e-9;
}

} // namespace

std::optional<SkCurve> sketch_curve_of_entity(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  if (e == nullptr) {
    return std::nullopt;
  }
  if (const auto* l = std::get_if<geom::Line>(&e->geom)) {
    const auto a = sketch_point_pos(s, l->a), b = sketch_point_pos(s, l->b);
    if (!a || !b) {
      return std::nullopt;
    }
    return skcurve::Segment{*a, *b};
  }
  if (const auto* c = std::get_if<geom::Circle>(&e->geom)) {
    const auto m = sketch_point_pos(s, c->c);
    if (!m) {
      return std::nullopt;
    }
    return skcurve::Circle{c->r, *m};
  }
  if (const auto* arc = std::get_if<geom::Arc>(&e->geom)) {
    const auto m = sketch_point_pos(s, arc->c), a = sketch_point_pos(s, arc->a),
               b = sketch_point_pos(s, arc->b);
    if (!m || !a || !b) {
      return std::nullopt;
    }
    const double start = std::atan2(a->y - m->y, a->x - m->x);
    // Normalizing makes the sweep run counter-clockwise from a to b: with a at 90° and b at 0°,
    // the difference of -90° becomes 270°.
    double sweep = normalize_angle(std::atan2(b->y - m->y, b->x - m->x) - start);
    if (sweep < 1e-9) {
      sweep = kTwoPi; // a and b coincide: a full turn
    }
    // The radius comes from a alone; b contributes only its direction.
    return skcurve::Arc{length(*a - *m), start, sweep, *m};
  }
  return std::nullopt;
}

std::vector<SkCurve> sketch_collect_curve_params(const SketchData& s, SkId excluded) {
  std::vector<SkCurve> out;
  for (std::size_t i = 0; i < s.entities.size(); ++i) {
    // Ids are list positions plus one.
    const SkId id = static_cast<SkId>(i + 1);
    if (id == excluded) {
      continue;
    }
    if (auto k = sketch_curve_of_entity(s, id)) {
      out.push_back(*k);
    }
  }
  return out;
}

std::vector<double> sk_line_curve_params(Vec2 p, Vec2 q, const SkCurve& curve) {
  const Vec2 d = q - p;
  if (const auto* seg = std::get_if<skcurve::Segment>(&curve)) {
    const Vec2 e = seg->p2 - seg->p1;
    // Near-zero cross product means parallel or collinear lines, or one without length;
    // overlapping lines therefore yield no crossing.
    const double l = cross(d, e);
    if (std::abs(l) < 1e-12) {
      return {};
    }
    const Vec2 w = seg->p1 - p;
    // Solves p + t·d = p1 + u·e, where u is the position on the segment. For p (0,0), q (10,0) and
    // a segment from (4,-1) to (4,3), l is 40, u is 0.25 and t is 0.4.
    const double u = (w.x * d.y - w.y * d.x) / l;
    if (u < -1e-9 || u > 1.0 + 1e-9) {
      return {};
    }
    return {(w.x * e.y - w.y * e.x) / l};
  }
  const bool is_arc = std::holds_alternative<skcurve::Arc>(curve);
  const Vec2 c = is_arc ? std::get<skcurve::Arc>(curve).center : std::get<skcurve::Circle>(curve).center;
  const double r = is_arc ? std::get<skcurve::Arc>(curve).r : std::get<skcurve::Circle>(curve).r;
  const double a = dot(d, d);
  // This is a squared length, so lines shorter than 1e-9 stop here, before the division by 2a.
  if (a < 1e-18) {
    return {};
  }
  const Vec2 w = p - c;
  const double b = 2.0 * dot(d, w);
  // Discriminant of |w + t·d|² = r². A line from (-10,0) to (10,0) through a circle of radius 5 at
  // the origin gives 40000, hence t = 0.25 and 0.75, smaller first.
  const double disc = b * b - 4.0 * a * (dot(w, w) - r * r);
  if (disc < 0) {
    return {};
  }
  const double root = std::sqrt(disc);
  std::vector<double> out{(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)};
  if (is_arc) {
    const auto& arc = std::get<skcurve::Arc>(curve);
    std::erase_if(out, [&](double t) { return !on_arc(arc, p + t * d); });
  }
  return out;
}

std::vector<double> sk_circle_curve_angles(Vec2 center, double r, const SkCurve& curve) {
  std::vector<double> out;
  if (const auto* seg = std::get_if<skcurve::Segment>(&curve)) {
    for (double t : sk_line_curve_params(seg->p1, seg->p2, skcurve::Circle{r, center})) {
      // The solver treats the segment as unbounded, so hits beyond its ends are dropped here.
      if (t >= -1e-9 && t <= 1.0 + 1e-9) {
        const Vec2 q = seg->p1 + t * (seg->p2 - seg->p1);
        out.push_back(std::atan2(q.y - center.y, q.x - center.x));
      }
    }
    return out;
  }
  const auto* arc = std::get_if<skcurve::Arc>(&curve);
  const Vec2 b = arc != nullptr ? arc->center : std::get<skcurve::Circle>(curve).center;
  const double f = arc != nullptr ? arc->r : std::get<skcurve::Circle>(curve).r;
  const double e = length(b - center);
  // Concentric, separate and nested circles have no crossing; identical circles count as
  // concentric.
  if (e < 1e-12 || e > r + f || e < std::abs(r - f)) {
    return out;
  }
  const Vec2 u = (b - center) * (1.0 / std::max(e, 1e-12));
  // Signed distance from `center` along u to the chord joining both crossings; h is half that
  // chord. Radii 5 and 5 at distance 8 give a = 4 and h = 3. The clamp stops rounding near
  // tangency from producing the root of a negative number.
  const double a = (e * e + r * r - f * f) / (2.0 * e);
  const double h = std::sqrt(std::max(r * r - a * a, 0.0));
  const Vec2 base = center + a * u;
  for (const Vec2 q : {base + h * Vec2{-u.y, u.x}, base + h * Vec2{u.y, -u.x}}) {
    if (arc == nullptr || on_arc(*arc, q)) {
      out.push_back(std::atan2(q.y - center.y, q.x - center.x));
    }
  }
  return out;
}

std::vector<double> sketch_trim_part(const skcurve::Circle& circle, const std::vector<SkCurve>& cutters) {
  std::vector<double> out;
  for (const SkCurve& k : cutters) {
    for (double a : sk_circle_curve_angles(circle.center, circle.r, k)) {
      out.push_back(normalize_angle(a));
    }
  }
  return out;
}

std::vector<double> sketch_trim_part2(const skcurve::Arc& arc, const std::vector<SkCurve>& cutters) {
  std::vector<double> out;
  for (const SkCurve& k : cutters) {
    for (double a : sk_circle_curve_angles(arc.center, arc.r, k)) {
      const double delta = normalize_angle(a - arc.start);
      // Hits at the arc's own ends are left out, so a neighbour that merely touches an end makes
      // no cut.
      if (delta > 1e-7 && delta < arc.sweep - 1e-7) {
        out.push_back(delta);
      }
    }
  }
  return out;
}

std::vector<double> sketch_trim_part3(const skcurve::Segment& line, const std::vector<SkCurve>& cutters) {
  std::vector<double> out;
  for (const SkCurve& k : cutters) {
    for (double t : sk_line_curve_params(line.p1, line.p2, k)) {
      // The margin is a fraction of the length: on a 100 mm line it is 1e-5 mm.
      if (t > 1e-7 && t < 0.9999999) {
        out.push_back(t);
      }
    }
  }
  return out;
}

std::vector<double> sketch_extend_line_part(const skcurve::Segment& line,
                                            const std::vector<SkCurve>& cutters) {
  std::vector<double> out;
  for (const SkCurve& k : cutters) {
    const std::vector<double> ts = sk_line_curve_params(line.p1, line.p2, k);
    out.insert(out.end(), ts.begin(), ts.end());
  }
  return out;
}

std::vector<double> sketch_trim_part4(std::vector<double> values) {
  // An empty list must leave here, because `kept` starts at 1 and the final resize would add an
  // element.
  if (values.size() < 2) {
    return values;
  }
  // strong_order ranks NaN too, whereas a plain < would break the ordering std::sort requires.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return std::is_lt(std::strong_order(a, b)); });
  std::size_t kept = 1;
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Compares with the last kept value, not the previous one: of 0, 0.6e-7 and 1.2e-7 the middle
    // one goes and the last stays.
    if (!(std::abs(values[i] - values[kept - 1]) < 1e-7)) {
      values[kept++] = values[i];
    }
  }
  values.resize(kept);
  return values;
}

} // namespace kovra::sketch
