#pragma once

// The content of one sketch: points, lines, circles, arcs and splines that refer to each other by
// entity id, the constraints between them, and texts. Entity ids are 1-based positions in the
// entity list and never change (a deleted entity keeps its slot as a tombstone); id 0 is the
// sketch origin, a point at (0, 0) that is never stored. Lengths are millimetres in the sketch's
// own 2D frame, angles are degrees.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kovra::sketch {

// An entity id: 0 is the origin, k >= 1 is element k - 1 of `SketchData::entities`.
using SkId = std::uint32_t;

inline constexpr SkId kOriginId = 0;

struct Vec2 {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const Vec2&, const Vec2&) = default;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
  friend Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
};

[[nodiscard]] inline double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
[[nodiscard]] inline double cross(Vec2 a, Vec2 b) {
  return a.x * b.y - a.y * b.x;
}
[[nodiscard]] double length(Vec2 v);

// Geometry of an entity; the variant index is part of the stored form.
namespace geom {
struct Point {
  Vec2 p;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Line {
  SkId a = 0;
  SkId b = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Circle {
  SkId c = 0;
  double r = 0.0;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// Counter-clockwise from `a` to `b` about `c`; the radius is |a - c|.
struct Arc {
  SkId c = 0;
  SkId a = 0;
  SkId b = 0;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// Interpolating spline through the points in list order.
struct Spline {
  std::vector<SkId> pts;
  friend bool operator==(const Spline&, const Spline&) = default;
};
// Tombstone of a deleted entity.
struct Deleted {
  friend bool operator==(const Deleted&, const Deleted&) = default;
};
} // namespace geom

using SkGeom = std::variant<geom::Point, geom::Line, geom::Circle, geom::Arc, geom::Spline, geom::Deleted>;

struct SkEntity {
  SkGeom geom;
  // Construction geometry is kept and solved but left out of profiles.
  bool construction = false;
  friend bool operator==(const SkEntity&, const SkEntity&) = default;
};

// The value of a dimension: a number (millimetres, degrees for angles) or the name of one of the
// sketch step's named dimensions, whose expression gives the number when the sketch is solved.
using Val = std::variant<double, std::string>;

// Constraint kinds; the variant index is part of the stored form. Kinds from `Distance` on are
// dimensions and carry a value.
namespace con {
struct Coincident {
  SkId a = 0, b = 0;
  friend bool operator==(const Coincident&, const Coincident&) = default;
};
struct Collinear {
  SkId a = 0, b = 0;
  friend bool operator==(const Collinear&, const Collinear&) = default;
};
struct Concentric {
  SkId a = 0, b = 0;
  friend bool operator==(const Concentric&, const Concentric&) = default;
};
struct Midpoint {
  SkId point = 0, line = 0;
  friend bool operator==(const Midpoint&, const Midpoint&) = default;
};
struct Fix {
  SkId e = 0;
  friend bool operator==(const Fix&, const Fix&) = default;
};
struct Parallel {
  SkId a = 0, b = 0;
  friend bool operator==(const Parallel&, const Parallel&) = default;
};
struct Perpendicular {
  SkId a = 0, b = 0;
  friend bool operator==(const Perpendicular&, const Perpendicular&) = default;
};
struct Horizontal {
  SkId e = 0;
  friend bool operator==(const Horizontal&, const Horizontal&) = default;
};
struct Vertical {
  SkId e = 0;
  friend bool operator==(const Vertical&, const Vertical&) = default;
};
struct HorizontalPoints {
  SkId a = 0, b = 0;
  friend bool operator==(const HorizontalPoints&, const HorizontalPoints&) = default;
};
struct VerticalPoints {
  SkId a = 0, b = 0;
  friend bool operator==(const VerticalPoints&, const VerticalPoints&) = default;
};
struct Tangent {
  SkId a = 0, b = 0;
  friend bool operator==(const Tangent&, const Tangent&) = default;
};
struct Equal {
  SkId a = 0, b = 0;
  friend bool operator==(const Equal&, const Equal&) = default;
};
struct Symmetric {
  SkId a = 0, b = 0, axis = 0;
  friend bool operator==(const Symmetric&, const Symmetric&) = default;
};
struct Distance {
  SkId a = 0, b = 0;
  Val value;
  friend bool operator==(const Distance&, const Distance&) = default;
};
struct HDistance {
  SkId a = 0, b = 0;
  Val value;
  friend bool operator==(const HDistance&, const HDistance&) = default;
};
struct VDistance {
  SkId a = 0, b = 0;
  Val value;
  friend bool operator==(const VDistance&, const VDistance&) = default;
};
struct Length {
  SkId line = 0;
  Val value;
  friend bool operator==(const Length&, const Length&) = default;
};
struct Angle {
  SkId a = 0, b = 0;
  Val value; // degrees
  friend bool operator==(const Angle&, const Angle&) = default;
};
struct Radius {
  SkId curve = 0;
  Val value;
  friend bool operator==(const Radius&, const Radius&) = default;
};
struct Diameter {
  SkId curve = 0;
  Val value;
  friend bool operator==(const Diameter&, const Diameter&) = default;
};
} // namespace con

using SkConstraint =
    std::variant<con::Coincident, con::Collinear, con::Concentric, con::Midpoint, con::Fix, con::Parallel,
                 con::Perpendicular, con::Horizontal, con::Vertical, con::HorizontalPoints,
                 con::VerticalPoints, con::Tangent, con::Equal, con::Symmetric, con::Distance, con::HDistance,
                 con::VDistance, con::Length, con::Angle, con::Radius, con::Diameter>;

inline constexpr std::size_t kSkConstraintKinds = std::variant_size_v<SkConstraint>;
// Variant index of the first dimension kind (`Distance`).
inline constexpr std::size_t kFirstDimensionKind = 14;

[[nodiscard]] inline bool is_dimension(const SkConstraint& c) {
  return c.index() >= kFirstDimensionKind;
}
// The value of a dimension kind, or null for the other kinds.
[[nodiscard]] const Val* sk_constraint_value(const SkConstraint& c);
[[nodiscard]] Val* sk_constraint_value(SkConstraint& c);

struct SkCon {
  SkConstraint constraint;
  // Where the constraint's label (the dimension text) is placed, in sketch coordinates.
  std::optional<Vec2> label;
  // A driven constraint is a reference dimension: kept and measured, never handed to the solver.
  bool driven = false;
  friend bool operator==(const SkCon&, const SkCon&) = default;
};

struct SkText {
  Vec2 at;           // anchor on the baseline
  double height = 0; // height of capital letters, mm
  double angle = 0;  // rotation of the baseline, degrees counter-clockwise
  std::string text;
  std::string font = "Arial";
  friend bool operator==(const SkText&, const SkText&) = default;
};

struct SketchData {
  std::vector<SkEntity> entities;
  std::vector<SkCon> constraints; // addressed by 0-based index
  std::vector<SkText> texts;      // not solved
  friend bool operator==(const SketchData&, const SketchData&) = default;
};

// The entity with the given id, or null for id 0 and ids out of range.
[[nodiscard]] const SkEntity* sketch_entity(const SketchData& s, SkId id);

} // namespace kovra::sketch
