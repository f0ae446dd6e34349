#pragma once

// Applying a feature's tool solid to the design by the step's operation: as a new body, or
// joined with, cut from or intersected with the target bodies the step names.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::eval {

// Error texts of the operations.
inline constexpr std::string_view kNoTargetText = "operace potřebuje cílové těleso";
inline constexpr std::string_view kMeshTargetText = "cílové těleso je STL, použij Kombinovat STL";
inline constexpr std::string_view kTargetIsToolText = "cílové těleso nemůže být zároveň nástrojem";

// The tool applied to the targets; the tool is always consumed (it ends in a body, in the
// output's ToolBodyInfo, or is released on error).
//  - new_body: the targets are not looked at; one body (step, 0) named "Těleso" + the next free
//    number.
//  - join: the first target fused with the tool and the other targets; the body keeps the first
//    target's key and name, the other targets are removed. A target named twice counts once; the
//    first target among the others is refused (kTargetIsToolText).
//  - cut, intersect: each target (a target named twice counts once) combined with the tool, each
//    result under its target's key and name.
// join, cut and intersect attach the targets as they were and the tool (ToolBodyInfo).
[[nodiscard]] StepOutcome apply_operation_to_targets(double tolerance, const EvalContext& ctx,
                                                     doc::Operation operation,
                                                     std::span<const BodyId> targets, occt::ShapeHandle tool,
                                                     ElementMapPtr elements);
[[nodiscard]] inline StepOutcome apply_operation_to_targets(double tolerance, const EvalContext& ctx,
                                                            doc::Operation operation,
                                                            std::span<const BodyId> targets,
                                                            NamedShape tool) {
  return apply_operation_to_targets(tolerance, ctx, operation, targets, std::move(tool.shape),
                                    std::move(tool.elements));
}

// The name of a step's new body: "Těleso" followed by the next free number of the context.
[[nodiscard]] std::string new_body_name(const EvalContext& ctx);

// Body indices are packed into 16 bits where bodies are picked and shown, so a step makes at
// most kMaxStepBodies bodies: an index past that is the error "krok nemůže vytvořit víc než
// 65535 těles".
inline constexpr std::uint32_t kMaxStepBodies = 65535;
[[nodiscard]] std::expected<std::uint32_t, std::string> step_body_index(std::size_t index);

} // namespace kovra::eval
