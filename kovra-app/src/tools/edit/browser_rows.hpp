#pragma once

// Two small rows that neighbouring panels draw: the heading row of the model browser's plain
// sections (a row without an eye, after the space an eye would take), and the three origin-plane
// buttons of the sketch command's plane choice.

#include <cstdint>
#include <string_view>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"

namespace kovra::app::tools::edit {

// In the caller's horizontal layout: 18 points of space, then the browser row with the icon and
// the text, never with an eye; its toggle result is always false.
ui::ToggleRowResponse browser_heading_row(const platform::Fonts* fonts, const ui::IconRef& icon,
                                          std::string_view text);

// "XY", "XZ", "YZ" (0, 1, 2) on one row, the one equal to the choice selected; a click on another
// writes its value into the choice, a click on the selected one changes nothing.
void origin_plane_choice_rows(std::uint8_t& choice);

} // namespace kovra::app::tools::edit
