#include "kovra-core/src/geom.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace kovra::core {
namespace {

void expect_near(const Point2d& a, const Point2d& b) {
  EXPECT_NEAR(a[0], b[0], 1e-12);
  EXPECT_NEAR(a[1], b[1], 1e-12);
}

TEST(Geom, PlaneToWorld) {
  const PlaneFrame xy{0, 0, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(plane_to_world(xy, 2, 3), (Point3d{2, 3, 0}));
  const PlaneFrame turned{0, 0, 0, 0, 0, 1, 0, 1, 0};
  EXPECT_EQ(plane_to_world(turned, 2, 3), (Point3d{-3, 2, 0}));
  const PlaneFrame off{1, 2, 3, 1, 0, 0, 0, 1, 0}; // normal x, x axis y: y axis = x × y = z
  EXPECT_EQ(plane_to_world(off, 0, 0), (Point3d{1, 2, 3}));
  EXPECT_EQ(plane_to_world(off, 4, 5), (Point3d{1, 6, 8}));
}

TEST(Geom, SplineEmptyAndOne) {
  EXPECT_TRUE(spline_to_beziers({}).empty());
  const std::vector<Point2d> one{{1, 2}};
  EXPECT_EQ(spline_to_beziers(one), one);
}

TEST(Geom, TwoPointsGiveAStraightSegmentAtThirds) {
  const std::vector<Point2d> p{{0, 0}, {3, 6}};
  const auto b = spline_to_beziers(p);
  ASSERT_EQ(b.size(), 4u);
  expect_near(b[0], {0, 0});
  expect_near(b[1], {1, 2});
  expect_near(b[2], {2, 4});
  expect_near(b[3], {3, 6});
}

TEST(Geom, HandComputedCatmullRom) {
  // P(-1) = (-2,-2) and P(3) = (6,-2), reflected through the ends.
  const std::vector<Point2d> p{{0, 0}, {2, 2}, {4, 0}};
  const auto b = spline_to_beziers(p);
  ASSERT_EQ(b.size(), 7u);
  expect_near(b[0], {0, 0});
  expect_near(b[1], {2.0 / 3.0, 2.0 / 3.0}); // p0 + (p1 - P(-1))/6 = (4,4)/6
  expect_near(b[2], {2.0 - 4.0 / 6.0, 2.0}); // p1 - (p2 - p0)/6 = (4,0)/6
  expect_near(b[3], {2, 2});
  expect_near(b[4], {2.0 + 4.0 / 6.0, 2.0});       // p1 + (p2 - p0)/6
  expect_near(b[5], {4.0 - 2.0 / 3.0, 2.0 / 3.0}); // p2 - (P(3) - p1)/6 = p2 - (4,-4)/6
  expect_near(b[6], {4, 0});
  // Exactly the multiplication by 0.5 then the division by 3.
  EXPECT_EQ(b[1][0], 0.0 + (2.0 - -2.0) * 0.5 / 3.0);
}

TEST(Geom, CollinearEvenlySpacedStayOnTheLine) {
  const std::vector<Point2d> p{{0, 0}, {1, 1}, {2, 2}};
  for (const auto& q : spline_to_beziers(p))
    EXPECT_NEAR(q[0], q[1], 1e-15);
  const auto b = spline_to_beziers(p);
  expect_near(b[1], {1.0 / 3.0, 1.0 / 3.0});
  expect_near(b[5], {5.0 / 3.0, 5.0 / 3.0});
}

TEST(Geom, RepeatedPointsGiveZeroTangents) {
  const std::vector<Point2d> p{{1, 1}, {1, 1}, {3, 1}};
  const auto b = spline_to_beziers(p);
  ASSERT_EQ(b.size(), 7u);
  expect_near(b[1], {1, 1}); // P(-1) = p0, p1 = p0: zero tangent
  for (const auto& q : b)
    EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));
}

TEST(Geom, ClosedLookingSplineStaysOpen) {
  const std::vector<Point2d> p{{0, 0}, {1, 0}, {0, 1}, {0, 0}};
  const auto b = spline_to_beziers(p);
  expect_near(b[1], {1.0 / 3.0, 0});            // a third of the way to p1
  expect_near(b[b.size() - 2], {0, 1.0 / 3.0}); // a third of the way back to p(n-2)
}

} // namespace
} // namespace kovra::core
