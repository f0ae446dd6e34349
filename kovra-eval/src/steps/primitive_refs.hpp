#pragma once

// Stand-ins, used by the body steps only, for the shared reference, naming and target services
// of the engine that are being built beside them. Each has the name and the contract of the
// shared routine it stands for, so a step switches over by dropping the namespace qualifier.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval::body_standin {

using ElementMapPtr = std::shared_ptr<const doc::ElementMap>;

// The plane frame of a reference: origin planes, explicit planes, and planar faces of exact
// bodies (whole faces and points on them).
[[nodiscard]] std::expected<features::PlaneAxes, std::string> resolve_plane_ref(const doc::EvalContext& ctx,
                                                                                const doc::PlaneRef& ref);

// Element maps; empty until the naming lands.
[[nodiscard]] ElementMapPtr name_primitive_elements(occt::ShapeRef shape, doc::StepId step,
                                                    std::string_view label);
[[nodiscard]] ElementMapPtr name_result_elements(occt::ShapeRef shape, doc::StepId step,
                                                 std::span<const ElementMapPtr> operands);

// A mesh body as a finished body record.
[[nodiscard]] doc::CBody update_output_bodies(doc::StepId step, std::uint32_t index, std::string name,
                                              mesh::MeshBody body);

// The tool applied to the targets by the operation; the tool is always consumed.
[[nodiscard]] StepOutcome apply_operation_to_targets(double tolerance, const doc::EvalContext& ctx,
                                                     doc::Operation operation,
                                                     std::span<const doc::BodyId> targets,
                                                     occt::ShapeHandle tool, ElementMapPtr elements);

} // namespace kovra::eval::body_standin
