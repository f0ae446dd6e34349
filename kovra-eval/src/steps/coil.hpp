#pragma once

// The "coil" step: a small closed section (circle, square or triangle) swept along a helix or a
// flat spiral about the normal of a plane, applied to target bodies: springs, thread-like ribs
// and flat spirals.

#include <span>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_coil_step(double tolerance, const doc::EvalContext& ctx,
                                         const doc::Coil& coil);

// The dispatch's routine for the kind.
[[nodiscard]] StepOutcome eval_coil_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                         const doc::StepKind& kind);

// A coil section in its own coordinates (u away from the coil axis, v along it) with its radial
// extent [r_min, r_max] and its axial extent h.
struct CoilSectionProfile {
  std::vector<sketch::CSeg> loop;
  double r_min = 0;
  double r_max = 0;
  double h = 0;
};
// With s = size / 2: a circle of radius s; a square whose corners lie on that circle; a
// triangle with its corners on it and one corner pointing away from the axis (triangle_out) or
// towards it (triangle_in).
[[nodiscard]] CoilSectionProfile coil_section_profile(doc::CoilSection section, double size);

// For k = a … b − 1 the straight side from corner k to the next corner of the polygon (the corner
// after the last is the first).
[[nodiscard]] std::vector<sketch::CSeg> eval_coil_step_part(std::span<const sketch::Vec2> corners,
                                                            std::size_t a, std::size_t b);

} // namespace kovra::eval
