#pragma once

// Projected model edges as fixed sketch geometry. An edge arrives as its polyline already in the
// sketch plane's 2D coordinates (or as model-space samples that `sketch_project_model_edge`
// projects first) and becomes the simplest curve that stays within tolerance of every sample: a
// line, an arc, a circle, or else a spline through about twelve of the samples. The new geometry
// is held in place by `fix` constraints so that solving moves the rest of the sketch around it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kovra-core/src/geom.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

inline constexpr const char* kProjectedEdgeIsPoint = "hrana se do roviny náčrtu promítá jako bod";

// Adds the curve for one projected edge and returns its id; `closed` is set for an edge whose end
// meets its start. Samples that are not finite are ignored. Fails, adding nothing, when fewer than
// two distinct samples remain.
[[nodiscard]] std::expected<SkId, std::string>
sketch_project_edges(SketchData& s, std::span<const Vec2> points, bool closed);

// The samples whose two coordinates are finite, order kept.
[[nodiscard]] std::vector<Vec2> sketch_project_edges_part2(std::span<const Vec2> points);
// The samples at indices ⌊k·step⌋ (k = 0, 1, …) below the sample count; `step` is at least 1.
[[nodiscard]] std::vector<Vec2> sketch_project_edges_part(std::span<const Vec2> points, double step);

// The kind of curve the model reports for an edge. The sketch geometry is still chosen from the
// projected samples alone: a model circle seen at an angle is no circle in the sketch plane.
enum class ModelEdgeKind : std::uint8_t { line, circle, ellipse, spline, other };

// One picked model edge as the model's display data samples it, in model space.
struct ModelEdge {
  std::vector<core::Point3d> points;
  bool closed = false;
  ModelEdgeKind kind = ModelEdgeKind::other;
  friend bool operator==(const ModelEdge&, const ModelEdge&) = default;
};

// Model-space points in the 2D frame of a sketch plane (origin, unit normal, unit x direction;
// the y direction is normal × x), projected along the normal.
[[nodiscard]] std::vector<Vec2> sketch_plane_coordinates(const core::PlaneFrame& plane,
                                                         std::span<const core::Point3d> points);

// Projects one model edge into the sketch plane and adds its curve (`sketch_project_edges`).
[[nodiscard]] std::expected<SkId, std::string>
sketch_project_model_edge(SketchData& s, const core::PlaneFrame& plane, const ModelEdge& edge);

} // namespace kovra::sketch
