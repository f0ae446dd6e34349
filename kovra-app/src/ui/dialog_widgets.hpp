#pragma once

// The widgets the dialogs and the cloud panels share so that they look alike: the large primary
// and secondary dialog buttons, a link drawn as coloured text, the small close button, three
// selectable list rows with a picture, and the gradient band along the bottom of a window.

#include <optional>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app::ui {

inline constexpr ImU32 kAccentDisabled = opaque(157, 189, 226);
inline constexpr ImU32 kSecondaryBorder = opaque(213, 219, 227);
inline constexpr ImU32 kSelectedRow = opaque(196, 220, 246);
inline constexpr ImU32 kHoveredRow = opaque(220, 232, 246);
inline constexpr ImU32 kPreviewBorder = opaque(212, 212, 212);
inline constexpr ImU32 kPreviewPlaceholder = opaque(230, 230, 230);
inline constexpr ImU32 kBackdropBottom = opaque(242, 246, 250);

// The main action of a dialog: white 15-point text on accent blue, at least 320 × 38, corner
// radius 6; a disabled one is the lighter blue and never clicks.
ItemResponse primary_button(const platform::Fonts* fonts, std::string_view text, bool enabled);
// The other action: 14-point main text on white with a 1-point border, at least 320 × 34.
ItemResponse secondary_button(const platform::Fonts* fonts, std::string_view text);
// The buttons of a dialog's button row: 14-point text, at least 96 × 32, corner radius 6; the
// primary one white on accent blue (the lighter blue and never clicking when disabled), the
// other dark text on white with the 1-point border.
ItemResponse row_primary_button(const platform::Fonts* fonts, std::string_view text, bool enabled);
ItemResponse row_secondary_button(const platform::Fonts* fonts, std::string_view text);
// Coloured text without frame; the pointer becomes the hand over it.
ItemResponse link_button(std::string_view text, ImU32 colour);
// The small "x" with the tooltip "Zavřít"; `clicked` is true exactly in the frame it is clicked.
void close_x_button(const platform::Fonts* fonts, bool& clicked);

// A preview image of a tall row, once it is loaded.
struct PreviewImage {
  ImTextureID texture{};
  float width = 0.0f, height = 0.0f;
};

// Selectable rows of height `height` across the available width, with a picture box and the
// label (and a second line under it): the folder picture, the folder tinted accent blue, or the
// file's preview (a grey placeholder with the component picture while it is missing).
ItemResponse icon_list_row(const platform::Fonts* fonts, std::string_view label,
                           std::optional<std::string_view> second_line, bool selected, float height);
ItemResponse icon_list_row_compact(const platform::Fonts* fonts, std::string_view label,
                                   std::optional<std::string_view> second_line, bool selected, float height);
ItemResponse icon_list_row_tall(const platform::Fonts* fonts, std::string_view label,
                                std::optional<std::string_view> second_line, bool selected, float height,
                                const PreviewImage* preview);

// The picture box of a row: a square of side H − 12 without a second line, 56 × (H − 6) with one.
struct RowBox {
  ImVec2 min, max;
};
[[nodiscard]] RowBox icon_list_row_box(ImVec2 row_min, ImVec2 row_max, bool second_line) noexcept;

// A band over the bottom 28 points of the rectangle, transparent at its top, (242, 246, 250) at
// the bottom edge.
void paint_gradient_backdrop(ImDrawList& painter, ImVec2 min, ImVec2 max);

} // namespace kovra::app::ui
