#pragma once

// What the steps on mesh bodies share: a body's geometry as a mesh, combining a mesh with a
// feature mesh by the feature's operation, the warning when an edit breaks a body apart, and
// the finish of a step that changes one mesh target in place (or drops it when nothing is left).

#include <expected>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval {

// A mesh whose volume is at most this counts as empty.
inline constexpr double kEmptyMeshVolume = 1e-9;

// Adds "těleso se rozpadlo na · kusů (původně ·)" when `after` has more connected parts than
// `before`.
void warn_if_mesh_split(const EvalContext& ctx, const mesh::MeshBody& before, const mesh::MeshBody& after);

// new_body and join unite, cut subtracts, intersect intersects; a mesh error is its text.
[[nodiscard]] std::expected<mesh::MeshBody, std::string>
mesh_apply_operation(const mesh::MeshBody& mesh, const mesh::MeshBody& feature, doc::Operation operation);

// The vector scaled to length 1; "nulový směr" below a length of 1e-12.
[[nodiscard]] std::expected<mesh::Vec3, std::string> unit_vector_checked(const mesh::Vec3& v);

// The result replaces the target under its key and name when its volume exceeds
// kEmptyMeshVolume; otherwise the step is warned "výsledek je prázdný" and the target's key goes
// to `removed`.
void replace_mesh_target_or_remove(const EvalContext& ctx, COut& out, const CBody& target,
                                   mesh::MeshBody result);

} // namespace kovra::eval
