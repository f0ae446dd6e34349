#pragma once
// Kernel side of the display mesh, for the bridge's own sources and its benchmarks.

#include "kovra-occt/src/mesh.hpp"

#include <TopoDS_Shape.hxx>

namespace kovra::occt {

// Meshes the shape (in parallel) and gathers the display mesh.
RenderMesh occt_render_mesh(const TopoDS_Shape& shape, double linear, double angular);

} // namespace kovra::occt
