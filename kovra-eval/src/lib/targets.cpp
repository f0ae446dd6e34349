// Applying a tool solid to target bodies, and the names and indices of a step's new bodies.

#include "kovra-eval/src/lib/targets.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-features/src/combine.hpp"

namespace kovra::eval {

namespace {

// The targets in order, each once.
std::vector<BodyId> unique_targets(std::span<const BodyId> targets) {
  // The first occurrence decides the place, so [B, A, B] gives [B, A]. join relies on this order,
  // as its first target is the body that survives.
  std::vector<BodyId> out;
  out.reserve(targets.size());
  for (const BodyId& id : targets)
    if (std::find(out.begin(), out.end(), id) == out.end())
      out.push_back(id);
  return out;
}

std::expected<InputSolid, std::string> target_solid(const EvalContext& ctx, BodyId id) {
  auto input = eval_ctx_body_geom(ctx, id);
  if (!input)
    return std::unexpected(std::move(input.error()));
  // A body without an exact solid is refused here, before any shape work. The pointer is borrowed
  // from the body's geometry and must not outlive it.
  const ExactSolid* solid = geom_as_exact_checked(*input->geom);
  if (!solid)
    return std::unexpected(std::string(kMeshTargetText));
  return InputSolid{input->body, solid};
}

// Records the targets as they were before the operation, together with the tool and the operation.
// It takes over the tool handle, so callers call it last, once no ShapeRef to the tool is needed.
std::shared_ptr<const ToolBodyInfo> tool_info(std::span<const InputSolid> targets, occt::ShapeHandle tool,
                                              doc::Operation operation) {
  auto info = std::make_shared<ToolBodyInfo>();
  info->before.reserve(targets.size());
  for (const InputSolid& t : targets)
    info->before.push_back(*t.body);
  info->tool = std::make_shared<const GeomHolder>(BodyGeom{exact_solid_here(std::move(tool))});
  info->operation = static_cast<std::uint8_t>(operation);
  return info;
}

// The combined solid named after its operands and made into a body under the given key.
std::expected<CBody, std::string> combined_body(double tolerance, const EvalContext& ctx,
                                                occt::ShapeRef target, std::span<const occt::ShapeRef> tools,
                                                std::uint8_t kind,
                                                std::span<const doc::ElementMap* const> operands,
                                                const CBody& keep) {
  // kind is 0 for join, 1 for cut and 2 for intersect. Both callers list the operands' element
  // maps in the order of the shapes, target first and then the tools; the two lists have to be
  // changed together.
  auto combined = features::feature_combine(target, tools, kind);
  if (!combined)
    return std::unexpected(shape_error_to_text(std::move(combined.error())));
  // Naming reads the shape and its origins, so it has to come before the shape is moved into the
  // body below.
  auto elements = std::make_shared<const doc::ElementMap>(
      name_result_elements(combined->shape, combined->origins, ctx.step.id, operands, nullptr, ""));
  // The result takes over the key and name of the body it replaces, so the target keeps its
  // identity through the operation.
  return new_exact_body_from_shape(tolerance, std::move(combined->shape), keep.key, keep.name,
                                   std::move(elements));
}

StepOutcome new_body(double tolerance, const EvalContext& ctx, occt::ShapeHandle tool,
                     ElementMapPtr elements) {
  // The step makes a single body here, hence index 0 in its key. The tool's element map is taken
  // over as it is, since no operation has changed the faces.
  auto body = new_exact_body_from_shape(tolerance, std::move(tool), BodyId{ctx.step.id, 0},
                                        new_body_name(ctx), std::move(elements));
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto out = std::make_shared<COut>();
  step_output_push_body(*out, std::move(*body));
  return out;
}

// Fuses all targets and the tool into one body that lives on under the first target's key, while
// the other targets are reported as removed.
StepOutcome join(double tolerance, const EvalContext& ctx, std::span<const BodyId> targets,
                 occt::ShapeHandle tool, const ElementMapPtr& elements) {
  const std::vector<BodyId> ids = unique_targets(targets);
  // Only a repeat of the first target is an error, because the further targets serve as tools
  // against it: [A, B, A] fails, whereas [A, B, B] is joined as A and B. front() needs a non-empty
  // list, which apply_operation_to_targets has checked.
  if (std::count(targets.begin(), targets.end(), targets.front()) > 1)
    return std::unexpected(std::string(kTargetIsToolText));
  std::vector<InputSolid> solids;
  solids.reserve(ids.size());
  for (const BodyId id : ids) {
    auto solid = target_solid(ctx, id);
    if (!solid)
      return std::unexpected(std::move(solid.error()));
    solids.push_back(*solid);
  }
  std::vector<occt::ShapeRef> tools{occt::ShapeRef(tool)};
  // The step's tool comes before the further targets in both lists: for targets A, B, C the tools
  // are tool, B, C and the operands A, tool, B, C.
  std::vector<const doc::ElementMap*> operands{solids.front().body->elements.get(), elements.get()};
  for (std::size_t i = 1; i < solids.size(); ++i) {
    tools.emplace_back(solids[i].solid->shape_unchecked());
    operands.push_back(solids[i].body->elements.get());
  }
  auto body = combined_body(tolerance, ctx, solids.front().solid->shape_unchecked(), tools, 0, operands,
                            *solids.front().body);
  if (!body)
    return std::unexpected(std::move(body.error()));
  auto out = std::make_shared<COut>();
  step_output_push_body(*out, std::move(*body));
  // The first id is left out, as its key now carries the joined body.
  out->removed.assign(ids.begin() + 1, ids.end());
  // Moves the tool only now, since tools refers to it until the combined body exists.
  out->extra = tool_info(solids, std::move(tool), doc::Operation::join);
  return out;
}

// Treats each target separately against the same tool, so there is one result per distinct target,
// each under its own key, and nothing is listed as removed.
StepOutcome cut_or_intersect(double tolerance, const EvalContext& ctx, doc::Operation operation,
                             std::span<const BodyId> targets, occt::ShapeHandle tool,
                             const ElementMapPtr& elements) {
  // Anything but cut counts as intersect; new_body and join have been branched off by the caller.
  const std::uint8_t kind = operation == doc::Operation::cut ? 1 : 2;
  const std::vector<BodyId> ids = unique_targets(targets);
  auto out = std::make_shared<COut>();
  std::vector<InputSolid> solids;
  solids.reserve(ids.size());
  const occt::ShapeRef tools[] = {occt::ShapeRef(tool)};
  for (const BodyId id : ids) {
    // Asked before every target, so that a cancelled recompute does not have to wait for the
    // remaining solids.
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    auto solid = target_solid(ctx, id);
    if (!solid)
      return std::unexpected(std::move(solid.error()));
    solids.push_back(*solid);
    const doc::ElementMap* operands[] = {solid->body->elements.get(), elements.get()};
    auto body =
        combined_body(tolerance, ctx, solid->solid->shape_unchecked(), tools, kind, operands, *solid->body);
    // One failing target fails the whole step: the bodies already collected in out are dropped
    // with it, and no partial result gets through.
    if (!body)
      return std::unexpected(std::move(body.error()));
    step_output_push_body(*out, std::move(*body));
  }
  // Only after the loop may the tool be moved away, because tools is used again for every target.
  out->extra = tool_info(solids, std::move(tool), operation);
  return out;
}

} // namespace

StepOutcome apply_operation_to_targets(double tolerance, const EvalContext& ctx, doc::Operation operation,
                                       std::span<const BodyId> targets, occt::ShapeHandle tool,
                                       ElementMapPtr elements) {
  // Comes before the test for targets, since a new body needs none. The test that follows in turn
  // protects join, which reads the first target unconditionally.
  if (operation == doc::Operation::new_body)
    return new_body(tolerance, ctx, std::move(tool), std::move(elements));
  if (targets.empty())
    return std::unexpected(std::string(kNoTargetText));
  if (operation == doc::Operation::join)
    return join(tolerance, ctx, targets, std::move(tool), elements);
  return cut_or_intersect(tolerance, ctx, operation, targets, std::move(tool), elements);
}

std::string new_body_name(const EvalContext& ctx) {
  return fmt::format("Těleso{}", doc::eval_ctx_scan_bodies(ctx));
}

std::expected<std::uint32_t, std::string> step_body_index(std::size_t index) {
  // The index counts from 0, so kMaxStepBodies itself is already too large. Testing before the
  // cast makes an oversized index an error instead of letting it wrap to a small number.
  if (index >= kMaxStepBodies)
    return std::unexpected(fmt::format("krok nemůže vytvořit víc než {} těles", kMaxStepBodies));
  return static_cast<std::uint32_t>(index);
}

} // namespace kovra::eval
