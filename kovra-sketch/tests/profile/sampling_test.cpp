/*
 * Pins down how profile curves become points and boundary segments. Splines are flattened to a
 * fixed number of steps per span, arcs and lines become polylines without their last point, and
 * each piece can be walked forwards or backwards. Expected values come from closed formulas, so
 * tolerances cover rounding alone. The area test feeds an arc polyline straight into the polygon
 * area.
 */
#include "kovra-core/src/angles.hpp"
#include "kovra-sketch/src/profile/sampling.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace kovra::sketch {
namespace {

using kovra::core::kPi;

TEST(ProfileSampling, FlattenSpline) {
  // Two points come back unchanged, with no steps inserted.
  const std::vector<Vec2> two{{0, 0}, {3, 1}};
  EXPECT_EQ(flatten_spline(two, 8), two);

  const std::vector<Vec2> pts{{0, 0}, {1, 2}, {3, 1}, {4, 4}};
  const auto flat = flatten_spline(pts, 8);
  ASSERT_EQ(flat.size(), 3u * 8 + 1);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    EXPECT_NEAR(flat[k * 8].x, pts[k].x, 1e-15);
    EXPECT_NEAR(flat[k * 8].y, pts[k].y, 1e-15);
  }
  // Midpoint of a uniform Catmull-Rom span: (−P0 + 9·P1 + 9·P2 − P3) / 16.
  auto mid = [](Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    return (-1.0 * p0 + 9.0 * p1 + 9.0 * p2 - p3) * (1.0 / 16);
  };
  // The end spans lack an outer neighbour, so one is made by reflection: 2·(0,0) − (1,2) =
  // (−1,−2), which puts the first midpoint at (7/16, 19/16).
  const Vec2 first_reflected = 2.0 * pts[0] - pts[1];
  const Vec2 last_reflected = 2.0 * pts[3] - pts[2];
  const Vec2 expect[] = {mid(first_reflected, pts[0], pts[1], pts[2]), mid(pts[0], pts[1], pts[2], pts[3]),
                         mid(pts[1], pts[2], pts[3], last_reflected)};
  for (std::size_t span = 0; span < 3; ++span) {
    EXPECT_NEAR(flat[span * 8 + 4].x, expect[span].x, 1e-12);
    EXPECT_NEAR(flat[span * 8 + 4].y, expect[span].y, 1e-12);
  }

  const auto three = flatten_spline(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}, 8);
  EXPECT_EQ(three.size(), 17u);
  EXPECT_EQ(three[16], (Vec2{2, 0}));
}

TEST(ProfileSampling, ArcPolylineLiesOnTheArc) {
  struct Row {
    double sweep;
    std::size_t chords;
  };
  // The counts fit one chord per started 1/64 turn, and at least four: a quarter turn takes 16, a
  // hair more takes 17.
  for (const Row row : {Row{kPi / 2, 16}, Row{1e-3, 4}, Row{2 * kPi - 1e-9, 64}, Row{kPi / 2 + 1e-9, 17}}) {
    SCOPED_TRACE(row.sweep);
    const curve::Arc arc{2.0, 0.3, row.sweep, {1, -1}};
    auto pts = piece_polyline(arc, true);
    ASSERT_EQ(pts.size(), row.chords); // the end point is left out
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const double ang = 0.3 + row.sweep * static_cast<double>(k) / static_cast<double>(row.chords);
      EXPECT_NEAR(pts[k].x, 1 + 2 * std::cos(ang), 1e-12);
      EXPECT_NEAR(pts[k].y, -1 + 2 * std::sin(ang), 1e-12);
    }
    // Walked backwards, the point left out is the arc's start, so the list opens at the end angle.
    const auto back = piece_polyline(arc, false);
    ASSERT_EQ(back.size(), row.chords);
    EXPECT_NEAR(back[0].x, 1 + 2 * std::cos(0.3 + row.sweep), 1e-12);
  }
}

TEST(ProfileSampling, LinePolylineAndSegments) {
  const curve::Line line{{1, 2}, {5, 6}};
  EXPECT_EQ(piece_polyline(line, true), (std::vector<Vec2>{{1, 2}}));
  EXPECT_EQ(piece_polyline(line, false), (std::vector<Vec2>{{5, 6}}));
  EXPECT_EQ(piece_segment(line, true), CSeg(CSegLine{{1, 2}, {5, 6}}));
  EXPECT_EQ(piece_segment(line, false), CSeg(CSegLine{{5, 6}, {1, 2}}));

  const curve::Arc arc{2.0, 0.0, kPi / 2, {1, 1}};
  const auto fwd = std::get<CSegArc>(piece_segment(arc, true));
  const auto rev = std::get<CSegArc>(piece_segment(arc, false));
  EXPECT_EQ(fwd.a, (Vec2{3, 1}));
  EXPECT_NEAR(fwd.b.x, 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(fwd.b.y, 3.0);
  EXPECT_TRUE(fwd.ccw);
  // Exact equality: reversing must swap the computed end points, not compute them anew.
  EXPECT_EQ(rev.a, fwd.b);
  EXPECT_EQ(rev.b, fwd.a);
  EXPECT_EQ(rev.c, (Vec2{1, 1}));
  EXPECT_FALSE(rev.ccw);

  const curve::Spline sp{{{0, 0}, {1, 1}, {2, 0}}};
  EXPECT_EQ(piece_segment(sp, false), CSeg(CSegSpline{{{2, 0}, {1, 1}, {0, 0}}}));
  // Two spans of 8 steps give 17 points, less the end point.
  EXPECT_EQ(piece_polyline(sp, true).size(), 16u);
}

TEST(ProfileSampling, PolygonArea) {
  const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_DOUBLE_EQ(polygon_area(square), 1.0);
  const std::vector<Vec2> cw(square.rbegin(), square.rend());
  EXPECT_DOUBLE_EQ(polygon_area(cw), -1.0);
  EXPECT_EQ(polygon_area(std::vector<Vec2>{{3, 4}}), 0.0);
  // A 64-gon of a full-turn arc comes within its chord error of the disc.
  auto pts = piece_polyline(curve::Arc{1.0, 0.0, 2 * kPi - 1e-12, {0, 0}}, true);
  // 64 triangles of area sin(2π/64)/2 each, about 3.1365 against π.
  EXPECT_NEAR(polygon_area(pts), 32 * std::sin(2 * kPi / 64), 1e-9);
}

} // namespace
} // namespace kovra::sketch
