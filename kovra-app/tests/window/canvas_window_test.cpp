// The canvas start action in a real window: the picture it writes is drawn translucent on the XY
// plane while the calibration waits for its first point. Pixel probes at the projections of
// points inside and outside the drawn rectangle.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/view/inspection.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;

using test::rgb_at;

TEST(CanvasWindow, ThePictureIsDrawnTranslucentOverTheGrid) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("kovra_canvas_shot_{}", ::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  ViewportMatrices m;
  std::vector<CanvasQuad> quads;
  bool calibrating = false;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("platno");
  run.startup.iconpack = "-";
  run.png = dir / "platno_shot.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    quads = app.canvas_quads;
    calibrating = app.calibration_points.has_value();
  };
  const auto image = test::run_scripted(run);
  std::filesystem::current_path(cwd);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "platno.png"));
  EXPECT_TRUE(calibrating);
  ASSERT_EQ(quads.size(), 1u);
  // 1000 pixels at 96 per inch, half as high.
  EXPECT_NEAR(quads[0].width, 264.58, 1e-9);
  EXPECT_NEAR(quads[0].height, 132.29, 1e-9);

  // Inside: the orange paper at half opacity over the light background, so lighter than the
  // paper itself but still clearly orange.
  const auto inside = project_to_screen(m, Vec3f{20, 20, 0});
  ASSERT_TRUE(inside);
  const Rgb in = rgb_at(*image, static_cast<int>((*inside)[0]), static_cast<int>((*inside)[1]));
  EXPECT_GT(in[0] - in[2], 40) << run.png;
  EXPECT_GT(in[2], 60) << run.png; // blended, not the opaque paper's blue of 20
  EXPECT_GT(in[0], in[1]) << run.png;
  EXPECT_GT(in[1], in[2]) << run.png;
  // Outside: no orange.
  const auto outside = project_to_screen(m, Vec3f{0, 100, 0});
  if (outside && (*outside)[0] >= 0 && (*outside)[1] >= 0 && (*outside)[0] < image->width &&
      (*outside)[1] < image->height) {
    const Rgb out = rgb_at(*image, static_cast<int>((*outside)[0]), static_cast<int>((*outside)[1]));
    EXPECT_LT(std::abs(out[0] - out[2]), 40) << run.png;
  }
  if (!std::getenv("KOVRA_KEEP_CANVAS_SHOTS"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
