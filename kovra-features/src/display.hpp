#pragma once
// Everything the 3D view needs to draw and pick one exact body.

#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/mesh.hpp"

namespace kovra::features {

// Positions in both records are element ids minus one.
struct BodyDisplay {
  occt::RenderMesh mesh;
  occt::EdgePolylines edges;
};

// Angular deflection of the display mesh (about 17.2°); the edge lines use 0.1 rad.
inline constexpr double kDisplayAngularDeflection = 0.3;

// The shaded mesh and the edge lines at the given linear deflection (the application and the
// evaluation pass 0.05 mm). A kernel error becomes a `Kernel` error; nothing partial is returned.
[[nodiscard]] FeatureResult<BodyDisplay> body_render_mesh(ShapeRef shape, double linear_deflection);

} // namespace kovra::features
