#pragma once

// The "revolve" step: closed regions of a sketch turned about an axis into one tool solid,
// applied to target bodies. The STL feature step revolves through the same routine.

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_revolve_step(double tolerance, const doc::EvalContext& ctx,
                                            const doc::Revolve& revolve);

// The dispatch's routine for the kind.
[[nodiscard]] StepOutcome eval_revolve_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                            const doc::StepKind& kind);

} // namespace kovra::eval
