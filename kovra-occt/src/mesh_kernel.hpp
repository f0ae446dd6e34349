#pragma once
// Kernel side of the display mesh, for the bridge's own sources and its benchmarks.

#include "kovra-occt/src/mesh.hpp"

#include <TopoDS_Shape.hxx>

#include <cstdint>

namespace kovra::occt {

// Meshes the shape (in parallel) and gathers the display mesh.
// A shape whose faces but a few have their triangulations from before has only those few meshed,
// where that gives the triangulations meshing the whole shape gives, to the bit; `whole` meshes
// the whole shape.
RenderMesh occt_render_mesh(const TopoDS_Shape& shape, double linear, double angular, bool whole = false);

// How many shapes in this process had only their new faces meshed, for tests and benchmarks.
[[nodiscard]] std::uint64_t occt_new_faces_meshed_alone() noexcept;

} // namespace kovra::occt
