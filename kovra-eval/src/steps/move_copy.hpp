#pragma once

// The "move_copy" step: bodies moved, or copies of them placed, by one rigid transform (a turn
// about an axis, a free shift with turns about the world axes, or a shift from point to point).

#include <expected>
#include <string>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-features/src/create/transform.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_move_copy_step(const StepEnv& env, const doc::EvalContext& ctx,
                                              const doc::StepKind& kind);

// The transform of the step as a 12-number matrix. A free transform turns about the world axes
// through the centre of the bodies' box, X first, then Y, then Z, and shifts last.
[[nodiscard]] std::expected<features::Matrix12, std::string> move_copy_matrix(const doc::EvalContext& ctx,
                                                                              const doc::MoveCopy& move_copy);

} // namespace kovra::eval
