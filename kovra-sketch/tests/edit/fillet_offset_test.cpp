#include "kovra-sketch/src/edit/fillet_offset.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;

// The rectangle (0, 0)–(10, 6): corners 1–4 counter-clockwise from the lower left, sides 5–8
// (bottom, right, top, left, each running counter-clockwise), the lower left corner on the origin
// and both side lengths dimensioned.
SketchData rectangle() {
  SketchData s;
  EXPECT_TRUE(sketch_add_rect_lines(s, {0, 0}, {10, 6}));
  EXPECT_TRUE(sketch_add_constraint(s, con::Coincident{0, 1}));
  EXPECT_TRUE(sketch_add_constraint(s, con::Length{5, 10.0}));
  EXPECT_TRUE(sketch_add_constraint(s, con::Length{8, 6.0}));
  return s;
}

TEST(SketchFillet, RectangleCornerWithRadiusTwo) {
  SketchData s = rectangle();
  const auto arc = sketch_fillet_corner(s, 1, 2.0);
  ASSERT_TRUE(arc.has_value()) << arc.error();
  // q1 = 9, q2 = 10, bottom side moved to 11, left side to 12, arc centre 13, arc 14.
  EXPECT_EQ(*arc, 14u);
  expect_near(pos(s, 9), {2, 0});
  expect_near(pos(s, 10), {0, 2});
  expect_near(pos(s, 13), {2, 2});
  EXPECT_EQ(geom_of<geom::Line>(s, 11), (geom::Line{9, 2}));
  EXPECT_EQ(geom_of<geom::Line>(s, 12), (geom::Line{4, 10}));
  EXPECT_EQ(geom_of<geom::Arc>(s, 14), (geom::Arc{13, 10, 9}));
  for (SkId gone : {1u, 5u, 8u}) {
    EXPECT_TRUE(is_deleted(s, gone)) << gone;
  }
  const std::vector<SkConstraint> want{con::Horizontal{11}, con::Vertical{6},     con::Horizontal{7},
                                       con::Vertical{12},   con::Tangent{11, 14}, con::Tangent{12, 14}};
  ASSERT_EQ(s.constraints.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.constraints[i].constraint, want[i]) << i;
  }
  EXPECT_TRUE(solves(s));
}

TEST(SketchFillet, ErrorsLeaveTheSketchAlone) {
  SketchData s = rectangle();
  // A third line on corner 3 (10, 6), two collinear lines on point m and two lines lying on top
  // of each other on point o.
  const SkId extra = pt(s, 20, 20);
  sketch_add_line(s, 3, extra);
  const SkId m = pt(s, 30, 0), l = pt(s, 20, 0), r = pt(s, 40, 0);
  sketch_add_line(s, l, m);
  sketch_add_line(s, m, r);
  const SkId o = pt(s, 50, 0), f1 = pt(s, 60, 0), f2 = pt(s, 55, 0);
  sketch_add_line(s, o, f1);
  sketch_add_line(s, f2, o);
  // Two lines ending on a circle id instead of a point, two lines with a spline as far end.
  const auto circle = sketch_add_circle(s, {0, 50}, 1).value();
  sketch_add_line(s, circle.circle, extra);
  sketch_add_line(s, l, circle.circle);
  const SkId sp = sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {1, 1}}).value();
  const SkId v = pt(s, 70, 0);
  sketch_add_line(s, v, sp);
  sketch_add_line(s, pt(s, 70, 5), v);
  struct Case {
    SkId corner;
    double r;
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1, 0.0, kFilletRadiusNotPositive},
      {1, -1.0, kFilletRadiusNotPositive},
      {1, nan, kFilletRadiusNotPositive},
      {1, inf, kFilletRadiusNotPositive},
      {3, 1.0, kFilletNeedsTwoLines},
      {extra + 99, 1.0, kFilletNeedsTwoLines},
      {circle.circle, 1.0, kFilletCornerNotPoint},
      {v, 1.0, kFilletFarEndNotPoint},
      {m, 1.0, kFilletParallel},
      {o, 1.0, kFilletParallel},
      {1, 6.0, kFilletRadiusTooLarge},
      {1, 6.0 - 5e-8, kFilletRadiusTooLarge},
  };
  for (const Case& c : cases) {
    const SketchData before = s;
    const auto r = sketch_fillet_corner(s, c.corner, c.r);
    ASSERT_FALSE(r.has_value()) << c.corner << " " << c.r;
    EXPECT_EQ(r.error(), c.error) << c.corner << " " << c.r;
    EXPECT_EQ(s, before);
  }
}

TEST(SketchFillet, CornerShapes) {
  // The origin as the corner of two lines at 60°: the tangent points lie r / tan 30° from it.
  SketchData s;
  const SkId p = pt(s, 10, 0), q = pt(s, 5, 5 * std::sqrt(3.0));
  sketch_add_line(s, 0, p);
  sketch_add_line(s, q, 0);
  const auto arc = sketch_fillet_corner(s, 0, 1.0);
  ASSERT_TRUE(arc.has_value()) << arc.error();
  const double k = std::sqrt(3.0);
  expect_near(pos(s, 5), {k, 0});
  expect_near(pos(s, 6), {k * 0.5, k * std::sqrt(3.0) * 0.5});
  expect_near(pos(s, 9), {k, 1});
  EXPECT_EQ(geom_of<geom::Arc>(s, *arc), (geom::Arc{9, 6, 5})); // from the second tangent point
  EXPECT_TRUE(solves(s));

  // Two lines and an arc on the corner: the fillet proceeds and the corner stays.
  SketchData t = rectangle();
  ASSERT_TRUE(sketch_add_center_arc(t, {0, 0}, {1, 1}, {0, 1}));
  t.entities.back().geom = geom::Arc{9, 1, 10};
  ASSERT_TRUE(sketch_fillet_corner(t, 1, 1.0));
  EXPECT_FALSE(is_deleted(t, 1));
}

TEST(SketchOffset, ClosedChainSharesMitredCorners) {
  for (const double d : {1.0, -1.0}) {
    SketchData s = rectangle();
    const std::vector<SkId> sides{5, 6, 7, 8};
    const auto r = sketch_offset_entities(s, sides, d);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Each new line follows the corners it first needs: point 9, point 10, line 11, point 12,
    // line 13, point 14, line 15, and the last line 16 reuses two corners.
    const SkId corner[] = {9, 10, 12, 14};
    const SkId lines[] = {11, 13, 15, 16};
    const Vec2 want[] = {{d, d}, {10 - d, d}, {10 - d, 6 - d}, {d, 6 - d}};
    for (SkId i = 0; i < 4; ++i) {
      expect_near(pos(s, corner[i]), want[i]);
    }
    EXPECT_EQ(*r, (std::vector<SkId>(std::begin(lines), std::end(lines))));
    EXPECT_EQ(s.entities.size(), 16u);
    for (SkId i = 0; i < 4; ++i) {
      EXPECT_EQ(geom_of<geom::Line>(s, lines[i]), (geom::Line{corner[i], corner[(i + 1) % 4]}));
      EXPECT_EQ(s.constraints[7 + 2 * i].constraint, SkConstraint(con::Parallel{lines[i], 5 + i}));
      EXPECT_EQ(s.constraints[8 + 2 * i].constraint, SkConstraint(con::Distance{5 + i, lines[i], 1.0}));
    }
    EXPECT_TRUE(solves(s));
  }
}

TEST(SketchOffset, SingleLinesCirclesAndArcs) {
  SketchData s;
  const SkId l = line(s, 0, 0, 10, 0);
  const auto c = sketch_add_circle(s, {0, 0}, 5).value();
  const auto a = sketch_add_center_arc(s, {20, 0}, {23, 0}, {20, 5}).value();
  const auto r = sketch_offset_entities(s, std::vector<SkId>{c.circle, l, 999, a.arc}, -2.0);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  const auto& nl = geom_of<geom::Line>(s, (*r)[0]);
  expect_near(pos(s, nl.a), {0, -2});
  expect_near(pos(s, nl.b), {10, -2});
  EXPECT_EQ(geom_of<geom::Circle>(s, (*r)[1]), (geom::Circle{c.centre, 3.0}));
  const auto& na = geom_of<geom::Arc>(s, (*r)[2]);
  EXPECT_EQ(na.c, a.centre);
  expect_near(pos(s, na.a), {21, 0});
  expect_near(pos(s, na.b), {20, 1});
  EXPECT_TRUE(solves(s));

  SketchData t;
  const auto small = sketch_add_circle(t, {1, 1}, 5).value();
  const auto ok = sketch_offset_entities(t, std::vector<SkId>{small.circle}, -4.9);
  ASSERT_TRUE(ok.has_value());
  EXPECT_NEAR(geom_of<geom::Circle>(t, ok->front()).r, 0.1, 1e-12);
}

TEST(SketchOffset, ErrorsLeaveTheSketchAlone) {
  SketchData s;
  const SkId l = line(s, 0, 0, 10, 0);
  const auto c = sketch_add_circle(s, {0, 0}, 5).value();
  const auto a = sketch_add_center_arc(s, {20, 0}, {23, 0}, {20, 5}).value();
  const SkId p = pt(s, 1, 1);
  const SkId sp = sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {1, 1}}).value();
  s.entities.push_back(SkEntity{geom::Arc{sp, p, p}, false});
  const auto bad_centre = static_cast<SkId>(s.entities.size());
  s.entities.push_back(SkEntity{geom::Arc{p, sp, p}, false});
  const auto bad_point = static_cast<SkId>(s.entities.size());
  struct Case {
    std::vector<SkId> ids;
    double d;
    const char* error;
  };
  const Case cases[] = {
      {{l}, 1e-8, kOffsetZeroDistance},
      {{l}, std::numeric_limits<double>::quiet_NaN(), kOffsetZeroDistance},
      {{l, c.circle}, -5.0, kOffsetCircleNegative}, // the line before it is not kept either
      {{l, a.arc}, -3.0, kOffsetArcNegative},
      {{c.circle, bad_centre}, 1.0, kOffsetArcCentre},
      {{bad_point}, 1.0, kOffsetArcPoint},
      {{p, sp, 0, 99}, 1.0, kOffsetNothing},
  };
  for (const Case& k : cases) {
    const SketchData before = s;
    const auto r = sketch_offset_entities(s, k.ids, k.d);
    ASSERT_FALSE(r.has_value()) << k.error;
    EXPECT_EQ(r.error(), k.error);
    EXPECT_EQ(s, before) << k.error;
  }
}

TEST(SketchOffset, SegmentRecordsOfLines) {
  SketchData s;
  const SkId l = line(s, 0, 0, 0, 4);
  const SkId dot = sketch_add_line(s, 1, 1);
  const auto c = sketch_add_circle(s, {0, 0}, 1).value();
  const auto segs = sketch_offset_entities_part(s, std::vector<SkId>{c.circle, l, dot}, 2.0);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0], (OffsetSegment{{-2, 0}, l, 1, 2, {-2, 4}}));
  EXPECT_EQ(segs[1], (OffsetSegment{{0, 0}, dot, 1, 1, {0, 0}})); // zero length: no offset
}

} // namespace
} // namespace kovra::sketch
