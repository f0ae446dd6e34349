// The "stick" step. The moving body turns about its face's centroid (so that it never slides
// sideways, wherever the model origin lies), then shifts along the target normal until its face
// lies against the target face, or the overlap behind it.

#include "kovra-eval/src/steps/stick.hpp"

#include <variant>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/revolve.hpp"
#include "kovra-features/src/modify/construct.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {

using core::dot;
using core::Vec3d;

namespace {

// Shared by both joins and given as a warning: the step still succeeds and returns one body made
// of separate pieces.
constexpr std::string_view kApartText = "tělesa se po přichycení nedotýkají";

// Names the moved shape with the source body's element map as the only operand, so its names
// derive from that body alone.
std::shared_ptr<const doc::ElementMap>
moved_elements(const EvalContext& ctx, const features::ShapeResult& moved, const CBody& source) {
  const doc::ElementMap* operands[] = {source.elements.get()};
  return std::make_shared<const doc::ElementMap>(
      name_result_elements(moved.shape, moved.origins, ctx.step.id, operands, nullptr, ""));
}

std::expected<features::ShapeResult, std::string> move_exact(const ExactSolid& solid,
                                                             const features::Matrix12& m) {
  auto moved = features::feature_move(exact_solid_check_thread(solid).shape_unchecked(), m);
  if (!moved)
    return std::unexpected(shape_error_to_text(std::move(moved.error())));
  return std::move(*moved);
}

// Both exact, joined: the target fused with the moved solid, named from both.
std::expected<CBody, std::string> join_exact(const StepEnv& env, const EvalContext& ctx,
                                             const InputBody& moving, const InputBody& target,
                                             const features::Matrix12& m) {
  // std::get throws on a mesh, so this may run only when both bodies are exact; eval_stick_step
  // sends every other pair to join_mesh.
  auto moved = move_exact(std::get<ExactSolid>(*moving.geom), m);
  if (!moved)
    return std::unexpected(std::move(moved.error()));
  const ExactSolid& target_solid = exact_solid_check_thread(std::get<ExactSolid>(*target.geom));
  const occt::ShapeRef tools[] = {moved->shape};
  // The target is the base and the moved solid the tool; the operand maps below keep the same
  // order.
  auto fused = features::feature_combine(target_solid.shape_unchecked(), tools, 0);
  if (!fused) {
    // The moved shape is only an intermediate, and both ways out drop it: here on failure, and
    // below once moved_elements has read it.
    occt::shape_handle_drop(std::move(moved->shape));
    return std::unexpected(shape_error_to_text(std::move(fused.error())));
  }
  const auto moved_map = moved_elements(ctx, *moved, *moving.body);
  occt::shape_handle_drop(std::move(moved->shape));
  // The moving body is named in two stages: its map after the move becomes the second operand of
  // the fused shape's naming. `moved_map` owns what the raw pointer refers to and must outlive the
  // call.
  const doc::ElementMap* operands[] = {target.body->elements.get(), moved_map.get()};
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(fused->shape, fused->origins, ctx.step.id, operands, nullptr, ""));
  // A fuse that merges the two leaves one solid, so a higher count means they stayed apart.
  if (occt::shape_solid_count(fused->shape) > 1)
    doc::eval_ctx_add_warning(ctx, std::string(kApartText));
  return new_exact_body_from_shape(env.tolerance, std::move(fused->shape), target.body->key,
                                   target.body->name, std::move(elements));
}

// A mesh in the pair, joined: both as meshes, united, under the target's key.
std::expected<CBody, std::string> join_mesh(const StepEnv& env, const EvalContext& ctx,
                                            const InputBody& moving, const InputBody& target,
                                            const features::Matrix12& m) {
  // An exact body is meshed at the step's tolerance, so joining with a mesh turns an exact target
  // into a mesh too.
  auto moving_mesh = body_geom_as_mesh(*moving.geom, env.tolerance);
  if (!moving_mesh)
    return std::unexpected(std::move(moving_mesh.error()));
  const mesh::MeshBody moved = mesh::mesh_transform(*moving_mesh, m);
  auto target_mesh = body_geom_as_mesh(*target.geom, env.tolerance);
  if (!target_mesh)
    return std::unexpected(std::move(target_mesh.error()));
  auto joined = mesh::mesh_union(moved, *target_mesh);
  if (!joined)
    return std::unexpected(mesh_error_to_text(joined.error()));
  // Pieces are compared with the sum because either mesh may already have several. One moved piece
  // and a target of two give 3 when nothing touches, which warns; touching one of them gives 2,
  // which does not.
  if (mesh::mesh_piece_count(*joined) >= mesh::mesh_piece_count(moved) + mesh::mesh_piece_count(*target_mesh))
    doc::eval_ctx_add_warning(ctx, std::string(kApartText));
  return update_output_bodies(target.body->key.step, target.body->key.index, target.body->name,
                              std::move(*joined));
}

} // namespace

std::expected<StickFrame, std::string> stick_face_frame(const EvalContext& ctx, const doc::TopoRef& face) {
  auto input = eval_ctx_body_geom(ctx, face.body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  if (const auto* m = std::get_if<mesh::MeshBody>(input->geom)) {
    // A mesh face is looked up by its normal, and the group found supplies both centre and normal.
    auto index = find_stl_face_by_normal(ctx, *input->body, *m, face);
    if (!index)
      return std::unexpected(std::move(index.error()));
    const auto group = mesh::mesh_face_group(*m, *index);
    if (!group)
      return std::unexpected(std::string("plocha STL není rovinná"));
    return StickFrame{group->centroid, group->normal};
  }
  const auto resolved = doc::eval_ctx_resolve_topo_ref(ctx, face);
  // A reference that resolves to an element other than a face gets the same error as one that does
  // not resolve.
  if (!resolved || resolved->kind != doc::ElemKind::Face)
    return std::unexpected(std::string("plocha nenalezena"));
  const ExactSolid& solid = exact_solid_check_thread(std::get<ExactSolid>(*input->geom));
  // Element indices count from 0 and the kernel's face ids from 1, so index 0 is face 1.
  const auto id = static_cast<std::int32_t>(resolved->index) + 1;
  // Only the normal is taken from the plane frame. Its origin is passed over for the centroid,
  // since that is the point the body has to turn about.
  auto plane = features::face_plane_frame(solid.shape_unchecked(), id);
  if (!plane)
    return std::unexpected(shape_error_to_text(std::move(plane.error())));
  auto centroid = features::face_centroid(solid.shape_unchecked(), id);
  if (!centroid)
    return std::unexpected(shape_error_to_text(std::move(centroid.error())));
  return StickFrame{*centroid, plane->normal};
}

Vec3d stick_transform_point(const features::Matrix12& m, const Vec3d& p) {
  // The last argument 1 marks a point, so the transform's shift applies as well as its rotation.
  return features::matrix_apply(m, p[0], p[1], p[2], 1);
}

std::expected<CBody, std::string> move_input_body(const StepEnv& env, const EvalContext& ctx,
                                                  const InputBody& body, const features::Matrix12& m) {
  // A mesh goes out without an element map, while an exact solid has to be named anew, because the
  // move produces a new shape with its own origins.
  if (const auto* mesh_body = std::get_if<mesh::MeshBody>(body.geom))
    return update_output_bodies(body.body->key.step, body.body->key.index, body.body->name,
                                mesh::mesh_transform(*mesh_body, m));
  auto moved = move_exact(std::get<ExactSolid>(*body.geom), m);
  if (!moved)
    return std::unexpected(std::move(moved.error()));
  auto elements = moved_elements(ctx, *moved, *body.body);
  return new_exact_body_from_shape(env.tolerance, std::move(moved->shape), body.body->key, body.body->name,
                                   std::move(elements));
}

StepOutcome eval_stick_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::Stick>(kind);
  // With one body on both sides, a join would output and remove the same key.
  if (s.moving.body == s.target.body)
    return std::unexpected(std::string("plochy musí být na dvou různých tělesech"));
  auto moving = eval_ctx_body_geom(ctx, s.moving.body);
  if (!moving)
    return std::unexpected(std::move(moving.error()));
  auto target = eval_ctx_body_geom(ctx, s.target.body);
  if (!target)
    return std::unexpected(std::move(target.error()));
  auto overlap = doc::eval_expr_length(ctx, s.overlap.text);
  if (!overlap)
    return std::unexpected(std::move(overlap.error()));

  // The moving face turns about its own centre in both ways; with `at` the target's frame also
  // gives the in-plane axes the place is measured in.
  auto moving_frame = stick_face_frame(ctx, s.moving);
  if (!moving_frame)
    return std::unexpected(std::move(moving_frame.error()));
  StickFrame target_frame;
  std::optional<PlaneFrame> target_plane;
  // With `at`, the target's origin is that of the resolved plane, from which the place is
  // measured, and x_dir is needed too. Without it the target's centroid or group centre serves.
  if (s.at) {
    auto plane = resolve_planar_face_ref(ctx, s.target);
    if (!plane)
      return std::unexpected(std::move(plane.error()));
    target_plane = *plane;
    target_frame = StickFrame{plane->origin, plane->normal};
  } else {
    auto frame = stick_face_frame(ctx, s.target);
    if (!frame)
      return std::unexpected(std::move(frame.error()));
    target_frame = *frame;
  }

  auto aligned = mesh::stick_transform({moving_frame->origin, moving_frame->normal},
                                       {target_frame.origin, target_frame.normal}, *overlap);
  if (!aligned)
    return std::unexpected(std::move(aligned.error()));
  features::Matrix12 m = *aligned;
  // The alignment has already set the height over the target face, so this step may shift only
  // within the plane. The second axis is normal × x direction, and `wanted` lies on the target
  // plane itself.
  if (target_plane) {
    const Vec3d& nt = target_plane->normal;
    const Vec3d& x = target_plane->x_dir;
    const Vec3d y = core::cross(nt, x);
    const Vec3d wanted =
        core::add(target_plane->origin, core::add(core::scaled(x, (*s.at)[0]), core::scaled(y, (*s.at)[1])));
    const Vec3d d = core::sub(wanted, stick_transform_point(m, moving_frame->origin));
    // Taking out the part along the normal keeps the overlap. For normal (0, 0, 1), a wanted point
    // (5, 3, 0) and a centroid now at (2, 0, -1), d is (3, 3, 1) and the shift (3, 3, 0), so the
    // centroid ends at (5, 3, -1), still 1 behind the face.
    const Vec3d in_plane = core::sub(d, core::scaled(nt, dot(d, nt)));
    // Entries 9 to 11 hold the translation, applied after the rotation, so adding to them shifts
    // the body in model space without turning it.
    for (std::size_t i = 0; i < 3; ++i)
      m[9 + i] += in_plane[i];
  }

  // One mesh in the pair is enough to join both as meshes; without a join the moving body keeps
  // its own kind.
  const bool any_mesh = std::holds_alternative<mesh::MeshBody>(*moving->geom) ||
                        std::holds_alternative<mesh::MeshBody>(*target->geom);
  // The empty error only gives the variable a state; both branches below replace it.
  std::expected<CBody, std::string> body = std::unexpected(std::string());
  if (s.join)
    body = any_mesh ? join_mesh(env, ctx, *moving, *target, m) : join_exact(env, ctx, *moving, *target, m);
  else
    body = move_input_body(env, ctx, *moving, m);
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(std::move(*body));
  // A join outputs the result under the target's key, so the moving body's key has to be listed as
  // removed. Without a join the moved body replaces itself under its own key and nothing is
  // removed.
  if (s.join)
    out->removed.push_back(s.moving.body);
  return out;
}

} // namespace kovra::eval
