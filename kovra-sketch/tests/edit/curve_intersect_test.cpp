#include "kovra-sketch/src/edit/curve_intersect.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;
using std::numbers::pi;

TEST(LineCurveParams, SegmentsWithinTheirLengthOnly) {
  // The line y = 0 from (0, 0) to (1, 0) against a vertical cutting segment x = 0.5 whose lower
  // end sits at y = 0 + lower: s along the cutter is −lower / 1.
  struct Case {
    double lower; // the cutter runs from (0.5, lower) to (0.5, lower + 1)
    bool hits;
  };
  const Case cases[] = {
      {-1.0000000005, true}, {-1.00000001, false}, {5e-10, true}, {1e-8, false}, {-0.5, true}};
  for (const Case& c : cases) {
    const auto ts =
        sk_line_curve_params({0, 0}, {1, 0}, skcurve::Segment{{0.5, c.lower}, {0.5, c.lower + 1}});
    ASSERT_EQ(ts.size(), c.hits ? 1u : 0u) << c.lower;
    if (c.hits) {
      EXPECT_NEAR(ts[0], 0.5, 1e-12);
    }
  }
  // Beyond the line's own ends the parameter is not limited.
  const auto far = sk_line_curve_params({0, 0}, {1, 0}, skcurve::Segment{{3, -1}, {3, 1}});
  ASSERT_EQ(far.size(), 1u);
  EXPECT_NEAR(far[0], 3.0, 1e-12);
  EXPECT_TRUE(sk_line_curve_params({0, 0}, {1, 0}, skcurve::Segment{{0, 1}, {2, 1}}).empty());
  EXPECT_TRUE(sk_line_curve_params({0, 0}, {1, 0}, skcurve::Segment{{0.5, 0}, {0.5, 0}}).empty());
  EXPECT_TRUE(sk_line_curve_params({0, 0}, {0, 0}, skcurve::Circle{1, {0, 0}}).empty());
}

TEST(LineCurveParams, CirclesAndArcs) {
  const auto through = sk_line_curve_params({-2, 0}, {2, 0}, skcurve::Circle{1, {0, 0}});
  ASSERT_EQ(through.size(), 2u);
  EXPECT_NEAR(through[0], 0.25, 1e-12);
  EXPECT_NEAR(through[1], 0.75, 1e-12);

  const auto tangent = sk_line_curve_params({-2, 1}, {2, 1}, skcurve::Circle{1, {0, 0}});
  ASSERT_EQ(tangent.size(), 2u);
  EXPECT_EQ(tangent[0], tangent[1]);
  EXPECT_EQ(sketch_trim_part4(tangent).size(), 1u);

  // Quarter arc from angle 0 to π/2; the line y = x crosses the full circle at π/4 and 5π/4, and
  // only the first lies on the arc.
  const skcurve::Arc quarter{1, 0, pi / 2, {0, 0}};
  const auto on_arc = sk_line_curve_params({-1, -1}, {1, 1}, quarter);
  ASSERT_EQ(on_arc.size(), 1u);
  EXPECT_NEAR(on_arc[0], 0.5 + 0.5 / std::sqrt(2.0), 1e-12);
  // A chord from angle π/4 to angle π: again only π/4 is on the arc.
  const Vec2 a{std::cos(pi / 4), std::sin(pi / 4)};
  EXPECT_EQ(sk_line_curve_params(a, {-1, 0}, quarter).size(), 1u);
}

TEST(CircleCurveAngles, CirclesArcsAndLines) {
  EXPECT_TRUE(sk_circle_curve_angles({0, 0}, 1, skcurve::Circle{2, {0, 0}}).empty());
  EXPECT_TRUE(sk_circle_curve_angles({0, 0}, 1, skcurve::Circle{1, {3, 0}}).empty());
  EXPECT_TRUE(sk_circle_curve_angles({0, 0}, 1, skcurve::Circle{0.5, {0.2, 0}}).empty());

  const auto touching = sk_circle_curve_angles({0, 0}, 1, skcurve::Circle{1, {2, 0}});
  ASSERT_EQ(touching.size(), 2u);
  EXPECT_NEAR(touching[0], 0.0, 1e-12);
  EXPECT_NEAR(touching[1], 0.0, 1e-12);

  // Two unit circles a distance 1 apart cross at ±60° about the first centre.
  const auto cross = sk_circle_curve_angles({0, 0}, 1, skcurve::Circle{1, {1, 0}});
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_NEAR(cross[0], pi / 3, 1e-12);
  EXPECT_NEAR(cross[1], -pi / 3, 1e-12);
  // An arc over the upper half of the second circle keeps only the upper crossing.
  const auto upper = sk_circle_curve_angles({0, 0}, 1, skcurve::Arc{1, 0, pi, {1, 0}});
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_NEAR(upper[0], pi / 3, 1e-12);

  // A vertical line through the centre: atan2 values −π/2 and π/2, reduced and sorted.
  const std::vector<SkCurve> cutters{skcurve::Segment{{0, -5}, {0, 5}}};
  const auto cuts = sketch_trim_part(skcurve::Circle{1, {0, 0}}, cutters);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_NEAR(cuts[0], 3 * pi / 2, 1e-12);
  EXPECT_NEAR(cuts[1], pi / 2, 1e-12);
  const auto sorted = sketch_trim_part4(cuts);
  EXPECT_NEAR(sorted[0], pi / 2, 1e-12);
  EXPECT_NEAR(sorted[1], 3 * pi / 2, 1e-12);
  // A segment that stops short of the circle does not cut it.
  EXPECT_TRUE(sk_circle_curve_angles({0, 0}, 1, skcurve::Segment{{0, 2}, {0, 5}}).empty());
}

TEST(TrimCuts, ArcAndLineCutsStayOffTheirOwnEnds) {
  // Upper half arc of the unit circle; radial cutting lines at chosen angles.
  const skcurve::Arc half{1, 0, pi, {0, 0}};
  auto ray = [](double a) { return skcurve::Segment{{0, 0}, {2 * std::cos(a), 2 * std::sin(a)}}; };
  const auto arc_cuts = sketch_trim_part2(half, {ray(0), ray(pi - 5e-8), ray(pi / 2)});
  ASSERT_EQ(arc_cuts.size(), 1u);
  EXPECT_NEAR(arc_cuts[0], pi / 2, 1e-12);

  const skcurve::Segment unit{{0, 0}, {1, 0}};
  auto vertical = [](double x) { return skcurve::Segment{{x, -1}, {x, 1}}; };
  const auto line_cuts = sketch_trim_part3(unit, {vertical(0), vertical(1), vertical(0.4), vertical(5e-8)});
  ASSERT_EQ(line_cuts.size(), 1u);
  EXPECT_NEAR(line_cuts[0], 0.4, 1e-12);
  const auto all = sketch_extend_line_part(unit, {vertical(-2), vertical(0.4), vertical(7)});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NEAR(all[0], -2, 1e-12);
  EXPECT_NEAR(all[2], 7, 1e-12);
}

TEST(TrimCuts, SortAndMergeComparesWithTheLastKept) {
  EXPECT_EQ(sketch_trim_part4({0.6, 0.30000005, 0.3}), (std::vector<double>{0.3, 0.6}));
  EXPECT_EQ(sketch_trim_part4({0.3, 0.30000009, 0.30000018}), (std::vector<double>{0.3, 0.30000018}));
  EXPECT_EQ(sketch_trim_part4({1e-8, 2 * pi - 1e-8}), (std::vector<double>{1e-8, 2 * pi - 1e-8}));
  EXPECT_EQ(sketch_trim_part4({2.0}), (std::vector<double>{2.0}));
}

TEST(CollectCurveParams, OnlyResolvableCurvesOtherThanTheCutOne) {
  SketchData s;
  const SkId l1 = line(s, 0, 0, 1, 0);                    // 3
  const auto c = sketch_add_circle(s, {0, 0}, 2).value(); // 4, 5
  pt(s, 3, 3);                                            // 6
  ASSERT_TRUE(sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}));
  const SkId dead = line(s, 5, 5, 6, 6);
  s.entities[dead - 1].geom = geom::Deleted{};
  const SkId dangling = sketch_add_line(s, dead - 1, 6);
  s.entities[dead - 2].geom = geom::Deleted{};
  const auto arc = sketch_add_center_arc(s, {0, 0}, {1, 0}, {0, 1}).value();
  s.entities[arc.arc - 1].construction = true;

  const auto all = sketch_collect_curve_params(s, l1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], SkCurve(skcurve::Circle{2, {0, 0}}));
  const auto& a = std::get<skcurve::Arc>(all[1]);
  EXPECT_NEAR(a.sweep, pi / 2, 1e-12);
  EXPECT_FALSE(sketch_curve_of_entity(s, dangling));
  EXPECT_EQ(sketch_collect_curve_params(s, c.circle).size(), 2u);
  EXPECT_FALSE(sketch_curve_of_entity(s, 0));
  EXPECT_FALSE(sketch_curve_of_entity(s, 999));
}

TEST(CurveOfEntity, ArcWithCoincidentEndsIsAFullTurn) {
  SketchData s;
  const SkId c = pt(s, 0, 0);
  const SkId a = pt(s, 1, 0);
  const SkId arc = sketch_add_line(s, 0, 0);
  s.entities[arc - 1].geom = geom::Arc{c, a, a};
  const auto k = std::get<skcurve::Arc>(sketch_curve_of_entity(s, arc).value());
  EXPECT_EQ(k.sweep, 2 * pi);
  EXPECT_EQ(k.r, 1.0);
}

} // namespace
} // namespace kovra::sketch
