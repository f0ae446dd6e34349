/*
 * Checks the edits that copy sketch entities: reflection across a line, rotation about a centre
 * and rectangular repetition. Each test builds a small sketch, runs one edit and compares the
 * returned ids, the new geometry and the constraints with expected lists. Ids are one-based
 * positions in the entity list and id 0 is the origin, so the expected ids depend on the order in
 * which a test adds its entities. Mirrored copies are tied to their originals by constraints,
 * while the pattern copies checked here get none.
 */
#include "kovra-sketch/src/edit/mirror_pattern.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/src/edit/curve_intersect.hpp"
#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;
using std::numbers::pi;

// The mirror axis x = 0 from (0, −10) to (0, 10): points 1, 2, line 3.
struct Mirror {
  SketchData s;
  SkId axis = 0;
  Mirror() { axis = line(s, 0, -10, 0, 10); }
};

TEST(SketchMirror, LineWithAnEndOnTheAxisSharesIt) {
  Mirror f;
  const auto ids = sketch_add_line_points(f.s, {0, 2}, {3, 5}).value(); // 4, 5, 6
  // Ids start at 1, so the entity with id n sits at index n − 1; the flag set here has to show up
  // on the copy as well.
  f.s.entities[ids.line - 1].construction = true;
  ASSERT_TRUE(sketch_add_constraint(f.s, con::Length{ids.line, 4.0}));
  // Three ids go in and two come out: the axis yields no result, and a point lying on the axis is
  // returned as its own image.
  const auto r = sketch_mirror_entities(f.s, std::vector<SkId>{ids.line, f.axis, ids.start}, f.axis);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Point 7 is the image of (3, 5), line 8 the image of the line; the on-axis point is its own.
  EXPECT_EQ(*r, (std::vector<SkId>{8, ids.start}));
  EXPECT_EQ(f.s.entities.size(), 8u);
  expect_near(pos(f.s, 7), {-3, 5});
  EXPECT_EQ(geom_of<geom::Line>(f.s, 8), (geom::Line{ids.start, 7}));
  EXPECT_TRUE(f.s.entities[7].construction);
  // The length constraint is not copied to the image. The only addition is the symmetric
  // constraint for the end off the axis, since the shared end needs none.
  ASSERT_EQ(f.s.constraints.size(), 2u);
  EXPECT_EQ(f.s.constraints[1].constraint, SkConstraint(con::Symmetric{ids.end, 7, f.axis}));
  EXPECT_TRUE(solves(f.s));
}

TEST(SketchMirror, CirclesGetEqualAndArcsRunReversed) {
  Mirror f;
  const auto c = sketch_add_circle(f.s, {4, 1}, 2).value();                  // 4, 5
  const auto a = sketch_add_center_arc(f.s, {3, 0}, {5, 0}, {3, 2}).value(); // 6–9
  const auto r = sketch_mirror_entities(f.s, std::vector<SkId>{c.circle, a.arc}, f.axis);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Copied points 10 (centre 4), 11, 12, 13 (arc points 6, 7, 8), then circle 14 and arc 15.
  EXPECT_EQ(*r, (std::vector<SkId>{14, 15}));
  expect_near(pos(f.s, 10), {-4, 1});
  EXPECT_EQ(geom_of<geom::Circle>(f.s, 14), (geom::Circle{10, 2.0}));
  // Reflection reverses the turning sense, so the copy starts at the image of the old end. Here
  // (3, 2) goes to (−3, 2) at angle π/2 about the centre (−3, 0), and (5, 0) goes to (−5, 0) at
  // angle π, which leaves a counter-clockwise sweep of π/2.
  EXPECT_EQ(geom_of<geom::Arc>(f.s, 15), (geom::Arc{11, 13, 12}));
  const auto k = std::get<skcurve::Arc>(sketch_curve_of_entity(f.s, 15).value());
  EXPECT_NEAR(k.sweep, pi / 2, 1e-12);
  EXPECT_NEAR(k.start, pi / 2, 1e-12);
  // The circle needs an equal constraint because its radius is a plain number that no point fixes.
  // The arc's radius follows from its three mirrored points, so it gets symmetric constraints
  // only.
  const std::vector<SkConstraint> want{
      con::Symmetric{c.centre, 10, f.axis}, con::Equal{c.circle, 14}, con::Symmetric{a.centre, 11, f.axis},
      con::Symmetric{a.start, 12, f.axis}, con::Symmetric{a.end, 13, f.axis}};
  ASSERT_EQ(f.s.constraints.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f.s.constraints[i].constraint, want[i]) << i;
  }
  // The arc's own rule (its end on the circle through its start) repeats what the symmetric
  // constraint on its end point already says: the solve succeeds with a redundancy warning.
  EXPECT_TRUE(solves(f.s, true));
  f.s.constraints.erase(f.s.constraints.begin() + 4);
  EXPECT_TRUE(solves(f.s));
}

TEST(SketchMirror, AxisMustBeALine) {
  Mirror f;
  const auto c = sketch_add_circle(f.s, {4, 1}, 2).value();
  // This line names a circle as one of its ends, so being a line entity is not enough to serve as
  // an axis.
  const SkId bad = sketch_add_line(f.s, c.circle, 1);
  for (SkId axis : {c.circle, c.centre, bad, SkId{0}, SkId{99}}) {
    const SketchData before = f.s;
    const auto r = sketch_mirror_entities(f.s, std::vector<SkId>{c.circle}, axis);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kMirrorAxisNotLine);
    EXPECT_EQ(f.s, before);
  }
}

TEST(SketchCopyTransformed, OriginSharedPointsCopiedOnce) {
  SketchData s;
  const SkId p = pt(s, 1, 1);
  const SkId l = sketch_add_line(s, 0, p);
  ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{l}));
  const std::vector<SkId> ids{p, l, l, 0, 42};
  // A count of 0 acts as 1, so 2 by 0 gives a single copy shifted by (10, 0). The line listed
  // twice is copied once but reported twice, and the origin and the unknown id 42 yield nothing.
  const auto r = sketch_pattern_rectangular(s, ids, 2, 0, {10, 0}, {0, 5});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<SkId>{3, 4, 4}));
  // The origin is never copied: the new line still starts at id 0, and only its other end moves.
  EXPECT_EQ(geom_of<geom::Line>(s, 4), (geom::Line{0, 3}));
  expect_near(pos(s, 3), {11, 1});
  EXPECT_EQ(s.constraints.size(), 1u);
}

TEST(SketchPatternCircular, InstanceAngles) {
  struct Case {
    unsigned n;
    double angle;
    std::vector<double> degrees; // of the copies of (10, 0) about the origin
  };
  // The count includes the original. A full turn is divided by n (360 / 4 = 90), because the last
  // step would land on the original, while a partial angle is divided by n − 1 (180 / 3 = 60) so
  // that the last copy sits on the given angle. An angle of 360 + 5e-10 still counts as a full
  // turn, giving 180 for n = 2 instead of 360.
  const Case cases[] = {
      {4, 360, {90, 180, 270}},
      {4, 180, {60, 120, 180}},
      {4, -360, {-90, -180, -270}},
      {3, 90, {45, 90}},
      {1, 360, {}},
      {0, 90, {}},
      {2, 360 + 5e-10, {180}},
  };
  for (const Case& c : cases) {
    SketchData s;
    const SkId p = pt(s, 10, 0);
    const auto r = sketch_pattern_circular(s, std::vector<SkId>{p}, {0, 0}, c.n, c.angle);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), c.degrees.size()) << c.n << " " << c.angle;
    for (std::size_t i = 0; i < c.degrees.size(); ++i) {
      const double a = c.degrees[i] * pi / 180;
      expect_near(pos(s, (*r)[i]), {10 * std::cos(a), 10 * std::sin(a)}, 1e-9);
    }
  }
}

TEST(SketchPatternCircular, ArcsKeepTheirDirectionAndFlags) {
  SketchData s;
  const auto a = sketch_add_center_arc(s, {5, 0}, {6, 0}, {5, 1}).value();
  s.entities[a.arc - 1].construction = true;
  const auto r = sketch_pattern_circular(s, std::vector<SkId>{a.arc}, {0, 0}, 2, 360);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  const auto& g = geom_of<geom::Arc>(s, r->front());
  expect_near(pos(s, g.c), {-5, 0}, 1e-12);
  // Half a turn takes (6, 0) to (−6, 0). Start and end keep their roles, unlike in a mirrored arc,
  // because rotation preserves the turning sense.
  expect_near(pos(s, g.a), {-6, 0}, 1e-12);
  expect_near(pos(s, g.b), {-5, -1}, 1e-12);
  EXPECT_TRUE(s.entities[r->front() - 1].construction);
  EXPECT_TRUE(solves(s));
}

TEST(SketchPatternRectangular, CopyOrderRowsFirst) {
  SketchData s;
  const SkId p = pt(s, 1, 2);
  const auto r = sketch_pattern_rectangular(s, std::vector<SkId>{p}, 3, 2, {10, 0}, {0, 5});
  ASSERT_TRUE(r.has_value());
  // The first direction varies fastest, and the position of the original is left out, so 3 by 2
  // gives five copies.
  const Vec2 want[] = {{11, 2}, {21, 2}, {1, 7}, {11, 7}, {21, 7}};
  ASSERT_EQ(r->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    expect_near(pos(s, (*r)[i]), want[i]);
  }
}

TEST(SketchPattern, NumbersThatAreNotFiniteChangeNothing) {
  SketchData s;
  pt(s, 1, 2);
  const SketchData before = s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SkId> ids{1};
  EXPECT_FALSE(sketch_pattern_circular(s, ids, {0, 0}, 3, nan).has_value());
  EXPECT_FALSE(sketch_pattern_circular(s, ids, {nan, 0}, 3, 90).has_value());
  EXPECT_FALSE(
      sketch_pattern_rectangular(s, ids, 3, 1, {std::numeric_limits<double>::infinity(), 0}, {0, 1}));
  EXPECT_EQ(s, before);
}

} // namespace
} // namespace kovra::sketch
