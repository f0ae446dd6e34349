#pragma once

// The canvases the 3D view draws: the evaluated canvas steps of the active document, each image
// decoded once per run and kept by its file-store key, the textured rectangle of every visible
// canvas, and one shared draw list handed to the renderer that is replaced only when its content
// hash changes (so an unchanged frame uploads nothing). Decoding refuses oversized images from
// their header alone, before any pixel memory is taken.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "kovra-app/src/app/view_state/render.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/steps/canvas.hpp"

namespace kovra::doc {
struct Document;
}

namespace kovra::app {

class App;

// Larger images are refused before decoding; accepted ones above the texture side are scaled
// down to it.
inline constexpr std::uint32_t kCanvasMaxSide = 65535;
inline constexpr std::uint64_t kCanvasMaxPixels = 100'000'000;
inline constexpr std::uint32_t kCanvasTextureSide = 4096;
inline constexpr std::uint64_t kCanvasMaxFileBytes = 256ull * 1024 * 1024;

// A decoded image key: the pixels (none when the image is unavailable) and the size the file
// had before any scaling, which sets the drawn aspect ratio.
struct CanvasTexture {
  std::shared_ptr<const CanvasImage> image;
  std::uint32_t width = 0, height = 0;
  // No bytes were stored under the key when it was looked up; storing them later retries it.
  bool bytes_missing = false;
};
using CanvasTextures = std::map<std::string, CanvasTexture, std::less<>>;

// The size in the image's header; refused (Czech text) when it is empty or too large.
[[nodiscard]] std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string>
canvas_image_size(std::span<const std::uint8_t> bytes);
// Decodes a PNG or JPEG to RGBA after the header check; the text of a failure is Czech.
[[nodiscard]] std::expected<platform::Image, std::string>
decode_canvas_image(std::span<const std::uint8_t> bytes);
// Box-filtered down so that neither side exceeds `side`, aspect kept (each side rounded, at least
// one pixel); returned unchanged when it fits.
[[nodiscard]] platform::Image fit_canvas_image(platform::Image image,
                                               std::uint32_t side = kCanvasTextureSide);

struct CollectedCanvas {
  doc::Canvas canvas;
  doc::StepId step = 0;
  eval::CanvasInfo info;
};
// The canvas steps of the working recipe that have an evaluated canvas result, in recipe order.
[[nodiscard]] std::vector<CollectedCanvas> collect_canvas_infos(const doc::Document& doc);

// Once a frame before the view paints: rebuilds the App's drawn canvas quads and returns the
// draw list (the stored one again when the content hash is unchanged). Nothing in the demo
// document.
[[nodiscard]] std::shared_ptr<const CanvasDrawList> canvas_texture_cache_update(App& app);

// The content hash of a draw list: per item the image key, a 0xFF byte, then the 36 floats of its
// six vertices as bit patterns.
[[nodiscard]] std::uint64_t canvas_draw_hash(std::span<const CanvasDraw> items);

} // namespace kovra::app
