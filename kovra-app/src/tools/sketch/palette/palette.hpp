#pragma once

// The sketch palette: the floating panel beside the open sketch that says which tool is active and
// what it expects, holds the tool's options, the six view and input switches with the grid step,
// what the selection allows, the solver's verdict and the button that finishes the sketch. Also
// the switch chip and the form rows the sketch's floating panels share.

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app::tools::sketch {

// The palette's title of a tool ("Výběr", "Obdélník třemi body", "Kóta" …).
[[nodiscard]] std::string_view sketch_tool_title(SketchToolKind kind) noexcept;
// What the tool expects next; the mirror and the circular pattern say more in their second stage.
[[nodiscard]] std::string_view sketch_tool_hint(SketchToolKind kind, bool second_stage) noexcept;

// The solver's verdict as the status line shows it.
struct SketchStatusLine {
  std::string text;
  ImU32 colour = 0;
  bool strong = false;
  friend bool operator==(const SketchStatusLine&, const SketchStatusLine&) = default;
};
[[nodiscard]] SketchStatusLine sketch_status_line(const SketchSolveState& solve);

// The status line with the session's message below it (red for an error, grey for a note).
void sketch_status_text(const platform::Fonts* fonts, const SketchSession& session);

// The palette's content in a column 236 points wide; the display switches and the grid step are
// edited in place, and `finish` is set when "Dokončit náčrt" is clicked.
void sketch_palette_panel(const platform::Fonts* fonts, SketchSession& session, bool& finish);

// A 112 × 24 switch with a tool picture and a label; a click flips `on` before the chip is
// painted, so the chip shows the new state in the frame of the click.
ui::ItemResponse toggle_chip(const platform::Fonts* fonts, bool& on, std::uint8_t painted_icon,
                             std::string_view label);

// One row of a two-column form: the label, then a single-line field editing `text`, 130 points
// wide and named by `id` in the first form, 90 points wide in the second. True when the text
// changed in this frame.
bool form_row_with_id(const platform::Fonts* fonts, std::string_view label, std::string& text,
                      std::string_view id);
bool form_row(const platform::Fonts* fonts, std::string_view label, std::string& text);

} // namespace kovra::app::tools::sketch
