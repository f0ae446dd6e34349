#pragma once

// The interface fonts: DejaVu Sans and DejaVu Sans Bold baked into the GUI's font atlas at every
// size the panels use, with the Latin Extended-A range so that Czech letters are drawn. Without
// the font files the GUI's built-in font is used and a warning is logged.

#include <array>
#include <filesystem>
#include <optional>

struct ImFont;
struct ImFontAtlas;

namespace kovra::app::platform {

enum class FontStyle : unsigned char { Regular = 0, Bold = 1 };

// The sizes in points that are baked; a request for another size gets the nearest one.
inline constexpr std::array<float, 13> kFontSizes = {10.0f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f,
                                                     14.0f, 16.0f, 17.0f, 20.0f, 24.0f, 48.0f};
inline constexpr float kDefaultFontSize = 13.0f;

struct Fonts {
  std::array<std::array<ImFont*, kFontSizes.size()>, 2> baked{};
  bool dejavu = false; // false: only the GUI's built-in font is there

  [[nodiscard]] ImFont* get(FontStyle style, float size) const;
};

// The folder file of a DejaVu face ("DejaVuSans.ttf"), searched in the system's and the user's
// fonts folders.
[[nodiscard]] std::optional<std::filesystem::path> find_font_file(std::string_view file_name);

// Adds the fonts to the atlas (the regular face at kDefaultFontSize first, as the default font)
// and builds it.
[[nodiscard]] Fonts bake_fonts(ImFontAtlas& atlas);

} // namespace kovra::app::platform
