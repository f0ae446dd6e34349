// Canvas images: the one-off cost of a large photo (decode, then box-filter it to the texture
// side; and a 4096 × 4096 one, kept at its size), and the per-frame cost of a document holding 20 canvases
// that did not change. The goal for the frame is 0.1 ms: nothing is decoded or uploaded, only the draw list's
// hash is compared.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stb_image_write.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/view_state/canvas_cache.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {
namespace {

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// A photo-like JPEG: smooth gradients with a fine ripple, so the encoder cannot reduce it to flat
// blocks and the decoder does real work.
std::vector<std::uint8_t> photo_jpeg(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
    }
  std::vector<std::uint8_t> out;
  if (!stbi_write_jpg_to_func(append_bytes, &out, w, h, 3, rgb.data(), 90))
    out.clear();
  return out;
}

void BM_CanvasDecodeAndFit6000x4000Jpeg(benchmark::State& state) {
  const std::vector<std::uint8_t> jpeg = photo_jpeg(6000, 4000);
  if (jpeg.empty()) {
    state.SkipWithError("the JPEG could not be written");
    return;
  }
  for (auto _ : state) {
    auto decoded = decode_canvas_image(jpeg);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    const platform::Image fitted = fit_canvas_image(std::move(*decoded));
    if (fitted.width != 4096 || fitted.height != 2731) {
      state.SkipWithError(fmt::format("fitted to {}x{}", fitted.width, fitted.height).c_str());
      return;
    }
    benchmark::DoNotOptimize(fitted.rgba.data());
  }
  state.counters["jpeg_MB"] = static_cast<double>(jpeg.size()) / 1e6;
}
BENCHMARK(BM_CanvasDecodeAndFit6000x4000Jpeg)->Unit(benchmark::kMillisecond);

// The largest image kept at its own size: decoded on the UI thread when it is first drawn, so its
// cost is that of one slow frame.
void BM_CanvasDecode4096x4096Jpeg(benchmark::State& state) {
  const std::vector<std::uint8_t> jpeg = photo_jpeg(4096, 4096);
  if (jpeg.empty()) {
    state.SkipWithError("the JPEG could not be written");
    return;
  }
  for (auto _ : state) {
    auto decoded = decode_canvas_image(jpeg);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    const platform::Image fitted = fit_canvas_image(std::move(*decoded));
    if (fitted.width != 4096 || fitted.height != 4096) {
      state.SkipWithError(fmt::format("fitted to {}x{}", fitted.width, fitted.height).c_str());
      return;
    }
    benchmark::DoNotOptimize(fitted.rgba.data());
  }
  state.counters["jpeg_MB"] = static_cast<double>(jpeg.size()) / 1e6;
}
BENCHMARK(BM_CanvasDecode4096x4096Jpeg)->Unit(benchmark::kMillisecond);

doc::Canvas canvas_on_xy(std::string key, int index) {
  doc::Canvas c;
  c.plane = doc::OriginPlane::xy;
  c.image = std::move(key);
  c.offset = {doc::ExprText{fmt::format("{} mm", 60 * index)}, doc::ExprText{"0 mm"}};
  c.angle.text = "0 deg";
  c.width.text = "50 mm";
  c.opacity = 0.5;
  return c;
}

// 20 canvases of four images, all already decoded and listed: each frame rebuilds the quads from
// the document and finds the draw list's hash unchanged.
void BM_CanvasFrameWithTwentyUnchangedCanvases(benchmark::State& state) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  doc::Document* d = app.real_document();
  if (!d) {
    state.SkipWithError("no document");
    return;
  }
  std::vector<std::string> keys;
  for (int i = 0; i < 4; ++i) {
    auto key = doc::doc_store_stl_file(*d, photo_jpeg(400 + i, 300));
    if (!key) {
      state.SkipWithError(key.error().c_str());
      return;
    }
    keys.push_back(*key);
  }
  for (int i = 0; i < 20; ++i)
    (void)doc::doc_insert_new_step(*d, fmt::format("Plátno{}", i + 1),
                                   canvas_on_xy(keys[static_cast<std::size_t>(i) % keys.size()], i));
  doc::doc_wait_recompute(*d);
  refresh_doc_caches(app);
  const auto first = canvas_texture_cache_update(app);
  if (!first || first->canvases.size() != 20) {
    state.SkipWithError(fmt::format("{} canvases drawn", first ? first->canvases.size() : 0).c_str());
    return;
  }
  const std::uint64_t decodes = app.canvas_decodes;
  for (auto _ : state) {
    auto list = canvas_texture_cache_update(app);
    if (list != first) {
      state.SkipWithError("an unchanged frame replaced the draw list");
      return;
    }
    benchmark::DoNotOptimize(list);
  }
  if (app.canvas_decodes != decodes)
    state.SkipWithError("an unchanged frame decoded again");
  state.counters["canvases"] = static_cast<double>(first->canvases.size());
}
BENCHMARK(BM_CanvasFrameWithTwentyUnchangedCanvases)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
