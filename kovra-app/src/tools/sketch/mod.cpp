// The sketch commands and their routing while a sketch is open, the creation of a new sketch (the
// plane from the selection or from the create-sketch tool, then the step and its session one frame
// later, when the frame's sketch pass takes the pending plane), and the scripted sketch scenes.

#include "kovra-app/src/tools/sketch/mod.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/edit/browser_rows.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::sketch {

namespace {

constexpr std::string_view kOnlyRealDocument = "Náčrt: jen ve skutečném dokumentu";
constexpr std::string_view kNotAPlane = "Náčrt: vyberte rovinnou plochu nebo konstrukční rovinu";
constexpr float kHintTextSize = 11.0f;

} // namespace

std::optional<doc::PlaneRef> sketch_plane_of_item(const App& app, const SelectionItem& item) {
  switch (item.kind) {
  case kSelectionOrigin:
    if (item.sub_kind >= 4 && item.sub_kind <= 6)
      return doc::PlaneRef{static_cast<doc::OriginPlane>(item.sub_kind - 4)};
    return std::nullopt;
  case kSelectionConstruction: {
    const doc::Document* d = app.real_document();
    const doc::COutPtr out = d ? doc::doc_step_result(*d, item.id) : nullptr;
    const eval::ConstructElem* elem = out ? eval::step_output_construct(*out) : nullptr;
    if (elem && elem->kind == eval::ConstructKind::plane)
      return doc::PlaneRef{doc::StepRef{item.id}};
    return std::nullopt;
  }
  case kSelectionFace:
    if (auto face = doc_face_ref(app, item.id, item.index))
      return doc::PlaneRef{std::move(*face)};
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

ToolInput create_sketch_input() {
  return tool_input("Rovina", {PickClass::Face, PickClass::Construction}, false);
}

void new_sketch_command(App& app, PrimitiveRequest mode) {
  if (!app.real_document()) {
    doc_status_warn_str(app, kOnlyRealDocument);
    return;
  }
  close_sketch_session(app);
  if (app.selection.size() == 1) {
    if (auto plane = sketch_plane_of_item(app, app.selection.front())) {
      app.pending_sketch_plane = std::move(*plane);
      app.sketch_mode = mode;
      return;
    }
  }
  std::vector<ToolInput> inputs;
  inputs.push_back(create_sketch_input());
  start_tool(app, std::make_unique<CreateSketchTool>(mode), std::move(inputs));
  app.create_sketch_tool_active = true;
  app.offer_origin_planes = true; // the view offers the origin planes to click
}

void sketch_command(App& app) {
  new_sketch_command(app, PrimitiveRequest::none);
}

void box_command(App& app) {
  new_sketch_command(app, PrimitiveRequest::box);
}

void cylinder_command(App& app) {
  new_sketch_command(app, PrimitiveRequest::cylinder);
}

std::string CreateSketchTool::title() const {
  switch (mode) {
  case PrimitiveRequest::box:
    return "Kvádr";
  case PrimitiveRequest::cylinder:
    return "Válec";
  case PrimitiveRequest::none:
    break;
  }
  return "Vytvořit náčrt";
}

ToolId CreateSketchTool::id() const {
  switch (mode) {
  case PrimitiveRequest::box:
    return ToolId{"box", 37};
  case PrimitiveRequest::cylinder:
    return ToolId{"cylinder", 37};
  case PrimitiveRequest::none:
    break;
  }
  return ToolId{"sketch", 33};
}

void CreateSketchTool::options_ui(ToolPanel& panel, App& app) {
  if (!panel.inputs.empty() && !panel.inputs.front().picks.empty()) {
    ToolInput& slot = panel.inputs.front();
    if (auto picked = sketch_plane_of_item(app, slot.picks.front())) {
      // The mode goes with the plane: the next frame ends this tool before it creates the sketch.
      app.pending_sketch_plane = std::move(*picked);
      app.sketch_mode = mode;
    } else {
      slot.picks.clear();
      slot.carried.clear();
      doc_status_warn_str(app, kNotAPlane);
    }
  }

  ui::grid_row_begin(panel.fonts, "Rovina počátku");
  tools::edit::origin_plane_choice_rows(plane);
  ui::grid_row_begin(panel.fonts, "");
  ui::FontScope hint(panel.fonts, kHintTextSize);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::kGreyText);
  ImGui::TextUnformatted("nebo klikněte na plochu či rovinu");
  ImGui::PopStyleColor();
}

void CreateSketchTool::finish(App& app, bool commit) {
  app.create_sketch_tool_active = false;
  app.offer_origin_planes = false;
  if (commit && !app.pending_sketch_plane && !app.sketch_session) {
    app.pending_sketch_plane = doc::PlaneRef{static_cast<doc::OriginPlane>(plane)};
    app.sketch_mode = mode;
    return;
  }
  app.sketch_mode = app.pending_sketch_plane ? mode : PrimitiveRequest::none;
}

void create_sketch_on_plane(App& app, doc::PlaneRef plane) {
  // Ending the create-sketch tool runs its finish, which forgets the mode once the pending plane
  // has been taken: the mode is read before.
  const PrimitiveRequest mode = app.sketch_mode;
  end_tool_session(app, false);
  app.pending_sketch_plane.reset();
  app.sketch_mode = PrimitiveRequest::none;
  const OrbitCamera before = app.view.camera;

  doc::Sketch payload;
  payload.plane = std::move(plane);
  payload.data = doc::SketchJson(kovra::sketch::sketch_data_to_json(kovra::sketch::SketchData{}));
  const std::optional<std::uint64_t> step = doc_add_step(app, "Náčrt", std::move(payload));
  if (!step) {
    doc_status_warn_str(app, kOnlyRealDocument);
    return;
  }
  // The session opens on the step's evaluated plane, so a recompute still running after the
  // document's short wait is waited for here rather than failing the creation.
  if (doc::Document* d = app.real_document(); d && app.recompute_running()) {
    doc::doc_wait_recompute(*d);
    if (app.pending_report && app.pending_report->second == *step)
      app.pending_report.reset();
    refresh_doc_caches(app);
  }

  if (open_sketch_session(app, *step)) {
    SketchSession& s = *app.sketch_session;
    s.new_step = true;
    if (mode != PrimitiveRequest::none) {
      s.primitive = mode;
      s.return_view = before;
      sketch_select_tool(s, mode == PrimitiveRequest::box ? SketchToolKind::Rect2 : SketchToolKind::Circle);
    }
    app.status.reset();
    return;
  }
  // The opening said why; the empty step goes again, with its creation taken out of the history.
  if (doc::Document* d = app.real_document()) {
    if (!doc::doc_undo_step_creation(*d, *step) && doc::recipe_step_by_id(*d, *step))
      (void)doc::doc_delete_step(*d, *step);
  }
  refresh_doc_caches_and_fit(app);
}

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

namespace {

namespace sk = kovra::sketch;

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

// The rectangle on the origin with its width dimensioned and its height a formula of half the
// width; the editor open on the width with a new value typed.
void formula_scene(SketchSession& s, const sk::RectIds& rect) {
  (void)add_constraint(s, sk::con::Coincident{rect.points[0], sk::kOriginId});
  const ConstraintAdded width =
      session_add_measured_dimension(s, sk::con::Length{rect.lines[0], sk::Val{0.0}}, {25, -10});
  if (!width.added)
    return;
  const auto* name =
      std::get_if<std::string>(sk::sk_constraint_value(s.data.constraints[width.index].constraint));
  if (name) {
    const std::string width_name = *name;
    const ConstraintAdded height =
        session_add_measured_dimension(s, sk::con::Length{rect.lines[1], sk::Val{0.0}}, {62, 15});
    if (height.added)
      (void)session_edit_dimension(s, height.index, width_name + " / 2");
  }
  s.dim_editor = DimEditorRequest{"60 mm", width.index, true};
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

// The two-point rectangle under way from (60, 0) with its width typed as 30 and the keyboard
// going to its height, the cursor resting at (84, 16); beside it a circle the rectangle's top
// side touches.
void typed_size_scene(App& app, SketchSession& s, const sk::RectIds& rect) {
  sketch_select_tool(s, SketchToolKind::Rect2);
  SketchToolState& tool = s.tool;
  tool.points = {SketchSnap{SnapKind::free, 0, Vec2{60, 0}, AxisHint::none}};
  tool.dyn_tool = static_cast<std::uint8_t>(SketchToolKind::Rect2);
  tool.dyn_anchor = Vec2{60, 0};
  tool.dyn_text = {"30", ""};
  tool.dyn_focus = 1;
  tool.dyn_focus_request = true;
  app.scripted_cursor = Vec2{84, 16};
  const auto circle = sk::sketch_add_circle(s.data, {25, 21}, 9);
  session_resolve(s);
  if (circle)
    (void)add_constraint(s, sk::con::Tangent{rect.lines[2], circle->circle});
  session_resolve(s);
}

// A text in the sketch and the text tool with a second one placed and typed, its dialog open.
void text_scene(SketchSession& s) {
  s.data.texts.push_back(sk::SkText{{2, 10}, 8.0, 0.0, "Ahoj", "Arial"});
  session_update_text_outlines(s);
  sketch_select_tool(s, SketchToolKind::Text);
  SketchTextState text = sketch_text_state_default();
  text.at = Vec2{55, 5};
  text.body = "Žluťoučký kůň";
  s.tool.text = std::move(text);
}

} // namespace

std::optional<Box3> sketch_drawing_box(const SketchSession& s, std::optional<kovra::sketch::Vec2> cursor) {
  double min_u = std::numeric_limits<double>::infinity(), max_u = -min_u, min_v = min_u, max_v = -min_u;
  const auto take = [&](double u, double v, double reach) {
    min_u = std::min(min_u, u - reach);
    max_u = std::max(max_u, u + reach);
    min_v = std::min(min_v, v - reach);
    max_v = std::max(max_v, v + reach);
  };
  const auto point_of = [&](sk::SkId id) -> const sk::Vec2* {
    const sk::SkEntity* e = sk::sketch_entity(s.data, id);
    const auto* p = e ? std::get_if<sk::geom::Point>(&e->geom) : nullptr;
    return p ? &p->p : nullptr;
  };
  for (const sk::SkEntity& e : s.data.entities) {
    if (const auto* p = std::get_if<sk::geom::Point>(&e.geom))
      take(p->p.x, p->p.y, 0.0);
    else if (const auto* c = std::get_if<sk::geom::Circle>(&e.geom); c && point_of(c->c))
      take(point_of(c->c)->x, point_of(c->c)->y, c->r);
    else if (const auto* a = std::get_if<sk::geom::Arc>(&e.geom); a && point_of(a->c) && point_of(a->a)) {
      // The whole circle of the arc: a little more than the arc, never less.
      const sk::Vec2 centre = *point_of(a->c), start = *point_of(a->a);
      take(centre.x, centre.y, std::hypot(start.x - centre.x, start.y - centre.y));
    }
  }
  // A text reaches from its anchor along the baseline by about its height per letter, from below
  // the baseline to above its capitals, in whatever direction it is turned.
  const auto take_text = [&](const sk::Vec2& at, double height, std::size_t length) {
    take(at.x, at.y, height * (1.0 + 0.7 * static_cast<double>(length)));
  };
  for (const sk::SkText& t : s.data.texts)
    take_text(t.at, t.height, t.text.size());
  // The shape the tool draws reaches from its points to the cursor; the text it places stands
  // where it was put, as high as its field says (5 mm when that is no number).
  for (const SketchSnap& p : s.tool.points)
    take(p.pos.x, p.pos.y, 0.0);
  if (cursor && !s.tool.points.empty())
    take(cursor->x, cursor->y, 0.0);
  if (const std::optional<SketchTextState>& t = s.tool.text; t && t->at && !t->body.empty()) {
    const double height = std::strtod(t->height.c_str(), nullptr);
    take_text(*t->at, height > 0.0 ? height : 5.0, t->body.size());
  }
  if (!(min_u <= max_u))
    return std::nullopt;
  // Dimensions and their labels stand beside the geometry (a width's label about ten units below
  // its line), and so do the typed-size fields of a shape under way: where there are any, a margin
  // of three tenths of the drawing's larger side keeps them, and an editor opened on one, in view
  // with the drawing.
  const bool dimensions =
      !s.tool.points.empty() || std::ranges::any_of(s.data.constraints, [](const sk::SkCon& c) {
        return sk::is_dimension(c.constraint);
      });
  const double margin = dimensions ? 0.3 * std::max(max_u - min_u, max_v - min_v) : 0.0;
  min_u -= margin;
  max_u += margin;
  min_v -= margin;
  max_v += margin;
  Box3 box{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
            std::numeric_limits<float>::max()},
           {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::lowest()}};
  for (const double u : {min_u, max_u})
    for (const double v : {min_v, max_v}) {
      const core::Point3d w = core::plane_to_world(s.plane, u, v);
      for (std::size_t k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], static_cast<float>(w[k]));
        box.max[k] = std::max(box.max[k], static_cast<float>(w[k]));
      }
    }
  return box;
}

void sketch_demo_scene(App& app, std::uint8_t variant) {
  create_sketch_on_plane(app, doc::PlaneRef{doc::OriginPlane::xy});
  if (!app.sketch_session)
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
    else if (variant == 2)
      formula_scene(s, *rect);
    else if (variant == 3 || variant == 4)
      determined_scene(s, *rect, variant == 4);
    else if (variant == 5)
      typed_size_scene(app, s, *rect);
    else if (variant == 6)
      text_scene(s);
  }
  sketch_session_put_back(app, std::move(s));
  app.status.reset();
}

} // namespace kovra::app::tools::sketch
