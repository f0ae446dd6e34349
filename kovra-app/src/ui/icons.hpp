#pragma once

// Drawing a command's icon: the icon pack's image for its id when the loaded pack has one, else
// the painted picture whose number travels with the id; and the square icon button of the bars.

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/iconpack/painted_icons.hpp"

namespace kovra::app::ui {

// An icon as the command table, the timeline and the browser name it: the pack's id (empty: the
// painted picture always) and the painted picture's number.
struct IconRef {
  std::string_view id;
  PaintedIcon painted = PaintedIcon::Plain;
};

// Ids whose pack images are drawn from their central part (texture coordinates 0.2 to 0.8): the
// sketch tools and constraints, which packs draw with a wide margin, except these.
[[nodiscard]] bool icon_uses_central_part(std::string_view id) noexcept;
// The image tint: (110, 110, 110, 110) when the caller passes a tint, white otherwise.
[[nodiscard]] ImU32 icon_image_tint(bool tinted) noexcept;

// Draws the icon into the rectangle.
void icon_for_command(ImDrawList& painter, ImVec2 min, ImVec2 max, IconRef icon,
                      std::optional<Rgba> tint = std::nullopt);

// What an interactive item did this frame.
struct ItemResponse {
  bool clicked = false;
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool hovered = false;
  ImVec2 min{}, max{};
};

// Fills of the icon button.
inline constexpr ImU32 kIconButtonSelected = opaque(198, 220, 246);
inline constexpr ImU32 kIconButtonHovered = opaque(220, 232, 246);

// A square button of `size` with the icon inset by a tenth of the size; selected and hovered
// buttons are filled (corner radius 3); the hover text shows as a tooltip. `id` names the button
// among its siblings.
ItemResponse icon_button(std::string_view id, IconRef icon, float size, bool selected,
                         std::string_view hover_text);

} // namespace kovra::app::ui
