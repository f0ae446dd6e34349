#pragma once

// The painted pictures every command, step, browser row and sketch glyph falls back to when the
// icon pack has no image for it. Each picture is a pure function from (number, rectangle, tint)
// to a list of shapes in screen points, so the tests read the geometry and colours directly; a
// thin emitter adds the shapes to a GUI draw list. Numbers 0 to 27 are the sketch tool pictures,
// 28 to 70 the command pictures.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

enum class PaintedIcon : std::uint8_t {
  RectTwoPoints = 0,
  RectThreePoints,
  RectCenter,
  CircleCenter,
  CircleTwoPoints,
  CircleThreePoints,
  ArcThreePoints,
  ArcCenter,
  ArcTangent,
  Coincident,
  OnCurve,
  Collinear,
  Concentric,
  Midpoint,
  Fix,
  Parallel,
  Perpendicular,
  Horizontal,
  Vertical,
  Tangent,
  Equal,
  Symmetric,
  Construction,
  Dimensions,
  Constraints,
  Points,
  SketchGrid,
  Snap,
  DataPanel = 28,
  Document,
  Save,
  Undo,
  Redo,
  Sketch,
  Extrude,
  Revolve,
  Hole,
  Box,
  Fillet,
  Chamfer,
  PressPull,
  Combine,
  Split,
  Move,
  Component,
  Joint,
  Plane,
  Axis,
  Point,
  Measure,
  Section,
  InsertMesh,
  Select,
  Orbit,
  Pan,
  Zoom,
  Fit,
  Grid,
  Home,
  First,
  Previous,
  Next,
  Last,
  Settings,
  Solid,
  Mesh,
  Folder,
  Visible,
  Hidden,
  MeshCut,
  Plain = 70,
};
inline constexpr int kPaintedIconCount = 71;
inline constexpr int kFirstCommandIcon = 28;

// A colour premultiplied by alpha, byte per channel, as the panels name their colours.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
// The GUI's straight-alpha form of the colour.
[[nodiscard]] constexpr ImU32 to_imu32(Rgba c) noexcept {
  return ui::premul(c.r, c.g, c.b, c.a);
}

using ui::Point;

// Shapes of a picture, in screen points; a width of 0 or a colour with alpha 0 leaves that part out.
struct IconLine {
  Point a, b;
  float width = 1.0f;
  Rgba colour;
  friend bool operator==(const IconLine&, const IconLine&) = default;
};
struct IconPolyline {
  std::vector<Point> points;
  float width = 1.0f;
  Rgba colour;
  friend bool operator==(const IconPolyline&, const IconPolyline&) = default;
};
struct IconPolygon {
  std::vector<Point> points;
  Rgba fill;
  float outline_width = 0.0f;
  Rgba outline;
  friend bool operator==(const IconPolygon&, const IconPolygon&) = default;
};
// The outline is centred on the edge; the corner radius is in points and not scaled.
struct IconRect {
  Point min, max;
  Rgba fill;
  float outline_width = 0.0f;
  Rgba outline;
  float radius = 0.0f;
  friend bool operator==(const IconRect&, const IconRect&) = default;
};
struct IconCircle {
  Point centre;
  float radius = 0.0f;
  Rgba fill;
  float outline_width = 0.0f;
  Rgba outline;
  friend bool operator==(const IconCircle&, const IconCircle&) = default;
};
struct IconEllipse {
  Point centre;
  float rx = 0.0f, ry = 0.0f;
  Rgba fill;
  float outline_width = 0.0f;
  Rgba outline;
  friend bool operator==(const IconEllipse&, const IconEllipse&) = default;
};
// A line with a filled head at `to`, drawn by draw_arrow.
struct IconArrow {
  Point from, to;
  float width = 1.0f;
  Rgba colour;
  friend bool operator==(const IconArrow&, const IconArrow&) = default;
};
using IconShape =
    std::variant<IconLine, IconPolyline, IconPolygon, IconRect, IconCircle, IconEllipse, IconArrow>;
using IconShapes = std::vector<IconShape>;

// The target rectangle of a picture, GUI points, y downwards.
struct IconFrame {
  Point min, max;
  [[nodiscard]] float width() const noexcept { return max[0] - min[0]; }
  [[nodiscard]] float height() const noexcept { return max[1] - min[1]; }
  // Unit coordinates (u, v) in 0..1, each axis scaled on its own.
  [[nodiscard]] Point at(float u, float v) const noexcept {
    return {min[0] + u * width(), min[1] + v * height()};
  }
  // The stroke unit: a fourteenth of the width, never below one point.
  [[nodiscard]] float stroke_unit() const noexcept;
};

// The ink colours of the command pictures; a tint replaces all three.
struct IconPalette {
  Rgba accent{43, 124, 211, 255};
  Rgba base{96, 102, 112, 255};
  Rgba highlight{232, 138, 26, 255};
};
[[nodiscard]] IconPalette icon_palette(std::optional<Rgba> tint);
// The ink colours of the tool pictures (a darker grey than the command pictures').
[[nodiscard]] IconPalette tool_icon_palette(std::optional<Rgba> tint);

// Fixed colours of the pictures, which a tint leaves alone.
inline constexpr Rgba kIconLight{200, 212, 226, 255};
inline constexpr Rgba kIconPale{230, 236, 243, 255};
inline constexpr Rgba kIconShade{168, 184, 204, 255};
inline constexpr Rgba kIconWhite{255, 255, 255, 255};
inline constexpr Rgba kIconPlaneFill{246, 210, 156, 255};
inline constexpr Rgba kIconSectionFace{232, 178, 122, 255};
inline constexpr Rgba kIconRuler{243, 217, 107, 255};
inline constexpr Rgba kIconFolderFill{242, 201, 107, 255};
inline constexpr Rgba kIconFolderOutline{184, 138, 42, 255};
inline constexpr Rgba kIconHiddenGrey{176, 176, 176, 255};
inline constexpr Rgba kIconSnapGrey{168, 168, 168, 255};

// The colour with all four channels scaled (the 70 % accent of Combine), rounded.
[[nodiscard]] Rgba scale_colour(Rgba c, float k);

// Points on a circle or arc of the tool pictures, unit coordinates: point k of n + 1 is
// (cu + r cos a_k, cv − r sin a_k), a_k = a0 + k (a1 − a0) / n; growing angles turn
// counter-clockwise on the screen.
[[nodiscard]] std::vector<Point> tool_icon_points(float cu, float cv, float r, float a0, float a1, int n);

// The shapes of a picture, back to front. Numbers 71 and above give nothing.
[[nodiscard]] IconShapes command_icon_shapes(const IconFrame& frame, PaintedIcon icon,
                                             std::optional<Rgba> tint);
// The tool pictures 0 to 27; other numbers give nothing.
[[nodiscard]] IconShapes tool_icon_shapes(const IconFrame& frame, PaintedIcon icon, std::optional<Rgba> tint);

// Adds the shapes to the draw list in order.
void emit_icon_shapes(ImDrawList& painter, const IconShapes& shapes);

// Paints the picture into the rectangle; below 28 through draw_tool_icon.
void draw_command_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, PaintedIcon icon,
                       std::optional<Rgba> tint = std::nullopt);
void draw_tool_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, PaintedIcon icon,
                    std::optional<Rgba> tint = std::nullopt);

} // namespace kovra::app
