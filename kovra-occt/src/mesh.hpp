#pragma once
// Triangulation and display data of exact solids. Face and edge positions in these records are
// element ids minus one (shape.hpp), so a picked triangle or polyline maps straight to an id.
// Meshing attaches triangulations to the shape's faces: two calls on one shape must not run at
// the same time (a shape is used by one thread anyway).

#include "kovra-core/src/shared_list.hpp"
#include "kovra-occt/src/shape.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kovra::occt {

using Vec3f = std::array<float, 3>;

// The shaded mesh: every face has its own vertices (sharp shading across edges). The corners
// and face numbers may view lists a mesh body keeps anyway (its triangles, its face groups).
struct RenderMesh {
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;                     // unit, never zero, same length as positions
  core::SharedList<std::uint32_t> indices;        // three per triangle, into positions
  core::SharedList<std::uint32_t> triangle_faces; // one per triangle: face id minus one
  bool operator==(const RenderMesh&) const = default;
};

// One polyline per visible edge (seams and degenerated edges are left out).
struct EdgePolylines {
  std::vector<std::vector<Vec3f>> polylines;
  std::vector<std::uint32_t> edge_indices; // one per polyline: edge id minus one
  bool operator==(const EdgePolylines&) const = default;
};

// Smallest linear deflection the meshing entries take (mm). A smaller, non-positive or non-finite
// deflection fails with "odchylka sítě musí být aspoň 0,001 mm"; an angular deflection that is
// not positive and finite with "úhlová odchylka sítě musí být kladná".
inline constexpr double kMinDeflection = 1e-3;

// Plain triangle list, nine numbers per triangle, wound counter-clockwise seen from outside on a
// valid solid (angular deflection 0.3 rad). Any failure gives an empty list.
[[nodiscard]] std::vector<double> shape_triangulate(ShapeRef shape, double linear_deflection);

// The display mesh with per-vertex normals and the face of every triangle. Label "síť".
[[nodiscard]] KernelResult<RenderMesh> shape_render_mesh(ShapeRef shape, double linear_deflection,
                                                         double angular_deflection);

// Edge polylines sampled with angular deflection 0.1 rad and the given curvature deflection.
// Label "hrany".
[[nodiscard]] KernelResult<EdgePolylines> shape_edge_polylines(ShapeRef shape, double deflection);

// n + 1 points (three numbers each) evenly spaced in the curve parameter of edge `edge_id`, both
// ends included. An id out of range, n < 1 or any failure gives an empty list.
[[nodiscard]] std::vector<double> shape_edge_points(ShapeRef shape, std::int32_t edge_id, std::int32_t n);

} // namespace kovra::occt
