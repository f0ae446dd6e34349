// The "loft" step.

#include "kovra-eval/src/steps/loft.hpp"

#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-occt/src/shaping/loft.hpp"
#include "kovra-occt/src/shaping/path.hpp"

namespace kovra::eval {
namespace {

using kovra::core::fail;

// How many numbers one wire segment takes after its kind code; none for a segment that runs past
// the end of the list or has an unknown code.
std::optional<std::size_t> segment_length(const std::vector<double>& n, std::size_t at) {
  // List entries are doubles that stand for counts and codes. The negated comparison refuses NaN
  // along with negative values, and the upper limit keeps the cast and the later products such as
  // 3 * p within range. Adding 0.5 rounds, so 2.9999999 reads as 3.
  const auto whole = [&](std::size_t i) -> std::optional<std::size_t> {
    if (i >= n.size() || !(n[i] >= 0) || n[i] > 1e9)
      return std::nullopt;
    return static_cast<std::size_t>(n[i] + 0.5);
  };
  const auto code = whole(at);
  if (!code)
    return std::nullopt;
  switch (*code) {
  case 0:
    return 6;
  case 1:
    return 12;
  case 3:
    return 14;
  case 4:
    return 13;
  case 2: {
    // degree, pole count p, poles, knot count k, knots, multiplicities, rational flag, weights
    const auto poles = whole(at + 2);
    if (!poles)
      return std::nullopt;
    // With p = 4 poles and k = 2 knots, knots_at is at + 15 and flag_at is at + 20. The segment is
    // then 20 numbers long after its code, or 24 when the flag is set and four weights follow.
    const std::size_t knots_at = at + 3 + 3 * *poles;
    const auto knots = whole(knots_at);
    if (!knots)
      return std::nullopt;
    const std::size_t flag_at = knots_at + 1 + 2 * *knots;
    // Only the flag is checked here, because it is read on the next line. Whether the weights
    // after it still fit is left to the caller, which compares the whole length with the list.
    if (flag_at >= n.size())
      return std::nullopt;
    return flag_at - at + (n[flag_at] != 0 ? *poles : 0);
  }
  default:
    return std::nullopt;
  }
}

// The first loop of a face's loops: a face section lofts along its outer boundary only.
std::expected<occt::LoopData, std::string> outer_loop_only(const occt::LoopData& loops) {
  const auto& n = loops.numbers;
  // The first number is the segment count of the first loop. Written as a negation, the test
  // refuses NaN as well as zero.
  if (loops.count == 0 || n.empty() || !(n[0] >= 1))
    return fail("plocha nemá obrys");
  const auto segments = static_cast<std::size_t>(n[0] + 0.5);
  // Starts behind the segment count and always rests on a kind code. For a loop of two segments
  // with code 0 it goes 1, 8, 15, so the first 15 numbers are kept.
  std::size_t at = 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const auto length = segment_length(n, at);
    // Without this bound a segment cut short at the end of the list would move the position past
    // it, and the copy below would read beyond the vector.
    if (!length || at + 1 + *length > n.size())
      return fail("obrys plochy je poškozený");
    at += 1 + *length;
  }
  // The copy begins with the segment count, so the result has the same layout as its source and
  // holds just one loop.
  occt::LoopData out;
  out.count = 1;
  out.numbers.assign(n.begin(), n.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

// The weight of a direction end condition, or none for a free end.
std::expected<std::optional<double>, std::string> end_weight(const EvalContext& ctx,
                                                             const doc::LoftEnd& end) {
  // Two layers of result: the outer one carries an error, the inner one is empty for a free end.
  // Callers must test both before they use a weight.
  const auto* direction = std::get_if<doc::LoftEndDirection>(&end);
  if (!direction)
    return std::optional<double>{};
  auto weight = doc::eval_expr_number(ctx, direction->weight.text);
  if (!weight)
    return fail(std::move(weight.error()));
  // Refuses zero, negative weights and NaN in one test.
  if (!(*weight > 0))
    return fail("váha podmínky směru musí být kladná");
  return std::optional<double>{*weight};
}

} // namespace

// Each section becomes a wire or a point in the order given, the end conditions are settled, and
// only then is the solid built, named and applied to the targets. The first error ends the step,
// so no partial result leaves it.
StepOutcome eval_loft_step(double tolerance, const EvalContext& ctx, const doc::Loft& loft) {
  const std::size_t count = loft.sections.size();
  if (count < 2)
    return fail("šablonování potřebuje aspoň 2 profily");

  std::vector<occt::LoftSectionData> sections;
  sections.reserve(count);
  std::optional<ProfileSources> sketch_naming; // of the first sketch section
  bool naming_usable = false;                  // the first section, or the second after a point
  for (std::size_t i = 0; i < count; ++i) {
    const doc::LoftSection& section = loft.sections[i];
    if (const auto* s = std::get_if<doc::LoftSectionSketch>(&section)) {
      auto regions = resolve_profile_sel(ctx, s->sketch.id, s->regions);
      if (!regions)
        return fail(std::move(regions.error()));
      // A section must be one region, so a selection that resolves to none or to several is
      // refused. The message counts sections from 1.
      if (regions->size() != 1)
        return fail(fmt::format("řez {} musí být jedna oblast náčrtu (má {})", i + 1, regions->size()));
      const SketchProfileRecord& region = regions->front();
      // Later sketch sections leave the naming alone. It counts as usable for point, sketch,
      // sketch, but not for face, sketch: there the sketch is second and the first section is no
      // point.
      if (!sketch_naming) {
        ProfileSources naming{region.sketch, {}};
        for (const auto& loop : region.profile.sources)
          naming.loops.emplace_back(loop.begin(), loop.end());
        sketch_naming = std::move(naming);
        naming_usable = i == 0 || (i == 1 && std::holds_alternative<doc::PointRef>(loft.sections[0]));
      }
      sections.emplace_back(path_segments_to_wire(region.profile));
    } else if (const auto* face = std::get_if<doc::TopoRef>(&section)) {
      auto found = exact_solid_of_ref(ctx, *face);
      if (!found)
        return fail(std::move(found.error()));
      auto loops = occt::shape_face_outer_wire(found->solid->shape_unchecked(), found->face_id);
      if (!loops)
        return fail(step_error_from_text(std::move(loops.error())));
      // The wire data may list inner loops after the outline; they are cut off here so that holes
      // do not reach the loft.
      auto outer = outer_loop_only(*loops);
      if (!outer)
        return fail(std::move(outer.error()));
      sections.emplace_back(std::move(*outer));
    } else {
      // The index test allows a point at both ends at once, but not between two other sections.
      if (i != 0 && i + 1 != count)
        return fail("bod může být jen první nebo poslední řez");
      auto point = resolve_point_ref(ctx, std::get<doc::PointRef>(section));
      if (!point)
        return fail(std::move(point.error()));
      sections.emplace_back(occt::LoftPoint{*point});
    }
  }

  // Both weights are evaluated before any is dropped, so a faulty expression fails the step even
  // where the condition would later be ignored.
  auto start = end_weight(ctx, loft.start);
  if (!start)
    return fail(std::move(start.error()));
  auto end = end_weight(ctx, loft.end);
  if (!end)
    return fail(std::move(end.error()));
  // A point has no plane to leave along.
  if (std::holds_alternative<occt::LoftPoint>(sections.front()))
    start->reset();
  if (std::holds_alternative<occt::LoftPoint>(sections.back()))
    end->reset();
  // Runs after the point ends were reset, so a weight set only at a point is dropped without a
  // warning.
  const auto drop_directions = [&](const char* warning) {
    if (!*start && !*end)
      return;
    doc::eval_ctx_add_warning(ctx, warning);
    start->reset();
    end->reset();
  };

  // With a centre line or a closed ring both weights are empty by the time the solid is built. The
  // branches exclude each other, so a closed loft along a centre line gives at most one warning.
  std::optional<occt::WireData> centerline;
  if (loft.centerline) {
    auto path = resolve_path_ref(ctx, *loft.centerline);
    if (!path)
      return fail(std::move(path.error()));
    centerline = std::move(*path);
    drop_directions("podmínka směru se u středové čáry nepoužívá");
    if (loft.closed && count == 2)
      return fail("uzavřené šablonování potřebuje aspoň 3 profily");
  } else if (loft.closed) {
    if (count == 2)
      return fail("uzavřené šablonování potřebuje aspoň 3 profily");
    drop_directions("uzavřené šablonování nemá konce, podmínka směru se nepoužívá");
  }

  // The last chance to stop before the solid is built.
  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return fail(std::move(cancelled.error()));
  auto solid = occt::shape_loft(sections, *start, *end, centerline, loft.closed);
  if (!solid)
    return fail(step_error_from_text(std::move(solid.error())));
  // The optional is dereferenced only when naming_usable is true, and that flag is set only
  // together with sketch_naming. Otherwise a null pointer goes in and the sketch gives no names.
  auto named =
      finish_swept_solid(ctx, std::move(*solid), naming_usable ? &*sketch_naming : nullptr, "šablonování");
  if (!named)
    return fail(std::move(named.error()));
  return apply_operation_to_targets(tolerance, ctx, loft.operation, loft.targets, std::move(*named));
}

// std::get throws if the step holds another kind, so this must be registered for lofts only.
StepOutcome eval_loft_kind(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  return eval_loft_step(env.tolerance, ctx, std::get<doc::Loft>(kind));
}

} // namespace kovra::eval
