// The clicks of the sketch tools. The drawing and constraint tools hand their clicks to the code
// that builds their shapes and constraints; the modify tools edit here. An operation of the sketch
// model that refuses may already have changed part of the data, so a refusal puts the snapshot
// back (not just forgets it) before the reason is shown: the sketch is then exactly as it was.

#include "kovra-app/src/tools/sketch/input/clicks.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/pick.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-sketch/src/edit/fillet_offset.hpp"
#include "kovra-sketch/src/edit/mirror_pattern.hpp"
#include "kovra-sketch/src/edit/project_edges.hpp"
#include "kovra-sketch/src/edit/trim_extend.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
namespace geom = kovra::sketch::geom;

// A measured dimension must be strictly greater than this to be added, so a value of exactly 1e-9
// still counts as zero.
constexpr double kZeroDimension = 1e-9;
constexpr std::array<SkId, 1> kClicksNoOrigin{sk::kOriginId};

bool contains(const std::vector<SkId>& list, SkId id) {
  return std::ranges::find(list, id) != list.end();
}

// Returns null when the sketch has no entity for the id. The pointer refers to the sketch's own
// data, so copy what is needed from it before editing the sketch, as fillet_click does with the
// corner's id.
const sk::SkGeom* geom_of(const sk::SketchData& d, SkId id) {
  const sk::SkEntity* e = sk::sketch_entity(d, id);
  return e ? &e->geom : nullptr;
}

// The ids of the lines and arcs that use the point, ascending.
std::vector<SkId> lines_and_arcs_using(const sk::SketchData& d, SkId point) {
  std::vector<SkId> out;
  // Ids are one-based: entity n sits at index n - 1, and id 0 has no slot.
  for (SkId id = 1; id <= d.entities.size(); ++id) {
    const sk::SkGeom& g = d.entities[id - 1].geom;
    if (const auto* l = std::get_if<geom::Line>(&g); l && (l->a == point || l->b == point))
      out.push_back(id);
    else if (const auto* a = std::get_if<geom::Arc>(&g);
             a && (a->c == point || a->a == point || a->b == point))
      out.push_back(id);
  }
  return out;
}

// Ends an edit the model accepted: solve and record.
void commit(SketchSession& session, SketchSnapshot snapshot) {
  // The snapshot has to be taken before the edit, because it is the earlier state handed to the
  // history. Solving comes first, so the step is recorded with the sketch already settled.
  session_resolve(session);
  session_history(session, std::move(snapshot));
}

// Records no history step. The message is set after the restore, so the reason is what remains on
// the session.
void refuse(SketchSession& session, const SketchSnapshot& snapshot, std::string message) {
  session_restore(session, snapshot);
  sketch_session_error(session, std::move(message));
}

// Every click drops the failed marks, even one that hits nothing. A plain click on empty space
// also empties the selection, while an additive miss keeps it.
void select_click(App& app, SketchSession& session, ScreenPos cursor, Vec2 c, double r, bool additive) {
  const std::optional<SketchItemRef> item = sketch_pick_at_cursor(session, app, cursor, c, r);
  session.failed_marks.clear();
  if (!item) {
    if (!additive)
      session.selection.clear();
    return;
  }
  if (!additive) {
    session.selection = {*item};
    return;
  }
  // An additive click toggles. With A and B selected, clicking A leaves B; clicking A again gives
  // B, A, because a returning item goes to the end.
  if (const auto at = sketch_selection_position(session, *item))
    session.selection.erase(session.selection.begin() + static_cast<std::ptrdiff_t>(*at));
  else
    session.selection.push_back(*item);
}

// The entity under the cursor, the origin left out, in or out of the picks.
void toggle_pick(SketchSession& session, Vec2 c, double r) {
  const std::optional<SkId> id = sketch_pick_entity(session, c, r);
  if (!id || *id == sk::kOriginId)
    return;
  std::vector<SkId>& picks = session.tool.picks;
  if (contains(picks, *id))
    u32_list_remove(picks, *id);
  else
    picks.push_back(*id);
}

// A point within the pick radius wins. Otherwise the click must hit a line, and its nearer end
// becomes the corner: on a line from (0,0) to (10,0), a click at (3,0) is 3 from one end and 7
// from the other, so the first end is taken. Circles, arcs and splines are ignored without a
// message.
void fillet_click(SketchSession& session, Vec2 c, double r) {
  std::optional<SkId> corner = sketch_first_point_within(session.data, c, r, kClicksNoOrigin);
  if (!corner) {
    const std::optional<SkId> curve = sketch_pick_curve(session, c, r);
    const sk::SkGeom* g = curve ? geom_of(session.data, *curve) : nullptr;
    const auto* line = g ? std::get_if<geom::Line>(g) : nullptr;
    const auto ends = line ? sk::sketch_line_endpoints(session.data, *curve) : std::nullopt;
    if (!ends)
      return;
    // Equal distances take the second end.
    corner = sk::length(ends->first - c) < sk::length(ends->second - c) ? line->a : line->b;
  }
  // The radius is evaluated before the snapshot, so a bad value is reported while the sketch is
  // still untouched and there is nothing to restore.
  const auto radius = session_eval_value(session, session.tool.fillet_radius, doc::Unit::mm);
  if (!radius) {
    sketch_session_error(session, fmt::format("Zaoblení: {}", radius.error()));
    return;
  }
  SketchSnapshot snapshot = session_snapshot(session);
  if (auto made = sk::sketch_fillet_corner(session.data, *corner, *radius); !made)
    refuse(session, snapshot, fmt::format("Zaoblení: {}", made.error()));
  else
    commit(session, std::move(snapshot));
}

// The raw click position goes to the model along with the curve. The model gives no reason when it
// refuses, hence the fixed message.
void trim_click(SketchSession& session, Vec2 c, double r) {
  const std::optional<SkId> curve = sketch_pick_curve(session, c, r);
  if (!curve)
    return;
  SketchSnapshot snapshot = session_snapshot(session);
  if (sk::sketch_trim(session.data, *curve, c))
    commit(session, std::move(snapshot));
  else
    refuse(session, snapshot, "Oříznout: tento prvek nejde oříznout");
}

void extend_click(SketchSession& session, Vec2 c, double r) {
  const std::optional<SkId> curve = sketch_pick_curve(session, c, r);
  if (!curve)
    return;
  SketchSnapshot snapshot = session_snapshot(session);
  if (auto done = sk::sketch_extend_line(session.data, *curve, c); !done)
    refuse(session, snapshot, fmt::format("Prodloužit: {}", done.error()));
  else
    commit(session, std::move(snapshot));
}

// Adding and removing are not symmetric: an unpicked curve brings in its whole connected chain,
// but a picked one leaves alone. For a rectangle of four joined lines, one click picks all four
// and a second click on one side leaves three. The sketch itself is not edited here; the apply
// action makes the offset.
void offset_click(SketchSession& session, Vec2 c, double r) {
  const std::optional<SkId> curve = sketch_pick_curve(session, c, r);
  if (!curve)
    return;
  std::vector<SkId>& picks = session.tool.picks;
  if (contains(picks, *curve)) {
    u32_list_remove(picks, *curve);
    return;
  }
  for (const SkId id : sketch_connected_chain(session, *curve))
    if (!contains(picks, id))
      picks.push_back(id);
}

// In the first stage clicks only toggle picks; in the second stage a click names the mirror axis.
// A click that misses every curve then changes nothing, so the user can try again.
void mirror_click(SketchSession& session, Vec2 c, double r) {
  if (!session.tool.second_stage) {
    toggle_pick(session, c, r);
    return;
  }
  const std::optional<SkId> axis = sketch_pick_curve(session, c, r);
  if (!axis)
    return;
  SketchSnapshot snapshot = session_snapshot(session);
  if (auto made = sk::sketch_mirror_entities(session.data, session.tool.picks, *axis); !made)
    refuse(session, snapshot, fmt::format("Zrcadlit: {}", made.error()));
  else
    commit(session, std::move(snapshot));
  // Runs after a refusal as well as a success, and has to follow the mirror call, which reads the
  // tool's picks.
  sketch_tool_state_reset(session.tool);
}

void pattern_circ_click(SketchSession& session, const SketchSnap& v, Vec2 c, double r) {
  if (!session.tool.second_stage) {
    toggle_pick(session, c, r);
    return;
  }
  // A bad angle returns before the reset below, so the picks and the stage survive and the user
  // can correct the value and click the centre again.
  const auto angle = session_eval_value(session, session.tool.pattern_angle, doc::Unit::deg);
  if (!angle) {
    sketch_session_error(session, fmt::format("Kruhové pole: {}", angle.error()));
    return;
  }
  // A copy, so the span passed on stays valid even if the session calls behind it change the
  // tool's picks.
  const std::vector<SkId> picks = session.tool.picks;
  sketch_pattern_circular_apply(session, picks, v.pos, session.tool.circ_count, *angle);
  sketch_tool_state_reset(session.tool);
}

// A vertex becomes a polyline of one point, so both kinds of pick run through the same loop. An
// edge pick may give several polylines.
void project_click(App& app, SketchSession& session, ScreenPos cursor) {
  PickFrame frame = pick_frame(app);
  frame.accept = AcceptFlags{};
  frame.accept[kSelectionEdge] = true;
  frame.accept[kSelectionVertex] = true;
  const PickHit hit = pick_under_cursor(frame.query(app, cursor));
  std::vector<EdgePolyline> lines;
  if (hit.item.kind == kSelectionVertex)
    lines.push_back(EdgePolyline{{hit.point}, false});
  else if (hit.item.kind == kSelectionEdge)
    lines = edge_polylines_of_picks(frame.bodies, hit.item.id, hit.item.index);
  if (lines.empty()) {
    sketch_session_error(session, "Promítnout: klikněte na hranu nebo vrchol tělesa");
    return;
  }
  // One snapshot covers all the polylines, so the whole click is a single history step.
  SketchSnapshot snapshot = session_snapshot(session);
  std::optional<std::string> failed;
  for (const EdgePolyline& line : lines) {
    const std::vector<Vec2> at = plane_project_points(session.plane, line.points);
    // A single point cannot form an edge, so it is added as a point entity with a Fix constraint
    // on it.
    if (at.size() == 1) {
      const auto point = sk::sketch_add_point(session.data, at.front());
      if (!point) {
        failed = point.error();
        continue;
      }
      (void)sk::sketch_add_constraint(session.data, sk::con::Fix{*point});
    } else if (auto made = sk::sketch_project_edges(session.data, at, line.closed); !made) {
      // The other edges are still projected; the last failure is the one reported.
      failed = made.error();
    }
  }
  commit(session, std::move(snapshot));
  if (failed)
    sketch_session_error(session, fmt::format("Promítnout: {}", *failed));
}

// Turns the picks into a dimension whose label sits at the snapped click. The picks are emptied
// before the result is checked, so a combination that cannot be dimensioned does not block the
// next attempt.
void make_dimension(SketchSession& session, const SketchSnap& v) {
  SketchToolState& tool = session.tool;
  const std::vector<SkId> picks = tool.picks;
  // A lone point has nothing to measure, so it stays picked and waits for a second entity.
  if (picks.empty() || (picks.size() == 1 && sketch_is_point(session.data, picks[0])))
    return;
  // The label position can decide the kind. For points (0,0) and (10,5), a label at (4,8) gives a
  // horizontal distance, (12,3) a vertical one and (4,3) the direct distance.
  const std::optional<sk::SkConstraint> dimension =
      sketch_dimension_from_picks(session, picks, v.pos.x, v.pos.y);
  tool.picks.clear();
  if (!dimension) {
    sketch_session_error(session, "Kóta: tyto prvky nejde kótovat");
    return;
  }
  tool.second_stage = false;
  const std::optional<double> value = sk::sk_constraint_measure(session.data, *dimension);
  // The negated comparison also refuses negative values and NaN, which a plain "less or equal"
  // test would let through in the NaN case.
  if (!value || !(*value > kZeroDimension)) {
    sketch_session_error(session, "Kóta: nulová hodnota");
    return;
  }
  (void)session_add_measured_dimension(session, *dimension, v.pos);
}

void dimension_click(SketchSession& session, const SketchSnap& v, Vec2 c, double r) {
  const std::optional<SkId> h = sketch_pick_entity(session, c, r);
  SketchToolState& tool = session.tool;
  // Up to two different entities are collected. Any other click places the label: on empty space,
  // on an entity already picked, or anywhere once two are held.
  if (tool.picks.size() <= 1 && h && !contains(tool.picks, *h)) {
    tool.picks.push_back(*h);
    tool.second_stage = false;
    return;
  }
  make_dimension(session, v);
}

// Adds nothing to the sketch data. A further click moves the text state already being edited and
// keeps its other fields.
void text_click(SketchSession& session, const SketchSnap& v) {
  SketchToolState& tool = session.tool;
  if (!tool.text)
    tool.text = sketch_text_state_default();
  tool.text->at = v.pos;
  tool.text->focus_body = true;
}

} // namespace

std::vector<SkId> sketch_connected_chain(const SketchSession& session, SkId curve) {
  const sk::SketchData& d = session.data;
  std::vector<SkId> chain{curve};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const sk::SkGeom* g = geom_of(d, chain[i]);
    std::array<SkId, 2> ends{};
    if (const auto* l = g ? std::get_if<geom::Line>(g) : nullptr)
      ends = {l->a, l->b};
    else if (const auto* a = g ? std::get_if<geom::Arc>(g) : nullptr)
      ends = {a->a, a->b};
    else
      continue;
    for (const SkId end : ends)
      for (const SkId next : lines_and_arcs_using(d, end))
        if (!contains(chain, next))
          chain.push_back(next);
  }
  return chain;
}

void sketch_pattern_circular_apply(SketchSession& session, std::span<const SkId> ids, Vec2 centre,
                                   unsigned count, double angle) {
  SketchSnapshot snapshot = session_snapshot(session);
  if (auto made = sk::sketch_pattern_circular(session.data, ids, centre, count, angle); !made)
    refuse(session, snapshot, fmt::format("Kruhové pole: {}", made.error()));
  else
    commit(session, std::move(snapshot));
}

void sketch_tool_click(App& app, SketchSession& session, ScreenPos cursor, Vec2 c, double r, bool additive) {
  SketchToolState& tool = session.tool;
  // Tools that place points use the snapped hover point, or the raw position when there is none.
  // Tools that pick entities use the raw position and radius instead, so snapping does not shift
  // what they hit.
  const SketchSnap v =
      tool.hover_point.kind ? tool.hover_point : SketchSnap{SnapKind::free, 0, c, AxisHint::none};
  switch (tool.kind) {
  case SketchToolKind::Select:
    select_click(app, session, cursor, c, r, additive);
    return;
  case SketchToolKind::Line:
    sketch_line_tool_click(session, v);
    return;
  case SketchToolKind::Spline:
    // Clicks only collect points here, since a spline has no fixed number of them; the apply
    // action finishes it.
    tool.points.push_back(v);
    return;
  case SketchToolKind::Text:
    text_click(session, v);
    return;
  case SketchToolKind::Rect2:
  case SketchToolKind::Rect3:
  case SketchToolKind::RectCenter:
  case SketchToolKind::Circle:
  case SketchToolKind::Circle2:
  case SketchToolKind::Circle3:
  case SketchToolKind::Arc3:
  case SketchToolKind::ArcCenter:
  case SketchToolKind::Polygon:
  case SketchToolKind::Slot:
  case SketchToolKind::Point:
    // The point has to be stored before the call, which receives only the session and finds the
    // new point there.
    tool.points.push_back(v);
    sketch_draw_tool_click(session);
    return;
  case SketchToolKind::ArcTangent:
    sketch_arc_tangent_tool_click(session, v);
    return;
  case SketchToolKind::Fillet:
    fillet_click(session, c, r);
    return;
  case SketchToolKind::Trim:
    trim_click(session, c, r);
    return;
  case SketchToolKind::Extend:
    extend_click(session, c, r);
    return;
  case SketchToolKind::Offset:
    offset_click(session, c, r);
    return;
  case SketchToolKind::Mirror:
    mirror_click(session, c, r);
    return;
  case SketchToolKind::PatternRect:
    toggle_pick(session, c, r);
    return;
  case SketchToolKind::PatternCirc:
    pattern_circ_click(session, v, c, r);
    return;
  case SketchToolKind::Project:
    project_click(app, session, cursor);
    return;
  case SketchToolKind::Dimension:
    dimension_click(session, v, c, r);
    return;
  default:
    break;
  }
  // Kinds without a case above end here, and those that are not constraint tools ignore the click.
  if (is_constraint_tool(tool.kind)) {
    const std::optional<SkId> h = sketch_pick_entity(session, c, r);
    if (!h)
      return;
    // Clicking a picked entity again does not add it twice, so one entity cannot fill both places
    // of a two-pick rule. The rule still runs, and it empties the picks once it completes or
    // refuses.
    if (!contains(tool.picks, *h))
      tool.picks.push_back(*h);
    (void)sketch_constraint_tool_pick(session, tool.kind);
  }
}

} // namespace kovra::app::tools::sketch
