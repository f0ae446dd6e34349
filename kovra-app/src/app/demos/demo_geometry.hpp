#pragma once

// Two small computations the read-only demo document builds its bodies with: the points of a
// circle over a range of segment indexes, and one unit normal per triangle. Pure functions, in
// single precision like the display meshes they fill.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kovra-app/src/app/doc/body_view.hpp"

namespace kovra::app {

// For each index i from `first` to `last` (both included): the point at the angle
// (i mod n) ÷ n × 2π on the circle of `radius` round (cx, cy) at height z, so the range 0 … n
// closes the ring on its first point. An empty list when `first` lies beyond `last`, or for no
// segments.
[[nodiscard]] std::vector<Vec3f> circle_points(std::uint32_t first, std::uint32_t last, std::uint32_t n,
                                               float radius, float cx, float cy, float z);

// One normal per triangle, in their order: (b − a) × (c − a) made unit length; (0, 0, 1) for a
// triangle too small (or too broken) to have a direction.
[[nodiscard]] std::vector<Vec3f> triangle_normals(std::span<const Vec3f> positions,
                                                  std::span<const std::array<std::uint32_t, 3>> triangles);

} // namespace kovra::app
