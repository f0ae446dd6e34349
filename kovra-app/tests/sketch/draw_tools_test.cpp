// The drawing tools and their typed values on real sessions with the real solver: the shape each
// tool makes from its clicks, what degenerate clicks refuse, the constraints that keep snapped
// clicks, the line chain, the tangent arc, typed lengths, angles and sizes moving the next point
// and becoming dimensions, and a typed rectangle carried through the evaluator into a solid.

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/snap.hpp"
#include "kovra-app/src/tools/sketch/input/typed_values.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
namespace geom = kovra::sketch::geom;

using test::kXY;

// Data and params are taken by value and moved in, so a caller's own copy stays as it was and can
// be compared with the session after an undo.
SketchSession session_on(sk::SketchData data = {}, std::vector<doc::ParamInput> params = {}) {
  return session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, kXY, std::move(data), {}, std::move(params));
}

// A click on empty space: target 0 names no entity, so such a click can leave no coincidence
// behind; only its axis hint can become a constraint.
SketchSnap snap_at(double x, double y, AxisHint axis = AxisHint::none) {
  return SketchSnap{SnapKind::free, 0, {x, y}, axis};
}
// The position is not looked up from the target, so callers must pass the place where the target
// really is.
SketchSnap on(SnapKind kind, sk::SkId target, Vec2 pos) {
  return SketchSnap{kind, target, pos, AxisHint::none};
}

// The clicks of a shape tool, each appended to the points and followed by the tool's click.
void draw(SketchSession& s, SketchToolKind kind, std::vector<SketchSnap> clicks) {
  // Only the kind is written here, so typed texts, the construction mode or a side count set by
  // the test beforehand are still in place at the first click.
  s.tool.kind = kind;
  for (const SketchSnap& c : clicks) {
    // The tool reads its clicks from this list, so the push has to come before the call. Calling
    // the tool after each click also runs it on lists that are still too short for a shape.
    s.tool.points.push_back(c);
    sketch_draw_tool_click(s);
  }
}

// Keeps just the constraint of each entry and drops its other fields, such as the driven flag, so
// tests can compare whole lists in the order the constraints were added.
std::vector<sk::SkConstraint> constraints_of(const SketchSession& s) {
  std::vector<sk::SkConstraint> out;
  for (const sk::SkCon& c : s.data.constraints)
    out.push_back(c.constraint);
  return out;
}

// Ids count from 1, so entity id n sits at entities[n - 1]. The result is in ascending id order,
// which lets tests name sides by index, such as lines[0] for the bottom of a rectangle.
template <class G> std::vector<sk::SkId> ids_of_kind(const sk::SketchData& d) {
  std::vector<sk::SkId> out;
  for (sk::SkId id = 1; id <= d.entities.size(); ++id) {
    if (std::holds_alternative<G>(d.entities[id - 1].geom))
      out.push_back(id);
  }
  return out;
}

// A missing point gives (-999, -999), far from the coordinates used here, so the comparison fails
// instead of reading an empty optional.
Vec2 pos(const SketchSession& s, sk::SkId id) {
  return sk::sketch_point_pos(s.data, id).value_or(Vec2{-999, -999});
}

// No length is negative, so -1 for a missing line fails the check that uses it.
double line_length(const SketchSession& s, sk::SkId line) {
  const auto ends = sk::sketch_line_endpoints(s.data, line);
  return ends ? sk::length(ends->second - ends->first) : -1.0;
}

void expect_near(Vec2 got, Vec2 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

// Shapes ---------------------------------------------------------------------------------------------

TEST(SketchDrawTools, DegenerateClicksMakeNothing) {
  struct Case {
    const char* name;
    SketchToolKind kind;
    std::vector<SketchSnap> clicks;
  };
  // Each list holds as many clicks as its tool needs, so it is the geometry that refuses and not a
  // missing click. The slot's third click (5, 0), for example, lies on its centre line from (0, 0)
  // to (10, 0), which leaves a width of 0.
  const Case cases[] = {
      {"flat rectangle", SketchToolKind::Rect2, {snap_at(0, 0), snap_at(10, 0)}},
      {"flat centred rectangle", SketchToolKind::RectCenter, {snap_at(0, 0), snap_at(0, 5)}},
      {"rectangle on one side", SketchToolKind::Rect3, {snap_at(0, 0), snap_at(10, 0), snap_at(20, 0)}},
      {"circle of radius 0", SketchToolKind::Circle, {snap_at(3, 3), snap_at(3, 3)}},
      {"circle through collinear points",
       SketchToolKind::Circle3,
       {snap_at(0, 0), snap_at(1, 1), snap_at(2, 2)}},
      {"arc through collinear points", SketchToolKind::Arc3, {snap_at(0, 0), snap_at(2, 2), snap_at(1, 1)}},
      {"arc without a radius", SketchToolKind::ArcCenter, {snap_at(0, 0), snap_at(0, 0), snap_at(1, 1)}},
      {"polygon of radius 0", SketchToolKind::Polygon, {snap_at(1, 1), snap_at(1, 1)}},
      {"slot without width", SketchToolKind::Slot, {snap_at(0, 0), snap_at(10, 0), snap_at(5, 0)}},
  };
  for (const Case& c : cases) {
    SketchSession s = session_on();
    // Both texts are filled in for each case, to show that a typed size does not rescue degenerate
    // clicks.
    s.tool.dyn_text = {"5", "5"};
    draw(s, c.kind, c.clicks);
    EXPECT_TRUE(s.data.entities.empty()) << c.name;
    // A refused shape must not leave an empty undo step that the user would have to step through.
    EXPECT_TRUE(s.undo.empty()) << c.name;
    // The clicks are dropped with the shape, so the next click starts a new one instead of joining
    // the refused list.
    EXPECT_TRUE(s.tool.points.empty()) << c.name;
    EXPECT_FALSE(s.message) << c.name;
  }
}

TEST(SketchDrawTools, RectanglesFromTheirClicks) {
  sk::SketchData data;
  // The id stays valid in the session because the session starts from a copy of this data.
  const sk::SkId corner = *sk::sketch_add_point(data, {10, 10});
  SketchSession s = session_on(data);
  draw(s, SketchToolKind::Rect2, {on(SnapKind::point, corner, {10, 10}), snap_at(0, 0)});
  const std::vector<sk::SkId> lines = ids_of_kind<geom::Line>(s.data);
  ASSERT_EQ(lines.size(), 4u);
  // The clicks run from the upper right to the lower left, yet the first side still starts at the
  // lower left corner: the order of the sides does not depend on the order of the clicks.
  const auto bottom = *sk::sketch_line_endpoints(s.data, lines[0]);
  EXPECT_EQ(bottom.first, (Vec2{0, 0}));
  EXPECT_EQ(bottom.second, (Vec2{10, 0}));
  const auto& right = std::get<geom::Line>(s.data.entities[lines[1] - 1].geom);
  EXPECT_EQ(pos(s, right.a), (Vec2{10, 0}));
  EXPECT_EQ(pos(s, right.b), (Vec2{10, 10}));
  // The first click stays on the point it snapped to: the corner at (10, 10).
  EXPECT_EQ(s.data.constraints.back().constraint, sk::SkConstraint(con::Coincident{corner, right.b}));
  // Four sides and their constraints form one undo step, and undoing it must restore the data
  // exactly, with the earlier point still there.
  EXPECT_EQ(s.undo.size(), 1u);
  ASSERT_TRUE(sketch_undo(s));
  EXPECT_EQ(s.data, data);

  // Typed sizes of a centred rectangle are its full sides.
  SketchSession c = session_on();
  c.tool.dyn_text = {"20", "10"};
  // The raw click (15, 8) alone would give full sides of 30 and 16, so the lengths of 20 and 10
  // below can come only from the texts.
  draw(c, SketchToolKind::RectCenter, {snap_at(0, 0), snap_at(15, 8)});
  const std::vector<sk::SkId> sides = ids_of_kind<geom::Line>(c.data);
  ASSERT_EQ(sides.size(), 6u); // four sides and two construction diagonals
  EXPECT_NEAR(line_length(c, sides[0]), 20.0, 1e-9);
  EXPECT_NEAR(line_length(c, sides[1]), 10.0, 1e-9);
  EXPECT_EQ(c.dims.size(), 2u);
  EXPECT_FALSE(c.solve.failed);

  // Three points: the third gives the width on its side; construction mode marks the sides.
  SketchSession t = session_on();
  t.display.construction = true;
  // The width is the distance of (4, 5) from the line through the first two clicks, here 5; its x
  // of 4 has no effect. The hint on the second click ends up as a constraint on the first side.
  draw(t, SketchToolKind::Rect3, {snap_at(0, 0), snap_at(10, 0, AxisHint::horizontal), snap_at(4, 5)});
  const std::vector<sk::SkId> edges = ids_of_kind<geom::Line>(t.data);
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_NEAR(line_length(t, edges[1]), 5.0, 1e-9);
  for (sk::SkId e : edges)
    EXPECT_TRUE(t.data.entities[e - 1].construction);
  EXPECT_EQ(constraints_of(t).back(), sk::SkConstraint(con::Horizontal{edges[0]}));
}

TEST(SketchDrawTools, CirclesArcsAndPoints) {
  sk::SketchData data;
  const sk::SkId a = *sk::sketch_add_point(data, {0, 0});
  const sk::SkId b = *sk::sketch_add_point(data, {10, 0});
  const sk::LinePointIds line = *sk::sketch_add_line_points(data, {0, -10}, {10, -10});

  SketchSession s = session_on(data);
  // The two clicks are the ends of a diameter, so (0, 0) and (10, 0) give a radius of 5.
  draw(s, SketchToolKind::Circle2, {on(SnapKind::point, a, {0, 0}), on(SnapKind::point, b, {10, 0})});
  const sk::SkId circle = ids_of_kind<geom::Circle>(s.data).at(0);
  // The exact list also shows that nothing beyond the two snapped clicks is constrained.
  EXPECT_EQ(constraints_of(s),
            (std::vector<sk::SkConstraint>{con::Coincident{a, circle}, con::Coincident{b, circle}}));
  EXPECT_NEAR(sk::sketch_arc_points(s.data, circle)->radius, 5.0, 1e-9);

  struct Arc {
    Vec2 third;
    Vec2 start, end;
  };
  // Clicks come as start, end, then a point in between, and the stored arc runs counterclockwise
  // from a to b. Through (0.7071, 0.7071) the short way from (1, 0) to (0, 1) is already
  // counterclockwise; through (-1, 0) the long way is counterclockwise only from (0, 1) to (1, 0),
  // so the ends are swapped.
  for (const Arc& c : {Arc{{0.7071, 0.7071}, {1, 0}, {0, 1}}, Arc{{-1, 0}, {0, 1}, {1, 0}}}) {
    SketchSession arc = session_on();
    draw(arc, SketchToolKind::Arc3, {snap_at(1, 0), snap_at(0, 1), snap_at(c.third.x, c.third.y)});
    const sk::SkId id = ids_of_kind<geom::Arc>(arc.data).at(0);
    const auto& g = std::get<geom::Arc>(arc.data.entities[id - 1].geom);
    expect_near(pos(arc, g.a), c.start, "arc start");
    expect_near(pos(arc, g.b), c.end, "arc end");
  }

  SketchSession centred = session_on();
  // The second click sets the radius of 5 and the third only a direction: (0, 20) is pulled back
  // along its ray to (0, 5).
  draw(centred, SketchToolKind::ArcCenter, {snap_at(0, 0), snap_at(5, 0), snap_at(0, 20)});
  const sk::SkId arc = ids_of_kind<geom::Arc>(centred.data).at(0);
  expect_near(pos(centred, std::get<geom::Arc>(centred.data.entities[arc - 1].geom).b), {0, 5}, "arc end");

  SketchSession points = session_on(data);
  // A point already exists where the click snapped, so the tool adds neither a duplicate nor an
  // undo step.
  draw(points, SketchToolKind::Point, {on(SnapKind::point, a, {0, 0})});
  EXPECT_EQ(points.data, data);
  EXPECT_TRUE(points.undo.empty());
  // A curve is no point, so here a new one is made and tied to the line.
  draw(points, SketchToolKind::Point, {on(SnapKind::on_curve, line.line, {4, -10})});
  ASSERT_EQ(points.data.entities.size(), data.entities.size() + 1);
  // The entity added last has an id equal to the entity count, since ids start at 1.
  const auto added = static_cast<sk::SkId>(points.data.entities.size());
  EXPECT_EQ(constraints_of(points), (std::vector<sk::SkConstraint>{con::Coincident{added, line.line}}));
}

TEST(SketchDrawTools, PolygonSidesAndSlots) {
  // The side count is held between 3 and 64: 2 becomes 3, 6 stays and 100 becomes 64.
  for (const auto& [sides, want] : {std::pair{2u, 3u}, std::pair{6u, 6u}, std::pair{100u, 64u}}) {
    SketchSession s = session_on();
    s.tool.polygon_sides = sides;
    s.tool.dyn_text = {"20", ""};
    // The second click is 5 away from the centre; the typed 20 overrides it and, being a diameter,
    // gives a radius of 10.
    draw(s, SketchToolKind::Polygon, {snap_at(1, 1), snap_at(6, 1)});
    EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), want);
    const sk::SkId circle = ids_of_kind<geom::Circle>(s.data).at(0);
    EXPECT_TRUE(s.data.entities[circle - 1].construction);
    EXPECT_NEAR(sk::sketch_arc_points(s.data, circle)->radius, 10.0, 1e-6) << sides; // diameter 20
  }
  SketchSession s = session_on();
  // The third click lies 3 off the centre line, and that distance is what gives the slot a width.
  draw(s, SketchToolKind::Slot, {snap_at(0, 0), snap_at(20, 0), snap_at(10, 3)});
  EXPECT_EQ(ids_of_kind<geom::Arc>(s.data).size(), 2u);
  EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), 3u); // two sides and the construction centre line
  EXPECT_FALSE(s.solve.failed);
  EXPECT_EQ(s.undo.size(), 1u);
}

TEST(SketchDrawTools, ALineChainClosesOnItsFirstPoint) {
  SketchSession s = session_on();
  s.tool.kind = SketchToolKind::Line;
  // The first click only sets the start of the chain; geometry appears from the second click on.
  sketch_line_tool_click(s, snap_at(0, 0));
  EXPECT_TRUE(s.data.entities.empty());
  sketch_line_tool_click(s, snap_at(10, 0));
  // The start point of the first line is needed by id, because the chain closes on a snap to that
  // point and not merely on a click at the same place.
  const sk::SkId a =
      std::get<geom::Line>(s.data.entities.at(ids_of_kind<geom::Line>(s.data).at(0) - 1).geom).a;
  sketch_line_tool_click(s, snap_at(10, 10));
  sketch_line_tool_click(s, on(SnapKind::point, a, {0, 0}));
  EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), 3u);
  // Neighbouring segments share their end points and the closing click reuses the first one, so
  // three lines need three points and not four or six.
  EXPECT_EQ(ids_of_kind<geom::Point>(s.data).size(), 3u);
  EXPECT_FALSE(s.tool.chain_active);
  EXPECT_FALSE(s.tool.chain_start_set);
  // Unlike a shape tool, the chain records one undo step for each segment.
  EXPECT_EQ(s.undo.size(), 3u);
  // The chain has ended, so this click starts another one: it is kept as a pending point and draws
  // no line from the closed triangle.
  sketch_line_tool_click(s, snap_at(50, 50));
  EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), 3u);
  EXPECT_EQ(s.tool.points.size(), 1u);

  // A click on the start itself draws nothing; a hint keeps the line on its axis.
  sketch_line_tool_click(s, snap_at(50, 50));
  EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), 3u);
  sketch_line_tool_click(s, snap_at(80, 50, AxisHint::horizontal));
  EXPECT_EQ(constraints_of(s).back(),
            sk::SkConstraint(con::Horizontal{ids_of_kind<geom::Line>(s.data).back()}));
}

TEST(SketchDrawTools, ATypedAngleDimensionsOnlyAgainstAnEarlierLine) {
  SketchSession s = session_on();
  s.tool.kind = SketchToolKind::Line;
  // An angle dimension is measured between two lines. The first segment has none before it to
  // measure from, so this text leaves no dimension.
  s.tool.dyn_text = {"", "30"};
  sketch_line_tool_click(s, snap_at(0, 0));
  sketch_line_tool_click(s, snap_at(10, 0));
  EXPECT_TRUE(s.dims.empty()); // no line ends at the start
  s.tool.dyn_text = {"", "90"};
  sketch_line_tool_click(s, snap_at(10, 10)); // a hint of none: the typed angle only placed it
  ASSERT_EQ(s.dims.size(), 1u);
  // The bare 90 is stored with its unit, so the expression still reads as an angle on its own.
  EXPECT_EQ(s.dims[0].expr, "90 deg");
  // Two segments, two steps: the dimension belongs to the step of its line.
  EXPECT_EQ(s.undo.size(), 2u);
}

TEST(SketchDrawTools, SplinesAndTangentArcs) {
  SketchSession s = session_on();
  s.tool.kind = SketchToolKind::Spline;
  // A spline has no fixed number of clicks, so the points are filled in directly and the finish
  // call decides. One point is too few: it is dropped without making an entity.
  s.tool.points = {snap_at(0, 0)};
  sketch_spline_finish(s);
  EXPECT_TRUE(s.data.entities.empty());
  EXPECT_TRUE(s.tool.points.empty());
  s.tool.points = {snap_at(0, 0), snap_at(5, 5), snap_at(10, 0)};
  sketch_spline_finish(s);
  EXPECT_EQ(ids_of_kind<geom::Spline>(s.data).size(), 1u);
  EXPECT_EQ(s.undo.size(), 1u);

  sk::SketchData data;
  const sk::LinePointIds line = *sk::sketch_add_line_points(data, {0, 0}, {10, 0});
  const sk::CircleIds circle = *sk::sketch_add_circle(data, {30, 30}, 3);
  SketchSession t = session_on(data);
  t.tool.kind = SketchToolKind::ArcTangent;
  // The circle's centre is a point, but no line ends there, so there is no direction to be tangent
  // to. Unlike degenerate shape clicks, this refusal leaves a message.
  sketch_arc_tangent_tool_click(t, on(SnapKind::point, circle.centre, {30, 30}));
  EXPECT_EQ(t.message, "Tečný oblouk: začnete na konci čáry");
  EXPECT_FALSE(t.tool.chain_active);

  struct Side {
    Vec2 click;
    Vec2 centre;
    bool from_start;
  };
  // The line arrives along x, so the centre must lie on x = 10. For the click (15, 5), equal
  // distances to (10, 0) and (15, 5) give 25 + (5 - y)^2 = y^2, so y = 5. That arc leaves the line
  // end counterclockwise and starts there; its mirror image turns clockwise, so it is stored from
  // the click to the line end.
  for (const Side& c : {Side{{15, 5}, {10, 5}, true}, Side{{15, -5}, {10, -5}, false}}) {
    SketchSession u = session_on(data);
    u.tool.kind = SketchToolKind::ArcTangent;
    sketch_arc_tangent_tool_click(u, on(SnapKind::point, line.end, {10, 0}));
    ASSERT_TRUE(u.tool.chain_active);
    sketch_arc_tangent_tool_click(u, snap_at(c.click.x, c.click.y));
    EXPECT_FALSE(u.tool.chain_active);
    const sk::SkId arc = ids_of_kind<geom::Arc>(u.data).at(0);
    const auto& g = std::get<geom::Arc>(u.data.entities[arc - 1].geom);
    expect_near(pos(u, g.c), c.centre, "tangent arc centre");
    EXPECT_EQ(g.a == line.end, c.from_start);
    // The arc uses the line's own end point, so tangency is the only constraint needed.
    EXPECT_EQ(constraints_of(u), (std::vector<sk::SkConstraint>{con::Tangent{line.line, arc}}));
    EXPECT_FALSE(u.solve.failed);
  }
}

TEST(SketchDrawTools, ArcPreviewRunsThroughItsMiddlePoint) {
  // The arguments are start, end, middle, as in the clicks of the tool. With no circle through
  // collinear points, the preview falls back to straight pieces through the middle.
  const std::vector<Vec2> straight = sketch_arc3_polyline({0, 0}, {2, 2}, {1, 1});
  EXPECT_EQ(straight, (std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}}));
  for (const Vec2 middle : {Vec2{std::sqrt(0.5), std::sqrt(0.5)}, Vec2{-std::sqrt(0.5), -std::sqrt(0.5)}}) {
    const std::vector<Vec2> arc = sketch_arc3_polyline({1, 0}, {0, 1}, middle);
    ASSERT_GE(arc.size(), 5u);
    expect_near(arc.front(), {1, 0}, "first");
    expect_near(arc.back(), {0, 1}, "last");
    // Every point on the unit circle, on the middle point's side of the chord.
    for (const Vec2 p : arc) {
      EXPECT_NEAR(sk::length(p), 1.0, 1e-9);
      // The chord is the line x + y = 1, so the sign of x + y - 1 tells the side. A product of
      // equal signs is not negative; the end points lie on the chord and give about 0, hence the
      // small allowance.
      EXPECT_GE((p.x + p.y - 1) * (middle.x + middle.y - 1), -1e-9);
    }
  }
}

// Typed values -------------------------------------------------------------------------------------

TEST(SketchTypedValues, TypedValuesMoveTheNextPoint) {
  struct Case {
    const char* name;
    SketchToolKind kind;
    std::vector<SketchSnap> points;
    // The meaning of the two texts depends on the tool: length and angle for a line, width and
    // height for a rectangle, first side and width for three points, and a diameter in the first
    // field for circles and polygons.
    std::array<std::string, 2> typed;
    Vec2 cursor;
    Vec2 want;
    // The axis expected in the result. The cursor is passed in without a hint, so one can come
    // only from a typed angle along an axis, such as 90 or -180.
    AxisHint axis = AxisHint::none;
    doc::Unit unit = doc::Unit::mm;
  };
  // Texts give the size and the cursor gives the side: a width of 40 from x = 10 towards the left
  // ends at -30, while a centred one reaches half as far, to 30. An angle without a length
  // projects the cursor onto its ray, so (10, 0) at 45 degrees becomes (5, 5); a cursor behind the
  // ray is held at a length of 0.001. A bare 25 in centimetres is 250 mm, from y = 1 to 251. Zero,
  // negative or unreadable lengths leave the cursor alone.
  const Case cases[] = {
      {"a bare length in cm",
       SketchToolKind::Line,
       {snap_at(1, 1)},
       {"25", ""},
       {1, 11},
       {1, 251},
       AxisHint::none,
       doc::Unit::cm},
      {"90 degrees",
       SketchToolKind::Line,
       {snap_at(0, 0)},
       {"10", "90"},
       {5, 5},
       {0, 10},
       AxisHint::vertical},
      {"-180 degrees",
       SketchToolKind::Line,
       {snap_at(0, 0)},
       {"10", "-180"},
       {5, 5},
       {-10, 0},
       AxisHint::horizontal},
      {"45 degrees", SketchToolKind::Line, {snap_at(0, 0)}, {"", "45"}, {10, 0}, {5, 5}, AxisHint::none},
      {"an angle behind the cursor",
       SketchToolKind::Line,
       {snap_at(0, 0)},
       {"", "0"},
       {-5, 3},
       {0.001, 0},
       AxisHint::horizontal},
      {"a zero length", SketchToolKind::Line, {snap_at(0, 0)}, {"0", ""}, {3, 4}, {3, 4}},
      {"a negative length", SketchToolKind::Line, {snap_at(0, 0)}, {"-5", ""}, {3, 4}, {3, 4}},
      {"not a number", SketchToolKind::Line, {snap_at(0, 0)}, {"abc", ""}, {3, 4}, {3, 4}},
      {"a width to the left", SketchToolKind::Rect2, {snap_at(10, 10)}, {"40", ""}, {0, 30}, {-30, 30}},
      {"a height below", SketchToolKind::Rect2, {snap_at(10, 10)}, {"", "20"}, {15, 0}, {15, -10}},
      {"a centred width", SketchToolKind::RectCenter, {snap_at(10, 10)}, {"40", ""}, {50, 30}, {30, 30}},
      {"the first side of three points", SketchToolKind::Rect3, {snap_at(0, 0)}, {"10", ""}, {0, 3}, {0, 10}},
      {"the width of three points",
       SketchToolKind::Rect3,
       {snap_at(0, 0), snap_at(10, 0)},
       {"10", "4"},
       {12, -1},
       {10, -4}},
      {"a diameter", SketchToolKind::Circle, {snap_at(1, 1)}, {"10", ""}, {1, 9}, {1, 6}},
      {"a polygon's diameter", SketchToolKind::Polygon, {snap_at(0, 0)}, {"10", ""}, {-3, 0}, {-5, 0}},
      {"two points' diameter", SketchToolKind::Circle2, {snap_at(1, 1)}, {"10", ""}, {1, 9}, {1, 11}},
      {"no fields for arcs", SketchToolKind::Arc3, {snap_at(0, 0)}, {"10", ""}, {3, 4}, {3, 4}},
  };
  for (const Case& c : cases) {
    SketchSession s = session_on();
    s.doc_unit = c.unit;
    s.tool.kind = c.kind;
    s.tool.points = c.points;
    s.tool.dyn_text = c.typed;
    const SketchSnap got = sketch_apply_typed_values(s, snap_at(c.cursor.x, c.cursor.y));
    expect_near(got.pos, c.want, c.name);
    EXPECT_EQ(got.axis, c.axis) << c.name;
  }
}

TEST(SketchTypedValues, FieldValuesLiveValuesAndSegments) {
  // A user parameter, so that the field can be tested with an expression and not just a number.
  doc::ParamInput width{doc::ParamSourceUser{}, "sirka", "30 mm", doc::Unit::mm};
  SketchSession s = session_on({}, {width});
  s.doc_unit = doc::Unit::cm;
  struct Value {
    const char* text;
    doc::Unit unit;
    std::optional<double> want;
  };
  // A bare number takes the document unit, so 2 means 2 cm and gives 20 mm, while sirka / 2
  // carries its own unit and gives 15. A length of 0 counts as no value, but an angle may be 0 or
  // negative.
  for (const Value& v : {Value{"2", doc::Unit::mm, 20.0}, Value{"sirka / 2", doc::Unit::mm, 15.0},
                         Value{" 0 ", doc::Unit::mm, std::nullopt}, Value{"0", doc::Unit::deg, 0.0},
                         Value{"-30", doc::Unit::deg, -30.0}, Value{"abc", doc::Unit::mm, std::nullopt},
                         Value{"", doc::Unit::mm, std::nullopt}}) {
    s.tool.dyn_text = {v.text, ""};
    const std::optional<double> got = sketch_dyn_field_value(s, 0, v.unit);
    // Once both sides agree on having a value, reading the expected one below cannot hit an empty
    // optional.
    ASSERT_EQ(got.has_value(), v.want.has_value()) << v.text;
    if (got) {
      EXPECT_NEAR(*got, *v.want, 1e-12) << v.text;
    }
  }

  s.tool.kind = SketchToolKind::RectCenter;
  s.tool.points = {snap_at(10, 10)};
  // The hover is (3, -4) from the centre, so the full sides are 6 and 8, and the corners span x
  // from 7 to 13 and y from 6 to 14.
  s.tool.hover_point = snap_at(13, 6);
  EXPECT_EQ(sketch_dyn_field_live_value(s, 0), 6.0);
  EXPECT_EQ(sketch_dyn_field_live_value(s, 1), 8.0);
  EXPECT_EQ(sketch_dyn_field_segment(s, 0), (std::pair<Vec2, Vec2>{{7, 14}, {13, 14}}));
  EXPECT_EQ(sketch_dyn_field_segment(s, 1), (std::pair<Vec2, Vec2>{{7, 14}, {7, 6}}));
  // The same two points read as a line: a length of 5 from the 3-4-5 triangle and an angle of
  // about -53.13 degrees. An angle has no segment to be drawn along.
  s.tool.kind = SketchToolKind::Line;
  EXPECT_EQ(sketch_dyn_field_live_value(s, 0), 5.0);
  EXPECT_NEAR(*sketch_dyn_field_live_value(s, 1), std::atan2(-4.0, 3.0) * 180 / std::numbers::pi, 1e-12);
  EXPECT_EQ(sketch_dyn_field_segment(s, 1), std::nullopt);
  s.tool.kind = SketchToolKind::Rect3;
  // With one point placed there is no first side yet, so a width cannot be measured.
  EXPECT_EQ(sketch_dyn_field_live_value(s, 1), std::nullopt);
  s.tool.hover_point = SketchSnap{};
  EXPECT_EQ(sketch_dyn_field_live_value(s, 0), std::nullopt);
}

TEST(SketchTypedValues, TextsLastAsLongAsToolAndAnchor) {
  SketchSession s = session_on();
  s.tool.kind = SketchToolKind::Line;
  sketch_dyn_fields_sync(s);
  // 255 stands for no fields: the line tool has no start point yet, so nothing can be measured
  // from it.
  EXPECT_EQ(s.tool.dyn_tool, 255);
  sketch_line_tool_click(s, snap_at(0, 0));
  sketch_dyn_fields_sync(s);
  EXPECT_EQ(s.tool.dyn_tool, static_cast<std::uint8_t>(SketchToolKind::Line));
  EXPECT_TRUE(s.tool.dyn_focus_request);
  // Cleared by hand, so the check after the next sync shows whether the request is raised again
  // while tool and anchor stay the same.
  s.tool.dyn_focus_request = false;
  s.tool.dyn_text = {"10", ""};
  s.tool.dyn_focus = 1;
  sketch_dyn_fields_sync(s);
  EXPECT_EQ(s.tool.dyn_text[0], "10");
  EXPECT_EQ(s.tool.dyn_focus, 1u);
  EXPECT_FALSE(s.tool.dyn_focus_request);

  // The click draws the segment with its typed length; the chain moves on and the texts go.
  sketch_line_tool_click(s, sketch_apply_typed_values(s, snap_at(3, 4)));
  ASSERT_EQ(s.dims.size(), 1u);
  EXPECT_EQ(s.dims[0].expr, "10");
  sketch_dyn_fields_sync(s);
  EXPECT_EQ(s.tool.dyn_text, (std::array<std::string, 2>{}));
  EXPECT_EQ(s.tool.dyn_focus, 0u);
  EXPECT_TRUE(s.tool.dyn_focus_request);
  // The typed 10 along the direction of (3, 4) ends at (6, 8), and the next segment is measured
  // from there.
  expect_near(s.tool.dyn_anchor, {6, 8}, "anchor");

  // Another tool without an anchor: back to none.
  s.tool.kind = SketchToolKind::Circle;
  // Writing the kind directly does not end the chain, so the test does it to leave the circle
  // without an anchor.
  s.tool.chain_active = false;
  sketch_dyn_fields_sync(s);
  EXPECT_EQ(s.tool.dyn_tool, 255);
}

// The rectangle by three points keeps its anchor after the second click, so the side length typed
// first survives until the width is typed and both become dimensions.
TEST(SketchTypedValues, ThreePointRectangleKeepsItsFirstTypedSide) {
  SketchSession s = session_on();
  s.tool.kind = SketchToolKind::Rect3;
  // One click in working order: the first sync fits the fields to the present anchor, the typed
  // values move the cursor, the tool takes the point, and the second sync reacts to what the click
  // changed.
  const auto click = [&](Vec2 cursor) {
    sketch_dyn_fields_sync(s);
    s.tool.points.push_back(sketch_apply_typed_values(s, snap_at(cursor.x, cursor.y)));
    sketch_draw_tool_click(s);
    sketch_dyn_fields_sync(s);
  };
  click({0, 0});
  // Typed only after the first click, because the sync that finds a new anchor empties the texts.
  s.tool.dyn_text[0] = "30";
  click({7, 1});
  EXPECT_EQ(s.tool.dyn_text[0], "30");
  EXPECT_EQ(s.tool.dyn_focus, 1u);
  s.tool.dyn_text[1] = "12";
  // This cursor is only about 0.14 off the line of the first side, (7 * 3 - 1 * 20) / sqrt(50).
  // That is enough to pick a side, and the text supplies the 12.
  click({20, 3});
  const std::vector<sk::SkId> lines = ids_of_kind<geom::Line>(s.data);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NEAR(line_length(s, lines[0]), 30.0, 1e-9);
  EXPECT_NEAR(line_length(s, lines[1]), 12.0, 1e-9);
  ASSERT_EQ(s.dims.size(), 2u);
  EXPECT_EQ(s.dims[0].expr, "30");
  EXPECT_EQ(s.dims[1].expr, "12");
  EXPECT_FALSE(s.solve.failed);
}

TEST(SketchTypedValues, EnterPlacesThePointAndTextsBecomeDimensions) {
  doc::ParamInput width{doc::ParamSourceUser{}, "sirka", "30 mm", doc::Unit::mm};
  SketchSession s = session_on({}, {width});
  s.tool.kind = SketchToolKind::Line;
  sketch_line_tool_click(s, snap_at(2, 3));
  s.tool.dyn_text = {"sirka / 2", ""};
  sketch_dyn_enter(s); // no hover: along x
  const sk::SkId line = ids_of_kind<geom::Line>(s.data).at(0);
  const auto ends = *sk::sketch_line_endpoints(s.data, line);
  // Half of 30 mm is 15, added to the start at x = 2.
  expect_near(ends.second, {17, 3}, "end");
  ASSERT_EQ(s.dims.size(), 1u);
  // The dimension keeps the expression and not its value of 15, so it still refers to the
  // parameter.
  EXPECT_EQ(s.dims[0].expr, "sirka / 2");
  // The dimension drives the geometry instead of only reporting its length.
  EXPECT_FALSE(s.data.constraints.back().driven);

  // A shape tool gets its click from Enter too, at the cursor moved by the typed values.
  SketchSession c = session_on();
  c.tool.kind = SketchToolKind::Circle;
  c.tool.points = {snap_at(0, 0)};
  // The cursor before typed values are applied. Enter moves it from (0, 3) out to (0, 5), half the
  // diameter of 10, and leaves the result in hover_point.
  c.tool.hover_snap = snap_at(0, 3);
  c.tool.dyn_text = {"10", ""};
  sketch_dyn_enter(c);
  const sk::SkId circle = ids_of_kind<geom::Circle>(c.data).at(0);
  EXPECT_NEAR(sk::sketch_arc_points(c.data, circle)->radius, 5.0, 1e-9);
  // The name is taken from the result itself, so this checks the unit, the text and that there is
  // exactly one dimension.
  EXPECT_EQ(c.dims, (std::vector<sk::SketchDim>{{c.dims.at(0).name, sk::kUnitMm, "10"}}));
  expect_near(c.tool.hover_point.pos, {0, 5}, "hover point");
}

// A rectangle typed in a real document -------------------------------------------------------------

class SketchDrawDocumentTest : public ::testing::Test {
protected:
  SketchDrawDocumentTest() {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    test::start(driver, *app);
    doc::Sketch empty;
    empty.plane = doc::PlaneRef{doc::OriginPlane::xy};
    empty.data = doc::SketchJson(sk::sketch_data_to_json(sk::SketchData{}));
    // A failed add leaves 0, the same value the member starts with.
    step = doc_add_step(*app, "Náčrt", std::move(empty)).value_or(0);
    settle();
  }
  doc::Document& document() { return *app->real_document(); }
  void settle() {
    // The recompute must be finished before the caches are refreshed, or they would be filled from
    // the earlier state.
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
  }
  // After the session closed: the area of the evaluated sketch's only region, -1 without one.
  double region_area() {
    // The output is held in a local for the whole function, because the sketch pointer below
    // points into it.
    const doc::COutPtr out = doc::doc_step_result(document(), step);
    const eval::CSketch* s = out ? eval::step_output_sketch(*out) : nullptr;
    if (!s || s->profiles.size() != 1)
      return -1.0;
    double twice = 0.0;
    for (const sk::CSeg& seg : s->profiles[0].loops.at(0)) {
      const auto* l = std::get_if<sk::CSegLine>(&seg);
      if (!l)
        return -1.0;
      // The shoelace sum: each edge adds twice the signed area of its triangle with the origin. A
      // rectangle of 40 by 20 with a corner at the origin gives 0 + 800 + 800 + 0 = 1600, halved
      // to 800. The absolute value makes the direction of the loop irrelevant.
      twice += sk::cross(l->a, l->b);
    }
    return std::abs(twice) / 2.0;
  }
  void expect_typed_rectangle() {
    // The reference reaches into the app's session, so it must not be used after the session is
    // closed further down.
    SketchSession& s = *app->sketch_session;
    EXPECT_EQ(ids_of_kind<geom::Line>(s.data).size(), 4u);
    // A failed ASSERT leaves only this helper and not the calling test, which is why both tests
    // call it last.
    ASSERT_EQ(s.dims.size(), 2u);
    EXPECT_EQ(s.dims[0].expr, "40");
    EXPECT_EQ(s.dims[1].expr, "20");
    for (const sk::SkCon& c : s.data.constraints)
      EXPECT_FALSE(c.driven);
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_FALSE(s.solve.failed);

    // One undo takes the whole rectangle; redo brings it back for the write-back.
    ASSERT_TRUE(sketch_undo(s));
    EXPECT_TRUE(s.data.entities.empty());
    EXPECT_TRUE(s.dims.empty());
    ASSERT_TRUE(sketch_redo(s));

    close_sketch_session(*app);
    // The evaluated sketch is read from the document, so it has to be recomputed after the session
    // closes and before the area is measured.
    settle();
    EXPECT_NEAR(region_area(), 800.0, 1e-6);
    doc::Extrude e = test::extrude_of(step, "10 mm");
    const auto solid = doc_add_step(*app, "Vysunutí", std::move(e));
    ASSERT_TRUE(solid);
    settle();
    // 40 by 20 by 10 mm gives 8000, so both typed sizes have reached the solid.
    EXPECT_NEAR(test::body_volume(document(), *solid), 8000.0, 1e-6);
  }

  // Declared before the app so that it is built first and destroyed last, since the app is made
  // with it.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId step = 0;
};

TEST_F(SketchDrawDocumentTest, ATypedRectangleThroughSessionCalls) {
  ASSERT_TRUE(open_sketch_session(*app, step));
  SketchSession& s = *app->sketch_session;
  sketch_select_tool(s, SketchToolKind::Rect2);
  s.tool.points.push_back(on(SnapKind::point, sk::kOriginId, {0, 0}));
  sketch_draw_tool_click(s);
  // This sync must come before the texts are set: it meets the new anchor and would empty them.
  sketch_dyn_fields_sync(s);
  s.tool.dyn_text = {"40", "20"};
  // The pointer has not hovered anywhere in this test, so the two texts alone place the second
  // corner.
  sketch_dyn_enter(s);
  expect_typed_rectangle();
}

TEST_F(SketchDrawDocumentTest, ATypedRectangleAsAUserGivesIt) {
  app->viewport = ViewportRect{0.0f, 0.0f, 800.0f, 600.0f};
  // The camera looks at (20, 10), the middle of the rectangle to be drawn.
  app->view.camera = OrbitCamera{{20, 10, 0}, -1.5707964f, 1.5f, 150.0f, 0.5f};
  ASSERT_TRUE(open_sketch_session(*app, step));
  app->view.camera = OrbitCamera{{20, 10, 0}, -1.5707964f, 1.5f, 150.0f, 0.5f}; // no animation here
  run_command(*app, "sk_rect2");
  SketchSession& s = *app->sketch_session;
  ASSERT_EQ(s.tool.kind, SketchToolKind::Rect2);
  // Computed once and used by each hover below, so the camera must stay where it is from here on.
  const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));

  // The pointer over a sketch point, as the view hands it to the tool.
  const auto hover = [&](Vec2 p) {
    // The point goes to the screen and back through the app's own mapping, so picking works on a
    // cursor obtained as it would be from a real pointer.
    const auto screen = sketch_to_screen(vp, app->viewport, s.plane, p);
    EXPECT_TRUE(screen);
    const auto [x, y] = screen.value_or(ScreenPos{});
    const auto cursor = screen_to_sketch(*app, s.plane, x, y);
    EXPECT_TRUE(cursor);
    const double r = sketch_pick_radius(*app, s.plane, x, y);
    s.tool.hover_snap = sketch_snap_point(s, cursor.value_or(Vec2{}), r, std::nullopt);
    // Fields are synced before the typed values are applied, so texts left from an earlier anchor
    // cannot move this point.
    sketch_dyn_fields_sync(s);
    s.tool.hover_point = sketch_apply_typed_values(s, s.tool.hover_snap);
  };
  // Slightly off the origin but within the pick radius, so the click has to be pulled onto the
  // point by the snap.
  hover({0.01, -0.01});
  ASSERT_EQ(s.tool.hover_point.kind, SnapKind::point); // onto the origin
  s.tool.points.push_back(s.tool.hover_point);
  sketch_draw_tool_click(s);

  // Bad texts have no value: the corner follows the cursor and nothing is said.
  for (const char* bad : {"abc", "0", "-5"}) {
    s.tool.dyn_text = {bad, ""};
    hover({33, 17});
    // The looser tolerance allows for the precision lost on the way through screen coordinates.
    EXPECT_NEAR(s.tool.hover_point.pos.x, 33, 1e-3) << bad;
    EXPECT_NEAR(s.tool.hover_point.pos.y, 17, 1e-3) << bad;
    EXPECT_FALSE(s.message) << bad;
  }
  s.tool.dyn_text = {"40", "20"};
  hover({33, 17});
  // The tight tolerance holds again here: the cursor only picks the quadrant, and the corner is
  // computed from the origin and the typed sizes.
  expect_near(s.tool.hover_point.pos, {40, 20}, "typed corner");
  s.tool.points.push_back(s.tool.hover_point);
  sketch_draw_tool_click(s);
  expect_typed_rectangle();
}

} // namespace
} // namespace kovra::app::tools::sketch
