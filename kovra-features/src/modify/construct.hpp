#pragma once
// Construction planes, axes and points from faces, edges, planes, axes and points. Exact vector
// computations; nothing here creates or changes a shape. Angles are in degrees. Every failure is
// an `Input` error.

#include "kovra-features/src/result.hpp"

#include <cstdint>

namespace kovra::features {

// A plane: its origin, unit normal and unit x direction (y is normal × x_dir).
struct PlaneAxes {
  occt::Vec3 origin{};
  occt::Vec3 normal{};
  occt::Vec3 x_dir{};
  bool operator==(const PlaneAxes&) const = default;
};

// A line: a point of it and a unit direction.
struct AxisLine {
  occt::Vec3 origin{};
  occt::Vec3 direction{};
  bool operator==(const AxisLine&) const = default;
};

[[nodiscard]] FeatureResult<PlaneAxes>
plane_frame_from_normal(const occt::Vec3& origin, const occt::Vec3& normal, const occt::Vec3& hint);
// The plane through the point with the normal; its origin is the foot of the perpendicular from
// the world origin.
[[nodiscard]] FeatureResult<PlaneAxes> plane_frame_through_point(const occt::Vec3& point,
                                                                 const occt::Vec3& direction);
[[nodiscard]] FeatureResult<PlaneAxes> face_plane_frame(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] FeatureResult<occt::Vec3> face_centroid(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] FeatureResult<AxisLine> face_axis(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] FeatureResult<occt::Vec3> face_sphere_torus_center(ShapeRef shape, std::int32_t face_id);
[[nodiscard]] FeatureResult<AxisLine> edge_axis(ShapeRef shape, std::int32_t edge_id);
[[nodiscard]] FeatureResult<AxisLine> line_edge_axis(ShapeRef shape, std::int32_t edge_id);
[[nodiscard]] FeatureResult<occt::Vec3> edge_circle_info(ShapeRef shape, std::int32_t edge_id);
[[nodiscard]] FeatureResult<PlaneAxes> tangent_plane_frame(ShapeRef shape, std::int32_t face_id,
                                                           double angle_deg, const occt::Vec3& reference);
[[nodiscard]] FeatureResult<PlaneAxes> plane_at_angle_frame(const PlaneAxes& base, const AxisLine& axis,
                                                            double angle_deg);
[[nodiscard]] FeatureResult<PlaneAxes> plane_perpendicular_to_axis(const AxisLine& axis,
                                                                   const occt::Vec3& point);
[[nodiscard]] FeatureResult<PlaneAxes> plane_through_edges(const AxisLine& a, const AxisLine& b);
[[nodiscard]] FeatureResult<PlaneAxes> plane_through_points(const occt::Vec3& a, const occt::Vec3& b,
                                                            const occt::Vec3& c);
[[nodiscard]] FeatureResult<PlaneAxes> midplane_frame(const PlaneAxes& a, const PlaneAxes& b);
[[nodiscard]] FeatureResult<AxisLine> planes_intersection_axis(const PlaneAxes& a, const PlaneAxes& b);
[[nodiscard]] FeatureResult<AxisLine> axis_through_points(const occt::Vec3& a, const occt::Vec3& b);
[[nodiscard]] FeatureResult<occt::Vec3> edges_intersection_point(const AxisLine& a, const AxisLine& b);
[[nodiscard]] FeatureResult<occt::Vec3> edge_plane_intersection_point(const AxisLine& line,
                                                                      const PlaneAxes& plane);
[[nodiscard]] FeatureResult<occt::Vec3> planes_intersection_point(const PlaneAxes& a, const PlaneAxes& b,
                                                                  const PlaneAxes& c);

} // namespace kovra::features
