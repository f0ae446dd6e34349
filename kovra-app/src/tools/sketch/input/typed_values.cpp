// Typed values of the drawing tools: what a field's text is worth, where it moves the point a
// click would place, Enter, what an empty field shows, and the texts handed to the new shape as
// its dimensions. A text that does not evaluate simply has no value: the point follows the
// cursor and nothing is said, since the user is still typing.

#include "kovra-app/src/tools/sketch/input/typed_values.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

constexpr double kRadPerDeg = std::numbers::pi / 180.0;
// Stored in dyn_tool while no tool's fields are on show, so no tool kind may take this value once
// cast to std::uint8_t.
constexpr std::uint8_t kNoTool = 255;

// A direction no longer than 1e-12 becomes +x, so a cursor resting on the anchor still gives typed
// lengths somewhere to go: 20 lands at anchor + (20, 0).
Vec2 unit_or_x(Vec2 d) {
  const double len = sk::length(d);
  return len <= 1e-12 ? Vec2{1.0, 0.0} : d * (1.0 / len);
}

// A typed position no longer sits on what the cursor snapped to, so the target is dropped and no
// snap constraint follows from it.
SketchSnap placed(Vec2 pos) {
  return SketchSnap{SnapKind::free, 0, pos, AxisHint::none};
}

// A snap without a kind means there is no hover point; its position is then not to be read.
std::optional<Vec2> hover_point(const SketchSession& s) {
  return s.tool.hover_point.kind ? std::optional<Vec2>(s.tool.hover_point.pos) : std::nullopt;
}

// Directions half a turn apart share an axis: -90 leaves -90 after fmod, becomes 90 and reads as
// vertical. The test near 180 catches angles a rounding error below a multiple of 180, such as
// -1e-12.
AxisHint axis_of_angle(double degrees) {
  double m = std::fmod(degrees, 180.0);
  if (m < 0.0)
    m += 180.0;
  if (std::abs(m) < 1e-9 || std::abs(m - 180.0) < 1e-9)
    return AxisHint::horizontal;
  if (std::abs(m - 90.0) < 1e-9)
    return AxisHint::vertical;
  return AxisHint::none;
}

void reset_fields(SketchToolState& tool, std::uint8_t kind, Vec2 anchor,
                  const std::vector<SketchDynField>& fields) {
  tool.dyn_text = {};
  tool.dyn_tool = kind;
  tool.dyn_anchor = kind == kNoTool ? Vec2{} : anchor;
  tool.dyn_focus_request = kind != kNoTool;
  tool.dyn_focus = fields.empty() ? 0 : fields.front().slot;
}

} // namespace

std::optional<Vec2> sketch_dyn_anchor(const SketchSession& session) {
  const SketchToolState& tool = session.tool;
  // The chain end is read from the sketch data, so it follows the point when a solve moves it. If
  // that point is gone, the first clicked point serves instead.
  if (tool.kind == SketchToolKind::Line && tool.chain_active) {
    if (const auto end = sk::sketch_point_pos(session.data, tool.chain_end))
      return end;
  }
  if (tool.points.empty())
    return std::nullopt;
  return tool.points.front().pos;
}

std::optional<double> sketch_dyn_field_value(const SketchSession& session, unsigned slot, doc::Unit unit) {
  if (slot > 1)
    return std::nullopt;
  const std::string_view text = doc::trim_white_space(session.tool.dyn_text[slot]);
  if (text.empty())
    return std::nullopt;
  const bool length = doc::unit_kind(unit) == doc::UnitKind::length;
  const auto value = doc::eval_param_expr_in_unit(
      session.params, ui::format_parse_units(text, length, session.doc_unit), unit);
  // Rejected values act like an empty field: a length of 0 or -5 leaves the point to the cursor,
  // while an angle of 0 or -30 counts.
  if (!value || !std::isfinite(*value) || (length && *value <= 0.0))
    return std::nullopt;
  return *value;
}

SketchSnap sketch_apply_typed_values(const SketchSession& session, const SketchSnap& snap) {
  const std::optional<Vec2> anchor = sketch_dyn_anchor(session);
  const SketchToolState& tool = session.tool;
  if (!anchor || sketch_dynamic_fields(tool).empty())
    return snap;
  const std::optional<double> l = sketch_dyn_field_value(session, 0, doc::Unit::mm);
  const Vec2 d = snap.pos - *anchor;
  switch (tool.kind) {
  case SketchToolKind::Line: {
    const std::optional<double> a = sketch_dyn_field_value(session, 1, doc::Unit::deg);
    if (!l && !a)
      return snap;
    const Vec2 u = a ? Vec2{std::cos(*a * kRadPerDeg), std::sin(*a * kRadPerDeg)} : unit_or_x(d);
    // With only an angle typed, the cursor is projected onto that direction: at angle 0, an offset
    // of (12, 5) gives 12. A cursor behind the anchor, say (-4, 3), gives 0.001, so the line
    // neither flips nor collapses.
    const double distance = l ? *l : std::max(sk::dot(d, u), 0.001);
    SketchSnap out = placed(*anchor + u * distance);
    out.axis = a ? axis_of_angle(*a) : AxisHint::none;
    return out;
  }
  case SketchToolKind::Rect2:
  case SketchToolKind::RectCenter: {
    const std::optional<double> h = sketch_dyn_field_value(session, 1, doc::Unit::mm);
    if (!l && !h)
      return snap;
    // RectCenter's anchor is the middle, so the corner lies only half the typed size away.
    const double f = tool.kind == SketchToolKind::Rect2 ? 1.0 : 0.5;
    Vec2 p = snap.pos;
    // The cursor picks the side and the text the size: anchor x 10, width 30 and cursor x 4 give
    // -20. A cursor level with the anchor goes to the positive side, and an untyped coordinate
    // keeps the cursor's.
    if (l)
      p.x = snap.pos.x < anchor->x ? anchor->x - f * *l : anchor->x + f * *l;
    if (h)
      p.y = snap.pos.y < anchor->y ? anchor->y - f * *h : anchor->y + f * *h;
    return placed(p);
  }
  case SketchToolKind::Rect3: {
    // With one point placed, only the first side's length matters; after the second, only the
    // height in slot 1.
    if (tool.points.size() == 1)
      return l ? placed(*anchor + unit_or_x(d) * *l) : snap;
    const std::optional<double> h = sketch_dyn_field_value(session, 1, doc::Unit::mm);
    if (!h)
      return snap;
    const Vec2 e = tool.points[1].pos;
    const Vec2 u = unit_or_x(e - *anchor);
    const Vec2 n{-u.y, u.x};
    // The corner stands square on the second point, on the cursor's side of the first side. From
    // (0, 0) to (10, 0) with height 5, a cursor at (3, -2) has cross product -2 and gives (10,
    // -5).
    return placed(sk::cross(u, snap.pos - e) >= 0.0 ? e + n * *h : e - n * *h);
  }
  case SketchToolKind::Circle:
  case SketchToolKind::Polygon:
    // The text is a diameter: 24 puts the point 12 from the anchor. Circle2 below uses the whole
    // 24, its value being the distance from the anchor.
    return l ? placed(*anchor + unit_or_x(d) * (*l / 2.0)) : snap;
  case SketchToolKind::Circle2:
    return l ? placed(*anchor + unit_or_x(d) * *l) : snap;
  default:
    return snap;
  }
}

void sketch_dyn_enter(SketchSession& session) {
  const std::optional<Vec2> anchor = sketch_dyn_anchor(session);
  if (!anchor)
    return;
  // Without a hover snap, a point one unit along +x stands in for the cursor, so a typed length of
  // 30 alone places the point at anchor + (30, 0).
  const SketchSnap pseudo =
      session.tool.hover_snap.kind ? session.tool.hover_snap : placed(*anchor + Vec2{1.0, 0.0});
  const SketchSnap p = sketch_apply_typed_values(session, pseudo);
  if (session.tool.kind == SketchToolKind::Line) {
    sketch_line_tool_click(session, p);
  } else {
    // The other tools' click takes no point argument, so the point must be in the list before the
    // call.
    session.tool.points.push_back(p);
    sketch_draw_tool_click(session);
  }
  session.tool.hover_point = p;
}

std::optional<double> sketch_dyn_field_live_value(const SketchSession& session, unsigned slot) {
  const std::optional<Vec2> b = sketch_dyn_anchor(session);
  const std::optional<Vec2> c = hover_point(session);
  if (!b || !c || slot > 1)
    return std::nullopt;
  const Vec2 d = *c - *b;
  switch (session.tool.kind) {
  case SketchToolKind::Line:
    return slot == 0 ? sk::length(d) : std::atan2(d.y, d.x) / kRadPerDeg;
  case SketchToolKind::Rect2:
    return slot == 0 ? std::abs(d.x) : std::abs(d.y);
  // Doubled because the hover point is a corner measured from the centre, matching the half used
  // when a typed size is applied.
  case SketchToolKind::RectCenter:
    return 2.0 * (slot == 0 ? std::abs(d.x) : std::abs(d.y));
  case SketchToolKind::Rect3:
    if (slot == 0)
      return sk::length(d);
    if (session.tool.points.size() < 2)
      return std::nullopt;
    return sk::sketch_point_line_distance(*c, session.tool.points[0].pos, session.tool.points[1].pos);
  case SketchToolKind::Circle:
  case SketchToolKind::Polygon:
    return slot == 0 ? std::optional<double>(2.0 * sk::length(d)) : std::nullopt;
  case SketchToolKind::Circle2:
    return slot == 0 ? std::optional<double>(sk::length(d)) : std::nullopt;
  default:
    return std::nullopt;
  }
}

std::optional<std::pair<Vec2, Vec2>> sketch_dyn_field_segment(const SketchSession& session, unsigned slot) {
  const std::optional<Vec2> b = sketch_dyn_anchor(session);
  const std::optional<Vec2> c = hover_point(session);
  if (!b || !c)
    return std::nullopt;
  const SketchToolKind kind = session.tool.kind;
  if (kind == SketchToolKind::Line)
    return slot == 0 ? std::optional<std::pair<Vec2, Vec2>>({*b, *c}) : std::nullopt;
  if ((kind == SketchToolKind::Rect2 || kind == SketchToolKind::RectCenter) &&
      session.tool.points.size() == 1) {
    // For RectCenter this is the corner opposite the cursor, mirrored through the centre: centre
    // (10, 10) and cursor (15, 12) give (5, 8), so the width runs from (5, 8) to (15, 8).
    const Vec2 a = kind == SketchToolKind::Rect2 ? *b : *b * 2.0 - *c;
    if (slot == 0)
      return std::pair<Vec2, Vec2>{a, Vec2{c->x, a.y}};
    return std::pair<Vec2, Vec2>{a, Vec2{a.x, c->y}};
  }
  return std::nullopt;
}

void sketch_dyn_fields_sync(SketchSession& session) {
  SketchToolState& tool = session.tool;
  const std::vector<SketchDynField> fields = sketch_dynamic_fields(tool);
  const auto kind = static_cast<std::uint8_t>(tool.kind);
  const std::optional<Vec2> anchor = sketch_dyn_anchor(session);
  bool keep = false;
  if (anchor) {
    // The anchor is compared exactly, so the slightest move of it clears the texts. Later clicks
    // of a shape leave its first point as anchor, and the texts survive them.
    if (!fields.empty() && tool.dyn_tool == kind && tool.dyn_anchor == *anchor)
      keep = true;
    else if (!fields.empty())
      reset_fields(tool, kind, *anchor, fields);
    else if (tool.dyn_tool != kNoTool)
      reset_fields(tool, kNoTool, {}, fields);
  } else if (tool.dyn_tool != kNoTool) {
    reset_fields(tool, kNoTool, {}, fields);
  } else if (!fields.empty()) {
    keep = true;
  }
  // The fields on offer can differ while the anchor stays, so a focus on a slot no longer among
  // them goes to the first. Here keep implies that fields is not empty, which front() needs.
  if (keep &&
      std::ranges::none_of(fields, [&](const SketchDynField& f) { return f.slot == tool.dyn_focus; })) {
    tool.dyn_focus = fields.front().slot;
    tool.dyn_focus_request = true;
  }
}

void session_add_typed_dimensions(SketchSession& session, std::span<const PendingDimension> pending,
                                  const std::array<std::string, 2>& dyn_text) {
  // The texts are read before any dimension goes in: adding one re-solves the sketch, and a copy
  // keeps the texts of both slots whatever the caller's record does meanwhile.
  const std::array<std::string, 2> texts = dyn_text;
  for (const PendingDimension& p : pending) {
    if (p.slot > 1)
      continue;
    const std::string_view text = doc::trim_white_space(texts[p.slot]);
    // The text itself is passed, not its number, so a formula stays a formula. The result is
    // ignored, so a dimension that is not added does not stop the next.
    if (!text.empty())
      (void)session_add_dimension(session, p.constraint, std::nullopt, text);
  }
}

} // namespace kovra::app::tools::sketch
