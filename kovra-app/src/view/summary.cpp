// The selection summary and the hover label: the words of the kinds, Czech counting forms and the
// owner names looked up in the body list and the step summaries.

#include "kovra-app/src/view/summary.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/view/command_panel.hpp"

namespace kovra::app {

namespace {

// Singular, the form for 2 to 4, the form for 5 and more; in the order the line lists them.
struct CountRow {
  std::string_view one, few, many;
};
// `one` is also the key: `selection_summary` compares it with the word from `summary_kind_word`,
// so the two spellings must stay identical. A kind whose word has no row here is left out of the
// counts.
constexpr std::array<CountRow, 7> kCountRows{{
    {"plocha", "plochy", "ploch"},
    {"hrana", "hrany", "hran"},
    {"vrchol", "vrcholy", "vrcholů"},
    {"těleso", "tělesa", "těles"},
    {"náčrt", "náčrty", "náčrtů"},
    {"profil", "profily", "profilů"},
    {"konstrukce", "konstrukce", "konstrukcí"},
}};

// The view borrows the name stored in `bodies`, so it must not outlive that list. An unknown id
// gives an empty view.
std::string_view listed_body_name(std::span<const BodyView> bodies, std::uint64_t id) {
  const auto it = std::ranges::find(bodies, id, &BodyView::id);
  return it == bodies.end() ? std::string_view{} : std::string_view{it->name};
}

} // namespace

// The summary names a kind as the command panel's slots do.
std::string_view summary_kind_word(std::uint8_t kind, std::uint8_t sub_kind) noexcept {
  return pick_kind_word(kind, sub_kind);
}

std::string_view origin_element_name(std::uint8_t sub_kind) noexcept {
  static constexpr std::array<std::string_view, 6> kNames{"O", "X", "Y", "Z", "XY", "XZ"};
  // Sub-kinds 0 to 5 index the table; any larger number falls back to the last plane instead of
  // reading past the end.
  return sub_kind < kNames.size() ? kNames[sub_kind] : "YZ";
}

std::optional<std::string> summary_count_part(std::string_view singular, std::size_t n) {
  const auto row = std::ranges::find(kCountRows, singular, &CountRow::one);
  if (row == kCountRows.end())
    return std::nullopt;
  // For "hrana", 1 gives "1 hrana", 3 gives "3 hrany" and 5 gives "5 hran".
  const std::string_view word = n == 1 ? row->one : n <= 4 ? row->few : row->many;
  return fmt::format("{} {}", n, word);
}

// The returned view points into the step's own name and is valid only while `steps` is;
// `sketch_step_name` makes a copy.
std::optional<std::string_view> step_summary_name(std::span<const MockFeature> steps,
                                                  std::uint64_t id) noexcept {
  const auto it = std::ranges::find(steps, id, &MockFeature::id);
  if (it == steps.end())
    return std::nullopt;
  return std::string_view{it->name};
}

std::string sketch_step_name(std::span<const MockFeature> steps, std::uint64_t id) {
  return std::string(step_summary_name(steps, id).value_or("Náčrt"));
}

// Picks the owner list by kind: bodies for faces, edges, vertices and bodies, steps for sketches,
// their parts and construction elements. If the body or the construction step is not found, the
// owner part stays empty and the kind word still shows; a kind not handled here gives an empty
// label.
std::string hover_label(const SelectionItem& hover, std::span<const BodyView> bodies,
                        std::span<const MockFeature> steps) {
  const std::string_view word = summary_kind_word(hover.kind, hover.sub_kind);
  switch (hover.kind) {
  case kSelectionFace:
  case kSelectionEdge:
  case kSelectionVertex:
  case kSelectionBody:
    return fmt::format("{} - {}", listed_body_name(bodies, hover.id), word);
  case kSelectionSketch:
    return sketch_step_name(steps, hover.id);
  case kSelectionRegion:
  case kSelectionSketchLine:
    return fmt::format("{} - {}", sketch_step_name(steps, hover.id), word);
  case kSelectionOrigin:
    return fmt::format("Počátek - {}", origin_element_name(hover.sub_kind));
  case kSelectionConstruction:
    // Named after the step that made the element, as the other kinds are after their owner.
    return fmt::format("{} - {}", step_summary_name(steps, hover.id).value_or(""), word);
  default:
    return {};
  }
}

std::string selection_summary(std::span<const SelectionItem> items, const SelectionItem& hover,
                              std::span<const BodyView> bodies, std::span<const MockFeature> steps) {
  std::string label = hover_label(hover, bodies, steps);
  if (items.empty())
    return label;
  std::string parts;
  // Walks the table rather than the items, so the order of picking has no effect: an edge and then
  // two faces give "2 plochy, 1 hrana".
  for (const CountRow& row : kCountRows) {
    const auto n = static_cast<std::size_t>(std::ranges::count_if(
        items, [&](const SelectionItem& i) { return summary_kind_word(i.kind, i.sub_kind) == row.one; }));
    if (n == 0)
      continue;
    if (!parts.empty())
      parts += ", ";
    // The word comes from the table itself, so the lookup finds its row and the optional holds a
    // value.
    parts += *summary_count_part(row.one, n);
  }
  return fmt::format("Vybráno: {}   {}", parts, label);
}

std::string selection_summary_text(const App& app) {
  if (app.tool_session) {
    // Joins the picks of the tool's slots into one list; an item picked into two slots counts
    // twice.
    std::vector<SelectionItem> picked;
    for (const ToolInput& input : app.tool_session->inputs)
      picked.insert(picked.end(), input.picks.begin(), input.picks.end());
    return selection_summary(picked, app.hover, *app.caches.bodies, *app.caches.steps);
  }
  return selection_summary(app.selection, app.hover, *app.caches.bodies, *app.caches.steps);
}

} // namespace kovra::app
