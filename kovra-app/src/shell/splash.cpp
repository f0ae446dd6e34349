/*
 * Reads the branding image into a texture and paints one frame of the start-up screen. A failed
 * load leaves the texture empty, and both the layout and the drawing test that to choose the
 * placeholder box instead. The drawing takes its rectangles from the layout, which depends only on
 * the splash and the window corners. Progress and text are read again on each draw, so a caller
 * animates the screen by changing them between frames.
 */
#include "kovra-app/src/shell/splash.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-core/src/log.hpp"

namespace kovra::app {

namespace {

// A branding image larger than this is not read.
constexpr std::uintmax_t kSplashFileLimit = 64u << 20;

std::expected<platform::Image, std::string> read_image(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The error-code overload reports a missing file as a value instead of throwing, so the caller
  // can log it and go on without an image.
  if (ec)
    return std::unexpected(ec.message());
  if (size > kSplashFileLimit)
    return std::unexpected(std::string("soubor je příliš velký"));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(std::string("soubor nelze otevřít"));
  // Stream-buffer iterators copy the raw bytes, whitespace included; the empty braces are the end
  // iterator.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return platform::decode_image(bytes);
}

} // namespace

Splash load_splash(const std::shared_ptr<platform::TextureStore>& textures) {
  return load_splash_from(assets_dir(), textures);
}

Splash load_splash_from(const std::optional<std::filesystem::path>& assets,
                        const std::shared_ptr<platform::TextureStore>& textures) {
  Splash splash;
  if (!assets)
    return splash;
  const auto path = *assets / "branding" / "splash.jpg";
  auto image = read_image(path);
  if (!image) {
    core::log_warn(kSplashLog, "splash {}: {}", path.string(), image.error());
    return splash;
  }
  splash.texture = platform::Texture(textures, *image, "splash");
  return splash;
}

SplashLayout splash_layout(const Splash& splash, ImVec2 window_min, ImVec2 window_max) {
  SplashLayout l;
  const float ww = window_max.x - window_min.x, wh = window_max.y - window_min.y;
  float bw = 600.0f, bh = 400.0f;
  if (splash.texture) {
    const float iw = static_cast<float>(splash.texture.width()),
                ih = static_cast<float>(splash.texture.height());
    // The smaller ratio keeps the proportions and holds both sides within 60 % of the window. A
    // 1200 x 800 image in a 1000 x 500 window gets min(0.5, 0.375), so it is drawn 450 x 300.
    const float s = std::min(ww * 0.6f / iw, wh * 0.6f / ih);
    bw = iw * s;
    bh = ih * s;
  }
  const ImVec2 centre(window_min.x + ww * 0.5f, window_min.y + wh * 0.5f);
  l.box_min = ImVec2(centre.x - bw * 0.5f, centre.y - bh * 0.5f);
  l.box_max = ImVec2(centre.x + bw * 0.5f, centre.y + bh * 0.5f);
  // The track is 6 points high and ends 28 above the box's bottom edge. In the 600-point
  // placeholder it is 552 wide, so a progress of 0.5 fills 276.
  l.bar_min = ImVec2(l.box_min.x + 24.0f, l.box_max.y - 34.0f);
  l.bar_max = ImVec2(l.box_max.x - 24.0f, l.bar_min.y + 6.0f);
  // A NaN progress draws no fill, as a negative one does.
  const float p = splash.progress > 0.0f ? std::min(splash.progress, 1.0f) : 0.0f;
  l.fill_width = p * (l.bar_max.x - l.bar_min.x);
  l.text_bottom_left = ImVec2(l.bar_min.x, l.bar_min.y - 6.0f);
  return l;
}

void draw_splash(const Splash& splash, ImDrawList& painter, ImVec2 window_min, ImVec2 window_max,
                 const platform::Fonts* fonts) {
  const SplashLayout l = splash_layout(splash, window_min, window_max);
  painter.AddRectFilled(window_min, window_max, IM_COL32(28, 31, 36, 255));
  if (splash.texture) {
    painter.AddImage(splash.texture.id(), l.box_min, l.box_max);
  } else {
    painter.AddRectFilled(l.box_min, l.box_max, IM_COL32(42, 47, 54, 255), 4.0f);
    ImFont* big = fonts ? fonts->get(platform::FontStyle::Regular, 48.0f) : ImGui::GetFont();
    const char* word = "Kovra";
    const ImVec2 size = big->CalcTextSizeA(48.0f, FLT_MAX, 0.0f, word);
    painter.AddText(
        big, 48.0f,
        ImVec2((l.box_min.x + l.box_max.x - size.x) * 0.5f, (l.box_min.y + l.box_max.y - size.y) * 0.5f),
        IM_COL32(255, 255, 255, 255), word);
  }
  painter.AddRectFilled(l.bar_min, l.bar_max, IM_COL32(0, 0, 0, 120), 3.0f);
  if (l.fill_width > 0.0f)
    painter.AddRectFilled(l.bar_min, ImVec2(l.bar_min.x + l.fill_width, l.bar_max.y),
                          IM_COL32(61, 155, 255, 255), 3.0f);
  painter.AddRect(l.bar_min, l.bar_max, IM_COL32(40, 40, 40, 40), 3.0f, 0, 1.0f);
  ImFont* small = fonts ? fonts->get(platform::FontStyle::Regular, 13.0f) : ImGui::GetFont();
  const float h = small->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, splash.text.c_str()).y;
  // AddText places text by its top-left corner, so the measured height is subtracted to make the
  // text end at the anchor above the bar.
  painter.AddText(small, 13.0f, ImVec2(l.text_bottom_left.x, l.text_bottom_left.y - h),
                  IM_COL32(42, 51, 64, 255), splash.text.c_str());
}

} // namespace kovra::app
