#pragma once
// Extrusions of sketch profiles and body faces, the trim of an extrusion at a boundary, and the
// boolean that joins, cuts or intersects a new solid with a target body.
//
// Arguments stay owned by the caller and are never changed; every handle made on the way is
// released before an operation returns, also on failure.

#include "kovra-features/src/profile.hpp"
#include "kovra-features/src/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kovra::features {

// A closed region of a sketch: its loops (the first the outer boundary, the others holes) in the
// coordinates of its plane, given as origin, normal and x direction.
struct CProfile {
  std::array<double, 9> plane{};
  std::vector<CLoop> loops;
  bool operator==(const CProfile&) const = default;
};

// How far an extrusion goes: one side (distance), two sides (distance, then second on the other
// side) or symmetric (distance is the total length).
struct ExtrudeSpan {
  static constexpr std::uint64_t kOneSide = 0;
  static constexpr std::uint64_t kTwoSides = 1;
  static constexpr std::uint64_t kSymmetric = 2;
  std::uint64_t kind = kOneSide;
  double distance = 0;
  double second = 0;
  bool operator==(const ExtrudeSpan&) const = default;
};

// The kernel's pair (d1, d2): the solid spans from −d2 to +d1 along the profile normal.
struct ExtrudeLengths {
  double d1 = 0;
  double d2 = 0;
};
[[nodiscard]] ExtrudeLengths extrude_lengths(const ExtrudeSpan& span);

// Operation codes of a new solid against a target.
inline constexpr std::uint8_t kOpNewBody = 0;
inline constexpr std::uint8_t kOpJoin = 1;
inline constexpr std::uint8_t kOpCut = 2; // the new solid is removed from the target
inline constexpr std::uint8_t kOpIntersect = 3;

// Where an extrusion is trimmed: a plane (origin, normal, x direction) or a face of a body.
struct BoundaryPlane {
  std::array<double, 9> plane{};
};
struct BoundaryFace {
  ShapeRef body;
  std::int32_t face_id = 0;
};
using ExtrudeBoundary = std::variant<BoundaryPlane, BoundaryFace>;

// One profile, straight or tapered (degrees), then combined with the target by the operation code.
[[nodiscard]] FeatureResult<ShapeResult> feature_extrude(const CProfile& profile, const ExtrudeSpan& span,
                                                         double taper_deg, std::uint8_t operation,
                                                         std::optional<ShapeRef> target);

// Several profiles extruded straight as one united region. All must lie in the first profile's
// plane (same origin, normal and x direction): their data are coordinates of that plane.
[[nodiscard]] FeatureResult<ShapeResult> feature_extrude_union(std::span<const CProfile> profiles,
                                                               const ExtrudeSpan& span);

// A planar face of the body extruded along its outward normal, as a new solid alone.
[[nodiscard]] FeatureResult<ShapeResult> feature_extrude_face(ShapeRef body, std::int32_t face_id,
                                                              const ExtrudeSpan& span);

// Keeps the part of an extrusion (made long enough up front) that starts at the profile plane and
// ends at the boundary; the faces on the boundary become end faces.
[[nodiscard]] FeatureResult<ShapeResult> feature_extrude_to_object(const ShapeResult& extrusion,
                                                                   const ExtrudeBoundary& boundary,
                                                                   const occt::Vec3& start,
                                                                   const occt::Vec3& direction);

// Joins, cuts or intersects the new solid with the target (code 0 returns it unchanged). Faces
// that come from the new solid keep its origins; faces kept from the target read (Face, 0, id).
[[nodiscard]] FeatureResult<ShapeResult> feature_combine_target(ShapeResult new_solid, std::uint8_t operation,
                                                                std::optional<ShapeRef> target,
                                                                std::string_view label);

} // namespace kovra::features
