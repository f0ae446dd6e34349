#pragma once

// Steps that change existing bodies as a whole: "thicken" (faces grown into a solid applied to
// targets), "shell" (bodies hollowed, optionally opened at faces), "scale" (bodies scaled about a
// point, per axis) and "replace_face" (planar faces moved onto a plane or a face of another body).
// Changed bodies keep their key and name.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_thicken_step(const StepEnv& env, const doc::EvalContext& ctx,
                                            const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_shell_step(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_scale_step(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_replace_face_step(const StepEnv& env, const doc::EvalContext& ctx,
                                                 const doc::StepKind& kind);

} // namespace kovra::eval
