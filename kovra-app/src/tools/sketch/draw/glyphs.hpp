#pragma once

// The glyphs of the geometric constraints: a small square with the constraint's icon beside the
// geometry it binds, stacked to the right where several meet at one spot, and the least crowded
// of a constraint's anchors chosen. Placement depends only on the sketch, the camera and the
// viewport, so picking a glyph hits exactly what is drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
// A geometric constraint's glyph before it is placed: its icon and the screen positions of those
// of its anchors that have one, in anchor order.
struct GlyphAnchors {
  std::size_t constraint = 0;
  ui::IconRef icon;
  std::array<ScreenPos, 3> at{};
  std::uint8_t count = 0;
};
// None for the dimension kinds.
[[nodiscard]] std::optional<GlyphAnchors>
constraint_glyph_anchors(const SketchSession& session, const SketchProjection& proj, std::size_t constraint);
// Glyphs whose anchors lie closer than this many pixels stack on each other.
inline constexpr float kGlyphSpotRadius = 3.0f;
// The cell of the anchors' grid (cells of twice the radius) that a screen coordinate falls in, and
// the hash key of a cell: the placement and the view cache's search for glyphs that may stack
// share them.
[[nodiscard]] std::int64_t glyph_spot_cell(double v) noexcept;
[[nodiscard]] std::uint64_t glyph_spot_key(std::int64_t x, std::int64_t y) noexcept;
// The glyphs named by `order` placed in that order, each stacked only on those placed before it
// here, appended to `out`; a glyph without anchors is left out. Glyphs whose anchors all lie
// 3 pixels or more from every anchor of the others are placed alike in any company.
void place_glyph_sequence(std::span<const GlyphAnchors> glyphs, std::span<const std::uint32_t> order,
                          std::vector<GlyphPlacement>& out);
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
struct SketchViewCache;
// Every glyph, red-bordered when its constraint failed, blue when hovered or selected; with the
// session's view cache when the frame has already checked it (`checked_view_cache`).
void draw_constraint_glyphs(ImDrawList& painter, const SketchSession& session, const SketchProjection& proj,
                            SketchViewCache* checked = nullptr);

} // namespace kovra::app::tools::sketch
