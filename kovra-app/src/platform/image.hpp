#pragma once

// Decoding PNG and JPEG images and writing PNG (and JPEG) files, over stb. Pixels are 8-bit RGBA,
// rows top to bottom.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kovra::app::platform {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba; // width * height * 4 bytes
};

// An encoded image up to this many pixels per side is decoded; larger ones are refused.
inline constexpr int kImageSideLimit = 16384;

[[nodiscard]] std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);
// Writes the image in the format its extension names (".png", ".jpg", ".jpeg", any case).
[[nodiscard]] std::expected<void, std::string> write_image_file(const std::filesystem::path& path,
                                                                const Image& image);

} // namespace kovra::app::platform
