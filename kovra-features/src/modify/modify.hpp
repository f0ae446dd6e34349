#pragma once
// Operations that modify one exact solid: mirror, thicken, scale, draft, face offsets, face
// splits, shells and replacing faces by a target. Arguments stay owned by the caller and are
// never changed; every result is a new solid with one origin per face.

#include "kovra-features/src/result.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace kovra::features {

// A mirror plane: a point of it and its normal (any length but zero).
struct MirrorPlane {
  occt::Vec3 origin{};
  occt::Vec3 normal{};
  bool operator==(const MirrorPlane&) const = default;
};

// Origin, normal and x direction.
using Plane9 = std::array<double, 9>;

// A draft on one side of the neutral plane, or on both: `angle` on the side the normal points
// to, `angle2` on the other. Degrees.
struct DraftOneSide {
  double angle = 0;
  bool operator==(const DraftOneSide&) const = default;
};
struct DraftTwoSides {
  double angle = 0;
  double angle2 = 0;
  bool operator==(const DraftTwoSides&) const = default;
};
using DraftSides = std::variant<DraftOneSide, DraftTwoSides>;

// Wall thickness of a shell: grown into the body, out of it, or both ways. Millimetres.
struct ShellInside {
  double thickness = 0;
  bool operator==(const ShellInside&) const = default;
};
struct ShellOutside {
  double thickness = 0;
  bool operator==(const ShellOutside&) const = default;
};
struct ShellBoth {
  double inside = 0;
  double outside = 0;
  bool operator==(const ShellBoth&) const = default;
};
using ShellThickness = std::variant<ShellInside, ShellOutside, ShellBoth>;

// What splits faces: a plane, one face of a body, a whole body, or walls swept along a direction
// through sketch polylines. Bodies are borrowed.
struct SplitToolPlane {
  Plane9 plane{};
};
struct SplitToolFace {
  ShapeRef body{static_cast<const occt::KernelShape*>(nullptr)};
  std::int32_t face = 0;
};
struct SplitToolBody {
  ShapeRef body{static_cast<const occt::KernelShape*>(nullptr)};
};
struct SplitToolLines {
  std::vector<std::vector<occt::Vec3>> lines;
  occt::Vec3 direction{};
};
using SplitToolInput = std::variant<SplitToolPlane, SplitToolFace, SplitToolBody, SplitToolLines>;

[[nodiscard]] FeatureResult<ShapeResult> feature_mirror(ShapeRef shape, const MirrorPlane& plane);
[[nodiscard]] FeatureResult<ShapeResult>
feature_thicken(ShapeRef shape, std::span<const std::int32_t> face_ids, double thickness, bool symmetric);
[[nodiscard]] FeatureResult<ShapeResult> feature_scale(ShapeRef shape, const occt::Vec3& centre,
                                                       const occt::Vec3& factors);
// Faces tilted about the neutral plane; with two sides the solid is split by the plane, each
// part drafted with its own angle and the parts fused again.
[[nodiscard]] FeatureResult<ShapeResult> feature_draft(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                                       const Plane9& plane, const DraftSides& sides);

[[nodiscard]] FeatureResult<ShapeResult>
feature_offset_faces(ShapeRef body, std::span<const std::int32_t> face_ids, double distance);
// The result must have more faces than the body.
[[nodiscard]] FeatureResult<ShapeResult>
feature_split_face(ShapeRef body, std::span<const std::int32_t> face_ids, const SplitToolInput& tool);
[[nodiscard]] FeatureResult<ShapeResult> shell_body(ShapeRef body, std::span<const std::int32_t> removed,
                                                    const ShellThickness& thickness, bool rounded);

// Whether a shell of volume `v` can be right for a body of volume `v0` and area `area`: not
// empty, smaller than the body without an outward wall, and either within 1.6 times the area
// times the wall or, for thick walls with sharp joins, not larger than the closed hollow with
// the same walls (`hollow_volume`, asked only then; nothing when it cannot be made).
[[nodiscard]] bool shell_volume_plausible(double v, double v0, double area, double inward, double outward,
                                          const std::function<std::optional<double>()>& hollow_volume);

// The ids 1 … n that are not in the list, ascending.
[[nodiscard]] std::vector<std::int32_t> feature_faces_not_listed(std::span<const std::int32_t> ids,
                                                                 std::int32_t n);
// 1-based positions of the records (Face, 0, s) whose s is in the list, ascending.
[[nodiscard]] std::vector<std::int32_t> feature_faces_from_listed(std::span<const FaceOrigin> origins,
                                                                  std::span<const std::int32_t> ids);

// Planar faces (one normal) moved onto a target plane or a face of a body, adding or removing
// material so that the body ends there. Only the plane and face targets are accepted.
[[nodiscard]] FeatureResult<ShapeResult>
shape_replace_face(ShapeRef body, std::span<const std::int32_t> faces, const SplitToolInput& target);

// Every (Face, k, s) with table k present and 1 <= s <= its length becomes entry s of table k.
void face_origins_resolve(std::vector<FaceOrigin>& origins,
                          std::span<const std::optional<std::span<const FaceOrigin>>> tables);

} // namespace kovra::features
