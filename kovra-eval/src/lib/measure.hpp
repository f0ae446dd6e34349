#pragma once

// Measuring picked geometry for the inspection tools and the picked-geometry lookup of the
// profile tools: picks of faces, edges, vertices, bodies and construction elements become plain
// records, and lengths, areas, planarity, angles and closest distances are asked of them.
// Pure functions on evaluated bodies, run on the caller's thread (the UI thread while a tool
// draws): they read a body's display mesh and edge lines, and the kernel's curve of an edge
// only for an exact solid the calling thread owns. Millimetres, mm², degrees.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-occt/src/mesh.hpp"

namespace kovra::eval {

using core::Vec3d;
using MeasureTriangle = std::array<Vec3d, 3>;
using MeasureSegment = std::array<Vec3d, 2>;

// A non-planar face or a whole body.
struct PickFaces {
  std::vector<MeasureTriangle> triangles;
  double area = 0.0;
};
struct PickPlanarFace {
  std::vector<MeasureTriangle> triangles;
  double area = 0.0;
  Vec3d origin{};
  Vec3d normal{}; // unit
  Vec3d x_dir{};  // unit, in the plane
};
struct PickPoint {
  Vec3d point{};
};
struct PickEdge {
  bool straight = false;
  Vec3d start{};
  Vec3d direction{}; // unit
  std::vector<Vec3d> polyline;
  double length = 0.0;
};
// Triangles only (no area, no direction).
struct PickSurface {
  std::vector<MeasureTriangle> triangles;
};
struct PickPlane {
  Vec3d point{};
  Vec3d normal{}; // unit
};
struct PickAxis {
  Vec3d point{};
  Vec3d direction{}; // unit
};
using PickGeom =
    std::variant<PickFaces, PickPlanarFace, PickPoint, PickEdge, PickSurface, PickPlane, PickAxis>;

struct MeasureDistance {
  bool found = false;
  double distance = 0.0;
  Vec3d on_first{};  // the closest point on the first pick
  Vec3d on_second{}; // the closest point on the second pick
};

// How far to either side of its point a construction axis reaches in distances (mm).
inline constexpr double kMeasureAxisReach = 1e5;
// A face is planar when all its vertices lie this close to its plane (mm).
inline constexpr double kMeasurePlanarTolerance = 1e-4;

// Gathering from display data -------------------------------------------------------------------

// The corners of every triangle whose face position (element id − 1) is `face`, or of every
// triangle without one, in triangle order and each triangle's index order.
[[nodiscard]] std::vector<MeasureTriangle> measure_collect_candidates(const occt::RenderMesh& mesh,
                                                                      std::optional<std::uint32_t> face);
// The points of every polyline of edge position `edge` (element id − 1), joined in stored order.
[[nodiscard]] std::vector<Vec3d> picked_edge_length_part(const occt::EdgePolylines& edges,
                                                         std::uint32_t edge);
// (P0, P1), (P1, P2) ...; empty for fewer than two points.
[[nodiscard]] std::vector<MeasureSegment> measure_polyline_segments(std::span<const Vec3d> points);
// (A, B), (B, C), (C, A) of each triangle in order.
[[nodiscard]] std::vector<MeasureSegment> measure_triangle_edges(std::span<const MeasureTriangle> triangles);

// Picks of a body --------------------------------------------------------------------------------

// All triangles of the body's display mesh and their area (none for a body without one: empty).
[[nodiscard]] PickGeom picked_faces_area(const doc::CBody& body);
// The triangles of one face (its position in the display mesh): PickPlanarFace when they lie in
// one plane within kMeasurePlanarTolerance, else PickFaces.
[[nodiscard]] PickGeom picked_face_properties(const doc::CBody& body, std::uint32_t face);
// One edge (its position in the edge lines) with its length: from the kernel's line or circle
// for an exact solid of this thread, else from its sampled polyline. None with fewer than two
// polyline points.
[[nodiscard]] std::optional<PickGeom> picked_edge_length(const doc::CBody& body, std::uint32_t edge);

// Questions on picks -----------------------------------------------------------------------------

// The angle between two directed picks (planar faces, planes, straight edges, axes), 0 to 90
// degrees; between a plane and a line its complement. None when a pick has no direction.
[[nodiscard]] std::optional<double> measure_pick_direction(const PickGeom& a, const PickGeom& b);
// The closest distance between two picks and the points that reach it.
[[nodiscard]] MeasureDistance measure_between_picks(const PickGeom& a, const PickGeom& b);
// The operations the distance tries on each pair of parts: the nearest point of a triangle or a
// segment (one of zero length counts as its start), the closest points of two segments (first
// on a, then on b), and where a segment passes through a triangle, if it does.
[[nodiscard]] Vec3d closest_point_on_triangle(const Vec3d& p, const MeasureTriangle& t);
[[nodiscard]] Vec3d closest_on_segment(const Vec3d& p, const MeasureSegment& s);
[[nodiscard]] std::pair<Vec3d, Vec3d> closest_segment_segment(const MeasureSegment& a,
                                                              const MeasureSegment& b);
[[nodiscard]] std::optional<Vec3d> segment_through_triangle(const MeasureSegment& s,
                                                            const MeasureTriangle& t);
// A construction plane against any other pick; the first point lies on the plane.
[[nodiscard]] MeasureDistance plane_pick_distance(const PickPlane& plane, const PickGeom& other);

} // namespace kovra::eval
