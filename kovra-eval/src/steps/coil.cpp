// The "coil" step.

#include "kovra-eval/src/steps/coil.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"
#include "kovra-eval/src/lib/support.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-occt/src/shaping/sweep.hpp"

namespace kovra::eval {
namespace {

using kovra::core::fail;

// Turns of neighbouring coils must stay apart by more than this (mm), or the sweep would touch
// itself.
constexpr double kGap = 1e-6;

// Shared by the flat spiral and the helix branch, which compare the pitch with different extents
// of the section but refuse with the same words.
constexpr const char* kOverlapText = "stoupání je menší než velikost průřezu, závity by se překrývaly";

// A failed expression passes its own text on unchanged, so the user sees what is wrong with the
// formula and not a message of the coil step.
std::expected<double, std::string> length(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_length(ctx, text.text);
  if (!v)
    return fail(std::move(v.error()));
  return *v;
}

std::expected<double, std::string> number(const EvalContext& ctx, const doc::ExprText& text) {
  auto v = doc::eval_expr_number(ctx, text.text);
  if (!v)
    return fail(std::move(v.error()));
  return *v;
}

// Both start at 0, which eval_coil_step refuses, so a value left unset cannot reach the path
// builder.
struct TurnsAndPitch {
  double turns = 0;
  double pitch = 0;
};

// Two of turns, height and pitch as the kind gives them; the height is read only where used.
std::expected<TurnsAndPitch, std::string> turns_and_pitch(const EvalContext& ctx, const doc::Coil& coil) {
  TurnsAndPitch out;
  switch (coil.kind) {
  case doc::CoilKind::revolutions_height: {
    auto turns = number(ctx, coil.revolutions);
    if (!turns)
      return fail(std::move(turns.error()));
    auto height = length(ctx, coil.height);
    if (!height)
      return fail(std::move(height.error()));
    out.turns = *turns;
    // With no turns the turns check refuses the coil before the pitch is looked at.
    out.pitch = *turns > 0 ? *height / *turns : 0;
    return out;
  }
  // A flat spiral takes the same two inputs as this kind; here the pitch is the radial step of a
  // turn instead of the axial one, which matters only later, when the path is built.
  case doc::CoilKind::revolutions_pitch:
  case doc::CoilKind::spiral: {
    auto turns = number(ctx, coil.revolutions);
    if (!turns)
      return fail(std::move(turns.error()));
    auto pitch = length(ctx, coil.pitch);
    if (!pitch)
      return fail(std::move(pitch.error()));
    return TurnsAndPitch{*turns, *pitch};
  }
  case doc::CoilKind::height_pitch:
    break;
  }
  auto pitch = length(ctx, coil.pitch);
  if (!pitch)
    return fail(std::move(pitch.error()));
  out.pitch = *pitch;
  // Guards the division. With a pitch of 0 or less the height is not evaluated and turns stays 0,
  // so the caller's turns check refuses the coil. Height 30 with pitch 5 gives 6 turns; a negative
  // height gives negative turns, refused by the same check.
  if (*pitch > 0) {
    auto height = length(ctx, coil.height);
    if (!height)
      return fail(std::move(height.error()));
    out.turns = *height / *pitch;
  }
  return out;
}

} // namespace

// Corner k is read without wrapping, so b must not exceed corners.size(); just the end corner
// wraps. With four corners and the range 0 to 4, the last side runs from corner 3 to corner 4 % 4
// = 0, which closes the loop.
std::vector<sketch::CSeg> eval_coil_step_part(std::span<const sketch::Vec2> corners, std::size_t a,
                                              std::size_t b) {
  std::vector<sketch::CSeg> out;
  // The test keeps the unsigned difference from wrapping to a huge size when b is below a; the
  // loop then adds nothing.
  out.reserve(b > a ? b - a : 0);
  for (std::size_t k = a; k < b; ++k)
    out.emplace_back(sketch::CSegLine{corners[k], corners[(k + 1) % corners.size()]});
  return out;
}

CoilSectionProfile coil_section_profile(doc::CoilSection section, double size) {
  const double s = size / 2;
  // The sine of 60 degrees: the triangles' corners at u = ∓s / 2 sit at v = ±s · h, which puts
  // them at distance s from the middle like the third corner.
  const double h = std::sqrt(3.0) / 2;
  switch (section) {
  case doc::CoilSection::circle:
    return {{sketch::CSegCircle{{0, 0}, s}}, -s, s, 2 * s};
  case doc::CoilSection::square: {
    // Half the side of a square whose corners are s from the middle. Size 10 gives s = 5 and a ≈
    // 3.54, so the square is about 7.07 wide, not 10.
    const double a = s / std::sqrt(2.0);
    const sketch::Vec2 corners[] = {{-a, -a}, {a, -a}, {a, a}, {-a, a}};
    return {eval_coil_step_part(corners, 0, 4), -a, a, 2 * a};
  }
  case doc::CoilSection::triangle_out: {
    // Size 10 puts the corners at (5, 0) and (−2.5, ±4.33): radial extent −2.5 to 5, axial extent
    // about 8.66.
    const sketch::Vec2 corners[] = {{s, 0}, {-s / 2, s * h}, {-s / 2, -s * h}};
    return {eval_coil_step_part(corners, 0, 3), -s / 2, s, std::sqrt(3.0) * s};
  }
  case doc::CoilSection::triangle_in:
    break;
  }
  // The mirror image of triangle_out in u. The corners are listed in an order that keeps the loop
  // counter-clockwise, as the square and the other triangle are.
  const sketch::Vec2 corners[] = {{-s, 0}, {s / 2, -s * h}, {s / 2, s * h}};
  return {eval_coil_step_part(corners, 0, 3), -s, s / 2, std::sqrt(3.0) * s};
}

// Inputs are read and checked first, then the path and the section loop are built in model space,
// swept into a solid, named, and applied to the targets. Each failure returns at once with its
// text.
StepOutcome eval_coil_step(double tolerance, const EvalContext& ctx, const doc::Coil& coil) {
  auto plane = resolve_plane_ref(ctx, coil.plane);
  if (!plane)
    return fail(std::move(plane.error()));
  const Vec3d n = plane->normal;
  const Vec3d x = plane->x_dir;
  auto cu = length(ctx, coil.center[0]);
  if (!cu)
    return fail(std::move(cu.error()));
  auto cv = length(ctx, coil.center[1]);
  if (!cv)
    return fail(std::move(cv.error()));
  const Vec3d centre =
      coil_point_along_dir(coil_point_along_dir(plane->origin, x, *cu), core::cross(n, x), *cv);

  auto diameter = length(ctx, coil.diameter);
  if (!diameter)
    return fail(std::move(diameter.error()));
  auto size = length(ctx, coil.size);
  if (!size)
    return fail(std::move(size.error()));
  // Written as a negated "greater than", so that NaN is refused along with zero and negative
  // values; the checks on turns and pitch below do the same.
  if (!(*diameter > 0) || !(*size > 0))
    return fail("průměr i velikost průřezu musí být kladné");

  auto tp = turns_and_pitch(ctx, coil);
  if (!tp)
    return fail(std::move(tp.error()));
  if (!(tp->turns > 0))
    return fail("počet otáček musí být kladný");
  if (!(tp->pitch > 0))
    return fail("stoupání musí být kladné");

  // The path carries the section's own origin, so the radius is shifted by the section's extent
  // until its outermost (inside) or innermost (outside) point lies on the given diameter. Diameter
  // 20 and a circle of size 4: inside gives radius 8, covering 6 to 10; outside gives 12, covering
  // 10 to 14. Any other position leaves the radius at 10.
  CoilSectionProfile section = coil_section_profile(coil.section, *size);
  double radius = *diameter / 2;
  if (coil.position == doc::CoilPosition::inside)
    radius -= section.r_max;
  else if (coil.position == doc::CoilPosition::outside)
    radius -= section.r_min;
  // The innermost point must stay off the axis, or the swept body would run through itself there.
  if (radius + section.r_min <= 1e-6)
    return fail("průřez je větší než poloměr spirály");

  occt::WireData path;
  if (coil.kind == doc::CoilKind::spiral) {
    // Neighbouring turns of a flat spiral lie side by side radially, so the radial extent counts
    // here and the axial one for a helix. A triangle of size 10 spans 7.5 radially and 8.66
    // axially: pitch 8 passes as a spiral and is refused as a helix.
    if (section.r_max - section.r_min + kGap > tp->pitch)
      return fail(kOverlapText);
    occt::wire_push_spiral(path, centre, n, x, radius, tp->pitch, tp->turns, coil.clockwise);
  } else {
    if (section.h + kGap > tp->pitch)
      return fail(kOverlapText);
    // Evaluated for helices only, so a faulty angle expression does not stop a flat spiral. The
    // limit holds for both signs, and NaN fails it too.
    auto angle = doc::eval_expr_in_unit(ctx, coil.angle.text, doc::Unit::deg);
    if (!angle)
      return fail(std::move(angle.error()));
    if (!(std::fabs(*angle) < 89))
      return fail("úhel spirály musí být menší než 89 stupňů");
    // Winding clockwise about the axis is a left-handed helix.
    occt::wire_push_helix(path, centre, n, x, radius, tp->pitch, tp->turns, *angle, coil.clockwise);
  }

  // The section stands at the path start: u along x (away from the axis), v along the axis.
  const Vec3d q = coil_point_along_dir(centre, x, radius);
  // The section plane's normal. Its second axis, normal × x direction, is then (x × n) × x = n, so
  // v runs along the coil axis; with n × x it would run against it.
  const Vec3d across = core::cross(x, n);
  const std::array<double, 9> section_plane{q[0],      q[1], q[2], across[0], across[1],
                                            across[2], x[0], x[1], x[2]};
  occt::WireData loop;
  for (const sketch::CSeg& seg : section.loop)
    path_segment_to_curve(loop, section_plane, seg);
  occt::LoopData profile;
  occt::profile_data_append_loop(profile, loop);

  // Asked before the sweep starts, so that a cancelled recompute does not go on into the solid
  // modelling.
  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return fail(std::move(cancelled.error()));
  const occt::SweepOptions options{occt::SweepBinormal{n}, 0, 0, 1};
  auto solid = occt::shape_sweep(profile, path, std::nullopt, options);
  if (!solid)
    return fail(step_error_from_text(std::move(solid.error())));
  auto named = finish_swept_solid(ctx, std::move(*solid), nullptr, "spirála");
  if (!named)
    return fail(std::move(named.error()));
  // The operation and the targets are read only here, once the swept solid is complete and named.
  return apply_operation_to_targets(tolerance, ctx, coil.operation, coil.targets, std::move(*named));
}

// std::get throws for a step of another kind, so the dispatch must route only coils here.
StepOutcome eval_coil_kind(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  return eval_coil_step(env.tolerance, ctx, std::get<doc::Coil>(kind));
}

} // namespace kovra::eval
