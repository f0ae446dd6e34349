// The create-sketch tool in a real window: the sketch command with nothing selected, captured
// into a PNG. Pixel probes find the panel's title strip, the active plane slot and the blue "OK"
// at the panel's place over the view.

#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/view/command_panel.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using test::count_rgb;

TEST(CreateSketchWindow, TheToolAsksForThePlaneOverTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_create_sketch_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  ViewportRect view;
  bool started = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "create_sketch.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    if (!app.startup_finished() || started)
      return;
    started = true;
    run_command(app, "sketch");
    ASSERT_TRUE(app.tool_session);
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(started);

  const int x0 = static_cast<int>(view.max_x - kCommandPanelOffsetX);
  const int y0 = static_cast<int>(view.min_y + kCommandPanelOffsetY);
  const int x1 = x0 + 360, y1 = y0 + 240;
  // The title strip, the active slot's fill inside its 122 × 22 outline, and the blue of the
  // outline and "OK".
  EXPECT_GT(count_rgb(*image, x0, y0, x1, y1, {236, 238, 241}), 300 * 20) << run.png;
  EXPECT_GT(count_rgb(*image, x0, y0, x1, y1, {221, 234, 250}), 122 * 22 / 3) << run.png;
  EXPECT_GT(count_rgb(*image, x0, y0, x1, y1, {31, 111, 197}), 2 * 122) << run.png;
  EXPECT_EQ(count_rgb(*image, 0, 0, x0, static_cast<int>(image->height), {221, 234, 250}), 0) << run.png;

  if (!std::getenv("KOVRA_KEEP_CREATE_SKETCH"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
