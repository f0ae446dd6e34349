#pragma once

// The "mirror" step: bodies or features mirrored in a plane through the pattern engine, as
// copies or joined with their sources or the targets.

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_mirror_step(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);

} // namespace kovra::eval
