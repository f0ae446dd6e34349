/*
 * Checks trimming, which removes the part of a line, arc or circle under a click, and extending,
 * which moves a line end to the next crossing. Trimming finds where other curves cut the target,
 * takes the part between the cuts around the click, and deletes the whole target if no cut bounds
 * a part. What remains may move to a new id, because curves come after the points they name, and
 * constraints are renumbered or dropped to suit. Extending moves an existing end point and adds no
 * entity.
 */
#include "kovra-sketch/src/edit/trim_extend.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/src/edit/curve_intersect.hpp"
#include "kovra-sketch/tests/edit/edit_test_util.hpp"

namespace kovra::sketch {
namespace {

using namespace edit_test;
using std::numbers::pi;

// A horizontal line from (0, 0) to (10, 0) (points 1, 2, line 3) and vertical cutting lines at
// the given x positions, each from y = −1 to y = 1.
struct CutLine {
  SketchData s;
  SkId a = 1, b = 2, l = 3;
  explicit CutLine(std::initializer_list<double> xs) {
    // This line must be added first, because the ids 1, 2 and 3 above depend on it. Each cutting
    // line then takes three more ids.
    line(s, 0, 0, 10, 0);
    for (double x : xs) {
      line(s, x, -1, x, 1);
    }
  }
};

TEST(SketchTrim, LinePartBetweenCutsSplitsIntoCollinearLines) {
  CutLine f{3, 7};
  f.s.entities[f.l - 1].construction = true;
  ASSERT_TRUE(sketch_add_constraint(f.s, con::Horizontal{f.l}));
  ASSERT_TRUE(sketch_add_constraint(f.s, con::Length{f.l, 10.0}));
  ASSERT_TRUE(sketch_add_constraint(f.s, con::Fix{f.a}));
  const std::size_t before = f.s.entities.size();

  // The click lies off the line and counts by its position along it, so x = 5 falls between the
  // cuts at 3 and 7.
  ASSERT_TRUE(sketch_trim(f.s, f.l, {5, 0.2}));
  // q1 at x = 3, q2 at x = 7, the first part moved after them, then the second part.
  const SkId q1 = before + 1, q2 = before + 2, x = before + 3, y = before + 4;
  ASSERT_EQ(f.s.entities.size(), y);
  EXPECT_TRUE(is_deleted(f.s, f.l));
  expect_near(pos(f.s, q1), {3, 0});
  expect_near(pos(f.s, q2), {7, 0});
  EXPECT_EQ(geom_of<geom::Line>(f.s, x), (geom::Line{f.a, q1}));
  EXPECT_EQ(geom_of<geom::Line>(f.s, y), (geom::Line{q2, f.b}));
  EXPECT_TRUE(f.s.entities[x - 1].construction);
  EXPECT_TRUE(f.s.entities[y - 1].construction);
  // The length of 10 is dropped, as neither part has it any more, and a collinear constraint joins
  // the two parts in its place.
  ASSERT_EQ(f.s.constraints.size(), 3u);
  EXPECT_EQ(f.s.constraints[0].constraint, SkConstraint(con::Horizontal{x}));
  EXPECT_EQ(f.s.constraints[1].constraint, SkConstraint(con::Fix{f.a}));
  EXPECT_EQ(f.s.constraints[2].constraint, SkConstraint(con::Collinear{x, y}));
  EXPECT_TRUE(solves(f.s));
}

TEST(SketchTrim, LineEndsAndClicks) {
  struct Case {
    const char* what;
    std::initializer_list<double> cuts;
    Vec2 click;
    bool deleted;
    Vec2 start, end; // of the remaining line
  };
  // Cuts are compared by the line parameter t, which runs from 0 to 1. On this line of length 10,
  // a gap of 5e-7 is only 5e-8 in t, so two such cuts merge. For the click exactly on the cut at
  // 4, nothing lies below and 6 lies above, so the part from 0 to 6 goes.
  const Case cases[] = {
      {"no cut deletes the line", {}, {5, 0}, true, {}, {}},
      {"cuts at the own ends are no cuts", {0, 10}, {5, 0}, true, {}, {}},
      {"click past the end removes the part after the last cut", {4}, {12, 0}, false, {0, 0}, {4, 0}},
      {"click before the start removes the part before the first cut", {4}, {-1, 0}, false, {4, 0}, {10, 0}},
      {"click on a cut counts it neither below nor above", {4, 6}, {4, 0}, false, {6, 0}, {10, 0}},
      {"cuts closer than 1e-7 are one cut", {4, 4 + 5e-7}, {9, 0}, false, {0, 0}, {4, 0}},
  };
  for (const Case& c : cases) {
    CutLine f{c.cuts};
    const std::size_t cutters = c.cuts.size();
    ASSERT_TRUE(sketch_trim(f.s, f.l, c.click)) << c.what;
    if (c.deleted) {
      EXPECT_TRUE(is_deleted(f.s, f.l) && is_deleted(f.s, f.a) && is_deleted(f.s, f.b)) << c.what;
      continue;
    }
    // One new point, then the line moved after it; the unused old end is gone.
    const SkId moved = static_cast<SkId>(3 + 3 * cutters + 2);
    ASSERT_EQ(f.s.entities.size(), moved) << c.what;
    const auto& g = geom_of<geom::Line>(f.s, moved);
    expect_near(pos(f.s, g.a), c.start);
    expect_near(pos(f.s, g.b), c.end);
    // An old end must be deleted exactly when the remaining line no longer uses it.
    EXPECT_EQ(is_deleted(f.s, f.a), g.a != f.a) << c.what;
    EXPECT_EQ(is_deleted(f.s, f.b), g.b != f.b) << c.what;
    EXPECT_TRUE(solves(f.s)) << c.what;
  }
}

TEST(SketchTrim, PolygonSideKeepsSharedCorners) {
  SketchData s;
  const SkId p[] = {pt(s, 0, 0), pt(s, 4, 0), pt(s, 0, 3)};
  const SkId sides[] = {sketch_add_line(s, p[0], p[1]), sketch_add_line(s, p[1], p[2]),
                        sketch_add_line(s, p[2], p[0])};
  // The other two sides meet this one only at its own ends, which are no cuts, so the whole side
  // goes. Its corners stay because those sides still use them.
  ASSERT_TRUE(sketch_trim(s, sides[1], {2, 1.5}));
  EXPECT_TRUE(is_deleted(s, sides[1]));
  EXPECT_FALSE(is_deleted(s, p[1]) || is_deleted(s, p[2]) || is_deleted(s, sides[0]));
}

TEST(SketchTrim, CircleBecomesTheArcAwayFromTheClick) {
  SketchData s;
  const auto c = sketch_add_circle(s, {0, 0}, 5).value();
  line(s, -10, 0, 10, 0);
  ASSERT_TRUE(sketch_add_constraint(s, con::Diameter{c.circle, 10.0}));
  ASSERT_TRUE(sketch_add_constraint(s, con::Fix{c.centre}));
  // The line cuts the circle at angles 0 and π, and the click lies in the upper half, which is the
  // part removed.
  ASSERT_TRUE(sketch_trim(s, c.circle, {1, 4}));
  const SkId arc = static_cast<SkId>(s.entities.size());
  EXPECT_TRUE(is_deleted(s, c.circle));
  const auto& g = geom_of<geom::Arc>(s, arc);
  EXPECT_EQ(g.c, c.centre);
  // Counter-clockwise from angle π to angle 0: the lower half stays.
  expect_near(pos(s, g.a), {-5, 0});
  expect_near(pos(s, g.b), {5, 0});
  // The arc has a new id, so the diameter constraint must be renumbered. It is kept, since
  // trimming a circle does not change its size.
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Diameter{arc, 10.0}));
  EXPECT_TRUE(solves(s));
}

TEST(SketchTrim, CircleWithOneCutIsDeleted) {
  SketchData s;
  const auto c = sketch_add_circle(s, {0, 0}, 5).value();
  line(s, -10, 5, 10, 5); // tangent at the top
  // A tangent gives a single cut, which cannot bound a part of a closed curve, so the circle and
  // its now unused centre are deleted.
  ASSERT_TRUE(sketch_trim(s, c.circle, {0, -5}));
  EXPECT_TRUE(is_deleted(s, c.circle));
  EXPECT_TRUE(is_deleted(s, c.centre));
}

TEST(SketchTrim, ArcPartBetweenCutsSplitsIntoEqualArcs) {
  for (const bool construction : {false, true}) {
    SketchData s;
    // Upper half of the circle of radius 5 about the origin, cut by x = 3 and x = −3.
    const auto a = sketch_add_center_arc(s, {0, 0}, {5, 0}, {-5, 0}).value();
    s.entities[a.arc - 1].construction = construction;
    line(s, 3, 0, 3, 10);
    line(s, -3, 0, -3, 10);
    ASSERT_TRUE(sketch_add_constraint(s, con::Radius{a.arc, 5.0}));
    ASSERT_TRUE(sketch_add_constraint(s, con::Fix{a.centre}));
    // The click counts by its angle about the centre: 90° lies between the cuts at about 53° and
    // 127°, though the point itself is outside the arc.
    ASSERT_TRUE(sketch_trim(s, a.arc, {0, 6}));
    const auto n = static_cast<SkId>(s.entities.size());
    const SkId q1 = n - 3, q2 = n - 2, x = n - 1, y = n;
    expect_near(pos(s, q1), {3, 4});
    expect_near(pos(s, q2), {-3, 4});
    EXPECT_EQ(geom_of<geom::Arc>(s, x), (geom::Arc{a.centre, a.start, q1}));
    EXPECT_EQ(geom_of<geom::Arc>(s, y), (geom::Arc{a.centre, q2, a.end}));
    // The first arc keeps the flag; the second one is always normal geometry.
    EXPECT_EQ(s.entities[x - 1].construction, construction);
    EXPECT_FALSE(s.entities[y - 1].construction);
    // The radius constraint goes when the arc is split, and an equal constraint between the two
    // parts is added at the end of the list.
    ASSERT_EQ(s.constraints.size(), 2u);
    EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Fix{a.centre}));
    EXPECT_EQ(s.constraints[1].constraint, SkConstraint(con::Equal{x, y}));
    EXPECT_TRUE(solves(s));
  }
}

TEST(SketchTrim, ArcEndParts) {
  struct Case {
    Vec2 click;
    Vec2 start, end;
  };
  // Upper half arc of radius 5 cut by x = 3 only.
  const Case cases[] = {{{4.9, 1}, {3, 4}, {-5, 0}}, {{-4, 3}, {5, 0}, {3, 4}}};
  for (const Case& c : cases) {
    SketchData s;
    const auto a = sketch_add_center_arc(s, {0, 0}, {5, 0}, {-5, 0}).value();
    line(s, 3, 0, 3, 10);
    ASSERT_TRUE(sketch_trim(s, a.arc, c.click));
    const auto& g = geom_of<geom::Arc>(s, static_cast<SkId>(s.entities.size()));
    expect_near(pos(s, g.a), c.start);
    expect_near(pos(s, g.b), c.end);
    EXPECT_TRUE(solves(s));
  }
  SketchData lone;
  const auto a = sketch_add_center_arc(lone, {0, 0}, {5, 0}, {-5, 0}).value();
  ASSERT_TRUE(sketch_trim(lone, a.arc, {0, 5}));
  // With no cut the arc goes entirely, together with its centre and both end points.
  for (SkId id = 1; id <= lone.entities.size(); ++id) {
    EXPECT_TRUE(is_deleted(lone, id)) << id;
  }
}

TEST(SketchTrim, NotACurveChangesNothing) {
  SketchData s;
  const SkId p = pt(s, 1, 1);
  const SkId sp = sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {1, 1}, {2, 0}}).value();
  const SkId bad = sketch_add_line(s, sp, p); // names a spline as its point
  const SketchData before = s;
  // In turn: the origin, a point, a spline, a line with an invalid end and an id beyond the list.
  for (SkId id : {SkId{0}, p, sp, bad, SkId{77}}) {
    EXPECT_FALSE(sketch_trim(s, id, {0, 0})) << id;
    EXPECT_EQ(s, before);
  }
}

TEST(SketchExtendLine, ErrorsInOrderLeaveTheSketchAlone) {
  SketchData s;
  const auto c = sketch_add_circle(s, {20, 0}, 2).value(); // 1, 2
  const SkId free_line = line(s, 0, 0, 10, 0);             // 3, 4, 5
  const SkId to_origin = sketch_add_line(s, 0, 4);         // 6: from the origin to (10, 0)
  const SkId bad = sketch_add_line(s, c.circle, 3);        // 7: names a circle as its end
  const SkId away = line(s, 0, 5, 10, 5);                  // 8, 9, 10
  // The inner call runs first, so the new point is 11 and this line is 12. It starts at point 9,
  // which makes the right end of the line above a shared one.
  const SkId shared = sketch_add_line(s, 9, sketch_add_point(s, {10, 8}).value());
  struct Case {
    SkId id;
    Vec2 click;
    const char* error;
  };
  // The click picks the nearer end. The origin counts as shared even though no other curve here
  // names it. The first line would meet the circle at x = 18, but its shared end is reported
  // before any crossing is considered.
  const Case cases[] = {
      {c.circle, {0, 0}, kExtendOnlyLines},
      {0, {0, 0}, kExtendOnlyLines},
      {99, {0, 0}, kExtendOnlyLines},
      {bad, {0, 0}, kExtendLineWithoutPoints},
      {free_line, {9, 0}, kExtendEndShared}, // its end (10, 0) also ends line 6
      {to_origin, {1, 0}, kExtendEndShared}, // the origin end
      {away, {1, 5}, kExtendNothingAhead},
      {away, {9, 5}, kExtendEndShared}, // shared is tested before anything lies ahead
      {shared, {10, 7}, kExtendNothingAhead},
  };
  for (const Case& k : cases) {
    const SketchData before = s;
    const auto r = sketch_extend_line(s, k.id, k.click);
    ASSERT_FALSE(r.has_value()) << k.id;
    EXPECT_EQ(r.error(), k.error) << k.id;
    EXPECT_EQ(s, before) << k.id;
  }
}

TEST(SketchExtendLine, StopsAtTheFirstCrossingBeyondTheEnd) {
  struct Case {
    Vec2 click;
    double to_x; // where the moved end lands
    bool moves_b;
  };
  const Case cases[] = {{{9, 0}, 15, true}, {{1, 0}, -3, false}};
  for (const Case& k : cases) {
    SketchData s;
    const SkId l = line(s, 0, 0, 10, 0);
    ASSERT_TRUE(sketch_add_circle(s, {17, 0}, 2)); // crosses at 15 and 19
    ASSERT_TRUE(sketch_add_circle(s, {30, 0}, 1)); // further on
    // This offset is 5e-8 in t on a line of length 10. If it were not ignored, the extension would
    // stop here at once instead of going on to 15.
    line(s, 10 + 5e-7, -1, 10 + 5e-7, 1);          // within 1e-7 in t of the end: ignored
    line(s, -3, -1, -3, 1);                        // before the start
    ASSERT_TRUE(sketch_add_constraint(s, con::Length{l, 10.0}));
    ASSERT_TRUE(sketch_add_constraint(s, con::Horizontal{l}));
    ASSERT_TRUE(sketch_extend_line(s, l, k.click));
    const std::size_t count = s.entities.size();
    // The count is what the setup made: two circles of 2 entities and three lines of 3. The end
    // point moves in place, so the line keeps its id and needs no new slot.
    EXPECT_EQ(count, 13u);
    const SkId moved = k.moves_b ? 2 : 1;
    expect_near(pos(s, moved), {k.to_x, 0});
    // The line is now 15 or 13 long, so the length of 10 must be gone or the solve would pull the
    // end back; the horizontal constraint still holds.
    ASSERT_EQ(s.constraints.size(), 1u);
    EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Horizontal{l}));
    EXPECT_TRUE(solves(s));
  }
}

} // namespace
} // namespace kovra::sketch
