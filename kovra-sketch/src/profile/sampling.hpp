#pragma once

// Sampling of profile curve parts: polylines for areas, containment tests and the outgoing
// direction of splines, and the exact segment records that the profiles keep.

#include <cstddef>
#include <span>
#include <vector>

#include "kovra-sketch/src/profile/arrangement.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::sketch {

// Samples per span wherever profiles flatten splines.
inline constexpr std::size_t kSplineSamplesPerSpan = 8;

// The uniform Catmull-Rom curve through the points, `n` samples per span, the last point exactly:
// (m − 1)·n + 1 points for m ≥ 3; fewer than three points are returned unchanged.
[[nodiscard]] std::vector<Vec2> flatten_spline(std::span<const Vec2> points, std::size_t n);

// The part as points in the given direction, without its end point, so that the polylines of
// consecutive parts of a loop join into a closed polygon without repeats. Arcs get 64 chords per
// whole turn and never fewer than 4.
[[nodiscard]] std::vector<Vec2> piece_polyline(const PartGeom& part, bool forward);

// The exact segment record of the part in the given direction.
[[nodiscard]] CSeg piece_segment(const PartGeom& part, bool forward);

// Signed area of a closed point list: positive counter-clockwise, zero for fewer than two points.
[[nodiscard]] double polygon_area(std::span<const Vec2> points);

} // namespace kovra::sketch
