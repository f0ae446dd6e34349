// Screen ↔ sketch plane against geometric truth: the view's centre shows the point of the plane
// the camera looks at, a point mapped onto the plane and back lands on its pixel, a view ray along
// the plane and a point behind the eye have no mapping, and the pick radius follows the zoom.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"

namespace kovra::app::tools::sketch {
namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;
constexpr ViewportRect kOffsetView{100.0f, 50.0f, 900.0f, 650.0f}; // 800 × 600, not at the window's corner

using test::kXY;
// The XZ plane moved 12 along −y: normal −y, x along +x, so v runs along +z.
constexpr core::PlaneFrame kXZ{0, -12, 0, 0, -1, 0, 1, 0, 0};
// Tilted 30° about x, its origin off the world origin.
const core::PlaneFrame kTilted{5, 5, 3, 0, -0.5, std::sqrt(3.0) / 2, 1, 0, 0};

OrbitCamera cam(Vec3f target, float yaw_deg, float pitch_deg, float distance) {
  return OrbitCamera{target, yaw_deg * kDeg, pitch_deg * kDeg, distance, 30.0f * kDeg};
}

ScreenPos centre() {
  return {(kOffsetView.min_x + kOffsetView.max_x) / 2, (kOffsetView.min_y + kOffsetView.max_y) / 2};
}

TEST(SketchMapping, ViewCentreShowsThePointTheCameraLooksAt) {
  struct Case {
    const char* name;
    OrbitCamera camera;
    core::PlaneFrame plane;
    Vec2 expected;
  };
  const Case cases[] = {
      {"XY from above at an angle", cam({25, 8, 0}, -55, 28, 110), kXY, {25, 8}},
      {"XY from below", cam({-40, 3, 0}, 120, -60, 300), kXY, {-40, 3}},
      {"XZ from the front", cam({7, -12, 4}, -90, 10, 80), kXZ, {7, 4}},
  };
  for (const Case& c : cases) {
    const auto [x, y] = centre();
    const auto p = screen_to_sketch(c.camera, kOffsetView, c.plane, x, y);
    ASSERT_TRUE(p) << c.name;
    EXPECT_NEAR(p->x, c.expected.x, 1e-3) << c.name;
    EXPECT_NEAR(p->y, c.expected.y, 1e-3) << c.name;
  }
}

TEST(SketchMapping, PlanePointMapsBackOntoItsPixel) {
  struct Case {
    OrbitCamera camera;
    core::PlaneFrame plane;
  };
  const Case cases[] = {
      {cam({25, 8, 0}, -55, 28, 110), kXY},
      {cam({0, 0, 0}, 30, 89, 500), kXY},
      {cam({7, -12, 4}, -70, 20, 80), kXZ},
      {cam({5, 5, 3}, 10, 45, 60), kTilted},
  };
  const ScreenPos pixels[] = {{110, 60}, {500, 350}, {890, 640}, {333.5f, 401.25f}};
  for (const Case& c : cases) {
    const Mat4 vp = camera_view_proj(c.camera, viewport_aspect(kOffsetView));
    for (const ScreenPos& px : pixels) {
      const auto p = screen_to_sketch(c.camera, kOffsetView, c.plane, px[0], px[1]);
      ASSERT_TRUE(p);
      const auto back = sketch_to_screen(vp, kOffsetView, c.plane, *p);
      ASSERT_TRUE(back);
      EXPECT_NEAR((*back)[0], px[0], 0.02f);
      EXPECT_NEAR((*back)[1], px[1], 0.02f);
    }
  }
}

TEST(SketchMapping, SketchAxesPointTheWayThePlaneSays) {
  // Looking at XZ from −y: the plane's u (world +x) runs right on screen and v (world +z) up.
  const OrbitCamera c = cam({0, -12, 0}, -90, 0, 100);
  const Mat4 vp = camera_view_proj(c, viewport_aspect(kOffsetView));
  const auto o = sketch_to_screen(vp, kOffsetView, kXZ, {0, 0});
  const auto u = sketch_to_screen(vp, kOffsetView, kXZ, {10, 0});
  const auto v = sketch_to_screen(vp, kOffsetView, kXZ, {0, 10});
  ASSERT_TRUE(o && u && v);
  EXPECT_GT((*u)[0], (*o)[0] + 1);
  EXPECT_NEAR((*u)[1], (*o)[1], 1e-3f);
  EXPECT_LT((*v)[1], (*o)[1] - 1);
  EXPECT_NEAR((*v)[0], (*o)[0], 1e-3f);
}

TEST(SketchMapping, RayAlongThePlaneHasNoSketchPoint) {
  // The eye at the plane's height looking level: the ray through the centre runs in the plane's
  // direction.
  const OrbitCamera level = cam({0, 0, 0}, 40, 0, 100);
  const auto [x, y] = centre();
  EXPECT_FALSE(screen_to_sketch(level, kOffsetView, kXY, x, y));
  // From an eye in the plane no ray meets the plane ahead, above or below the centre.
  EXPECT_FALSE(screen_to_sketch(level, kOffsetView, kXY, x, y + 20));
  EXPECT_FALSE(screen_to_sketch(level, kOffsetView, kXY, x, y - 20));
}

TEST(SketchMapping, PlaneBehindTheCameraIsNotUnderTheCursor) {
  // The eye 10 above XY looking level: below the horizon the rays fall onto the plane ahead,
  // above it they would meet the plane only behind the eye.
  const OrbitCamera level = cam({0, 0, 10}, 40, 0, 100);
  const auto [x, y] = centre();
  const auto ahead = screen_to_sketch(level, kOffsetView, kXY, x, y + 100);
  ASSERT_TRUE(ahead);
  // Ahead of the eye (at 100·(cos 40°, sin 40°) from the target, looking back towards it).
  const Vec3f eye = camera_eye(level);
  const Vec3f forward = camera_basis(level).forward;
  EXPECT_GT((ahead->x - eye[0]) * forward[0] + (ahead->y - eye[1]) * forward[1], 0.0);
  EXPECT_FALSE(screen_to_sketch(level, kOffsetView, kXY, x, y - 100));
  EXPECT_EQ(sketch_pick_radius(level, kOffsetView, kXY, x, y - 100), 0.8);
}

TEST(SketchMapping, PointBehindTheCameraHasNoScreenPosition) {
  // Eye at (100, 0, 0) looking towards −x.
  const OrbitCamera c = cam({0, 0, 0}, 0, 0, 100);
  const Mat4 vp = camera_view_proj(c, viewport_aspect(kOffsetView));
  EXPECT_FALSE(sketch_to_screen(vp, kOffsetView, kXY, {150, 0}));
  EXPECT_FALSE(sketch_to_screen(vp, kOffsetView, kXY, {100, 5})); // level with the eye
  EXPECT_TRUE(sketch_to_screen(vp, kOffsetView, kXY, {50, 0}));
}

TEST(SketchMapping, PickRadiusCoversEightPixels) {
  // The plane faces the camera through its target: over 600 pixels of height the view shows
  // 2 · d · tan(15°), so d = 0.05 · 600 / (2 tan 15°) makes one pixel 0.05 units.
  const double d = 0.05 * 600.0 / (2.0 * std::tan(15.0 * std::numbers::pi / 180.0));
  OrbitCamera c = cam({3, -2, 1}, 35, 50, static_cast<float>(d));
  const Vec3f b = camera_back(c);
  const Vec3f r = camera_basis(c).right;
  const core::PlaneFrame facing{3, -2, 1, b[0], b[1], b[2], r[0], r[1], r[2]};
  const auto [x, y] = centre();
  EXPECT_NEAR(sketch_pick_radius(c, kOffsetView, facing, x, y), 0.4, 1e-4);
  c.distance *= 2.0f;
  EXPECT_NEAR(sketch_pick_radius(c, kOffsetView, facing, x, y), 0.8, 2e-4);
  // Looking along the plane there is nothing to measure.
  const OrbitCamera level = cam({0, 0, 0}, 40, 0, 100);
  EXPECT_EQ(sketch_pick_radius(level, kOffsetView, kXY, x, y), 0.8);
}

TEST(SketchMapping, AppReadsItsCameraAndViewport) {
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  App app(ctx, StartupArgs{});
  app.view.camera = cam({25, 8, 0}, -55, 28, 110);
  app.viewport = kOffsetView;
  const auto [x, y] = centre();
  const auto p = screen_to_sketch(app, kXY, x, y);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 25, 1e-3);
  EXPECT_NEAR(p->y, 8, 1e-3);
}

} // namespace
} // namespace kovra::app::tools::sketch
