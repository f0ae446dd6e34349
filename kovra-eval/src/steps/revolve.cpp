// The "revolve" step.

#include "kovra-eval/src/steps/revolve.hpp"

#include <variant>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-features/src/create/revolve.hpp"

namespace kovra::eval {

// Each selected region is turned into its own solid, the solids are fused one by one into a single
// tool, and only that tool meets the target bodies. A failure in any region therefore leaves the
// targets alone.
StepOutcome eval_revolve_step(double tolerance, const doc::EvalContext& ctx, const doc::Revolve& r) {
  const auto* sketch_sel = std::get_if<doc::ProfileSketch>(&r.profile);
  if (!sketch_sel)
    return std::unexpected(std::string("rotace plochy tělesa zatím není, vyber oblast náčrtu"));
  auto axis = resolve_axis_ref(ctx, r.axis);
  if (!axis)
    return std::unexpected(std::move(axis.error()));
  // Without an angle expression the span keeps its default values, and the symmetric flag is then
  // not looked at.
  features::RevolveSpan span;
  if (const auto* angle = std::get_if<doc::ExprText>(&r.extent)) {
    auto deg = doc::eval_expr_in_unit(ctx, angle->text, doc::Unit::deg);
    if (!deg)
      return std::unexpected(std::move(deg.error()));
    span.tag = r.symmetric ? features::RevolveSpan::kSymmetric : features::RevolveSpan::kAngle;
    span.angle = *deg;
  }
  auto regions = resolve_profile_sel(ctx, sketch_sel->sketch.id, sketch_sel->regions);
  if (!regions)
    return std::unexpected(std::move(regions.error()));
  const features::Axis6 axis6{axis->origin[0], axis->origin[1], axis->origin[2],
                              axis->dir[0],    axis->dir[1],    axis->dir[2]};
  occt::ShapeHandle tool;
  ElementMapPtr tool_elements;
  for (const SketchProfileRecord& region : *regions) {
    // Asked before every region, so a cancelled recompute stops between the revolves instead of
    // finishing them all.
    if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
      return std::unexpected(std::move(cancelled.error()));
    // Made as a free-standing solid whatever the step's operation is; the operation is applied
    // once, at the end.
    auto solid = features::feature_revolve(feature_profile(region.profile), axis6, span, features::kOpNewBody,
                                           std::nullopt);
    if (!solid)
      return std::unexpected(std::move(solid.error().text));
    // The sketch and the curve ids of each loop, from which the naming can tie the faces to what
    // they were turned from.
    ProfileSources sources{region.sketch, {}};
    for (const auto& loop : region.profile.sources)
      sources.loops.emplace_back(loop.begin(), loop.end());
    // Must run before the shape is moved into the tool below.
    auto elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(solid->shape, solid->origins, ctx.step.id, {}, &sources, "end"));
    // The first region needs no fuse and simply becomes the tool.
    if (!tool) {
      tool = std::move(solid->shape);
      tool_elements = std::move(elements);
      continue;
    }
    const occt::ShapeRef more[] = {solid->shape};
    auto fused = features::feature_combine(tool, more, 0);
    if (!fused)
      return std::unexpected(shape_error_to_text(fused.error()));
    // The maps are listed in the order in which the shapes went into the fuse: the tool so far,
    // then the new region.
    const doc::ElementMap* operands[] = {tool_elements.get(), elements.get()};
    tool_elements = std::make_shared<const doc::ElementMap>(
        name_result_elements(fused->shape, fused->origins, ctx.step.id, operands, nullptr, ""));
    // The old tool is replaced only after the fuse and the naming are done with it.
    tool = std::move(fused->shape);
  }
  // No region at all leaves the handle empty, which is an error of the selection.
  if (!tool)
    return std::unexpected(std::string("náčrt nemá vybranou uzavřenou oblast"));
  return apply_operation_to_targets(tolerance, ctx, r.operation, r.targets, std::move(tool),
                                    std::move(tool_elements));
}

StepOutcome eval_revolve_kind(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_revolve_step(env.tolerance, ctx, std::get<doc::Revolve>(kind));
}

} // namespace kovra::eval
