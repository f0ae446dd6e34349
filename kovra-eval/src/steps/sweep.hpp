#pragma once

// The "sweep" step: closed profiles moved along a path, optionally steered by a guide curve or a
// guide face, twisted or tapered, and applied to the target bodies by the step's operation.

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_sweep_step(double tolerance, const doc::EvalContext& ctx, const doc::Sweep& s);
[[nodiscard]] StepOutcome eval_sweep_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);

} // namespace kovra::eval
