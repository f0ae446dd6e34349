// The "mirror" step: one mirror placement handed to the pattern engine, whose only instance is
// the reflection itself.

#include "kovra-eval/src/steps/mirror.hpp"

#include "kovra-eval/src/lib/pattern_engine.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"

namespace kovra::eval {

StepOutcome eval_mirror_step(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  const auto& m = std::get<doc::Mirror>(kind);
  auto plane = resolve_plane_ref(ctx, m.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  const InstancePlacement placements[] = {MirrorPlacement{plane->origin, plane->normal}};
  return pattern_engine(env.tolerance, ctx, m.objects, placements, {}, m.join, m.targets, true);
}

} // namespace kovra::eval
