#pragma once

// The "loft" step: a solid through an ordered row of sections (one sketch region, the outline of
// a planar face, or a single point at either end), optionally along a centre line or closed into
// a ring, applied to target bodies.

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_loft_step(double tolerance, const doc::EvalContext& ctx,
                                         const doc::Loft& loft);

// The dispatch's routine for the kind.
[[nodiscard]] StepOutcome eval_loft_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                         const doc::StepKind& kind);

} // namespace kovra::eval
