// The "stl_cut" step. The tool is used as a mesh (an exact tool is triangulated at the
// evaluator's tolerance). Split parts are numbered so that the body keeps its key and name in
// its largest outside part, and the parts a user cut out come first among the new bodies.

#include "kovra-eval/src/steps/stl_cut.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/mesh_bodies.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/stl_mesh.hpp"
#include "kovra-mesh/src/combine.hpp"

namespace kovra::eval {

namespace {

// The connected solids of a part (each solid with the cavities inside it, largest first); none
// for a part that is empty.
std::vector<mesh::MeshBody> solids_of(const mesh::MeshBody& part) {
  if (mesh::mesh_volume(part) <= kEmptyMeshVolume)
    return {};
  return mesh::mesh_split_solids(part);
}

std::expected<void, std::string> remove_inside(const doc::EvalContext& ctx, doc::COut& out, const CBody& body,
                                               const mesh::MeshBody& mesh, const mesh::MeshBody& tool) {
  auto rest = mesh::mesh_difference_to_show(mesh, tool);
  if (!rest)
    return std::unexpected(mesh_error_to_text(rest.error()));
  const double before = mesh::mesh_volume(mesh);
  const double after = mesh::mesh_volume(*rest);
  if (std::abs(before - after) <= 1e-9 * std::max(std::abs(before), 1.0))
    doc::eval_ctx_add_warning(ctx, "tvar nic neodebral (nedotýká se tělesa nebo je uvnitř jen prázdno)");
  if (after > kEmptyMeshVolume) {
    out.bodies.push_back(update_output_bodies(body.key.step, body.key.index, body.name, std::move(*rest)));
  } else {
    doc::eval_ctx_add_warning(ctx, "tvar odebral celé těleso");
    out.removed.push_back(body.key);
  }
  return {};
}

std::expected<void, std::string> split(const doc::EvalContext& ctx, doc::COut& out, const CBody& body,
                                       const mesh::MeshBody& mesh, const mesh::MeshBody& tool) {
  auto parts = mesh::mesh_split_by(mesh, tool);
  if (!parts)
    return std::unexpected(mesh_error_to_text(parts.error()));
  std::vector<mesh::MeshBody> inside = solids_of(parts->first);
  std::vector<mesh::MeshBody> outside = solids_of(parts->second);
  if (outside.empty()) {
    doc::eval_ctx_add_warning(ctx, "mimo tvar nic nezbylo");
    out.removed.push_back(body.key);
  } else {
    out.bodies.push_back(
        update_output_bodies(body.key.step, body.key.index, body.name, std::move(outside.front())));
  }
  if (inside.empty())
    doc::eval_ctx_add_warning(ctx, "uvnitř tvaru nic není");
  const StepId step = ctx.step.id;
  const std::size_t k = inside.size();
  for (std::size_t i = 0; i < k; ++i) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return cancelled;
    std::string name =
        k == 1 ? fmt::format("{} (řez)", body.name) : fmt::format("{} (řez {})", body.name, i + 1);
    out.bodies.push_back(
        update_output_bodies(step, static_cast<std::uint32_t>(i), std::move(name), std::move(inside[i])));
  }
  for (std::size_t i = 1; i < outside.size(); ++i) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return cancelled;
    out.bodies.push_back(update_output_bodies(step, static_cast<std::uint32_t>(k + i - 1),
                                              fmt::format("{} ({})", body.name, i + 1),
                                              std::move(outside[i])));
  }
  return {};
}

} // namespace

StepOutcome eval_stl_cut(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& s = std::get<doc::StlCut>(kind);
  auto body = eval_ctx_body_geom(ctx, s.body);
  if (!body)
    return std::unexpected(std::move(body.error()));
  const auto* mesh = std::get_if<mesh::MeshBody>(body->geom);
  if (!mesh)
    return std::unexpected(std::string("řez tvarem je pro STL těleso"));
  // Cutting a body by itself would list it twice among the removed bodies.
  if (s.tool == s.body)
    return std::unexpected(std::string("cíl nemůže být zároveň nástrojem"));
  auto tool = eval_ctx_body_geom(ctx, s.tool);
  if (!tool)
    return std::unexpected(std::move(tool.error()));
  auto tool_mesh = body_geom_as_mesh(*tool->geom, env.tolerance);
  if (!tool_mesh)
    return std::unexpected(std::move(tool_mesh.error()));

  auto out = std::make_shared<doc::COut>();
  auto done = s.mode == doc::StlCutMode::split ? split(ctx, *out, *body->body, *mesh, *tool_mesh)
                                               : remove_inside(ctx, *out, *body->body, *mesh, *tool_mesh);
  if (!done)
    return std::unexpected(std::move(done.error()));
  if (!s.keep_tool) {
    out->removed.push_back(s.tool);
    auto removed = std::make_shared<ExtraBodies>();
    removed->bodies.push_back(*tool->body);
    out->extra = std::move(removed);
  }
  return out;
}

} // namespace kovra::eval
