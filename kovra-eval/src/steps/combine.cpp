// The "combine" and "delete" steps.

#include "kovra-eval/src/steps/combine.hpp"

#include <algorithm>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/combine.hpp"

namespace kovra::eval {

namespace {

constexpr std::string_view kMeshToolText = "přesné těleso nejde kombinovat s STL, vyber STL jako cíl";

// Both the kernel's combine kinds and the mesh boolean's codes: union, difference, intersection.
std::uint8_t combine_code(doc::CombineOperation op) {
  switch (op) {
  case doc::CombineOperation::join:
    return 0;
  case doc::CombineOperation::cut:
    return 1;
  case doc::CombineOperation::intersect:
    return 2;
  }
  // Reached only by a value outside the three enumerators.
  return 0;
}

// Fuses, cuts or intersects the target with all tools in one kernel call, then names the result's
// elements from the operands' element maps.
std::expected<doc::CBody, std::string> combine_exact(const StepEnv& env, const doc::EvalContext& ctx,
                                                     const InputBody& target,
                                                     std::span<const InputBody> tools, std::uint8_t code) {
  const ExactSolid& target_solid = exact_solid_check_thread(std::get<ExactSolid>(*target.geom));
  // The two lists must stay in step: operands begins with the target, so shapes[i] belongs to
  // operands[i + 1]. Reordering one alone would credit the result's faces to the wrong body.
  std::vector<occt::ShapeRef> shapes;
  std::vector<const doc::ElementMap*> operands{target.body->elements.get()};
  for (const InputBody& tool : tools) {
    // A mesh tool is refused because this path works on exact shapes. The other way round is
    // possible: combine_mesh turns an exact tool into a mesh.
    const ExactSolid* solid = geom_as_exact_checked(*tool.geom);
    if (!solid)
      return std::unexpected(std::string(kMeshToolText));
    shapes.push_back(solid->shape_unchecked());
    operands.push_back(tool.body->elements.get());
  }
  auto combined = features::feature_combine(target_solid.shape_unchecked(), shapes, code);
  if (!combined)
    return std::unexpected(shape_error_to_text(combined.error()));
  // Naming reads the combined shape, so it has to run before the shape is moved into the new body
  // below.
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(combined->shape, combined->origins, ctx.step.id, operands, nullptr, ""));
  // The result keeps the target's key and name, so it stands in the target's place.
  return new_exact_body_from_shape(env.tolerance, std::move(combined->shape), target.body->key,
                                   target.body->name, std::move(elements));
}

std::expected<doc::CBody, std::string> combine_mesh(const StepEnv& env, const doc::EvalContext& ctx,
                                                    const InputBody& target, std::span<const InputBody> tools,
                                                    std::uint8_t code) {
  // A working copy: each boolean replaces it, while the target body of the input stays as it was.
  mesh::MeshBody current = std::get<mesh::MeshBody>(*target.geom);
  for (const InputBody& tool : tools) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto tool_mesh = body_geom_as_mesh(*tool.geom, env.tolerance);
    if (!tool_mesh)
      return std::unexpected(std::move(tool_mesh.error()));
    // The result of one tool is the target for the next, so cutting with tools A and B gives
    // (target − A) − B, and intersecting leaves what is common to all the bodies.
    auto combined = mesh::mesh_boolean(current, *tool_mesh, code);
    if (!combined)
      return std::unexpected(mesh_error_to_text(combined.error()));
    current = std::move(*combined);
  }
  return update_output_bodies(target.body->key.step, target.body->key.index, target.body->name,
                              std::move(current));
}

} // namespace

StepOutcome eval_combine_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& c = std::get<doc::Combine>(kind);
  if (c.tools.empty())
    return std::unexpected(std::string("nejsou vybrané nástroje"));
  // A target that is also its own tool would come out combined with itself and, without
  // keep_tools, be removed right after being replaced: refused.
  if (std::ranges::find(c.tools, c.target) != c.tools.end())
    return std::unexpected(std::string("cíl nemůže být zároveň nástrojem"));
  auto target = eval_ctx_body_geom(ctx, c.target);
  if (!target)
    return std::unexpected(std::move(target.error()));
  std::vector<InputBody> tools;
  tools.reserve(c.tools.size());
  // All tools are looked up before a boolean starts, so a missing one fails the step without
  // costly work done first.
  for (const doc::BodyId id : c.tools) {
    auto tool = eval_ctx_body_geom(ctx, id);
    if (!tool)
      return std::unexpected(std::move(tool.error()));
    tools.push_back(*tool);
  }
  const std::uint8_t code = combine_code(c.operation);
  // The target alone decides the path: a mesh target gives a mesh body, whatever the tools are,
  // and an exact target needs exact tools.
  auto body = std::holds_alternative<mesh::MeshBody>(*target->geom)
                  ? combine_mesh(env, ctx, *target, tools, code)
                  : combine_exact(env, ctx, *target, tools, code);
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto out = std::make_shared<doc::COut>();
  out->bodies.push_back(std::move(*body));
  // With keep_tools the tools stay in the document beside the result; otherwise they are reported
  // as removed in the same output that carries the new body.
  if (!c.keep_tools)
    out->removed = c.tools;
  return out;
}

StepOutcome eval_delete_step(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& d = std::get<doc::DeleteBodies>(kind);
  // A body that does not exist gives a warning, not an error, so the step still removes the others
  // when an earlier change has made one of them vanish.
  for (const doc::BodyId id : d.bodies)
    if (!doc::eval_ctx_body(ctx, id))
      doc::eval_ctx_add_warning(ctx, doc::body_id_label(id) + " neexistuje");
  auto out = std::make_shared<doc::COut>();
  // The list goes over whole, with the ids just warned about still in it.
  out->removed = d.bodies;
  return out;
}

} // namespace kovra::eval
