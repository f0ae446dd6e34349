/*
 * Translates a SolvedSketch into the parameter, entity and constraint arrays of the SolveSpace
 * library. build_system has system_builder_new lay down a fixed frame, then the sketch's points,
 * then its curves, and passes each constraint to system_builder_add, which checks the operands,
 * lets translate_constraint push library constraints and undoes the pushes on a refusal. A handle
 * is an element's place in its array plus one, so the arrays may only grow or be cut back at the
 * end. Present positions decide sides, senses and starting guesses. The builder keeps a pointer to
 * the sketch, which must outlive it.
 */
#include "kovra-sketch/src/slvs/system_builder.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kovra::sketch {

namespace {

// `none` stands for an id absent from the sketch. The translators compare kinds before they ask
// for line ends or centres, because those lookups rely on the right kind.
enum class Kind { none, point, line, circle, arc, spline };

Kind entity_kind_of(const SolvedSketch& s, EntityId id) {
  const SolvedEntity* e = solved_sketch_entity(s, id);
  if (e == nullptr) {
    return Kind::none;
  }
  // The numbers follow the order of the alternatives in SolvedGeom, so reordering the variant
  // means reordering these cases. An alternative added at the end would be taken for a spline.
  switch (e->geom.index()) {
  case 0:
    return Kind::point;
  case 1:
    return Kind::line;
  case 2:
    return Kind::circle;
  case 3:
    return Kind::arc;
  default:
    return Kind::spline;
  }
}

bool is_round(Kind k) {
  return k == Kind::circle || k == Kind::arc;
}

struct P2 {
  double x = 0, y = 0;
};
P2 operator-(P2 a, P2 b) {
  return {a.x - b.x, a.y - b.y};
}
P2 operator+(P2 a, P2 b) {
  return {a.x + b.x, a.y + b.y};
}
P2 operator*(P2 a, double k) {
  return {a.x * k, a.y * k};
}
double p2_dot(P2 a, P2 b) {
  return a.x * b.x + a.y * b.y;
}
double p2_norm(P2 a) {
  return std::hypot(a.x, a.y);
}

// The present position of a point of the sketch; (0, 0) for anything else.
P2 pos(const SolvedSketch& s, EntityId id) {
  const auto xy = sketch_id_map_get(s, id);
  return xy ? P2{xy->first, xy->second} : P2{};
}

// Handles start at 1 because the library reads 0 as no handle. The parameter with handle h is
// therefore b.params[h - 1].
Slvs_hParam push_param(SystemBuilder& b, Slvs_hGroup group, double v) {
  const auto h = static_cast<Slvs_hParam>(b.params.size() + 1);
  b.params.push_back(Slvs_Param{h, group, v});
  return h;
}

Slvs_hEntity push_entity(SystemBuilder& b, Slvs_Entity e) {
  // Whatever handle the caller left in `e` is replaced here, so the returned value is the one to
  // keep.
  e.h = static_cast<Slvs_hEntity>(b.entities.size() + 1);
  b.entities.push_back(e);
  return e.h;
}

Slvs_Entity blank_entity(Slvs_hGroup group, int type, Slvs_hEntity wrkpl) {
  Slvs_Entity e;
  // Zeroed fields read as "none" to the library, so a caller fills in only the points, parameters,
  // normal or distance its entity type uses.
  std::memset(&e, 0, sizeof e);
  e.group = group;
  e.type = type;
  e.wrkpl = wrkpl;
  return e;
}

// Two points are joined when they are one point or a coincident constraint of the sketch names
// both (translated or not).
bool joined(const SolvedSketch& s, EntityId p, EntityId q) {
  if (p == q) {
    return true;
  }
  // Only a direct coincidence counts: two points that each coincide with a third one are not
  // joined by this test.
  return std::any_of(s.constraints.begin(), s.constraints.end(), [&](const auto& kv) {
    const SolverConstraint& c = kv.second;
    return c.kind == SolverKind::coincident && ((c.a == p && c.b == q) || (c.a == q && c.b == p));
  });
}

// Tangency of a line and a full circle (or the circle of an arc) through an auxiliary tangency
// point T: T on the line, T on the curve, and the radius to T perpendicular to the line.
void line_curve_tangent(SystemBuilder& b, ConstraintId id, EntityId line, EntityId curve) {
  const SolvedSketch& s = *b.sketch;
  const auto [la, lb] = solved_line_ends(s, line);
  const EntityId c = *solved_centre_of(s, curve);
  const double r = solved_radius_of(s, curve);
  const P2 p = pos(s, la), d = pos(s, lb) - p, pc = pos(s, c);
  const double dd = p2_dot(d, d);
  // Foot of the perpendicular from the centre to the line. For a line (0, 0) to (10, 0) and a
  // centre (4, 3), the foot is (4, 0). A line too short to have a direction uses its start instead
  // of dividing by almost zero.
  const P2 foot = dd >= 1e-24 ? p + d * (p2_dot(pc - p, d) / dd) : p;
  const P2 v = foot - pc;
  const double n = p2_norm(v);
  // T starts on the curve, on the side facing the line: with the foot (4, 0), centre (4, 3) and
  // radius 2 it is (4, 1). When the centre lies on the line there is no such side, and T starts
  // straight above the centre.
  const P2 t = n > 1e-12 ? pc + v * (r / n) : pc + P2{0, r};
  // T brings two unknowns and the three constraints below bring three equations, so the tangency
  // takes away one degree of freedom in all. T exists only in the library's system, not in the
  // sketch.
  const Slvs_hEntity tp = slvs_add_point_2d(b, kSketchGroup, t.x, t.y);
  const Slvs_hEntity radius = slvs_add_line_2d(b, kSketchGroup, slvs_handle(b, c), tp);
  slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, tp, 0, slvs_handle(b, line), 0);
  slvs_push_constraint(b, id, SLVS_C_PT_ON_CIRCLE, 0, tp, 0, slvs_handle(b, curve), 0);
  slvs_push_constraint(b, id, SLVS_C_PERPENDICULAR, 0, 0, 0, radius, slvs_handle(b, line));
}

// Tangency of two round curves through an auxiliary point on both and on their centre line.
void curve_curve_tangent(SystemBuilder& b, ConstraintId id, EntityId ca_id, EntityId cb_id) {
  const SolvedSketch& s = *b.sketch;
  const EntityId ca = *solved_centre_of(s, ca_id), cb = *solved_centre_of(s, cb_id);
  const double ra = solved_radius_of(s, ca_id), rb = solved_radius_of(s, cb_id);
  const P2 pa = pos(s, ca), pb = pos(s, cb);
  const P2 v = pb - pa;
  const double n = p2_norm(v);
  // Unit direction from the first centre to the second; for centres that fall together +x is
  // taken, to avoid a division by zero.
  const P2 u = n > 1e-12 ? v * (1.0 / n) : P2{1, 0};
  const P2 plus = pa + u * ra, minus = pa - u * ra;
  const double e_plus = std::abs(p2_norm(plus - pb) - rb), e_minus = std::abs(p2_norm(minus - pb) - rb);
  // Both candidates lie on the first curve, and the one nearer to the second curve wins, a tie
  // going to `plus`. With radius 2 at (0, 0) and radius 5 at (3, 0), `plus` (2, 0) misses the
  // second circle by 4 while `minus` (-2, 0) lies on it, so inner tangency starts from the right
  // side.
  const P2 t = e_minus >= e_plus ? plus : minus;
  const Slvs_hEntity tp = slvs_add_point_2d(b, kSketchGroup, t.x, t.y);
  const Slvs_hEntity centres = slvs_add_line_2d(b, kSketchGroup, slvs_handle(b, ca), slvs_handle(b, cb));
  slvs_push_constraint(b, id, SLVS_C_PT_ON_CIRCLE, 0, tp, 0, slvs_handle(b, ca_id), 0);
  slvs_push_constraint(b, id, SLVS_C_PT_ON_CIRCLE, 0, tp, 0, slvs_handle(b, cb_id), 0);
  slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, tp, 0, centres, 0);
}

void line_arc_tangent(SystemBuilder& b, ConstraintId id, EntityId line, EntityId arc) {
  const SolvedSketch& s = *b.sketch;
  const auto [la, lb] = solved_line_ends(s, line);
  const auto& a = std::get<solved::Arc>(solved_sketch_entity(s, arc)->geom);
  // Tested in this order: the arc's start against the line's start, then its end.
  if (joined(s, la, a.a) || joined(s, lb, a.a)) {
    // The library's own arc-line tangency only sets directions at one end of the arc, so it fits
    // only where the line already meets that end. The last argument picks the end: 0 for the
    // start, 1 for the end.
    slvs_push_constraint(b, id, SLVS_C_ARC_LINE_TANGENT, 0, 0, 0, slvs_handle(b, arc), slvs_handle(b, line),
                         0);
  } else if (joined(s, la, a.b) || joined(s, lb, a.b)) {
    slvs_push_constraint(b, id, SLVS_C_ARC_LINE_TANGENT, 0, 0, 0, slvs_handle(b, arc), slvs_handle(b, line),
                         1);
  } else {
    // With no shared end the arc is treated as its full circle, so the point of contact may lie
    // outside the drawn arc.
    line_curve_tangent(b, id, line, arc);
  }
}

void arc_arc_tangent(SystemBuilder& b, ConstraintId id, EntityId arc_a, EntityId arc_b) {
  const SolvedSketch& s = *b.sketch;
  const auto& a = std::get<solved::Arc>(solved_sketch_entity(s, arc_a)->geom);
  const auto& c = std::get<solved::Arc>(solved_sketch_entity(s, arc_b)->geom);
  struct Pair {
    EntityId p, q;
    int other, other2;
  };
  // Each row pairs an end of the first arc with an end of the second, followed by the library's
  // flags for them, 0 for a start and 1 for an end. The first joined pair is used, so arcs that
  // meet at both ends get one tangency.
  const Pair pairs[] = {{a.a, c.a, 0, 0}, {a.a, c.b, 0, 1}, {a.b, c.a, 1, 0}, {a.b, c.b, 1, 1}};
  for (const Pair& pr : pairs) {
    if (joined(s, pr.p, pr.q)) {
      slvs_push_constraint(b, id, SLVS_C_CURVE_CURVE_TANGENT, 0, 0, 0, slvs_handle(b, arc_a),
                           slvs_handle(b, arc_b), pr.other, pr.other2);
      return;
    }
  }
  curve_curve_tangent(b, id, arc_a, arc_b);
}

std::optional<std::string> fix(SystemBuilder& b, ConstraintId id, EntityId e) {
  const SolvedSketch& s = *b.sketch;
  const SolvedEntity* ent = solved_sketch_entity(s, e);
  if (ent == nullptr) {
    return fmt::format("entita {} neexistuje", entity_id_debug(e));
  }
  // Holds an entity by holding its points, plus whatever the points leave open: the radius of a
  // circle and the end of an arc. All pushed constraints carry the same source id.
  struct Visitor {
    SystemBuilder& b;
    ConstraintId id;
    EntityId e;
    void operator()(const solved::Point&) const { slvs_fix_point(b, id, e); }
    void operator()(const solved::Line& l) const {
      slvs_fix_point(b, id, l.a);
      slvs_fix_point(b, id, l.b);
    }
    void operator()(const solved::Circle& c) const {
      slvs_fix_point(b, id, c.c);
      // The library takes diameters, so a radius of 2.5 is held as 5.
      slvs_push_constraint(b, id, SLVS_C_DIAMETER, 2.0 * c.r, 0, 0, slvs_handle(b, e), 0);
    }
    void operator()(const solved::Arc& a) const {
      slvs_fix_point(b, id, a.c);
      slvs_fix_point(b, id, a.a);
      // The end may only slide along the ray from the centre through its present position;
      // with centre and start held that holds the whole arc.
      const P2 end = pos(*b.sketch, a.b);
      // The point belongs to the frame group, so it is a constant and adds no unknowns. The arc
      // already keeps its two ends equally far from the centre; holding both coordinates of the
      // end as well would give one equation too many.
      const Slvs_hEntity f = slvs_add_point_2d(b, kFrameGroup, end.x, end.y);
      const Slvs_hEntity ray = slvs_add_line_2d(b, kSketchGroup, slvs_handle(b, a.c), f);
      slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, slvs_handle(b, a.b), 0, ray, 0);
    }
    void operator()(const solved::Spline& sp) const {
      for (EntityId p : sp.points) {
        slvs_fix_point(b, id, p);
      }
    }
  };
  std::visit(Visitor{b, id, e}, ent->geom);
  return std::nullopt;
}

std::optional<std::string> symmetric(SystemBuilder& b, ConstraintId id, const SolverConstraint& c, Kind ka,
                                     Kind kb, Kind kaxis) {
  const SolvedSketch& s = *b.sketch;
  // Tested before the handle is looked up, because a spline given as the axis gets this far
  // without having a handle.
  if (kaxis != Kind::line) {
    return "osa souměrnosti musí být čára";
  }
  const Slvs_hEntity axis = slvs_handle(b, c.axis);
  if (ka == Kind::point && kb == Kind::point) {
    slvs_push_constraint(b, id, SLVS_C_SYMMETRIC_LINE, 0, slvs_handle(b, c.a), slvs_handle(b, c.b), axis, 0);
    return std::nullopt;
  }
  if (ka == Kind::line && kb == Kind::line) {
    const auto [aa, ab] = solved_line_ends(s, c.a);
    const auto [ba, bb] = solved_line_ends(s, c.b);
    const auto [xa, xb] = solved_line_ends(s, c.axis);
    const P2 p = pos(s, aa), x0 = pos(s, xa), xd = pos(s, xb) - x0;
    const double xdd = p2_dot(xd, xd);
    // Projects the first line's start onto the axis; an axis of almost no length gives its own
    // start. `mirror` is then as far beyond the foot as the point is before it.
    const P2 foot = xdd < 1e-24 ? x0 : x0 + xd * (p2_dot(p - x0, xd) / xdd);
    const P2 mirror = foot * 2.0 - p;
    const double d1 = p2_norm(mirror - pos(s, ba)), d2 = p2_norm(mirror - pos(s, bb));
    // Pairs the ends by where they lie now, so lines drawn in opposite directions are not forced
    // to cross over. With the axis along y and a start at (2, 1), the mirror is (-2, 1); if the
    // second line runs from (-5, 4) to (-2, 1), its end is nearer and the ends are swapped.
    const bool swapped = d2 < d1;
    slvs_push_constraint(b, id, SLVS_C_SYMMETRIC_LINE, 0, slvs_handle(b, aa),
                         slvs_handle(b, swapped ? bb : ba), axis, 0);
    slvs_push_constraint(b, id, SLVS_C_SYMMETRIC_LINE, 0, slvs_handle(b, ab),
                         slvs_handle(b, swapped ? ba : bb), axis, 0);
    return std::nullopt;
  }
  if (ka == Kind::circle && kb == Kind::circle) {
    slvs_push_constraint(b, id, SLVS_C_SYMMETRIC_LINE, 0, slvs_handle(b, *solved_centre_of(s, c.a)),
                         slvs_handle(b, *solved_centre_of(s, c.b)), axis, 0);
    // Mirrored centres alone would leave the two radii independent.
    slvs_push_constraint(b, id, SLVS_C_EQUAL_RADIUS, 0, 0, 0, slvs_handle(b, c.a), slvs_handle(b, c.b));
    return std::nullopt;
  }
  return "souměrnost jen bod-bod, čára-čára, kružnice-kružnice";
}

std::optional<std::string> distance(SystemBuilder& b, ConstraintId id, const SolverConstraint& c, Kind ka,
                                    Kind kb) {
  const SolvedSketch& s = *b.sketch;
  if (ka == Kind::point && kb == Kind::point) {
    slvs_push_constraint(b, id, SLVS_C_PT_PT_DISTANCE, c.value, slvs_handle(b, c.a), slvs_handle(b, c.b), 0,
                         0);
    return std::nullopt;
  }
  EntityId point = 0, line = 0;
  if (ka == Kind::point && kb == Kind::line) {
    point = c.a, line = c.b;
  } else if (ka == Kind::line && kb == Kind::point) {
    point = c.b, line = c.a;
  } else if (ka == Kind::line && kb == Kind::line) {
    // Two lines are measured from the start of the second to the first. This is one equation on
    // one point and does not make the lines parallel.
    point = solved_line_ends(s, c.b).first, line = c.a;
  } else {
    return "vzdálenost jen bod-bod, bod-čára, čára-čára";
  }
  // The library's point-line distance is signed: keep the point on its present side.
  const auto [la, lb] = solved_line_ends(s, line);
  const P2 l0 = pos(s, la), l1 = pos(s, lb), p = pos(s, point), d = l0 - l1;
  const double len = p2_norm(d);
  double value = c.value;
  // The sign of the present distance goes onto the value. For a line (0, 0) to (10, 0) and a point
  // (3, 4), d is (-10, 0) and the quotient is -4, so a wanted 5 is passed as -5; a point at (3,
  // -4) keeps +5. A point on the line, or a line of almost no length, keeps the value as given.
  if (len >= 1e-12 && ((l0.x - p.x) * d.y - (l0.y - p.y) * d.x) / len < 0) {
    value = -value;
  }
  slvs_push_constraint(b, id, SLVS_C_PT_LINE_DISTANCE, value, slvs_handle(b, point), 0, slvs_handle(b, line),
                       0);
  return std::nullopt;
}

} // namespace

Slvs_hEntity slvs_handle(const SystemBuilder& b, EntityId id) {
  // at() throws for an id that has no handle, which is why system_builder_add checks the operands
  // before translating.
  return b.handles.at(id);
}

void slvs_push_constraint(SystemBuilder& b, ConstraintId source, int type, double val_a, Slvs_hEntity pt_a,
                          Slvs_hEntity pt_b, Slvs_hEntity entity_a, Slvs_hEntity entity_b, int other,
                          int other2) {
  Slvs_Constraint c;
  std::memset(&c, 0, sizeof c);
  c.h = static_cast<Slvs_hConstraint>(b.constraints.size() + 1);
  c.group = kSketchGroup;
  c.type = type;
  c.wrkpl = b.workplane;
  c.valA = val_a;
  c.ptA = pt_a;
  c.ptB = pt_b;
  c.entityA = entity_a;
  c.entityB = entity_b;
  c.other = other;
  c.other2 = other2;
  b.constraints.push_back(c);
  // `sources` runs parallel to `constraints`: one sketch constraint may push several library
  // constraints, and this entry leads each of them back to it. Both arrays must grow and shrink
  // together.
  b.sources.push_back(source);
}

Slvs_hEntity slvs_add_point_2d(SystemBuilder& b, Slvs_hGroup group, double x, double y) {
  Slvs_Entity e = blank_entity(group, SLVS_E_POINT_IN_2D, b.workplane);
  // x goes into param[0] and y into param[1]; point_params and the guide lines of the axis
  // distances rely on this order.
  e.param[0] = push_param(b, group, x);
  e.param[1] = push_param(b, group, y);
  return push_entity(b, e);
}

Slvs_hEntity slvs_add_line_2d(SystemBuilder& b, Slvs_hGroup group, Slvs_hEntity p0, Slvs_hEntity p1) {
  Slvs_Entity e = blank_entity(group, SLVS_E_LINE_SEGMENT, b.workplane);
  e.point[0] = p0;
  e.point[1] = p1;
  return push_entity(b, e);
}

void slvs_fix_point(SystemBuilder& b, ConstraintId source, EntityId id) {
  // The origin is a constant of the frame already, and a point held twice would repeat its
  // equations. When two fixed lines share a corner, the corner is held once, under the constraint
  // translated first.
  if (id == b.sketch->origin || b.fixed.contains(id)) {
    return;
  }
  b.fixed.insert(id);
  slvs_push_constraint(b, source, SLVS_C_WHERE_DRAGGED, 0, slvs_handle(b, id), 0, 0, 0);
}

std::optional<EntityId> solved_centre_of(const SolvedSketch& s, EntityId id) {
  const SolvedEntity* e = solved_sketch_entity(s, id);
  if (e == nullptr) {
    return std::nullopt;
  }
  // A point counts as its own centre, which lets the concentric constraint take points and round
  // curves alike.
  if (std::holds_alternative<solved::Point>(e->geom)) {
    return id;
  }
  if (const auto* c = std::get_if<solved::Circle>(&e->geom)) {
    return c->c;
  }
  if (const auto* a = std::get_if<solved::Arc>(&e->geom)) {
    return a->c;
  }
  return std::nullopt;
}

double solved_radius_of(const SolvedSketch& s, EntityId id) {
  const SolvedEntity* e = solved_sketch_entity(s, id);
  if (e == nullptr) {
    return 0.0;
  }
  if (const auto* c = std::get_if<solved::Circle>(&e->geom)) {
    return c->r;
  }
  if (const auto* a = std::get_if<solved::Arc>(&e->geom)) {
    // An arc stores no radius, so it is measured from the present position of its start.
    return p2_norm(pos(s, a->a) - pos(s, a->c));
  }
  return 0.0;
}

std::pair<EntityId, EntityId> solved_line_ends(const SolvedSketch& s, EntityId id) {
  // `id` must name a line that exists: the lookup result is not tested for null, and std::get
  // throws for another kind.
  const auto& l = std::get<solved::Line>(solved_sketch_entity(s, id)->geom);
  return {l.a, l.b};
}

SystemBuilder system_builder_new(const SolvedSketch& sketch) {
  SystemBuilder b;
  b.sketch = &sketch;
  // Fixed frame: origin and identity orientation, the workplane on them, then the 2D origin,
  // (1, 0) and (0, 1), and the two axis lines. A segment's direction is point[0] - point[1], so
  // the axes run along +x and +y.
  Slvs_Entity origin3 = blank_entity(kFrameGroup, SLVS_E_POINT_IN_3D, SLVS_FREE_IN_3D);
  // The frame takes parameters 1 to 13 (three for the origin, four for the orientation, two for
  // each of the three 2D points) and entities 1 to 8, so the first sketch point gets entity 9 and
  // parameters 14 and 15.
  for (int i = 0; i < 3; ++i) {
    origin3.param[i] = push_param(b, kFrameGroup, 0.0);
  }
  const Slvs_hEntity o3 = push_entity(b, origin3);
  Slvs_Entity normal = blank_entity(kFrameGroup, SLVS_E_NORMAL_IN_3D, SLVS_FREE_IN_3D);
  const double quaternion[4] = {1.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    normal.param[i] = push_param(b, kFrameGroup, quaternion[i]);
  }
  b.normal = push_entity(b, normal);
  Slvs_Entity plane = blank_entity(kFrameGroup, SLVS_E_WORKPLANE, SLVS_FREE_IN_3D);
  plane.point[0] = o3;
  plane.normal = b.normal;
  // Must be set before the first 2D point or line, since those helpers read b.workplane.
  b.workplane = push_entity(b, plane);
  const Slvs_hEntity o2 = slvs_add_point_2d(b, kFrameGroup, 0.0, 0.0);
  const Slvs_hEntity ux = slvs_add_point_2d(b, kFrameGroup, 1.0, 0.0);
  const Slvs_hEntity uy = slvs_add_point_2d(b, kFrameGroup, 0.0, 1.0);
  b.x_axis = slvs_add_line_2d(b, kFrameGroup, ux, o2);
  b.y_axis = slvs_add_line_2d(b, kFrameGroup, uy, o2);
  // The sketch's origin shares the frame's 2D origin, so it is constant and gets no entry in
  // point_params.
  b.handles[sketch.origin] = o2;

  // Points go in on a pass of their own, because a curve needs the handles of its points and its
  // id may be lower than theirs.
  for (const auto& [id, e] : sketch.entities) {
    const auto* p = std::get_if<solved::Point>(&e.geom);
    if (p == nullptr || id == sketch.origin) {
      continue;
    }
    const Slvs_hEntity h = slvs_add_point_2d(b, kSketchGroup, p->x, p->y);
    b.handles[id] = h;
    const Slvs_Entity& pe = b.entities[h - 1];
    // Remembers which parameters hold this point's coordinates. The entry also marks the point as
    // built, which is what `has` tests below.
    b.point_params[id] = {pe.param[0], pe.param[1]};
  }
  // Curves are built only on points (and the origin) that made it into the system.
  const auto has = [&](EntityId id) { return id == sketch.origin || b.point_params.contains(id); };
  for (const auto& [id, e] : sketch.entities) {
    if (const auto* l = std::get_if<solved::Line>(&e.geom)) {
      // A curve that lacks one of its points gets no handle, and constraints naming it are then
      // refused in system_builder_add. Splines get no handle at all.
      if (has(l->a) && has(l->b)) {
        b.handles[id] = slvs_add_line_2d(b, kSketchGroup, b.handles[l->a], b.handles[l->b]);
      }
    } else if (const auto* c = std::get_if<solved::Circle>(&e.geom)) {
      if (has(c->c)) {
        // The library's circle refers to a distance entity rather than to a number, so the radius
        // becomes a parameter, then a distance, then part of the circle. An arc needs none of
        // this, as its radius follows from its points.
        const Slvs_hParam r = push_param(b, kSketchGroup, c->r);
        Slvs_Entity dist = blank_entity(kSketchGroup, SLVS_E_DISTANCE, b.workplane);
        dist.param[0] = r;
        const Slvs_hEntity dh = push_entity(b, dist);
        Slvs_Entity circle = blank_entity(kSketchGroup, SLVS_E_CIRCLE, b.workplane);
        circle.point[0] = b.handles[c->c];
        circle.normal = b.normal;
        circle.distance = dh;
        b.handles[id] = push_entity(b, circle);
        b.radius_params[id] = r;
      }
    } else if (const auto* a = std::get_if<solved::Arc>(&e.geom)) {
      if (has(a->c) && has(a->a) && has(a->b)) {
        Slvs_Entity arc = blank_entity(kSketchGroup, SLVS_E_ARC_OF_CIRCLE, b.workplane);
        arc.point[0] = b.handles[a->c];
        arc.point[1] = b.handles[a->a];
        arc.point[2] = b.handles[a->b];
        arc.normal = b.normal;
        b.handles[id] = push_entity(b, arc);
      }
    }
  }
  return b;
}

std::optional<std::string> translate_constraint(SystemBuilder& b, ConstraintId id,
                                                const SolverConstraint& c) {
  const SolvedSketch& s = *b.sketch;
  // Kinds are looked up for all three operands even when the constraint uses fewer; an unused
  // operand left at 0 reads as the origin point and is not consulted.
  const Kind ka = entity_kind_of(s, c.a), kb = entity_kind_of(s, c.b), kaxis = entity_kind_of(s, c.axis);
  const auto h = [&](EntityId e) { return slvs_handle(b, e); };
  const auto two = [&](Kind k) { return ka == k && kb == k; };
  switch (c.kind) {
  case SolverKind::coincident: {
    if (two(Kind::point)) {
      // A point coincides with itself already, so nothing is pushed, yet the constraint counts as
      // accepted.
      if (c.a != c.b) {
        slvs_push_constraint(b, id, SLVS_C_POINTS_COINCIDENT, 0, h(c.a), h(c.b), 0, 0);
      }
      return std::nullopt;
    }
    const bool a_point = ka == Kind::point;
    if (a_point || kb == Kind::point) {
      // The operands may come in either order; from here on `point` is the point and `other` the
      // curve.
      const EntityId point = a_point ? c.a : c.b, other = a_point ? c.b : c.a;
      const Kind ko = a_point ? kb : ka;
      if (is_round(ko)) {
        slvs_push_constraint(b, id, SLVS_C_PT_ON_CIRCLE, 0, h(point), 0, h(other), 0);
        return std::nullopt;
      }
      if (ko == Kind::line) {
        slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, h(point), 0, h(other), 0);
        return std::nullopt;
      }
      if (ko == Kind::spline) {
        return "bod na spline zatím neumíme";
      }
    }
    return "shodnost jen bod-bod nebo bod-křivka";
  }
  case SolverKind::collinear: {
    if (!two(Kind::line)) {
      return "kolinearita jen pro čáry";
    }
    const auto [ba, bb] = solved_line_ends(s, c.b);
    // Putting both ends of the second line on the first fixes direction and offset together, so no
    // parallel constraint is needed.
    slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, h(ba), 0, h(c.a), 0);
    slvs_push_constraint(b, id, SLVS_C_PT_ON_LINE, 0, h(bb), 0, h(c.a), 0);
    return std::nullopt;
  }
  case SolverKind::concentric: {
    const auto centred = [](Kind k) { return k == Kind::point || is_round(k); };
    if (!centred(ka) || !centred(kb)) {
      return "soustřednost jen pro kružnice, oblouky a body";
    }
    const EntityId ca = *solved_centre_of(s, c.a), cb = *solved_centre_of(s, c.b);
    // Curves built on the same centre point are concentric by construction, and an equation
    // between a point and itself would say nothing.
    if (ca != cb) {
      slvs_push_constraint(b, id, SLVS_C_POINTS_COINCIDENT, 0, h(ca), h(cb), 0, 0);
    }
    return std::nullopt;
  }
  case SolverKind::midpoint:
    if (ka != Kind::point || kb != Kind::line) {
      return "střed: bod a čára";
    }
    slvs_push_constraint(b, id, SLVS_C_AT_MIDPOINT, 0, h(c.a), 0, h(c.b), 0);
    return std::nullopt;
  case SolverKind::fix:
    return fix(b, id, c.a);
  case SolverKind::parallel:
  case SolverKind::perpendicular:
    if (!two(Kind::line)) {
      return "rovnoběžnost a kolmost jen pro čáry";
    }
    slvs_push_constraint(b, id, c.kind == SolverKind::parallel ? SLVS_C_PARALLEL : SLVS_C_PERPENDICULAR, 0, 0,
                         0, h(c.a), h(c.b));
    return std::nullopt;
  case SolverKind::horizontal:
  case SolverKind::vertical:
    if (ka != Kind::line) {
      return "vodorovně a svisle jen pro čáru";
    }
    slvs_push_constraint(b, id, c.kind == SolverKind::horizontal ? SLVS_C_HORIZONTAL : SLVS_C_VERTICAL, 0, 0,
                         0, h(c.a), 0);
    return std::nullopt;
  case SolverKind::horizontal_points:
  case SolverKind::vertical_points:
    if (!two(Kind::point)) {
      return "vodorovně a svisle body: dva body";
    }
    slvs_push_constraint(b, id, c.kind == SolverKind::horizontal_points ? SLVS_C_HORIZONTAL : SLVS_C_VERTICAL,
                         0, h(c.a), h(c.b), 0, 0);
    return std::nullopt;
  case SolverKind::tangent:
    // The helpers take the line first, so mixed pairs are swapped into that order. Two arcs are
    // tested before the general round case because only they can use the tangency at a shared end;
    // a circle has no ends.
    if (ka == Kind::line && kb == Kind::circle) {
      line_curve_tangent(b, id, c.a, c.b);
    } else if (ka == Kind::circle && kb == Kind::line) {
      line_curve_tangent(b, id, c.b, c.a);
    } else if (ka == Kind::line && kb == Kind::arc) {
      line_arc_tangent(b, id, c.a, c.b);
    } else if (ka == Kind::arc && kb == Kind::line) {
      line_arc_tangent(b, id, c.b, c.a);
    } else if (two(Kind::arc)) {
      arc_arc_tangent(b, id, c.a, c.b);
    } else if (is_round(ka) && is_round(kb)) {
      curve_curve_tangent(b, id, c.a, c.b);
    } else {
      return "tečnost jen čára-oblouk/kružnice a oblouk/kružnice mezi sebou";
    }
    return std::nullopt;
  case SolverKind::smooth:
    return "hladkost G2 řešič SolveSpace nemá";
  case SolverKind::equal:
    if (two(Kind::line)) {
      slvs_push_constraint(b, id, SLVS_C_EQUAL_LENGTH_LINES, 0, 0, 0, h(c.a), h(c.b));
    } else if (is_round(ka) && is_round(kb)) {
      slvs_push_constraint(b, id, SLVS_C_EQUAL_RADIUS, 0, 0, 0, h(c.a), h(c.b));
    } else {
      return "rovnost jen čára-čára nebo kružnice/oblouk";
    }
    return std::nullopt;
  case SolverKind::symmetric:
    return symmetric(b, id, c, ka, kb, kaxis);
  case SolverKind::distance:
    return distance(b, id, c, ka, kb);
  case SolverKind::h_distance:
  case SolverKind::v_distance: {
    if (!two(Kind::point)) {
      return "vodorovná a svislá kóta: dva body";
    }
    const bool horizontal = c.kind == SolverKind::h_distance;
    const P2 pa = pos(s, c.a), pb = pos(s, c.b);
    // The dimension is given without direction, so the present order of the points supplies the
    // sign. With a at x = 10 and b at x = 4, a wanted 6 becomes -6, which keeps b on the left;
    // equal coordinates keep the value as given.
    const bool behind = horizontal ? pb.x < pa.x : pb.y < pa.y;
    const double value = behind ? -c.value : c.value;
    // The distance along the axis is b's signed distance from a unit guide line across the axis
    // through a: its two points share a's x (h_distance) or y (v_distance) parameter, and their
    // other coordinate is a constant. The guide adds no unknowns and can never collapse; the
    // library's own projected distance gives the same equation but evaluates orders of magnitude
    // slower.
    const Slvs_Entity& pa_entity = b.entities[h(c.a) - 1];
    // Copied out before the first guide point is made: push_entity may reallocate b.entities and
    // leave `pa_entity` dangling.
    const Slvs_hParam shared = pa_entity.param[horizontal ? 0 : 1];
    const auto guide_point = [&](double constant) {
      Slvs_Entity e = blank_entity(kSketchGroup, SLVS_E_POINT_IN_2D, b.workplane);
      e.param[horizontal ? 0 : 1] = shared;
      // The constants 0 and 1 are made on first need and then shared by later axis distances; a
      // handle of 0 means not made yet. They go in the frame group so that the solver leaves them
      // alone.
      Slvs_hParam& k = constant == 0.0 ? b.guide_zero : b.guide_one;
      if (k == 0) {
        k = push_param(b, kFrameGroup, constant);
      }
      e.param[horizontal ? 1 : 0] = k;
      return push_entity(b, e);
    };
    // Direction point[0] - point[1]: (0, -1) across x, (1, 0) across y, so that the signed
    // distance is x(b) - x(a) or y(b) - y(a).
    const Slvs_hEntity g0 = guide_point(horizontal ? 0.0 : 1.0);
    const Slvs_hEntity g1 = guide_point(horizontal ? 1.0 : 0.0);
    const Slvs_hEntity guide = slvs_add_line_2d(b, kSketchGroup, g0, g1);
    slvs_push_constraint(b, id, SLVS_C_PT_LINE_DISTANCE, value, h(c.b), 0, guide, 0);
    return std::nullopt;
  }
  case SolverKind::length: {
    if (ka != Kind::line) {
      return "délka jen pro čáru";
    }
    // A length is the distance between the line's two end points; the line itself does not appear
    // in the pushed constraint.
    const auto [la, lb] = solved_line_ends(s, c.a);
    slvs_push_constraint(b, id, SLVS_C_PT_PT_DISTANCE, c.value, h(la), h(lb), 0, 0);
    return std::nullopt;
  }
  case SolverKind::angle: {
    if (!two(Kind::line)) {
      return "úhel jen mezi čarami";
    }
    const auto [aa, ab] = solved_line_ends(s, c.a);
    const auto [ba, bb] = solved_line_ends(s, c.b);
    const P2 da = pos(s, ab) - pos(s, aa), db = pos(s, bb) - pos(s, ba);
    // The library then constrains the supplement, so the lines keep their present sense.
    const bool same_sense = p2_dot(da, db) >= 0;
    // The flag is set when the wanted angle and the present lines disagree on being within a right
    // angle. For directions (1, 0) and (-1, 1) the dot product is -1: a value of 45 then sets the
    // flag to 1, while 135 agrees with the drawing and gives 0.
    const bool acute = std::cos(c.value * 0.017453292519943295) >= 0;
    slvs_push_constraint(b, id, SLVS_C_ANGLE, c.value, 0, 0, h(c.a), h(c.b), same_sense != acute ? 1 : 0);
    return std::nullopt;
  }
  case SolverKind::radius:
  case SolverKind::diameter:
    if (!is_round(ka)) {
      return "poloměr a průměr jen pro kružnici a oblouk";
    }
    // Both kinds become the library's diameter constraint, so a radius of 4 is pushed as 8.
    slvs_push_constraint(b, id, SLVS_C_DIAMETER, c.kind == SolverKind::radius ? 2.0 * c.value : c.value, 0, 0,
                         h(c.a), 0);
    return std::nullopt;
  }
  // Each enumerator above returns from its own case, so this is reached only for a value outside
  // the enumeration.
  return "neznámý druh vazby";
}

std::optional<std::string> system_builder_add(SystemBuilder& b, ConstraintId id, const SolverConstraint& c) {
  for (EntityId e : solver_constraint_entity_ids(c)) {
    // Splines are let through without a handle so that translate_constraint can fix their points
    // or refuse with a message that fits the constraint. A curve that exists but could not be
    // built is refused here with the same message as an absent id.
    if (!b.handles.contains(e) && entity_kind_of(*b.sketch, e) != Kind::spline) {
      return fmt::format("entita {} neexistuje", entity_id_debug(e));
    }
  }
  // Sizes before the translation. Since a translation only appends, cutting the arrays back to
  // these lengths undoes it whether or not something was pushed before the refusal.
  const std::size_t params = b.params.size(), entities = b.entities.size(),
                    constraints = b.constraints.size();
  // A set cannot be cut back by length, so it is copied whole.
  const std::set<EntityId> fixed = b.fixed;
  const Slvs_hParam guide_zero = b.guide_zero, guide_one = b.guide_one;
  auto refused = translate_constraint(b, id, c);
  if (refused) {
    // The guide handles must go back together with the parameters: a handle to a parameter that
    // was cut off would later point at whatever takes its place.
    b.guide_zero = guide_zero;
    b.guide_one = guide_one;
    b.params.resize(params);
    b.entities.resize(entities);
    b.constraints.resize(constraints);
    // One source belongs to each library constraint, so the same length applies.
    b.sources.resize(constraints);
    b.fixed = fixed;
  }
  return refused;
}

SystemBuilder build_system(const SolvedSketch& sketch, std::vector<ConstraintError>& errors) {
  SystemBuilder b = system_builder_new(sketch);
  // A refused constraint is recorded and the rest are still translated, so one bad constraint does
  // not stop the solve. Errors are appended to what the caller's list already holds, in ascending
  // constraint id.
  for (const auto& [id, c] : sketch.constraints) {
    if (auto message = system_builder_add(b, id, c)) {
      errors.push_back(ConstraintError{id, std::move(*message)});
    }
  }
  return b;
}

} // namespace kovra::sketch
