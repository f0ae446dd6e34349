#pragma once

// The splash screen shown instead of the panels while start-up work runs in the first frames:
// the branding image (or a placeholder box with the word "Kovra"), a progress bar and a status
// line. Start-up feeds it progress and text and drops it when the work is done.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/texture.hpp"

namespace kovra::app {

inline constexpr std::string_view kSplashLog = "kovra_app::splash";

// Reads "branding/splash.jpg" of the assets folder; an unreadable or undecodable file logs
// "splash ·: ·" and gives a splash without image; no assets folder gives one silently.
[[nodiscard]] Splash load_splash(const std::shared_ptr<platform::TextureStore>& textures);
[[nodiscard]] Splash load_splash_from(const std::optional<std::filesystem::path>& assets,
                                      const std::shared_ptr<platform::TextureStore>& textures);

// Where one frame of the splash puts its parts (GUI points).
struct SplashLayout {
  ImVec2 box_min, box_max; // the image, or the placeholder box
  ImVec2 bar_min, bar_max; // the progress track
  float fill_width = 0.0f; // the filled part, from the bar's left edge
  ImVec2 text_bottom_left; // anchor of the status line
};
[[nodiscard]] SplashLayout splash_layout(const Splash& splash, ImVec2 window_min, ImVec2 window_max);

// Paints the splash over the window rectangle.
void draw_splash(const Splash& splash, ImDrawList& painter, ImVec2 window_min, ImVec2 window_max,
                 const platform::Fonts* fonts);

} // namespace kovra::app
