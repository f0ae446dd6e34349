#pragma once

// The thread feature of the STL feature step: a threaded rod made as a mesh, placed where its
// axis meets a face of the body, and added to the body (an external thread standing out of the
// face) or cut out of it (an internal thread going in).

#include <cstdint>
#include <expected>
#include <string>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval {

// The rod in place and how it meets the body: 0 united (external), 1 subtracted (internal).
// An external rod starts 0.001 mm inside the face and is that much longer, an internal one 0.5
// mm outside it and that much longer, so the boolean never meets a coplanar surface.
struct PlacedThreadRod {
  mesh::MeshBody rod;
  std::uint8_t operation = 0;
};
[[nodiscard]] std::expected<PlacedThreadRod, std::string> stl_thread_rod(const doc::EvalContext& ctx,
                                                                         const doc::StlThread& thread);

// The target with the thread added or cut; the target itself is not changed. Errors: the
// references', the expressions', the thread mesh's ("závit: ·") and the boolean's texts.
[[nodiscard]] std::expected<mesh::MeshBody, std::string> stl_feature_part_eval(const doc::EvalContext& ctx,
                                                                               const mesh::MeshBody& target,
                                                                               const doc::StlThread& thread);

} // namespace kovra::eval
