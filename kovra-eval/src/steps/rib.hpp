#pragma once

// The "rib" and "web" steps: thin walls grown from open sketch curves until they meet an exact
// body, and joined to it. A rib lies in its sketch plane and grows within it towards the body; a
// web stands one wall per line or arc on the sketch plane and grows along its normal. Both build
// a tool that reaches past the body, keep the parts of it that lie beside the curves outside
// the body, and fuse those with the body.

#include <span>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_rib_step(double tolerance, const doc::EvalContext& ctx, const doc::Rib& r);
[[nodiscard]] StepOutcome eval_web_step(double tolerance, const doc::EvalContext& ctx, const doc::Rib& r);
[[nodiscard]] StepOutcome eval_rib_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                        const doc::StepKind& kind);
[[nodiscard]] StepOutcome eval_web_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                        const doc::StepKind& kind);

// How far the probe points that recognise the wall's parts lie inside the wall: a fiftieth of
// the depth, at most 0.05 mm.
[[nodiscard]] double rib_probe_inset(double depth) noexcept;

// The tool cut back to the target's box and by the target, the parts that hold a probe point
// fused with the target, and that applied to the target as a join. `label` begins the errors.
[[nodiscard]] StepOutcome rib_finish(double tolerance, const doc::EvalContext& ctx, doc::BodyId target,
                                     occt::ShapeHandle tool, std::span<const occt::Vec3> probes,
                                     std::string_view label);

} // namespace kovra::eval
