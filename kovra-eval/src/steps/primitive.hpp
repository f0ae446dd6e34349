#pragma once

// The "primitive" step: a box, cylinder, cone, sphere or torus placed on a plane and applied to
// target bodies.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_primitive_step(const StepEnv& env, const doc::EvalContext& ctx,
                                              const doc::StepKind& kind);

} // namespace kovra::eval
