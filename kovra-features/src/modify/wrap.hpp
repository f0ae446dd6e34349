#pragma once
// Sketch profiles wrapped onto a cylinder for embossing: arc length along the circumference
// becomes angle, and the wrapped loops get a radial thickness between two radii.

#include "kovra-features/src/create/extrude.hpp"
#include "kovra-occt/src/modify/modify.hpp"

#include <array>
#include <span>
#include <vector>

namespace kovra::features {

// One polyline per loop, in the same order: lines by their start, arcs one point per started
// 10°, circles 36 points, splines 8 points per cubic part; repeated points merged and a closing
// repeat of the first point dropped.
[[nodiscard]] std::vector<std::vector<Point2>> profile_loops_to_polylines(std::span<const CLoop> loops);

// A point of the profile plane as (angle about the axis from the x direction, axial coordinate).
// The frame is the first nine numbers of a cylinder (origin, axis, x direction) and R its radius.
[[nodiscard]] occt::Point2d wrap_point_to_cylinder(const std::array<double, 9>& plane, const Point2& point,
                                                   const std::array<double, 9>& frame, double radius);

// The profile wrapped onto the cylinder (the 12 numbers of a cylindrical face: origin, axis,
// x direction, radius, axial extent) as a solid between the radii r1 < r2.
[[nodiscard]] FeatureResult<ShapeHandle> feature_wrap_on_cylinder(const CProfile& profile,
                                                                  const std::array<double, 12>& cylinder,
                                                                  double r1, double r2);

// The profile turned by the angle (degrees, counter-clockwise) about the centre of its bounding
// box and then shifted in its own plane.
[[nodiscard]] CProfile eval_emboss_step_part2(const CProfile& profile, double angle_deg, double dx,
                                              double dy);

} // namespace kovra::features
