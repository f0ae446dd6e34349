// The `pole` demo model in a real window, as `--demo pole` starts it: looked at steeply from
// above, the view's light background shows through a hole of the circular pattern and the disc's
// grey fills the place of the suppressed fourth instance; the pattern step is open for editing.
// And the box tool of the scripted runs with its preview, handles and rows.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/tools/model/prim.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

TEST(PrimitiveWindow, TheDiscShowsSevenHolesAndTheGap) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_pole_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  // Instance k of the hole sits at angle 45°·k on the circle of radius 30; the fourth (k = 3) is
  // suppressed.
  const auto on_circle = [](int k, float z) {
    const double a = std::numbers::pi / 4.0 * k;
    return Vec3f{static_cast<float>(30.0 * std::cos(a)), static_cast<float>(30.0 * std::sin(a)), z};
  };
  std::vector<std::optional<ScreenPoint>> holes;
  std::optional<ScreenPoint> gap, centre;
  std::vector<std::string> panel;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo.family = DemoMode::Family::DetailFeature;
  run.startup.demo.variant = 3;
  run.png = dir / "out" / "pole.png";
  run.capture_frame = 50;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Once the design is shown (a loaded machine may still be computing at frame 20), and the
    // capture 30 frames later.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      // Steep enough to see through an 8 mm hole 8 mm deep at its middle.
      app.view.camera.pitch = 1.0f;
      app.view.fit_request = true;
      acted = true;
      run.capture_frame = f.frame_index + 30;
    }
    // What the settled frames just before the capture show, the last of them kept.
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      panel.clear();
      view = app.viewport;
      const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
      holes.clear();
      for (int k = 0; k < 8; ++k)
        if (k != 3)
          holes.push_back(project_to_screen(m, on_circle(k, 4.0f)));
      gap = project_to_screen(m, on_circle(3, 8.0f));
      centre = project_to_screen(m, Vec3f{0.0f, 0.0f, 8.0f});
      if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"))
        for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          panel.push_back(t.text);
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(gap && centre);
  const auto at = [&](const ScreenPoint& p) {
    const int x = static_cast<int>(std::lround(p[0]));
    const int y = static_cast<int>(std::lround(p[1]));
    EXPECT_GT(x, view.min_x);
    EXPECT_LT(x, view.max_x);
    return test::rgb_at(*image, x, y);
  };
  const auto grey = [](const std::array<int, 3>& c) { return std::abs(c[0] - c[2]) < 12 && c[1] < 215; };
  ASSERT_EQ(holes.size(), 7u);
  for (const auto& hole : holes) {
    ASSERT_TRUE(hole);
    // The background through the hole, beside the instance's click point drawn on its middle.
    int lightest = 0;
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx)
        lightest = std::max(lightest, at(ScreenPoint{(*hole)[0] + dx, (*hole)[1] + dy})[1]);
    EXPECT_GT(lightest, 220) << run.png;
  }
  EXPECT_TRUE(grey(at(*gap))) << run.png;
  EXPECT_TRUE(grey(at(*centre))) << run.png;
  EXPECT_NE(std::ranges::find(panel, "Upravit pole"), panel.end())
      << run.png; // the pattern tool's own editor
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_pole_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_POLE_WINDOW"))
    std::filesystem::remove_all(dir);
}

// The scripted runs' box in a new document: its preview in the view with its handles, and the
// tool's rows in the panel.
TEST(PrimitiveWindow, TheScenarioBoxShowsItsPreviewHandlesAndRows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_box_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  std::string drawn;
  std::optional<ScreenPoint> on_top;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "out" / "box.png";
  run.capture_frame = 60;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Once the program has started up, and the capture 40 frames later; what the settled frames
    // just before it drew, the last of them kept.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      tools::model::scenario_box_in_new_document(app);
      acted = true;
      run.capture_frame = f.frame_index + 40;
    }
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      // What the last frame drew: every window's texts, and the view's marks over them.
      drawn.clear();
      for (const ImGuiWindow* w : GImGui->Windows)
        if (w->WasActive)
          for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
            drawn += t.text + "\n";
      for (const test::DrawnText& t : test::drawn_texts_in(*ImGui::GetForegroundDrawList()))
        drawn += t.text + "\n";
      for (const test::DrawnText& t : test::drawn_texts_in(*ImGui::GetBackgroundDrawList()))
        drawn += t.text + "\n";
      view = app.viewport;
      const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
      on_top = project_to_screen(m, Vec3f{10.0f, 5.0f, 20.0f});
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  for (const char* text : {"Kvádr", "Rovina (plocha)", "Cílová tělesa", "Délka", "Šířka", "Výška", "40 mm",
                           "10 mm * 2", "Poloha X", "Poloha Z", "Operace", "Nové těleso"})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << run.png;
  ASSERT_TRUE(on_top);
  const int x = static_cast<int>(std::lround((*on_top)[0]));
  const int y = static_cast<int>(std::lround((*on_top)[1]));
  ASSERT_GT(x, view.min_x);
  ASSERT_LT(x, view.max_x);
  const auto top = test::rgb_at(*image, x, y);
  // The preview's blue on the box's top.
  EXPECT_LT(top[1], 215) << run.png;
  EXPECT_GT(top[2], top[0] + 30) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_box_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_BOX_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
