// The drags of the sketch view. What a drag moves is decided once, at the press, from the same
// pick the Select tool hovers with, so the user drags what was highlighted. Every frame of a drag
// moves positions from where they were when it began (never from the last frame), so a frame the
// solver refuses costs nothing but that frame. The box test projects a few defining points of
// each entity instead of its whole outline: cheap enough for every release, and what the user
// sees is the shape those points span.

#include "kovra-app/src/tools/sketch/input/drags.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
namespace geom = kovra::sketch::geom;

// A drag from the chain end begins this close to it, in pick radii: a little more than a click
// needs, because the press of a drag tends to land beside the point the user aims at.
constexpr double kChainEndReach = 1.5;
// A circle dragged onto its centre keeps this radius, so it stays a circle the solver can hold.
constexpr double kMinRadius = 0.001;
// At most this many points of a moved entity are held by the solver; the others follow it.
constexpr std::size_t kHeldPoints = 2;

// The drag the Select tool begins on what lies under the press.
SketchDrag select_drag(const SketchSession& session, const std::optional<SketchItemRef>& item,
                       ScreenPos press_screen, Vec2 press) {
  const sk::SketchData& data = session.data;
  const drag::BoxSelect box{press_screen};
  if (!item)
    return box;
  switch (item->kind) {
  case 1:
    if (item->index < data.constraints.size() && sk::is_dimension(data.constraints[item->index].constraint))
      return drag::DimensionLabel{item->index, session_snapshot(session)};
    return box;
  case 2:
    if (item->index < data.texts.size())
      return drag::MoveText{item->index, press, data.texts[item->index].at, session_snapshot(session)};
    return box;
  default:
    break;
  }
  const sk::SkEntity* e = item->id == 0 ? nullptr : sk::sketch_entity(data, item->id);
  if (!e)
    return box;
  if (std::holds_alternative<geom::Circle>(e->geom))
    return drag::CircleRadius{item->id, press, session_snapshot(session)};
  std::vector<SkId> ids;
  if (std::holds_alternative<geom::Point>(e->geom))
    ids = {item->id};
  else if (const auto* arc = std::get_if<geom::Arc>(&e->geom))
    ids = {arc->c}; // the solver fits the arc to its moved centre
  else
    ids = sk::sk_geom_point_ids(e->geom); // a line's two ends, a spline's points
  if (ids.empty())
    return box;
  return drag::MovePoints{item->id, press, session_snapshot(session), sketch_point_positions_ids(data, ids)};
}

// The line that ends at `point` and was drawn last (the highest id).
std::optional<SkId> last_line_ending_at(const sk::SketchData& data, SkId point) {
  for (SkId id = static_cast<SkId>(data.entities.size()); id >= 1; --id) {
    const auto* line = std::get_if<geom::Line>(&data.entities[id - 1].geom);
    if (line && (line->a == point || line->b == point))
      return id;
  }
  return std::nullopt;
}

void update_circle_radius(SketchSession& session, const drag::CircleRadius& d, Vec2 c) {
  sk::SketchData& data = session.data;
  if (d.circle == 0 || d.circle > data.entities.size())
    return;
  auto* circle = std::get_if<geom::Circle>(&data.entities[d.circle - 1].geom);
  const auto now = circle ? sk::sketch_arc_points(data, d.circle) : std::nullopt;
  if (!now)
    return;
  const auto entities = data.entities;
  const auto constraints = data.constraints;
  const auto texts = data.texts;
  circle->r = std::max(sk::length(c - now->centre), kMinRadius);
  const std::pair<SkId, Vec2> centre{circle->c, now->centre};
  session_drag_solve(session, std::span(&centre, 1));
  if (!sk::sketch_arc_points(data, d.circle)) {
    data.entities = entities;
    data.constraints = constraints;
    data.texts = texts;
  }
}

// The points by which an entity is tested against a selection box.
std::vector<Vec2> box_test_points(const sk::SketchData& data, SkId id) {
  const sk::SkGeom& g = data.entities[id - 1].geom;
  if (const auto* p = std::get_if<geom::Point>(&g))
    return {p->p};
  if (const auto* circle = std::get_if<geom::Circle>(&g)) {
    const auto centre = sk::sketch_point_pos(data, circle->c);
    return centre ? octagon_points(*centre, circle->r, 0, 8) : std::vector<Vec2>{};
  }
  return sketch_point_positions(data, sk::sk_geom_point_ids(g));
}

void box_select_end(SketchSession& session, const drag::BoxSelect& d, const OrbitCamera& camera,
                    const ViewportRect& viewport, ScreenPos cursor, bool additive) {
  const bool crossing = d.press[0] > cursor[0];
  const std::vector<SkId> taken = sketch_box_entities(
      session.data, session.plane, viewport_camera_matrices(camera, viewport), d.press, cursor, crossing);
  if (!additive)
    session.selection.clear();
  for (SkId id : taken) {
    const SketchItemRef item{0, id, 0};
    if (std::find(session.selection.begin(), session.selection.end(), item) == session.selection.end())
      session.selection.push_back(item);
  }
}

} // namespace

void sketch_drag_begin(SketchSession& session, const OrbitCamera& camera, const ViewportRect& viewport,
                       ScreenPos press_screen, Vec2 press, double r) {
  SketchToolState& tool = session.tool;
  if (tool.kind == SketchToolKind::Select) {
    const auto item = sketch_pick_at_cursor(session, camera, viewport, press_screen, press, r);
    tool.drag = select_drag(session, item, press_screen, press);
    return;
  }
  if (tool.kind != SketchToolKind::Line || !tool.chain_active)
    return;
  const auto end = sk::sketch_point_pos(session.data, tool.chain_end);
  if (!end || sk::length(press - *end) >= kChainEndReach * r)
    return;
  if (const auto line = last_line_ending_at(session.data, tool.chain_end))
    tool.drag = drag::TangentArc{tool.chain_end, *line};
}

void sketch_drag_begin(const App& app, SketchSession& session, ScreenPos press_screen, Vec2 press, double r) {
  sketch_drag_begin(session, app.view.camera, app.viewport, press_screen, press, r);
}

void sketch_drag_update(SketchSession& session, Vec2 c) {
  if (!session.tool.drag)
    return;
  sk::SketchData& data = session.data;
  const SketchDrag& drag = *session.tool.drag;
  if (const auto* d = std::get_if<drag::MovePoints>(&drag)) {
    const Vec2 delta = c - d->press;
    std::vector<std::pair<SkId, Vec2>> moves;
    for (std::size_t k = 0; k < d->points.size() && k < kHeldPoints; ++k)
      moves.emplace_back(d->points[k].first, d->points[k].second + delta);
    session_drag_solve(session, moves);
  } else if (const auto* d = std::get_if<drag::CircleRadius>(&drag)) {
    update_circle_radius(session, *d, c);
  } else if (const auto* d = std::get_if<drag::DimensionLabel>(&drag)) {
    if (d->constraint < data.constraints.size() &&
        sk::is_dimension(data.constraints[d->constraint].constraint))
      data.constraints[d->constraint].label = c;
  } else if (const auto* d = std::get_if<drag::MoveText>(&drag)) {
    if (d->text < data.texts.size()) {
      data.texts[d->text].at = c + (d->anchor - d->press);
      session_update_text_outlines(session);
    }
  }
}

void sketch_drag_end(SketchSession& session, const SketchDrag& drag, const OrbitCamera& camera,
                     const ViewportRect& viewport, ScreenPos cursor, Vec2 c, double r, bool additive) {
  const auto finish = [&session](const SketchSnapshot& snapshot) {
    session_resolve(session);
    session_history_push(session, snapshot);
  };
  if (const auto* d = std::get_if<drag::MovePoints>(&drag))
    finish(d->snapshot);
  else if (const auto* d = std::get_if<drag::CircleRadius>(&drag))
    finish(d->snapshot);
  else if (const auto* d = std::get_if<drag::DimensionLabel>(&drag))
    finish(d->snapshot);
  else if (const auto* d = std::get_if<drag::MoveText>(&drag))
    finish(d->snapshot);
  else if (const auto* d = std::get_if<drag::BoxSelect>(&drag))
    box_select_end(session, *d, camera, viewport, cursor, additive);
  else if (const auto* d = std::get_if<drag::TangentArc>(&drag)) {
    const SketchSnap snap = sketch_snap_point(session, c, r, std::nullopt);
    if (const auto end = sketch_tangent_arc_click(session, d->end, d->line, snap)) {
      session.tool.chain_active = true;
      session.tool.chain_end = *end;
    }
  }
}

void sketch_drag_end(const App& app, SketchSession& session, const SketchDrag& drag, ScreenPos cursor, Vec2 c,
                     double r, bool additive) {
  sketch_drag_end(session, drag, app.view.camera, app.viewport, cursor, c, r, additive);
}

std::vector<SkId> sketch_box_entities(const sk::SketchData& data, const core::PlaneFrame& plane,
                                      const ViewportMatrices& frame, ScreenPos start, ScreenPos end,
                                      bool crossing) {
  const float lo_x = std::min(start[0], end[0]), hi_x = std::max(start[0], end[0]);
  const float lo_y = std::min(start[1], end[1]), hi_y = std::max(start[1], end[1]);
  const auto inside = [&](Vec2 p) {
    const std::optional<ScreenPos> at = sketch_to_screen(frame.view_proj, frame.rect, plane, p);
    return at && (*at)[0] >= lo_x && (*at)[0] <= hi_x && (*at)[1] >= lo_y && (*at)[1] <= hi_y;
  };
  std::vector<SkId> out;
  for (SkId id = 1; id <= data.entities.size(); ++id) {
    if (std::holds_alternative<geom::Deleted>(data.entities[id - 1].geom))
      continue;
    const std::vector<Vec2> points = box_test_points(data, id);
    const bool taken = crossing ? std::any_of(points.begin(), points.end(), inside)
                                : !points.empty() && std::all_of(points.begin(), points.end(), inside);
    if (taken)
      out.push_back(id);
  }
  return out;
}

} // namespace kovra::app::tools::sketch
