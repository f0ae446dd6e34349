// Drawing the icons of 20 plugin commands, as a menu of plugins does, in frames after the first:
// every icon file was read and uploaded once by the first frame that showed it, so a later frame
// costs only the cache lookups and the draw commands (its goal is below 0.2 ms).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/plugins/icons.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
// The count is also the number of uploads expected after the first frame. It must stay at 25 or
// below for the icons' fill bytes (i * 10) to fit in eight bits; 20 ends at 190.
constexpr int kPlugins = 20;

void BM_TwentyPluginIconsAfterTheFirstFrame(benchmark::State& state) {
  // The process id keeps two runs at the same time out of each other's folder, and the removal
  // clears what an earlier process with the same id may have left.
  const fs::path root = fs::temp_directory_path() / fmt::format("kovra_plugin_icons_bench_{}", ::getpid());
  fs::remove_all(root);
  for (int i = 0; i < kPlugins; ++i) {
    const fs::path folder = root / fmt::format("b.ikona{:02}", i);
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the manifest is complete
    // on disk before scan_plugins reads it.
    std::ofstream(folder / "plugin.toml") << fmt::format(
        "id = \"b.ikona{:02}\"\nversion = \"1.0.0\"\nname = \"Ikona {}\"\napi = \"0.1\"\nicon = \"i.png\"\n",
        i, i);
    platform::Image image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, static_cast<std::uint8_t>(i * 10))};
    if (!platform::write_image_file(folder / "i.png", image)) {
      state.SkipWithError("cannot write an icon");
      return;
    }
  }
  CommandRegistry registry;
  register_commands(registry, plugin::scan_plugins({root}));
  // These point into the registry, which must therefore outlive the frames and stay unchanged
  // while they run.
  std::vector<const CommandEntry*> entries;
  for (const CommandEntry& e : registry.commands)
    if (e.id.starts_with("plugin:"))
      entries.push_back(&e);

  platform::FakeFrameDriver driver;
  double drawing = 0;
  // Attaching needs the gui and the textures that a frame hands over, so it happens inside the
  // first frame, and the flag keeps later ones from repeating it.
  bool attached = false;
  test::LambdaApplication app([&](platform::FrameContext& f) {
    if (!attached) {
      tools::plugins::plugin_icons_attach(f.gui, f.textures);
      attached = true;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Rows are 24 px apart with an 18 px icon in each: row 2 starts at 48 and its icon spans 51
      // to 69.
      const float y = 24.0f * static_cast<float>(i);
      ui::icon_for_command(painter, ImVec2(4, y + 3), ImVec2(22, y + 21),
                           ui::IconRef{entries[i]->icon, static_cast<PaintedIcon>(entries[i]->painted_icon)});
    }
    drawing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ImGui::End();
  });
  driver.frame(app); // reads and uploads every icon
  // Skipping before the loop makes it run no iterations, so no time is reported for icons that
  // were not uploaded.
  if (driver.textures().created() != static_cast<std::uint64_t>(kPlugins))
    state.SkipWithError("the icons were not loaded");
  for (auto _ : state) {
    driver.frame(app);
    // Hands over what the lambda measured in this frame, leaving out the window and the driver's
    // work.
    state.SetIterationTime(drawing);
  }
  state.counters["icons"] = static_cast<double>(entries.size());
  state.counters["uploads"] = static_cast<double>(driver.textures().created());
  fs::remove_all(root);
}
BENCHMARK(BM_TwentyPluginIconsAfterTheFirstFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kovra::app

BENCHMARK_MAIN();
