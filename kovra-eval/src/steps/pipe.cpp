// The "pipe" step.

#include "kovra-eval/src/steps/pipe.hpp"

#include <cmath>
#include <optional>
#include <variant>

#include "kovra-core/src/fail.hpp"
#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/paths.hpp"
#include "kovra-eval/src/lib/targets.hpp"
#include "kovra-occt/src/shaping/sweep.hpp"

namespace kovra::eval {
namespace {

using kovra::core::fail;

// How much a hollow section's inner size is smaller than its outer size per unit of wall
// thickness: a triangle's inscribed circle has radius side / (2√3).
double wall_factor(doc::PipeSection section) {
  // Wall thickness w shrinks the triangle's inscribed radius by w and so its side by 2√3 · w,
  // while a circle or square loses w on both sides. With size 20 and wall 1 the inner size is 18,
  // or about 16.54 for the triangle.
  return section == doc::PipeSection::triangle ? 3.4641016151377544 : 2.0;
}

// The section's plane at the path start: normal along the start tangent, x direction from the
// world x axis (the y axis when the tangent runs nearly along x) made perpendicular to it.
std::array<double, 9> section_plane(const PathFrame& frame) {
  const occt::Vec3& t = frame.tangent;
  const occt::Vec3 h = std::fabs(t[0]) < 0.9 ? occt::Vec3{1, 0, 0} : occt::Vec3{0, 1, 0};
  // Removes the part of h along the tangent. The rest is perpendicular only if the tangent has
  // unit length.
  const occt::Vec3 across = core::sub(h, core::scaled(t, core::dot(h, t)));
  const double length = core::length(across);
  const occt::Vec3 x = length < 1e-12 ? occt::Vec3{0, 0, 1} : core::scaled(across, 1 / length);
  // The order is origin, normal, x direction, and the numbers are told apart by position alone.
  return {frame.start[0], frame.start[1], frame.start[2], t[0], t[1], t[2], x[0], x[1], x[2]};
}

void append_loop_on_plane(occt::LoopData& loops, const std::array<double, 9>& plane,
                          const std::vector<sketch::CSeg>& loop) {
  occt::WireData wire;
  for (const sketch::CSeg& seg : loop)
    path_segment_to_curve(wire, plane, seg);
  occt::profile_data_append_loop(loops, wire);
}

} // namespace

std::vector<sketch::CSeg> eval_pipe_step_part(std::span<const sketch::Vec2> corners, std::size_t a,
                                              std::size_t b) {
  std::vector<sketch::CSeg> out;
  // The sizes are unsigned, so b − a would wrap to a huge number if b were less than a.
  out.reserve(b > a ? b - a : 0);
  // The remainder closes the polygon: with four corners, side 3 runs from corner 3 back to corner
  // 0.
  for (std::size_t k = a; k < b; ++k)
    out.emplace_back(sketch::CSegLine{corners[k], corners[(k + 1) % corners.size()]});
  return out;
}

std::vector<sketch::CSeg> pipe_section_profile(doc::PipeSection section, double size) {
  const double s = size / 2;
  switch (section) {
  case doc::PipeSection::circle:
    // The size is the diameter, as the radius is half of it.
    return {sketch::CSegCircle{{0, 0}, s}};
  case doc::PipeSection::square: {
    const sketch::Vec2 corners[] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    return eval_pipe_step_part(corners, 0, 4);
  }
  case doc::PipeSection::triangle:
    break;
  }
  // r is the distance from centre to corner. For size 6 it is about 3.46 and r · h is 3, so the
  // lower corners lie at x = ±3, y ≈ -1.73, and the sides measure 6.
  const double r = size / std::sqrt(3.0);
  const double h = std::sqrt(3.0) / 2;
  const sketch::Vec2 corners[] = {{0, r}, {-r * h, -r / 2}, {r * h, -r / 2}};
  return eval_pipe_step_part(corners, 0, 3);
}

StepOutcome eval_pipe_step(double tolerance, const EvalContext& ctx, const doc::Pipe& pipe) {
  auto path = resolve_path_ref(ctx, pipe.path);
  if (!path)
    return fail(std::move(path.error()));
  auto size = doc::eval_expr_length(ctx, pipe.size.text);
  if (!size)
    return fail(std::move(size.error()));
  // Written as a negation so that NaN is refused as well.
  if (!(*size > 0))
    return fail("velikost průřezu musí být kladná");
  auto frame = path_start_frame(*path);
  if (!frame)
    return fail(std::move(frame.error()));
  const std::array<double, 9> plane = section_plane(*frame);

  occt::LoopData profile;
  // The outer loop goes in first and a hollow section adds its smaller loop second, on the same
  // plane and with the same centre.
  append_loop_on_plane(profile, plane, pipe_section_profile(pipe.section, *size));
  if (pipe.hollow) {
    auto thickness = doc::eval_expr_length(ctx, pipe.thickness.text);
    if (!thickness)
      return fail(std::move(thickness.error()));
    // A circle of size 20 with a wall of 3 leaves 14. The limit of 1e-6 refuses walls that would
    // close the bore or leave almost none.
    const double inner = *size - wall_factor(pipe.section) * *thickness;
    if (!(*thickness > 0) || !(inner > 1e-6))
      return fail("tloušťka stěny musí být kladná a menší než polovina průřezu");
    append_loop_on_plane(profile, plane, pipe_section_profile(pipe.section, inner));
  }
  auto fraction = check_path_fraction(ctx, pipe.distance.text);
  if (!fraction)
    return fail(std::move(fraction.error()));

  // The sweep is the heavy part, so a cancelled recompute stops here, once the inputs have been
  // checked.
  if (auto cancelled = check_recompute_cancelled(ctx); !cancelled)
    return fail(std::move(cancelled.error()));
  occt::SweepOptions options{occt::SweepFrenet{}, 0, 0, *fraction};
  auto solid = occt::shape_sweep(profile, *path, std::nullopt, options);
  if (!solid)
    return fail(step_error_from_text(std::move(solid.error())));
  auto named = finish_swept_solid(ctx, std::move(*solid), nullptr, "trubka");
  if (!named)
    return fail(std::move(named.error()));
  // The target bodies come into play only now, so a failure in the path, section or sweep returns
  // before the operation on them starts.
  return apply_operation_to_targets(tolerance, ctx, pipe.operation, pipe.targets, std::move(*named));
}

// Unpacks the kind, which must hold a Pipe, and hands on just the tolerance from the environment.
StepOutcome eval_pipe_kind(const StepEnv& env, const EvalContext& ctx, const doc::StepKind& kind) {
  return eval_pipe_step(env.tolerance, ctx, std::get<doc::Pipe>(kind));
}

} // namespace kovra::eval
