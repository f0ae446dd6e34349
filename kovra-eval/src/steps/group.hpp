#pragma once

// The "group" step: several bodies merged into one, the solid members united and the hole
// members subtracted. Exact solids stay exact; as soon as one member is an STL body the group is
// built on meshes. The merged body takes the place of the first solid member; the other members
// leave the design and are handed to the application as the step's extra result.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_group_step(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);

} // namespace kovra::eval
