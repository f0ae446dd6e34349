// The two pure computations of the demo document's bodies: circle points over an index range and
// one unit normal per triangle, against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kovra-app/src/app/demos/demo_geometry.hpp"

namespace kovra::app {
namespace {

TEST(DemoGeometry, CirclePointsOverTheirIndexRange) {
  struct Case {
    std::uint32_t first, last, n;
    std::size_t count;
  };
  const Case cases[] = {
      {0, 4, 4, 5},                  // the ring closed on its first point
      {0, 72, 72, 73}, {2, 2, 8, 1}, // one point
      {5, 4, 4, 0},                  // a range beyond its end
      {0, 3, 0, 0},                  // no segments: nothing to divide the circle into
      {6, 9, 4, 4},                  // indexes past n wrap round
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last << " of " << c.n);
    const auto points = circle_points(c.first, c.last, c.n, 2.5f, 10.0f, -4.0f, 7.0f);
    ASSERT_EQ(points.size(), c.count);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double a = static_cast<double>((c.first + k) % c.n) / c.n * 2 * std::numbers::pi;
      EXPECT_NEAR(points[k][0], 10.0 + 2.5 * std::cos(a), 1e-5);
      EXPECT_NEAR(points[k][1], -4.0 + 2.5 * std::sin(a), 1e-5);
      EXPECT_EQ(points[k][2], 7.0f);
    }
  }
  // Closing the ring repeats the first point bit for bit, so the drawn loop has no gap.
  const auto ring = circle_points(0, 72, 72, 15.0f, 0.0f, 0.0f, 40.0f);
  EXPECT_EQ(ring.front(), ring.back());
}

TEST(DemoGeometry, TriangleNormals) {
  const std::vector<Vec3f> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {2, 0, 0}, {NAN, 0, 0}};
  struct Case {
    std::array<std::uint32_t, 3> corners;
    Vec3f normal;
  };
  const Case cases[] = {
      {{0, 1, 2}, {0, 0, 1}}, {{0, 2, 1}, {0, 0, -1}}, {{0, 1, 1}, {0, 0, 1}}, // two equal corners
      {{0, 1, 4}, {0, 0, 1}},                                                  // three corners on a line
      {{0, 3, 1}, {0, 1, 0}}, // unit length whatever the size
      {{5, 1, 2}, {0, 0, 1}}, // a corner that is not a number
  };
  std::vector<std::array<std::uint32_t, 3>> tris;
  for (const Case& c : cases)
    tris.push_back(c.corners);
  const auto normals = triangle_normals(p, tris);
  ASSERT_EQ(normals.size(), tris.size());
  for (std::size_t i = 0; i < normals.size(); ++i)
    for (int a = 0; a < 3; ++a)
      EXPECT_FLOAT_EQ(normals[i][a], cases[i].normal[a]) << "triangle " << i << " axis " << a;
}

} // namespace
} // namespace kovra::app
