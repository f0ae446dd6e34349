// Shared parts of the steps on mesh bodies.

#include "kovra-eval/src/steps/stl_mesh.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {

// Compares counts only, so a body that already had 3 parts and still has 3 gives no warning, and
// neither does an edit that joins parts.
void warn_if_mesh_split(const EvalContext& ctx, const mesh::MeshBody& before, const mesh::MeshBody& after) {
  const std::uint64_t was = mesh::mesh_piece_count(before);
  const std::uint64_t now = mesh::mesh_piece_count(after);
  if (now > was)
    doc::eval_ctx_add_warning(ctx, fmt::format("těleso se rozpadlo na {} kusů (původně {})", now, was));
}

// The codes are 0 for union, 1 for difference and 2 for intersection. The mesh must stay the first
// operand, because a difference depends on the order.
std::expected<mesh::MeshBody, std::string>
mesh_apply_operation(const mesh::MeshBody& mesh, const mesh::MeshBody& feature, doc::Operation operation) {
  std::uint8_t code = 0;
  switch (operation) {
  case doc::Operation::new_body:
  case doc::Operation::join:
    code = 0;
    break;
  case doc::Operation::cut:
    code = 1;
    break;
  case doc::Operation::intersect:
    code = 2;
    break;
  }
  auto combined = mesh::mesh_boolean(mesh, feature, code);
  if (!combined)
    return std::unexpected(mesh_error_to_text(combined.error()));
  return std::move(*combined);
}

// For example, (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). Components so large that their
// squares overflow are refused too, since the length becomes infinite.
std::expected<mesh::Vec3, std::string> unit_vector_checked(const mesh::Vec3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Also refuses a vector with a non-finite component.
  if (!(length >= 1e-12) || !std::isfinite(length))
    return std::unexpected(std::string("nulový směr"));
  return mesh::Vec3{v[0] / length, v[1] / length, v[2] / length};
}

void replace_mesh_target_or_remove(const EvalContext& ctx, COut& out, const CBody& target,
                                   mesh::MeshBody result) {
  // The volume is measured before the result is moved into the output. A volume exactly at the
  // limit, or a negative one, counts as empty.
  if (mesh::mesh_volume(result) > kEmptyMeshVolume) {
    out.bodies.push_back(
        update_output_bodies(target.key.step, target.key.index, target.name, std::move(result)));
    return;
  }
  doc::eval_ctx_add_warning(ctx, "výsledek je prázdný");
  out.removed.push_back(target.key);
}

} // namespace kovra::eval
