#pragma once

// A design on the real engine for the body steps' tests: a Document with the evaluator the
// application uses, steps added one by one, and the bodies' sizes read back from the kernel or
// the mesh.

#include <array>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-mesh/src/stl.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::eval::test {

inline constexpr double kPi = std::numbers::pi;

struct Design {
  std::unique_ptr<doc::Document> doc = doc::doc_new(make_step_evaluator(0.05));

  doc::StepId add(doc::StepKind kind, std::string name = "Krok") {
    return doc::doc_insert_new_step(*doc, std::move(name), std::move(kind));
  }
  // Puts bytes into the design's embedded-file store (before the step that reads them is added).
  void store(const std::string& key, std::vector<std::uint8_t> bytes) {
    doc->files[key] = std::make_shared<const doc::StoredFile>(std::move(bytes));
  }
  [[nodiscard]] doc::StepStatus status(doc::StepId id) const { return doc::doc_step_status(*doc, id); }
  // The status as one text: the error or warning text, or the kind for any other status, so a
  // failed comparison shows what the step said.
  [[nodiscard]] std::string said(doc::StepId id) const {
    const doc::StepStatus s = status(id);
    switch (s.kind) {
    case doc::StepStatus::Kind::Error:
      return "chyba: " + s.text;
    case doc::StepStatus::Kind::Warning:
      return "varování: " + s.text;
    default:
      return "stav " + std::to_string(int(s.kind));
    }
  }
  [[nodiscard]] doc::COutPtr result(doc::StepId id) const { return doc::doc_step_result(*doc, id); }
  [[nodiscard]] const doc::CBody* body(doc::BodyId id) const {
    const doc::BodyEntry* e = doc::doc_body_entry(*doc, id);
    return e ? &e->body : nullptr;
  }
  [[nodiscard]] std::size_t body_count() const { return doc->bodies.size(); }
};

[[nodiscard]] inline const ExactSolid* exact_of(const doc::CBody& b) {
  const BodyGeom* g = body_geom_ref(b);
  return g ? std::get_if<ExactSolid>(g) : nullptr;
}
[[nodiscard]] inline const mesh::MeshBody* mesh_of(const doc::CBody& b) {
  const BodyGeom* g = body_geom_ref(b);
  return g ? std::get_if<mesh::MeshBody>(g) : nullptr;
}

// Volume of an exact or mesh body (cubic millimetres).
[[nodiscard]] inline double volume_of(const doc::CBody& b) {
  if (const ExactSolid* s = exact_of(b))
    return occt::shape_volume_eps(s->shape_unchecked(), 1e-9);
  if (const mesh::MeshBody* m = mesh_of(b))
    return mesh::mesh_volume(*m);
  ADD_FAILURE() << "body without geometry";
  return 0;
}

// Box {xmin, ymin, zmin, xmax, ymax, zmax} of an exact or mesh body.
[[nodiscard]] inline std::array<double, 6> box_of(const doc::CBody& b) {
  if (const ExactSolid* s = exact_of(b)) {
    const auto v = occt::shape_bounding_box_tight(s->shape_unchecked());
    if (v.size() == 6)
      return {v[0], v[1], v[2], v[3], v[4], v[5]};
  } else if (const mesh::MeshBody* m = mesh_of(b)) {
    if (const auto box = mesh::mesh_bounding_box(*m))
      return {box->min[0], box->min[1], box->min[2], box->max[0], box->max[1], box->max[2]};
  }
  ADD_FAILURE() << "body without a box";
  return {};
}

inline void expect_box_near(const std::array<double, 6>& got, const std::array<double, 6>& want, double tol) {
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

[[nodiscard]] inline doc::Primitive box_primitive(std::string l, std::string w, std::string h,
                                                  doc::PlaneRef plane = doc::OriginPlane::xy,
                                                  doc::ExprVec3 offset = {"0", "0", "0"}) {
  doc::Primitive p;
  p.shape = doc::PrimBox{std::move(l), std::move(w), std::move(h)};
  p.plane = std::move(plane);
  p.offset = std::move(offset);
  return p;
}

// A box mesh from (x, y, z) with sizes (dx, dy, dz), from the kernel's triangulation of the box.
[[nodiscard]] inline mesh::MeshBody box_mesh(std::array<double, 3> at, std::array<double, 3> size) {
  auto box = occt::shape_make_box(size[0], size[1], size[2]);
  EXPECT_TRUE(box.has_value());
  const std::array<double, 12> m{1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]};
  auto moved = occt::shape_move_by_matrix(*box, m);
  EXPECT_TRUE(moved.has_value());
  auto body = eval::shape_as_mesh(*moved, 0.05);
  EXPECT_TRUE(body.has_value()) << body.error();
  return std::move(*body);
}

// The mesh as binary STL, as the program's own writer makes it.
[[nodiscard]] inline std::vector<std::uint8_t> binary_stl(const mesh::MeshBody& body) {
  const std::string bytes = mesh::stl_binary_bytes(mesh::mesh_body_stl_triangles(body));
  return {bytes.begin(), bytes.end()};
}

// A step that brings the stored STL in as a mesh body.
[[nodiscard]] inline doc::ImportStl stl_import(std::string key, doc::Unit unit = doc::Unit::mm,
                                               doc::MeshPlace place = {}) {
  doc::ImportStl s;
  s.file = std::move(key);
  s.unit = unit;
  s.place = place;
  return s;
}

// A point typed as its three coordinates, each as std::to_string writes it.
inline doc::PointRef at(double x, double y, double z) {
  return doc::ExprVec3{std::to_string(x), std::to_string(y), std::to_string(z)};
}

inline void expect_point(const core::Vec3d& got, const core::Vec3d& want, double tol = 1e-9) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

} // namespace kovra::eval::test
