#pragma once

// What every model tool shares between the user's picks and the references its step stores:
// picks turned into planes, axes, points, extents, paths and target bodies, and stored references
// loaded back into slots when a step is reopened. The helpers only read the active document; the
// two loaders rewrite the slot they are given and nothing else. A pick that cannot become a
// reference (an unnamed face, a construction element of the wrong kind) counts as no pick.

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::eval {
struct ConstructElem;
}
namespace kovra::app::platform {
struct Fonts;
}
namespace kovra::app::ui {
struct ValueField;
}

namespace kovra::app::tools::model {

// Origin element sub-kinds of a SelectionItem.
inline constexpr std::uint8_t kOriginPoint = 0;
inline constexpr std::uint8_t kOriginAxisX = 1;
inline constexpr std::uint8_t kOriginPlaneXY = 4;
inline constexpr std::uint8_t kOriginPlaneYZ = 6;

// The item of an origin plane.
[[nodiscard]] constexpr SelectionItem origin_plane_item(doc::OriginPlane plane) noexcept {
  return SelectionItem{kSelectionOrigin, static_cast<std::uint8_t>(kOriginPlaneXY + static_cast<int>(plane)),
                       0, 0, 0};
}

// What the plane and target slots of the model tools ask for while empty.
inline constexpr std::string_view kPickPlane = "Vyberte rovinnou plochu nebo konstrukční rovinu";
inline constexpr std::string_view kPickTargets = "Vyberte cílové těleso";

// The construction element an evaluated construction step made; none in the demo document, for
// an unevaluated step or a step of another kind.
[[nodiscard]] const eval::ConstructElem* construction_of_step(const App& app, std::uint64_t step);

[[nodiscard]] std::optional<doc::PlaneRef> plane_ref_from_selection(const App& app,
                                                                    const SelectionItem& item);
[[nodiscard]] std::optional<doc::AxisRef> axis_ref_from_selection(const App& app, const SelectionItem& item);
// The position of a picked vertex in the view's per-body vertex lists; none for an index beyond
// them or a body the view does not show.
[[nodiscard]] std::optional<std::array<float, 3>> vertex_position(const App& app, const SelectionItem& item);
// A vertex gives the named vertex of its body at the picked position.
[[nodiscard]] std::optional<doc::PointRef> point_ref_from_selection(const App& app,
                                                                    const SelectionItem& item);
// The same; a vertex without a name (a mesh body's) gives its coordinates ("1.2346 mm").
[[nodiscard]] std::optional<doc::PointRef> point_ref_from_selection_or_xyz(const App& app,
                                                                           const SelectionItem& item);

// The plane choice of the split face, mirror and draft panels.
inline constexpr std::uint8_t kPlaneChoiceSelected = 0;
// `plane_slot_load_ref` for a plane the slot cannot show.
inline constexpr std::uint8_t kPlaneChoiceNone = 255;
void plane_choice_row(const platform::Fonts* fonts, std::string_view label, std::uint8_t& choice);
[[nodiscard]] std::expected<doc::PlaneRef, std::string>
plane_ref_from_slot(const App& app, std::uint8_t choice, const ToolInput* slot);
[[nodiscard]] std::uint8_t plane_slot_load_ref(const App& app, const doc::PlaneRef& plane, ToolInput& slot);

// Stored references into a slot: the ones that resolve to one element become picks, the others
// are carried.
void face_slot_load_refs(const App& app, ToolInput& slot, std::span<const doc::TopoRef> refs);
// The slot's named faces, then the carried references not among them.
[[nodiscard]] std::vector<doc::TopoRef> face_slot_to_refs(const App& app, const ToolInput& slot);
// A reopened step's rebuilt references: one that names the same element of the same body as a
// stored one becomes the stored one again, so a pick the step's own result has moved (its hint
// follows the face) does not count as a change.
void keep_stored_refs(std::vector<doc::TopoRef>& refs, std::span<const doc::TopoRef> stored);
[[nodiscard]] std::optional<SelectionItem> topo_ref_to_selection(const App& app, const doc::TopoRef& ref);
[[nodiscard]] std::vector<SelectionItem> topo_refs_to_selection(const App& app,
                                                                std::span<const doc::TopoRef> refs);

// Extent choices: 0 distance, 1 up to an object, 2 through all.
[[nodiscard]] std::expected<doc::Extent, std::string>
resolve_extent_input(const App& app, std::uint8_t choice, const ui::ValueField& distance,
                     const ToolInput* slot, std::string_view message);
struct ExtentInput {
  std::uint8_t choice = 0;
  std::string distance;
  std::optional<SelectionItem> pick;
  friend bool operator==(const ExtentInput&, const ExtentInput&) = default;
};
// None when the tool cannot show the extent (a plane other than an origin or construction one).
[[nodiscard]] std::optional<ExtentInput> extent_to_input(const App& app, const doc::Extent& extent);

[[nodiscard]] std::expected<std::vector<doc::BodyId>, std::string>
target_bodies_from_slot(std::span<const SelectionItem> picks, bool required);
// A first pick that is a sketch makes a sketch path (the carried entity list kept when it is the
// same sketch); otherwise the edges of the picks, then the slot's carried edges.
[[nodiscard]] std::expected<doc::PathRef, std::string>
path_ref_from_slot(const App& app, const ToolInput& slot, const doc::PathSketch* carried);
// A stored path into a slot: a sketch path as one pick of its sketch, edges as picks where they
// resolve and carried where they do not.
void path_slot_load_ref(const App& app, const doc::PathRef& path, ToolInput& slot);
// `keep_stored_refs` for the edges of a rebuilt path against those of the stored one.
void keep_stored_path(doc::PathRef& path, const doc::PathRef* stored);

// "label: error" when the field does not resolve.
[[nodiscard]] std::optional<std::string> value_field_error_text(const App& app, const ui::ValueField& field);

// Three decimals, trailing zeros and point dropped, never "-0".
[[nodiscard]] std::string format_number_trim(double value);
// Rounded to hundredths (halves away from zero).
[[nodiscard]] inline double round_hundredths(double v) {
  return std::round(v * 100.0) / 100.0;
}
// A coordinate rounded to 4 decimals (halves away from zero), shortest: "1.2346 mm".
[[nodiscard]] std::string format_coordinate_mm(double value);

// One grid row: the label, then a check box bound to the value.
void checkbox_row(const platform::Fonts* fonts, std::string_view label, bool& value);

} // namespace kovra::app::tools::model
