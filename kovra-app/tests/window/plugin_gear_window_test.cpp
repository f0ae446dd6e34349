// The gear demonstration in a real window: the shipped plugin's step is added to a new design and
// opened for editing, so the picture shows the shaded gear and the tool panel with the rows of
// the plugin's manifest. Pixel probes on the gear's inner end face and beside the gear.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/tools/plugins/tool.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

TEST(PluginGearWindow, TheGearIsShadedAndItsRowsAreOpen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("kovra_gear_shot_{}", ::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  ViewportMatrices m;
  std::string title;
  std::vector<std::string> labels;
  std::size_t bodies = 0;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("plugin_gear");
  run.startup.iconpack = "-";
  run.png = dir / "gear.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    bodies = app.caches.bodies ? app.caches.bodies->size() : 0;
    const auto* tool = app.tool_session
                           ? dynamic_cast<const tools::plugins::PluginTool*>(app.tool_session->tool.get())
                           : nullptr;
    title = tool ? tool->title() : "";
    labels.clear();
    if (tool)
      for (const auto& field : tool->fields)
        labels.push_back(field.label);
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(bodies, 1u);
  EXPECT_EQ(title, "Upravit: Šikmé kolo");
  EXPECT_EQ(labels, (std::vector<std::string>{"Počet zubů", "Modul", "Šířka ozubení",
                                              "Úhel roztečného kužele", "Průměr otvoru"}));

  // The defaults: 20 teeth of module 2 on a 45° cone, 8 mm wide, so the inner end face lies
  // 5.66 mm up with its root circle at 12.5 mm; its ring between the 6 mm bore and the teeth is
  // shaded grey, unlike the light background beside the gear.
  const auto shaded = [](const std::array<int, 3>& c) {
    // (About 170 grey here; the background and its grid lines are lighter and bluer.)
    return c[0] < 190 && c[0] > 40 && std::abs(c[0] - c[2]) < 12 && std::abs(c[0] - c[1]) < 12;
  };
  const auto face = project_to_screen(m, Vec3f{0, -8, 5.6f});
  ASSERT_TRUE(face);
  EXPECT_GT(test::count_near(*image, *face, 3, shaded), 40) << run.png;
  const auto beside = project_to_screen(m, Vec3f{0, 60, 0});
  ASSERT_TRUE(beside);
  EXPECT_LT(test::count_near(*image, *beside, 3, shaded), 5) << run.png;
  if (!std::getenv("KOVRA_KEEP_GEAR_SHOTS"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
