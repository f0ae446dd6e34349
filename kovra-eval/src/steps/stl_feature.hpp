#pragma once

// The "stl_feature" step: a hole, an extrusion, a revolution, a thread, a linear pattern or a
// mirror applied to a mesh body. Exact features are built as exact solids, triangulated at the
// step's own tolerance and combined with the mesh.

#include <array>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_stl_feature(const StepEnv& env, const doc::EvalContext& ctx,
                                           const doc::StepKind& kind);

// The mesh with the holes of the record drilled into it, one centre point after the other.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> stl_hole_mesh(const doc::EvalContext& ctx,
                                                                       const mesh::MeshBody& target,
                                                                       const doc::Hole& hole,
                                                                       double tolerance);

// The depth of a through-all hole drilled at `centre` along the unit direction `drill` into
// what the box bounds: to the farthest corner along the direction (never less than 0), then 1 mm
// beyond.
[[nodiscard]] double stl_through_all_depth(const mesh::Box3& box, const mesh::Vec3& centre,
                                           const mesh::Vec3& drill);

// The first body of a feature step's output as a mesh (an exact solid triangulated at the
// tolerance): "prvek nevytvořil těleso" without a body, "prvek nemá geometrii" for a body
// without usable geometry.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> feature_output_as_mesh(const doc::COut& out,
                                                                                double tolerance);

// Each whole chunk of `chunk` numbers, in order, read as one triangle from its first nine (three
// corners, x y z each); a trailing partial chunk is ignored. A chunk below 9 is a broken
// invariant of the caller.
[[nodiscard]] std::vector<std::array<mesh::Vec3, 3>> eval_stl_feature_part2(std::span<const double> numbers,
                                                                            std::size_t chunk);

} // namespace kovra::eval
