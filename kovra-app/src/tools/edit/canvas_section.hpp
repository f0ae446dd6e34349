#pragma once

// The canvases of the model browser ("Platná"): one row per canvas step of the working recipe,
// also those after the marker, where the eye hides a canvas in the view (for this run only; the
// document does not change) and a double click reopens the canvas for editing.

#include <cstdint>
#include <string>
#include <vector>

namespace kovra::doc {
struct Document;
}
namespace kovra::app {
class App;
namespace platform {
struct Fonts;
}
} // namespace kovra::app

namespace kovra::app::tools::edit {

struct CanvasRow {
  std::uint64_t step = 0;
  std::string name;
  friend bool operator==(const CanvasRow&, const CanvasRow&) = default;
};

// The canvas steps of the working recipe, in recipe order.
[[nodiscard]] std::vector<CanvasRow> canvas_rows(const doc::Document& doc);

// Shows a hidden canvas again or hides a shown one.
void canvas_toggle_hidden(App& app, std::uint64_t step);
// Asks for the canvas step to be reopened in its editor once the panels of the frame are drawn.
void edit_canvas_row(App& app, std::uint64_t step);

// The section, after the centre-of-mass analyses; nothing in the demo document or without a
// canvas step.
void tree_canvas_section(App& app, const platform::Fonts* fonts);

} // namespace kovra::app::tools::edit
