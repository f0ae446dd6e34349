// The canvas start action in a real window: the arrow picture it writes is drawn translucent on
// the XY plane beside its cube, with both calibration points picked. Pixel probes in small boxes
// around the projections of points on the arrow, on the calibration marks and outside the picture.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;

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
  std::optional<std::vector<Vec3d>> points;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("platno");
  run.startup.iconpack = "-";
  run.png = dir / "platno_shot.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    quads = app.canvas_quads;
    points = app.calibration_points;
  };
  const auto image = test::run_scripted(run);
  std::filesystem::current_path(cwd);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "e3g4_vstup_platno.png"));
  ASSERT_TRUE(points);
  EXPECT_EQ(*points, (std::vector<Vec3d>{{-20, -20, 0}, {20, -20, 0}}));
  ASSERT_EQ(quads.size(), 1u);
  // 400 pixels at 96 per inch, three quarters as high.
  EXPECT_NEAR(quads[0].width, 105.83, 1e-9);
  EXPECT_NEAR(quads[0].height, 105.83 * 0.75, 1e-9);

  const auto screen = [&](Vec3f p) -> std::array<float, 2> {
    const auto s = project_to_screen(m, p);
    EXPECT_TRUE(s);
    return s ? std::array<float, 2>{(*s)[0], (*s)[1]} : std::array<float, 2>{-100, -100};
  };
  // The arrow's shaft left of the cube: its red at half opacity over the light background, so
  // lighter than the red itself but still clearly red.
  const auto blended_red = [](const Rgb& c) { return c[0] - c[2] > 40 && c[0] - c[1] > 40 && c[2] > 60; };
  EXPECT_GE(test::count_near(*image, screen({-33, 0, 0}), 2, blended_red), 20) << run.png;
  // Both calibration points stand, each a red disc with the segment between them.
  for (const Vec3f p : {Vec3f{-20, -20, 0}, Vec3f{20, -20, 0}, Vec3f{0, -20, 0}})
    EXPECT_GE(test::count_near(*image, screen(p), 1, test::near_colour({224, 48, 32}, 8)), 3)
        << p[0] << " " << run.png;
  // Outside the picture: no red.
  EXPECT_EQ(test::count_near(*image, screen({0, 70, 0}), 2, blended_red), 0) << run.png;
  if (!std::getenv("KOVRA_KEEP_CANVAS_SHOTS"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
