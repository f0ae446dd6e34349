#pragma once
// Lofts: solids through a row of sections.
//
// The general loft takes closed 3D loops (an outer loop and the same number of holes in every
// section) or a single point as the first or last section; it runs smoothly through them or, with
// a centerline, along it; it may close into a ring, and its end sections may be given a direction
// (a weight ≥ 0 pushes an auxiliary copy of the end loop along its plane's normal by a quarter of
// the distance to the neighbour per unit). Face origins: (4, loop, edge position) for side faces
// named after the first section (the second when the first is a point), (5, 0, 0) for the face at
// the first section's start point, (6, 0, 0) for the other end face.
//
// The planar loft takes planar profiles in their planes' coordinates and uses only their outer
// loops. Its flat list: section count S, then S times origin (3), normal (3), x direction (3), the
// length m of the profile data and m numbers of ProfileData. Face origins: (4, 0, segment tag) of
// the first section's outer loop, (5, 0, 0) first and (6, 0, 0) last section.

#include "kovra-occt/src/wire_data.hpp"

#include <optional>
#include <span>
#include <variant>

namespace kovra::occt {

struct LoftPoint {
  Vec3 point{};
  bool operator==(const LoftPoint&) const = default;
};
using LoftSectionData = std::variant<LoftPoint, LoopData>;

// Label "šablonování".
[[nodiscard]] KernelResult<ShapeHandle> shape_loft(std::span<const LoftSectionData> sections,
                                                   std::optional<double> start_weight,
                                                   std::optional<double> end_weight,
                                                   const std::optional<WireData>& centerline, bool closed);

// Label "šablonování"; ruled joins consecutive sections by ruled surfaces.
[[nodiscard]] KernelResult<ShapeHandle> shape_loft_planar(std::span<const double> data, bool ruled);

} // namespace kovra::occt
