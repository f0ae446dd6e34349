// The "draft" step.

#include "kovra-eval/src/steps/draft.hpp"

#include <string>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/faces.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-features/src/modify/modify.hpp"

namespace kovra::eval {

// Tilts the selected faces of one body about a plane and returns that body with its shape
// replaced. The selection, the plane and the angles are resolved first and each can end the step
// with its own text, so the draft runs only on complete input. The input body is looked up again
// at the end, because the result is built from it.
StepOutcome eval_draft_step(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  const auto& d = std::get<doc::Draft>(kind);
  auto selection = faces_on_one_body(ctx, d.faces);
  if (!selection)
    return std::unexpected(std::move(selection.error()));
  auto plane = resolve_plane_ref(ctx, d.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  if (d.flip)
    for (double& c : plane->normal)
      c = -c;
  auto angle = doc::eval_expr_in_unit(ctx, d.angle.text, doc::Unit::deg);
  if (!angle)
    return std::unexpected(std::move(angle.error()));

  features::DraftSides sides = features::DraftOneSide{*angle};
  // The second angle is evaluated only for two different sides, so a bad expression left in that
  // field cannot fail a one-sided or symmetric draft.
  if (d.sides == doc::DraftSides::two) {
    auto angle2 = doc::eval_expr_in_unit(ctx, d.angle2.text, doc::Unit::deg);
    if (!angle2)
      return std::unexpected(std::move(angle2.error()));
    sides = features::DraftTwoSides{*angle, *angle2};
  } else if (d.sides == doc::DraftSides::symmetric) {
    // One angle for both sides: the second angle's text is not looked at.
    sides = features::DraftTwoSides{*angle, *angle};
  }

  // The order is origin, normal, x direction. The normal is read after the flip above, so the
  // frame must be built below it.
  const features::Plane9 frame{plane->origin[0], plane->origin[1], plane->origin[2],
                               plane->normal[0], plane->normal[1], plane->normal[2],
                               plane->x_dir[0],  plane->x_dir[1],  plane->x_dir[2]};
  auto drafted = features::feature_draft(selection->solid->shape_unchecked(), selection->faces, frame, sides);
  if (!drafted)
    return std::unexpected(shape_error_to_text(drafted.error()));
  auto input = eval_ctx_body_geom(ctx, selection->body);
  if (!input)
    return std::unexpected(std::move(input.error()));
  return finish_single_body_result(env.tolerance, ctx, selection->body, *input->body, std::move(*drafted),
                                   "split");
}

} // namespace kovra::eval
