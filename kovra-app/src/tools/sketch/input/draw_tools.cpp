// The drawing tools' shapes. Each completed shape is one edit: a snapshot, the builder of the
// sketch model, construction flags, a solve, the quiet constraints that keep the snapped clicks
// where the user saw them, the typed dimensions, and one history entry. A shape the clicks make
// degenerate is dropped before anything is built.

#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-app/src/app/shared_ui.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-app/src/tools/sketch/input/typed_values.hpp"
#include "kovra-core/src/number_text.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
namespace geom = kovra::sketch::geom;

// Lengths, distances and radii at or under this count as nothing in the shape builders, so a shape
// whose clicks fall together is refused before the model changes.
constexpr double kTiny = 1e-6;

// Marks the given entities when construction mode is on and leaves them alone when it is off. The
// callers pass curves, or the lone point of the point tool, so a shape's corner and centre points
// keep their own flag.
void set_construction(SketchSession& s, std::span<const SkId> ids) {
  if (!s.display.construction)
    return;
  for (SkId id : ids) {
    // Ids count from 1, so entity n sits in slot n - 1. An id of 0 would wrap below zero without
    // this check.
    if (id >= 1 && id <= s.data.entities.size())
      s.data.entities[id - 1].construction = true;
  }
}

// Ties a built point to what its click snapped to; a click that carries no snap kind adds nothing.
// The builders call it after the solve, when the shape's points have their solved positions.
void keep_snap(SketchSession& s, SkId point, const SketchSnap& click) {
  if (click.kind)
    sketch_apply_snap_constraint(s, point, *click.kind, click.target);
}

// An empty kind compares unequal to every kind, so a click without a snap gives false.
bool snapped_to_point(const SketchSnap& click) {
  return click.kind == SnapKind::point;
}

// The centre of the circle through three points, or none when no such circle can be found, as with
// points on one line. Callers either refuse the shape or fall back to straight segments.
std::optional<Vec2> circumcentre(Vec2 a, Vec2 b, Vec2 c) {
  const auto centre = circle_through_three_points({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
  return centre ? std::optional<Vec2>(Vec2{(*centre)[0], (*centre)[1]}) : std::nullopt;
}

// A clicked point on a new circle: a click that snapped to a point keeps that point on the rim.
void keep_on_circle(SketchSession& s, SkId circle, const SketchSnap& click) {
  if (snapped_to_point(click))
    (void)session_add_constraint(s, con::Coincident{click.target, circle}, true);
}

// What a completed shape leaves to the common end of the edit; none when it is refused.
struct Built {
  std::vector<PendingDimension> pending;
};

// Two clicks make a rectangle, as opposite corners or, when centred, as the centre and a corner.
// Both ways fill the same `rect`, so everything after the branch works on one set of line and
// point ids.
std::optional<Built> build_rect2(SketchSession& s, std::span<const SketchSnap> p, bool centred) {
  // Both sides need some length: clicks at (0, 0) and (10, 0) differ in x but not in y and make
  // nothing.
  if (std::abs(p[0].pos.x - p[1].pos.x) < kTiny || std::abs(p[0].pos.y - p[1].pos.y) < kTiny)
    return std::nullopt;
  sk::RectIds rect;
  std::optional<SkId> centre;
  if (centred) {
    auto ids = sk::sketch_add_rectangle(s.data, p[0].pos, p[1].pos);
    if (!ids)
      return std::nullopt;
    rect.lines = ids->lines;
    rect.points = ids->points;
    centre = ids->centre;
  } else {
    auto ids = sk::sketch_add_rect_lines(s.data, p[0].pos, p[1].pos);
    if (!ids)
      return std::nullopt;
    rect = *ids;
  }
  set_construction(s, rect.lines);
  session_resolve(s);
  if (centre) {
    keep_snap(s, *centre, p[0]);
  } else {
    // The clicked corner is found by position, so the result does not depend on which way the user
    // went across the rectangle or in which order the builder lists its corners.
    keep_snap(s, sketch_nearest_of_four(s, rect.points, p[0].pos), p[0]);
  }
  keep_snap(s, sketch_nearest_of_four(s, rect.points, p[1].pos), p[1]);
  return Built{{{0, con::Length{rect.lines[0], {}}}, {1, con::Length{rect.lines[1], {}}}}};
}

// The first two clicks are one side and the third gives the extent away from it. The base must
// have length and the third click must lie off its line, or the rectangle would be flat.
std::optional<Built> build_rect3(SketchSession& s, std::span<const SketchSnap> p) {
  if (sk::length(p[1].pos - p[0].pos) < kTiny ||
      sk::sketch_point_line_distance(p[2].pos, p[0].pos, p[1].pos) < kTiny)
    return std::nullopt;
  auto ids = sk::sketch_add_rect_variant(s.data, p[0].pos, p[1].pos, p[2].pos);
  if (!ids)
    return std::nullopt;
  set_construction(s, ids->lines);
  session_resolve(s);
  // The first two corners are tied to their clicks. The third click gets no constraint, as it is
  // used for its distance from the base and need not lie on a corner.
  keep_snap(s, ids->points[0], p[0]);
  keep_snap(s, ids->points[1], p[1]);
  if (p[0].axis == AxisHint::horizontal || p[1].axis == AxisHint::horizontal)
    (void)session_add_constraint(s, con::Horizontal{ids->lines[0]}, true);
  return Built{{{0, con::Length{ids->lines[0], {}}}, {1, con::Length{ids->lines[1], {}}}}};
}

// Three ways to a centre and radius, then one common path. Circle takes the centre and a rim
// point, Circle2 the two ends of a diameter, and the remaining kind three rim points.
std::optional<Built> build_circle(SketchSession& s, std::span<const SketchSnap> p, SketchToolKind kind) {
  Vec2 centre;
  double r = 0.0;
  if (kind == SketchToolKind::Circle) {
    centre = p[0].pos;
    r = sk::length(p[1].pos - p[0].pos);
  } else if (kind == SketchToolKind::Circle2) {
    // Clicks at (0, 0) and (6, 8) give the centre (3, 4) and the radius 10 / 2 = 5.
    centre = (p[0].pos + p[1].pos) * 0.5;
    r = sk::length(p[1].pos - p[0].pos) / 2.0;
  } else {
    const auto c = circumcentre(p[0].pos, p[1].pos, p[2].pos);
    if (!c)
      return std::nullopt;
    centre = *c;
    r = sk::length(p[0].pos - centre);
  }
  // Written as a negated comparison so that a radius that is not a number is refused too.
  if (!(r > kTiny))
    return std::nullopt;
  auto ids = sk::sketch_add_circle(s.data, centre, r);
  if (!ids)
    return std::nullopt;
  set_construction(s, std::span<const SkId>(&ids->circle, 1));
  session_resolve(s);
  // With Circle the first click is the centre and the second lies on the rim; with the other kinds
  // every click lies on the rim.
  if (kind == SketchToolKind::Circle) {
    keep_snap(s, ids->centre, p[0]);
    keep_on_circle(s, ids->circle, p[1]);
  } else {
    for (const SketchSnap& click : p)
      keep_on_circle(s, ids->circle, click);
  }
  return Built{{{0, con::Diameter{ids->circle, {}}}}};
}

// The first two clicks are the arc's ends and the third is a point it passes through. The ends are
// added as points first, because the arc is built from point ids.
std::optional<Built> build_arc3(SketchSession& s, std::span<const SketchSnap> p) {
  const auto centre = circumcentre(p[0].pos, p[1].pos, p[2].pos);
  if (!centre || !(sk::length(p[0].pos - *centre) > kTiny) || !(sk::length(p[1].pos - *centre) > kTiny))
    return std::nullopt;
  const auto a = sk::sketch_add_point(s.data, p[0].pos);
  // If the first point fails, its empty result is passed on and no second point is tried. A point
  // already added when a later step fails is removed by the snapshot restore in
  // sketch_draw_tool_click.
  const auto b = a ? sk::sketch_add_point(s.data, p[1].pos) : a;
  if (!a || !b)
    return std::nullopt;
  // Arcs run counter-clockwise: the one through the third click starts at whichever end that asks.
  const Vec2 d1 = p[1].pos - p[0].pos;
  const Vec2 d2 = p[2].pos - p[0].pos;
  // The cross product of d1 and d2 is positive when the third click lies left of the way from a to
  // b. For a = (0, 0), b = (2, 0) and a third click at (1, 1) it is 2 > 0, so the
  // counter-clockwise arc over the top must run from b to a.
  const bool reversed = d2.y * d1.x > d2.x * d1.y;
  auto ids = reversed ? sk::sketch_add_arc_with_center(s.data, *centre, *b, *a)
                      : sk::sketch_add_arc_with_center(s.data, *centre, *a, *b);
  if (!ids)
    return std::nullopt;
  set_construction(s, std::span<const SkId>(&ids->arc, 1));
  session_resolve(s);
  keep_snap(s, *a, p[0]);
  keep_snap(s, *b, p[1]);
  return Built{};
}

// The clicks are the centre, the start and the end. Both outer clicks must be away from the
// centre, since otherwise they give no direction from it.
std::optional<Built> build_arc_center(SketchSession& s, std::span<const SketchSnap> p) {
  if (!(sk::length(p[1].pos - p[0].pos) > kTiny) || !(sk::length(p[2].pos - p[0].pos) > kTiny))
    return std::nullopt;
  auto ids = sk::sketch_add_center_arc(s.data, p[0].pos, p[1].pos, p[2].pos);
  if (!ids)
    return std::nullopt;
  set_construction(s, std::span<const SkId>(&ids->arc, 1));
  session_resolve(s);
  keep_snap(s, ids->centre, p[0]);
  keep_snap(s, ids->start, p[1]);
  keep_snap(s, ids->end, p[2]);
  return Built{};
}

std::optional<Built> build_polygon(SketchSession& s, std::span<const SketchSnap> p) {
  if (sk::length(p[1].pos - p[0].pos) < kTiny)
    return std::nullopt;
  auto ids =
      sk::sketch_add_polygon(s.data, p[0].pos, p[1].pos, sk::sketch_polygon_sides(s.tool.polygon_sides));
  if (!ids)
    return std::nullopt;
  set_construction(s, ids->lines);
  session_resolve(s);
  // The builder's result names the circle but the snap needs its centre point, so that id is read
  // from the circle entity.
  const auto& circle = std::get<geom::Circle>(s.data.entities[ids->circle - 1].geom);
  keep_snap(s, circle.c, p[0]);
  return Built{{{0, con::Diameter{ids->circle, {}}}}};
}

std::optional<Built> build_slot(SketchSession& s, std::span<const SketchSnap> p) {
  // The third click counts by its distance from the line through the first two: with (0, 0), (10,
  // 0) and (4, 3) the value is 3, wherever along the line the click was.
  const double w = sk::sketch_point_line_distance(p[2].pos, p[0].pos, p[1].pos);
  if (w < kTiny || sk::length(p[1].pos - p[0].pos) < kTiny)
    return std::nullopt;
  auto ids = sk::sketch_add_slot(s.data, p[0].pos, p[1].pos, w);
  if (!ids)
    return std::nullopt;
  set_construction(s, ids->sides);
  set_construction(s, ids->arcs);
  session_resolve(s);
  keep_snap(s, ids->centres[0], p[0]);
  keep_snap(s, ids->centres[1], p[1]);
  return Built{};
}

std::optional<Built> build_point(SketchSession& s, std::span<const SketchSnap> p) {
  // A click on an existing point is refused, so that no second point is stacked on it and no
  // history entry is made.
  if (snapped_to_point(p[0]))
    return std::nullopt;
  const auto id = sk::sketch_add_point(s.data, p[0].pos);
  if (!id)
    return std::nullopt;
  set_construction(s, std::span<const SkId>(&*id, 1));
  session_resolve(s);
  keep_snap(s, *id, p[0]);
  return Built{};
}

// Each builder indexes its clicks without checking, so a kind listed here needs a count in
// sketch_draw_tool_clicks that covers the highest index its builder reads.
std::optional<Built> build(SketchSession& s, SketchToolKind kind, std::span<const SketchSnap> p) {
  switch (kind) {
  case SketchToolKind::Rect2:
    return build_rect2(s, p, false);
  case SketchToolKind::RectCenter:
    return build_rect2(s, p, true);
  case SketchToolKind::Rect3:
    return build_rect3(s, p);
  case SketchToolKind::Circle:
  case SketchToolKind::Circle2:
  case SketchToolKind::Circle3:
    return build_circle(s, p, kind);
  case SketchToolKind::Arc3:
    return build_arc3(s, p);
  case SketchToolKind::ArcCenter:
    return build_arc_center(s, p);
  case SketchToolKind::Polygon:
    return build_polygon(s, p);
  case SketchToolKind::Slot:
    return build_slot(s, p);
  case SketchToolKind::Point:
    return build_point(s, p);
  default:
    return std::nullopt;
  }
}

// The first live line other than `except` that ends at `point`.
std::optional<SkId> line_ending_at(const sk::SketchData& d, SkId point, SkId except) {
  for (SkId id = 1; id <= d.entities.size(); ++id) {
    const auto* line = std::get_if<geom::Line>(&d.entities[id - 1].geom);
    if (id != except && line && (line->a == point || line->b == point))
      return id;
  }
  return std::nullopt;
}

} // namespace

std::size_t sketch_draw_tool_clicks(SketchToolKind kind) noexcept {
  switch (kind) {
  case SketchToolKind::Rect2:
  case SketchToolKind::RectCenter:
  case SketchToolKind::Circle:
  case SketchToolKind::Circle2:
  case SketchToolKind::Polygon:
    return 2;
  case SketchToolKind::Rect3:
  case SketchToolKind::Circle3:
  case SketchToolKind::Arc3:
  case SketchToolKind::ArcCenter:
  case SketchToolKind::Slot:
    return 3;
  case SketchToolKind::Point:
    return 1;
  default:
    return 0;
  }
}

// Until the tool has its clicks this returns and leaves them stored. Then they are moved out
// before building, so a refused shape also starts over from no clicks.
void sketch_draw_tool_click(SketchSession& session) {
  const SketchToolKind kind = session.tool.kind;
  const std::size_t needed = sketch_draw_tool_clicks(kind);
  if (needed == 0 || session.tool.points.size() < needed)
    return;
  const std::vector<SketchSnap> clicks = std::move(session.tool.points);
  session.tool.points.clear();
  SketchSnapshot snapshot = session_snapshot(session);
  const std::optional<Built> built = build(session, kind, clicks);
  if (!built) {
    // A refusal may come before anything was added or halfway through, so the session is put back
    // only when it differs from the snapshot.
    if (session_snapshot(session) != snapshot)
      session_restore(session, snapshot);
    return;
  }
  session_add_typed_dimensions(session, built->pending, session.tool.dyn_text);
  // The history takes the state from before the build, and takes it last, so one undo removes the
  // shape with its constraints and dimensions.
  session_history(session, std::move(snapshot));
}

// With no chain running, the first click is just stored and adds no point to the sketch. Later
// clicks each make one segment and one history entry, starting from chain_end or, for the first
// segment, from the stored click.
void sketch_line_tool_click(SketchSession& session, const SketchSnap& click) {
  SketchToolState& tool = session.tool;
  if (tool.points.empty() && !tool.chain_active) {
    tool.points = {click};
    return;
  }
  // Taken before sketch_point_for_snap, which may add points, so that a refused segment leaves
  // none behind.
  SketchSnapshot snapshot = session_snapshot(session);
  const bool first_segment = !tool.chain_active;
  SkId start = tool.chain_end;
  std::optional<SketchSnap> start_snap; // the first click's snap, for a new start point
  if (first_segment) {
    const SnapPoint p = sketch_point_for_snap(session, tool.points.front());
    start = p.id;
    if (p.created)
      start_snap = tool.points.front();
  }
  const SnapPoint end = sketch_point_for_snap(session, click);
  const std::optional<Vec2> start_pos = sk::sketch_point_pos(session.data, start);
  // A segment needs two different points some distance apart. On refusal the stored click and the
  // chain stay as they were, so the user can simply click elsewhere.
  if (start == end.id || !start_pos || sk::length(*start_pos - click.pos) < 1e-9) {
    session_restore(session, snapshot);
    return;
  }
  const SkId line = sk::sketch_add_line(session.data, start, end.id);
  set_construction(session, std::span<const SkId>(&line, 1));
  session_resolve(session);
  if (start_snap)
    keep_snap(session, start, *start_snap);
  if (end.created)
    keep_snap(session, end.id, click);
  if (click.axis == AxisHint::horizontal)
    (void)session_add_constraint(session, con::Horizontal{line}, true);
  else if (click.axis == AxisHint::vertical)
    (void)session_add_constraint(session, con::Vertical{line}, true);
  const std::array<PendingDimension, 1> pending{{{0, con::Length{line, {}}}}};
  session_add_typed_dimensions(session, pending, tool.dyn_text);
  // The angle is kept when the click has no axis hint; with one, the horizontal or vertical
  // constraint above already sets the direction.
  if (click.axis == AxisHint::none && !doc::trim_white_space(tool.dyn_text[1]).empty()) {
    // The typed angle placed the click already; the dimension keeps it against the line the
    // segment leaves from.
    if (const auto previous = line_ending_at(session.data, start, line)) {
      const sk::SkConstraint angle = con::Angle{*previous, line, {}};
      // The dimension's text is the angle measured in the solved sketch, not the text the user
      // typed.
      if (const auto measured = sk::sk_constraint_measure(session.data, angle))
        (void)session_add_dimension(session, angle, std::nullopt, format_number_trim(*measured) + " deg");
    }
  }
  session_history(session, std::move(snapshot));
  tool.points.clear();

  if (first_segment) {
    tool.chain_start_set = true;
    tool.chain_start = start;
  }
  // Clicking the chain's first point ends the chain. For any other click the new end point becomes
  // the start of the next segment.
  if (snapped_to_point(click) && tool.chain_start_set && click.target == tool.chain_start) {
    tool.chain_active = false;
    tool.chain_start_set = false;
  } else {
    tool.chain_active = true;
    tool.chain_end = end.id;
  }
}

// Finds the circle that touches the line's direction at `start` and passes through the click.
// `start` must be an end of `line`; the checks before the snapshot return with the session
// unchanged.
std::optional<SkId> sketch_tangent_arc_click(SketchSession& session, SkId start, SkId line,
                                             const SketchSnap& click) {
  const sk::SkEntity* e = sk::sketch_entity(session.data, line);
  const auto* l = e ? std::get_if<geom::Line>(&e->geom) : nullptr;
  const auto s = sk::sketch_point_pos(session.data, start);
  if (!l || !s || (l->a != start && l->b != start))
    return std::nullopt;
  const auto other = sk::sketch_point_pos(session.data, l->a == start ? l->b : l->a);
  if (!other)
    return std::nullopt;
  // Points from the line's other end to `start`, so the arc goes on forward out of the line
  // instead of doubling back.
  const Vec2 d = *s - *other;
  if (sk::length(d) < 1e-9)
    return std::nullopt;
  const Vec2 u = d * (1.0 / sk::length(d));
  const Vec2 m = click.pos - *s;
  // The signed distance of the click from the extended line, positive on its left. Near zero the
  // click is straight ahead or behind and no arc of finite radius fits.
  const double h = u.x * m.y - u.y * m.x;
  if (std::abs(2.0 * h) < 1e-9 || sk::length(m) < 1e-6)
    return std::nullopt;
  // For a line from (0, 0) to (10, 0) and a click at (15, 5), m is (5, 5) and h is 5, so the
  // radius is 50 / 10 = 5 and the centre (10, 5). A click on the right gives a negative radius,
  // which puts the centre on the right.
  const double radius = sk::dot(m, m) / (2.0 * h);
  const Vec2 centre = *s + Vec2{-u.y, u.x} * radius;

  SketchSnapshot snapshot = session_snapshot(session);
  const SnapPoint end = sketch_point_for_snap(session, click);
  if (end.id == start) {
    session_restore(session, snapshot);
    return std::nullopt;
  }
  // Arcs run counter-clockwise, so one that bends left goes from start to end, and one that bends
  // right is stored with its ends swapped.
  auto arc = radius > 0 ? sk::sketch_add_arc_with_center(session.data, centre, start, end.id)
                        : sk::sketch_add_arc_with_center(session.data, centre, end.id, start);
  if (!arc) {
    session_restore(session, snapshot);
    return std::nullopt;
  }
  set_construction(session, std::span<const SkId>(&arc->arc, 1));
  session_resolve(session);
  (void)session_add_constraint(session, con::Tangent{line, arc->arc}, true);
  if (end.created)
    keep_snap(session, end.id, click);
  session_history(session, std::move(snapshot));
  return end.id;
}

void sketch_arc_tangent_tool_click(SketchSession& session, const SketchSnap& click) {
  SketchToolState& tool = session.tool;
  if (!tool.chain_active) {
    // Ids start at 1, so passing 0 excludes no line.
    const std::optional<SkId> line =
        snapped_to_point(click) ? line_ending_at(session.data, click.target, 0) : std::nullopt;
    if (!line) {
      session.message = "Tečný oblouk: začnete na konci čáry";
      session.message_is_error = true;
      return;
    }
    tool.chain_active = true;
    tool.chain_end = click.target;
    tool.chain_start_set = true;
    // In this tool chain_start holds the id of the line to leave from, not of a point as in the
    // line tool; the second click hands it on as `line`.
    tool.chain_start = *line;
    return;
  }
  // A click that makes no arc keeps the chosen line end, so the user can try another position.
  if (sketch_tangent_arc_click(session, tool.chain_end, tool.chain_start, click)) {
    tool.chain_active = false;
    tool.chain_start_set = false;
  }
}

void sketch_spline_finish(SketchSession& session) {
  // The clicks are taken out first, so the tool is empty afterwards even when there are too few of
  // them or the spline is refused.
  const std::vector<SketchSnap> clicks = std::move(session.tool.points);
  session.tool.points.clear();
  if (clicks.size() < 2)
    return;
  std::vector<Vec2> positions;
  positions.reserve(clicks.size());
  for (const SketchSnap& c : clicks)
    positions.push_back(c.pos);
  SketchSnapshot snapshot = session_snapshot(session);
  const auto spline = sk::sketch_add_spline_through(session.data, positions);
  if (!spline) {
    session_restore(session, snapshot);
    return;
  }
  set_construction(session, std::span<const SkId>(&*spline, 1));
  session_resolve(session);
  // Copied rather than referenced, because the snap constraints below change the session while the
  // ids are still needed. Just the two end points are tied to their snaps.
  const std::vector<SkId> pts = std::get<geom::Spline>(session.data.entities[*spline - 1].geom).pts;
  keep_snap(session, pts.front(), clicks.front());
  keep_snap(session, pts.back(), clicks.back());
  session_history(session, std::move(snapshot));
}

std::vector<Vec2> sketch_arc3_polyline(Vec2 first, Vec2 last, Vec2 middle) {
  const auto centre = circumcentre(first, middle, last);
  if (!centre)
    return {first, middle, last};
  const double radius = sk::length(first - *centre);
  const double start = std::atan2(first.y - centre->y, first.x - centre->x);
  // The angle from the first point round to p, brought into the range from 0 up to a full turn, so
  // that the two angles below can be compared.
  const auto ccw = [&](Vec2 p) {
    double a = std::atan2(p.y - centre->y, p.x - centre->x) - start;
    a = std::fmod(a, 2.0 * std::numbers::pi);
    return a < 0.0 ? a + 2.0 * std::numbers::pi : a;
  };
  const double to_last = ccw(last);
  // If the middle point comes before the last one counter-clockwise, the arc runs that way;
  // otherwise it runs clockwise with a negative sweep. With the last point at 180 degrees and the
  // middle at 270, the sweep is 180 - 360 = -180.
  const double sweep = to_last >= ccw(middle) ? to_last : to_last - 2.0 * std::numbers::pi;
  return sketch_arc_polyline(*centre, radius, start, sweep);
}

} // namespace kovra::app::tools::sketch
