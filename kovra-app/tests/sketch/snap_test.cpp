// Snapping and picking in the open sketch against the geometry of small sketches: which snap a
// cursor gets and where, the axis pull towards the previous point, closest points of each curve
// kind, the constraint a snapped new point keeps (solved for real), and the small searches the
// drawing tools use.

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;

using test::kXY;

// Takes the data by value, so each caller's scene stays untouched and every case can start from
// the same geometry.
SketchSession solved(sk::SketchData data) {
  return session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, kXY, std::move(data), {}, {});
}

// A line from (10, 0) to (20, 0), a short line from (30, 0) to (31, 0), two points 0.5 above
// and below (50, 0), a point 0.5 above the origin and a circle of radius 2 about (0, 20).
struct Scene {
  sk::SketchData data;
  sk::LinePointIds line, short_line;
  sk::SkId upper = 0, lower = 0, near_origin = 0;
  sk::CircleIds circle;
};

// The order of adding matters: upper goes in before lower and so has the lower id, which decides
// the tie at (50, 0).
Scene scene() {
  Scene s;
  s.line = *sk::sketch_add_line_points(s.data, {10, 0}, {20, 0});
  s.short_line = *sk::sketch_add_line_points(s.data, {30, 0}, {31, 0});
  s.upper = *sk::sketch_add_point(s.data, {50, 0.5});
  s.lower = *sk::sketch_add_point(s.data, {50, -0.5});
  s.near_origin = *sk::sketch_add_point(s.data, {0, 0.5});
  s.circle = *sk::sketch_add_circle(s.data, {0, 20}, 2);
  return s;
}

TEST(SketchSnap, WhatTheCursorSnapsTo) {
  const Scene sc = scene();
  struct Case {
    const char* name;
    Vec2 cursor;
    std::optional<Vec2> previous;
    bool grid;
    SketchSnap want;
  };
  // Builds an expected snap; the axis hint is left at none unless a case is about the pull.
  const auto snap = [](SnapKind k, sk::SkId target, Vec2 pos, AxisHint axis = AxisHint::none) {
    return SketchSnap{k, target, pos, axis};
  };
  // Rank goes before distance: at (30.3, 0.1) the midpoint (30.5, 0) is 0.22 away and the line's
  // start 0.32, yet the start wins. A curve snaps at 0.7 r but no longer at 0.9 r, a shorter reach
  // than picking has. The radius itself is outside: a cursor exactly 1 from a point stays free.
  const Case cases[] = {
      {"a point before a midpoint",
       {30.3, 0.1},
       {},
       false,
       snap(SnapKind::point, sc.short_line.start, {30, 0})},
      {"a midpoint", {15.2, 0.5}, {}, false, snap(SnapKind::midpoint, sc.line.line, {15, 0})},
      {"0.7 r from a line", {12, 0.7}, {}, false, snap(SnapKind::on_curve, sc.line.line, {12, 0})},
      {"0.9 r from a line", {12, 0.9}, {}, false, snap(SnapKind::free, 0, {12, 0.9})},
      {"exactly r from a point", {10, -1}, {}, false, snap(SnapKind::free, 0, {10, -1})},
      {"equal distances: the lower id", {50, 0}, {}, false, snap(SnapKind::point, sc.upper, {50, 0.5})},
      {"equal distances: the origin", {0, 0.25}, {}, false, snap(SnapKind::point, sk::kOriginId, {0, 0})},
      {"the rim of a circle", {0, 22.5}, {}, false, snap(SnapKind::on_curve, sc.circle.circle, {0, 22})},
      {"the grid", {7.4, -2.6}, {}, true, snap(SnapKind::grid, 0, {5, -5})},
      {"pulled horizontal",
       {100, 5},
       Vec2{0, 0},
       false,
       snap(SnapKind::free, 0, {100, 0}, AxisHint::horizontal)},
      {"pulled vertical", {5, 100}, Vec2{0, 0}, false, snap(SnapKind::free, 0, {0, 100}, AxisHint::vertical)},
      {"too steep for either", {100, 10}, Vec2{0, 0}, false, snap(SnapKind::free, 0, {100, 10})},
      {"grid, then pulled",
       {101, 6},
       Vec2{0, 0},
       true,
       snap(SnapKind::grid, 0, {100, 0}, AxisHint::horizontal)},
      {"too close to the previous point",
       {100.5, 0.02},
       Vec2{100, 0},
       false,
       snap(SnapKind::free, 0, {100.5, 0.02})},
      {"a snapped point gets no hint",
       {20.1, 0.3},
       Vec2{-50, 0},
       false,
       snap(SnapKind::point, sc.line.end, {20, 0})},
  };
  SketchSession s;
  s.data = sc.data;
  // With a step of 5 the cursor (7.4, -2.6) is 1.48 and -0.52 steps out, which round to 1 and -1,
  // giving (5, -5).
  s.grid_step = 5.0;
  for (const Case& c : cases) {
    s.display.snap_to_grid = c.grid;
    // The radius is 1, so distances in the cases read as multiples of r. The pull compares the
    // direction from the previous point with the axes: (100, 5) is 2.9 degrees off and gets y = 0,
    // (100, 10) is 5.7 degrees off and stays. On the grid (101, 6) first becomes (100, 5), then
    // (100, 0), and its kind stays grid. The cursor 0.5 from its previous point is only 2.3
    // degrees off, so its closeness alone prevents the pull.
    const SketchSnap got = sketch_snap_point(s, c.cursor, 1.0, c.previous);
    EXPECT_EQ(got.kind, c.want.kind) << c.name;
    EXPECT_EQ(got.target, c.want.target) << c.name;
    EXPECT_EQ(got.axis, c.want.axis) << c.name;
    EXPECT_NEAR(got.pos.x, c.want.pos.x, 1e-12) << c.name;
    EXPECT_NEAR(got.pos.y, c.want.pos.y, 1e-12) << c.name;
  }
}

TEST(SketchSnap, ClosestPointOfEachKind) {
  sk::SketchData d;
  const sk::LinePointIds line = *sk::sketch_add_line_points(d, {0, 0}, {10, 0});
  const sk::CircleIds circle = *sk::sketch_add_circle(d, {0, 20}, 2);
  // A quarter turn counter-clockwise from (1, 0) to (0, 1). From (-1, -1) both ends are √5 away,
  // the tie that goes to the end; from (1, -0.5) the start is 0.5 away and the end 1.8.
  const sk::CenterArcIds arc = *sk::sketch_add_center_arc(d, {0, 0}, {1, 0}, {0, 1});
  const std::array<Vec2, 2> ends{Vec2{0, -10}, Vec2{10, -10}};
  const sk::SkId spline = *sk::sketch_add_spline_through(d, ends);
  const sk::LinePointIds gone = *sk::sketch_add_line_points(d, {0, 5}, {1, 5});
  // Ids count from 1 and entities are stored from 0, hence the - 1. Marking the entry in place
  // keeps the slot, so other ids still point at their own entities.
  d.entities[gone.line - 1].geom = sk::geom::Deleted{};
  const double h = std::sqrt(0.5);
  struct Case {
    const char* name;
    sk::SkId id;
    Vec2 p;
    std::optional<Vec2> want;
  };
  const Case cases[] = {
      {"line, inside", line.line, {4, 3}, Vec2{4, 0}},
      {"line, past its end", line.line, {14, 3}, Vec2{10, 0}},
      {"circle", circle.circle, {5, 20}, Vec2{2, 20}},
      {"arc, within the sweep", arc.arc, {1, 1}, Vec2{h, h}},
      {"arc, outside: the end wins a tie", arc.arc, {-1, -1}, Vec2{0, 1}},
      {"arc, outside: the nearer start", arc.arc, {1, -0.5}, Vec2{1, 0}},
      {"spline", spline, {5, -7}, Vec2{5, -10}},
      {"a point", line.start, {0, 0}, std::nullopt},
      {"deleted", gone.line, {0, 5}, std::nullopt},
      {"beyond the list", 99, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = sketch_closest_on_entity(d, c.id, c.p);
    // Has to stop the test on a mismatch, because c.want is dereferenced below whenever got holds
    // a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got)
      continue;
    EXPECT_NEAR(got->pos.x, c.want->x, 1e-9) << c.name;
    EXPECT_NEAR(got->pos.y, c.want->y, 1e-9) << c.name;
    // The distance must belong to the returned position, measured from the cursor as given.
    EXPECT_NEAR(got->distance, sk::length(c.p - got->pos), 1e-12) << c.name;
  }
  const std::array<Vec2, 3> zigzag{Vec2{0, 0}, Vec2{10, 0}, Vec2{10, 10}};
  const auto corner = polyline_closest_point(zigzag, {12, -1});
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->pos, (Vec2{10, 0})); // both segments end there: the first one's answer stays
  EXPECT_FALSE(polyline_closest_point({}, {0, 0}));
}

TEST(SketchSnap, PickingAnEntity) {
  const Scene sc = scene();
  SketchSession s;
  s.data = sc.data;
  struct Case {
    const char* name;
    Vec2 cursor;
    std::optional<sk::SkId> entity;
    std::optional<sk::SkId> curve;
  };
  // At (10.5, 0) the cursor lies on the line, 0.5 from its start: picking an entity gives the
  // start, picking a curve passes over points and gives the line. Here the origin can be picked,
  // which sketch_pick_at_cursor never returns.
  const Case cases[] = {
      {"a point before a nearer curve", {10.5, 0}, sc.line.start, sc.line.line},
      {"a curve at 0.9 r", {12, 0.9}, sc.line.line, sc.line.line},
      {"the origin", {0.1, 0}, sk::kOriginId, std::nullopt},
      {"nothing", {70, 70}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sketch_pick_entity(s, c.cursor, 1.0), c.entity) << c.name;
    EXPECT_EQ(sketch_pick_curve(s, c.cursor, 1.0), c.curve) << c.name;
  }
  const std::array<sk::SkId, 1> skip{sk::kOriginId};
  EXPECT_EQ(sketch_first_point_within(s.data, {0, 0.3}, 1.0, skip), sc.near_origin);
  // This search has no radius: the answer is 5.83 away. The end at (20, 0) and the short line's
  // start at (30, 0) are equally far from (25, 3), so the line with the lower id wins.
  EXPECT_EQ(sketch_nearest_curve_from(s.data, {25, 3}, {}),
            (std::optional<NearEntity>{NearEntity{sc.line.line, std::hypot(5.0, 3.0)}}));
}

// The searches within the radius pass over whatever lies beyond it by its box; they must answer
// as the plain nearest search does, cut at the radius, wherever the cursor is: near a line's end,
// a circle with a negative radius, an arc whose end lies off its start's circle.
TEST(SketchSnap, SearchesWithinTheRadiusAnswerAsTheNearestOne) {
  // Adds the two odd shapes to the usual scene. The arc's radius differs between its ends, and the
  // circle's is negative, so a box built carelessly from either could cut off part of the curve
  // and lose a hit.
  sk::SketchData d = scene().data;
  const sk::SkId c = sk::sketch_push_point(d, {40, 20});
  const sk::SkId a = sk::sketch_push_point(d, {44, 20});
  const sk::SkId b = sk::sketch_push_point(d, {40, 27}); // 7 from the centre, the start 4
  (void)sk::sketch_push_entity(d, sk::geom::Arc{c, a, b});
  const sk::SkId m = sk::sketch_push_point(d, {20, 30});
  (void)sk::sketch_push_entity(d, sk::geom::Circle{m, -3.0});
  // The plain search limited to the radius, as the reference answer. The comparison is strict, in
  // line with the case above where a point exactly r away is not snapped to.
  const auto cut = [](const std::optional<NearEntity>& n, double r) {
    return n && n->distance < r ? std::optional<sk::SkId>(n->id) : std::nullopt;
  };
  // Counts hits of both searches, so that the test can't pass by comparing nothing with nothing.
  int found = 0;
  // Steps of 0.25 are exact in binary, so the cursors land on ties such as (50, 0), and on places
  // exactly at the radius, such as (50, 1.5), which is 1 from the upper point.
  for (const double r : {0.4, 1.0, 2.5})
    for (double x = -2.0; x <= 52.0; x += 0.25)
      for (double y = -2.0; y <= 32.0; y += 0.25) {
        const Vec2 p{x, y};
        const auto point = sketch_first_point_within(d, p, r, {});
        const auto curve = sketch_first_curve_within(d, p, r, {});
        // ASSERT ends the run at the first difference; with some 89,000 cursor and radius pairs,
        // EXPECT could flood the output.
        ASSERT_EQ(point, cut(sketch_nearest_point_from(d, p, {}), r)) << x << ", " << y << " r " << r;
        ASSERT_EQ(curve, cut(sketch_nearest_curve_from(d, p, {}), r)) << x << ", " << y << " r " << r;
        found += point.has_value() + curve.has_value();
      }
  EXPECT_GT(found, 1000);
}

TEST(SketchSnap, ANewPointKeepsItsSnap) {
  const Scene sc = scene();
  struct Case {
    const char* name;
    SnapKind kind;
    sk::SkId target;
    Vec2 at;        // where the new point stands
    bool new_point; // a new point (else the line's own end)
    // An id of 0 in here stands for the point under test, whose id is known only once it has been
    // added.
    std::optional<sk::SkConstraint> want;
  };
  const sk::SkId line = sc.line.line;
  // The expected order of ids differs by kind: on a point the target comes first, on a curve the
  // snapped point does. The two cases without a new point would tie a point to itself, or a line's
  // start to its own line, and must add no constraint.
  const Case cases[] = {
      {"on a point", SnapKind::point, sc.upper, {50, 0.5}, true, con::Coincident{sc.upper, 0}},
      {"a point on itself", SnapKind::point, sc.upper, {50, 0.5}, false, std::nullopt},
      {"on a midpoint", SnapKind::midpoint, line, {15, 0}, true, con::Midpoint{0, line}},
      {"on a curve", SnapKind::on_curve, line, {12, 0}, true, con::Coincident{0, line}},
      {"on a line it ends", SnapKind::on_curve, line, {10, 0}, false, std::nullopt},
      {"free", SnapKind::free, 0, {3, 3}, true, std::nullopt},
      {"grid", SnapKind::grid, 0, {5, 5}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh session for each case, so the constraint count below covers this case alone.
    SketchSession s = solved(sc.data);
    // For a case without a new point this picks the existing one: the target itself for a point
    // snap, otherwise the line's start.
    sk::SkId point = c.kind == SnapKind::point ? sc.upper : sc.line.start;
    if (c.new_point)
      point = *sk::sketch_add_point(s.data, c.at);
    sketch_apply_snap_constraint(s, point, c.kind, c.target);
    if (!c.want) {
      EXPECT_TRUE(s.data.constraints.empty()) << c.name;
      continue;
    }
    sk::SkConstraint want = *c.want;
    // The references point into want, so writing through them fills in the real id.
    // Coincident{upper, 0} becomes Coincident{upper, point}, with upper left as it is.
    for (sk::SkId* id : sk::sk_constraint_entity_id_refs(want)) {
      if (*id == 0)
        *id = point;
    }
    ASSERT_EQ(s.data.constraints.size(), 1u) << c.name;
    EXPECT_EQ(s.data.constraints[0].constraint, want) << c.name;
    EXPECT_FALSE(s.message) << c.name;
  }
}

TEST(SketchSnap, CornersAndSnapPoints) {
  const Scene sc = scene();
  SketchSession s;
  s.data = sc.data;
  const std::array<sk::SkId, 4> corners{sc.line.start, sc.line.end, sc.upper, sc.lower};
  EXPECT_EQ(sketch_nearest_of_four(s, corners, {19, 1}), sc.line.end);
  EXPECT_EQ(sketch_nearest_of_four(s, corners, {50, 0}), sc.upper); // the first of equals
  // None of these ids exists in the scene; the first one comes back, so the caller still gets one
  // of its four corners.
  EXPECT_EQ(sketch_nearest_of_four(s, {90, 91, 92, 93}, {5, 5}), 90u);

  EXPECT_EQ(sketch_point_for_snap(s, SketchSnap{SnapKind::point, sc.upper, {50, 0.5}, AxisHint::none}),
            (SnapPoint{sc.upper, false}));
  // Taken before the call: a new entity gets the next id, which is the old count plus 1. The flag
  // in SnapPoint tells whether a point was created; the snap onto an existing point above reuses
  // it and gives false.
  const std::size_t count = s.data.entities.size();
  const SnapPoint made =
      sketch_point_for_snap(s, SketchSnap{SnapKind::on_curve, sc.line.line, {12, 0}, AxisHint::none});
  EXPECT_EQ(made, (SnapPoint{static_cast<sk::SkId>(count + 1), true}));
  EXPECT_EQ(sk::sketch_point_pos(s.data, made.id), (Vec2{12, 0}));
}

TEST(SketchSnap, Helpers) {
  const Scene sc = scene();
  SketchSession s;
  s.data = sc.data;
  // A line's id and an id past the list are left out without an error, so the result can be
  // shorter than the input. The order of the rest is kept, and the origin counts as a point.
  const std::vector<sk::SkId> ids{sc.upper, sc.line.line, sk::kOriginId, 99};
  EXPECT_EQ(sketch_point_positions(s.data, ids), (std::vector<Vec2>{{50, 0.5}, {0, 0}}));
  EXPECT_EQ(sketch_point_positions_ids(s.data, ids),
            (std::vector<std::pair<sk::SkId, Vec2>>{{sc.upper, {50, 0.5}}, {sk::kOriginId, {0, 0}}}));

  // Three corners about (1, 1) at a distance of 2, starting at angle 0 and 45 degrees apart: the
  // second is at x = 1 + 2 cos 45° = 1 + √2, the third straight above the centre at (1, 3).
  const std::vector<Vec2> oct = octagon_points({1, 1}, 2, 0, 3);
  ASSERT_EQ(oct.size(), 3u);
  EXPECT_NEAR(oct[1].x, 1 + std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(oct[2].x, 1, 1e-12);
  EXPECT_NEAR(oct[2].y, 3, 1e-12);

  // The XZ plane moved 12 along −y: normal −y, x along +x, so v runs along +z.
  const core::PlaneFrame xz{0, -12, 0, 0, -1, 0, 1, 0, 0};
  // The point lies on the plane, as its y is -12. Relative to the frame's origin it is (3, 0, 4),
  // so u is the 3 along x and v the 4 along z.
  const std::array<std::array<float, 3>, 1> model{{{3, -12, 4}}};
  EXPECT_EQ(plane_project_points(xz, model), (std::vector<Vec2>{{3, 4}}));

  // The 3 is in the list twice to show that each occurrence goes and that the others keep their
  // order.
  std::vector<sk::SkId> list{3, 5, 3, 7};
  u32_list_remove(list, 3);
  EXPECT_EQ(list, (std::vector<sk::SkId>{5, 7}));

  // The kind decides which field counts. An entity is compared by id, so the stray index 9 is
  // ignored; a text is compared by index, so the stray id 7 is ignored. The constraint and the
  // text share index 2, and only the kind keeps the text's answer at position 2 and not 1.
  s.selection = {SketchItemRef{0, 4, 0}, SketchItemRef{1, 0, 2}, SketchItemRef{2, 0, 2}};
  EXPECT_EQ(sketch_selection_position(s, SketchItemRef{0, 4, 9}), 0u);
  EXPECT_EQ(sketch_selection_position(s, SketchItemRef{2, 7, 2}), 2u);
  EXPECT_EQ(sketch_selection_position(s, SketchItemRef{1, 0, 3}), std::nullopt);
}

} // namespace
} // namespace kovra::app::tools::sketch
