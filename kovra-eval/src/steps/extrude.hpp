#pragma once

// The extrude step: closed sketch regions or a planar face of an exact solid swept straight over
// a distance, up to a plane or a face, or through the target bodies, on one side, symmetrically
// or on two sides, optionally tapered; the solid is then a new body or joined to, cut from or
// intersected with the targets.

#include <span>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/lib/model_refs.hpp"
#include "kovra-eval/src/region/region.hpp"

namespace kovra::eval {

[[nodiscard]] StepOutcome eval_extrude_step(double tolerance, const doc::EvalContext& ctx,
                                            const doc::Extrude& step);

// One flag per profile: true where the profile repeats an earlier one or lies inside the
// material of another selected profile, so that extruding it again would double the material.
[[nodiscard]] std::vector<bool> nested_region_flags(std::span<const SketchProfileRecord> profiles);

// True where two closed polygons touch or cross (an edge of each straddling the other's line).
[[nodiscard]] bool polygons_cross(const LoopPolyline& a, const LoopPolyline& b);

// The mean of one point per segment of all loops of all profiles, in space (the first profile's
// plane); its origin when there is no point at all.
[[nodiscard]] occt::Vec3 profile_anchor_point(std::span<const SketchProfileRecord> profiles);

} // namespace kovra::eval
