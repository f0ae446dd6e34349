#pragma once
// Rounding and bevelling edges of a solid. Edge ids are 1-based ids of the shape's edges, used in
// the given order (repeats are passed on). The result's faces carry (1, 0, face id) for kept or
// trimmed faces of the input and (2, 0, edge id) or (3, 0, vertex id) for the new faces.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <span>

namespace kovra::occt {

// One radius for every edge. Label "zaoblení"; when the kernel gives up, one Czech sentence says
// why ("zaoblení selhalo: poloměr je pro vybranou hranu příliš velký", ...).
[[nodiscard]] KernelResult<ShapeHandle> shape_fillet(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                                     double radius);

// Chamfer kinds of `shape_chamfer`: equal distance (a), two distances (a, b) and distance and
// angle (a, b in degrees); the last two measure from the first face bounded by the edge.
inline constexpr std::int32_t kChamferEqual = 0;
inline constexpr std::int32_t kChamferTwoDistances = 1;
inline constexpr std::int32_t kChamferDistanceAngle = 2;

// Label "zkosení".
[[nodiscard]] KernelResult<ShapeHandle> shape_chamfer(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                                      std::int32_t kind, double a, double b);

} // namespace kovra::occt
