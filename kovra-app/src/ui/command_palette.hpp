#pragma once

// The command palette: the content of the quick command box that S opens over the 3D view. It
// shows the recently used commands of the mode as a row of buttons, the search field and up to
// ten matching commands with their tool bar category; ArrowUp and ArrowDown move the highlight,
// Enter or a click chooses, Escape closes. Which commands match is decided before (the quick
// search); the palette only draws them and edits its state.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/state/quick_box.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/input.hpp"

namespace kovra::app::ui {

inline constexpr float kPaletteWidth = 260.0f;
inline constexpr std::string_view kPaletteHeading = "ZKRATKY NÁVRHU";
inline constexpr std::string_view kPaletteNoMatch = "Nic nenalezeno";

// What the palette asks of the frame once it is drawn: a command to run, or to be closed.
struct PaletteOutcome {
  std::optional<std::string_view> chosen; // an id of the registry
  bool close = false;
};

// Draws the palette into the current window. `recent` is the recent row (registry entries),
// `matches` the ids the search found, best first; the keys ArrowUp and ArrowDown (consumed so
// the field does not see them), Escape and Enter are read from `input`, as is text typed before
// the field has the keyboard focus.
[[nodiscard]] PaletteOutcome command_palette(const platform::Fonts* fonts, QuickBox& box,
                                             std::span<const CommandEntry* const> recent,
                                             std::span<const std::string_view> matches,
                                             const CommandRegistry& registry, platform::InputFrame* input);

} // namespace kovra::app::ui
