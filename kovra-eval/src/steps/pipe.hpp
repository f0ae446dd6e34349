#pragma once

// The "pipe" step: a circle, square or triangle section, full or hollow, swept along a path of
// sketch curves or model edges over the whole path or a share of it, applied to target bodies.

#include <span>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_pipe_step(double tolerance, const doc::EvalContext& ctx,
                                         const doc::Pipe& pipe);

// The dispatch's routine for the kind.
[[nodiscard]] StepOutcome eval_pipe_kind(const StepEnv& env, const doc::EvalContext& ctx,
                                         const doc::StepKind& kind);

// The closed loop of a pipe section of the size (s = size / 2) in its plane's coordinates: a
// circle of radius s; a square of side size centred on the origin; an equilateral triangle of
// side size centred on the origin with a corner pointing along +v.
[[nodiscard]] std::vector<sketch::CSeg> pipe_section_profile(doc::PipeSection section, double size);

// For k = a … b − 1 the straight side from corner k to the next corner of the polygon (the corner
// after the last is the first).
[[nodiscard]] std::vector<sketch::CSeg> eval_pipe_step_part(std::span<const sketch::Vec2> corners,
                                                            std::size_t a, std::size_t b);

} // namespace kovra::eval
