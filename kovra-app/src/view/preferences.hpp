#pragma once

// The preferences window "PŘEDVOLBY" and the gear at the bottom right of the view that opens and
// closes it. There is no OK or Cancel: every row edits the App's `Settings` in place and acts from
// then on; the settings are stored with the App's state. The window holds no state of its own
// besides the GUI's memory of its lists.

#include <filesystem>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/app/settings.hpp"

namespace kovra::app {

class App;
namespace platform {
struct Fonts;
struct FrameContext;
} // namespace platform

inline constexpr std::string_view kNoIconPack = "kreslené (bez sady)";
inline constexpr ImU32 kPreferencesInfoColour = IM_COL32(112, 116, 122, 255);

// The description of a mouse preset's gestures, shown over the preset list.
[[nodiscard]] std::string_view mouse_preset_description(MousePreset preset) noexcept;

// The gear: a click inverts `open`; shown selected while it is set.
void settings_gear_button(bool& open);
// The window's content: the title row with its close button (which clears `keep_open`), the ten
// rows and the information text. `assets` is the assets folder the run found, whose "iconpacks"
// the pack list shows.
void preferences_body(bool& keep_open, Settings& settings, const platform::Fonts* fonts,
                      const std::optional<std::filesystem::path>& assets);
void preferences_header(bool& keep_open, const platform::Fonts* fonts);
void preferences_close_button(bool& keep_open);
void preferences_contents(Settings& settings, const platform::Fonts* fonts,
                          const std::optional<std::filesystem::path>& assets);

// The central panel's part: places the gear and, while it is open, the window at the view's
// bottom right; then closes the window when asked, loads a newly chosen icon pack and marks the
// scene dirty when the grid or the edges were switched.
void settings_overlays(App& app, platform::FrameContext& frame);

} // namespace kovra::app
