#pragma once

// The "hole" step: simple, counterbored or countersunk holes drilled at points of a face into
// exact target bodies, to a depth, up to a plane or face, or through everything.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_hole_step(const StepEnv& env, const doc::EvalContext& ctx,
                                         const doc::StepKind& kind);

} // namespace kovra::eval
