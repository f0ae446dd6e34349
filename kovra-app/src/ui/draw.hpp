#pragma once

// The painting layer under every panel: colours as the panels name them (premultiplied by alpha)
// turned into the GUI's straight-alpha colours, the interface fonts by size, the start of a row of
// a two-column grid, and the shapes the GUI cannot draw by itself (dashed polylines, ellipses,
// filled polygons of any shape, one triangle mesh as one shape). Each shape is a pure point
// generator, which the tests check, and a thin emitter onto a draw list.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"

namespace kovra::app::ui {

using Point = std::array<float, 2>; // GUI points, y downwards

// A colour premultiplied by alpha, as the panels give their colours, in the GUI's straight-alpha
// form: each channel × 255 / a, rounded and clamped to 255 (frame fills such as (247, 247, 248,
// 240) carry channels above their alpha); a = 0 is transparent. The one conversion of colours.
[[nodiscard]] constexpr ImU32 premul(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) noexcept {
  if (a == 0)
    return 0;
  const auto straight = [a](std::uint8_t c) -> ImU32 {
    const unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
    return v > 255u ? 255u : v;
  };
  return IM_COL32(straight(r), straight(g), straight(b), a);
}
// An opaque colour.
[[nodiscard]] constexpr ImU32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return premul(r, g, b, 255);
}

// The shared colours of the panels.
inline constexpr ImU32 kTextColour = opaque(48, 51, 56);
inline constexpr ImU32 kGreyText = opaque(112, 116, 122);
inline constexpr ImU32 kAccent = opaque(31, 111, 197);
inline constexpr ImU32 kHoverFill = opaque(220, 232, 246);
inline constexpr ImU32 kErrorRed = opaque(192, 42, 34);
inline constexpr ImU32 kInvalidFieldFill = opaque(251, 228, 226);

// A colour in the form the GUI's style colour stack takes.
[[nodiscard]] inline ImVec4 colour_vec(ImU32 c) {
  return ImGui::ColorConvertU32ToFloat4(c);
}
// An opaque colour of channels 0 … 255 in the form of the GUI's style colours.
[[nodiscard]] inline ImVec4 rgb_vec(int r, int g, int b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}
// A point in the GUI's own vector type.
[[nodiscard]] inline ImVec2 im_vec(Point p) {
  return {p[0], p[1]};
}

// Text sizes of the panels (GUI points).
inline constexpr float kRowLabelSize = 12.5f;
inline constexpr float kMenuLabelSize = 13.0f;
inline constexpr float kPanelTitleSize = 12.0f;
inline constexpr float kHintSize = 11.5f;

// The interface font of a size, the bold face for strong text, while the scope lives. Without
// fonts (a caller that has none) the current font stays.
class FontScope {
public:
  FontScope(const platform::Fonts* fonts, float size, bool strong = false);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

private:
  bool pushed_ = false;
};

// The start of one row of a two-column grid (the command panel's grid and the like): the label
// in the left cell at the row label size, then the right cell, where the row's control goes.
// Every row widget starts its row here and so ends the one before. Outside a grid the control
// follows the label on the same line.
void grid_row_begin(const platform::Fonts* fonts, std::string_view label);

// The outline of check boxes and radio buttons (the panels' outline grey): the light theme draws
// their boxes white without a border, which on the near-white panels cannot be told apart.
inline constexpr ImU32 kCheckOutline = opaque(150, 154, 160);

// The GUI's check box and radio buttons with that outline; they answer as the GUI's own do.
bool checkbox(const char* label, bool* value);
bool radio_button(const char* label, bool active);

// Dashes along a polyline, measured along its whole length from the first point: `dash` drawn,
// `gap` left out, the last dash cut at the last point. A dash that runs over a corner bends with
// it, so each dash is a polyline of its own. Nothing for fewer than two points or no length.
[[nodiscard]] std::vector<std::vector<Point>> dash_polyline(std::span<const Point> points, float dash,
                                                            float gap);
void draw_dashed_polyline(ImDrawList& painter, std::span<const Point> points, float dash, float gap,
                          ImU32 colour, float width);

// The outline of an ellipse with radii rx and ry about a centre, `segments` points, counter-
// clockwise on screen from the rightmost point (at least 3).
[[nodiscard]] std::vector<Point> ellipse_points(Point centre, float rx, float ry, int segments);
// Outline and fill of an ellipse; a colour of 0 leaves that part out.
void draw_ellipse(ImDrawList& painter, Point centre, float rx, float ry, ImU32 fill, ImU32 stroke,
                  float width, int segments = 48);

// Triangles (index triples) that fill a simple polygon of any shape and either orientation (ear
// clipping); empty for fewer than three points or a polygon that does not close into triangles.
[[nodiscard]] std::vector<std::uint32_t> polygon_triangles(std::span<const Point> points);
// A closed polygon filled and outlined; a colour of 0 leaves that part out.
void draw_polygon(ImDrawList& painter, std::span<const Point> points, ImU32 fill, ImU32 stroke, float width);

struct MeshVertex {
  Point pos;
  ImU32 colour = 0;
};
// A triangle mesh added to the draw list as one shape (the GUI's reserved primitive), each
// vertex with its own colour. Indices that name no vertex drop their triangle; a mesh too large
// for the GUI's 16-bit indices goes in batches.
void draw_mesh(ImDrawList& painter, std::span<const MeshVertex> vertices,
               std::span<const std::uint32_t> indices);

} // namespace kovra::app::ui
