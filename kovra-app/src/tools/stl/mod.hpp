#pragma once

// What the mesh (STL) tools share: the mesh of any document body, three computed numbers as the
// texts a step stores, the body a pick carries, and the radio-button rows of their panels. The
// tools themselves live beside this file, one per file (cut, region, combine).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app {
class App;
namespace platform {
struct Fonts;
}
} // namespace kovra::app

namespace kovra::app::tools::stl {

// The body of a face, edge, vertex or body pick; none for any other pick.
[[nodiscard]] std::optional<doc::BodyId> pick_body(const SelectionItem& item);
// The body of the first pick of the slot at that index, when that pick carries one.
[[nodiscard]] std::optional<doc::BodyId> slot_body(std::span<const ToolInput> inputs, std::size_t slot);
// The selection with each face, edge and vertex pick replaced by the pick of its body, each body
// once, other picks left as they are: what a user picked in the view before running a mesh tool
// goes into its body slots.
void selection_as_bodies(App& app);
// Whether the real document has the body and it is a mesh body (false in the demo document).
[[nodiscard]] bool is_mesh_body(const App& app, doc::BodyId body);

// The mesh of a body of the real document: a mesh body's own mesh (sharing its data), an exact
// solid's display triangulation (the triangles the view draws). None in the demo document, for
// a body the document does not have or that holds no engine geometry, and when the triangles do
// not make a mesh.
[[nodiscard]] std::optional<mesh::MeshBody> stl_body_mesh(const App& app, doc::BodyId body);

// The number rounded to that many decimals (halves away from zero) in its shortest decimal form,
// never "-0": (12.3456789, 6) → "12.345679", (9.5, 3) → "9.5".
[[nodiscard]] std::string rounded_text(double v, int decimals);
// Each number rounded to 6 decimals (halves away from zero) in its shortest decimal form: 1 → "1",
// -1 → "-1", 12.3456789 → "12.345679"; never "-0".
[[nodiscard]] std::array<std::string, 3> vec3_texts(const std::array<double, 3>& v);
[[nodiscard]] doc::ExprVec3 vec3_exprs(const std::array<double, 3>& v);

// One grid row: the label, then one radio button per text side by side; the index of the button
// clicked this frame (also of the one already selected), none when no button was clicked.
[[nodiscard]] std::optional<std::size_t> radio_row(const platform::Fonts* fonts, std::string_view label,
                                                   std::span<const std::string_view> texts,
                                                   std::size_t selected);

} // namespace kovra::app::tools::stl

namespace kovra::app {

// A value rounded to 6 decimals in its shortest decimal form, without unit: 20.0 → "20",
// 0.1 + 0.2 → "0.3", 1e-7 → "0".
[[nodiscard]] std::string number_text(double v);
// A length rounded to 3 decimals with " mm": 31.99999 → "32 mm".
[[nodiscard]] std::string mm_text(double v);

} // namespace kovra::app
