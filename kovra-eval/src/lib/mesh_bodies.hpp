#pragma once

// Mesh bodies as body records: their display data, edge lines and element map, and the lookup
// of a mesh body's flat face from a face reference.

#include <cstdint>
#include <expected>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/display.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval {

// The display data of a mesh body from its own triangles (nothing is tessellated) and the
// polylines of its sharp edges (faces meeting at more than 30 degrees), each polyline carrying
// its edge-group number.
[[nodiscard]] features::BodyDisplay mesh_body_display(const mesh::MeshBody& body);

// The finished body record of a mesh body: keyed (step, index), named, with its display data and
// the element map of name_mesh_elements; no derived-from body. Never fails.
[[nodiscard]] CBody update_output_bodies(StepId step, std::uint32_t index, std::string name,
                                         mesh::MeshBody body);

// The 0-based flat face group of a mesh body that a face reference means. Without a hint, the
// name is resolved in the body's element map (its error text is the error). With a hint, the
// nearest flat group (with the hint's normal, when it has one); beyond 0.5 mm the step is warned
// "plocha STL nalezena přibližně (· mm od původní polohy)"; none qualifying is "plocha STL
// nenalezena (žádná rovinná plocha se stejnou normálou)".
[[nodiscard]] std::expected<std::uint32_t, std::string> find_stl_face_by_normal(const EvalContext& ctx,
                                                                                const CBody& body,
                                                                                const mesh::MeshBody& mesh,
                                                                                const doc::TopoRef& ref);

} // namespace kovra::eval
