#pragma once

// Solving a sketch: the sketch data is checked and turned into the solver's model with every
// dimension value resolved, solved, and the outcome turned into Czech messages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch {

// Unit indices of the expression language: mm, cm, m, in, ft, deg, rad, none.
inline constexpr std::uint8_t kUnitMm = 0;
inline constexpr std::uint8_t kUnitDeg = 5;

// A named dimension of a sketch step; its expression gives the value of every dimension whose
// `Val` names it.
struct SketchDim {
  std::string name;
  std::uint8_t unit = kUnitMm;
  std::string expr;
  friend bool operator==(const SketchDim&, const SketchDim&) = default;
};

// Evaluates an expression text and returns its value expressed in the given unit, or the
// evaluator's error text.
using DimEvaluator =
    std::function<std::expected<double, std::string>(std::string_view expr, std::uint8_t unit)>;

[[nodiscard]] std::expected<double, std::string> sketch_dim_value(std::span<const SketchDim> dims,
                                                                  const DimEvaluator& eval, const Val& value,
                                                                  std::uint8_t unit);
// In millimetres, refusing values not above 0.
[[nodiscard]] std::expected<double, std::string>
sketch_dim_value_positive(std::span<const SketchDim> dims, const DimEvaluator& eval, const Val& value);
// In millimetres, refusing negative values.
[[nodiscard]] std::expected<double, std::string>
sketch_dim_value_nonneg(std::span<const SketchDim> dims, const DimEvaluator& eval, const Val& value);

// Per constraint of the sketch data, in order: the solver's id of that constraint, or none for
// one not handed to the solver (a driven one).
using ConstraintHandles = std::vector<std::optional<ConstraintId>>;

struct PreparedSketch {
  SolvedSketch sketch;
  ConstraintHandles handles;
};

[[nodiscard]] std::expected<PreparedSketch, std::string>
prepare_sketch_for_solver(const SketchData& sketch, const Plane& plane, std::span<const SketchDim> dims,
                          const DimEvaluator& eval);

struct SketchSolve {
  SolveOutcome outcome;
  ConstraintHandles handles;
  SolvedSketch sketch; // solved positions applied when the status was okay or redundant_okay
};

// Prepares and solves with the SolveSpace solver.
[[nodiscard]] std::expected<SketchSolve, std::string>
solve_sketch_data(const SketchData& sketch, const Plane& plane, std::span<const SketchDim> dims,
                  const DimEvaluator& eval, const SolveOptions& options);

struct SolverMessage {
  bool is_error = false;
  std::optional<std::string> message;
  friend bool operator==(const SolverMessage&, const SolverMessage&) = default;
};

// The status text of a solve: an error, a warning (redundant constraint) or nothing.
[[nodiscard]] SolverMessage solver_messages(const SketchData& sketch, const SketchSolve& solve);
// The Czech display name of a constraint kind (its variant index): "Shodnost" … "Kóta průměru";
// empty for an index beyond the kinds.
[[nodiscard]] std::string_view sk_constraint_kind_name(std::size_t kind) noexcept;
// The Czech names of the failed constraints, consecutive repeats folded, joined by ", ".
[[nodiscard]] std::string failed_constraint_names(const SketchData& sketch, const SketchSolve& solve);
// The sketch-data indices of the failed constraints, in the outcome's order.
[[nodiscard]] std::vector<std::size_t> sketch_collect_ids(const SketchSolve& solve);
// The first sketch-data index whose solver id is `id`.
[[nodiscard]] std::optional<std::size_t> sketch_kind1_list_contains(const SketchSolve& solve,
                                                                    ConstraintId id);
// The fully constrained entities of the outcome.
[[nodiscard]] std::set<EntityId> sketch_collect_flagged_ids(const SolveOutcome& outcome);
// Writes solved point positions and circle radii back into the sketch data.
void sketch_point_lookup(SketchData& sketch, const SolvedSketch& solved);

} // namespace kovra::sketch
