#pragma once

// Appending geometry and constraints to a sketch, and reading positions and measured values back.
// Every new entity is appended (its id is the new entity count), not construction unless said
// otherwise; every new constraint is appended without a label and driving. Builders place points
// before the curves that use them. Point ids passed in are not checked; numbers are: a value that
// is not finite would have no stored form, so builders that take numbers refuse it and leave the
// sketch unchanged.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

// The refusal of a number that is not finite.
inline constexpr const char* kNonFiniteNumber = "úprava náčrtu: číslo není konečné";

// The refusal of a number that is not finite, as a failed result.
[[nodiscard]] inline std::unexpected<std::string> non_finite_error() {
  return std::unexpected<std::string>(kNonFiniteNumber);
}
[[nodiscard]] inline bool is_finite(Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

template <typename T> using SkResult = std::expected<T, std::string>;

// Appends an entity (a point) without any check and gives its id: for callers that have checked
// their numbers and refer only to entities they appended themselves.
inline SkId sketch_push_entity(SketchData& s, SkGeom g, bool construction = false) {
  s.entities.push_back(SkEntity{std::move(g), construction});
  return static_cast<SkId>(s.entities.size());
}
// A shape of a known kind is made in place: moving a variant that holds it into the list makes
// GCC 12 warn of the other kinds' members as maybe uninitialised.
template <typename G>
requires(!std::same_as<std::remove_cvref_t<G>, SkGeom>) inline SkId
    sketch_push_entity(SketchData& s, G&& g, bool construction = false) {
  SkEntity& e = s.entities.emplace_back();
  e.geom.emplace<std::remove_cvref_t<G>>(std::forward<G>(g));
  e.construction = construction;
  return static_cast<SkId>(s.entities.size());
}
inline SkId sketch_push_point(SketchData& s, Vec2 p, bool construction = false) {
  return sketch_push_entity(s, geom::Point{p}, construction);
}

struct LinePointIds {
  SkId line = 0, start = 0, end = 0;
  friend bool operator==(const LinePointIds&, const LinePointIds&) = default;
};
struct CircleIds {
  SkId circle = 0, centre = 0;
  friend bool operator==(const CircleIds&, const CircleIds&) = default;
};
struct ArcIds {
  SkId arc = 0, centre = 0;
  friend bool operator==(const ArcIds&, const ArcIds&) = default;
};
struct CenterArcIds {
  SkId arc = 0, centre = 0, start = 0, end = 0;
  friend bool operator==(const CenterArcIds&, const CenterArcIds&) = default;
};
struct RectIds {
  std::array<SkId, 4> lines{};  // P0→P1, P1→P2, P2→P3, P3→P0
  std::array<SkId, 4> points{}; // P0 … P3
  friend bool operator==(const RectIds&, const RectIds&) = default;
};
struct CentreRectIds {
  std::array<SkId, 4> lines{};
  std::array<SkId, 4> points{};
  SkId centre = 0;
  friend bool operator==(const CentreRectIds&, const CentreRectIds&) = default;
};
struct SlotIds {
  std::array<SkId, 2> sides{};   // the two straight sides
  std::array<SkId, 2> arcs{};    // the end arc at the first centre, then at the second
  std::array<SkId, 2> centres{}; // the two centre points
  friend bool operator==(const SlotIds&, const SlotIds&) = default;
};
struct PolygonIds {
  std::vector<SkId> lines;
  std::vector<SkId> vertices;
  SkId circle = 0; // the construction circle through the vertices
  friend bool operator==(const PolygonIds&, const PolygonIds&) = default;
};

// Single entities.
[[nodiscard]] SkResult<SkId> sketch_add_point(SketchData& s, Vec2 p);
SkId sketch_add_line(SketchData& s, SkId a, SkId b);
[[nodiscard]] SkResult<LinePointIds> sketch_add_line_points(SketchData& s, Vec2 pa, Vec2 pb);
[[nodiscard]] SkResult<CircleIds> sketch_add_circle(SketchData& s, Vec2 centre, double r);
[[nodiscard]] SkResult<ArcIds> sketch_add_arc_with_center(SketchData& s, Vec2 centre, SkId a, SkId b);
// The radius is |start - centre|; the end lies at that radius in the direction of `direction`
// seen from the centre. The arc runs counter-clockwise from start to end.
[[nodiscard]] SkResult<CenterArcIds> sketch_add_center_arc(SketchData& s, Vec2 centre, Vec2 start,
                                                           Vec2 direction);
[[nodiscard]] SkResult<SkId> sketch_add_spline_through(SketchData& s, std::span<const Vec2> positions);
SkId sketch_add_spline_from_ids(SketchData& s, std::vector<SkId> pts);
// Returns the new constraint's 0-based index; a numeric dimension value must be finite.
[[nodiscard]] SkResult<std::size_t> sketch_add_constraint(SketchData& s, SkConstraint c);

// Figures with their constraints.
// A circle of diameter `d` whose centre is held on the origin (centre exactly (0, 0)) or fixed,
// with a diameter dimension of `value`. Returns the circle id.
[[nodiscard]] SkResult<SkId> sketch_add_circle_constrained(SketchData& s, double x, double y, double d,
                                                           Val value);
// An axis-aligned rectangle from corner (x0, y0) with width and height dimensions. Returns the four
// side ids.
[[nodiscard]] SkResult<std::array<SkId, 4>> sketch_add_rect_corner_size(SketchData& s, double x0, double y0,
                                                                        double w, double h, Val w_value,
                                                                        Val h_value);
// An axis-aligned rectangle between two opposite corners given in any order; P0 is the lower left.
[[nodiscard]] SkResult<RectIds> sketch_add_rect_lines(SketchData& s, Vec2 c1, Vec2 c2);
// An axis-aligned rectangle about centre `m` through corner `q`, with construction diagonals and
// the centre point held at the middle of the first diagonal.
[[nodiscard]] SkResult<CentreRectIds> sketch_add_rectangle(SketchData& s, Vec2 m, Vec2 q);
// A rectangle with one side p0→p1 and its height given by p2.
[[nodiscard]] SkResult<RectIds> sketch_add_rect_variant(SketchData& s, Vec2 p0, Vec2 p1, Vec2 p2);
// A slot between two centres with end arcs of radius `rho` (half the slot width).
[[nodiscard]] SkResult<SlotIds> sketch_add_slot(SketchData& s, Vec2 c1, Vec2 c2, double rho);
// The side count a polygon is drawn with: 3 … 64.
[[nodiscard]] int sketch_polygon_sides(long long sides) noexcept;
// A regular polygon about `m` with a vertex at `q`; the side count is clamped to 3 … 64.
[[nodiscard]] SkResult<PolygonIds> sketch_add_polygon(SketchData& s, Vec2 m, Vec2 q, int sides);

// Queries; id 0 reads as the point (0, 0), wrong kinds and ids out of range give none.
[[nodiscard]] std::optional<Vec2> sketch_point_pos(const SketchData& s, SkId id);
[[nodiscard]] std::optional<std::pair<Vec2, Vec2>> sketch_line_endpoints(const SketchData& s, SkId id);
struct CentreRadius {
  Vec2 centre;
  double radius = 0.0;
  friend bool operator==(const CentreRadius&, const CentreRadius&) = default;
};
// Centre and radius of a circle (its `r`) or an arc (|start - centre|).
[[nodiscard]] std::optional<CentreRadius> sketch_arc_points(const SketchData& s, SkId id);
// The point ids a geometry names (none for a point or a deleted slot).
[[nodiscard]] std::vector<SkId> sk_geom_point_ids(const SkGeom& g);
// The same ids handed to `f` one by one, in the same order: passes over a whole sketch use it so
// that they allocate nothing per entity.
template <class F> void sk_geom_each_point_id(const SkGeom& g, F&& f) {
  if (const auto* l = std::get_if<geom::Line>(&g)) {
    f(l->a);
    f(l->b);
  } else if (const auto* c = std::get_if<geom::Circle>(&g)) {
    f(c->c);
  } else if (const auto* a = std::get_if<geom::Arc>(&g)) {
    f(a->c);
    f(a->a);
    f(a->b);
  } else if (const auto* sp = std::get_if<geom::Spline>(&g)) {
    for (const SkId p : sp->pts)
      f(p);
  }
}
// The entity ids a constraint names (at most three), held in place rather than allocated.
struct SkConstraintIds {
  std::array<SkId, 3> ids{};
  std::size_t count = 0;
  [[nodiscard]] const SkId* begin() const noexcept { return ids.data(); }
  [[nodiscard]] const SkId* end() const noexcept { return ids.data() + count; }
  [[nodiscard]] std::size_t size() const noexcept { return count; }
};
// The entity ids a constraint names, in field order (a, b, axis for `Symmetric`).
[[nodiscard]] SkConstraintIds sk_constraint_entity_id_list(const SkConstraint& c);
[[nodiscard]] std::vector<SkId> sk_constraint_entity_ids(const SkConstraint& c);
// The same ids as references that can be rewritten (renumbering).
[[nodiscard]] std::vector<SkId*> sk_constraint_entity_id_refs(SkConstraint& c);
// The present value of a dimension measured on the sketch (mm, degrees), or none.
[[nodiscard]] std::optional<double> sk_constraint_measure(const SketchData& s, const SkConstraint& c);
// The polyline of a spline through the positions: 16 samples per segment and the last point.
[[nodiscard]] std::vector<Vec2> sketch_spline_points(std::span<const Vec2> positions);
// How many points that polyline has for a spline through `positions` points, without making it.
[[nodiscard]] constexpr std::size_t sketch_spline_point_count(std::size_t positions) noexcept {
  return positions == 0 ? 0 : 16 * (positions - 1) + 1;
}

// Point transforms used by the patterns and mirroring.
struct RotatePointAbout {
  Vec2 centre;
  Vec2 cs{1.0, 0.0}; // (cos φ, sin φ)
  [[nodiscard]] Vec2 operator()(Vec2 p) const;
};
struct TranslatePoint {
  Vec2 v;
  [[nodiscard]] Vec2 operator()(Vec2 p) const { return p + v; }
};
struct ReflectPointAboutLine {
  Vec2 base;      // a point of the mirror line
  Vec2 dir{1, 0}; // its unit direction
  [[nodiscard]] Vec2 operator()(Vec2 p) const;
};
// The distance of p from the infinite line through s and e; |p - s| when the two coincide
// (closer than 1e-12).
[[nodiscard]] double sketch_point_line_distance(Vec2 p, Vec2 s, Vec2 e);
// True when p lies within 1e-6 of the infinite line through s and e (of s itself when the two
// coincide).
[[nodiscard]] bool point_on_line(Vec2 p, Vec2 s, Vec2 e);

} // namespace kovra::sketch
