#pragma once

// The "draft" step: faces of one exact body tilted by an angle about a fixed plane, on one side
// of it or on both, as moulded parts need to come out of their mould. The body keeps its key and
// name.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_draft_step(const StepEnv& env, const doc::EvalContext& ctx,
                                          const doc::StepKind& kind);

} // namespace kovra::eval
