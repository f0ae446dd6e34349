/*
 * Converts between encoded images and RGBA pixels through stb, reporting failures as Czech
 * messages in `std::expected` rather than by exceptions of its own. Decoding checks the size
 * before it unpacks any pixels, and both writers first check that the buffer matches the stated
 * dimensions, since stb reads it by those alone.
 */
#include "kovra-app/src/platform/image.hpp"

#include <algorithm>
#include <cctype>
#include <climits>

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

namespace kovra::app::platform {

namespace {

// The product is taken in 64 bits: 30,000 × 30,000 × 4 is 3.6 billion, more than an `int` holds.
bool shape_ok(const Image& image) {
  if (image.width <= 0 || image.height <= 0)
    return false;
  const auto need = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 4u;
  return need == image.rgba.size();
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

} // namespace

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
  // stb takes the length as an `int`, so a longer input must be refused before the casts below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(std::string("obrázek je prázdný nebo příliš velký"));
  int w = 0, h = 0, channels = 0;
  // This reads just the header, so an oversized image is refused before memory for its pixels is
  // allocated.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels))
    return std::unexpected(fmt::format("obrázek nelze dekódovat: {}", stbi_failure_reason()));
  if (w <= 0 || h <= 0 || w > kImageSideLimit || h > kImageSideLimit)
    return std::unexpected(fmt::format("obrázek {}×{} je mimo povolenou velikost", w, h));
  // The final 4 makes stb deliver RGBA whatever the file holds; `channels` still receives the
  // file's own count and must not be used for the buffer size.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels)
    return std::unexpected(fmt::format("obrázek nelze dekódovat: {}", stbi_failure_reason()));
  Image image{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(pixels);
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  if (!shape_ok(image))
    return std::unexpected(std::string("špatná velikost snímku"));
  std::vector<std::uint8_t> out;
  if (!stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, image.rgba.data(),
                              image.width * 4))
    return std::unexpected(std::string("kódování PNG selhalo"));
  return out;
}

std::expected<void, std::string> write_image_file(const std::filesystem::path& path, const Image& image) {
  if (!shape_ok(image))
    return std::unexpected(std::string("špatná velikost snímku"));
  // The extension keeps its dot, so "shot.PNG" becomes ".png". A file named just ".png" has no
  // extension and is refused as such.
  std::string ext = path.extension().string();
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  int ok = 0;
  if (ext == ".png") {
    ok = stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    // JPEG stores no alpha, so transparency is dropped here; 92 is the quality out of 100.
    ok = stbi_write_jpg(path.c_str(), image.width, image.height, 4, image.rgba.data(), 92);
  } else if (ext.empty()) {
    return std::unexpected(std::string("formát obrázku nelze určit: soubor nemá příponu"));
  } else {
    return std::unexpected(fmt::format("neznámý formát obrázku '{}'", ext));
  }
  if (!ok)
    return std::unexpected(fmt::format("soubor {} nelze zapsat", path.string()));
  return {};
}

} // namespace kovra::app::platform
