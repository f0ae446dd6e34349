// Snapping and picking in the open sketch. They run on every pointer move, so each search is a
// plain pass over the entity list that allocates nothing but a spline's samples; distances are
// compared under the total order of doubles so that a NaN never wins and ties keep the earlier
// (lower) id.

#include "kovra-app/src/tools/sketch/input/snap.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
namespace geom = kovra::sketch::geom;

// Degrees in one radian (180 / π); the axis alignment in sketch_snap_point compares its angles in
// degrees.
constexpr double kDegPerRad = 57.29577951308232;

bool skipped(std::span<const SkId> skip, SkId id) {
  return std::ranges::find(skip, id) != skip.end();
}

// Strictly less, so a candidate at an equal distance does not displace the one already held;
// together with searches in rising id order this gives ties to the lower id.
bool nearer(double candidate, double best) {
  return std::strong_order(candidate, best) < 0;
}

// Null for an id without an entity and for an entity whose geometry is Deleted. A deleted entity
// keeps its place in the list, so every search has to go through this test. The pointer refers to
// the entity's own geometry, so do not hold it across an edit of the entity list.
const sk::SkGeom* live_geom(const sk::SketchData& d, SkId id) {
  const sk::SkEntity* e = sk::sketch_entity(d, id);
  return e && !std::holds_alternative<geom::Deleted>(e->geom) ? &e->geom : nullptr;
}

// The kinds listed here are those closest_on_geom can answer for; a new kind of curve has to be
// added to both, or the curve searches pass it over.
bool is_curve_geom(const sk::SkGeom& g) {
  return std::holds_alternative<geom::Line>(g) || std::holds_alternative<geom::Circle>(g) ||
         std::holds_alternative<geom::Arc>(g) || std::holds_alternative<geom::Spline>(g);
}

// The one nearest search: ids from 0 (the origin) to the last entity, `distance` giving none
// for an id that is no candidate.
template <class Distance>
std::optional<NearEntity> nearest(const sk::SketchData& d, std::span<const SkId> skip, Distance distance) {
  std::optional<NearEntity> best;
  // Entity ids start at 1 because 0 is the origin, so the last id equals the entity count and the
  // loop includes it: three entities give the ids 0, 1, 2 and 3.
  const auto count = static_cast<SkId>(d.entities.size());
  for (SkId id = 0; id <= count; ++id) {
    if (skipped(skip, id))
      continue;
    const std::optional<double> dist = distance(id);
    // The first candidate is taken whatever its distance; any limit on the range is applied
    // afterwards by within.
    if (dist && (!best || nearer(*dist, best->distance)))
      best = NearEntity{id, *dist};
  }
  return best;
}

// Projects p onto the line through a and b and clamps the parameter to the segment. For a = (0,
// 0), b = (10, 0) and p = (12, 3), t is 120 / 100 = 1.2, clamped to 1, and the result is b.
Vec2 segment_closest(Vec2 a, Vec2 b, Vec2 p) {
  const Vec2 ab = b - a;
  // The floor of 1e-18 keeps a segment of zero length from dividing 0 by 0: t becomes 0 and the
  // result is a.
  const double t = std::clamp(sk::dot(p - a, ab) / std::max(sk::dot(ab, ab), 1e-18), 0.0, 1.0);
  return a + ab * t;
}

// The counter-clockwise turn, in radians, from the direction `start` to the direction of p as seen
// from the centre. With start at 350° and p at 10°, the difference of -340° becomes 20°.
double angle_from(Vec2 centre, Vec2 p, double start) {
  double a = std::atan2(p.y - centre.y, p.x - centre.x) - start;
  a = std::fmod(a, 2.0 * std::numbers::pi);
  // fmod keeps the sign of its dividend, so a negative remainder is lifted by one full turn.
  if (a < 0.0)
    a += 2.0 * std::numbers::pi;
  return a;
}

// The point of a curve closest to p. None when a point that defines the curve has no position, and
// for geometry that is not a curve, points included.
std::optional<Vec2> closest_on_geom(const sk::SketchData& d, SkId id, const sk::SkGeom& g, Vec2 p) {
  if (std::holds_alternative<geom::Line>(g)) {
    const auto ends = sk::sketch_line_endpoints(d, id);
    if (!ends)
      return std::nullopt;
    return segment_closest(ends->first, ends->second, p);
  }
  if (const auto* c = std::get_if<geom::Circle>(&g)) {
    const auto centre = sk::sketch_point_pos(d, c->c);
    if (!centre)
      return std::nullopt;
    // With p exactly on the centre atan2(0, 0) gives 0, so the answer is the circle's point at
    // angle 0 rather than a failure.
    const double a = std::atan2(p.y - centre->y, p.x - centre->x);
    return *centre + Vec2{std::cos(a), std::sin(a)} * c->r;
  }
  if (const auto* arc = std::get_if<geom::Arc>(&g)) {
    const auto centre = sk::sketch_point_pos(d, arc->c);
    const auto start = sk::sketch_point_pos(d, arc->a);
    const auto end = sk::sketch_point_pos(d, arc->b);
    if (!centre || !start || !end)
      return std::nullopt;
    // The radius is measured from the start point; the end point only limits the sweep.
    const double radius = sk::length(*start - *centre);
    const double start_angle = std::atan2(start->y - centre->y, start->x - centre->x);
    // The arc runs counter-clockwise from a to b, and p faces it when its turn from the start is
    // no larger than the end's. From 350° to 80° the sweep is 90°: p at 10° has turned 20° and
    // projects onto the circle, p at 180° has turned 190° and gets the nearer end.
    if (angle_from(*centre, p, start_angle) <= angle_from(*centre, *end, start_angle)) {
      const double a = std::atan2(p.y - centre->y, p.x - centre->x);
      return *centre + Vec2{std::cos(a), std::sin(a)} * radius;
    }
    return sk::length(p - *start) < sk::length(p - *end) ? *start : *end;
  }
  if (const auto* spline = std::get_if<geom::Spline>(&g)) {
    std::vector<Vec2> positions;
    positions.reserve(spline->pts.size());
    for (SkId pt : spline->pts) {
      const auto q = sk::sketch_point_pos(d, pt);
      // One point without a position rejects the whole spline, since leaving it out would change
      // the curve's shape.
      if (!q)
        return std::nullopt;
      positions.push_back(*q);
    }
    // The distance is taken to the sampled polyline, so the result lies on a chord between samples
    // and not necessarily on the exact curve.
    const std::vector<Vec2> samples = sk::sketch_spline_points(positions);
    if (samples.size() < 2)
      return std::nullopt;
    const auto closest = polyline_closest_point(samples, p);
    return closest ? std::optional<Vec2>(closest->pos) : std::nullopt;
  }
  return std::nullopt;
}

// The origin and live point entities.
std::optional<Vec2> snap_point_at(const sk::SketchData& d, SkId id) {
  // The origin is accepted by its id alone, without the test for a live point entity.
  if (id != sk::kOriginId) {
    const sk::SkGeom* g = live_geom(d, id);
    if (!g || !std::holds_alternative<geom::Point>(*g))
      return std::nullopt;
  }
  return sk::sketch_point_pos(d, id);
}

std::optional<double> point_distance(const sk::SketchData& d, SkId id, Vec2 p) {
  const auto q = snap_point_at(d, id);
  return q ? std::optional<double>(sk::length(p - *q)) : std::nullopt;
}

std::optional<double> curve_distance(const sk::SketchData& d, SkId id, Vec2 p) {
  const sk::SkGeom* g = live_geom(d, id);
  if (!g || !is_curve_geom(*g))
    return std::nullopt;
  const auto closest = closest_on_geom(d, id, *g, p);
  return closest ? std::optional<double>(sk::length(p - *closest)) : std::nullopt;
}

// Whether the box from lo to hi lies at least r from p along x or along y: then every point of
// it lies at least r from p, and a search for something closer than r may pass it over. Bounds
// that are not numbers never tell.
bool box_beyond(Vec2 lo, Vec2 hi, Vec2 p, double r) {
  // Only a quick rejection. With p = (0, 0) and r = 2, a box starting at x = 3 is beyond. A box
  // whose nearest corner is (1.5, 1.5) is not, although that corner is 2.12 away, and the exact
  // distance then decides.
  return p.x - hi.x >= r || lo.x - p.x >= r || p.y - hi.y >= r || lo.y - p.y >= r;
}

// Whether no point of the curve can lie closer than r to p, judged from a box around it (a
// line's ends, the square around a circle, or around the circle an arc lies on). Splines are
// never judged.
bool curve_beyond(const sk::SketchData& d, const sk::SkGeom& g, Vec2 p, double r) {
  const auto square = [&](Vec2 c, double radius) {
    return box_beyond({c.x - radius, c.y - radius}, {c.x + radius, c.y + radius}, p, r);
  };
  if (const auto* l = std::get_if<geom::Line>(&g)) {
    const auto a = sk::sketch_point_pos(d, l->a), b = sk::sketch_point_pos(d, l->b);
    // With an end missing the answer is false, which leaves the line to curve_distance, where it
    // drops out as having no closest point.
    return a && b &&
           box_beyond({std::min(a->x, b->x), std::min(a->y, b->y)},
                      {std::max(a->x, b->x), std::max(a->y, b->y)}, p, r);
  }
  if (const auto* c = std::get_if<geom::Circle>(&g)) {
    const auto centre = sk::sketch_point_pos(d, c->c);
    // A negative radius would swap the low and high corners of the box, hence the absolute value.
    return centre && square(*centre, std::abs(c->r));
  }
  if (const auto* arc = std::get_if<geom::Arc>(&g)) {
    const auto centre = sk::sketch_point_pos(d, arc->c), start = sk::sketch_point_pos(d, arc->a);
    const auto end = sk::sketch_point_pos(d, arc->b);
    // Past the sweep the closest point is an end, and the end need not lie on the start's circle.
    if (!centre || !start || !end)
      return false;
    const double radius = sk::length(*start - *centre);
    return square(*centre, radius) && box_beyond(*end, *end, p, r);
  }
  return false;
}

// The limit is exclusive: something exactly r away is not found. The box tests reject with >= to
// match, so changing one means changing the other.
std::optional<SkId> within(const std::optional<NearEntity>& found, double r) {
  return found && found->distance < r ? std::optional<SkId>(found->id) : std::nullopt;
}

} // namespace

std::optional<NearEntity> sketch_nearest_point_from(const sk::SketchData& data, Vec2 p,
                                                    std::span<const SkId> skip) {
  return nearest(data, skip, [&](SkId id) { return point_distance(data, id, p); });
}

// A candidate passed over by its box lies at least r away: it could only have been the nearest
// when nothing lies closer than r, and then there is no answer either way.
std::optional<SkId> sketch_first_point_within(const sk::SketchData& data, Vec2 p, double r,
                                              std::span<const SkId> skip) {
  // The result is the nearest point within r, the lowest id on a tie, and not simply the first one
  // met.
  return within(nearest(data, skip,
                        [&](SkId id) -> std::optional<double> {
                          const auto q = snap_point_at(data, id);
                          // The point serves as a box of no size, which rejects far points by
                          // subtraction before any length is computed.
                          if (!q || box_beyond(*q, *q, p, r))
                            return std::nullopt;
                          return sk::length(p - *q);
                        }),
                r);
}

std::optional<NearEntity> sketch_nearest_curve_from(const sk::SketchData& data, Vec2 p,
                                                    std::span<const SkId> skip) {
  return nearest(data, skip, [&](SkId id) { return curve_distance(data, id, p); });
}

std::optional<SkId> sketch_first_curve_within(const sk::SketchData& data, Vec2 p, double r,
                                              std::span<const SkId> skip) {
  return within(nearest(data, skip,
                        [&](SkId id) -> std::optional<double> {
                          const sk::SkGeom* g = live_geom(data, id);
                          // The box test comes first because the exact distance costs more.
                          // Splines are sampled anew on each call, as curve_beyond never rules
                          // them out.
                          if (!g || !is_curve_geom(*g) || curve_beyond(data, *g, p, r))
                            return std::nullopt;
                          return curve_distance(data, id, p);
                        }),
                r);
}

std::optional<ClosestOnEntity> sketch_closest_on_entity(const sk::SketchData& data, SkId id, Vec2 p) {
  const sk::SkGeom* g = live_geom(data, id);
  if (!g)
    return std::nullopt;
  const auto closest = closest_on_geom(data, id, *g, p);
  if (!closest)
    return std::nullopt;
  return ClosestOnEntity{*closest, sk::length(p - *closest)};
}

std::optional<ClosestOnEntity> sketch_closest_on_entity(const SketchSession& session, SkId id, Vec2 p) {
  return sketch_closest_on_entity(session.data, id, p);
}

std::optional<ClosestOnEntity> polyline_closest_point(std::span<const Vec2> points, Vec2 p) {
  if (points.empty())
    return std::nullopt;
  if (points.size() == 1)
    return ClosestOnEntity{points[0], sk::length(p - points[0])};
  // From here there are at least two points and so at least one segment. At a corner shared by two
  // segments the distances tie and the earlier segment's result stays.
  std::optional<ClosestOnEntity> best;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Vec2 q = segment_closest(points[i], points[i + 1], p);
    const double dist = sk::length(p - q);
    if (!best || nearer(dist, best->distance))
      best = ClosestOnEntity{q, dist};
  }
  return best;
}

// Tries the targets in a fixed order: point, midpoint, curve, then grid or free position. The
// first three return at once, so alignment with `previous` never pulls the cursor off real
// geometry.
SketchSnap sketch_snap_point(const SketchSession& session, Vec2 cursor, double r,
                             std::optional<Vec2> previous) {
  const sk::SketchData& d = session.data;
  // The position can be read without a check, because the search yields only ids whose position it
  // has just found.
  if (const auto point = sketch_first_point_within(d, cursor, r, {}))
    return SketchSnap{SnapKind::point, *point, *sk::sketch_point_pos(d, *point), AxisHint::none};
  // Starts at 1 since the origin is no line. The first midpoint within r in id order ends the
  // search.
  for (SkId id = 1; id <= d.entities.size(); ++id) {
    const sk::SkGeom* g = live_geom(d, id);
    if (!g || !std::holds_alternative<geom::Line>(*g))
      continue;
    const auto ends = sk::sketch_line_endpoints(d, id);
    if (!ends)
      continue;
    const Vec2 mid = (ends->first + ends->second) * 0.5;
    if (sk::length(cursor - mid) < r)
      return SketchSnap{SnapKind::midpoint, id, mid, AxisHint::none};
  }
  // Curves get a tighter reach than points and midpoints: with r = 5, a point 4.2 away snaps while
  // a curve 4.2 away does not.
  if (const auto curve = sketch_nearest_curve_from(d, cursor, {}); curve && curve->distance < 0.8 * r) {
    if (const auto closest = sketch_closest_on_entity(d, curve->id, cursor))
      return SketchSnap{SnapKind::on_curve, curve->id, closest->pos, AxisHint::none};
  }

  SketchSnap snap{SnapKind::free, 0, cursor, AxisHint::none};
  // The step must be positive because it divides below. Grid snapping has no reach limit: with a
  // step of 5, the cursor (12.4, 7.6) goes to (10, 10).
  if (session.display.snap_to_grid && session.grid_step > 0.0) {
    const double step = session.grid_step;
    snap.pos = Vec2{std::round(cursor.x / step) * step, std::round(cursor.y / step) * step};
    snap.kind = SnapKind::grid;
  }
  if (previous) {
    const Vec2 delta = snap.pos - *previous;
    const double dist = sk::length(delta);
    // Close to the previous point the direction means little, so no alignment is tried there; this
    // also keeps a zero distance out of the division below.
    if (dist > r) {
      // The angle to the horizontal, from 0° to 90° whatever the quadrant. The cap at 1 guards
      // asin against a ratio rounded above it. An offset of (100, 5) gives about 2.9° and aligns;
      // (100, 8) gives about 4.6° and does not.
      const double angle = std::asin(std::min(std::abs(delta.y) / dist, 1.0)) * kDegPerRad;
      if (angle < 4.0) {
        // Only one coordinate is replaced, after the grid, so alignment outranks the grid in y
        // while x keeps its grid value. The kind stays as it was.
        snap.pos.y = previous->y;
        snap.axis = AxisHint::horizontal;
      } else if (angle > 86.0) {
        snap.pos.x = previous->x;
        snap.axis = AxisHint::vertical;
      }
    }
  }
  return snap;
}

// A point within r wins even over a closer curve; otherwise the ends of a line could hardly be
// picked, as the line passes through them. The origin can be returned too, since nothing is
// skipped.
std::optional<SkId> sketch_pick_entity(const SketchSession& session, Vec2 cursor, double r) {
  if (const auto point = sketch_first_point_within(session.data, cursor, r, {}))
    return point;
  return sketch_first_curve_within(session.data, cursor, r, {});
}

std::optional<SkId> sketch_pick_curve(const SketchSession& session, Vec2 cursor, double r) {
  return sketch_first_curve_within(session.data, cursor, r, {});
}

// Ties `point` to what it snapped to. The caller is not told whether the constraint was added.
void sketch_apply_snap_constraint(SketchSession& session, SkId point, SnapKind kind, SkId target) {
  switch (kind) {
  case SnapKind::point:
    // sketch_point_for_snap hands back the target itself for a point snap, and a point needs no
    // constraint to coincide with itself.
    if (target != point)
      (void)session_add_constraint(session, sk::con::Coincident{target, point}, true);
    return;
  case SnapKind::midpoint:
    (void)session_add_constraint(session, sk::con::Midpoint{point, target}, true);
    return;
  case SnapKind::on_curve: {
    // A point that already defines the curve lies on it by construction.
    if (const sk::SkGeom* g = live_geom(session.data, target)) {
      const std::vector<SkId> own = sk::sk_geom_point_ids(*g);
      if (std::ranges::find(own, point) != own.end())
        return;
    }
    (void)session_add_constraint(session, sk::con::Coincident{point, target}, true);
    return;
  }
  // These positions belong to no entity, so there is nothing to tie the point to.
  case SnapKind::free:
  case SnapKind::grid:
    return;
  }
}

SkId sketch_nearest_of_four(const SketchSession& session, const std::array<SkId, 4>& ids, Vec2 p) {
  SkId best = ids[0];
  double best_distance = std::numeric_limits<double>::infinity();
  bool first = true;
  for (SkId id : ids) {
    const auto q = sk::sketch_point_pos(session.data, id);
    const double dist = q ? sk::length(p - *q) : 0.0;
    if (first || nearer(dist, best_distance)) {
      best = id;
      best_distance = dist;
      first = false;
    }
  }
  return best;
}

// A point snap reuses the existing point; any other kind adds a new one at the snapped position,
// and the flag tells the two apart. The new point is not yet tied to its target:
// sketch_apply_snap_constraint does that. If adding fails, a default SnapPoint is returned.
SnapPoint sketch_point_for_snap(SketchSession& session, const SketchSnap& snap) {
  if (snap.kind == SnapKind::point)
    return SnapPoint{snap.target, false};
  const auto id = sk::sketch_add_point(session.data, snap.pos);
  return id ? SnapPoint{*id, true} : SnapPoint{};
}

// Ids that are neither the origin nor a live point are left out, so the result can be shorter than
// `ids` and its indexes need not match. Use sketch_point_positions_ids where each position must
// stay with its id.
std::vector<Vec2> sketch_point_positions(const sk::SketchData& data, std::span<const SkId> ids) {
  std::vector<Vec2> out;
  for (SkId id : ids) {
    if (const auto p = snap_point_at(data, id))
      out.push_back(*p);
  }
  return out;
}

std::vector<std::pair<SkId, Vec2>> sketch_point_positions_ids(const sk::SketchData& data,
                                                              std::span<const SkId> ids) {
  std::vector<std::pair<SkId, Vec2>> out;
  for (SkId id : ids) {
    if (const auto p = snap_point_at(data, id))
      out.emplace_back(id, *p);
  }
  return out;
}

// Corner k lies at k · 45° counter-clockwise from the x direction, and `last` is excluded: 0 to 8
// gives the eight corners once, 0 to 9 repeats the first to close the outline.
std::vector<Vec2> octagon_points(Vec2 centre, double radius, int first, int last) {
  std::vector<Vec2> out;
  for (int k = first; k < last; ++k) {
    const double a = k * std::numbers::pi / 4.0;
    out.push_back(centre + Vec2{std::cos(a), std::sin(a)} * radius);
  }
  return out;
}

std::vector<Vec2> plane_project_points(const core::PlaneFrame& plane,
                                       std::span<const std::array<float, 3>> points) {
  const std::array<double, 3> n{plane[3], plane[4], plane[5]};
  const std::array<double, 3> x{plane[6], plane[7], plane[8]};
  // The plane's second axis is normal × x direction, the same as in the screen mapping, so both
  // give the same v. The part of each point along the normal is dropped.
  const std::array<double, 3> y{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2],
                                n[0] * x[1] - n[1] * x[0]};
  std::vector<Vec2> out;
  out.reserve(points.size());
  for (const auto& p : points) {
    const std::array<double, 3> d{p[0] - plane[0], p[1] - plane[1], p[2] - plane[2]};
    out.push_back(Vec2{d[0] * x[0] + d[1] * x[1] + d[2] * x[2], d[0] * y[0] + d[1] * y[1] + d[2] * y[2]});
  }
  return out;
}

void u32_list_remove(std::vector<SkId>& list, SkId id) {
  std::erase(list, id);
}

std::vector<EdgePolyline> edge_polylines_of_picks(std::span<const BodyView* const> bodies, std::uint64_t body,
                                                  std::uint32_t edge) {
  std::vector<EdgePolyline> out;
  for (const BodyView* b : bodies) {
    if (!b || b->id != body)
      continue;
    // Edges and their ids are matched by index, and the loop stops at the shorter list. Several
    // polylines may carry the same id, and each adds its own entry.
    for (std::size_t i = 0; i < b->edges.size() && i < b->edge_ids.size(); ++i) {
      const Polyline& line = b->edges[i];
      if (b->edge_ids[i] != edge || line.empty())
        continue;
      // A closed edge (a circle, a closed spline) is sampled with its start repeated at its end.
      const Vec3f& first = line.front();
      const Vec3f& last = line.back();
      const float dx = first[0] - last[0], dy = first[1] - last[1], dz = first[2] - last[2];
      // Closed means the ends lie less than 1e-6 apart, compared as squares (1e-12). At least
      // three samples are required, so a tiny two-point edge does not count as a loop.
      out.push_back(EdgePolyline{line, line.size() >= 3 && dx * dx + dy * dy + dz * dz < 1e-12f});
    }
  }
  return out;
}

std::optional<std::size_t> sketch_selection_position(const SketchSession& session,
                                                     const SketchItemRef& item) {
  for (std::size_t i = 0; i < session.selection.size(); ++i) {
    const SketchItemRef& s = session.selection[i];
    if (s.kind != item.kind)
      continue;
    // Items of kind 0 are identified by entity id, the others by index. The pick code leaves the
    // unused field at 0, so comparing that one would match unrelated items.
    if (item.kind == 0 ? s.id == item.id : s.index == item.index)
      return i;
  }
  return std::nullopt;
}

} // namespace kovra::app::tools::sketch
