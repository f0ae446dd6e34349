/*
 * Checks what the sketch builders append to a SketchData and what the query functions read back
 * from it. An entity's id is its position in `entities` plus one, and id 0 is the origin, which
 * has a position but no entry. Builders append a curve's new points before the curve itself, so
 * the ids expected here follow from the calls made earlier in the same test; adding or reordering
 * a call shifts the later numbers. The query tests build small sketches the same way and compare
 * against values worked out by hand.
 */
#include "kovra-sketch/src/sketch_build.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kovra::sketch {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Calling value() on an empty optional throws, so an id that names no point fails the test here
// instead of giving a made-up position.
Vec2 pos(const SketchData& s, SkId id) {
  return sketch_point_pos(s, id).value();
}
// Ids start at 1 and the vector at 0, hence the minus one. The origin, id 0, has no entity to
// fetch, so it must not be passed.
SkGeom geom_of(const SketchData& s, SkId id) {
  return s.entities.at(id - 1).geom;
}

void expect_near(Vec2 a, Vec2 b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

TEST(SketchBuild, SingleEntityIds) {
  SketchData s;
  EXPECT_EQ(sketch_add_line_points(s, {0, 0}, {1, 0}).value(), (LinePointIds{3, 1, 2}));
  // A constraint is identified by its zero-based index, unlike an entity: the first one gets 0 and
  // the next gets 1.
  EXPECT_EQ(sketch_add_constraint(s, con::Horizontal{3}).value(), 0u);
  EXPECT_EQ(sketch_add_constraint(s, con::Length{3, Val{1.0}}).value(), 1u);
  EXPECT_EQ(sketch_add_point(s, {5, 5}).value(), 4u);
  // Joins points that exist already, here point 4 and the origin, so a single entity is added and
  // its plain id comes back.
  EXPECT_EQ(sketch_add_line(s, 4, 0), 5u);
  // The centre is appended first as 6 and the circle as 7, but the returned struct lists the curve
  // before its centre.
  EXPECT_EQ(sketch_add_circle(s, {1, 1}, 2).value(), (CircleIds{7, 6}));
  EXPECT_EQ(sketch_add_arc_with_center(s, {9, 9}, 1, 2).value(), (ArcIds{9, 8}));
  // Reuses points 1, 2 and 4, so the spline takes the very next id. The call below makes two
  // points of its own, 11 and 12, before spline 13.
  EXPECT_EQ(sketch_add_spline_from_ids(s, {1, 2, 4}), 10u);
  EXPECT_EQ(sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {1, 1}}).value(), 13u);
  EXPECT_EQ(std::get<geom::Spline>(geom_of(s, 13)).pts, (std::vector<SkId>{11, 12}));
  for (const SkCon& c : s.constraints) {
    EXPECT_FALSE(c.driven);
    EXPECT_FALSE(c.label.has_value());
  }
  for (const SkEntity& e : s.entities) {
    EXPECT_FALSE(e.construction);
  }
}

TEST(SketchBuild, CenterArcPlacesEndOnTheStartRadius) {
  SketchData s;
  // The start fixes the radius: (1,1) to (4,5) is 5. The third point gives just a direction, here
  // straight up, so the end lands at (1,6) and not at (1,100).
  const auto ids = sketch_add_center_arc(s, {1, 1}, {4, 5}, {1, 100}).value();
  EXPECT_EQ(ids, (CenterArcIds{4, 1, 2, 3}));
  expect_near(pos(s, ids.end), {1, 6});
  EXPECT_EQ(std::get<geom::Arc>(geom_of(s, 4)), (geom::Arc{1, 2, 3}));
}

TEST(SketchBuild, ConstrainedCircle) {
  SketchData s;
  // The fifth argument sizes the geometry as a diameter, so 10 gives radius 5, while the Val goes
  // into the Diameter constraint. With the centre on the origin it is tied to id 0 by Coincident.
  EXPECT_EQ(sketch_add_circle_constrained(s, 0, 0, 10, Val{10.0}).value(), 2u);
  EXPECT_EQ(std::get<geom::Circle>(geom_of(s, 2)).r, 5.0);
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Coincident{0, 1}));
  EXPECT_EQ(s.constraints[1].constraint, SkConstraint(con::Diameter{2, Val{10.0}}));
  // A centre away from the origin is held by Fix. The size 4 draws the circle while the constraint
  // keeps the text "d" unevaluated.
  EXPECT_EQ(sketch_add_circle_constrained(s, 0, 5, 4, Val{std::string("d")}).value(), 4u);
  EXPECT_EQ(s.constraints[2].constraint, SkConstraint(con::Fix{3}));
  EXPECT_EQ(s.constraints[3].constraint, SkConstraint(con::Diameter{4, Val{std::string("d")}}));
}

TEST(SketchBuild, RectangleCornerSize) {
  SketchData s;
  // An earlier point shifts the rectangle's ids by one, so corners get 2 to 5 and sides 6 to 9. A
  // builder that assumed an empty sketch would fail here.
  sketch_add_point(s, {7, 7}).value();
  const auto lines = sketch_add_rect_corner_size(s, 1, 2, 30, 20, Val{30.0}, Val{std::string("h")}).value();
  EXPECT_EQ(lines, (std::array<SkId, 4>{6, 7, 8, 9}));
  // Corner 4 is diagonal to the start corner: (1 + 30, 2 + 20). The last side, 9, closes the loop
  // from corner 5 back to corner 2.
  expect_near(pos(s, 4), {31, 22});
  EXPECT_EQ(std::get<geom::Line>(geom_of(s, 9)), (geom::Line{5, 2}));
  // The order is part of the expectation: first the anchor, then the four side directions, then
  // width and height. The start corner (1,2) is off the origin, so the anchor is Fix.
  const SkConstraint expected[] = {con::Fix{2},
                                   con::Horizontal{6},
                                   con::Vertical{7},
                                   con::Horizontal{8},
                                   con::Vertical{9},
                                   con::HDistance{2, 3, Val{30.0}},
                                   con::VDistance{3, 4, Val{std::string("h")}}};
  // Stops before the loop if the counts differ, since the loop indexes both lists by the same i.
  ASSERT_EQ(s.constraints.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(s.constraints[i].constraint, expected[i]) << i;
  }
  // With the start corner on the origin, the anchor becomes Coincident with id 0 instead of Fix.
  SketchData o;
  sketch_add_rect_corner_size(o, 0, 0, 1, 1, Val{1.0}, Val{1.0}).value();
  EXPECT_EQ(o.constraints[0].constraint, SkConstraint(con::Coincident{0, 1}));
}

TEST(SketchBuild, RectLinesOrdersCorners) {
  // The same rectangle given by either diagonal and in either direction. Corner 1 must come out as
  // the smallest x and y, (-2,1), and corner 3 as the largest, (5,8), whichever corner was passed
  // first.
  for (const auto& [c1, c2] : {std::pair{Vec2{5, 1}, Vec2{-2, 8}}, std::pair{Vec2{-2, 8}, Vec2{5, 1}},
                               std::pair{Vec2{-2, 1}, Vec2{5, 8}}}) {
    SketchData s;
    const auto r = sketch_add_rect_lines(s, c1, c2).value();
    EXPECT_EQ(r.points, (std::array<SkId, 4>{1, 2, 3, 4}));
    EXPECT_EQ(r.lines, (std::array<SkId, 4>{5, 6, 7, 8}));
    expect_near(pos(s, 1), {-2, 1});
    expect_near(pos(s, 3), {5, 8});
    EXPECT_EQ(s.constraints.size(), 4u);
  }
}

TEST(SketchBuild, CentreRectangle) {
  SketchData s;
  // The second point is a corner, so the half sizes are |4 - 1| = 3 and |-1 - 1| = 2. That spans
  // (-2,-1) to (4,3) around the centre (1,1).
  const auto r = sketch_add_rectangle(s, {1, 1}, {4, -1}).value();
  expect_near(pos(s, r.points[0]), {-2, -1});
  expect_near(pos(s, r.points[2]), {4, 3});
  EXPECT_EQ(r.centre, 9u);
  // Index 9 is id 10: four corners, four sides and the centre come before it. Both diagonals are
  // construction lines, and the centre is tied to the midpoint of the first one.
  EXPECT_EQ(s.entities[9], (SkEntity{geom::Line{1, 3}, true}));
  EXPECT_EQ(s.entities[10], (SkEntity{geom::Line{2, 4}, true}));
  EXPECT_EQ(s.constraints.back().constraint, SkConstraint(con::Midpoint{9, 10}));
}

TEST(SketchBuild, RectVariant) {
  SketchData s;
  // The first two points are the base side. Of the third, only its distance from the base counts:
  // (10,3) lies 3 above it, so the far corners are (4,3) and (0,3) and its x of 10 has no effect.
  const auto r = sketch_add_rect_variant(s, {0, 0}, {4, 0}, {10, 3}).value();
  expect_near(pos(s, r.points[2]), {4, 3});
  expect_near(pos(s, r.points[3]), {0, 3});
  EXPECT_EQ(s.constraints[0].constraint, SkConstraint(con::Perpendicular{5, 6}));
  EXPECT_EQ(s.constraints[2].constraint, SkConstraint(con::Parallel{6, 8}));
}

TEST(SketchBuild, Slot) {
  SketchData s;
  // This point lies exactly where the slot's first centre goes. The slot still makes its own
  // centre, id 2, rather than reusing point 1.
  sketch_add_point(s, {0, 0}).value(); // n = 1
  const auto ids = sketch_add_slot(s, {0, 0}, {10, 0}, 2).value();
  // Lines, arcs and centres, in that order. The arc around the first centre, 10, is listed first
  // although it was appended after 9. The width argument acts as a radius: the outline points lie
  // 2 away from the axis.
  EXPECT_EQ(ids, (SlotIds{{11, 12}, {10, 9}, {2, 3}}));
  expect_near(pos(s, 5), {0, 2});
  expect_near(pos(s, 7), {10, -2});
  EXPECT_EQ(std::get<geom::Arc>(geom_of(s, 9)), (geom::Arc{3, 7, 6}));
  EXPECT_EQ(std::get<geom::Arc>(geom_of(s, 10)), (geom::Arc{2, 5, 8}));
  EXPECT_TRUE(s.entities[3].construction);
  EXPECT_EQ(s.constraints.back().constraint, SkConstraint(con::Equal{10, 9}));
  // Equal centres still give the complete slot: 11 entities, the same number as above without the
  // extra point.
  SketchData z;
  sketch_add_slot(z, {1, 1}, {1, 1}, 2).value();
  EXPECT_EQ(z.entities.size(), 11u);
}

TEST(SketchBuild, PolygonSideCountIsClamped) {
  struct Case {
    int sides;
    std::size_t expected;
  };
  // Below three sides the count rises to 3, above 64 it drops to 64, and 6 passes through
  // unchanged.
  for (const Case c : {Case{2, 3}, Case{6, 6}, Case{100, 64}}) {
    SketchData s;
    const auto ids = sketch_add_polygon(s, {1, 1}, {3, 1}, c.sides).value();
    EXPECT_EQ(ids.lines.size(), c.expected);
    EXPECT_EQ(ids.vertices.size(), c.expected);
    EXPECT_EQ(ids.circle, 2u);
    EXPECT_TRUE(s.entities[1].construction);
    // For six sides that is 11 constraints, so the total depends on the clamped count and not on
    // the requested one.
    EXPECT_EQ(s.constraints.size(), 2 * c.expected - 1);
    expect_near(pos(s, ids.vertices[0]), {3, 1});
    for (SkId v : ids.vertices) {
      EXPECT_NEAR(length(pos(s, v) - Vec2{1, 1}), 2.0, 1e-12);
    }
  }
  SketchData s;
  // With the first vertex on the centre the radius would be 0; the builder uses 1e-6 instead.
  sketch_add_polygon(s, {1, 1}, {1, 1}, 5).value();
  EXPECT_EQ(std::get<geom::Circle>(s.entities[1].geom).r, 1e-6);
}

TEST(SketchBuild, NonFiniteNumbersAreRefused) {
  SketchData s;
  sketch_add_point(s, {1, 1}).value();
  const SketchData before = s;
  EXPECT_EQ(sketch_add_point(s, {kNaN, 0}).error(), kNonFiniteNumber);
  EXPECT_FALSE(sketch_add_circle(s, {0, 0}, kInf).has_value());
  EXPECT_FALSE(sketch_add_line_points(s, {0, 0}, {0, -kInf}).has_value());
  EXPECT_FALSE(sketch_add_spline_through(s, std::vector<Vec2>{{0, 0}, {kNaN, 1}}).has_value());
  EXPECT_FALSE(sketch_add_constraint(s, con::Length{1, Val{kNaN}}).has_value());
  EXPECT_FALSE(sketch_add_circle_constrained(s, 0, kNaN, 1, Val{1.0}).has_value());
  // Both inputs are finite, but 1e308 + 1e308 overflows to infinity, so computed corners must be
  // checked as well as arguments. The centre arc below overflows in the same way when the start is
  // subtracted from the centre.
  EXPECT_FALSE(sketch_add_rect_corner_size(s, 1e308, 0, 1e308, 1, Val{1.0}, Val{1.0}).has_value());
  EXPECT_FALSE(sketch_add_polygon(s, {0, 0}, {kInf, 0}, 5).has_value());
  EXPECT_FALSE(sketch_add_slot(s, {0, 0}, {1, 0}, kNaN).has_value());
  EXPECT_FALSE(sketch_add_center_arc(s, {-1e308, 0}, {1e308, 0}, {1, 0}).has_value());
  // Entities appended after the snapshot are cut off and constraints cleared before comparing, so
  // what is proved is that the existing content did not change. It does not prove that a refused
  // call appended nothing.
  SketchData after = s;
  after.entities.resize(before.entities.size());
  after.constraints.clear();
  EXPECT_EQ(before, after);
}

TEST(SketchQuery, PositionsAndIds) {
  SketchData s;
  const auto l = sketch_add_line_points(s, {1, 2}, {4, 6}).value();
  const auto c = sketch_add_circle(s, {0, 0}, 3).value();
  const auto a = sketch_add_center_arc(s, {1, 1}, {4, 5}, {0, 1}).value();
  EXPECT_EQ(sketch_point_pos(s, 0), (Vec2{0, 0}));
  EXPECT_EQ(sketch_point_pos(s, l.line), std::nullopt);
  EXPECT_EQ(sketch_point_pos(s, 99), std::nullopt);
  EXPECT_EQ(sketch_line_endpoints(s, 0), std::nullopt);
  EXPECT_EQ(sketch_line_endpoints(s, l.line), (std::pair{Vec2{1, 2}, Vec2{4, 6}}));
  EXPECT_EQ(sketch_arc_points(s, c.circle), (CentreRadius{{0, 0}, 3}));
  // An arc stores three point ids and no radius; the 5 is worked out from the positions, (1,1) to
  // (4,5).
  EXPECT_EQ(sketch_arc_points(s, a.arc), (CentreRadius{{1, 1}, 5}));
  EXPECT_EQ(sketch_arc_points(s, l.line), std::nullopt);
  EXPECT_EQ(sk_geom_point_ids(s.entities[a.arc - 1].geom), (std::vector<SkId>{6, 7, 8}));
  EXPECT_TRUE(sk_geom_point_ids(geom::Point{}).empty());
  EXPECT_EQ(sk_constraint_entity_ids(con::Symmetric{1, 2, 3}), (std::vector<SkId>{1, 2, 3}));
  EXPECT_EQ(sk_constraint_entity_ids(con::Midpoint{4, 5}), (std::vector<SkId>{4, 5}));
  EXPECT_EQ(sk_constraint_entity_ids(con::Diameter{7, Val{1.0}}), (std::vector<SkId>{7}));
  SkConstraint k = con::Distance{1, 2, Val{3.0}};
  // The pointers lead into `k` itself, so writing through them renumbers the constraint in place.
  // The value 3.0 is not an id and stays as it was.
  for (SkId* r : sk_constraint_entity_id_refs(k)) {
    *r += 10;
  }
  EXPECT_EQ(k, SkConstraint(con::Distance{11, 12, Val{3.0}}));
}

TEST(SketchQuery, MeasuredValues) {
  SketchData s;
  const SkId p = sketch_add_point(s, {5, 3}).value();                 // 1
  const auto h1 = sketch_add_line_points(s, {0, 0}, {10, 0}).value(); // 2, 3, line 4
  const auto h2 = sketch_add_line_points(s, {0, 5}, {7, 5}).value();  // line 7
  const auto h3 = sketch_add_line_points(s, {7, 9}, {0, 9}).value();  // line 10, opposite way
  const auto v = sketch_add_line_points(s, {2, 0}, {2, 4}).value();   // line 13
  const auto z = sketch_add_line_points(s, {1, 1}, {1, 1}).value();   // zero-length line 16
  const auto c = sketch_add_circle(s, {0, 0}, 2.5).value();
  struct Case {
    SkConstraint c;
    std::optional<double> expected;
  };
  // The stored value is 0.0 in the rows that carry one, so a measurement that echoed it would fail
  // nearly everywhere. Distance to a line is perpendicular, but a zero-length line counts as its
  // point: (5,3) to (1,1) gives hypot(4,2). Angles follow drawing direction, so h3, drawn right to
  // left, is at 180 degrees to h1. Unsupported pairs, and kinds with no value, give nullopt.
  const Case cases[] = {
      {con::Distance{p, 0, Val{0.0}}, std::hypot(5.0, 3.0)},
      {con::Distance{p, h1.line, Val{0.0}}, 3.0},
      {con::Distance{h1.line, p, Val{0.0}}, 3.0},
      {con::Distance{h1.line, h2.line, Val{0.0}}, 5.0},
      {con::Distance{p, z.line, Val{0.0}}, std::hypot(4.0, 2.0)},
      {con::Distance{p, c.circle, Val{0.0}}, std::nullopt},
      {con::HDistance{h2.end, p, Val{0.0}}, 2.0},
      {con::VDistance{p, h2.start, Val{0.0}}, 2.0},
      {con::HDistance{p, h1.line, Val{0.0}}, std::nullopt},
      {con::Length{h3.line, Val{0.0}}, 7.0},
      {con::Angle{h1.line, h2.line, Val{0.0}}, 0.0},
      {con::Angle{h1.line, h3.line, Val{0.0}}, 180.0},
      {con::Angle{h1.line, v.line, Val{0.0}}, 90.0},
      {con::Angle{z.line, v.line, Val{0.0}}, 90.0},
      {con::Angle{h1.line, p, Val{0.0}}, std::nullopt},
      {con::Radius{c.circle, Val{0.0}}, 2.5},
      {con::Diameter{c.circle, Val{0.0}}, 5.0},
      {con::Horizontal{h1.line}, std::nullopt},
  };
  for (const Case& k : cases) {
    // Names the failing row by its constraint kind, as the variant's index, not by its place in
    // the table.
    SCOPED_TRACE(k.c.index());
    const auto m = sk_constraint_measure(s, k.c);
    ASSERT_EQ(m.has_value(), k.expected.has_value());
    if (m) {
      EXPECT_NEAR(*m, *k.expected, 1e-9);
    }
  }
}

TEST(SketchQuery, SplineSampling) {
  EXPECT_TRUE(sketch_spline_points({}).empty());
  const std::vector<Vec2> one{{3, 4}};
  EXPECT_EQ(sketch_spline_points(one), one);
  const std::vector<Vec2> two{{0, 0}, {16, 0}};
  const auto p2 = sketch_spline_points(two);
  // Each span gives 16 steps and the end point is added once: 17 samples for two points, 33 for
  // three. With x running from 0 to 16, sample i falls on x = i.
  ASSERT_EQ(p2.size(), 17u);
  // Two points make a straight Bézier with evenly spaced control points.
  for (std::size_t i = 0; i < p2.size(); ++i) {
    expect_near(p2[i], {static_cast<double>(i), 0}, 1e-12);
  }
  const std::vector<Vec2> three{{0, 0}, {1, 1}, {2, 0}};
  const auto p3 = sketch_spline_points(three);
  ASSERT_EQ(p3.size(), 33u);
  // Sample 16 is where the first span ends and the second begins, so the curve must pass through
  // the middle point there.
  expect_near(p3[16], {1, 1});
  expect_near(p3.back(), {2, 0});
  // Catmull-Rom tangents: at the middle point (P2 - P0) / 2, so the samples either side of it
  // lie symmetrically at the same height.
  EXPECT_NEAR(p3[15].y, p3[17].y, 1e-12);
  EXPECT_NEAR(p3[15].x + p3[17].x, 2.0, 1e-12);
  EXPECT_LT(p3[15].y, 1.0);
}

TEST(SketchQuery, PointHelpers) {
  // The second pair is the cosine and sine of the turn, so (0,1) is a quarter turn anticlockwise:
  // the offset (1,0) from the centre becomes (0,1).
  const RotatePointAbout rot{{1, 1}, {0, 1}};
  expect_near(rot({2, 1}), {1, 2});
  expect_near(TranslatePoint{{1, -1}}({2, 2}), {3, 1});
  // The line is given as a point and a direction, here y = 1. A point 3 above it lands 3 below, at
  // y = -2.
  const ReflectPointAboutLine mirror{{0, 1}, {1, 0}};
  expect_near(mirror({3, 4}), {3, -2});
  // The tolerance lies between 5e-7 and 2e-6. x = 5 is beyond the second argument, so the line is
  // not cut off at its ends; the last case has no direction and falls back to the distance from
  // the point.
  EXPECT_TRUE(point_on_line({5, 5e-7}, {0, 0}, {1, 0}));
  EXPECT_FALSE(point_on_line({5, 2e-6}, {0, 0}, {1, 0}));
  EXPECT_TRUE(point_on_line({0, 5e-7}, {0, 0}, {0, 0}));
}

} // namespace
} // namespace kovra::sketch
