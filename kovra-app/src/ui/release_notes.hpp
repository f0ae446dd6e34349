#pragma once

// The notes of a new version as the update prompt shows them: plain text with a light markup of
// "## " headings, "- " bullet items and "**" emphasis marks, turned into labels line by line
// (top-level "# " headings are left out, emphasis marks are dropped), and a label made of
// coloured runs for the version change.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"

namespace kovra::app::ui {

// One line of the notes as it is shown; blank lines and "# " headings give none.
struct NoteLine {
  enum class Kind : std::uint8_t { Heading, Bullet, Text };
  Kind kind = Kind::Text;
  std::string text;
  friend bool operator==(const NoteLine&, const NoteLine&) = default;
};
[[nodiscard]] std::vector<NoteLine> release_note_lines(std::string_view notes);

// The notes top to bottom in the current window.
void release_notes_ui(const platform::Fonts* fonts, std::string_view notes);
// One bullet item: a blue dot in a 10 × 16 box, then the wrapped text.
void release_notes_bullet_ui(const platform::Fonts* fonts, std::string_view text);

// A run of a label with its own colour.
struct TextRun {
  std::string text;
  ImU32 colour = 0;
};
// The runs one after the other as one label, broken between words where it is wider than the
// area.
void add_rich_label(std::span<const TextRun> runs);

} // namespace kovra::app::ui
