#pragma once

// The line at the bottom right of the view: how many faces, edges, vertices, bodies, sketches,
// profiles and construction elements are selected (or, while a tool runs, picked into its slots),
// followed by a label of what lies under the cursor ("Vybráno: 2 plochy, 1 hrana   Těleso 1 -
// vrchol").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-app/src/app/doc/body_view.hpp"
#include "kovra-app/src/app/doc/selection.hpp"

namespace kovra::app {

class App;

// The word of an item's kind ("plocha", "osa počátku"); origin elements by their sub-kind.
[[nodiscard]] std::string_view summary_kind_word(std::uint8_t kind, std::uint8_t sub_kind) noexcept;
// The name of an origin element by its sub-kind: "O", "X", "Y", "Z", "XY", "XZ", any other "YZ".
[[nodiscard]] std::string_view origin_element_name(std::uint8_t sub_kind) noexcept;
// n with the word of its count: "1 vrchol", "4 vrcholy", "5 vrcholů"; none for a word outside the
// count table.
[[nodiscard]] std::optional<std::string> summary_count_part(std::string_view singular, std::size_t n);
// The name of the step with that id in the step summaries, or none.
[[nodiscard]] std::optional<std::string_view> step_summary_name(std::span<const MockFeature> steps,
                                                                std::uint64_t id) noexcept;
// A sketch's name: its step's, or "Náčrt" when the step is gone.
[[nodiscard]] std::string sketch_step_name(std::span<const MockFeature> steps, std::uint64_t id);

// The hover label and the whole line, over the lists they read.
[[nodiscard]] std::string hover_label(const SelectionItem& hover, std::span<const BodyView> bodies,
                                      std::span<const MockFeature> steps);
[[nodiscard]] std::string selection_summary(std::span<const SelectionItem> items, const SelectionItem& hover,
                                            std::span<const BodyView> bodies,
                                            std::span<const MockFeature> steps);
// The line of this frame: the tool's picks slot by slot while a tool runs, else the selection.
[[nodiscard]] std::string selection_summary_text(const App& app);

} // namespace kovra::app
