#pragma once

// What a frame drew, read back from the GUI's draw data after the frame: the texts (glyph quads
// mapped back to their characters through the font atlas) with their rectangles, and the fill
// colour of solid shapes at a point or of an area. Tests find widgets by what the user sees.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace kovra::app::test {

struct DrawnRect {
  ImVec2 min, max;
  [[nodiscard]] ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  [[nodiscard]] bool contains(ImVec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
};

// One line of text as drawn: the characters in order, blanks put back from the gaps between
// glyphs, the rectangle of its glyphs and the colour of its first glyph.
struct DrawnText {
  std::string text;
  DrawnRect rect;
  ImU32 colour = 0;
  const ImDrawList* list = nullptr; // of the window that drew it
  const ImFont* font = nullptr;     // of its glyphs (a change of font starts a new line)
};

// The texts of the last rendered frame of the current GUI context, in drawing order.
[[nodiscard]] std::vector<DrawnText> drawn_texts();
// The texts of one draw list as it stands: inside a frame, a window's list holds what it drew in
// the last frame until the window begins again.
[[nodiscard]] std::vector<DrawnText> drawn_texts_in(const ImDrawList& list);
// The first drawn line whose text is exactly `text`.
[[nodiscard]] std::optional<DrawnText> find_text(std::string_view text);
// All drawn lines joined by line breaks (for failure messages).
[[nodiscard]] std::string all_drawn_text();

// The colour of the topmost solid shape (no texture, one colour) covering the point, within its
// clip rectangle.
[[nodiscard]] std::optional<ImU32> fill_at(ImVec2 point);
// Whether a solid shape of exactly `colour` is topmost somewhere in the square of `half_size` points
// around `centre` (more than a speck of it: 0.01 square points), each shape within its clip
// rectangle. It is fill_at over a small box, computed exactly from the triangles rather than
// sampled: an anti-aliased line's solid core is under a point wide and the processor's approximate
// square root and the font's rounding move it by a fraction of a point, so a probe looks around
// where the shape is drawn, never at one computed point.
[[nodiscard]] bool fill_near(ImVec2 centre, float half_size, ImU32 colour);
// The bounds of all solid triangles of exactly that colour.
[[nodiscard]] std::optional<DrawnRect> rect_of_fill(ImU32 colour);
// The same within one draw list as it stands (a window's, as drawn_texts_in reads it).
[[nodiscard]] std::optional<DrawnRect> rect_of_fill_in(const ImDrawList& list, ImU32 colour);

} // namespace kovra::app::test
