#pragma once

// The three widgets the saving and moving dialogs are built from, so that they look and behave
// alike: a wrapped message label, a one-line name field that submits on Enter, and a row of
// dialog buttons with the primary one at the right end. They keep nothing between frames and
// report what the user did through their results.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app::platform {
struct Fonts;
}

namespace kovra::app {

// Whether the text is empty or Unicode white space only (a byte that does not decode is not).
[[nodiscard]] bool text_is_blank(std::string_view text);
// The message of a dialog: 14 points, dark text, wrapped at the available width.
void save_dialog_heading(const platform::Fonts* fonts, std::string_view text);
// A one-line field over the available width editing `text` in place; it takes the keyboard
// focus whenever no widget holds it (except in the frame it lost it). True in the frame Enter
// confirmed it with a text that is not blank.
bool dialog_text_field(const platform::Fonts* fonts, std::string& text);
// 12 points of space, then one right-aligned row of buttons: the first label is the primary
// button (enabled by the flag) at the right end, each following one to the left of the one
// before. The position of the button clicked in this frame.
[[nodiscard]] std::optional<std::size_t> dialog_button_row(const platform::Fonts* fonts,
                                                           std::initializer_list<std::string_view> labels,
                                                           bool primary_enabled);

} // namespace kovra::app
