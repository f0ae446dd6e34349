// The thread feature of the STL feature step.

#include "kovra-eval/src/steps/stl_thread.hpp"

#include <cmath>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/support.hpp"

namespace kovra::eval {

namespace {

using core::add;
using core::dot;
using core::scaled;
using core::sub;

std::expected<double, std::string> length_of(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return std::unexpected(std::move(v.error()));
  return *v;
}

} // namespace

// Builds the threaded rod in place together with the operation that applies it: an internal thread
// is cut out of the body, an external one is added to it.
std::expected<PlacedThreadRod, std::string> stl_thread_rod(const doc::EvalContext& ctx,
                                                           const doc::StlThread& thread) {
  auto plane = resolve_plane_ref(ctx, thread.face);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  auto point = resolve_point_ref(ctx, thread.point);
  if (!point)
    return std::unexpected(std::move(point.error()));
  auto diameter = length_of(ctx, thread.diameter);
  if (!diameter)
    return std::unexpected(std::move(diameter.error()));
  auto pitch = length_of(ctx, thread.pitch);
  if (!pitch)
    return std::unexpected(std::move(pitch.error()));
  auto length = length_of(ctx, thread.length);
  if (!length)
    return std::unexpected(std::move(length.error()));

  const core::Vec3d& n = plane->normal;
  // The rod starts a little before the face so that the boolean does not have to deal with two
  // coinciding faces. An internal rod begins 0.5 outside the material, an external one 0.001
  // inside it.
  const double lead_in = thread.internal ? 0.5 : 0.001;
  const core::Vec3d start =
      thread.internal ? add(*point, scaled(n, lead_in)) : sub(*point, scaled(n, lead_in));
  const core::Vec3d axis = thread.internal ? scaled(n, -1.0) : n;
  // The lead-in is added to the length so that the far end stays at the requested distance from
  // the face. For a length of 10, an internal rod is 10.5 long, from 0.5 above the face to 10
  // below it. An external one is 10.001 long and ends 10 above the face.
  auto rod = mesh::mesh_thread_solid(*diameter, *pitch, *length + lead_in);
  if (!rod)
    return std::unexpected(std::move(rod.error()));
  auto frame = axis_point_projection(start, axis, plane->x_dir);
  if (!frame)
    return std::unexpected(std::move(frame.error()));
  // These are the codes mesh_boolean takes: 1 subtracts the rod, 0 unites it with the target.
  return PlacedThreadRod{mesh::mesh_transform(*rod, *frame),
                         static_cast<std::uint8_t>(thread.internal ? 1 : 0)};
}

// Needs no tolerance, unlike the hole and the extrusion, because the rod is made as a mesh from
// the start.
std::expected<mesh::MeshBody, std::string> stl_feature_part_eval(const doc::EvalContext& ctx,
                                                                 const mesh::MeshBody& target,
                                                                 const doc::StlThread& thread) {
  auto placed = stl_thread_rod(ctx, thread);
  if (!placed)
    return std::unexpected(std::move(placed.error()));
  // Tested after the rod is built, so a cancelled recompute ends before the boolean begins.
  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return std::unexpected(std::move(cancelled.error()));
  // The boolean itself stops under the step's cancel flag (installed around every step).
  auto result = mesh::mesh_boolean(target, placed->rod, placed->operation);
  if (!result)
    return std::unexpected(mesh_error_to_text(result.error()));
  return std::move(*result);
}

} // namespace kovra::eval
