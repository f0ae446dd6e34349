#pragma once

// The glyphs of the geometric constraints: a small square with the constraint's icon beside the
// geometry it binds, stacked to the right where several meet at one spot, and the least crowded
// of a constraint's anchors chosen. Placement depends only on the sketch, the camera and the
// viewport, so picking a glyph hits exactly what is drawn.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app::tools::sketch {

struct GlyphPlacement {
  std::size_t constraint = 0;
  ScreenPos centre{};
  ui::IconRef icon;
};

// The point a glyph of an entity hangs on: a point itself, a line's middle, a circle's point at
// 45°, an arc's middle, a spline's middle through-point; none for anything else.
[[nodiscard]] std::optional<Vec2> entity_glyph_anchor(const SketchSession& session, SkId id);
// One placement for each geometric constraint with an anchor on the screen, in constraint order.
[[nodiscard]] std::vector<GlyphPlacement> place_constraint_glyphs(const SketchSession& session,
                                                                  const SketchProjection& proj);
// The painted picture of a glyph id ("c_coincident" 9 … "c_symmetric" 21), 255 for other ids.
[[nodiscard]] std::uint8_t glyph_icon_kind(std::string_view glyph_id) noexcept;
// The icon of a glyph id: the painted picture of its kind, else the pack's image or picture 33.
[[nodiscard]] ui::IconRef glyph_icon(std::string_view glyph_id) noexcept;

// The 16 × 16 glyph square with its icon inset by one point.
void draw_glyph_square(ImDrawList& painter, ImVec2 min, ui::IconRef icon, ImU32 fill, ImU32 border,
                       float width);
// Every glyph, red-bordered when its constraint failed, blue when hovered or selected.
void draw_constraint_glyphs(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj);

} // namespace kovra::app::tools::sketch
