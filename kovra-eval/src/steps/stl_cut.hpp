#pragma once

// The "stl_cut" step: a mesh body cut by a tool body (exact or mesh), either losing what lies
// inside the tool or split into the parts inside and outside it.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_stl_cut(const StepEnv& env, const doc::EvalContext& ctx,
                                       const doc::StepKind& kind);

} // namespace kovra::eval
