#pragma once
// Read-only questions about an exact solid. Elements are named by their 1-based ids (shape.hpp).
// Queries never report failures: an id out of range or any kernel failure gives the empty answer
// (nothing, an empty list or 0); callers phrase their own errors. Only the point classification
// reports errors. Lengths in millimetres, world coordinates, angles in radians unless named _deg.

#include "kovra-occt/src/shape.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace kovra::occt {

// Face data by surface kind; every kind carries the face's area centroid.
struct PlaneFaceInfo {
  Vec3 origin; // a point of the plane
  Vec3 normal; // unit normal pointing out of the material (face orientation applied)
  Vec3 x_dir;  // the plane's own x direction, not adjusted to the face orientation
  Vec3 centroid;
  bool operator==(const PlaneFaceInfo&) const = default;
};
struct CylinderFaceInfo {
  Vec3 origin; // a point of the axis
  Vec3 axis;   // the surface's own axis direction
  double radius;
  Vec3 centroid;
  bool operator==(const CylinderFaceInfo&) const = default;
};
struct ConeFaceInfo {
  Vec3 origin; // the point of the axis where the cone has the reference radius
  Vec3 axis;
  double radius; // reference radius at origin
  double semi_angle_deg;
  Vec3 centroid;
  bool operator==(const ConeFaceInfo&) const = default;
};
struct SphereFaceInfo {
  Vec3 center;
  double radius;
  Vec3 centroid;
  bool operator==(const SphereFaceInfo&) const = default;
};
struct TorusFaceInfo {
  Vec3 center;
  Vec3 axis;
  double major_radius;
  double minor_radius;
  Vec3 centroid;
  bool operator==(const TorusFaceInfo&) const = default;
};
struct OtherFaceInfo {
  Vec3 centroid;
  bool operator==(const OtherFaceInfo&) const = default;
};
using FaceInfo =
    std::variant<PlaneFaceInfo, CylinderFaceInfo, ConeFaceInfo, SphereFaceInfo, TorusFaceInfo, OtherFaceInfo>;

// Edge data by curve kind. start and end are the curve points at the edge's first and last
// parameter (parameter direction, whatever the edge's orientation).
struct LineEdgeInfo {
  Vec3 start;
  Vec3 end;
  bool operator==(const LineEdgeInfo&) const = default;
};
struct CircleEdgeInfo {
  Vec3 center;
  Vec3 axis; // unit normal of the circle's plane as the kernel's circle has it
  double radius;
  Vec3 start;
  Vec3 end;
  bool operator==(const CircleEdgeInfo&) const = default;
};
struct OtherEdgeInfo {
  Vec3 start;
  Vec3 end;
  bool operator==(const OtherEdgeInfo&) const = default;
};
using EdgeCurveInfo = std::variant<LineEdgeInfo, CircleEdgeInfo, OtherEdgeInfo>;

struct EdgeTangent {
  Vec3 point;
  Vec3 direction; // unit, against the curve's parameter direction on a reversed edge
  bool operator==(const EdgeTangent&) const = default;
};

// Six numbers: minimum x, y, z, then maximum x, y, z.
using BoundingBox = std::array<double, 6>;

enum class PointPlace : std::uint8_t { Inside = 0, Outside = 1, OnBoundary = 2 };

[[nodiscard]] std::optional<FaceInfo> shape_face_info(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] std::optional<EdgeCurveInfo> shape_edge_curve_info(ShapeRef shape, std::int32_t edge_id);
// Point and unit direction at the parameter fraction t (0 and 1 are the curve's ends; t is not
// clamped).
[[nodiscard]] std::optional<EdgeTangent> shape_edge_tangent(ShapeRef shape, std::int32_t edge_id, double t);
// Distinct faces that contain the edge (a seam's one face once).
[[nodiscard]] std::vector<std::int32_t> shape_edge_face_ids(ShapeRef shape, std::int32_t edge_id);
// Edges bounding the face, each once, wire by wire.
[[nodiscard]] std::vector<std::int32_t> shape_face_edge_ids(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] std::optional<Vec3> shape_vertex_point(ShapeRef shape, std::int32_t vertex_id);
// The edges joined to the given one by tangent continuity (angle below 0.01 rad either way),
// breadth first, the given edge first.
[[nodiscard]] std::vector<std::int32_t> shape_edge_tangent_chain(ShapeRef shape, std::int32_t edge_id);
[[nodiscard]] double shape_volume(ShapeRef shape);
// Volume with the given relative precision (callers pass 1e-6).
[[nodiscard]] double shape_volume_eps(ShapeRef shape, double precision);
[[nodiscard]] double shape_area(ShapeRef shape);
// Box grown by the shape's tolerances (uses existing triangulations); empty for an empty shape.
[[nodiscard]] std::vector<double> shape_bounding_box(ShapeRef shape);
// The tight box of the exact geometry; empty for an empty shape.
[[nodiscard]] std::vector<double> shape_bounding_box_tight(ShapeRef shape);
// Inside, outside or on the boundary (tolerance 1e-6). Label "poloha bodu"; fewer than three
// numbers fail with "bod potřebuje 3 čísla".
[[nodiscard]] KernelResult<PointPlace> shape_classify_point(ShapeRef shape, std::span<const double> point);

// What persistent naming keeps of a face to find it again: the face's area centroid and, for a
// plane, its unit normal out of the material (both as shape_face_info gives them).
struct FaceHint {
  Vec3 centroid;
  std::optional<Vec3> normal;
  bool operator==(const FaceHint&) const = default;
};
// The hints of every face in id order, in one pass over the faces; nothing for a face whose query
// fails.
[[nodiscard]] std::vector<std::optional<FaceHint>> shape_face_hints(ShapeRef shape);

} // namespace kovra::occt
