// The mixed-shapes sketch scene in a real window: the captured picture holds the dashed orange
// construction diagonal, the yellow origin, the blue circle rim with nothing blue inside it, and
// the filled text, each probed where the sketch's geometry lands on the screen.

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using tools::sketch::Vec2;

bool near_rgb(const Rgb& a, const Rgb& b, int tol) {
  return std::abs(a[0] - b[0]) <= tol && std::abs(a[1] - b[1]) <= tol && std::abs(a[2] - b[2]) <= tol;
}
bool bluish(const Rgb& c) {
  return c[2] - c[0] > 80;
}

TEST(SketchViewWindow, MixedShapesScene) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_sketch_view_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  bool open = false, status_empty = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("skica");
  run.png = dir / "skica.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    open = app.sketch_session.has_value();
    status_empty = !app.status;
    if (!open)
      return;
    viewport = app.viewport;
    view_proj = camera_view_proj(app.view.camera, viewport_aspect(viewport));
    plane = app.sketch_session->plane;
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(open);
  EXPECT_TRUE(status_empty);

  const auto screen = [&](Vec2 p) {
    const auto s = tools::sketch::sketch_to_screen(view_proj, viewport, plane, p);
    EXPECT_TRUE(s);
    return s ? *s : tools::sketch::ScreenPos{};
  };
  const auto pixel = [&](tools::sketch::ScreenPos p) {
    return test::rgb_at(*image, static_cast<int>(std::floor(p[0])), static_cast<int>(std::floor(p[1])));
  };

  // The origin's yellow disc.
  EXPECT_EQ(pixel(screen({0, 0})), (Rgb{242, 178, 0})) << run.png;

  // The construction diagonal: its orange somewhere across each stretch of 11 pixels (a dash and
  // a gap) outside the circle, within a pixel of the line.
  const auto a = screen({0, 0}), b = screen({50, 30});
  const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
  int stretches = 0, orange = 0;
  for (float t = 8.0f; t + 11.0f < len; t += 11.0f) {
    const float mid = t / len;
    const Vec2 at{50.0 * mid, 30.0 * mid};
    if (std::hypot(at.x - 25.0, at.y - 15.0) < 8.5) // the circle and its halo
      continue;
    ++stretches;
    bool found = false;
    for (float k = 0; k < 11.0f && !found; k += 0.5f) {
      const float x = a[0] + (b[0] - a[0]) * (t + k) / len, y = a[1] + (b[1] - a[1]) * (t + k) / len;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
          found = near_rgb(pixel({x + dx, y + dy}), {224, 138, 26}, 4);
    }
    orange += found;
  }
  ASSERT_GT(stretches, 10);
  EXPECT_EQ(orange, stretches) << run.png;

  // The circle: blue on its rim, nothing blue inside but its centre point and the diagonal.
  const auto centre = screen({25, 15});
  const float r = screen({32, 15})[0] - centre[0];
  ASSERT_GT(r, 20.0f);
  int rim = 0;
  for (int i = 0; i < 16; ++i) {
    const double phi = i * 3.14159265 / 8 + 0.1;
    bool found = false;
    for (float dr = -1.5f; dr <= 1.5f && !found; dr += 0.5f)
      found = bluish(pixel({centre[0] + (r + dr) * static_cast<float>(std::cos(phi)),
                            centre[1] + (r + dr) * static_cast<float>(std::sin(phi))}));
    rim += found;
  }
  EXPECT_EQ(rim, 16) << run.png;
  for (const float f : {0.35f, 0.6f, 0.85f})
    for (const double phi : {1.2, 2.0, 2.8, 4.4, 5.2, 6.0})
      EXPECT_FALSE(bluish(pixel({centre[0] + f * r * static_cast<float>(std::cos(phi)),
                                 centre[1] + f * r * static_cast<float>(std::sin(phi))})))
          << f << " " << phi << " " << run.png;

  // The text "Kovra" at (55, −16), 6 high: blue fill over a good part of its box.
  const auto text_low = screen({55, -16}), text_high = screen({85, -10});
  int blue = 0, all = 0;
  for (int y = static_cast<int>(text_high[1]); y < static_cast<int>(text_low[1]); ++y)
    for (int x = static_cast<int>(text_low[0]); x < static_cast<int>(text_high[0]); ++x, ++all)
      blue += test::rgb_at(*image, x, y) == Rgb{31, 111, 197};
  EXPECT_GT(blue, all / 6) << run.png;
  EXPECT_LT(blue, all * 2 / 3) << run.png; // letters, not a block

  if (!std::getenv("KOVRA_KEEP_SKETCH_VIEW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
