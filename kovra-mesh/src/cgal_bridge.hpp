#pragma once

// The small interface over CGAL: booleans by corefinement, trimming by a plane and polygon
// triangulation. CGAL is slow to compile, so its headers stay behind this file.

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "kovra-mesh/src/solid.hpp"

namespace kovra::mesh {

enum class BoolOp : std::uint8_t { Union = 0, Difference = 1, Intersection = 2 };

// Work on a boolean's result that may run while the boolean checks that result near the cut
// (on doubles, where rounding the cut points could have made it cross itself), on another thread.
// It is given the result as it stands then; the boolean may still refuse it, or compute another
// one exactly, so what it makes belongs to the returned result only when that is the same solid.
using BesideResultCheck = std::function<void(const MeshSolid&)>;

// A refused operand or a result that is not a closed manifold gives a status, never a throw.
// The boolean stops with ManifoldStatus::Cancelled soon after the calling thread's cancel flag
// (kovra-core's slot, as it was when the boolean started) is set, at any stage.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus>
cgal_boolean(const MeshSolid& a, const MeshSolid& b, BoolOp op, const BesideResultCheck* beside = nullptr);

// Keeps the part where normal · p ≥ offset (normal of unit length), capped.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> cgal_trim_by_plane(const MeshSolid& solid,
                                                                          const Vec3& normal, double offset);

// Triangles over the points of all polygons (numbered through the polygons in order) that fill
// the area of odd nesting, counter-clockwise; no points are added. Nothing when the polygons
// cannot be triangulated (crossing edges and the like).
[[nodiscard]] std::optional<std::vector<Tri32>> triangulate_polygons(const std::vector<Polygon2>& polygons);

} // namespace kovra::mesh
