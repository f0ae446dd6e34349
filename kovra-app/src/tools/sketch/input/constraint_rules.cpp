// The pick rules of the eleven constraint tools and of the dimension tool. A rule only reads the
// picked entities' kinds and positions; adding goes through the session's over-constraint rule,
// framed as one edit, so that a refused pick set leaves the sketch exactly as it was.

#include "kovra-app/src/tools/sketch/input/constraint_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;

using Constraints = std::vector<sk::SkConstraint>;

// The geometry of a live entity; none for the origin, deleted slots and ids beyond the list.
const sk::SkGeom* geometry(const sk::SketchData& d, SkId id) {
  const sk::SkEntity* e = sk::sketch_entity(d, id);
  if (!e || std::holds_alternative<sk::geom::Deleted>(e->geom))
    return nullptr;
  return &e->geom;
}

template <class G> bool is(const sk::SketchData& d, SkId id) {
  const sk::SkGeom* g = geometry(d, id);
  return g && std::holds_alternative<G>(*g);
}

// Point entities and the origin.
bool has_point_pos(const sk::SketchData& d, SkId id) {
  return sk::sketch_point_pos(d, id).has_value();
}
bool is_line(const sk::SketchData& d, SkId id) {
  return is<sk::geom::Line>(d, id);
}
bool is_round(const sk::SketchData& d, SkId id) {
  return is<sk::geom::Circle>(d, id) || is<sk::geom::Arc>(d, id);
}
bool is_curve(const sk::SketchData& d, SkId id) {
  return is_line(d, id) || is_round(d, id) || is<sk::geom::Spline>(d, id);
}

// The refusal of the three tools that all need two lines, under the tool's own name.
std::string two_lines_refusal(SketchToolKind kind) {
  const std::size_t constraint = kind == SketchToolKind::ConstraintCollinear  ? 1
                                 : kind == SketchToolKind::ConstraintParallel ? 5
                                                                              : 6;
  return fmt::format("{}: vazba potřebuje dvě čáry", constraint_kind_name(constraint));
}

// A line's direction; none when it is no line or an end does not resolve.
std::optional<sk::Vec2> direction(const sk::SketchData& d, SkId id) {
  const auto ends = is_line(d, id) ? sk::sketch_line_endpoints(d, id) : std::nullopt;
  if (!ends)
    return std::nullopt;
  return ends->second - ends->first;
}

} // namespace

ConstraintRule sketch_constraint_rule(const sk::SketchData& d, SketchToolKind kind,
                                      std::span<const SkId> picks) {
  const std::size_t needed = constraint_tool_picks(kind);
  if (needed == 0 || picks.size() < needed)
    return PicksNotYet{};
  const SkId g = picks[0];
  // Every rule but HorVer's has at least two picks here.
  const bool has_h = picks.size() > 1;
  const SkId h = has_h ? picks[1] : 0;

  switch (kind) {
  case SketchToolKind::ConstraintCoincident:
    if (has_point_pos(d, g) && (has_point_pos(d, h) || is_curve(d, h)))
      return Constraints{con::Coincident{g, h}};
    if (has_point_pos(d, h) && is_curve(d, g))
      return Constraints{con::Coincident{h, g}};
    return std::string("Shodnost: vyberte bod a bod nebo křivku");
  case SketchToolKind::ConstraintCollinear:
  case SketchToolKind::ConstraintParallel:
  case SketchToolKind::ConstraintPerpendicular:
    if (!is_line(d, g) || !is_line(d, h))
      return two_lines_refusal(kind);
    if (kind == SketchToolKind::ConstraintCollinear)
      return Constraints{con::Collinear{g, h}};
    if (kind == SketchToolKind::ConstraintParallel)
      return Constraints{con::Parallel{g, h}};
    return Constraints{con::Perpendicular{g, h}};
  case SketchToolKind::ConstraintConcentric:
    if (is_round(d, g) && is_round(d, h))
      return Constraints{con::Concentric{g, h}};
    return std::string("Soustřednost: vyberte dvě kružnice nebo oblouky");
  case SketchToolKind::ConstraintMidpoint:
    if (has_point_pos(d, g) && is_line(d, h))
      return Constraints{con::Midpoint{g, h}};
    if (is_line(d, g) && has_point_pos(d, h))
      return Constraints{con::Midpoint{h, g}};
    return std::string("Střed: vyberte bod a čáru");
  case SketchToolKind::ConstraintFix: {
    if (has_point_pos(d, g))
      return Constraints{con::Fix{g}};
    // An arc's end has one freedom left once its centre and start are held: fixing the end
    // point as well would over-determine every arc. The fix of the arc itself holds the centre
    // and the start and keeps the end on its ray from the centre.
    if (const sk::SkGeom* geom = geometry(d, g); geom && std::holds_alternative<sk::geom::Arc>(*geom))
      return Constraints{con::Fix{g}};
    Constraints out;
    if (const sk::SkGeom* geom = geometry(d, g)) {
      for (SkId p : sk::sk_geom_point_ids(*geom))
        out.emplace_back(con::Fix{p});
    }
    return out;
  }
  case SketchToolKind::ConstraintHorVer: {
    if (const std::optional<sk::Vec2> v = direction(d, g)) {
      if (std::abs(v->y) <= std::abs(v->x))
        return Constraints{con::Horizontal{g}};
      return Constraints{con::Vertical{g}};
    }
    if (has_point_pos(d, g) && !has_h)
      return PicksNotYet{};
    if (has_point_pos(d, g) && has_point_pos(d, h)) {
      const sk::Vec2 v = *sk::sketch_point_pos(d, h) - *sk::sketch_point_pos(d, g);
      if (std::abs(v.y) <= std::abs(v.x))
        return Constraints{con::HorizontalPoints{g, h}};
      return Constraints{con::VerticalPoints{g, h}};
    }
    return std::string("Vodorovně/svisle: vyberte čáru nebo dva body");
  }
  case SketchToolKind::ConstraintTangent:
    if (is_curve(d, g) && is_curve(d, h) && (is_round(d, g) || is_round(d, h)))
      return Constraints{con::Tangent{g, h}};
    return std::string("Tečnost: vyberte křivku a kružnici nebo oblouk");
  case SketchToolKind::ConstraintEqual:
    if ((is_line(d, g) && is_line(d, h)) || (is_round(d, g) && is_round(d, h)))
      return Constraints{con::Equal{g, h}};
    return std::string("Rovnost: vyberte dvě čáry nebo dvě kružnice");
  case SketchToolKind::ConstraintSymmetric: {
    const SkId m = picks[2];
    if (is_line(d, m) && has_point_pos(d, g) && has_point_pos(d, h))
      return Constraints{con::Symmetric{g, h, m}};
    if (is_line(d, m) && is_line(d, g) && is_line(d, h)) {
      const auto& lg = std::get<sk::geom::Line>(*geometry(d, g));
      const auto& lh = std::get<sk::geom::Line>(*geometry(d, h));
      return Constraints{con::Symmetric{lg.a, lh.a, m}, con::Symmetric{lg.b, lh.b, m}};
    }
    return std::string("Symetrie: vyberte dva body (nebo dvě čáry) a osu");
  }
  default:
    return PicksNotYet{};
  }
}

PickOutcome sketch_constraint_tool_pick(SketchSession& session, SketchToolKind kind) {
  ConstraintRule rule = sketch_constraint_rule(session.data, kind, session.tool.picks);
  if (std::holds_alternative<PicksNotYet>(rule))
    return PickOutcome::needs_more;
  session.tool.picks.clear();
  if (auto* error = std::get_if<std::string>(&rule)) {
    session.message = std::move(*error);
    session.message_is_error = true;
    return PickOutcome::completed;
  }
  SketchSnapshot snapshot = session_snapshot(session);
  bool all_added = true;
  for (sk::SkConstraint& c : std::get<Constraints>(rule)) {
    if (!session_add_constraint(session, std::move(c), false).added) {
      all_added = false;
      break;
    }
  }
  if (all_added) {
    session_history(session, std::move(snapshot));
    session.message.reset();
    session.message_is_error = false;
    return PickOutcome::completed;
  }
  // The explanation outlives the restore that takes the accepted part back.
  std::optional<std::string> message = std::move(session.message);
  const bool is_error = session.message_is_error;
  // Marks on constraints of this rule that were accepted before the refusal would point past the
  // restored list.
  std::vector<std::size_t> marks = std::move(session.failed_marks);
  std::erase_if(marks, [&](std::size_t i) { return i >= snapshot.constraints.size(); });
  session_restore(session, snapshot);
  session.message = std::move(message);
  session.message_is_error = is_error;
  session.failed_marks = std::move(marks);
  return PickOutcome::completed;
}

std::optional<sk::SkConstraint> sketch_dimension_from_picks(const SketchSession& session,
                                                            std::span<const SkId> picks, double x, double y) {
  const sk::SketchData& d = session.data;
  if (picks.size() == 1) {
    const SkId g = picks[0];
    if (is_line(d, g))
      return con::Length{g, {}};
    if (is<sk::geom::Circle>(d, g))
      return con::Diameter{g, {}};
    if (is<sk::geom::Arc>(d, g))
      return con::Radius{g, {}};
    return std::nullopt;
  }
  if (picks.size() != 2)
    return std::nullopt;
  const SkId g = picks[0];
  const SkId h = picks[1];
  if (has_point_pos(d, g) && has_point_pos(d, h)) {
    const sk::Vec2 p = *sk::sketch_point_pos(d, g);
    const sk::Vec2 q = *sk::sketch_point_pos(d, h);
    const bool in_x = x >= std::min(p.x, q.x) && x <= std::max(p.x, q.x);
    const bool in_y = y >= std::min(p.y, q.y) && y <= std::max(p.y, q.y);
    if (in_x && !in_y)
      return con::HDistance{g, h, {}};
    if (in_y && !in_x)
      return con::VDistance{g, h, {}};
    return con::Distance{g, h, {}};
  }
  // The origin picked before a line makes no dimension; any other point does.
  if (has_point_pos(d, g) && g != sk::kOriginId && is_line(d, h))
    return con::Distance{g, h, {}};
  if (is_line(d, g) && has_point_pos(d, h))
    return con::Distance{h, g, {}};
  const std::optional<sk::Vec2> d1 = direction(d, g);
  const std::optional<sk::Vec2> d2 = direction(d, h);
  if (d1 && d2) {
    const double sine = std::abs(sk::cross(*d1, *d2)) / std::max(sk::length(*d1) * sk::length(*d2), 1e-12);
    if (sine >= 0.001)
      return con::Angle{g, h, {}};
    return con::Distance{std::get<sk::geom::Line>(*geometry(d, g)).a, h, {}};
  }
  return std::nullopt;
}

} // namespace kovra::app::tools::sketch
