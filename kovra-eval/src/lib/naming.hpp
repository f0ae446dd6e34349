#pragma once

// Persistent names of the faces and edges of results.
//
// Steps refer to elements of earlier bodies by name, not by kernel index, so every body carries
// an element map: entry k names face (edge) k + 1 of the kernel's numbering. The names of a
// modelling result come from its face-origin table and the maps of its operands; shapes without
// a usable table get names counted from their faces; mesh bodies are named from their flat face
// groups and sharp edges. Resolving a reference against a map is the document model's
// (doc::resolve_topo_ref).
//
// The order of names is one comparison, `name_order`: the edge lists, the duplicate counting and
// the distinctness pass all use it, so two edges between the same faces always get one name.
//
// Names nest (a fillet face is named after the edge it was made from, whose name holds the
// names of its faces ...). Every nesting level costs several levels of JSON in the document and
// the cache, which both refuse input past their limits, and may double the name's size, so a
// name never holds more than kMaxNameGenerations nested element sources: deeper sources are
// dropped when a name is made, the same way on every recompute.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/topo.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {

using ElementMapPtr = std::shared_ptr<const doc::ElementMap>;

// A modelling result with its names: the common currency of the feature routines.
struct NamedShape {
  occt::ShapeHandle shape;
  ElementMapPtr elements;
};

// The order of names: origin, role (byte-wise, a prefix first), sources (element by element,
// `sketch` before `elem`, a shorter list first), nth; element names by kind (face, edge,
// vertex), then their fields in that order.
[[nodiscard]] std::strong_ordering name_order(const doc::FaceName& a, const doc::FaceName& b);
[[nodiscard]] std::strong_ordering name_order(const doc::ElemName& a, const doc::ElemName& b);
// `name_order` as a "less" for sorting and ordered maps.
struct NameLess {
  bool operator()(const doc::FaceName& a, const doc::FaceName& b) const { return name_order(a, b) < 0; }
  bool operator()(const doc::ElemName& a, const doc::ElemName& b) const { return name_order(a, b) < 0; }
};

// The most element sources nested inside one another in a name the naming makes (a face made
// from an edge counts one; the edge's faces may hold more). An edge between two faces made from
// edges holds both their histories, so a name may double in size per generation: eight keep a
// name within a few hundred face names and well inside the nesting limits of the document (256)
// and of the cache (127), which cost six levels per generation.
inline constexpr std::uint32_t kMaxNameGenerations = 8;
// How many element sources are nested in the name (0 for a name without element sources).
[[nodiscard]] std::uint32_t name_generations(const doc::FaceName& name);
[[nodiscard]] std::uint32_t name_generations(const doc::ElemName& name);
// A copy keeping at most `generations` nested element sources; deeper element sources are left
// out (sketch sources stay).
[[nodiscard]] doc::ElemName name_bounded(const doc::ElemName& name, std::uint32_t generations);

// The sketch elements a swept profile was made from: the sketch step and, per profile loop, the
// entity id of each segment in loop order.
struct ProfileSources {
  doc::StepId sketch = 0;
  std::vector<std::vector<std::uint64_t>> loops;
};

// What a fallback namer gives a face the table could not name.
struct FallbackName {
  std::string role;
  std::uint32_t nth = 0;
};
// Given a 0-based face index, may name the face; an empty function never names.
using FallbackNamer = std::function<std::optional<FallbackName>(std::uint32_t face_index)>;

// The element map of a modelling result. `origins` holds one entry per face (a shorter table
// leaves the remaining faces without origin); operand k of the table is `operands[k]` (null:
// not available); `role` is the caller's word for the faces it made from edges and vertices.
// Kinds: 0 "unknown"; 1 the operand face's name; 2 role, from the operand edge; 3 role +
// "_corner", nth = vertex; 4 "side" from the profile segment (else nth = loop × 1000 +
// segment); 5 "start", 6 "end" (from the first loop's smallest entity). Duplicates are then
// numbered apart, faces first, then the edges named from them. Never fails.
[[nodiscard]] doc::ElementMap
name_result_elements(occt::ShapeRef shape, std::span<const features::FaceOrigin> origins, doc::StepId step,
                     std::span<const doc::ElementMap* const> operands, const ProfileSources* sources,
                     std::string_view role, const FallbackNamer& fallback = {});

// A shape without a face-origin table: face k is "prim_<name>_f<k>" (holes pass "hole<n>").
[[nodiscard]] doc::ElementMap name_primitive_elements(occt::ShapeRef shape, doc::StepId step,
                                                      std::string_view name);
// The same with face k of n named "<prefix>_f<k>_of<n>" (plugin and pattern bodies).
[[nodiscard]] doc::ElementMap name_counted_elements(occt::ShapeRef shape, doc::StepId step,
                                                    std::string_view prefix);

// A mesh body: face k is flat face group k ("mesh", nth k), edge k is sharp-edge group k
// ("mesh_edge"); no vertices.
[[nodiscard]] doc::ElementMap name_mesh_elements(const mesh::MeshBody& body, doc::StepId step);
// The same from the edge-group numbers of the body's sharp edges already traced (one per
// polyline, as mesh_sharp_edges gives them), so a body record traces them only once.
[[nodiscard]] doc::ElementMap name_mesh_elements(const mesh::MeshBody& body, doc::StepId step,
                                                 std::span<const std::uint32_t> sharp_edge_ids);

// The flat face group nearest to the hint's point, among the flat groups whose normal is within
// the hint's normal (dot >= 0.95) when the hint has one, else among all groups; the first of
// equally near groups. None without a candidate.
struct MeshGroupMatch {
  std::uint32_t index = 0;
  double distance = 0.0;
};
[[nodiscard]] std::optional<MeshGroupMatch> nearest_mesh_face_group(const mesh::MeshBody& body,
                                                                    const doc::GeomHint& hint);

} // namespace kovra::eval
