#pragma once

// Sketch regions: one closed area of an evaluated sketch (a profile: an outer loop and its holes)
// as the extrusions and the region picking see it. Flattened loops, area, containment,
// triangulation and label point, and the rule by which a stored region reference finds the same
// area again after the sketch has been recomputed. Pure functions; none fails: missing data gives
// empty answers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovra-doc/src/records.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

using RegionPoint = std::array<double, 2>;
// One loop as points; the last point joins the first.
using LoopPolyline = std::vector<RegionPoint>;
// Loop 0 is the outer boundary, the others are holes.
using RegionPolylines = std::vector<LoopPolyline>;
// Index triples into the concatenated points of all loops, loop 0 first.
using RegionTriangle = std::array<std::uint32_t, 3>;

// Points of a whole circle, and of a whole turn of an arc.
inline constexpr std::size_t kRegionCircleSegments = 64;

// The ids of all segment sources of all loops, widened, sorted ascending, each once.
[[nodiscard]] std::vector<std::uint64_t> region_boundary_entity_ids(const sketch::CProfile& region);
// One polyline per loop, in loop order (end points of segments are not repeated).
[[nodiscard]] RegionPolylines region_loops_polylines(const sketch::CProfile& region);
[[nodiscard]] LoopPolyline loop_polyline(std::span<const sketch::CSeg> loop);
// The outer area minus the areas of the holes, not clamped (holes larger than the outer loop
// give a negative area).
[[nodiscard]] double region_area(const RegionPolylines& loops);
// Even-odd test of every loop: inside the outer loop and inside no hole.
[[nodiscard]] bool region_contains_point(const RegionPolylines& loops, RegionPoint p);
// Constrained triangulation of all loops together; empty when there are no loops or they cannot
// be triangulated.
[[nodiscard]] std::vector<RegionTriangle> region_triangulate(const RegionPolylines& loops);
// The centroid of the largest triangle (the last one on ties); none without a usable triangle.
[[nodiscard]] std::optional<RegionPoint> region_label_point(const RegionPolylines& loops,
                                                            std::span<const RegionTriangle> triangles);
[[nodiscard]] std::optional<RegionPoint> region_label_point_of_loops(const RegionPolylines& loops);
// The stored reference of a region: its boundary ids and its label point.
[[nodiscard]] doc::RegionRef region_display_data(const sketch::CProfile& region);

// The 0-based index of the region a reference selects among the regions of one sketch (in
// their order), or none.
[[nodiscard]] std::optional<std::size_t> region_ref_match(std::span<const sketch::CProfile> regions,
                                                          const doc::RegionRef& ref);

// A region the application can pick: its boundary ids (made by region_boundary_entity_ids) and
// its polylines.
struct PickableRegion {
  std::vector<std::uint64_t> ids;
  RegionPolylines loops;
};
// The same rule as region_ref_match over the application's own list.
[[nodiscard]] std::optional<std::size_t> region_ref_match_for_pick(std::span<const PickableRegion> regions,
                                                                   const doc::RegionRef& ref);

} // namespace kovra::eval
