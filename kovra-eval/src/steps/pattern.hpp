#pragma once

// The "pattern" step: the instances of a circular, rectangular or path pattern as placements,
// the suppressed ones marked, repeated by the pattern engine.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_pattern_step(const StepEnv& env, const doc::EvalContext& ctx,
                                            const doc::StepKind& kind);

// The count expression rounded half away from zero; "počet instanci musí být 1 až 10000" outside
// 1 … 10000.
[[nodiscard]] std::expected<std::size_t, std::string> pattern_instance_count(const doc::EvalContext& ctx,
                                                                             const doc::ExprText& count);

// 0, step, …, (count−1)·step, then −step, …, −(count−1)·step.
[[nodiscard]] std::vector<double> symmetric_offsets(std::size_t count, double step);

// A point and unit tangent at arc length `distance` along a sampled path (cumulative lengths
// from 0); past the ends the end segments are held.
struct PathPoint {
  doc::Vec3d point{};
  doc::Vec3d tangent{};
};
[[nodiscard]] PathPoint path_point_at_distance(std::span<const doc::Vec3d> points,
                                               std::span<const doc::Vec3d> tangents,
                                               std::span<const double> lengths, double distance);

} // namespace kovra::eval
