// The mixed-shapes sketch scene in a real window: the captured picture holds the dashed orange
// construction diagonal, the yellow origin, the blue circle rim with nothing blue inside it, and
// the filled text, each probed where the sketch's geometry lands on the screen; and a sketch of
// 10,000 entities in view, more vertices than one draw list's 16-bit indices reach, drawn whole.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using tools::sketch::Vec2;

using test::near_rgb;
bool bluish(const Rgb& c) {
  return c[2] - c[0] > 80;
}

// One scripted scene in a real window: the captured picture, and where the sketch lay on it.
struct Scene {
  platform::Image image;
  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  bool open = false, status_empty = false;
  std::optional<std::string> message;
  std::size_t failed_marks = 0;
  std::filesystem::path png;

  tools::sketch::ScreenPos screen(Vec2 p) const {
    const auto s = tools::sketch::sketch_to_screen(view_proj, viewport, plane, p);
    EXPECT_TRUE(s);
    return s ? *s : tools::sketch::ScreenPos{};
  }
  Rgb pixel(tools::sketch::ScreenPos p) const {
    return test::rgb_at(image, static_cast<int>(std::floor(p[0])), static_cast<int>(std::floor(p[1])));
  }
  // Pixels within `r` of a screen point for which `pred` holds.
  int count_near(tools::sketch::ScreenPos c, int r, const std::function<bool(const Rgb&)>& pred) const {
    return test::count_near(image, c, r, pred);
  }
};

// `prepare` runs once, in the first frame that has the sketch open.
Scene run_scene(std::string_view word, const std::function<void(App&)>& prepare = {}) {
  Scene scene;
  EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kovra_sketch_view_" + std::to_string(::getpid()) + "_" + std::string(word));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word(word);
  run.png = dir / (std::string(word) + ".png");
  run.capture_frame = 40;
  bool prepared = false;
  run.script = [&](App& app, platform::FrameContext&) {
    scene.open = app.sketch_session.has_value();
    scene.status_empty = !app.status;
    if (!scene.open)
      return;
    if (prepare && !prepared) {
      prepare(app);
      prepared = true;
    }
    scene.viewport = app.viewport;
    scene.view_proj = camera_view_proj(app.view.camera, viewport_aspect(scene.viewport));
    scene.plane = app.sketch_session->plane;
    scene.message = app.sketch_session->message;
    scene.failed_marks = app.sketch_session->failed_marks.size();
  };
  auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  EXPECT_TRUE(image) << image.error();
  if (image)
    scene.image = std::move(*image);
  scene.png = run.png;
  if (!std::getenv("KOVRA_KEEP_SKETCH_VIEW"))
    std::filesystem::remove_all(dir);
  return scene;
}

TEST(SketchViewWindow, MixedShapesScene) {
  const Scene scene = run_scene("skica");
  ASSERT_TRUE(scene.open);
  EXPECT_TRUE(scene.status_empty);
  const platform::Image& image = scene.image;
  const auto& run = scene;
  const auto screen = [&](Vec2 p) { return scene.screen(p); };
  const auto pixel = [&](tools::sketch::ScreenPos p) { return scene.pixel(p); };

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
      blue += test::rgb_at(image, x, y) == Rgb{31, 111, 197};
  EXPECT_GT(blue, all / 6) << run.png;
  EXPECT_LT(blue, all * 2 / 3) << run.png; // letters, not a block
}

TEST(SketchViewWindow, ConstraintScenes) {
  const auto near = [](const Rgb& want, int tol) {
    return [=](const Rgb& c) { return near_rgb(c, want, tol); };
  };
  {
    // The equal constraint is selected: its chip has the light blue fill.
    const Scene vazby = run_scene("skica-vazby");
    ASSERT_TRUE(vazby.open);
    EXPECT_TRUE(vazby.status_empty);
    const tools::sketch::ScreenPos middle{(vazby.viewport.min_x + vazby.viewport.max_x) / 2,
                                          (vazby.viewport.min_y + vazby.viewport.max_y) / 2};
    EXPECT_GT(vazby.count_near(middle, 400, near({220, 232, 246}, 0)), 60) << vazby.png;
  }
  {
    // Both labels in their boxes with dark text, all geometry near black.
    const Scene urcena = run_scene("skica-urcena");
    ASSERT_TRUE(urcena.open);
    for (const Vec2 label : {Vec2{25, -10}, Vec2{62, 15}}) {
      const auto at = urcena.screen(label);
      EXPECT_GT(urcena.count_near(at, 7, [](const Rgb& c) { return c[0] < 110 && c[2] < 120; }), 5)
          << urcena.png;
      // The box is white at alpha 216: lighter than the view's background wherever it stands.
      EXPECT_GT(urcena.count_near(at, 7,
                                  [](const Rgb& c) {
                                    return std::min({c[0], c[1], c[2]}) >= 246;
                                  }),
                40)
          << urcena.png;
    }
    for (const Vec2 side : {Vec2{25, 0}, Vec2{50, 15}, Vec2{25, 30}, Vec2{0, 15}}) {
      const auto at = urcena.screen(side);
      EXPECT_GT(urcena.count_near(at, 2, near({20, 20, 20}, 30)), 0)
          << side.x << ", " << side.y << " " << urcena.png;
      EXPECT_EQ(urcena.count_near(at, 2, [](const Rgb& c) { return bluish(c); }), 0) << urcena.png;
    }
  }
  {
    // The refused vertical: the session's message names it, the bottom side's chip is red-bordered.
    const Scene konflikt = run_scene("skica-konflikt");
    ASSERT_TRUE(konflikt.open);
    ASSERT_TRUE(konflikt.message);
    EXPECT_NE(konflikt.message->find("Svisle"), std::string::npos) << *konflikt.message;
    EXPECT_GT(konflikt.failed_marks, 0u);
    const auto bottom = konflikt.screen({25, 0});
    EXPECT_GT(konflikt.count_near({bottom[0] + 14, bottom[1] - 14}, 9, near({192, 42, 34}, 25)), 10)
        << konflikt.png;
  }
}

TEST(SketchViewWindow, TenThousandEntitiesAreDrawnWhole) {
  // 1250 rectangles of four points and four lines, 50 to a row, where the sketch scene looks.
  const auto corner = [](int k) { return Vec2{-10.0 + 1.8 * (k % 50), -10.0 + 1.0 * (k / 50)}; };
  const Scene scene = run_scene("skica", [&](App& app) {
    kovra::sketch::SketchData data;
    for (int k = 0; k < 1250; ++k)
      (void)kovra::sketch::sketch_add_rect_lines(data, corner(k), corner(k) + Vec2{1.2, 0.6});
    app.sketch_session->data = std::move(data);
    app.sketch_session->selection.clear();
    app.sketch_session->hover.reset();
    tools::sketch::session_resolve(*app.sketch_session);
  });
  ASSERT_TRUE(scene.open);
  // The corner points along the bottom row and up the left column, where no glyph of the axis
  // constraints covers them: the first and the last rectangles of the draw list alike.
  int drawn = 0, probed = 0;
  const auto blue_near = [&](Vec2 p) {
    ++probed;
    drawn += scene.count_near(scene.screen(p), 2, [](const Rgb& c) { return c[0] < 90 && c[2] > 150; }) > 0;
  };
  for (const int k : {0, 1, 25, 49}) {
    blue_near(corner(k));
    blue_near(corner(k) + Vec2{1.2, 0});
  }
  for (const int k : {50, 600, 1150, 1200})
    blue_near(corner(k));
  EXPECT_EQ(drawn, probed) << scene.png;
}

} // namespace
} // namespace kovra::app
