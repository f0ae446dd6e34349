#pragma once

// The display record of one drawn body, shared by the scene, picking, snapping, the overlays and
// the live preview. The document refresh builds the list from the active document's results (or
// from the read-only demo document). A record's mesh arrays and edge lines view the body's display
// where the engine keeps it, so a copy of a record or of a list shares them instead of copying
// them (a scan's hundreds of thousands of short edges were copied one by one on every refresh).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-core/src/shared_list.hpp"

namespace kovra::app {

using Vec3f = std::array<float, 3>;
using Polyline = std::vector<Vec3f>;

// A point or vector of double precision in the single precision the display records carry.
[[nodiscard]] constexpr Vec3f to_vec3f(const std::array<double, 3>& v) noexcept {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The shared list of the mesh arrays (kovra-core): a record's copies view one list.
using core::SharedList;

struct BodyView {
  std::string name;
  SharedList<Vec3f> positions;
  SharedList<Vec3f> normals;           // one per position
  SharedList<std::uint32_t> triangles; // three indices per triangle
  SharedList<std::uint32_t> face_ids;  // one per triangle
  SharedList<Polyline> edges;
  SharedList<std::uint32_t> edge_ids; // one per polyline
  std::uint64_t id = 0;               // (step id << 16) | body index, or a preview id below
  std::uint8_t visible = 1;
  std::uint8_t mesh = 0;
  friend bool operator==(const BodyView&, const BodyView&) = default;
};

// Identifiers of bodies shown only during a preview, counted down from the top of the range.
inline constexpr std::uint64_t kPreviewToolBodyId = ~std::uint64_t{0};           // "náhled"
inline constexpr std::uint64_t preview_shape_body_id(std::uint64_t i) noexcept { // "· (tvar)"
  return ~std::uint64_t{0} - 1023 + i;
}
// Identifiers above this are shown only for a moment (previews and their copies), never bodies
// of the document.
inline constexpr std::uint64_t kLastDocumentBody = 0xFFFFFFFFFFFFFBFEull;

[[nodiscard]] constexpr std::uint64_t pack_body_id(std::uint64_t step, std::uint16_t index) noexcept {
  return (step << 16) | index;
}

} // namespace kovra::app
