#pragma once

// Small real designs for the command tests: cube primitives placed side by side on XY, evaluated
// by the real engine, and the volume of any body of the document (exact or mesh).

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::app::test {

// A cube of `edge` mm with its corner at (x, 0, 0).
inline doc::StepKind cube_step(double edge, double x) {
  doc::Primitive p;
  const std::string e = fmt::format("{} mm", edge);
  p.shape = doc::PrimBox{e, e, e};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", x), "0 mm", "0 mm"};
  p.operation = doc::Operation::new_body;
  return p;
}

// A box of length × width × height mm with its corner at `corner`, on XY.
inline doc::StepKind box_step(double length, double width, double height, std::array<double, 3> corner = {}) {
  doc::Primitive p;
  p.shape =
      doc::PrimBox{fmt::format("{} mm", length), fmt::format("{} mm", width), fmt::format("{} mm", height)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", corner[0]), fmt::format("{} mm", corner[1]),
              fmt::format("{} mm", corner[2])};
  p.operation = doc::Operation::new_body;
  return p;
}

// A cylinder standing on XY with the centre of its base at `base`.
inline doc::StepKind cylinder_step(double diameter, double height, std::array<double, 3> base) {
  doc::Primitive p;
  p.shape = doc::PrimCylinder{fmt::format("{} mm", diameter), fmt::format("{} mm", height)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", base[0]), fmt::format("{} mm", base[1]), fmt::format("{} mm", base[2])};
  p.operation = doc::Operation::new_body;
  return p;
}

// Adds the step to the App's real document and waits for its recompute; the caches follow.
inline doc::StepId add_step_and_wait(App& app, std::string name, doc::StepKind kind) {
  doc::Document& d = *app.real_document();
  const doc::StepId id = doc::doc_insert_new_step(d, std::move(name), std::move(kind));
  doc::doc_wait_recompute(d);
  refresh_doc_caches(app);
  return id;
}

inline void wait_and_refresh(App& app) {
  if (doc::Document* d = app.real_document())
    doc::doc_wait_recompute(*d);
  refresh_doc_caches(app);
}

// The volume of a body of the document (mm³): an exact solid's from the kernel, a mesh's from the
// mesh library; −1 without geometry.
inline double any_body_volume(const doc::Document& d, doc::BodyId body) {
  const doc::BodyEntry* e = doc::doc_body_entry(d, body);
  const eval::BodyGeom* g = e ? eval::body_geom_ref(e->body) : nullptr;
  if (!g)
    return -1.0;
  if (const auto* m = std::get_if<mesh::MeshBody>(g))
    return mesh::mesh_volume(*m);
  return occt::shape_volume_eps(std::get<eval::ExactSolid>(*g).shape_unchecked(), 1e-9);
}

inline double total_volume(const doc::Document& d) {
  double sum = 0.0;
  for (const auto& [key, entry] : d.bodies)
    sum += any_body_volume(d, key);
  return sum;
}

inline SelectionItem body_item(doc::BodyId b) {
  SelectionItem item;
  item.kind = kSelectionBody;
  item.id = pack_body_id(b.step, static_cast<std::uint16_t>(b.index));
  return item;
}

// An ASCII STL file of the axis-aligned box from `lo` to `hi`, facets turned outwards; false
// when it cannot be written.
inline bool write_box_stl(const std::filesystem::path& path, const std::array<double, 3>& lo,
                          const std::array<double, 3>& hi) {
  const int q[6][4][3] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
  const auto at = [&](int axis, int corner) { return corner ? hi[axis] : lo[axis]; };
  std::string text = "solid kostka\n";
  for (const auto& face : q)
    for (const auto& tri : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
      text += "facet normal 0 0 0\nouter loop\n";
      for (int i : tri)
        text += fmt::format("vertex {} {} {}\n", at(0, face[i][0]), at(1, face[i][1]), at(2, face[i][2]));
      text += "endloop\nendfacet\n";
    }
  text += "endsolid kostka\n";
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// An ASCII STL file of a cube of `edge` mm with its corner at the origin.
inline bool write_cube_stl(const std::filesystem::path& path, double edge) {
  return write_box_stl(path, {0, 0, 0}, {edge, edge, edge});
}

} // namespace kovra::app::test
