/*
 * Finds the DejaVu files on disk, bakes them into an ImGui atlas at a fixed set of sizes and picks
 * the nearest baked size when a font is asked for. Missing files are no error: every slot then
 * falls back to another font. `FontBaker` runs the same baking on a thread, and its result may be
 * read only after `join`.
 */
#include "kovra-app/src/platform/fonts.hpp"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "kovra-app/src/platform/font_baker.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app::platform {

namespace {

// Basic Latin, Latin-1, Latin Extended-A, general punctuation (dashes, quotes, ellipsis),
// arrows and the mathematical minus, multiplication and degree signs.
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x205E, 0x2190,
                                0x21FF, 0x2212, 0x2212, 0x2300, 0x23FF, 0};

// The walk is bounded so that a huge or deep tree cannot hold up the start: it ends at entry
// 20,001 or at the first entry more than six folders below the root. File system errors end it as
// well, without throwing.
std::optional<std::filesystem::path> search_folder(const std::filesystem::path& root, std::string_view name) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec))
    return std::nullopt;
  std::filesystem::recursive_directory_iterator it(
      root, std::filesystem::directory_options::skip_permission_denied, ec);
  int visited = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (++visited > 20000 || it.depth() > 6)
      break;
    if (it->path().filename() == name && it->is_regular_file(ec))
      return it->path();
  }
  return std::nullopt;
}

} // namespace

// The comparison is strict, so a tie goes to the smaller size: 15 lies as near to 14 as to 16 and
// gets 14. An empty slot falls back to the regular face of that size.
ImFont* Fonts::get(FontStyle style, float size) const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kFontSizes.size(); ++i) {
    if (std::fabs(kFontSizes[i] - size) < std::fabs(kFontSizes[best] - size))
      best = i;
  }
  ImFont* f = baked[static_cast<std::size_t>(style)][best];
  return f ? f : baked[0][best];
}

std::optional<std::filesystem::path> find_font_file(std::string_view file_name) {
  const std::filesystem::path usual = std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file_name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(usual, ec))
    return usual;
  if (auto p = search_folder("/usr/share/fonts", file_name))
    return p;
  if (const char* home = std::getenv("HOME"); home && *home) {
    if (auto p = search_folder(std::filesystem::path(home) / ".local" / "share" / "fonts", file_name))
      return p;
  }
  return std::nullopt;
}

Fonts bake_fonts(ImFontAtlas& atlas) {
  Fonts fonts;
  const auto regular = find_font_file("DejaVuSans.ttf");
  const auto bold = find_font_file("DejaVuSans-Bold.ttf");
  if (!regular) {
    core::log_warn("kovra_app::platform", "pismo DejaVu Sans nenalezeno, pouzije se vestavene");
    ImFont* builtin = atlas.AddFontDefault();
    for (auto& style : fonts.baked)
      style.fill(builtin);
    atlas.Build();
    return fonts;
  }
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  auto add = [&](const std::filesystem::path& file, float size) {
    return atlas.AddFontFromFileTTF(file.c_str(), size, &config, kGlyphRanges);
  };
  // The default font (the first one added) is the regular face at the body size.
  ImFont* body = add(*regular, kDefaultFontSize);
  // The body font is reused at its own size instead of being added twice. Without the bold file,
  // bold slots point to the regular fonts.
  for (std::size_t i = 0; i < kFontSizes.size(); ++i) {
    fonts.baked[0][i] = kFontSizes[i] == kDefaultFontSize ? body : add(*regular, kFontSizes[i]);
    fonts.baked[1][i] = bold ? add(*bold, kFontSizes[i]) : fonts.baked[0][i];
  }
  fonts.dejavu = body != nullptr;
  atlas.Build();
  return fonts;
}

FontBaker::FontBaker(ImFontAtlas& atlas) {
  try {
    thread_ = std::thread([this, &atlas] { fonts_ = bake_fonts(atlas); });
  } catch (const std::system_error&) {
    fonts_ = bake_fonts(atlas);
  }
}

// Destroying a `std::thread` that is still joinable ends the program, so an owner that never
// called `join` waits here.
FontBaker::~FontBaker() {
  if (thread_.joinable())
    thread_.join();
}

// A repeated call finds nothing to wait for and gives the same fonts again.
Fonts FontBaker::join() {
  if (thread_.joinable())
    thread_.join();
  return fonts_;
}

} // namespace kovra::app::platform
