#pragma once
// Fillets and chamfers of selected edges, and the tool solid of one hole.

#include "kovra-features/src/result.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace kovra::features {

// How a chamfer bevels its edges; lengths in millimetres, the angle in degrees.
struct ChamferEqual {
  double distance = 0;
  bool operator==(const ChamferEqual&) const = default;
};
struct ChamferTwoDistances {
  double d1 = 0;
  double d2 = 0;
  bool operator==(const ChamferTwoDistances&) const = default;
};
struct ChamferDistanceAngle {
  double distance = 0;
  double angle = 0;
  bool operator==(const ChamferDistanceAngle&) const = default;
};
using ChamferKind = std::variant<ChamferEqual, ChamferTwoDistances, ChamferDistanceAngle>;

// The checked edge ids: without `tangent_chain` the list as given (order and repeats kept), with
// it the union of every selected edge's tangent chain in order of first appearance.
[[nodiscard]] FeatureResult<std::vector<std::int32_t>>
feature_edge_selection(ShapeRef shape, std::span<const std::int32_t> edge_ids, bool tangent_chain);

// The union of the tangent chains of the edges, without repeats.
[[nodiscard]] std::vector<std::int32_t> feature_tangent_chains(ShapeRef shape,
                                                               std::span<const std::int32_t> edge_ids);

[[nodiscard]] FeatureResult<ShapeResult>
feature_fillet(ShapeRef shape, std::span<const std::int32_t> edge_ids, double radius, bool tangent_chain);

[[nodiscard]] FeatureResult<ShapeResult> feature_chamfer(ShapeRef shape,
                                                         std::span<const std::int32_t> edge_ids,
                                                         const ChamferKind& kind, bool tangent_chain);

// Hole forms at the entry: plain, a counterbore (diameter, depth) or a countersink (diameter,
// full cone angle in degrees).
struct HoleSimple {
  bool operator==(const HoleSimple&) const = default;
};
struct HoleCounterbore {
  double diameter = 0;
  double depth = 0;
  bool operator==(const HoleCounterbore&) const = default;
};
struct HoleCountersink {
  double diameter = 0;
  double angle = 0;
  bool operator==(const HoleCountersink&) const = default;
};
using HoleKind = std::variant<HoleSimple, HoleCounterbore, HoleCountersink>;

// How deep a hole goes: a given depth, or 1 mm past the target's box along the direction.
struct HoleDepth {
  double depth = 0;
  bool operator==(const HoleDepth&) const = default;
};
struct HoleToNext {
  bool operator==(const HoleToNext&) const = default;
};
using HoleExtent = std::variant<HoleDepth, HoleToNext>;

// One hole at one position: where it enters the material and the drilling direction into it.
struct HoleSpec {
  occt::Vec3 position{};
  occt::Vec3 direction{};
  double diameter = 0;
  HoleKind kind;
  HoleExtent extent;
  std::optional<double> tip_angle; // full cone angle of the bottom tip, degrees
  bool operator==(const HoleSpec&) const = default;
};

// The tool solid of the hole (no face origins); the caller cuts it from the target. The target
// is only measured, for the extent `HoleToNext`.
[[nodiscard]] FeatureResult<ShapeHandle> feature_hole(ShapeRef target, const HoleSpec& request);
// The same with the target's bounding box (occt::shape_bounding_box) measured once by the
// caller for many holes; it is read only for the extent `HoleToNext`.
[[nodiscard]] FeatureResult<ShapeHandle> feature_hole_in_box(std::span<const double> target_box,
                                                             const HoleSpec& request);

} // namespace kovra::features
