// The region steps on mesh bodies. Both replace the body under its key and name and warn when
// the edit breaks it into more parts than it had.

#include "kovra-eval/src/steps/stl_region.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/steps/stl_mesh.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {

namespace {

using core::dot;
using core::scaled;
using core::sub;

constexpr std::string_view kNotMeshText = "upravit oblast je pro STL těleso";

// The input body and its mesh; "upravit oblast je pro STL těleso" for an exact body.
std::expected<std::pair<const CBody*, const mesh::MeshBody*>, std::string>
mesh_input(const doc::EvalContext& ctx, doc::BodyId id) {
  // The returned pointers are copied out of this local result and own nothing. They refer to the
  // input body, which the callers only read.
  auto input = eval_ctx_body_geom(ctx, id);
  if (!input)
    return std::unexpected(std::move(input.error()));
  const auto* m = std::get_if<mesh::MeshBody>(input->geom);
  if (!m)
    return std::unexpected(std::string(kNotMeshText));
  return std::pair{input->body, m};
}

StepOutcome replaced(const doc::EvalContext& ctx, const CBody& body, const mesh::MeshBody& before,
                     mesh::MeshBody after) {
  // The parts have to be counted before the new mesh is moved into the output body below.
  warn_if_mesh_split(ctx, before, after);
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(update_output_bodies(body.key.step, body.key.index, body.name, std::move(after)));
  return out;
}

// The normal scaled to length 1; a zero normal stays zero.
mesh::Vec3 normalised_or_zero(const mesh::Vec3& n) {
  const double length = core::length(n);
  return length > 0 ? scaled(n, 1.0 / length) : n;
}

} // namespace

// Moves what lies above the plane by a signed distance: positive lengthens the body, negative
// shortens it. An edit that cannot apply because the plane misses the body is only a warning,
// while shortening by too much is an error.
StepOutcome eval_stl_move_region(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::StlMoveRegion>(kind);
  auto input = mesh_input(ctx, s.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  const auto [body, mesh] = *input;
  auto plane = resolve_plane_ref(ctx, s.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  // With a unit normal, the extents below and the distance d are measured on the same scale and
  // can be compared directly.
  const mesh::MeshPlane cut{plane->origin, normalised_or_zero(plane->normal)};
  auto distance = doc::eval_expr_length(ctx, s.distance.text);
  if (!distance)
    return std::unexpected(std::move(distance.error()));
  const double d = *distance;

  const auto extent = mesh::mesh_extent_along(*mesh, cut);
  if (!extent)
    return std::unexpected(std::string("těleso je prázdné"));
  // Signed distances of the body's ends from the plane. A body from 0 to 20 along the normal, cut
  // at 5, gives -5 and 15.
  const auto [lowest, highest] = *extent;
  // The body must reach more than 1e-6 to both sides. A plane that only touches a face leaves
  // nothing to move on one side, so it counts as a miss.
  if (lowest >= -1e-6 || highest <= 1e-6) {
    doc::eval_ctx_add_warning(ctx, "rovina neprotíná těleso, oblast se nezměnila");
    auto out = std::make_shared<doc::COut>();
    out->bodies.push_back(*body); // the same record: its mesh is shared, not copied
    return out;
  }
  // Shortening must leave some of the part above the plane. With highest at 15, a distance of -10
  // leaves 5, while -15 is refused. The margin of 1e-6 also refuses a cut that would leave only a
  // sliver.
  if (d < 0 && -d >= highest - 1e-6)
    return std::unexpected(
        fmt::format("zkrácení {:.3f} mm je větší než část nad rovinou ({:.3f} mm)", -d, highest));

  // The result type needs some value to start with. Each path below overwrites this error before
  // it is tested.
  mesh::MeshResult<mesh::MeshBody> moved = std::unexpected(mesh::MeshError{});
  if (s.method == doc::StlMoveMethod::warp) {
    moved = mesh::mesh_move_region_warp(*mesh, cut, d);
    if (!moved) {
      // Only this one error leads to the other method; any other warp failure goes on to the
      // common test below. The pointer refers into the error held by moved, so the count must be
      // used before moved is assigned again.
      if (const auto* region = std::get_if<mesh::MeshError::RegionVertices>(&moved.error().value)) {
        // Vertices inside the removed slab would fold the surface over itself: cut and move.
        doc::eval_ctx_add_warning(
            ctx, fmt::format("v odebírané oblasti je {} vrcholů, použita metoda Řez a posun", region->count));
        moved = mesh::mesh_move_region_boolean(*mesh, cut, d);
      }
    }
  } else {
    moved = mesh::mesh_move_region_boolean(*mesh, cut, d);
  }
  if (!moved)
    return std::unexpected(mesh_error_to_text(moved.error()));
  return replaced(ctx, *body, *mesh, std::move(*moved));
}

// Turns the part above the plane about an axis normal to it. The axis must agree with the plane
// because the turned part has to keep meeting the rest of the body in the cutting plane.
StepOutcome eval_stl_rotate_region(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::StlRotateRegion>(kind);
  auto input = mesh_input(ctx, s.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  const auto [body, mesh] = *input;
  auto plane = resolve_plane_ref(ctx, s.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  auto axis = resolve_axis_ref(ctx, s.axis);
  if (!axis)
    return std::unexpected(std::move(axis.error()));
  auto dir = unit_vector_checked(axis->dir);
  if (!dir)
    return std::unexpected(std::move(dir.error()));
  const mesh::Vec3 n = normalised_or_zero(plane->normal);
  // The absolute value accepts an axis pointing either way along the normal. The limit allows a
  // tilt of about 0.08 degrees. A zero normal gives 0 here and is refused as well.
  if (std::abs(dot(*dir, n)) < 0.999999)
    return std::unexpected(std::string("osa otočení musí být kolmá k rovině řezu"));
  auto angle = doc::eval_expr_in_unit(ctx, s.angle.text, doc::Unit::deg);
  if (!angle)
    return std::unexpected(std::move(angle.error()));
  // The axis passes through its point's foot on the plane.
  const mesh::Vec3& o = plane->origin;
  // Subtracts the height of the axis point above the plane. With the plane at z = 5, its normal
  // along z and an axis point of (3, 4, 12), the height is 7 and the foot is (3, 4, 5).
  const mesh::Vec3 a = sub(axis->origin, scaled(n, dot(sub(axis->origin, o), n)));
  auto turned = mesh::mesh_rotate_region(*mesh, mesh::MeshPlane{o, n}, a, *angle);
  if (!turned)
    return std::unexpected(mesh_error_to_text(turned.error()));
  return replaced(ctx, *body, *mesh, std::move(*turned));
}

} // namespace kovra::eval
