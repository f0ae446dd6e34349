// The "combine_stl_solid" step.

#include "kovra-eval/src/steps/combine_stl.hpp"

#include <algorithm>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/stl_mesh.hpp"

namespace kovra::eval {

namespace {

// The mesh helper used below takes the document's Operation, a separate enumeration from
// CombineOperation, so the values are mapped by name and not by number.
doc::Operation feature_operation(doc::CombineOperation op) {
  switch (op) {
  case doc::CombineOperation::join:
    return doc::Operation::join;
  case doc::CombineOperation::cut:
    return doc::Operation::cut;
  case doc::CombineOperation::intersect:
    return doc::Operation::intersect;
  }
  // Reached only by a value outside the three enumerators.
  return doc::Operation::join;
}

} // namespace

StepOutcome eval_combine_stl_solid(const StepEnv& env, const doc::EvalContext& ctx,
                                   const doc::StepKind& kind) {
  const auto& c = std::get<doc::CombineStlSolid>(kind);
  if (c.tools.empty())
    return std::unexpected(std::string("nejsou vybrané nástroje"));
  // Refused before any boolean runs: a target that is its own tool would be combined with
  // itself and then, without keep_tools, removed right after being replaced.
  if (std::ranges::find(c.tools, c.target) != c.tools.end())
    return std::unexpected(std::string("cíl nemůže být zároveň nástrojem"));
  auto target = eval_ctx_body_geom(ctx, c.target);
  if (!target)
    return std::unexpected(std::move(target.error()));
  // The target is converted up front, so the result is a mesh even when target and tools are all
  // exact solids.
  auto current = body_geom_as_mesh(*target->geom, env.tolerance);
  if (!current)
    return std::unexpected(std::move(current.error()));
  const doc::Operation operation = feature_operation(c.operation);
  // Tools are looked up, converted and applied one by one, each working on the result of the one
  // before. A missing tool is therefore found only when its turn comes; the output is not yet made
  // then, so nothing half combined gets out.
  for (const doc::BodyId id : c.tools) {
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto tool = eval_ctx_body_geom(ctx, id);
    if (!tool)
      return std::unexpected(std::move(tool.error()));
    auto tool_mesh = body_geom_as_mesh(*tool->geom, env.tolerance);
    if (!tool_mesh)
      return std::unexpected(std::move(tool_mesh.error()));
    auto combined = mesh_apply_operation(*current, *tool_mesh, operation);
    if (!combined)
      return std::unexpected(std::move(combined.error()));
    current = std::move(*combined);
  }
  auto out = std::make_shared<doc::COut>();
  // The output is first touched here, after the last tool has succeeded.
  replace_mesh_target_or_remove(ctx, *out, *target->body, std::move(*current));
  // Appended and not assigned, so that entries the call above may have put into removed are kept.
  if (!c.keep_tools)
    out->removed.insert(out->removed.end(), c.tools.begin(), c.tools.end());
  return out;
}

} // namespace kovra::eval
