#pragma once

// The region steps on mesh bodies: "stl_move_region" moves the part of a mesh body above a plane
// along the plane's normal (lengthening or shortening the body), "stl_rotate_region" turns that
// part about an axis perpendicular to the plane.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_stl_move_region(const StepEnv& env, const doc::EvalContext& ctx,
                                               const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_stl_rotate_region(const StepEnv& env, const doc::EvalContext& ctx,
                                                 const doc::StepKind& kind);

} // namespace kovra::eval
