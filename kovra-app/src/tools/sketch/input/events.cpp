// The sketch's frame of pointer and keys. The session is taken out of the App for the frame so
// that the tools can read the App (camera, bodies, view) while they change the session, and a
// guard puts it back however the frame ends. Keys act only when no widget takes typed text and
// neither Alt nor Ctrl is held, and each is consumed when it acts so that the App's own
// shortcuts of the same frame do not act on it a second time.

#include "kovra-app/src/tools/sketch/input/events.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/input/apply.hpp"
#include "kovra-app/src/tools/sketch/input/clicks.hpp"
#include "kovra-app/src/tools/sketch/input/drags.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-app/src/tools/sketch/input/typed_values.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
using platform::Key;

bool letters_blocked(const platform::Modifiers& m) {
  return m.alt || m.ctrl || m.command;
}

// Takes the frame's first unconsumed press of the key when it may act.
bool take_key(platform::InputFrame* input, Key key) {
  if (!input)
    return false;
  for (platform::KeyPress& press : input->keys) {
    if (press.consumed || press.key != key)
      continue;
    if (letters_blocked(press.modifiers))
      return false;
    press.consumed = true;
    return true;
  }
  return false;
}

// Leaves the frame's first consumed press of the key unconsumed again, for a later handler.
void give_back_key(platform::InputFrame* input, Key key) {
  if (!input)
    return;
  for (platform::KeyPress& press : input->keys) {
    if (press.consumed && press.key == key) {
      press.consumed = false;
      return;
    }
  }
}

std::optional<ScreenPos> frame_cursor(const App& app, const SketchSession& session, const NavInput& in) {
  std::optional<ScreenPos> cursor;
  if (app.scripted_cursor) {
    const Mat4 vp = camera_view_proj(app.view.camera, viewport_aspect(app.viewport));
    cursor = sketch_to_screen(vp, app.viewport, session.plane, *app.scripted_cursor);
    // A picture of a scripted scene shows its own cursor wherever the display's pointer rests.
    if (cursor && app.screenshot_mode())
      return cursor;
  }
  if (in.hovered && in.hover_pos)
    cursor = *in.hover_pos;
  else if (in.interact_pos && !std::isnan((*in.interact_pos)[0]) && !std::isnan((*in.interact_pos)[1]))
    cursor = *in.interact_pos;
  return cursor;
}

// The point the active drawing tool measures from: the axis hint of the snap follows it.
std::optional<Vec2> reference_point(const SketchSession& session) {
  const SketchToolState& tool = session.tool;
  switch (tool.kind) {
  case SketchToolKind::Rect3:
  case SketchToolKind::Arc3:
  case SketchToolKind::Slot:
  case SketchToolKind::Spline:
    if (!tool.points.empty())
      return tool.points.back().pos;
    return std::nullopt;
  case SketchToolKind::Line:
    if (tool.chain_active)
      if (const auto end = sk::sketch_point_pos(session.data, tool.chain_end))
        return end;
    if (!tool.points.empty())
      return tool.points.front().pos;
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

std::optional<SketchItemRef> hover_of(const App& app, const SketchSession& session, ScreenPos cursor, Vec2 c,
                                      double r) {
  const SketchToolKind kind = session.tool.kind;
  auto entity = [](std::optional<SkId> id) -> std::optional<SketchItemRef> {
    if (!id)
      return std::nullopt;
    return SketchItemRef{0, *id, 0};
  };
  switch (kind) {
  case SketchToolKind::Fillet:
  case SketchToolKind::Trim:
  case SketchToolKind::Extend:
  case SketchToolKind::Offset:
  case SketchToolKind::Mirror:
  case SketchToolKind::PatternRect:
  case SketchToolKind::PatternCirc:
    return entity(sketch_pick_curve(session, c, r));
  case SketchToolKind::Dimension:
    return entity(sketch_pick_entity(session, c, r));
  case SketchToolKind::Select:
    return sketch_pick_at_cursor(session, app, cursor, c, r);
  default:
    if (is_constraint_tool(kind))
      return entity(sketch_pick_entity(session, c, r));
    return std::nullopt;
  }
}

void double_click(const App& app, SketchSession& session, ScreenPos cursor, Vec2 c, double r) {
  SketchToolState& tool = session.tool;
  if (tool.kind == SketchToolKind::Spline) {
    if (!tool.points.empty())
      tool.points.pop_back();
    sketch_spline_finish(session);
    return;
  }
  if (tool.kind != SketchToolKind::Select)
    return;
  const std::optional<SketchItemRef> item = sketch_pick_at_cursor(session, app, cursor, c, r);
  if (!item)
    return;
  if (item->kind == 1 && item->index < session.data.constraints.size() &&
      session.data.constraints[item->index].constraint.index() >= 14)
    session.dim_editor = DimEditorRequest{dimension_value_text(session, item->index), item->index, true};
  else if (item->kind == 2 && item->index < session.data.texts.size())
    tool.text = sketch_text_state_from_entity(item->index, session.data.texts[item->index]);
}

void escape(SketchSession& session) {
  SketchToolState& tool = session.tool;
  if (session.dim_editor) {
    session.dim_editor.reset();
    return;
  }
  if (!tool.points.empty() || tool.chain_active) {
    if (tool.kind == SketchToolKind::Spline && tool.points.size() >= 2)
      sketch_spline_finish(session);
    sketch_tool_state_reset(tool);
    return;
  }
  if (!tool.picks.empty() || tool.second_stage) {
    sketch_tool_state_reset(tool);
    return;
  }
  if (tool.kind == SketchToolKind::Select) {
    session.selection.clear();
    session.failed_marks.clear();
    session.message.reset();
    session.message_is_error = false;
    return;
  }
  tool.kind = SketchToolKind::Select;
}

void keys_of_frame(SketchSession& session, platform::InputFrame* input, bool escape_pressed) {
  if (escape_pressed)
    escape(session);
  if (take_key(input, Key::Enter))
    sketch_tool_apply(session);
  const bool del = take_key(input, Key::Delete);
  if (take_key(input, Key::Backspace) || del)
    session_delete_selection(session);
  static constexpr std::pair<Key, SketchToolKind> kTools[] = {
      {Key::L, SketchToolKind::Line},      {Key::R, SketchToolKind::Rect2}, {Key::C, SketchToolKind::Circle},
      {Key::D, SketchToolKind::Dimension}, {Key::T, SketchToolKind::Trim},  {Key::O, SketchToolKind::Offset},
      {Key::P, SketchToolKind::Project},
  };
  for (const auto& [key, kind] : kTools)
    if (take_key(input, key))
      sketch_select_tool(session, kind);
  if (take_key(input, Key::X))
    sketch_toggle_construction(session);
}

// Steps 4.1 to 4.7 of a frame whose cursor maps onto the plane.
void pointer_on_plane(App& app, SketchSession& session, const NavInput& in, ScreenPos cursor, Vec2 c) {
  SketchToolState& tool = session.tool;
  const double r = sketch_pick_radius(app, session.plane, cursor[0], cursor[1]);
  const SketchSnap snap = tool.kind == SketchToolKind::Select
                              ? SketchSnap{SnapKind::free, 0, c, AxisHint::none}
                              : sketch_snap_point(session, c, r, reference_point(session));
  sketch_dyn_fields_sync(session);
  tool.hover_snap = snap;
  tool.hover_point = sketch_apply_typed_values(session, snap);
  if (!tool.drag)
    session.hover = hover_of(app, session, cursor, c, r);
  if (in.clicked) {
    if (in.double_clicked) {
      double_click(app, session, cursor, c, r);
    } else {
      session.dim_editor.reset();
      sketch_tool_click(app, session, cursor, c, r, in.shift || in.ctrl);
    }
  }
  if (in.secondary_clicked) {
    if (tool.kind == SketchToolKind::Spline)
      sketch_spline_finish(session);
    else if (tool.kind != SketchToolKind::Select)
      sketch_tool_state_reset(tool);
  }
  // A drag begins where the button went down, not where it was recognised a few points later.
  if (in.primary_drag_started) {
    const ScreenPos origin = in.press_origin ? *in.press_origin : cursor;
    if (const auto press = screen_to_sketch(app, session.plane, origin[0], origin[1]))
      sketch_drag_begin(app, session, origin, *press, r);
  }
  if (in.primary_dragging)
    sketch_drag_update(session, c);
  if (in.primary_drag_stopped) {
    // Taken out first, so that what the finish does to the tool state sees no drag under way.
    const std::optional<SketchDrag> drag = std::move(tool.drag);
    tool.drag.reset();
    if (drag)
      sketch_drag_end(app, session, *drag, cursor, c, r, in.shift || in.ctrl);
  }
}

} // namespace

void sketch_viewport_event(App& app, platform::InputFrame* keys, bool text_focus, NavInput& in) {
  if (app.nav_mode != 0 || !app.sketch_session)
    return;
  SessionReturn taken(app, std::move(*app.sketch_session));
  app.sketch_session.reset();
  SketchSession& session = taken.session();

  if (const std::optional<ScreenPos> cursor = frame_cursor(app, session, in)) {
    if (const auto c = screen_to_sketch(app, session.plane, (*cursor)[0], (*cursor)[1]))
      pointer_on_plane(app, session, in, *cursor, *c);
  } else {
    session.tool.hover_snap = {};
    session.tool.hover_point = {};
    session.hover.reset();
  }
  sketch_dyn_fields_sync(session);
  if ((session.solve.failed || session.solve.problem) && session.failed_marks.empty())
    session.failed_marks = session.solve.conflicting;

  // The view took Escape for itself; while a sketch is open it is the sketch's. While a text is
  // placed or edited it is the text dialog's, which runs later in the frame: the press goes back
  // to the frame's input for it, and the sketch's own Escape rules stand aside.
  const bool text_dialog = session.tool.text || session.tool.kind == SketchToolKind::Text;
  if (text_dialog && in.escape)
    give_back_key(keys, Key::Escape);
  const bool escape_pressed =
      !text_dialog && in.escape && !text_focus && !(keys && letters_blocked(keys->modifiers));
  in.escape = false;
  if (!text_focus)
    keys_of_frame(session, keys, escape_pressed);
}

} // namespace kovra::app::tools::sketch
