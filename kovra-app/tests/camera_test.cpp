// The orbit camera against geometric truth: where points land in clip space, rays through the
// viewport, the clamps of every move, framing checked by where the box corners land on screen,
// and the animated transition.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {
namespace {

using kovra::core::kPiF;

// The fields are filled by position, so the argument order must match OrbitCamera. The default
// field of view is 30° in radians, the same value the new tab camera is checked for.
OrbitCamera camera(Vec3f target, float yaw, float pitch, float distance, float fov = 0.5235988f) {
  return OrbitCamera{target, yaw, pitch, distance, fov};
}

// Applies the perspective divide that turns clip coordinates into screen ones. The point must not
// lie in the plane of the eye, where w is 0; nothing here checks for that.
Vec3f ndc(const Mat4& m, const Vec3f& p) {
  const Vec4f c = mat_apply(m, {p[0], p[1], p[2], 1.0f});
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

void expect_near3(const Vec3f& a, const Vec3f& b, float tol) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(Camera, NewTabCameraIsTheDefault) {
  // The angles are radians: yaw -55°, pitch 28° and a 30° field of view.
  const OrbitCamera c = new_tab_state().camera;
  EXPECT_EQ(c.target, (Vec3f{0, 0, 0}));
  EXPECT_NEAR(c.yaw, -0.9599311f, 1e-7f);
  EXPECT_NEAR(c.pitch, 0.4886922f, 1e-7f);
  EXPECT_EQ(c.distance, 250.0f);
  EXPECT_NEAR(c.fov, 0.5235988f, 1e-7f);
}

// Eye at (100, 0, 0) looking at the origin: right is +Y, up is +Z, near 1, far 4000.
TEST(Camera, ProjectionPlacesPointsAndClipsDepthBetweenNearAndFar) {
  const OrbitCamera c = camera({0, 0, 0}, 0.0f, 0.0f, 100.0f, kPiF / 2.0f);
  const auto [s, u, f] = camera_basis(c);
  expect_near3(s, {0, 1, 0}, 1e-6f);
  expect_near3(u, {0, 0, 1}, 1e-6f);
  expect_near3(f, {-1, 0, 0}, 1e-6f);
  const float aspect = 2.0f;
  const Mat4 m = camera_view_proj(c, aspect);
  // h = cot(45°) = 1, so x_ndc = y / (a · depth) and y_ndc = z / depth.
  struct Case {
    Vec3f point;
    float x, y, depth;
  };
  const float n = 1.0f, far = 4000.0f;
  // Depth runs from 0 at the near plane to 1 at the far one and is not linear in between: with
  // near 1 and far 4000, a point 100 away already has a depth of about 0.990.
  const auto depth_at = [&](float d) { return (far / (n - far) * -d + n * far / (n - far)) / d; };
  // Each depth is measured from the eye at x = 100. The last point is 50 away, so x = 25 / (2 ·
  // 50) = 0.25 and y = 25 / 50 = 0.5.
  const Case cases[] = {
      {{99, 0, 0}, 0.0f, 0.0f, 0.0f},           // on the near plane
      {{100 - far, 0, 0}, 0.0f, 0.0f, 1.0f},    // on the far plane
      {{0, 50, 0}, 0.25f, 0.0f, depth_at(100)}, // target depth, half right
      {{0, 0, -40}, 0.0f, -0.4f, depth_at(100)},
      {{50, 25, 25}, 0.25f, 0.5f, depth_at(50)},
  };
  for (const Case& k : cases) {
    const Vec3f p = ndc(m, k.point);
    EXPECT_NEAR(p[0], k.x, 1e-5f);
    EXPECT_NEAR(p[1], k.y, 1e-5f);
    EXPECT_NEAR(p[2], k.depth, 1e-5f);
  }
}

TEST(Camera, ProjectionFloorsNearPlaneAndAspect) {
  // distance 0.5: near is 0.01, not 0.005; aspect 0 is taken as 0.001.
  const OrbitCamera c = camera({0, 0, 0}, 0.0f, 0.0f, 0.5f, kPiF / 2.0f);
  // The point is 0.01 in front of the eye at 0.5, so it has depth 0 only if the near plane was
  // raised to 0.01. With near at 0.005 the depth would be about 0.5.
  EXPECT_NEAR(ndc(camera_view_proj(c, 1.0f), {0.49f, 0, 0})[2], 0.0f, 1e-4f);
  const Vec3f p = ndc(camera_view_proj(c, 0.0f), {0, 0.0005f, 0});
  EXPECT_NEAR(p[0], 1.0f, 1e-3f); // 0.0005 / (0.001 · 0.5)
}

TEST(Camera, RayThroughViewportCentreIsTheForwardVector) {
  // Two of the rectangles start away from the origin and one is very narrow, so a ray that ignored
  // the corner offset would miss the centre.
  const ViewportRect rects[] = {{0, 0, 800, 600}, {120, 40, 1720, 940}, {10, 10, 30, 500}};
  const OrbitCamera cams[] = {new_tab_state().camera, camera({5, -7, 30}, 2.0f, -1.2f, 40.0f),
                              camera({0, 0, 0}, 17.0f, 1.5690511f, 5000.0f, 1.0f)};
  for (const ViewportRect& r : rects)
    for (const OrbitCamera& c : cams) {
      // The middle of the rectangle is (0, 0) in normalised coordinates, where the aspect has no
      // influence, so the ray must match the forward vector for every rectangle.
      const Ray ray = viewport_ray(c, r, (r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
      expect_near3(ray.direction, camera_basis(c).forward, 1e-4f);
      // The origin lies on the near plane, between the eye and the target.
      const float near = std::max(0.01f * c.distance, 0.01f);
      // The tolerance grows with the distance because the error of single precision does: it is
      // 0.5 at distance 250 and 10 at 5000.
      expect_near3(ray.origin, vadd(camera_eye(c), vscale(camera_basis(c).forward, near)),
                   2e-3f * c.distance);
    }
}

TEST(Camera, RayThroughAProjectedPointPassesThroughIt) {
  const OrbitCamera c = new_tab_state().camera;
  const ViewportRect r{100, 50, 900, 650};
  const ViewportMatrices vm = viewport_camera_matrices(c, r);
  EXPECT_EQ(vm.rect, r);
  for (const Vec3f& p : {Vec3f{30, 20, 10}, Vec3f{-60, 40, -5}, Vec3f{0, 0, 80}}) {
    // The projected point is turned into pixels by hand, then sent back through viewport_ray. For
    // this rectangle, normalised (0, 0) becomes pixel (500, 350).
    const Vec3f q = ndc(vm.view_proj, p);
    const float x = r.min_x + (q[0] + 1) / 2 * (r.max_x - r.min_x);
    const float y = r.min_y + (1 - q[1]) / 2 * (r.max_y - r.min_y); // y grows downwards
    const Ray ray = viewport_ray(c, r, x, y);
    const Vec3f to_p = vsub(p, ray.origin);
    // Taking away the part of the vector that runs along the ray leaves the perpendicular offset,
    // whose length is the distance from the point to the ray. This holds only for a direction of
    // unit length.
    const Vec3f off = vsub(to_p, vscale(ray.direction, vdot(to_p, ray.direction)));
    EXPECT_LT(std::sqrt(vdot(off, off)), 0.01f);
  }
}

TEST(Camera, OrbitClampsPitchAndLeavesYawUnbounded) {
  struct Case {
    float pitch, dx, dy, yaw_after, pitch_after;
  };
  // The expected values come from 0.008 radians per pixel, with yaw turning against dx: 10 px
  // gives -0.08 and -10000 px gives 80. In the second case 1.5 + 8 is far past the pitch limit and
  // is cut to it.
  const Case cases[] = {
      {0.0f, 10.0f, 10.0f, -0.08f, 0.08f},
      {1.5f, 0.0f, 1000.0f, 0.0f, 1.5690511f}, // stops short of the pole
      {-1.5f, 0.0f, -1000.0f, 0.0f, -1.5690511f},
      {0.2f, -10000.0f, 0.0f, 80.0f, 0.2f}, // yaw is never wrapped
  };
  for (const Case& k : cases) {
    OrbitCamera c = camera({1, 2, 3}, 0.0f, k.pitch, 100.0f);
    camera_orbit(c, k.dx, k.dy);
    EXPECT_NEAR(c.yaw, k.yaw_after, 1e-4f);
    // An exact comparison: the tolerance of the next check would let a pitch slightly over the
    // limit through.
    EXPECT_EQ(c.pitch, std::clamp(c.pitch, -1.5690511f, 1.5690511f));
    EXPECT_NEAR(c.pitch, k.pitch_after, 1e-6f);
    EXPECT_EQ(c.target, (Vec3f{1, 2, 3}));
    EXPECT_EQ(c.distance, 100.0f);
  }
}

TEST(Camera, OrbitAboutAPivotKeepsItsScreenPlace) {
  const ViewportRect r{0, 0, 1000, 700};
  // The second drag is long enough to run into the pitch limit at the rate camera_orbit shows. The
  // pivot must then stay in place for the turn really made, not for the one asked for.
  for (const Vec3f& pivot : {Vec3f{20, -10, 5}, Vec3f{0, 0, 0}, Vec3f{-100, 60, 30}})
    for (const auto& [dx, dy] : {std::pair{15.0f, -8.0f}, std::pair{-200.0f, 400.0f}}) {
      OrbitCamera c = new_tab_state().camera;
      const Vec3f before = ndc(camera_view_proj(c, viewport_aspect(r)), pivot);
      camera_orbit_about(c, dx, dy, pivot);
      const Vec3f after = ndc(camera_view_proj(c, viewport_aspect(r)), pivot);
      EXPECT_NEAR(after[0], before[0], 1e-4f);
      EXPECT_NEAR(after[1], before[1], 1e-4f);
      EXPECT_EQ(c.distance, 250.0f);
      EXPECT_LE(c.pitch, 1.5690511f);
    }
}

// A point at the target's depth moves on screen by exactly the pointer movement.
TEST(Camera, PanMovesTheModelWithThePointer) {
  const ViewportRect r{0, 0, 1200, 800};
  for (const auto& [dx, dy] : {std::pair{40.0f, 0.0f}, std::pair{0.0f, -25.0f}, std::pair{-13.0f, 77.0f}}) {
    OrbitCamera c = new_tab_state().camera;
    // Saved before the move, since panning shifts the target itself; the old target is the model
    // point that has to follow the pointer.
    const Vec3f p = c.target;
    // The height alone sets the scale: the field of view is vertical and pixels are square, so one
    // pixel covers the same length across and down at the target's depth.
    camera_pan(c, dx, dy, r.max_y - r.min_y);
    const Vec3f q = ndc(camera_view_proj(c, viewport_aspect(r)), p);
    // The old target began at the centre of the screen, pixel (600, 400), so its offset from there
    // is the whole movement. The y line flips the sign because pixels count downwards.
    EXPECT_NEAR((q[0] + 1) / 2 * 1200 - 600, dx, 1e-2f);
    EXPECT_NEAR((1 - q[1]) / 2 * 800 - 400, dy, 1e-2f);
  }
}

TEST(Camera, ZoomClampsFactorAndDistanceKeepingThePoint) {
  struct Case {
    float distance, factor;
    Vec3f point;
    float distance_after;
  };
  // The factor is limited first and the distance after it: 60000 · 5 = 300000 is cut to 100000,
  // and 1 · 0.2 is raised to 0.5.
  const Case cases[] = {
      {100.0f, 0.5f, {0, 0, 0}, 50.0f},       {100.0f, 0.01f, {0, 0, 0}, 20.0f}, // factor at least 0.2
      {100.0f, 50.0f, {10, 0, 0}, 500.0f},                                       // factor at most 5
      {1.0f, 0.2f, {3, 4, 0}, 0.5f}, // distance at least 0.5: ratio 0.5, not 0.2
      {60000.0f, 5.0f, {0, 0, 9}, 100000.0f},
  };
  for (const Case& k : cases) {
    OrbitCamera c = camera({10, 20, 30}, 0.3f, 0.4f, k.distance);
    camera_zoom_about(c, k.factor, k.point);
    EXPECT_FLOAT_EQ(c.distance, k.distance_after);
    // The target must scale by the ratio really reached, not by the factor passed in, or the point
    // would drift once a limit applies. For distance 1 and point (3, 4, 0) the ratio is 0.5, and
    // the target goes from (10, 20, 30) to (6.5, 12, 15).
    const float ratio = k.distance_after / k.distance;
    expect_near3(c.target, vadd(k.point, vscale(vsub(Vec3f{10, 20, 30}, k.point), ratio)), 1e-3f);
  }
}

TEST(Camera, LookAlongPutsTheEyeOnTheDirectionSide) {
  struct Case {
    Vec3f direction;
    float yaw, pitch;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A vertical direction has no heading, so yaw falls back to -90° and pitch stops at its limit.
  // Zero, infinite and NaN directions give the same view as straight up. In the last case the
  // horizontal length is √2, equal to the height, hence 45° for both angles.
  const Case cases[] = {
      {{0, 0, 1}, -1.5707964f, 1.5690511f},   {{0, 0, 0}, -1.5707964f, 1.5690511f},
      {{inf, 0, 0}, -1.5707964f, 1.5690511f}, {{nan, 1, 0}, -1.5707964f, 1.5690511f},
      {{0, 0, -3}, -1.5707964f, -1.5690511f}, {{2, 0, 0}, 0.0f, 0.0f},
      {{0, -5, 0}, -kPiF / 2, 0.0f},          {{1, 1, std::sqrt(2.0f)}, kPiF / 4, kPiF / 4},
  };
  for (const Case& k : cases) {
    // The starting yaw and pitch match none of the expected results, so a call that left them
    // alone would fail, while target, distance and field of view have to survive.
    OrbitCamera c = camera({1, 2, 3}, 7.0f, 0.1f, 80.0f, 0.7f);
    camera_look_along(c, k.direction);
    EXPECT_NEAR(c.yaw, k.yaw, 1e-6f);
    EXPECT_NEAR(c.pitch, k.pitch, 1e-6f);
    EXPECT_EQ(c.target, (Vec3f{1, 2, 3}));
    EXPECT_EQ(c.distance, 80.0f);
    EXPECT_EQ(c.fov, 0.7f);
  }
  OrbitCamera c = camera({0, 0, 0}, 0, 0, 1);
  camera_look_along(c, {3, 4, 0});
  expect_near3(camera_back(c), {0.6f, 0.8f, 0}, 1e-6f);
}

BodyView body(std::uint64_t id, std::vector<Vec3f> positions, bool visible = true) {
  BodyView b;
  b.id = id;
  b.positions = std::move(positions);
  b.visible = visible ? 1 : 0;
  return b;
}

TEST(Camera, BoundsCoverOnlyVisibleUnhiddenBodies) {
  const Box3 cube{{-50, -50, -50}, {50, 50, 50}};
  // Body 3 is invisible, body 4 is hidden through the id list and body 5 has no positions. The
  // values of 900 and -900 would show in the box at once if either of the first two were counted.
  const std::vector<BodyView> bodies{body(1, {{0, 0, 0}, {10, 20, 30}}), body(2, {{-5, 1, 1}}),
                                     body(3, {{900, 900, 900}}, false), body(4, {{-900, 0, 0}}), body(5, {})};
  const std::uint64_t hidden[] = {4};
  EXPECT_EQ(visible_bodies_bounds(bodies, hidden), (Box3{{-5, 0, 0}, {10, 20, 30}}));
  EXPECT_EQ(visible_bodies_bounds({}, {}), cube);
  EXPECT_EQ(visible_bodies_bounds(std::vector{body(5, {})}, {}), cube); // no positions
  EXPECT_EQ(visible_bodies_bounds(std::vector{body(3, {{1, 1, 1}}, false)}, {}), cube);
}

TEST(Camera, BoundsAndFitLeaveOutWhatTheViewCannotPlace) {
  // A cube body and a second one with one corner somewhere far or not a number: the box is the
  // cube's and its near corners', and the fit is the fit of those alone.
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<Vec3f> cube{{-10, -10, 0}, {10, 10, 20}};
  struct Case {
    const char* what;
    Vec3f far;
    bool reachable;
  };
  // The limit itself still counts as reachable. Floats are 2 apart just above 2^24, so 16777218 is
  // the very next value after it.
  const Case cases[] = {
      {"1e30 along x", {1e30f, 0, 0}, false},
      {"-1e30 along z", {0, 0, -1e30f}, false},
      {"+inf", {inf, 0, 0}, false},
      {"-inf", {0, -inf, 0}, false},
      {"NaN", {std::nanf(""), 0, 0}, false},
      {"just beyond 2^24 mm", {16777218.0f, 0, 0}, false},
      {"2^24 mm, still within reach", {0, 16777216.0f, 0}, true},
  };
  const OrbitCamera c = new_tab_state().camera;
  for (const Case& k : cases) {
    EXPECT_EQ(within_view_reach(k.far), k.reachable) << k.what;
    // The near corners of body 2 lie inside the cube, so once the far corner is dropped the
    // expected box is simply the cube's.
    const std::vector<BodyView> bodies{body(1, cube), body(2, {{1, 2, 3}, {4, 5, 6}, k.far})};
    const Box3 box = visible_bodies_bounds(bodies, {});
    if (k.reachable) {
      EXPECT_EQ(box.max[1], 16777216.0f) << k.what;
      // The comparisons below hold only for a corner that is left out; a reachable one rightly
      // changes the box and the fit.
      continue;
    }
    EXPECT_EQ(box, (Box3{{-10, -10, 0}, {10, 10, 20}})) << k.what;
    const std::vector<BodyView> near{body(1, cube), body(2, {{1, 2, 3}, {4, 5, 6}})};
    EXPECT_EQ(camera_fit_bodies(c, bodies, {}, 1.6f), camera_fit_bodies(c, near, {}, 1.6f)) << k.what;
    // A body wholly out of reach frames like none.
    const std::vector<BodyView> only_far{body(3, {k.far, k.far})};
    EXPECT_EQ(camera_fit_bodies(c, only_far, {}, 1.6f), camera_fit_bodies(c, {}, {}, 1.6f)) << k.what;
  }
}

// The largest |ndc| over the box corners, and the ndc centre of their image.
struct Image {
  float extent, mid_x, mid_y;
};
Image image_of(const OrbitCamera& c, const Box3& box, float aspect) {
  const Mat4 m = camera_view_proj(c, aspect);
  // The starting values only have to lie outside the range that occurs, and the corners of a
  // framed box stay close to ±1.
  float lo_x = 9, hi_x = -9, lo_y = 9, hi_y = -9;
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose min or max for x, y and z, which visits all eight corners; i = 5
    // takes max x, min y and max z.
    const Vec3f p = ndc(m, {(i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                            (i & 4) ? box.max[2] : box.min[2]});
    lo_x = std::min(lo_x, p[0]), hi_x = std::max(hi_x, p[0]);
    lo_y = std::min(lo_y, p[1]), hi_y = std::max(hi_y, p[1]);
  }
  return {std::max({-lo_x, hi_x, -lo_y, hi_y}), (lo_x + hi_x) / 2, (lo_y + hi_y) / 2};
}

TEST(Camera, FitWithoutRefineTouchesTheMarginFromTheBoxCentre) {
  const OrbitCamera c = new_tab_state().camera;
  for (const float aspect : {1.6f, 0.5f, 0.0f}) {
    const Box3 box{{-50, -50, -50}, {50, 50, 50}};
    const OrbitCamera fit = camera_fit_box(c, box, aspect, false);
    EXPECT_EQ(fit.target, (Vec3f{0, 0, 0}));
    EXPECT_EQ(fit.yaw, c.yaw);
    EXPECT_EQ(fit.pitch, c.pitch);
    // The fit treats an aspect below 0.1 as 0.1, while the projection floors it only at 0.001. The
    // image has to be measured with the fit's own floor, or the case with aspect 0 would not touch
    // the 0.95 margin.
    EXPECT_NEAR(image_of(fit, box, std::max(aspect, 0.1f)).extent, 0.95f, 1e-4f);
  }
}

TEST(Camera, FitEmptySceneUsesTheCubeInOnePass) {
  const OrbitCamera c = new_tab_state().camera;
  const OrbitCamera fit = camera_fit_bodies(c, {}, {}, 1.5f);
  EXPECT_EQ(fit, camera_fit_box(c, Box3{{-50, -50, -50}, {50, 50, 50}}, 1.5f, false));
  EXPECT_EQ(fit.target, (Vec3f{0, 0, 0}));
}

TEST(Camera, RefinedFitCentresThePerspectiveImage) {
  const OrbitCamera c = new_tab_state().camera;
  // Together the bodies span (100, 40, 0) to (180, 90, 120), an uneven box away from the origin,
  // so perspective pushes its image off centre.
  const std::vector<BodyView> bodies{body(1, {{100, 40, 0}, {180, 60, 120}}), body(2, {{140, 90, 10}})};
  const Box3 box = visible_bodies_bounds(bodies, {});
  const OrbitCamera fit = camera_fit_bodies(c, bodies, {}, 1.6f);
  const Image img = image_of(fit, box, 1.6f);
  EXPECT_NEAR(img.mid_x, 0.0f, 2e-3f);
  EXPECT_NEAR(img.mid_y, 0.0f, 2e-3f);
  EXPECT_NEAR(img.extent, 0.95f, 1e-2f);
  // The plain box centre is not symmetric in perspective.
  const Image plain = image_of(camera_fit_box(c, box, 1.6f, false), box, 1.6f);
  // A control: if the unrefined image were centred too, the checks above would prove nothing about
  // the refinement.
  EXPECT_GT(std::abs(plain.mid_x) + std::abs(plain.mid_y), 5e-3f);
}

TEST(Camera, FitOfAPointOrFlatBodyKeepsDistanceAtLeastOne) {
  const OrbitCamera c = new_tab_state().camera;
  for (const bool refine : {false, true}) {
    // A single point has no extent to frame, so only the lower limit keeps the eye from landing on
    // the target.
    EXPECT_EQ(camera_fit_box(c, Box3{{3, 3, 3}, {3, 3, 3}}, 1.0f, refine).distance, 1.0f);
    EXPECT_GE(camera_fit_box(c, Box3{{0, 0, 0}, {0.1f, 0.1f, 0}}, 1.0f, refine).distance, 1.0f);
  }
}

TEST(Camera, MoveToAnimatesOrJumpsAndDropsATransition) {
  const OrbitCamera start = new_tab_state().camera;
  const OrbitCamera goal = camera({5, 5, 5}, 1.0f, 0.2f, 90.0f);
  OrbitCamera c = start;
  std::optional<CameraTransition> t;
  camera_move_to(c, t, goal, true);
  // An animated move only records the transition; the camera changes when camera_transition_step
  // runs.
  EXPECT_EQ(c, start);
  ASSERT_TRUE(t);
  // A start time of -1 means the clock has not started; the first step supplies the time.
  EXPECT_EQ(*t, (CameraTransition{start, goal, -1.0}));
  camera_move_to(c, t, goal, false);
  EXPECT_EQ(c, goal);
  // The jump has to drop the pending transition, or the next step would overwrite the camera
  // again.
  EXPECT_FALSE(t);
}

TEST(Camera, TransitionTakesTheShortWayAndEndsExactlyAtItsGoal) {
  const float deg = kPiF / 180.0f;
  const OrbitCamera from = camera({0, 0, 0}, 0.0f, 0.1f, 100.0f, 0.5f);
  const OrbitCamera to = camera({10, 0, -20}, 350.0f * deg, 0.5f, 300.0f, 0.9f);
  OrbitCamera c = from;
  std::optional<CameraTransition> t;
  camera_move_to(c, t, to, true);
  struct Step {
    double now;
    bool running;
    float yaw, e;
  };
  // The move lasts 0.25 s and eases by 3u² - 2u³: a quarter of the way in, that is 0.1875 -
  // 0.03125 = 0.15625, or -1.5625° of the -10° turn. The third time is earlier than the second, so
  // each pose must be computed from the start and not added to the last one.
  const Step steps[] = {
      {10.0, true, 0.0f, 0.0f},          // first step starts the clock
      {10.125, true, -5.0f * deg, 0.5f}, // halfway, turning the 10° way
      {10.0625, true, -1.5625f * deg, 0.15625f},
      {10.25, false, 350.0f * deg, 1.0f},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(camera_transition_step(c, t, s.now), s.running);
    EXPECT_EQ(t.has_value(), s.running);
    if (s.running) {
      EXPECT_NEAR(c.yaw, s.yaw, 1e-5f);
      EXPECT_NEAR(c.distance, 100.0f + 200.0f * s.e, 1e-3f);
      EXPECT_NEAR(c.target[2], -20.0f * s.e, 1e-4f);
      EXPECT_EQ(c.fov, 0.5f); // the goal's field of view comes only at the end
    } else {
      // The yaw ends at the goal's 350°, although the turn was heading for the equivalent -10°.
      EXPECT_EQ(c, to); // exactly, not by interpolation
    }
  }
  EXPECT_FALSE(camera_transition_step(c, t, 11.0)); // nothing left to do
  EXPECT_EQ(c, to);
}

TEST(Camera, TransitionReducesLargeYawDifferences) {
  const float deg = kPiF / 180.0f;
  // The difference is reduced to the nearest equivalent turn: 730° and -350° both become +10°, so
  // halfway is 5°. From 20° to -20° is already short and passes through 0.
  for (const auto& [from_yaw, to_yaw, halfway] :
       {std::tuple{0.0f, 730.0f * deg, 5.0f * deg}, std::tuple{0.0f, -350.0f * deg, 5.0f * deg},
        std::tuple{20.0f * deg, -20.0f * deg, 0.0f}}) {
    OrbitCamera c = camera({0, 0, 0}, from_yaw, 0, 10);
    std::optional<CameraTransition> t;
    camera_move_to(c, t, camera({0, 0, 0}, to_yaw, 0, 10), true);
    // The first step only starts the clock, and 0 has to count as a real start time. The second is
    // then half of the 0.25 s duration.
    camera_transition_step(c, t, 0.0);
    camera_transition_step(c, t, 0.125);
    EXPECT_NEAR(c.yaw, halfway, 1e-4f);
  }
}

} // namespace
} // namespace kovra::app
