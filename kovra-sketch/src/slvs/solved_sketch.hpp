#pragma once

// The solver's own model of one sketch, built from the sketch data entity by entity and
// constraint by constraint, solved in place and read by the profiles; and the solving interface.
// Everything is in the sketch's own 2D coordinates (mm); angles are degrees.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kovra::sketch {

using EntityId = std::uint32_t;
using ConstraintId = std::uint32_t;

// "EntityId(7)": how messages name an entity id of the solver model.
[[nodiscard]] std::string entity_id_debug(EntityId id);

namespace solved {
struct Point {
  double x = 0.0, y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Line {
  EntityId a = 0, b = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Circle {
  EntityId c = 0;
  double r = 0.0;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// Counter-clockwise from `a` to `b` about `c`; the radius is |a - c|.
struct Arc {
  EntityId c = 0, a = 0, b = 0;
  friend bool operator==(const Arc&, const Arc&) = default;
};
struct Spline {
  std::vector<EntityId> points;
  friend bool operator==(const Spline&, const Spline&) = default;
};
} // namespace solved

using SolvedGeom = std::variant<solved::Point, solved::Line, solved::Circle, solved::Arc, solved::Spline>;

struct SolvedEntity {
  SolvedGeom geom;
  bool construction = false; // solved like any geometry; the profiles skip it
  friend bool operator==(const SolvedEntity&, const SolvedEntity&) = default;
};

// Constraint kinds of the solver; the numbers are fixed. `smooth` (G2) has no counterpart in the
// sketch data and is always refused.
enum class SolverKind : std::uint8_t {
  coincident = 0,
  collinear = 1,
  concentric = 2,
  midpoint = 3,
  fix = 4,
  parallel = 5,
  perpendicular = 6,
  horizontal = 7,
  vertical = 8,
  horizontal_points = 9,
  vertical_points = 10,
  tangent = 11,
  smooth = 12,
  equal = 13,
  symmetric = 14,
  distance = 15,
  h_distance = 16,
  v_distance = 17,
  length = 18,
  angle = 19,
  radius = 20,
  diameter = 21,
};

// One solver constraint. Operands by kind: `a` alone for fix, horizontal, vertical (the entity),
// length (the line), radius and diameter (the curve); `a` (point) and `b` (line) for midpoint;
// `a`, `b`, `axis` for symmetric; `a`, `b` for the others. `value` is used by the dimensions.
struct SolverConstraint {
  SolverKind kind = SolverKind::coincident;
  EntityId a = 0;
  EntityId b = 0;
  EntityId axis = 0;
  double value = 0.0;
  friend bool operator==(const SolverConstraint&, const SolverConstraint&) = default;
};

// The entity ids a constraint names: one, three for symmetric, two otherwise.
[[nodiscard]] std::vector<EntityId> solver_constraint_entity_ids(const SolverConstraint& c);

using Plane = std::array<double, 9>;

struct SolvedSketch {
  Plane plane{};
  std::map<EntityId, SolvedEntity> entities;
  std::map<ConstraintId, SolverConstraint> constraints;
  EntityId next_entity = 0;
  ConstraintId next_constraint = 0;
  EntityId origin = 0;
  friend bool operator==(const SolvedSketch&, const SolvedSketch&) = default;
};

// An empty model that already holds the origin point (0, 0) as entity 0.
[[nodiscard]] SolvedSketch solved_sketch_new(const Plane& plane);
EntityId solved_sketch_add_point(SolvedSketch& s, double x, double y);
EntityId solved_sketch_add_line(SolvedSketch& s, EntityId a, EntityId b);
EntityId solved_sketch_add_circle(SolvedSketch& s, EntityId c, double r);
EntityId solved_sketch_add_arc(SolvedSketch& s, EntityId c, EntityId a, EntityId b);
EntityId solved_sketch_add_spline(SolvedSketch& s, const std::vector<EntityId>& points);
void solved_sketch_set_construction(SolvedSketch& s, EntityId id, bool construction);
ConstraintId solved_sketch_add_constraint(SolvedSketch& s, const SolverConstraint& c);
// Removes an entity, every entity built on it (transitively) and every constraint naming any of
// them. The origin is never removed.
void solved_sketch_remove(SolvedSketch& s, EntityId id);
[[nodiscard]] const SolvedEntity* solved_sketch_entity(const SolvedSketch& s, EntityId id);
// The position of a point entity.
[[nodiscard]] std::optional<std::pair<double, double>> sketch_id_map_get(const SolvedSketch& s, EntityId id);
// The point ids of an entity (a point gives itself); empty for an absent id.
[[nodiscard]] std::vector<EntityId> solved_entity_points(const SolvedSketch& s, EntityId id);

struct SolveOptions {
  std::vector<EntityId> dragged; // points held near their positions; at most the first two count
  bool calculate_faileds = false;
  bool find_free = false; // also fill `fully_constrained`
};

enum class SolveStatus : std::uint8_t {
  okay = 0,
  inconsistent = 1,
  redundant_okay = 2,
  didnt_converge = 3,
  too_many_unknowns = 4,
};

struct ConstraintError {
  ConstraintId id = 0;
  std::string message;
  friend bool operator==(const ConstraintError&, const ConstraintError&) = default;
};

struct SolveOutcome {
  std::vector<ConstraintId> failed;    // ascending, no repeats; empty when okay
  std::vector<ConstraintError> errors; // constraints left out of the solve, in constraint order
  std::optional<std::int32_t> dof;     // only when okay
  std::map<EntityId, std::pair<double, double>> positions;
  std::map<EntityId, double> radii;
  std::set<EntityId> fully_constrained; // only with `find_free` and status okay
  SolveStatus status = SolveStatus::okay;
  friend bool operator==(const SolveOutcome&, const SolveOutcome&) = default;
};

class SketchSolver {
public:
  virtual ~SketchSolver() = default;
  [[nodiscard]] virtual SolveOutcome solve(const SolvedSketch& sketch, const SolveOptions& options) const = 0;
};

// Solves and, when the status is okay or redundant_okay, writes positions and radii back.
SolveOutcome solve_and_apply(SolvedSketch& sketch, const SketchSolver& solver, const SolveOptions& options);

} // namespace kovra::sketch
