#pragma once

// The small interface over CGAL: booleans by corefinement, trimming by a plane and polygon
// triangulation. CGAL is slow to compile, so its headers stay behind this file.

#include <expected>
#include <optional>
#include <vector>

#include "kovra-mesh/src/solid.hpp"

namespace kovra::mesh {

enum class BoolOp : std::uint8_t { Union = 0, Difference = 1, Intersection = 2 };

// A refused operand or a result that is not a closed manifold gives a status, never a throw.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> cgal_boolean(const MeshSolid& a, const MeshSolid& b,
                                                                    BoolOp op);

// Keeps the part where normal · p ≥ offset (normal of unit length), capped.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> cgal_trim_by_plane(const MeshSolid& solid,
                                                                          const Vec3& normal, double offset);

// Triangles over the points of all polygons (numbered through the polygons in order) that fill
// the area of odd nesting, counter-clockwise; no points are added. Nothing when the polygons
// cannot be triangulated (crossing edges and the like).
[[nodiscard]] std::optional<std::vector<Tri32>> triangulate_polygons(const std::vector<Polygon2>& polygons);

} // namespace kovra::mesh
