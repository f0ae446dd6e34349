/*
 * Checks how sampled model edges become sketch geometry. An edge given in space is first expressed
 * in the coordinates of the sketch plane; the flat samples then become a line, a circle, an arc or
 * a spline, depending on their shape and on whether the edge is closed. The result is held in
 * place by constraints that fix just enough points, and the tests compare these lists exactly,
 * including their order. Edges that shrink to a point must fail and leave the sketch unchanged.
 */
#include "kovra-sketch/src/edit/project_edges.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;
using std::numbers::pi;

// Samples of a circle of radius r about c from angle a0 to a1, `n` of them including both ends.
std::vector<Vec2> arc_samples(Vec2 c, double r, double a0, double a1, int n) {
  std::vector<Vec2> out;
  for (int i = 0; i < n; ++i) {
    // Dividing by n − 1 puts the last sample exactly at a1, so n must be at least 2.
    const double a = a0 + (a1 - a0) * i / (n - 1);
    out.push_back(c + r * Vec2{std::cos(a), std::sin(a)});
  }
  return out;
}

std::vector<SkConstraint> constraints(const SketchData& s) {
  std::vector<SkConstraint> out;
  for (const SkCon& c : s.constraints) {
    out.push_back(c.constraint);
  }
  return out;
}

TEST(SketchProjectEdges, ObliqueStraightEdgeIsAFixedLine) {
  // A plane through (0, 0, 1) with normal +x and in-plane x direction +y: its y direction is +z.
  const core::PlaneFrame plane{0, 0, 1, 1, 0, 0, 0, 1, 0};
  // In this plane a point (x, y, z) maps to (y, z − 1), so the samples land on (1, 1), (2, 2) and
  // (3, 3). The differing x values vanish, and the middle sample leaves no entity because it lies
  // on the line.
  const ModelEdge edge{{{3, 1, 2}, {5, 2, 3}, {-4, 3, 4}}, false, ModelEdgeKind::line};
  SketchData s;
  const auto id = sketch_project_model_edge(s, plane, edge);
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(*id, 3u);
  EXPECT_EQ(geom_of<geom::Line>(s, 3), (geom::Line{1, 2}));
  expect_near(pos(s, 1), {1, 1});
  expect_near(pos(s, 2), {3, 3});
  EXPECT_EQ(constraints(s), (std::vector<SkConstraint>{con::Fix{1}, con::Fix{2}}));
  EXPECT_TRUE(solves(s));
}

TEST(SketchProjectEdges, WobbleWithinToleranceStaysALine) {
  // V = 10 · 1e-4 + 1e-6 for an edge 10 long.
  struct Case {
    double bow;
    bool line;
  };
  // The limit works out at 0.001001, so a middle sample 0.0009 off the chord still gives a line
  // and one 0.0011 off does not.
  for (const Case c : {Case{0.9e-3, true}, Case{1.1e-3, false}}) {
    SketchData s;
    const std::vector<Vec2> pts{{0, 0}, {5, c.bow}, {10, 0}};
    const auto id = sketch_project_edges(s, pts, false);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(std::holds_alternative<geom::Line>(s.entities[*id - 1].geom), c.line) << c.bow;
  }
}

TEST(SketchProjectEdges, ClosedCircleWithRepeatedClosingSample) {
  SketchData s;
  auto pts = arc_samples({3, -2}, 4, 0, 2 * pi, 33); // the last sample repeats the first
  const auto id = sketch_project_edges(s, pts, true);
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_EQ(s.entities.size(), 3u);
  const auto& k = geom_of<geom::Circle>(s, *id);
  EXPECT_EQ(k.c, 1u);
  EXPECT_NEAR(k.r, 4.0, 1e-9);
  expect_near(pos(s, 1), {3, -2});
  expect_near(pos(s, 3), {7, -2});
  // No radius constraint is used: fixing the centre and the point at the first sample, then
  // putting that point on the circle, determines the radius.
  EXPECT_EQ(constraints(s), (std::vector<SkConstraint>{con::Fix{1}, con::Fix{3}, con::Coincident{3, *id}}));
  EXPECT_TRUE(solves(s));
}

TEST(SketchProjectEdges, OpenArcsRunCounterClockwise) {
  for (const bool clockwise : {false, true}) {
    SketchData s;
    auto pts = arc_samples({1, 1}, 5, 0, pi / 2, 9);
    if (clockwise) {
      // Reversed samples must give the same arc, so the start and end are chosen by turning sense
      // and not by sample order.
      std::reverse(pts.begin(), pts.end());
    }
    const auto id = sketch_project_edges(s, pts, false);
    ASSERT_TRUE(id.has_value()) << id.error();
    // Centre 1, start 2, end 3, arc 4, construction point 5 and ray 6.
    ASSERT_EQ(*id, 4u);
    EXPECT_EQ(geom_of<geom::Arc>(s, 4), (geom::Arc{1, 2, 3}));
    expect_near(pos(s, 1), {1, 1}, 1e-9);
    expect_near(pos(s, 2), {6, 1}, 1e-9);
    expect_near(pos(s, 3), {1, 6}, 1e-9);
    // The construction point lies halfway between the centre (1, 1) and the end (1, 6), giving the
    // ray the direction of the arc's end.
    expect_near(pos(s, 5), {1, 3.5}, 1e-9);
    EXPECT_TRUE(s.entities[4].construction && s.entities[5].construction);
    EXPECT_EQ(geom_of<geom::Line>(s, 6), (geom::Line{1, 5}));
    // The end point 3 is not fixed. The arc already keeps it at the radius of the start, so it
    // only needs its direction, which the ray through the fixed points 1 and 5 supplies; fixing it
    // too would repeat the radius condition.
    EXPECT_EQ(constraints(s),
              (std::vector<SkConstraint>{con::Fix{1}, con::Fix{2}, con::Fix{5}, con::Coincident{3, 6}}));
    EXPECT_TRUE(solves(s));
  }
}

TEST(SketchProjectEdges, ObliqueCircleBecomesAClosedTwelvePointSpline) {
  // A circle of radius 10 in a plane tilted by 60° about the x axis, seen from the sketch plane
  // z = 0: an ellipse with semi-axes 10 and 5.
  ModelEdge edge{{}, true, ModelEdgeKind::circle};
  // The loop runs to 48 inclusive, so the 49th sample repeats the first one.
  for (int i = 0; i <= 48; ++i) {
    const double a = 2 * pi * i / 48;
    edge.points.push_back({10 * std::cos(a), 10 * std::sin(a) * 0.5, 10 * std::sin(a) * std::sin(pi / 3)});
  }
  SketchData s;
  const auto id = sketch_project_model_edge(s, {0, 0, 0, 0, 0, 1, 1, 0, 0}, edge);
  ASSERT_TRUE(id.has_value()) << id.error();
  const auto& sp = geom_of<geom::Spline>(s, *id);
  // Twelve distinct points give thirteen references, because a closed spline names its first point
  // again at the end.
  ASSERT_EQ(sp.pts.size(), 13u);
  EXPECT_EQ(sp.pts.front(), sp.pts.back());
  EXPECT_EQ(sp.pts.front(), 1u);
  EXPECT_TRUE(is_deleted(s, 13)); // the repeated first sample
  for (int j = 0; j < 12; ++j) {
    // The 48 distinct samples are thinned to twelve, so spline point j is sample 4j.
    const double a = 2 * pi * 4 * j / 48;
    expect_near(pos(s, sp.pts[j]), {10 * std::cos(a), 5 * std::sin(a)}, 1e-9);
  }
  ASSERT_EQ(s.constraints.size(), 12u);
  for (SkId j = 0; j < 12; ++j) {
    EXPECT_EQ(s.constraints[j].constraint, SkConstraint(con::Fix{j + 1}));
  }
  EXPECT_TRUE(solves(s));
}

TEST(SketchProjectEdges, SplinesOfShortAndOpenEdges) {
  // A closed edge with two usable points runs there and back.
  SketchData s;
  // With only two distinct points, closing the edge means returning to point 1; the third point
  // made on the way is left as a deleted slot.
  const auto id = sketch_project_edges(s, std::vector<Vec2>{{0, 0}, {1, 0}}, true);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(geom_of<geom::Spline>(s, *id).pts, (std::vector<SkId>{1, 2, 1}));
  EXPECT_TRUE(is_deleted(s, 3));
  EXPECT_EQ(constraints(s), (std::vector<SkConstraint>{con::Fix{1}, con::Fix{2}}));

  // An open S-curve of 100 samples: twelve thinned samples and the last one.
  std::vector<Vec2> wave;
  for (int i = 0; i < 100; ++i) {
    wave.push_back({i * 0.1, std::sin(i * 0.1)});
  }
  SketchData t;
  const auto w = sketch_project_edges(t, wave, false);
  ASSERT_TRUE(w.has_value());
  const auto& sp = geom_of<geom::Spline>(t, *w);
  ASSERT_EQ(sp.pts.size(), 13u);
  // The thinning step is 100 / 12, so point 3 is sample 25. Thinning alone would stop at sample
  // 91, which is why the end of an open edge is added separately.
  expect_near(pos(t, sp.pts[3]), wave[25]);
  expect_near(pos(t, sp.pts[12]), wave[99]);
}

TEST(SketchProjectEdges, ThinningIndices) {
  std::vector<Vec2> pts;
  for (int i = 0; i < 100; ++i) {
    pts.push_back({static_cast<double>(i), 0});
  }
  std::vector<double> got;
  for (Vec2 p : sketch_project_edges_part(pts, 100.0 / 12.0)) {
    got.push_back(p.x);
  }
  // Positions are truncated, not rounded: 2 · 100 / 12 = 16.67 picks sample 16.
  EXPECT_EQ(got, (std::vector<double>{0, 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91}));
  EXPECT_EQ(sketch_project_edges_part(std::span(pts).first(3), 1.0).size(), 3u);
}

TEST(SketchProjectEdges, EdgeSeenEndOnIsAPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Vec2> pts;
    bool closed;
  };
  // These cover no samples, one sample, samples closer together than the tolerance, and a closed
  // edge whose only finite samples coincide.
  const Case cases[] = {
      {{}, false},
      {{{1, 1}}, false},
      {{{1, 1}, {1 + 1e-10, 1}, {1, 1 - 1e-10}}, false},
      {{{1, 1}, {nan, 0}, {inf, 3}, {1, 1}}, true},
  };
  for (const Case& c : cases) {
    SketchData s;
    pt(s, 5, 5);
    const SketchData before = s;
    const auto r = sketch_project_edges(s, c.pts, c.closed);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kProjectedEdgeIsPoint);
    EXPECT_EQ(s, before);
  }
  // An edge perpendicular to the sketch plane.
  SketchData s;
  const ModelEdge vertical{{{2, 3, 0}, {2, 3, 5}, {2, 3, 10}}, false, ModelEdgeKind::line};
  EXPECT_EQ(sketch_project_model_edge(s, {0, 0, 0, 0, 0, 1, 1, 0, 0}, vertical).error(),
            kProjectedEdgeIsPoint);
  EXPECT_TRUE(s.entities.empty());
  // Samples that are not numbers are ignored, not reported.
  const auto ok = sketch_project_edges(s, std::vector<Vec2>{{0, 0}, {nan, 1}, {4, 0}}, false);
  ASSERT_TRUE(ok.has_value());
  expect_near(pos(s, 2), {4, 0});
}

} // namespace
} // namespace kovra::sketch
