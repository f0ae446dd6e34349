// The sketch commands, their routing while a sketch is open, and the scripted sketch scenes.

#include "kovra-app/src/tools/sketch/mod.hpp"

#include <array>

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// A new sketch step on the plane with its session open, as the create-sketch command makes it:
// recorded in the document's history, the session amending that creation when it closes. A step
// whose session cannot open is taken out again.
bool open_new_sketch(App& app, const doc::PlaneRef& plane) {
  doc::Sketch payload;
  payload.plane = plane;
  payload.data = doc::SketchJson(sk::sketch_data_to_json(sk::SketchData{}));
  const std::optional<std::uint64_t> id = doc_add_step(app, "Náčrt", std::move(payload));
  doc::Document* d = app.real_document();
  if (!id || !d) {
    doc_status_warn_str(app, "Náčrt: jen ve skutečném dokumentu");
    return false;
  }
  doc::doc_wait_recompute(*d);
  refresh_doc_caches(app);
  if (!open_sketch_session(app, *id)) {
    (void)doc::doc_delete_step(*d, *id);
    refresh_doc_caches(app);
    return false;
  }
  app.sketch_session->new_step = true;
  app.status.reset();
  return true;
}

// Mixed shapes: a circle, an arc, a hexagon, a construction diagonal, a spline and a text; the
// circle and the hexagon's first side selected, the line tool active.
void mixed_shapes_scene(SketchSession& s) {
  const auto circle = sk::sketch_add_circle(s.data, {25, 15}, 7);
  (void)sk::sketch_add_center_arc(s.data, {62, 15}, {62, 5}, {62, 25});
  const auto hexagon = sk::sketch_add_polygon(s.data, {-20, 15}, {-12, 15}, 6);
  if (const auto diagonal = sk::sketch_add_line_points(s.data, {0, 0}, {50, 30}))
    s.data.entities[diagonal->line - 1].construction = true;
  const std::array<Vec2, 4> through{Vec2{0, -15}, Vec2{15, -8}, Vec2{30, -18}, Vec2{45, -10}};
  (void)sk::sketch_add_spline_through(s.data, through);
  s.data.texts.push_back(sk::SkText{{55, -16}, 6.0, 0.0, "Kovra", "Arial"});
  session_resolve(s);
  sketch_select_tool(s, SketchToolKind::Line);
  if (circle)
    s.selection.push_back(SketchItemRef{0, circle->circle, 0});
  if (hexagon && !hexagon->lines.empty())
    s.selection.push_back(SketchItemRef{0, hexagon->lines.front(), 0});
}

// One constraint as the constraint tools add it: refused with its message and marks when it
// would over-determine the sketch, recorded in the history when it goes in.
ConstraintAdded add_constraint(SketchSession& s, sk::SkConstraint constraint) {
  SketchSnapshot snapshot = session_snapshot(s);
  const ConstraintAdded added = session_add_constraint(s, std::move(constraint), false);
  session_history(s, std::move(snapshot));
  return added;
}

// Geometric constraints on the rectangle and two circles; the equal constraint selected.
void constraints_scene(SketchSession& s, const sk::RectIds& rect) {
  const auto first = sk::sketch_add_circle(s.data, {25, 15}, 7);
  const auto second = sk::sketch_add_circle(s.data, {40, 15}, 4);
  session_resolve(s);
  if (!first || !second)
    return;
  (void)add_constraint(s, sk::con::Coincident{rect.points[0], sk::kOriginId});
  (void)add_constraint(s, sk::con::Midpoint{first->centre, rect.lines[0]});
  const ConstraintAdded equal = add_constraint(s, sk::con::Equal{first->circle, second->circle});
  (void)add_constraint(s, sk::con::Tangent{rect.lines[2], second->circle});
  if (equal.added)
    s.selection = {SketchItemRef{1, 0, equal.index}};
}

// The rectangle on the origin with its width and height dimensioned: nothing left free. With
// `conflict`, a vertical constraint on the bottom side is then refused.
void determined_scene(SketchSession& s, const sk::RectIds& rect, bool conflict) {
  (void)add_constraint(s, sk::con::Coincident{rect.points[0], sk::kOriginId});
  const auto dimension = [&](SkId line, Vec2 label, std::string_view text) {
    const ConstraintAdded d = session_add_measured_dimension(s, sk::con::Length{line, sk::Val{0.0}}, label);
    if (d.added)
      (void)session_edit_dimension(s, d.index, text);
  };
  dimension(rect.lines[0], {25, -10}, "50 mm");
  dimension(rect.lines[1], {62, 15}, "30 mm");
  s.dim_editor.reset();
  if (conflict) {
    sketch_select_tool(s, SketchToolKind::ConstraintHorVer);
    (void)add_constraint(s, sk::con::Vertical{rect.lines[0]});
  }
}

} // namespace

void sketch_tool_command(App& app) {
  if (!app.running_command)
    return;
  const std::optional<SketchToolKind> kind = sketch_tool_kind_of(*app.running_command);
  if (!kind)
    return;
  if (!app.sketch_session) {
    doc_status_warn_str(app, "Nástroj náčrtu: nejdřív otevřete náčrt");
    return;
  }
  sketch_select_tool(*app.sketch_session, *kind);
}

void sketch_construction_command(App& app) {
  if (app.sketch_session)
    sketch_toggle_construction(*app.sketch_session);
}

void sketch_finish_command(App& app) {
  close_sketch_session(app);
}

bool sketch_edit_handler(App& app, const doc::Step& step) {
  // The id is read first: writing the open sketch back replaces the recipe the step may live in.
  const doc::StepId id = step.id;
  if (app.sketch_session && app.sketch_session->step == id)
    return true;
  close_sketch_session(app);
  return open_sketch_session(app, id);
}

bool sketch_session_command(App& app, std::string_view id) {
  if (!app.sketch_session)
    return false;
  SketchSession& s = *app.sketch_session;
  if (id == "undo" || id == "redo") {
    const bool undo = id == "undo";
    if (!(undo ? sketch_undo(s) : sketch_redo(s))) {
      s.message = undo ? "Není co vrátit" : "Není co opakovat";
      s.message_is_error = false;
    }
    return true;
  }
  if (id.starts_with("sk_") || id == "sketch_finish")
    return false;
  close_sketch_session(app);
  return false;
}

bool sketch_command_is_active(const App& app, std::string_view id) {
  if (!app.sketch_session)
    return false;
  if (id == "sk_construction")
    return app.sketch_session->display.construction;
  const std::optional<SketchToolKind> kind = sketch_tool_kind_of(id);
  return kind && *kind == app.sketch_session->tool.kind;
}

void sketch_demo_scene(App& app, std::uint8_t variant) {
  if (!open_new_sketch(app, doc::PlaneRef{doc::OriginPlane::xy}))
    return;
  // The direction the opening turned to, around the rectangle, at once.
  OrbitCamera goal = app.view.transition ? app.view.transition->to : app.view.camera;
  goal.target = Vec3f{25.0f, 8.0f, 0.0f};
  goal.distance = 110.0f;
  camera_move_to(app.view.camera, app.view.transition, goal, false);

  SketchSession s = std::move(*app.sketch_session);
  app.sketch_session.reset();
  const auto rect = sk::sketch_add_rect_lines(s.data, {0, 0}, {50, 30});
  session_resolve(s);
  if (rect) {
    if (variant == 0)
      mixed_shapes_scene(s);
    else if (variant == 1)
      constraints_scene(s, *rect);
    else if (variant == 3 || variant == 4)
      determined_scene(s, *rect, variant == 4);
  }
  sketch_session_put_back(app, std::move(s));
  app.status.reset();
}

} // namespace kovra::app::tools::sketch
