// The viewport's small geometry helpers, and the decimal comma of typed values.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"

namespace kovra::app {
namespace {

// Eye at (0, 0, 100) over the origin looking down −Z (pitch at its limit, yaw −90° so +X is right).
ViewportMatrices top_view() {
  const OrbitCamera c{{0, 0, 0}, -1.5707964f, 1.5690511f, 100.0f, 0.5235988f};
  return viewport_camera_matrices(c, {0, 0, 800, 600});
}

// Eye at (100, 0, 0) looking along −X: the plane x = 100 is the eye's plane.
ViewportMatrices side_view() {
  const OrbitCamera c{{0, 0, 0}, 0.0f, 0.0f, 100.0f, 0.5235988f};
  return viewport_camera_matrices(c, {0, 0, 800, 600});
}

TEST(ViewGeometry, ProjectionMapsTheTargetToTheCentreAndDropsPointsBehind) {
  const ViewportMatrices vm = side_view();
  const std::array<ScreenPoint, 1> centre{ScreenPoint{400, 300}};
  auto pts = project_points_to_screen(vm, std::vector<Vec3d>{{0, 0, 0}});
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_NEAR(pts[0][0], centre[0][0], 1e-3f);
  EXPECT_NEAR(pts[0][1], centre[0][1], 1e-3f);
  // Up in the model is up on screen (smaller y); +Y is to the right for this eye.
  pts = project_points_to_screen(vm, std::vector<Vec3d>{{0, 0, 10}, {200, 0, 0}, {100, 5, 0}, {0, 10, 0}});
  ASSERT_EQ(pts.size(), 2u); // behind the eye and on its plane are dropped
  EXPECT_LT(pts[0][1], 300.0f);
  EXPECT_GT(pts[1][0], 400.0f);
}

TEST(ViewGeometry, PlaneCornersStopAtTheFirstCornerBehindTheEye) {
  const std::array<std::array<float, 2>, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  struct Case {
    ViewportMatrices vm;
    Vec3f u, v;
    float size;
    std::size_t points;
    bool behind;
  };
  const Case cases[] = {
      {top_view(), {1, 0, 0}, {0, 1, 0}, 30.0f, 4, false},
      {side_view(), {0, 1, 0}, {0, 0, 1}, 30.0f, 4, false},
      // The XY plane of size 150 reaches behind the eye at x = 100: its second corner (150, −150).
      {side_view(), {1, 0, 0}, {0, 1, 0}, 150.0f, 1, true},
  };
  for (const Case& k : cases) {
    const PlaneCorners pc = plane_corners_on_screen(k.vm, corners, k.u, k.v, k.size);
    EXPECT_EQ(pc.points.size(), k.points);
    EXPECT_EQ(pc.behind, k.behind);
  }
}

struct NamedPlane {
  char name;
  Vec3f a, b;
};

TEST(ViewGeometry, OriginPlanesAreOrderedEdgeOnFirstFaceOnLast) {
  const auto axes = [](const NamedPlane& p) { return std::pair{p.a, p.b}; };
  const NamedPlane xy{'z', {1, 0, 0}, {0, 1, 0}}, xz{'y', {1, 0, 0}, {0, 0, 1}},
      yz{'x', {0, 1, 0}, {0, 0, 1}};
  struct Case {
    Vec3f eye;
    std::string order;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{0, 0, 250}, "yxz"},   // straight down Z: XY last, the two edge-on planes keep their order
      {{10, 0, 3}, "yzx"},    // mostly along X: YZ last
      {{-3, -40, 20}, "xzy"}, // keys compare by magnitude
      {{1, 1, 1}, "yxz"},     // all equal: the given order
  };
  for (const Case& k : cases) {
    std::vector<NamedPlane> planes{xz, yz, xy};
    order_planes_by_facing(planes, k.eye, axes);
    std::string got;
    for (const NamedPlane& p : planes)
      got += p.name;
    EXPECT_EQ(got, k.order) << k.eye[0] << " " << k.eye[1] << " " << k.eye[2];
  }
  // A plane whose key is not a number sorts after the others instead of breaking the sort.
  std::vector<NamedPlane> planes{{'n', {nan, 0, 0}, {0, 1, 0}}, xy, xz, yz};
  order_planes_by_facing(planes, {0, 0, 250}, axes);
  EXPECT_EQ(planes.back().name, 'n');
  EXPECT_EQ(planes[2].name, 'z');
}

TEST(ViewGeometry, HandleArcIsCentredOnTheValueAndLosesOnlyPointsBehind) {
  const ViewportMatrices vm = top_view();
  // A ring of radius 20 about the Z axis seen from above: all 25 points, the middle one at the
  // handle's angle (30° from +X towards +Y, which is up on screen).
  const auto arc = handle_arc_points(vm, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 20.0f, 30.0f - 60.0f, 0, 24);
  ASSERT_EQ(arc.size(), 25u);
  const auto mid = project_points_to_screen(
      vm, std::vector<Vec3d>{{20 * std::cos(std::numbers::pi / 6), 20 * std::sin(std::numbers::pi / 6), 0}});
  EXPECT_NEAR(arc[12][0], mid[0][0], 1e-3f);
  EXPECT_NEAR(arc[12][1], mid[0][1], 1e-3f);
  // A ring of radius 200 in the XY plane seen from the side crosses the eye's plane x = 100:
  // the points with 200 cos α > 100 (|α| < 60°) are behind; for α = −92° … 88° in 5° steps
  // that is 24 of 37.
  const auto crossing =
      handle_arc_points(side_view(), {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 200.0f, -92.0f, 0, 36);
  EXPECT_EQ(crossing.size(), 37u - 24u);
}

TEST(ViewGeometry, PadlockShackleIsTheUpperHalfEllipseRightToLeft) {
  const auto pts = padlock_shackle_points({100, 50}, 0, 8);
  ASSERT_EQ(pts.size(), 9u);
  const std::pair<std::size_t, ScreenPoint> expected[] = {{0, {97, 49}}, {4, {100, 45}}, {8, {103, 49}}};
  for (const auto& [i, p] : expected) {
    EXPECT_NEAR(pts[i][0], p[0], 1e-4f) << i;
    EXPECT_NEAR(pts[i][1], p[1], 1e-4f) << i;
  }
  EXPECT_EQ(padlock_shackle_points({0, 0}, 3, 2).size(), 0u);
}

TEST(ViewGeometry, SelectionRectangleIsBlueSolidRightwardsGreenDashedLeftwards) {
  const SelectionRectStyle blue{{31, 111, 197}, 31, false}, green{{42, 154, 58}, 31, true};
  EXPECT_EQ(selection_rect_style({10, 10}, {50, 40}), blue);
  EXPECT_EQ(selection_rect_style({10, 40}, {10, 5}), blue); // straight up or down counts as right
  EXPECT_EQ(selection_rect_style({50, 10}, {49.5f, 60}), green);
}

TEST(ViewGeometry, DashesAreSixOnFourOffCutAtTheEnd) {
  using Seg = std::array<ScreenPoint, 2>;
  EXPECT_EQ(dash_segments({0, 0}, {20, 0}), (std::vector<Seg>{{{{0, 0}, {6, 0}}}, {{{10, 0}, {16, 0}}}}));
  EXPECT_EQ(dash_segments({0, 5}, {0, 23}), (std::vector<Seg>{{{{0, 5}, {0, 11}}}, {{{0, 15}, {0, 21}}}}));
  EXPECT_EQ(dash_segments({0, 0}, {0, -3}), (std::vector<Seg>{{{{0, 0}, {0, -3}}}}));
  EXPECT_TRUE(dash_segments({4, 4}, {4, 4}).empty());
}

TEST(DecimalComma, CommasBecomePointsUnlessTheTextCallsAFunction) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2,5", "2.5"},
      {"1,5+2,25", "1.5+2.25"},
      {"max(1,2)", "max(1,2)"},
      {"(1,5)*2", "(1,5)*2"},
      {"", ""},
      {"40 mm", "40 mm"},
      {"1,2,3", "1.2.3"},
      {"2,5 mm + 1,5 in", "2.5 mm + 1.5 in"},
      {"1,5)", "1.5)"}, // only an opening parenthesis keeps the commas
  };
  for (const auto& [in, out] : cases) {
    const std::string got = normalize_decimal_comma(in);
    EXPECT_EQ(got, out) << in;
    EXPECT_EQ(got.size(), in.size());
  }
}

} // namespace
} // namespace kovra::app
