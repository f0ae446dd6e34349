#pragma once

// The "combine_stl_solid" step: a target body joined with, cut by or intersected with tool
// bodies, all taken as meshes (exact bodies triangulated at the evaluator's tolerance), so an
// exact solid and an STL body can be combined whichever of them is the target.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_combine_stl_solid(const StepEnv& env, const doc::EvalContext& ctx,
                                                 const doc::StepKind& kind);

} // namespace kovra::eval
