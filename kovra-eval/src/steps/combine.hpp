#pragma once

// The "combine" step (a target joined with, cut by or intersected with tool bodies, exact or
// mesh) and the "delete" step.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_combine_step(const StepEnv& env, const doc::EvalContext& ctx,
                                            const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_delete_step(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);

} // namespace kovra::eval
