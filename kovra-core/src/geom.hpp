#pragma once

// Core plane and spline helpers: a point in a plane's own 2D coordinates mapped to
// 3D, and a spline through 2D points as cubic Bézier segments. Pure functions.

#include <array>
#include <span>
#include <vector>

namespace kovra::core {

using Point2d = std::array<double, 2>; // x, y
using Point3d = std::array<double, 3>; // x, y, z
// origin (x, y, z), normal (x, y, z), in-plane x axis (x, y, z); neither checked nor normalised.
using PlaneFrame = std::array<double, 9>;

// origin + u·x + v·(normal × x).
[[nodiscard]] Point3d plane_to_world(const PlaneFrame& plane, double u, double v) noexcept;

// Uniform Catmull-Rom spline (tension 0.5), open at both ends, with the missing end neighbours
// reflected through the end points: p0, then (control 1, control 2, end point) per segment;
// n points give 3n - 2 (none give none, one gives itself).
[[nodiscard]] std::vector<Point2d> spline_to_beziers(std::span<const Point2d> points);

} // namespace kovra::core
