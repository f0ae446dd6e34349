/*
 * Meshes a body in two kernel calls, faces first and then edge lines, and stops at the first
 * error.
 */
#include "kovra-features/src/display.hpp"

namespace kovra::features {

FeatureResult<BodyDisplay> body_render_mesh(ShapeRef shape, double linear_deflection) {
  occt::KernelResult<occt::RenderMesh> mesh =
      occt::shape_render_mesh(shape, linear_deflection, kDisplayAngularDeflection);
  if (!mesh) {
    return std::unexpected(feature_text_to_string(std::move(mesh.error())));
  }
  // This call takes just the linear deflection; kDisplayAngularDeflection shapes the faces alone.
  occt::KernelResult<occt::EdgePolylines> edges = occt::shape_edge_polylines(shape, linear_deflection);
  if (!edges) {
    return std::unexpected(feature_text_to_string(std::move(edges.error())));
  }
  return BodyDisplay{std::move(*mesh), std::move(*edges)};
}

} // namespace kovra::features
