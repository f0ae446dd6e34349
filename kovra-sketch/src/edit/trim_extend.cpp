/*
 * Trims a line, circle or arc at a click, and extends a line to the next curve ahead. Both express
 * the crossings with other curves as parameters along the edited one, choose those beside the
 * click or beyond the end, and turn them back into positions. Positions are checked before the
 * sketch is first written to, so a refusal leaves it untouched. A trim adds its new points first,
 * then changes the geometry, then drops an end point nobody uses. New points are newer than the
 * curve, so the change moves the curve to another id and the old one is spent.
 */
#include "kovra-sketch/src/edit/trim_extend.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kovra-sketch/src/edit/curve_intersect.hpp"
#include "kovra-sketch/src/edit/sketch_delete.hpp"
#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

struct Around {
  std::optional<double> below; // the largest cut smaller than the click
  std::optional<double> above; // the smallest cut greater than the click
};

Around cuts_around(const std::vector<double>& cuts, double g) {
  Around r;
  for (double c : cuts) {
    if (c < g) {
      r.below = c;
    } else if (c > g && !r.above) {
      r.above = c;
    }
  }
  return r;
}

void delete_one(SketchData& s, SkId id) {
  const SkId one[] = {id};
  sketch_delete_entities(s, one);
}

Vec2 on_circle(Vec2 c, double r, double angle) {
  return c + r * Vec2{std::cos(angle), std::sin(angle)};
}

// Every position the trim adds lies on the trimmed curve; checking them up front keeps the
// all-or-nothing promise even for curves far out at the edge of the number range.
bool all_finite(std::initializer_list<Vec2> ps) {
  return std::all_of(ps.begin(), ps.end(), [](Vec2 p) { return is_finite(p); });
}

SkId push_point(SketchData& s, Vec2 p) {
  // A failure would throw from value() in the middle of an edit.
  return sketch_add_point(s, p).value(); // positions are checked finite by the caller
}

bool trim_circle(SketchData& s, SkId id, const skcurve::Circle& k, Vec2 click) {
  const std::vector<double> cuts = sketch_trim_part4(sketch_trim_part(k, sketch_collect_curve_params(s, id)));
  // A single cut bounds no part of a closed curve, so the whole circle goes.
  if (cuts.size() < 2) {
    delete_one(s, id);
    return true;
  }
  const std::size_t n = cuts.size();
  const double l = normalize_angle(std::atan2(click.y - k.center.y, click.x - k.center.x));
  std::size_t j = 0;
  while (j < n && !(cuts[j] > l)) {
    ++j;
  }
  // Past the last cut the part around the click runs through angle 0 and ends at the first cut.
  if (j == n) {
    j = 0;
  }
  // The arc runs counter-clockwise from the cut after the click round to the cut before it. With
  // cuts at 1, 3 and 5 rad and a click at 4, it starts at 5, passes 0 and 1, and ends at 3.
  const Vec2 pa = on_circle(k.center, k.r, cuts[j]);
  const Vec2 pb = on_circle(k.center, k.r, cuts[(j + n - 1) % n]);
  if (!all_finite({pa, pb})) {
    return false;
  }
  const SkId c = std::get<geom::Circle>(s.entities[id - 1].geom).c;
  const SkId q1 = push_point(s, pa);
  const SkId q2 = push_point(s, pb);
  sketch_set_entity_geom(s, id, geom::Arc{c, q1, q2});
  return true;
}

bool trim_arc(SketchData& s, SkId id, const skcurve::Arc& k, Vec2 click) {
  const std::vector<double> cuts =
      sketch_trim_part4(sketch_trim_part2(k, sketch_collect_curve_params(s, id)));
  // Measured from the arc's start, like the cuts, so an arc passing angle 0 needs no special case:
  // start 5 and a click at 6 rad give 1.
  const double g = normalize_angle(std::atan2(click.y - k.center.y, click.x - k.center.x) - k.start);
  const Around around = cuts_around(cuts, g);
  // A copy, because adding points below can reallocate the entity list.
  const geom::Arc arc = std::get<geom::Arc>(s.entities[id - 1].geom);
  // A missing side gets the origin, which passes the finite check and is not used afterwards.
  const Vec2 p_below = around.below ? on_circle(k.center, k.r, k.start + *around.below) : Vec2{};
  const Vec2 p_above = around.above ? on_circle(k.center, k.r, k.start + *around.above) : Vec2{};
  if (!all_finite({p_below, p_above})) {
    return false;
  }
  // Must come before the geometry changes, while the constraints still name this id.
  sketch_retain_constraints(s, id);
  if (around.below && around.above) {
    const SkId q1 = push_point(s, p_below);
    const SkId q2 = push_point(s, p_above);
    const SkId x = sketch_set_entity_geom(s, id, geom::Arc{arc.c, arc.a, q1});
    // The second arc is always normal geometry, whatever the first one is (lines split below
    // keep the flag on both parts).
    s.entities.push_back(SkEntity{geom::Arc{arc.c, q2, arc.b}, false});
    // Ids are one above the list index, so the size right after the append is the new arc's id.
    const auto y = static_cast<SkId>(s.entities.size());
    (void)sketch_add_constraint(s, con::Equal{x, y});
  } else if (around.below) {
    const SkId q = push_point(s, p_below);
    sketch_set_entity_geom(s, id, geom::Arc{arc.c, arc.a, q});
    // Only after the arc has let go of its old end; before that the arc itself would count as a
    // user and keep the point.
    sketch_remove_point_if_orphaned(s, arc.b);
  } else if (around.above) {
    const SkId q = push_point(s, p_above);
    sketch_set_entity_geom(s, id, geom::Arc{arc.c, q, arc.b});
    sketch_remove_point_if_orphaned(s, arc.a);
  } else {
    delete_one(s, id);
  }
  return true;
}

bool trim_line(SketchData& s, SkId id, const skcurve::Segment& k, Vec2 click) {
  const std::vector<double> cuts =
      sketch_trim_part4(sketch_trim_part3(k, sketch_collect_curve_params(s, id)));
  const Vec2 d = k.p2 - k.p1;
  // The click projected onto the line, 0 at p1 and 1 at p2: from (0,0) to (10,0), a click at (4,3)
  // gives 0.4. The lower bound avoids dividing by zero on a line without length.
  const double g = dot(click - k.p1, d) / std::max(dot(d, d), 1e-18);
  const Around around = cuts_around(cuts, g);
  const geom::Line line = std::get<geom::Line>(s.entities[id - 1].geom);
  const Vec2 p_below = around.below ? k.p1 + *around.below * d : Vec2{};
  const Vec2 p_above = around.above ? k.p1 + *around.above * d : Vec2{};
  if (!all_finite({p_below, p_above})) {
    return false;
  }
  sketch_retain_constraints(s, id);
  if (around.below && around.above) {
    const SkId q1 = push_point(s, p_below);
    const SkId q2 = push_point(s, p_above);
    const SkId x = sketch_set_entity_geom(s, id, geom::Line{line.a, q1});
    // The flag is read through x, as the slot under the old id may be a tombstone by now.
    s.entities.push_back(SkEntity{geom::Line{q2, line.b}, s.entities[x - 1].construction});
    const auto y = static_cast<SkId>(s.entities.size());
    (void)sketch_add_constraint(s, con::Collinear{x, y});
  } else if (around.below) {
    const SkId q = push_point(s, p_below);
    sketch_set_entity_geom(s, id, geom::Line{line.a, q});
    sketch_remove_point_if_orphaned(s, line.b);
  } else if (around.above) {
    const SkId q = push_point(s, p_above);
    sketch_set_entity_geom(s, id, geom::Line{q, line.b});
    sketch_remove_point_if_orphaned(s, line.a);
  } else {
    delete_one(s, id);
  }
  return true;
}

} // namespace

bool sketch_trim(SketchData& s, SkId id, Vec2 click) {
  const std::optional<SkCurve> k = sketch_curve_of_entity(s, id);
  if (!k) {
    return false;
  }
  if (const auto* c = std::get_if<skcurve::Circle>(&*k)) {
    return trim_circle(s, id, *c, click);
  }
  if (const auto* a = std::get_if<skcurve::Arc>(&*k)) {
    return trim_arc(s, id, *a, click);
  }
  // std::get throws on any other kind, so a new curve kind needs its own branch above.
  return trim_line(s, id, std::get<skcurve::Segment>(*k), click);
}

std::expected<void, std::string> sketch_extend_line(SketchData& s, SkId id, Vec2 click) {
  const SkEntity* e = sketch_entity(s, id);
  const auto* line = e != nullptr ? std::get_if<geom::Line>(&e->geom) : nullptr;
  if (line == nullptr) {
    return std::unexpected<std::string>(kExtendOnlyLines);
  }
  const auto ends = sketch_line_endpoints(s, id);
  if (!ends) {
    return std::unexpected<std::string>(kExtendLineWithoutPoints);
  }
  const auto [p, q] = *ends;
  const bool move_b = length(click - q) < length(click - p);
  const SkId v = move_b ? line->b : line->a;
  // The line itself is one user, so two mean that something else would be dragged along. The
  // origin has no slot in the list to move.
  if (v == kOriginId || sketch_point_users(s, v).size() >= 2) {
    return std::unexpected<std::string>(kExtendEndShared);
  }
  std::optional<double> best;
  for (double t : sketch_extend_line_part(skcurve::Segment{p, q}, sketch_collect_curve_params(s, id))) {
    // With p at 0 and q at 1, the q end takes the smallest t beyond 1 and the p end the largest
    // below 0. The margin skips a curve the end already touches: of {-0.5, 1.0, 1.4, 2.0}, q goes
    // to 1.4 and p to -0.5.
    if (move_b ? t > 1.0 + 1e-7 && (!best || t < *best) : t < -1e-7 && (!best || t > *best)) {
      best = t;
    }
  }
  if (!best) {
    return std::unexpected<std::string>(kExtendNothingAhead);
  }
  const Vec2 to = p + *best * (q - p);
  if (!is_finite(to)) {
    return std::unexpected<std::string>(kNonFiniteNumber);
  }
  sketch_retain_constraints(s, id);
  // Moving the point itself leaves the line's geometry and all ids as they are, so nothing is
  // renumbered.
  std::get<geom::Point>(s.entities[v - 1].geom).p = to;
  return {};
}

} // namespace kovra::sketch
