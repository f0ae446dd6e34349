#pragma once

// What the CGAL units of booleans share: the exact mesh that corefinement works on, and the steps
// that turn a corefined pair back into a solid. Only cgal_bridge.cpp and cgal_assemble.cpp include
// this; the rest of the program sees cgal_bridge.hpp alone. Corefinement and the result assembly
// sit in separate units so that their heavy templates compile in parallel.

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <expected>

#include "kovra-mesh/src/cgal_bridge.hpp"

namespace kovra::mesh::cgal {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
// Edges where corefinement cut one operand along the other.
using CutMap = Mesh::Property_map<Mesh::Edge_index, bool>;

// An exact mesh (which may hold removed elements) as a solid: vertices rounded to doubles, shells
// that meet at edges or vertices given their own copies, triangles that rounding collapsed
// removed. Not a closed oriented solid: NotManifold.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> from_cgal(const Mesh& mesh);

// The result of a boolean from the two corefined operands: each patch of either operand is kept,
// dropped or turned over by where it lies against the other operand's solid.
[[nodiscard]] std::expected<MeshSolid, ManifoldStatus> assemble(const Mesh& ma, const CutMap& cut_a,
                                                                const SolidMesh& sa, const Mesh& mb,
                                                                const CutMap& cut_b, const SolidMesh& sb,
                                                                BoolOp op);

// Whether a result volume keeps to inclusion and exclusion of the operands' volumes.
[[nodiscard]] bool volume_plausible(double v, double va, double vb, const Box3& ba, const Box3& bb,
                                    BoolOp op);

} // namespace kovra::mesh::cgal
