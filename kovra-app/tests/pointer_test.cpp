// Tool handles on the screen and under the pointer: where a grip sits for each handle kind, the
// ray tests that turn a pointer position into a handle value, and the rounding of dragged values.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/pointer.hpp"

namespace kovra::app {
namespace {

// Looking straight down at the XY plane from 100 mm, over an 800 × 600 viewport at (0, 0).
ViewportMatrices top_view() {
  OrbitCamera cam;
  cam.target = {0, 0, 0};
  cam.yaw = -std::numbers::pi_v<float> / 2;
  cam.pitch = kPitchLimit;
  cam.distance = 100;
  cam.fov = 30.0f * std::numbers::pi_v<float> / 180.0f;
  return viewport_camera_matrices(cam, ViewportRect{0, 0, 800, 600});
}

float screen_distance(ScreenPoint a, ScreenPoint b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

TEST(HandleGrip, LinearGripsStayFortyPointsFromTheBaseOnTheSideOfTheValue) {
  const ViewportMatrices m = top_view();
  const auto base = project_to_screen(m, {0, 0, 0});
  ASSERT_TRUE(base);
  struct Case {
    double value;
    float from_base; // points; 40 for short values
    float along;     // sign of (grip − base) · direction
  };
  const Case cases[] = {{0.0, 40.0f, 1.0f}, {0.5, 40.0f, 1.0f}, {-0.5, 40.0f, -1.0f}, {60.0, -1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto g = handle_grip(m, ToolHandle{c.value, {0, 0, 0}, {1, 0, 0}}, HandleInfo{});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->base, *base);
    EXPECT_NEAR(g->direction[0], 1.0f, 1e-3f); // +x is to the right in this view
    const float d = screen_distance(g->grip, g->base);
    if (c.from_base > 0)
      EXPECT_NEAR(d, c.from_base, 1e-3f);
    else // a long value: the grip is the screen point of the tip
      EXPECT_EQ(g->grip, *project_to_screen(m, {60, 0, 0}));
    EXPECT_GT((g->grip[0] - g->base[0]) * c.along, 0.0f);
  }
  // A handle whose base lies behind the eye has no grip.
  EXPECT_FALSE(handle_grip(m, ToolHandle{5.0, {0, 0, 500}, {1, 0, 0}}, HandleInfo{}));
}

TEST(HandleGrip, RotationGripsSitOnTheArcAndPlanarOnesOnTheirPoint) {
  const ViewportMatrices m = top_view();
  HandleInfo rot;
  rot.drag_kind = kHandleRotation;
  rot.reference = {1, 0, 0};
  rot.radius = 10;
  const auto g = handle_grip(m, ToolHandle{90.0, {0, 0, 0}, {0, 0, 1}}, rot);
  ASSERT_TRUE(g);
  // 90° about +z from +x is +y: above the centre on the screen.
  const auto up = project_to_screen(m, {0, 10, 0});
  EXPECT_LT(screen_distance(g->grip, *up), 1e-3f);
  EXPECT_EQ(g->base, *project_to_screen(m, {0, 0, 0}));
  EXPECT_LT(g->direction[0], -0.99f); // growing angles move left from there

  HandleInfo planar;
  planar.drag_kind = kHandlePlanar;
  const auto p = handle_grip(m, ToolHandle{0.0, {5, 5, 0}, {0, 0, 1}}, planar);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->grip, *project_to_screen(m, {5, 5, 0}));
  EXPECT_EQ(p->direction, (ScreenPoint{1, 0}));
}

TEST(HandleDrag, AxisParameterAndAngleUnderTheRay) {
  // A ray straight down through (7, 3): nearest the x axis at s = 7; at 90° from +x about +z
  // when it passes through (0, 4).
  const Ray down{{7, 3, 50}, {0, 0, -1}};
  EXPECT_NEAR(*handle_axis_param({0, 0, 0}, {1, 0, 0}, down), 7.0, 1e-5);
  EXPECT_NEAR(*handle_axis_param({0, 0, 0}, {2, 0, 0}, down), 3.5, 1e-5); // the direction's length scales
  EXPECT_FALSE(handle_axis_param({0, 0, 0}, {0, 0, 1}, down));            // parallel
  const ToolHandle h{0.0, {0, 0, 0}, {0, 0, 1}};
  EXPECT_NEAR(*handle_angle_at_ray(h, {1, 0, 0}, Ray{{0, 4, 50}, {0, 0, -1}}), 90.0, 1e-4);
  EXPECT_NEAR(*handle_angle_at_ray(h, {1, 0, 0}, Ray{{-4, -0.0001f, 50}, {0, 0, -1}}), -180.0, 0.01);
  EXPECT_FALSE(handle_angle_at_ray(h, {1, 0, 0}, Ray{{0, 4, 50}, {1, 0, 0}})); // along the plane
}

TEST(HandleDrag, ValuesRoundToTheSnapStepAndRotationsToFifteenDegrees) {
  struct Linear {
    double s, offset, step, value;
  };
  for (const Linear& c : {Linear{7.3, 0.0, 0.0, 7.3}, Linear{7.3, 0.0, 2.5, 7.5}, Linear{6.2, 0.0, 2.5, 5.0},
                          Linear{7.3, 1.0, 1.0, 6.0}, Linear{-3.8, 0.0, 2.5, -5.0}})
    EXPECT_DOUBLE_EQ(linear_drag_value(c.s, c.offset, c.step), c.value) << c.s << " " << c.step;
  struct Rotation {
    double angle, offset, value, result;
  };
  for (const Rotation& c :
       {Rotation{37.0, 0.0, 30.0, 30.0}, Rotation{38.0, 0.0, 30.0, 45.0}, Rotation{23.0, 0.0, 30.0, 30.0},
        Rotation{22.0, 0.0, 30.0, 15.0}, Rotation{48.0, 10.0, 30.0, 45.0}, // the grab offset comes off first
        Rotation{-170.0, 0.0, 170.0, 195.0}})                              // the short way across ±180°
    EXPECT_DOUBLE_EQ(rotation_drag_value(c.angle, c.offset, c.value), c.result) << c.angle << " " << c.value;
}

} // namespace
} // namespace kovra::app
