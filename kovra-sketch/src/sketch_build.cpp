/*
 * Builds sketch geometry by appending entities and constraints to a SketchData, and reads
 * positions and measurements back from it. Functions that take coordinates work out the positions,
 * refuse any non-finite value with non_finite_error, and only then push, so a refused call leaves
 * the sketch unchanged. Points go in before the curves that name them, because curves hold ids
 * rather than coordinates. Constraints are only recorded here, not solved. The readers turn ids
 * back into positions and return nothing when an id names the wrong kind of entity.
 */
#include "kovra-sketch/src/sketch_build.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "kovra-core/src/geom.hpp"

namespace kovra::sketch {

double length(Vec2 v) {
  return std::hypot(v.x, v.y);
}

// Ids count from 1, so id 1 is entities[0] and the last valid id equals entities.size(). The
// origin has no entity and gives null, which is why callers that accept it test for it first. The
// pointer refers into the vector, so do not keep it across a push.
const SkEntity* sketch_entity(const SketchData& s, SkId id) {
  if (id == kOriginId || id > s.entities.size()) {
    return nullptr;
  }
  return &s.entities[id - 1];
}

namespace {

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
bool finite(Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}
bool finite(std::span<const Vec2> ps) {
  return std::all_of(ps.begin(), ps.end(), [](Vec2 p) { return finite(p); });
}
// A Val that holds something other than a double passes, since there is no number to test.
bool finite(const Val& v) {
  const double* n = std::get_if<double>(&v);
  return n == nullptr || std::isfinite(*n);
}

// Holds only until the next push: with 5 entities stored it gives 6, the id that the next entity
// will take.
SkId next_id(const SketchData& s) {
  return static_cast<SkId>(s.entities.size() + 1);
}

// The returned index counts from 0, unlike entity ids, which count from 1.
std::size_t push_con(SketchData& s, SkConstraint c) {
  s.constraints.push_back(SkCon{std::move(c), std::nullopt, false});
  return s.constraints.size() - 1;
}

// Corners P0 … P3, their sides Pk→Pk+1 and the given constraints, appended in that order.
RectIds push_rect(SketchData& s, const std::array<Vec2, 4>& corners) {
  RectIds ids;
  for (std::size_t k = 0; k < 4; ++k) {
    ids.points[k] = sketch_push_point(s, corners[k]);
  }
  // The modulo closes the ring: side 3 runs from P3 back to P0. On an empty sketch the points take
  // ids 1 to 4 and the sides 5 to 8.
  for (std::size_t k = 0; k < 4; ++k) {
    ids.lines[k] = sketch_push_entity(s, geom::Line{ids.points[k], ids.points[(k + 1) % 4]});
  }
  return ids;
}

// Relies on the corner order of push_rect: P0 to P1 must be a horizontal side, so that even sides
// are horizontal and odd ones vertical. A tilted rectangle must not be passed here.
void push_axis_constraints(SketchData& s, const RectIds& r) {
  push_con(s, con::Horizontal{r.lines[0]});
  push_con(s, con::Vertical{r.lines[1]});
  push_con(s, con::Horizontal{r.lines[2]});
  push_con(s, con::Vertical{r.lines[3]});
}

// The origin counts as a point although it has no entity, so it is answered before the lookup,
// which would give null.
bool is_point(const SketchData& s, SkId id) {
  if (id == kOriginId) {
    return true;
  }
  const SkEntity* e = sketch_entity(s, id);
  return e != nullptr && std::holds_alternative<geom::Point>(e->geom);
}

bool is_line(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  return e != nullptr && std::holds_alternative<geom::Line>(e->geom);
}

} // namespace

// Measures to the infinite line through s and e, not to the segment, by dividing the parallelogram
// area by its base. For p = (3, 4), s = (0, 0), e = (10, 0) the cross product is -40 and the
// length 10, giving 4.
double sketch_point_line_distance(Vec2 p, Vec2 s, Vec2 e) {
  const Vec2 d = e - s;
  const double len = length(d);
  // Ends this close give no usable direction and would divide by almost zero, so the line is
  // treated as the point s.
  if (len < 1e-12) {
    return length(p - s);
  }
  return std::abs(cross(p - s, d)) / len;
}

const Val* sk_constraint_value(const SkConstraint& c) {
  return std::visit(
      [](const auto& k) -> const Val* {
        // Chosen at compile time for each constraint kind by whether it has a member called value.
        // A new kind whose number has another name would silently report none.
        if constexpr (requires { k.value; }) {
          return &k.value;
        } else {
          return nullptr;
        }
      },
      c);
}

// Casting const away is allowed because c itself is not const here. The pointer refers into c and
// lasts only while c keeps its present kind.
Val* sk_constraint_value(SkConstraint& c) {
  return const_cast<Val*>(sk_constraint_value(static_cast<const SkConstraint&>(c)));
}

SkResult<SkId> sketch_add_point(SketchData& s, Vec2 p) {
  if (!finite(p)) {
    return non_finite_error();
  }
  return sketch_push_point(s, p);
}

// Creates no points and does not look at the ids. Both must name points or the origin, otherwise
// sketch_line_endpoints returns nothing for this line.
SkId sketch_add_line(SketchData& s, SkId a, SkId b) {
  return sketch_push_entity(s, geom::Line{a, b});
}

SkResult<LinePointIds> sketch_add_line_points(SketchData& s, Vec2 pa, Vec2 pb) {
  if (!finite(pa) || !finite(pb)) {
    return non_finite_error();
  }
  LinePointIds ids;
  ids.start = sketch_push_point(s, pa);
  ids.end = sketch_push_point(s, pb);
  ids.line = sketch_push_entity(s, geom::Line{ids.start, ids.end});
  return ids;
}

SkResult<CircleIds> sketch_add_circle(SketchData& s, Vec2 centre, double r) {
  if (!finite(centre) || !std::isfinite(r)) {
    return non_finite_error();
  }
  CircleIds ids;
  ids.centre = sketch_push_point(s, centre);
  ids.circle = sketch_push_entity(s, geom::Circle{ids.centre, r});
  return ids;
}

// Adds only the centre; a and b are ids of points the caller already has. No radius is stored:
// sketch_arc_points takes it from the distance between the centre and a.
SkResult<ArcIds> sketch_add_arc_with_center(SketchData& s, Vec2 centre, SkId a, SkId b) {
  if (!finite(centre)) {
    return non_finite_error();
  }
  ArcIds ids;
  ids.centre = sketch_push_point(s, centre);
  ids.arc = sketch_push_entity(s, geom::Arc{ids.centre, a, b});
  return ids;
}

// Only the angle of `direction` counts, since the end is put at the start's radius. With centre
// (0, 0), start (2, 0) and direction (0, 5), r is 2 and the end is (0, 2).
SkResult<CenterArcIds> sketch_add_center_arc(SketchData& s, Vec2 centre, Vec2 start, Vec2 direction) {
  const double r = length(start - centre);
  const double theta = std::atan2(direction.y - centre.y, direction.x - centre.x);
  const Vec2 end = centre + Vec2{std::cos(theta), std::sin(theta)} * r;
  // The computed end is tested too, because finite inputs can still overflow in the subtraction or
  // the sum.
  if (!finite(centre) || !finite(start) || !finite(direction) || !finite(end)) {
    return non_finite_error();
  }
  CenterArcIds ids;
  ids.centre = sketch_push_point(s, centre);
  ids.start = sketch_push_point(s, start);
  ids.end = sketch_push_point(s, end);
  ids.arc = sketch_push_entity(s, geom::Arc{ids.centre, ids.start, ids.end});
  return ids;
}

SkResult<SkId> sketch_add_spline_through(SketchData& s, std::span<const Vec2> positions) {
  if (!finite(positions)) {
    return non_finite_error();
  }
  std::vector<SkId> pts;
  pts.reserve(positions.size());
  for (Vec2 p : positions) {
    pts.push_back(sketch_push_point(s, p));
  }
  return sketch_push_entity(s, geom::Spline{std::move(pts)});
}

SkId sketch_add_spline_from_ids(SketchData& s, std::vector<SkId> pts) {
  return sketch_push_entity(s, geom::Spline{std::move(pts)});
}

// Checks only the number, not the ids the constraint refers to. Returns the index of the
// constraint in s.constraints.
SkResult<std::size_t> sketch_add_constraint(SketchData& s, SkConstraint c) {
  if (const Val* v = sk_constraint_value(c); v != nullptr && !finite(*v)) {
    return non_finite_error();
  }
  return push_con(s, std::move(c));
}

// The drawn size comes from d and the constraint from `value`, so the caller keeps the two in
// agreement. With d = 10 the circle is stored with radius 5.
SkResult<SkId> sketch_add_circle_constrained(SketchData& s, double x, double y, double d, Val value) {
  if (!finite({x, y, d, d * 0.5}) || !finite(value)) {
    return non_finite_error();
  }
  const SkId centre = sketch_push_point(s, {x, y});
  const SkId circle = sketch_push_entity(s, geom::Circle{centre, d * 0.5});
  // A centre exactly at zero is tied to the origin; anywhere else it is fixed in place. The test
  // is exact, so a centre at 1e-9 gets Fix.
  if (x == 0.0 && y == 0.0) {
    push_con(s, con::Coincident{kOriginId, centre});
  } else {
    push_con(s, con::Fix{centre});
  }
  push_con(s, con::Diameter{circle, std::move(value)});
  return circle;
}

SkResult<std::array<SkId, 4>> sketch_add_rect_corner_size(SketchData& s, double x0, double y0, double w,
                                                          double h, Val w_value, Val h_value) {
  // Corners start at (x0, y0), go along w first and then along h. The check below covers them as
  // sums, so an overflow in x0 + w is caught as well.
  const std::array<Vec2, 4> corners{Vec2{x0, y0}, Vec2{x0 + w, y0}, Vec2{x0 + w, y0 + h}, Vec2{x0, y0 + h}};
  if (!finite(corners) || !finite(w_value) || !finite(h_value)) {
    return non_finite_error();
  }
  const RectIds r = push_rect(s, corners);
  if (x0 == 0.0 && y0 == 0.0) {
    push_con(s, con::Coincident{kOriginId, r.points[0]});
  } else {
    push_con(s, con::Fix{r.points[0]});
  }
  push_axis_constraints(s, r);
  // Sizes are set on P0 to P1 and P1 to P2 only; the axis constraints carry them over to the
  // opposite sides.
  push_con(s, con::HDistance{r.points[0], r.points[1], std::move(w_value)});
  push_con(s, con::VDistance{r.points[1], r.points[2], std::move(h_value)});
  return r.lines;
}

SkResult<RectIds> sketch_add_rect_lines(SketchData& s, Vec2 c1, Vec2 c2) {
  if (!finite(c1) || !finite(c2)) {
    return non_finite_error();
  }
  // Sorting the coordinates lets c1 and c2 be any two opposite corners: (5, 1) and (2, 7) give P0
  // = (2, 1) and P2 = (5, 7), always counter-clockwise. Neither position nor size is constrained.
  const double x0 = std::min(c1.x, c2.x), x1 = std::max(c1.x, c2.x);
  const double y0 = std::min(c1.y, c2.y), y1 = std::max(c1.y, c2.y);
  const RectIds r = push_rect(s, {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x1, y1}, Vec2{x0, y1}});
  push_axis_constraints(s, r);
  return r;
}

// m is the centre and q any corner. For m = (5, 5) and q = (2, 9) the half size is (3, 4), so the
// corners span (2, 1) to (8, 9).
SkResult<CentreRectIds> sketch_add_rectangle(SketchData& s, Vec2 m, Vec2 q) {
  const Vec2 half{std::abs(q.x - m.x), std::abs(q.y - m.y)};
  const Vec2 lo = m - half, hi = m + half;
  if (!finite(m) || !finite(q) || !finite(lo) || !finite(hi)) {
    return non_finite_error();
  }
  const RectIds r = push_rect(s, {lo, Vec2{hi.x, lo.y}, hi, Vec2{lo.x, hi.y}});
  push_axis_constraints(s, r);
  CentreRectIds ids{r.lines, r.points, 0};
  ids.centre = sketch_push_point(s, m);
  const SkId diagonal = sketch_push_entity(s, geom::Line{r.points[0], r.points[2]}, true);
  sketch_push_entity(s, geom::Line{r.points[1], r.points[3]}, true);
  // One diagonal is enough: with the sides held horizontal and vertical, both diagonals share the
  // same midpoint.
  push_con(s, con::Midpoint{ids.centre, diagonal});
  return ids;
}

// p0 to p1 is one side, and p2 sets only the depth, by its projection on the side's normal. For
// (0, 0), (4, 0), (5, 3) the normal is (0, 1), the depth 3, and the far corners are (4, 3) and (0,
// 3). A p2 on the other side gives a negative depth and flips the rectangle over.
SkResult<RectIds> sketch_add_rect_variant(SketchData& s, Vec2 p0, Vec2 p1, Vec2 p2) {
  const Vec2 u = p1 - p0;
  const Vec2 nrm = Vec2{-u.y, u.x} * (1.0 / std::max(length(u), 1e-12));
  const Vec2 off = nrm * dot(p2 - p1, nrm);
  const std::array<Vec2, 4> corners{p0, p1, p1 + off, p0 + off};
  if (!finite(p2) || !finite(corners)) {
    return non_finite_error();
  }
  const RectIds r = push_rect(s, corners);
  // One right angle and two parallel pairs make a rectangle that may still turn freely, so the
  // axis constraints are not used here.
  push_con(s, con::Perpendicular{r.lines[0], r.lines[1]});
  push_con(s, con::Parallel{r.lines[0], r.lines[2]});
  push_con(s, con::Parallel{r.lines[1], r.lines[3]});
  return r;
}

SkResult<SlotIds> sketch_add_slot(SketchData& s, Vec2 c1, Vec2 c2, double rho) {
  const Vec2 d = c2 - c1;
  const double len = std::max(length(d), 1e-12);
  // The normal to the left of c1 to c2, scaled to length rho. For c1 = (0, 0), c2 = (10, 0), rho =
  // 2 it is (0, 2).
  const Vec2 v = Vec2{-d.y, d.x} * (rho / len);
  const std::array<Vec2, 6> pts{c1, c2, c1 + v, c2 + v, c2 - v, c1 - v};
  if (!std::isfinite(rho) || !finite(pts)) {
    return non_finite_error();
  }
  // n is the entity count before the slot, and the ids below are written as offsets from it. Each
  // push must therefore add exactly one entity in this very order; inserting or moving one shifts
  // every later offset.
  const SkId n = next_id(s) - 1;
  sketch_push_point(s, c1);                              // n+1
  sketch_push_point(s, c2);                              // n+2
  sketch_push_entity(s, geom::Line{n + 1, n + 2}, true); // n+3, the centre line
  sketch_push_point(s, c1 + v);                          // n+4
  sketch_push_point(s, c2 + v);                          // n+5
  sketch_push_point(s, c2 - v);                          // n+6
  sketch_push_point(s, c1 - v);                          // n+7
  // The ends are listed so that each arc, followed counter-clockwise, bulges away from the other
  // centre: here from c2 - v to c2 + v, and at c1 from c1 + v to c1 - v.
  sketch_push_entity(s, geom::Arc{n + 2, n + 6, n + 5}); // n+8, the end at c2
  sketch_push_entity(s, geom::Arc{n + 1, n + 4, n + 7}); // n+9, the end at c1
  sketch_push_entity(s, geom::Line{n + 5, n + 4});       // n+10
  sketch_push_entity(s, geom::Line{n + 7, n + 6});       // n+11
  push_con(s, con::Tangent{n + 10, n + 9});
  push_con(s, con::Tangent{n + 10, n + 8});
  push_con(s, con::Tangent{n + 11, n + 9});
  push_con(s, con::Tangent{n + 11, n + 8});
  push_con(s, con::Equal{n + 9, n + 8});
  return SlotIds{{n + 10, n + 11}, {n + 9, n + 8}, {n + 1, n + 2}};
}

int sketch_polygon_sides(long long sides) noexcept {
  // Clamping happens before narrowing, so a count such as 5000000000 becomes 64 instead of
  // wrapping in the cast.
  return static_cast<int>(std::clamp(sides, 3LL, 64LL));
}

// q is the first vertex and the rest follow counter-clockwise at equal angles. With m = (0, 0), q
// = (1, 0) and 4 sides they are (1, 0), (0, 1), (-1, 0), (0, -1), up to rounding.
SkResult<PolygonIds> sketch_add_polygon(SketchData& s, Vec2 m, Vec2 q, int sides) {
  const int k = sketch_polygon_sides(sides);
  // The lower bound keeps the vertices apart when q coincides with m.
  const double radius = std::max(length(q - m), 1e-6);
  const double alpha = std::atan2(q.y - m.y, q.x - m.x);
  std::vector<Vec2> vertices;
  vertices.reserve(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) {
    const double a = alpha + 2.0 * M_PI * i / k;
    vertices.push_back(m + Vec2{std::cos(a), std::sin(a)} * radius);
  }
  if (!finite(m) || !finite(q) || !std::isfinite(radius) || !finite(vertices)) {
    return non_finite_error();
  }
  PolygonIds ids;
  const SkId centre = sketch_push_point(s, m);
  ids.circle = sketch_push_entity(s, geom::Circle{centre, radius}, true);
  for (Vec2 p : vertices) {
    ids.vertices.push_back(sketch_push_point(s, p));
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    ids.lines.push_back(
        sketch_push_entity(s, geom::Line{ids.vertices[i], ids.vertices[(i + 1) % vertices.size()]}));
  }
  // Vertices on one circle plus equal sides keep the polygon regular. Comparing each side with the
  // first takes one constraint fewer than there are sides.
  for (SkId v : ids.vertices) {
    push_con(s, con::Coincident{v, ids.circle});
  }
  for (std::size_t i = 1; i < ids.lines.size(); ++i) {
    push_con(s, con::Equal{ids.lines[0], ids.lines[i]});
  }
  return ids;
}

std::optional<Vec2> sketch_point_pos(const SketchData& s, SkId id) {
  if (id == kOriginId) {
    return Vec2{};
  }
  const SkEntity* e = sketch_entity(s, id);
  if (e == nullptr) {
    return std::nullopt;
  }
  if (const auto* p = std::get_if<geom::Point>(&e->geom)) {
    return p->p;
  }
  return std::nullopt;
}

std::optional<std::pair<Vec2, Vec2>> sketch_line_endpoints(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  const auto* line = e != nullptr ? std::get_if<geom::Line>(&e->geom) : nullptr;
  if (line == nullptr) {
    return std::nullopt;
  }
  const auto a = sketch_point_pos(s, line->a);
  const auto b = sketch_point_pos(s, line->b);
  if (!a || !b) {
    return std::nullopt;
  }
  return std::pair{*a, *b};
}

// An arc's radius is measured from the centre to its start point; the end point plays no part.
// Centre (0, 0) and start (3, 4) give 5.
std::optional<CentreRadius> sketch_arc_points(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  if (e == nullptr) {
    return std::nullopt;
  }
  if (const auto* c = std::get_if<geom::Circle>(&e->geom)) {
    const auto centre = sketch_point_pos(s, c->c);
    if (!centre) {
      return std::nullopt;
    }
    return CentreRadius{*centre, c->r};
  }
  if (const auto* a = std::get_if<geom::Arc>(&e->geom)) {
    const auto centre = sketch_point_pos(s, a->c);
    const auto start = sketch_point_pos(s, a->a);
    if (!centre || !start) {
      return std::nullopt;
    }
    return CentreRadius{*centre, length(*start - *centre)};
  }
  return std::nullopt;
}

std::vector<SkId> sk_geom_point_ids(const SkGeom& g) {
  std::vector<SkId> ids;
  sk_geom_each_point_id(g, [&ids](SkId id) { ids.push_back(id); });
  return ids;
}

std::vector<SkId*> sk_constraint_entity_id_refs(SkConstraint& c) {
  return std::visit(
      [](auto& k) -> std::vector<SkId*> {
        // Kinds are told apart by member names, so the order of the tests matters: axis comes
        // before the a and b fallback, and point before line, or one id would be lost.
        // sk_constraint_entity_id_list repeats these branches and must be changed together with
        // this function.
        if constexpr (requires { k.axis; }) {
          return {&k.a, &k.b, &k.axis};
        } else if constexpr (requires { k.e; }) {
          return {&k.e};
        } else if constexpr (requires { k.point; }) {
          return {&k.point, &k.line};
        } else if constexpr (requires { k.line; }) {
          return {&k.line};
        } else if constexpr (requires { k.curve; }) {
          return {&k.curve};
        } else {
          return {&k.a, &k.b};
        }
      },
      c);
}

SkConstraintIds sk_constraint_entity_id_list(const SkConstraint& c) {
  return std::visit(
      [](const auto& k) -> SkConstraintIds {
        if constexpr (requires { k.axis; }) {
          return {{k.a, k.b, k.axis}, 3};
        } else if constexpr (requires { k.e; }) {
          return {{k.e}, 1};
        } else if constexpr (requires { k.point; }) {
          return {{k.point, k.line}, 2};
        } else if constexpr (requires { k.line; }) {
          return {{k.line}, 1};
        } else if constexpr (requires { k.curve; }) {
          return {{k.curve}, 1};
        } else {
          return {{k.a, k.b}, 2};
        }
      },
      c);
}

std::vector<SkId> sk_constraint_entity_ids(const SkConstraint& c) {
  const SkConstraintIds ids = sk_constraint_entity_id_list(c);
  return {ids.begin(), ids.end()};
}

// Measures the present geometry, not the stored value. Constraint kinds without a measure, and ids
// that do not resolve to the needed geometry, give nothing.
std::optional<double> sk_constraint_measure(const SketchData& s, const SkConstraint& c) {
  if (const auto* d = std::get_if<con::Distance>(&c)) {
    const auto pa = is_point(s, d->a) ? sketch_point_pos(s, d->a) : std::nullopt;
    const auto pb = is_point(s, d->b) ? sketch_point_pos(s, d->b) : std::nullopt;
    if (pa && pb) {
      return length(*pb - *pa);
    }
    if (pa || pb) {
      // Exactly one side is a point here, so the other must be a line; any other curve ends with
      // no measure.
      const SkId line = pa ? d->b : d->a;
      const auto ends = sketch_line_endpoints(s, line);
      if (!ends) {
        return std::nullopt;
      }
      return sketch_point_line_distance(pa ? *pa : *pb, ends->first, ends->second);
    }
    // Two lines: the first end of b against the line a.
    const auto eb = sketch_line_endpoints(s, d->b);
    const auto ea = sketch_line_endpoints(s, d->a);
    if (!eb || !ea) {
      return std::nullopt;
    }
    // For lines that are not parallel the result depends on which one is a.
    return sketch_point_line_distance(eb->first, ea->first, ea->second);
  }
  if (const auto* d = std::get_if<con::HDistance>(&c)) {
    const auto pa = is_point(s, d->a) ? sketch_point_pos(s, d->a) : std::nullopt;
    const auto pb = is_point(s, d->b) ? sketch_point_pos(s, d->b) : std::nullopt;
    if (!pa || !pb) {
      return std::nullopt;
    }
    // The sign is dropped, so swapping a and b changes nothing.
    return std::abs(pb->x - pa->x);
  }
  if (const auto* d = std::get_if<con::VDistance>(&c)) {
    const auto pa = is_point(s, d->a) ? sketch_point_pos(s, d->a) : std::nullopt;
    const auto pb = is_point(s, d->b) ? sketch_point_pos(s, d->b) : std::nullopt;
    if (!pa || !pb) {
      return std::nullopt;
    }
    return std::abs(pb->y - pa->y);
  }
  if (const auto* d = std::get_if<con::Length>(&c)) {
    const auto ends = sketch_line_endpoints(s, d->line);
    if (!ends) {
      return std::nullopt;
    }
    return length(ends->second - ends->first);
  }
  if (const auto* d = std::get_if<con::Angle>(&c)) {
    if (!is_line(s, d->a) || !is_line(s, d->b)) {
      return std::nullopt;
    }
    const auto ea = sketch_line_endpoints(s, d->a);
    const auto eb = sketch_line_endpoints(s, d->b);
    if (!ea || !eb) {
      return std::nullopt;
    }
    const Vec2 v = ea->second - ea->first;
    const Vec2 w = eb->second - eb->first;
    // Line direction counts: (1, 0) against (-1, 1) gives 135 degrees, and swapping the ends of
    // one line gives 45. The clamp stops rounding from pushing the cosine past 1, where acos
    // returns NaN. A zero-length line gives cosine 0 and so 90 degrees.
    const double cosine = std::clamp(dot(v, w) / std::max(length(v) * length(w), 1e-12), -1.0, 1.0);
    return std::acos(cosine) * 57.29577951308232;
  }
  if (const auto* d = std::get_if<con::Radius>(&c)) {
    const auto cr = sketch_arc_points(s, d->curve);
    return cr ? std::optional<double>(cr->radius) : std::nullopt;
  }
  if (const auto* d = std::get_if<con::Diameter>(&c)) {
    const auto cr = sketch_arc_points(s, d->curve);
    return cr ? std::optional<double>(2.0 * cr->radius) : std::nullopt;
  }
  return std::nullopt;
}

std::vector<Vec2> sketch_spline_points(std::span<const Vec2> positions) {
  std::vector<Vec2> out;
  if (positions.empty()) {
    return out;
  }
  std::vector<core::Point2d> pts;
  pts.reserve(positions.size());
  for (Vec2 p : positions) {
    pts.push_back({p.x, p.y});
  }
  std::vector<Vec2> b;
  for (const core::Point2d& q : core::spline_to_beziers(pts)) {
    b.push_back({q[0], q[1]});
  }
  // Neighbouring cubic pieces share an end point, so n pieces take 3n + 1 control points: 7 points
  // make 2 pieces.
  const std::size_t segments = (b.size() - 1) / 3;
  out.reserve(16 * segments + 1);
  for (std::size_t j = 0; j < segments; ++j) {
    const Vec2 p0 = b[3 * j], p1 = b[3 * j + 1], p2 = b[3 * j + 2], p3 = b[3 * j + 3];
    // Samples stop at t = 15/16 because t = 1 is the start of the next piece. The last position is
    // appended once after the loops, exactly as given, so 2 pieces yield 33 points.
    for (int i = 0; i < 16; ++i) {
      const double t = i / 16.0, u = 1.0 - t;
      out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
  }
  out.push_back(positions.back());
  return out;
}

// cs holds the cosine in x and the sine in y, and must have length 1 or the result is scaled as
// well. With centre (0, 0) and cs = (0, 1), the point (1, 0) goes to (0, 1).
Vec2 RotatePointAbout::operator()(Vec2 p) const {
  const Vec2 d = p - centre;
  return {centre.x + cs.x * d.x - cs.y * d.y, centre.y + cs.y * d.x + cs.x * d.y};
}

// Finds the foot of p on the line and goes the same distance beyond it. `dir` must have length 1.
// With base (0, 0) and dir (1, 0), the point (3, 4) has its foot at (3, 0) and maps to (3, -4).
Vec2 ReflectPointAboutLine::operator()(Vec2 p) const {
  return 2.0 * (base + dir * dot(p - base, dir)) - p;
}

// Accepts points beyond s and e too, since the distance is to the infinite line. The tolerance is
// absolute and does not grow with the line's length.
bool point_on_line(Vec2 p, Vec2 s, Vec2 e) {
  return sketch_point_line_distance(p, s, e) <= 1e-6;
}

} // namespace kovra::sketch
