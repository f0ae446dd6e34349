// The cost of loading an icon pack of 300 PNGs of 64 × 64: one start-up batch of 12 files (read,
// decoded, uploaded with mipmaps) and a whole switch (the pack opened, all of it loaded in
// batches of 64 and stored in the UI memory); and the shipped pack "kovra" loaded whole, once in
// the start-up batches of 12 and once as a switch. The textures go into a real OpenGL 3.3 context in
// a hidden window: under `xvfb-run` with LIBGL_ALWAYS_SOFTWARE=1 that is Mesa's software
// renderer; without a display the counting store stands in and only reading and decoding count.

#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <unistd.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/texture.hpp"
#include "kovra-app/src/ui/memory.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
constexpr int kIcons = 300;

struct Fixture {
  fs::path assets = fs::temp_directory_path() / ("kovra_iconpack_bench_" + std::to_string(::getpid()));
  GLFWwindow* window = nullptr;
  std::shared_ptr<platform::TextureStore> store;
  ImGuiContext* gui = nullptr;

  Fixture() {
    fs::remove_all(assets);
    fs::create_directories(assets / "iconpacks" / "bench");
    // Icons with some structure, so that the PNGs compress like drawn pictures rather than flat fills.
    for (int n = 0; n < kIcons; ++n) {
      platform::Image im{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          std::uint8_t* p = &im.rgba[(y * 64 + x) * 4];
          const bool ink = ((x - 32) * (x - 32) + (y - 32) * (y - 32)) % (n % 40 + 60) < 30;
          p[0] = static_cast<std::uint8_t>(ink ? 43 : x * 4);
          p[1] = static_cast<std::uint8_t>(ink ? 124 : y * 4);
          p[2] = static_cast<std::uint8_t>(ink ? 211 : n);
          p[3] = ink ? 255 : static_cast<std::uint8_t>((x + y) % 2 ? 0 : 128);
        }
      if (!platform::write_image_file(assets / "iconpacks" / "bench" / fmt::format("icon_{:03}.png", n), im))
        std::abort();
    }
    if (glfwInit()) {
      glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
      window = glfwCreateWindow(64, 64, "kovra bench", nullptr, nullptr);
    }
    if (window) {
      glfwMakeContextCurrent(window);
      store = platform::gl_texture_store();
    } else {
      std::fprintf(stderr, "no OpenGL context: textures are only counted\n");
      store = std::make_shared<platform::CountingTextureStore>();
    }
    gui = ImGui::CreateContext();
  }
  ~Fixture() {
    ui::drop_ui_memory(gui);
    ImGui::DestroyContext(gui);
    store->end_frame();
    store.reset();
    if (window)
      glfwDestroyWindow(window);
    glfwTerminate();
    fs::remove_all(assets);
  }
};

// Made and dropped by main, while the UI memory and GL still exist.
Fixture* current = nullptr;
Fixture& fixture() {
  return *current;
}

// One start-up frame's batch; the loader is opened anew (outside the timing) when it runs out.
void BM_StartupBatchOf12(benchmark::State& state) {
  Fixture& f = fixture();
  auto loader = icon_pack_open_in(f.assets, "bench");
  for (auto _ : state) {
    if (loader.next >= loader.files.size()) {
      state.PauseTiming();
      loader = icon_pack_open_in(f.assets, "bench");
      f.store->end_frame();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(icon_pack_load_batch(loader, f.store, 12));
    if (f.window)
      glFinish();
  }
  state.SetItemsProcessed(state.iterations() * 12);
}

// A pack picked in the preferences: everything within one frame, the old pack's textures released
// at that frame's end.
void BM_WholePackSwitch(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    load_icon_pack_in(f.assets, f.gui, f.store, "bench");
    if (f.window)
      glFinish();
    state.PauseTiming();
    f.store->end_frame();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kIcons);
}

// The shipped pack as start-up loads it: every picture in batches of 12, then stored.
void BM_KovraPackInStartupBatches(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t files = 0;
  for (auto _ : state) {
    auto loader = icon_pack_open_in(fs::path(KOVRA_APP_ASSETS), "kovra");
    files = loader.files.size();
    while (loader.next < loader.files.size())
      icon_pack_load_batch(loader, f.store, 12);
    icon_pack_memory_store(f.gui, std::move(loader.name), std::move(loader.textures));
    if (f.window)
      glFinish();
    state.PauseTiming();
    f.store->end_frame();
    state.ResumeTiming();
  }
  state.counters["pictures"] = static_cast<double>(files);
}

// The shipped pack picked in the preferences.
void BM_KovraPackSwitch(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    load_icon_pack_in(fs::path(KOVRA_APP_ASSETS), f.gui, f.store, "kovra");
    if (f.window)
      glFinish();
    state.PauseTiming();
    f.store->end_frame();
    state.ResumeTiming();
  }
}

} // namespace
} // namespace kovra::app

BENCHMARK(kovra::app::BM_StartupBatchOf12)->Unit(benchmark::kMillisecond);
BENCHMARK(kovra::app::BM_WholePackSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(kovra::app::BM_KovraPackInStartupBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(kovra::app::BM_KovraPackSwitch)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    kovra::app::Fixture f;
    kovra::app::current = &f;
    benchmark::RunSpecifiedBenchmarks();
    kovra::app::current = nullptr;
  }
  benchmark::Shutdown();
}
