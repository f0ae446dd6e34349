#pragma once

// The split steps: "split_face" divides faces of one exact body along a plane, a face, a body or
// sketch lines, so that later steps can pick the parts (the body keeps its key and name);
// "split_body" cuts one exact body into parts, the first keeping the body's key and name and
// every further one becoming a new body of the step.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_split_face_step(const StepEnv& env, const doc::EvalContext& ctx,
                                               const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_split_body_step(const StepEnv& env, const doc::EvalContext& ctx,
                                               const doc::StepKind& kind);

} // namespace kovra::eval
