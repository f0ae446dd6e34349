#pragma once

// What the user picks, as the shell holds it: the `SelectionItem` record with its identity rule,
// and the lookups from items to the references steps store (face and edge references, body ids)
// and from geometry to items. The lookups of faces and edges by item follow the committed bodies
// while the document shows a preview, so a tool's picks keep naming what the user picked while
// its own preview replaces the document's results. The text of a number field is turned into a
// number here too.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::app {

class App;

// Item kinds.
inline constexpr std::uint8_t kSelectionFace = 0;
inline constexpr std::uint8_t kSelectionEdge = 1;
inline constexpr std::uint8_t kSelectionVertex = 2;
inline constexpr std::uint8_t kSelectionBody = 3;
inline constexpr std::uint8_t kSelectionSketch = 4;
inline constexpr std::uint8_t kSelectionConstruction = 5;
inline constexpr std::uint8_t kSelectionRegion = 6;
inline constexpr std::uint8_t kSelectionOrigin = 7;
inline constexpr std::uint8_t kSelectionSketchLine = 8;
inline constexpr std::uint8_t kSelectionNone = 255;

// A picked or selected item. `id`: for faces, edges, vertices and bodies the packed body id
// (step << 16 | body index); for sketches, regions, sketch lines and construction elements the
// id of the step that made them. `sub_kind`: which origin element (0 "O", 1-3 the axes "X", "Y",
// "Z", 4-6 the planes "XY", "XZ", "YZ"). `index`: the face, edge or vertex number, or the region
// number. `second`: the sketch entity of a sketch line.
struct SelectionItem {
  std::uint8_t kind = kSelectionNone;
  std::uint8_t sub_kind = 0;
  std::uint32_t index = 0;
  std::uint64_t id = 0;
  std::uint64_t second = 0;
  friend bool operator==(const SelectionItem&, const SelectionItem&) = default;
};

// The item of the sketch, and of the construction element, that the step made.
[[nodiscard]] constexpr SelectionItem sketch_selection_item(std::uint64_t step) noexcept {
  return SelectionItem{kSelectionSketch, 0, 0, step, 0};
}
[[nodiscard]] constexpr SelectionItem construction_selection_item(std::uint64_t step) noexcept {
  return SelectionItem{kSelectionConstruction, 0, 0, step, 0};
}

// Whether two items name the same thing: the same kind and, by kind, the same body, sketch or
// construction element; the same origin element; the same sketch line of the same sketch; the
// same element or region of the same body or sketch. Other fields do not count.
[[nodiscard]] bool selection_same(const SelectionItem& a, const SelectionItem& b) noexcept;
[[nodiscard]] bool selection_contains(std::span<const SelectionItem> items,
                                      const SelectionItem& item) noexcept;

[[nodiscard]] constexpr doc::BodyId unpack_body_id(std::uint64_t packed) noexcept {
  return doc::BodyId{packed >> 16, static_cast<std::uint32_t>(packed & 0xFFFF)};
}

// The distinct bodies of the face, edge, vertex and body items, first seen first.
[[nodiscard]] std::vector<doc::BodyId> selection_body_ids(std::span<const SelectionItem> items);

// The body record of the active real document (the committed one while a preview is shown).
[[nodiscard]] const doc::BodyEntry* doc_body_by_id(const App& app, std::uint64_t packed);
// The reference of the face or edge with that index of the body, or none.
[[nodiscard]] std::optional<doc::TopoRef> doc_face_ref(const App& app, std::uint64_t packed,
                                                       std::uint32_t face);
[[nodiscard]] std::optional<doc::TopoRef> doc_edge_ref(const App& app, std::uint64_t packed,
                                                       std::uint32_t edge);
// The edge references of the items, each once: an edge gives its own, a face every edge of its
// body that lies on it (in the body's edge order).
[[nodiscard]] std::vector<doc::TopoRef> selection_edge_refs(const App& app,
                                                            std::span<const SelectionItem> items);

// The edge of the body (of the document's current results) whose hint point lies nearest the
// point, the first of equally near ones; the empty item without one.
[[nodiscard]] SelectionItem doc_nearest_edge(const App& app, std::uint64_t step, std::uint32_t body,
                                             const std::array<double, 3>& point);
// The face of the body whose hint normal points along `direction` (dot above 0.99) and, with
// `same_height`, whose hint point lies at `height` (z within 1e-6); of several, the one with the
// most display triangles (a later one on a tie). The empty item without one.
[[nodiscard]] SelectionItem doc_face_by_normal(const App& app, std::uint64_t step, std::uint32_t body,
                                               const std::array<double, 3>& direction, bool same_height,
                                               double height);

// The number a value field holds, in `unit`. On a real document the text is an expression over its
// user parameters (the document's error texts are passed on); on the demo document its first word
// must be a plain decimal number (what follows it is passed over), else "neplatné číslo".
[[nodiscard]] std::expected<double, std::string> parse_number_field(const App& app, std::string_view text,
                                                                    doc::Unit unit);

} // namespace kovra::app
