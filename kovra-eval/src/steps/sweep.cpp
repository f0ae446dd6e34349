// The "sweep" step: the path and guide resolved, the mode chosen from the guides and the
// orientation (twist and taper only where the kernel's mode can use them), every profile swept
// and the solids united into one tool.

#include "kovra-eval/src/steps/sweep.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "kovra-core/src/fail.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-occt/src/shaping/sweep.hpp"

namespace kovra::eval {
namespace {

using kovra::core::fail;

// An angle counts from 1e-9 degrees on, below the noise of expressions that cancel out.
bool nonzero_angle(double degrees) {
  // Judged by magnitude, so -30 counts like 30; a twist such as 1e-12 left over from cancelled
  // terms is treated as none and sets off neither a warning nor a refusal below.
  return std::abs(degrees) > 1e-9;
}

// A bare number is read as degrees; the evaluator's error text goes back to the caller unchanged.
std::expected<double, std::string> degrees(const doc::EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_in_unit(ctx, text.text, doc::Unit::deg);
  if (!v)
    return fail(std::move(v.error()));
  return *v;
}

} // namespace

// References, angles, mode and path fraction are settled before the profiles are even resolved, so
// a step with a bad input fails before any sweep runs.
StepOutcome eval_sweep_step(double tolerance, const doc::EvalContext& ctx, const doc::Sweep& s) {
  auto path = resolve_path_ref(ctx, s.path);
  if (!path)
    return fail(std::move(path.error()));
  std::optional<occt::WireData> guide;
  if (s.guide) {
    auto wire = resolve_path_ref(ctx, *s.guide);
    if (!wire)
      return fail(std::move(wire.error()));
    guide = std::move(*wire);
  }
  auto twist = degrees(ctx, s.twist);
  if (!twist)
    return fail(std::move(twist.error()));
  auto taper = degrees(ctx, s.taper);
  if (!taper)
    return fail(std::move(taper.error()));

  occt::SweepOptions options;
  std::optional<SolidFace> guide_face;
  // One of three cases: no guide, a guide curve, or a guide face. With both guides given, the last
  // branch is taken and refuses the pair.
  if (!s.guide_surface && !guide) {
    if (s.orientation == doc::SweepOrientation::parallel) {
      options.mode = occt::SweepFixed{};
      // The twist is cleared, not just warned about, because the twist-with-taper check below
      // would otherwise refuse the step: parallel with twist 30 and taper 5 warns and goes on with
      // 0 and 5.
      if (nonzero_angle(*twist)) {
        doc::eval_ctx_add_warning_str(ctx, "zkroucení se u rovnoběžné orientace nepoužívá (jako Fusion)");
        *twist = 0;
      }
    } else {
      options.mode = occt::SweepFrenet{};
    }
  } else if (!s.guide_surface) {
    if (nonzero_angle(*twist)) {
      doc::eval_ctx_add_warning_str(ctx, "zkroucení se u tažení s vodicí křivkou nepoužívá (jako Fusion)");
      *twist = 0;
    }
    // Unlike the twist, which is dropped with a warning, a taper together with a guide stops the
    // step.
    if (nonzero_angle(*taper))
      return fail("zúžení nejde kombinovat s vodicí křivkou");
    if (s.scaling == doc::SweepScaling::scale)
      options.mode = occt::SweepGuideScale{};
    else
      options.mode = occt::SweepGuideCurve{};
  } else {
    // The face is resolved before the clash with a guide curve is checked, so a broken face
    // reference is reported first.
    auto face = exact_solid_of_ref(ctx, *s.guide_surface);
    if (!face)
      return fail(std::move(face.error()));
    if (guide)
      return fail("vodicí křivku a vodicí plochu nejde použít zároveň");
    if (nonzero_angle(*twist)) {
      doc::eval_ctx_add_warning_str(ctx, "zkroucení se u tažení s vodicí plochou nepoužívá");
      *twist = 0;
    }
    if (nonzero_angle(*taper))
      return fail("zúžení nejde kombinovat s vodicí plochou");
    options.mode = occt::SweepGuideFace{};
    guide_face = *face;
  }
  // Only an unguided sweep that is not parallel can fail here, since the other branches have
  // already cleared the twist.
  if (nonzero_angle(*twist) && nonzero_angle(*taper))
    return fail("zkroucení a zúžení zatím nejde kombinovat");
  options.twist = *twist;
  options.taper = *taper;
  auto fraction = check_path_fraction(ctx, s.distance.text);
  if (!fraction)
    return fail(std::move(fraction.error()));
  options.fraction = *fraction;

  auto profiles = sweep_profile_faces(ctx, s.profile);
  if (!profiles)
    return fail(std::move(profiles.error()));
  std::optional<NamedShape> tool;
  for (const SweepProfile& profile : *profiles) {
    // Asked between profiles only: with three profiles the check runs before the second and the
    // third, not before the first.
    if (tool)
      if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
        return fail(std::move(cancelled.error()));
    // A guide face needs its own kernel call with the owning solid and the face number; the other
    // call takes the guide curve, which is empty for an unguided sweep.
    auto swept =
        guide_face ? occt::shape_sweep_guide_face(profile.loops, *path, guide_face->solid->shape_unchecked(),
                                                  guide_face->face_id, options)
                   : occt::shape_sweep(profile.loops, *path, guide, options);
    if (!swept)
      return fail(step_error_from_text(std::move(swept.error())));
    auto named =
        finish_swept_solid(ctx, std::move(*swept), profile.naming ? &*profile.naming : nullptr, "tažení");
    if (!named)
      return fail(std::move(named.error()));
    // On the first pass the tool is still empty. Later the old tool is moved into the call, so it
    // must be replaced by the result before the next pass.
    auto fused = sweep_fuse_results(ctx, std::move(tool), std::move(*named));
    if (!fused)
      return fail(std::move(fused.error()));
    tool = std::move(*fused);
  }
  // Reached without a tool when the profile reference gave an empty list.
  if (!tool)
    return fail("tažení nemá profil");
  return apply_operation_to_targets(tolerance, ctx, s.operation, s.targets, std::move(*tool));
}

StepOutcome eval_sweep_kind(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_sweep_step(env.tolerance, ctx, std::get<doc::Sweep>(kind));
}

} // namespace kovra::eval
