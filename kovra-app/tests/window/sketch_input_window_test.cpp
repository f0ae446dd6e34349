// Drawing in a real window with real X input from xdotool: in the mixed-shapes sketch, the key R
// chooses the rectangle tool, one click places its first corner, and the pointer then rests on
// an existing corner of the sketch. The picture of that moment shows the rubber-band rectangle
// from the clicked point to the pointer and the square snap marker on the corner.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using test::xdotool;
using tools::sketch::ScreenPos;
using tools::sketch::Vec2;

std::string coord(float v) {
  return std::to_string(static_cast<int>(std::lround(v)));
}

TEST(SketchInputWindow, RectangleRubberBandFromAClickToASnappedCorner) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_sketch_input_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  constexpr Vec2 kClicked{8, 26};
  constexpr Vec2 kCorner{50, 30};
  std::vector<pid_t> started;
  bool sent = false;
  std::uint64_t open_at = 0, done_at = 0;
  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  tools::sketch::SketchToolKind kind = tools::sketch::SketchToolKind::Select;
  std::size_t points = 0;
  tools::sketch::SketchSnap hover;

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("skica");
  run.png = std::getenv("KOVRA_SKETCH_INPUT_PNG")
                ? std::filesystem::path(std::getenv("KOVRA_SKETCH_INPUT_PNG"))
                : dir / "skica-obdelnik.png";
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.sketch_session)
      return;
    if (open_at == 0)
      open_at = f.frame_index;
    viewport = app.viewport;
    view_proj = camera_view_proj(app.view.camera, viewport_aspect(viewport));
    plane = app.sketch_session->plane;
    kind = app.sketch_session->tool.kind;
    points = app.sketch_session->tool.points.size();
    hover = app.sketch_session->tool.hover_snap;
    if (!sent) {
      if (f.frame_index < open_at + 20 || app.view.transition)
        return;
      const auto screen = [&](Vec2 p) {
        return tools::sketch::sketch_to_screen(view_proj, viewport, plane, p).value_or(ScreenPos{});
      };
      const std::string window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
      const ScreenPos a = screen(kClicked), b = screen(kCorner);
      started.push_back(xdotool({"mousemove", "--window",  window,  coord(a[0]), coord(a[1]), "sleep",
                                 "0.3",       "key",       "r",     "sleep",     "0.3",       "click",
                                 "1",         "sleep",     "0.3",   "mousemove", "--window",  window,
                                 coord(b[0]), coord(b[1]), "sleep", "0.3"}));
      sent = true;
      return;
    }
    const bool settled = kind == tools::sketch::SketchToolKind::Rect2 && points == 1 && hover.kind &&
                         *hover.kind == tools::sketch::SnapKind::point;
    if (settled && done_at == 0)
      done_at = f.frame_index;
    if (run.capture_frame == ~std::uint64_t{0} &&
        ((done_at != 0 && f.frame_index >= done_at + 10) || f.frame_index > open_at + 1500))
      run.capture_frame = f.frame_index;
  };
  const auto image = test::run_scripted(run);
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(kind, tools::sketch::SketchToolKind::Rect2);
  ASSERT_EQ(points, 1u);
  ASSERT_TRUE(hover.kind);
  EXPECT_EQ(*hover.kind, tools::sketch::SnapKind::point);
  EXPECT_NEAR(hover.pos.x, kCorner.x, 1e-9);
  EXPECT_NEAR(hover.pos.y, kCorner.y, 1e-9);

  const auto screen = [&](Vec2 p) {
    return tools::sketch::sketch_to_screen(view_proj, viewport, plane, p).value_or(ScreenPos{});
  };
  // Pixels within the square of half side r about p for which `pred` holds.
  const auto count_near = [&](ScreenPos p, int r, auto pred) { return test::count_near(*image, p, r, pred); };
  // The geometry blue (31, 111, 197), at least half covering an antialiased pixel.
  const auto geometry_blue = [](const Rgb& c) { return c[0] < 110 && c[2] - c[0] > 100 && c[2] < 225; };
  // The lighter blue of snap markers (61, 155, 255).
  const auto marker_blue = [](const Rgb& c) { return c[0] < 120 && c[2] > 240; };
  const auto chip_white = [](const Rgb& c) { return c[0] >= 252 && c[1] >= 252 && c[2] >= 252; };

  // The rubber band's two free sides, away from the sketch's own lines: up from the clicked point
  // and along the clicked point's height towards the corner.
  int on_band = 0, probes = 0;
  for (double t = 0.2; t < 0.85; t += 0.1) {
    probes += 2;
    on_band +=
        count_near(screen({kClicked.x, kClicked.y + (kCorner.y - kClicked.y) * t}), 1, geometry_blue) > 0;
    on_band +=
        count_near(screen({kClicked.x + (kCorner.x - kClicked.x) * t, kClicked.y}), 1, geometry_blue) > 0;
  }
  EXPECT_EQ(on_band, probes) << run.png;
  EXPECT_GT(count_near(screen(kClicked), 2, geometry_blue), 4) << "the clicked point " << run.png;
  // The square marker round the snapped corner, and the chip of the point snap beside the pointer.
  const ScreenPos corner = screen(kCorner);
  EXPECT_GE(count_near(corner, 6, marker_blue) - count_near(corner, 3, marker_blue), 16) << run.png;
  EXPECT_GT(count_near({corner[0] + 22, corner[1] + 18}, 8, chip_white), 60) << run.png;
  EXPECT_TRUE(std::filesystem::exists(run.png));
  if (!std::getenv("KOVRA_SKETCH_INPUT_PNG"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
