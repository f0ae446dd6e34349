/*
 * Checks how flat profile loops become point lists, how those points are laid round a cylinder,
 * and how the result becomes a solid between two radii. The cylinder tests share one cylinder of
 * radius 20 and one plane touching it, so a distance along the plane's x divided by 20 is the
 * angle in radians. Solids are judged by their volume, worked out from that angle, and refusals by
 * their exact text. The last test turns and shifts a profile within its own plane.
 */
#include "kovra-features/src/modify/wrap.hpp"

#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kovra::features {
namespace {

// Empty on success, so comparing it with an expected message also fails when the call unexpectedly
// succeeds.
template <class T> std::string error_of(const FeatureResult<T>& r) {
  return r ? std::string() : r.error().text;
}

// A cylinder of radius 20 about z, angle 0 along x, and the plane touching it there (its x runs
// along the circumference, its y along the axis).
constexpr std::array<double, 12> kCylinder{0, 0, 0, 0, 0, 1, 1, 0, 0, 20, 0, 50};
constexpr std::array<double, 9> kTangent{20, 0, 0, 1, 0, 0, 0, 1, 0};

// Counterclockwise while x0 < x1 and y0 < y1; swapping only the two y values makes it clockwise.
CLoop rectangle(double x0, double y0, double x1, double y1) {
  return {CSegLine{{x0, y0}, {x1, y0}}, CSegLine{{x1, y0}, {x1, y1}}, CSegLine{{x1, y1}, {x0, y1}},
          CSegLine{{x0, y1}, {x0, y0}}};
}

TEST(WrapPolylines, ArcsCirclesAndSplines) {
  auto arc_points = [](double degrees) {
    const double t = degrees * std::numbers::pi / 180;
    const CLoop loop{CSegArc{{1, 0}, {std::cos(t), std::sin(t)}, {0, 0}, true}};
    return profile_loops_to_polylines(std::span<const CLoop>(&loop, 1)).front().size();
  };
  // The counts fit steps of at most 10° with no fewer than two per arc, each step giving its start
  // point only: 25° needs 3, while 5° still gives 2. A full circle then gives 360 / 10 = 36.
  EXPECT_EQ(arc_points(25), 3U);
  EXPECT_EQ(arc_points(15), 2U);
  EXPECT_EQ(arc_points(5), 2U);
  const std::vector<CLoop> loops{{CSegCircle{{0, 0}, 2}},
                                 rectangle(0, 0, 1, 1),
                                 {CSegSpline{{{0, 0}, {1, 1}, {2, 0}}}, CSegLine{{2, 0}, {0, 0}}}};
  const auto lines = profile_loops_to_polylines(loops);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].size(), 36U);
  EXPECT_EQ(lines[1].size(), 4U);
  EXPECT_EQ(lines[2].size(), 17U); // two cubic parts of 8 points, then the line's start
}

TEST(WrapOnCylinder, PointsTurnArcLengthIntoAngle) {
  // Origin, axis and x direction, the first nine numbers of kCylinder; the radius is a separate
  // argument.
  const std::array<double, 9> frame{0, 0, 0, 0, 0, 1, 1, 0, 0};
  const auto p = wrap_point_to_cylinder(kTangent, {10, 3}, frame, 20);
  EXPECT_NEAR(p[0], 0.5, 1e-12);
  EXPECT_NEAR(p[1], 3, 1e-12);
  // The circle spans x from -5 to 5, which is ±5 / 20 = ±0.25 rad. The tight tolerance holds only
  // if the sampled points include both extremes.
  CProfile circle{kTangent, {{CSegCircle{{0, 5}, 5}}}};
  const auto lines = profile_loops_to_polylines(circle.loops);
  double lo = 1e9, hi = -1e9;
  for (const Point2& q : lines.front()) {
    const auto w = wrap_point_to_cylinder(kTangent, q, frame, 20);
    lo = std::min(lo, w[0]);
    hi = std::max(hi, w[0]);
  }
  EXPECT_NEAR(lo, -0.25, 1e-12);
  EXPECT_NEAR(hi, 0.25, 1e-12);
}

TEST(WrapOnCylinder, RectangleGivesTheSectorVolume) {
  struct Case {
    double width;
    bool clockwise;
  };
  // Width 20 is 1 rad, so the volume is 1 / 2 · (441 - 361) · 10 = 400. Width 118 is 5.9 rad, just
  // short of closing the ring.
  for (const Case& c : {Case{20, false}, Case{20, true}, Case{118, false}}) {
    CLoop loop = rectangle(-c.width / 2, 0, c.width / 2, 10);
    if (c.clockwise) {
      loop = rectangle(-c.width / 2, 10, c.width / 2, 0);
    }
    const CProfile profile{kTangent, {loop}};
    const auto solid = feature_wrap_on_cylinder(profile, kCylinder, 19, 21);
    ASSERT_TRUE(solid) << c.width << ": " << error_of(solid);
    const double expected = (c.width / 20) / 2 * (21 * 21 - 19 * 19) * 10;
    EXPECT_NEAR(occt::shape_volume(*solid), expected, 1e-6 * expected) << c.width;
  }
  // 130 exceeds the circumference 2π · 20 ≈ 125.7, so the ends would overlap.
  const CProfile too_wide{kTangent, {rectangle(-65, 0, 65, 10)}};
  EXPECT_EQ(error_of(feature_wrap_on_cylinder(too_wide, kCylinder, 19, 21)),
            "profil je širší než obvod válce");
}

TEST(WrapOnCylinder, HoleAndRefusals) {
  // Both loops run counterclockwise, so the hole is not told by its direction. It spans 4 / 20 =
  // 0.2 rad and is 2 high: 400 - 16 = 384 is left.
  const CProfile holed{kTangent, {rectangle(-10, 0, 10, 10), rectangle(-2, 4, 2, 6)}};
  const auto solid = feature_wrap_on_cylinder(holed, kCylinder, 19, 21);
  ASSERT_TRUE(solid) << error_of(solid);
  EXPECT_NEAR(occt::shape_volume(*solid), 0.5 * 80 * 10 - 0.1 * 80 * 2, 1e-3);

  const CProfile square{kTangent, {rectangle(-1, 0, 1, 1)}};
  std::array<double, 12> no_axis = kCylinder;
  no_axis[5] = 0;
  EXPECT_EQ(error_of(feature_wrap_on_cylinder(square, no_axis, 19, 21)), "nulový směr");
  std::array<double, 12> x_along = kCylinder;
  // The x direction becomes (0, 0, 2), which has length but lies along the axis, so nothing of it
  // is left across the axis and the refusal is the same as for a zero axis.
  x_along[6] = 0;
  x_along[8] = 2;
  EXPECT_EQ(error_of(feature_wrap_on_cylinder(square, x_along, 19, 21)), "nulový směr");
  // The two lines do return to their start, but they pass through only two distinct points and
  // enclose nothing.
  const CProfile open{kTangent, {{CSegLine{{0, 0}, {1, 0}}, CSegLine{{1, 0}, {0, 0}}}}};
  EXPECT_EQ(error_of(feature_wrap_on_cylinder(open, kCylinder, 19, 21)), "profil nemá uzavřenou smyčku");
  EXPECT_EQ(error_of(feature_wrap_on_cylinder(square, kCylinder, 21, 19)),
            "poloměry musí splnit 0 < r1 < r2");
}

TEST(EmbossPlacement, TurnsAboutTheBoxCentreThenShifts) {
  const CProfile profile{kTangent, {rectangle(0, 0, 4, 2)}};
  // The box centre is (2, 1). A quarter turn about it swaps width and height, so the 4 × 2
  // rectangle covers x from 1 to 3 and y from -1 to 3.
  const CProfile turned = eval_emboss_step_part2(profile, 90, 0, 0);
  const auto lines = profile_loops_to_polylines(turned.loops);
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (const Point2& p : lines.front()) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  EXPECT_NEAR((min_x + max_x) / 2, 2, 1e-12);
  EXPECT_NEAR((min_y + max_y) / 2, 1, 1e-12);
  EXPECT_NEAR(max_x - min_x, 2, 1e-12);
  EXPECT_NEAR(max_y - min_y, 4, 1e-12);
  const CProfile shifted = eval_emboss_step_part2(profile, 0, 3, -1);
  // Compared without tolerance: a turn by zero must leave the coordinates exact before the shift
  // is added.
  EXPECT_EQ(std::get<CSegLine>(shifted.loops[0][0]).a, (Point2{3, -1}));
  EXPECT_EQ(shifted.plane, profile.plane);
}

} // namespace
} // namespace kovra::features
