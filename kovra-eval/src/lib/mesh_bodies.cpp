// Mesh bodies as body records, and the flat face of a mesh that a face reference means.

#include "kovra-eval/src/lib/mesh_bodies.hpp"

#include <fmt/format.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-mesh/src/topology.hpp"

namespace kovra::eval {

// Display triangles and edge lines are derived from the mesh once and moved into the record's own
// layout. A new body holds them behind const shared pointers, and its element names are built from
// the same edge ids the display carries. A later face lookup searches the mesh when the reference
// has a geometric hint and otherwise resolves through those names.
features::BodyDisplay mesh_body_display(const mesh::MeshBody& body) {
  mesh::MeshShown shown = mesh::mesh_body_display_and_edges(body);
  features::BodyDisplay out;
  out.mesh.positions = std::move(shown.mesh.positions);
  out.mesh.normals = std::move(shown.mesh.normals);
  out.mesh.indices = std::move(shown.mesh.indices);
  out.mesh.triangle_faces = std::move(shown.mesh.triangle_face);
  out.edges.polylines = std::move(shown.edges.polylines);
  out.edges.edge_indices = std::move(shown.edges.ids);
  return out;
}

CBody update_output_bodies(StepId step, std::uint32_t index, std::string name, mesh::MeshBody body) {
  auto display = std::make_shared<const features::BodyDisplay>(mesh_body_display(body));
  auto elements =
      std::make_shared<const doc::ElementMap>(name_mesh_elements(body, step, display->edges.edge_indices));
  // Moves the mesh and the display away, so the names above must be built first.
  auto holder = std::make_shared<const GeomHolder>(BodyGeom{std::move(body)}, std::move(display));
  return CBody{BodyId{step, index}, std::move(name), std::move(holder), std::move(elements), std::nullopt};
}

std::expected<std::uint32_t, std::string> find_stl_face_by_normal(const EvalContext& ctx, const CBody& body,
                                                                  const mesh::MeshBody& mesh,
                                                                  const doc::TopoRef& ref) {
  if (!ref.hint) {
    // Stands in for a body without an element map, so resolving still goes through the usual error
    // path.
    static const doc::ElementMap kEmpty;
    auto match = doc::resolve_topo_ref(body.elements ? *body.elements : kEmpty, ref);
    if (!match)
      return std::unexpected(std::move(match.error()));
    return match->index;
  }
  const auto found = nearest_mesh_face_group(mesh, *ref.hint);
  if (!found)
    return std::unexpected(std::string("plocha STL nenalezena (žádná rovinná plocha se stejnou normálou)"));
  // A distant match is still returned, only with a warning: 0.8 mm reports "0.80 mm", while
  // exactly 0.5 stays silent.
  if (found->distance > 0.5)
    doc::eval_ctx_add_warning(
        ctx, fmt::format("plocha STL nalezena přibližně ({:.2f} mm od původní polohy)", found->distance));
  return found->index;
}

} // namespace kovra::eval
