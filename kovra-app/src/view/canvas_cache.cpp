// Canvas images decoded once per key, the drawn rectangles and the shared draw list.

#include "kovra-app/src/app/view_state/canvas_cache.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include <fmt/format.h>
#include <stb_image.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-core/src/siphash.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

// Turns the canvas steps of a document into textured rectangles for drawing.
// canvas_texture_cache_update drives the work: it gathers the computed canvases, fills
// app.canvas_textures by key through load_texture, and builds the vertices and the matching quads.
// Loading checks the size before decoding to RGBA, then shrinks the pixels to a limited side. The
// quads in app.canvas_quads are replaced on each call, while the shared draw list is replaced only
// when the hash of its content changes.
constexpr std::string_view kTooLarge = "příliš velký obrázek";

// The floor of 1 keeps a very thin image from losing a side: a height of 1 scaled by 0.25 would
// otherwise round to 0.
std::uint32_t rounded_side(double v) {
  return static_cast<std::uint32_t>(std::max(1.0, std::round(v)));
}

// The pixels of an image key, decoded and fitted; counts the decode.
CanvasTexture load_texture(App& app, const doc::Document& doc, const std::string& key) {
  const auto bytes = doc::doc_file_bytes(doc, key);
  // The last field marks missing bytes, which lets canvas_texture_cache_update drop this entry and
  // load again once the store has them.
  if (!bytes)
    return CanvasTexture{nullptr, 0, 0, true};
  ++app.canvas_decodes;
  auto decoded = decode_canvas_image(*bytes);
  if (!decoded)
    return CanvasTexture{};
  // Taken before the image is moved away. The texture keeps the unreduced size for the rectangle's
  // aspect ratio, while CanvasImage carries the size of the fitted pixels.
  const auto w = static_cast<std::uint32_t>(decoded->width);
  const auto h = static_cast<std::uint32_t>(decoded->height);
  platform::Image fitted = fit_canvas_image(std::move(*decoded));
  auto image = std::make_shared<CanvasImage>();
  image->key = key;
  image->width = static_cast<std::uint32_t>(fitted.width);
  image->height = static_cast<std::uint32_t>(fitted.height);
  image->pixels = std::move(fitted.rgba);
  return CanvasTexture{std::move(image), w, h, false};
}

} // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string>
canvas_image_size(std::span<const std::uint8_t> bytes) {
  if (bytes.empty())
    return std::unexpected(std::string("prázdný soubor"));
  // stb_image takes the length as an int, so a larger size would not survive the casts below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(std::string(kTooLarge));
  // The product is formed in 64 bits, so two 32-bit sides cannot overflow it. A zero side counts
  // as too large as well.
  const auto too_large = [](std::uint64_t w, std::uint64_t h) {
    return w == 0 || h == 0 || w > kCanvasMaxSide || h > kCanvasMaxSide || w * h > kCanvasMaxPixels;
  };
  // A PNG's size is read from its header chunk here: the decoder's own check would refuse some
  // sizes with a reason that a later format probe overwrites.
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes cover the signature (8), chunk length (4), chunk type (4), width (4) and height (4).
  // The size test comes first because the later reads rely on it.
  if (bytes.size() >= 24 && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()) &&
      std::string_view(reinterpret_cast<const char*>(bytes.data() + 12), 4) == "IHDR") {
    // PNG stores numbers with the highest byte first: 00 00 04 00 reads as 1024.
    const auto be32 = [&bytes](std::size_t at) {
      return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
             (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    if (too_large(be32(16), be32(20)))
      return std::unexpected(std::string(kTooLarge));
  }
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels))
    return std::unexpected(std::string("neznámý nebo poškozený formát (podporované jsou PNG a JPEG)"));
  if (w <= 0 || h <= 0 || too_large(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
    return std::unexpected(std::string(kTooLarge));
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<platform::Image, std::string> decode_canvas_image(std::span<const std::uint8_t> bytes) {
  // Runs before the load so that an image over the limits is refused before its pixels are
  // allocated.
  const auto size = canvas_image_size(bytes);
  if (!size)
    return std::unexpected(size.error());
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds; channels still reports the file's own
  // count. The buffer belongs to this function until stbi_image_free, hence the copy into out.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels)
    return std::unexpected(fmt::format("poškozený obrázek ({})", stbi_failure_reason()));
  platform::Image out;
  out.width = w;
  out.height = h;
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return out;
}

// Only shrinks: an image already within side, or with an empty side, comes back unchanged. The
// longer side sets one scale for both, so 4000x1000 with side 1000 becomes 1000x250.
platform::Image fit_canvas_image(platform::Image image, std::uint32_t side) {
  const auto sw = static_cast<std::uint32_t>(std::max(image.width, 0));
  const auto sh = static_cast<std::uint32_t>(std::max(image.height, 0));
  if (sw == 0 || sh == 0 || (sw <= side && sh <= side))
    return image;
  const double scale = static_cast<double>(side) / static_cast<double>(std::max(sw, sh));
  const std::uint32_t dw = std::min(side, rounded_side(sw * scale));
  const std::uint32_t dh = std::min(side, rounded_side(sh * scale));
  platform::Image out;
  out.width = static_cast<int>(dw);
  out.height = static_cast<int>(dh);
  out.rgba.resize(static_cast<std::size_t>(dw) * dh * 4);
  // Each target pixel averages the whole source rectangle it covers (integer bounds, at least one
  // source pixel), so no source row or column is skipped.
  std::vector<std::uint32_t> x0(dw + 1);
  // Entry x is where target column x starts, and the extra last entry equals sw. With sw = 5 and
  // dw = 2 the bounds are 0, 2, 5, so the columns average 2 and 3 source pixels.
  for (std::uint32_t x = 0; x <= dw; ++x)
    x0[x] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * sw / dw);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(dw) * 4);
  for (std::uint32_t y = 0; y < dh; ++y) {
    const auto ya = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * sh / dh);
    const auto yb = std::max(ya + 1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(y + 1) * sh / dh));
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t sy = ya; sy < yb; ++sy) {
      const std::uint8_t* row = image.rgba.data() + static_cast<std::size_t>(sy) * sw * 4;
      for (std::uint32_t x = 0; x < dw; ++x) {
        const std::uint32_t xb = std::max(x0[x] + 1, x0[x + 1]);
        for (std::uint32_t sx = x0[x]; sx < xb; ++sx)
          for (int c = 0; c < 4; ++c)
            sums[x * 4 + c] += row[sx * 4 + c];
      }
    }
    std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * dw * 4;
    for (std::uint32_t x = 0; x < dw; ++x) {
      // Counts the source pixels behind this target pixel. Adding n / 2 before dividing rounds to
      // nearest: a sum of 11 over 6 pixels gives 2, not 1.
      const std::uint64_t n = static_cast<std::uint64_t>(yb - ya) * (std::max(x0[x] + 1, x0[x + 1]) - x0[x]);
      for (int c = 0; c < 4; ++c)
        dst[x * 4 + c] = static_cast<std::uint8_t>((sums[x * 4 + c] + n / 2) / n);
    }
  }
  return out;
}

// Keeps recipe order, which becomes the order of the draw list and enters its hash. Steps without
// a result or without canvas info are left out.
std::vector<CollectedCanvas> collect_canvas_infos(const doc::Document& doc) {
  std::vector<CollectedCanvas> out;
  for (const doc::Step& step : doc.recipe.steps) {
    const auto* canvas = std::get_if<doc::Canvas>(&step.kind);
    if (!canvas)
      continue;
    const doc::COutPtr result = doc::doc_step_result(doc, step.id);
    const eval::CanvasInfo* info = result ? eval::step_output_canvas_info(*result) : nullptr;
    if (info)
      out.push_back(CollectedCanvas{*canvas, step.id, *info});
  }
  return out;
}

// Hashes the image key instead of the pixels, so new pixels under an unchanged key give the same
// value. Floats enter by bit pattern, which makes 0.0 and -0.0 differ.
std::uint64_t canvas_draw_hash(std::span<const CanvasDraw> items) {
  core::SipHash13 h;
  for (const CanvasDraw& item : items) {
    if (item.image)
      h.update(item.image->key);
    // Separates the key from the vertex data; 0xFF never occurs in valid UTF-8 text.
    h.update_byte(0xFF);
    for (const CanvasVertex& v : item.vertices)
      for (const float f : {v.pos[0], v.pos[1], v.pos[2], v.uv[0], v.uv[1], v.alpha})
        h.update_u32_le(std::bit_cast<std::uint32_t>(f));
  }
  return h.value();
}

std::shared_ptr<const CanvasDrawList> canvas_texture_cache_update(App& app) {
  std::vector<CanvasDraw> items;
  std::vector<CanvasQuad> quads;
  if (const doc::Document* d = app.real_document()) {
    for (const CollectedCanvas& c : collect_canvas_infos(*d)) {
      // Skipped before the lookup, so a hidden canvas causes no decode.
      if (app.hidden_canvases.contains(c.step))
        continue;
      const std::string& key = c.canvas.image.name;
      auto it = app.canvas_textures.find(key);
      // A key whose bytes were missing is tried again once the store holds them.
      if (it != app.canvas_textures.end() && it->second.bytes_missing && doc::doc_file_bytes(*d, key))
        it = app.canvas_textures.erase(it);
      // After the erase above, the iterator points at the following entry or the end, so comparing
      // keys is what reveals that this key still needs loading.
      if (it == app.canvas_textures.end() || it->first != key)
        it = app.canvas_textures.insert_or_assign(key, load_texture(app, *d, key)).first;
      const CanvasTexture& tex = it->second;
      if (!tex.image)
        continue;
      const eval::CanvasInfo& info = c.info;
      // The step gives only the width; the height follows the image. A width of 200 with a
      // 4000x1000 image gives 50.
      const double w = info.width;
      const double h =
          w * static_cast<double>(tex.height) / static_cast<double>(std::max<std::uint32_t>(tex.width, 1));
      // std::clamp would pass NaN through, so it is turned into fully transparent first.
      const double a = std::isnan(info.opacity) ? 0.0 : std::clamp(info.opacity, 0.0, 1.0);
      // sx and sy are -1 or 1 and pick a side of the centre, half the width or height away along
      // each axis.
      auto corner = [&](double sx, double sy) {
        std::array<double, 3> p{};
        for (int i = 0; i < 3; ++i)
          p[i] = info.center[i] + sx * (w / 2) * info.x_axis[i] + sy * (h / 2) * info.y_axis[i];
        return to_vec3f(p);
      };
      const Vec3f tl = corner(-1, 1), tr = corner(1, 1), br = corner(1, -1), bl = corner(-1, -1);
      const auto af = static_cast<float>(a);
      CanvasDraw item;
      item.image = tex.image;
      // Two triangles share the diagonal from top left to bottom right. v grows downwards,
      // matching pixel rows stored from the top.
      item.vertices = {CanvasVertex{tl, {0, 0}, af}, CanvasVertex{tr, {1, 0}, af},
                       CanvasVertex{br, {1, 1}, af}, CanvasVertex{tl, {0, 0}, af},
                       CanvasVertex{br, {1, 1}, af}, CanvasVertex{bl, {0, 1}, af}};
      items.push_back(std::move(item));
      quads.push_back(CanvasQuad{c.step, info.center, info.normal, info.x_axis, info.y_axis, w, h, a});
    }
  }
  // Replaced even when the draw list is kept, because the quads hold step ids and normals that the
  // hash does not cover.
  app.canvas_quads = std::move(quads);
  const std::uint64_t hash = canvas_draw_hash(items);
  // A change makes a new list instead of editing the old one, so holders of the earlier pointer
  // keep consistent content. Without a document the list is empty but not null.
  if (!app.canvas_draw_list || app.canvas_draw_list->version != hash) {
    auto list = std::make_shared<CanvasDrawList>();
    list->canvases = std::move(items);
    list->version = hash;
    app.canvas_draw_list = std::move(list);
  }
  return app.canvas_draw_list;
}

} // namespace kovra::app
