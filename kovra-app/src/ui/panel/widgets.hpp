#pragma once

// Small widgets shared by the browser, the menus and the painted icons: the browser row with its
// eye toggle, the menu row with an icon and a shortcut text, and the arrow of the pictures.

#include <array>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app::ui {

inline constexpr ImU32 kHighlightText = opaque(31, 111, 197);

// Whether Enter or the keypad's Enter went down in this frame (held keys do not repeat).
[[nodiscard]] inline bool enter_key_pressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
         ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
}

// Visibility of a browser row: hidden, shown, or not switchable (no eye drawn).
inline constexpr int kHidden = 0;
inline constexpr int kShown = 1;
inline constexpr int kNotSwitchable = 2;

struct ToggleRowResponse {
  ItemResponse label;
  bool toggle_clicked = false;
};

// In the caller's row: the eye (68 hidden, 67 shown; tooltip "Zobrazit" / "Skrýt") unless the
// row is not switchable, the item's icon, and the label (highlighted: accent text on the hover
// fill). The caller flips the visibility when the toggle was clicked.
ToggleRowResponse hide_show_toggle(const platform::Fonts* fonts, int visibility, IconRef icon,
                                   std::string_view label, bool highlighted);

// A menu row's height, and its icon's size and inset from the row's top.
inline constexpr float kMenuRowHeight = 24.0f;
inline constexpr float kMenuIconSize = 18.0f;
inline constexpr float kMenuIconInset = 3.0f;

// A menu row at least 200 points wide and kMenuRowHeight high: icon, label and the shortcut text
// at the right.
bool menu_item_with_shortcut(const platform::Fonts* fonts, std::string_view label, IconRef icon,
                             std::optional<std::string_view> shortcut);

struct Stroke {
  float width = 1.0f;
  ImU32 colour = 0;
};

// The head of an arrow ending at `to`: (to, base + w, base − w), 0.28 × min(length, 14) long and
// 1.2 times as wide; a degenerate triangle at the point when from = to.
[[nodiscard]] std::array<Point, 3> arrow_head(Point from, Point to);
// The segment and the filled head.
void draw_arrow(ImDrawList& painter, Point from, Point to, Stroke stroke);

} // namespace kovra::app::ui
