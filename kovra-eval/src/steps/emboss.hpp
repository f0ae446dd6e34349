#pragma once

// The "emboss" step: sketch regions (drawn profiles or the outlines of sketch texts), each turned
// about its own centre and shifted, raised from or engraved into a planar or cylindrical face of
// an exact body. The changed body keeps its key and name.

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_emboss_step(double tolerance, const doc::EvalContext& ctx,
                                           const doc::Emboss& emboss);

// The dispatch's routine for the kind.
[[nodiscard]] StepOutcome eval_emboss_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);

} // namespace kovra::eval
