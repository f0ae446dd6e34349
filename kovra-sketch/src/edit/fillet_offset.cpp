/*
 * Rounds a corner between two lines with a tangent arc, and builds offset copies of lines, circles
 * and arcs. The fillet edits the sketch directly, so its checks run before the first change. The
 * offset works on a copy that replaces the sketch only on success: lines are shifted first, then
 * joined through a shared cache of corner points, and circles and arcs follow in a second pass.
 */
#include "kovra-sketch/src/edit/fillet_offset.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kovra-core/src/fail.hpp"
#include "kovra-sketch/src/edit/curve_intersect.hpp"
#include "kovra-sketch/src/edit/sketch_delete.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

// The lower bound on the divisor turns a zero vector into zero instead of NaN.
Vec2 unit(Vec2 v) {
  return v * (1.0 / std::max(length(v), 1e-12));
}

} // namespace

std::expected<SkId, std::string> sketch_fillet_corner(SketchData& s, SkId o, double r) {
  if (!(std::isfinite(r) && r > 0)) {
    return core::fail(kFilletRadiusNotPositive);
  }
  std::vector<SkId> lines;
  // Only lines count towards the two that are needed; other entities using the point are ignored.
  for (SkId u : sketch_point_users(s, o)) {
    if (std::holds_alternative<geom::Line>(s.entities[u - 1].geom)) {
      lines.push_back(u);
    }
  }
  if (lines.size() != 2) {
    return core::fail(kFilletNeedsTwoLines);
  }
  const std::optional<Vec2> corner = sketch_point_pos(s, o);
  if (!corner) {
    return core::fail(kFilletCornerNotPoint);
  }
  const Vec2 c0 = *corner;
  geom::Line line[2];
  Vec2 far[2];
  for (int i = 0; i < 2; ++i) {
    // Copies keep the original ends available after the entities are rewritten below.
    line[i] = std::get<geom::Line>(s.entities[lines[i] - 1].geom);
    const auto f = sketch_point_pos(s, line[i].a == o ? line[i].b : line[i].a);
    if (!f) {
      return core::fail(kFilletFarEndNotPoint);
    }
    far[i] = *f;
  }
  const Vec2 u1 = unit(far[0] - c0), u2 = unit(far[1] - c0);
  // Half the angle between the lines; the clamp keeps a rounded dot product inside the domain of
  // acos.
  const double h = std::acos(std::clamp(dot(u1, u2), -1.0, 1.0)) / 2.0;
  // The upper bound is π/2 - 0.001. Lines folded onto each other or running straight through the
  // corner are refused, since tan or sin would approach zero, or the tangent points would sink
  // into the corner.
  if (h < 0.001 || h > 1.5697963267948967) {
    return core::fail(kFilletParallel);
  }
  // Distance from the corner to each tangent point. At a right angle h is 45°, so r = 5 gives k =
  // 5 and a centre about 7.07 along the bisector. Each line must be longer than k, or nothing of
  // it would remain.
  const double k = r / std::tan(h);
  if (k >= length(far[0] - c0) - 1e-7 || k >= length(far[1] - c0) - 1e-7) {
    return core::fail(kFilletRadiusTooLarge);
  }
  const Vec2 t1 = c0 + k * u1, t2 = c0 + k * u2;
  const Vec2 centre = c0 + (r / std::sin(h)) * unit(u1 + u2);
  if (!is_finite(t1) || !is_finite(t2) || !is_finite(centre)) {
    return core::fail(kNonFiniteNumber);
  }

  const SkId q[2] = {sketch_add_point(s, t1).value(), sketch_add_point(s, t2).value()};
  SkId moved[2];
  for (int i = 0; i < 2; ++i) {
    sketch_retain_constraints(s, lines[i]);
    // Only the end at the corner is replaced, so each line keeps its direction from a to b.
    const geom::Line g = line[i].a == o ? geom::Line{q[i], line[i].b} : geom::Line{line[i].a, q[i]};
    // The returned id, not the old one, is what the tangent constraints below refer to.
    moved[i] = sketch_set_entity_geom(s, lines[i], g);
  }
  // Arcs run counter-clockwise from their first end, so the order of the ends decides between the
  // short arc and its complement. For lines along +x and +y from the origin with r = 5, the cross
  // product is -25, and the arc starts at (0,5) and ends at (5,0).
  const bool ccw = cross(t1 - centre, t2 - centre) > 0;
  const SkId arc = sketch_add_arc_with_center(s, centre, ccw ? q[0] : q[1], ccw ? q[1] : q[0]).value().arc;
  (void)sketch_add_constraint(s, con::Tangent{moved[0], arc});
  (void)sketch_add_constraint(s, con::Tangent{moved[1], arc});
  // Comes last, once neither line ends at the corner any more.
  sketch_remove_point_if_orphaned(s, o);
  return arc;
}

std::vector<OffsetSegment> sketch_offset_entities_part(const SketchData& s, std::span<const SkId> ids,
                                                       double d) {
  std::vector<OffsetSegment> out;
  for (SkId id : ids) {
    const auto ends = sketch_line_endpoints(s, id);
    if (!ends) {
      continue;
    }
    const auto [p, q] = *ends;
    const Vec2 delta = q - p;
    // Left normal of the direction a to b, scaled to d: a line from (0,0) to (10,0) with d = 2
    // moves to y = 2, and a negative d moves it to the right.
    const Vec2 offset = d * Vec2{-delta.y, delta.x} * (1.0 / std::max(length(delta), 1e-12));
    const auto& line = std::get<geom::Line>(s.entities[id - 1].geom);
    // The original point ids travel along so that shared corners can be recognised later; the ends
    // are not joined yet.
    out.push_back(OffsetSegment{p + offset, id, line.a, line.b, q + offset});
  }
  return out;
}

SkId offset_corner_point(SketchData& s, const std::vector<OffsetSegment>& segments,
                         std::map<SkId, SkId>& cache, SkId o, const OffsetSegment& current, bool at_start) {
  // Keyed by the original point, so lines that met there share one new point.
  if (const auto it = cache.find(o); it != cache.end()) {
    return it->second;
  }
  Vec2 at = at_start ? current.start : current.end;
  // With more than two lines at a point, the first other one in the list decides the corner.
  const auto other = std::find_if(segments.begin(), segments.end(), [&](const OffsetSegment& g) {
    return g.line != current.line && (g.a == o || g.b == o);
  });
  if (other != segments.end()) {
    const Vec2 d = current.end - current.start;
    const Vec2 e = other->end - other->start;
    const double den = cross(d, e);
    if (std::abs(den) > 1e-12) {
      // Meeting point of the two unbounded offset lines, which lengthens or shortens them as
      // needed. Lines (0,0)-(10,0) and (10,0)-(10,10) with d = 2 give a factor of 0.8 and the
      // corner (8,2). Parallel neighbours keep the plain shifted end.
      at = current.start + (cross(other->start - current.start, e) / den) * d;
    } else if (const auto ts = sk_line_curve_params(current.start, current.end,
                                                    skcurve::Segment{other->start, other->end});
               !ts.empty()) {
      at = current.start + ts.front() * d;
    }
  }
  // The caller runs on a working copy and checks every position it adds for finiteness.
  s.entities.push_back(SkEntity{geom::Point{at}, false});
  const auto id = static_cast<SkId>(s.entities.size());
  cache.emplace(o, id);
  return id;
}

std::expected<std::vector<SkId>, std::string> sketch_offset_entities(SketchData& s, std::span<const SkId> ids,
                                                                     double d) {
  if (!(std::isfinite(d) && std::abs(d) > 1e-7)) {
    return core::fail(kOffsetZeroDistance);
  }
  // Everything is built on a copy: a circle or arc that cannot be offset must not leave the
  // lines and curves before it behind in the sketch.
  SketchData w = s;
  // All lines are shifted before any is added, because a corner may need a neighbour that comes
  // later in the list.
  const std::vector<OffsetSegment> segments = sketch_offset_entities_part(w, ids, d);
  std::vector<SkId> result;
  std::map<SkId, SkId> cache;
  for (const OffsetSegment& g : segments) {
    const SkId a = offset_corner_point(w, segments, cache, g.a, g, true);
    const SkId b = offset_corner_point(w, segments, cache, g.b, g, false);
    const SkId n = sketch_add_line(w, a, b);
    (void)sketch_add_constraint(w, con::Parallel{n, g.line});
    (void)sketch_add_constraint(w, con::Distance{g.line, n, std::abs(d)});
    result.push_back(n);
  }
  for (SkId id : ids) {
    const SkEntity* e = sketch_entity(w, id);
    if (e == nullptr) {
      continue;
    }
    if (const auto* c = std::get_if<geom::Circle>(&e->geom)) {
      // A positive d enlarges and a negative one shrinks, whatever the direction of the
      // neighbouring lines.
      const double r = c->r + d;
      if (r <= 1e-7) {
        return core::fail(kOffsetCircleNegative);
      }
      // Copied before the push, which may reallocate the list that `c` points into; the new circle
      // shares the old centre point.
      const SkId centre = c->c;
      w.entities.push_back(SkEntity{geom::Circle{centre, r}, false});
      result.push_back(static_cast<SkId>(w.entities.size()));
    } else if (const auto* arc = std::get_if<geom::Arc>(&e->geom)) {
      const geom::Arc g = *arc;
      const auto m = sketch_point_pos(w, g.c);
      if (!m) {
        return core::fail(kOffsetArcCentre);
      }
      const auto pa = sketch_point_pos(w, g.a), pb = sketch_point_pos(w, g.b);
      if (!pa || !pb) {
        return core::fail(kOffsetArcPoint);
      }
      const double r = length(*pa - *m) + d;
      if (r <= 1e-7) {
        return core::fail(kOffsetArcNegative);
      }
      const double ta = std::atan2(pa->y - m->y, pa->x - m->x);
      const double tb = std::atan2(pb->y - m->y, pb->x - m->x);
      // The new ends keep their angles about the shared centre, so the sweep is unchanged; the
      // radius is measured at a.
      const Vec2 na = *m + r * Vec2{std::cos(ta), std::sin(ta)};
      const Vec2 nb = *m + r * Vec2{std::cos(tb), std::sin(tb)};
      const auto qa = sketch_add_point(w, na);
      // Carries over the error of the first point, so one check covers both.
      const auto qb = qa ? sketch_add_point(w, nb) : qa;
      if (!qb) {
        return std::unexpected(qb.error());
      }
      w.entities.push_back(SkEntity{geom::Arc{g.c, *qa, *qb}, false});
      result.push_back(static_cast<SkId>(w.entities.size()));
    }
  }
  if (result.empty()) {
    return core::fail(kOffsetNothing);
  }
  // Scans just the entities appended by this call, including corner points that were pushed
  // unchecked.
  for (std::size_t i = s.entities.size(); i < w.entities.size(); ++i) {
    if (const auto* p = std::get_if<geom::Point>(&w.entities[i].geom); p != nullptr && !is_finite(p->p)) {
      return core::fail(kNonFiniteNumber);
    }
  }
  s = std::move(w);
  return result;
}

} // namespace kovra::sketch
