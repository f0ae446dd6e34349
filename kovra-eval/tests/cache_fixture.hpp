#pragma once

// Bodies and entries for the tests of cached step outputs: a real kernel box with names for its
// 6 faces and 12 edges, a closed mesh cube, and byte helpers.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval::test {

[[nodiscard]] inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
[[nodiscard]] inline std::string text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A map naming `faces` faces (planar hints) and `edges` edges of step `origin`.
[[nodiscard]] doc::ElementMap counted_element_map(doc::StepId origin, std::size_t faces, std::size_t edges);

// A dx × dy × dz box made on the calling thread, with a map of its 6 faces and 12 edges.
[[nodiscard]] doc::CBody box_body(doc::BodyId key, double dx, double dy, double dz);

// A closed cube of edge `s` with its corner at the origin (8 vertices, 12 triangles).
[[nodiscard]] mesh::MeshBody cube_mesh(double s);
[[nodiscard]] doc::CBody mesh_record(doc::BodyId key, mesh::MeshBody body);

// The volume of a body record's geometry (exact or mesh); NaN without engine geometry.
[[nodiscard]] double body_volume(const doc::CBody& body);
// Faces and edges of an exact body's solid; -1 for a mesh.
[[nodiscard]] int body_face_count(const doc::CBody& body);
[[nodiscard]] int body_edge_count(const doc::CBody& body);

} // namespace kovra::eval::test
