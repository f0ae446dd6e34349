// Dragging in the sketch on real sessions with the real solver, seen by a camera above the XY
// plane: what a press begins by what lies under it, how each drag moves its geometry frame by
// frame and becomes one undo step, which entities a window or crossing box takes, and the tangent
// arc drawn by a drag from the end of a line chain.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/glyphs.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/input/drags.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/input/pick.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/support/sketch_view.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
namespace con = kovra::sketch::con;
namespace geom = kovra::sketch::geom;

using test::kXY;
// The view is 600 pixels tall and 800 wide. Together with the camera below it fixes the scale that
// the offsets in the cases are measured against.
const ViewportRect kViewport{0.0f, 0.0f, 800.0f, 600.0f};
// Aimed at (20, 10), with a pitch of 1.5 rad, about 4 degrees short of straight down. At distance
// 150 with a view angle of 0.5 rad the height shows 2 · 150 · tan 0.25, about 76.6 units, so a
// pixel is about 0.13 units. Changing any of these numbers moves the near misses in the cases.
const OrbitCamera kCamera{{20, 10, 0}, -1.5707964f, 1.5f, 150.0f, 0.5f};

// The data comes in by value, so one scene can serve many sessions without a drag in one changing
// the next.
SketchSession session_on(sk::SketchData data) {
  return session_new(1, doc::PlaneRef{doc::OriginPlane::xy}, kXY, std::move(data), {}, {});
}

// A function that returns a value can't use ASSERT, so a point that fails to project is reported
// and the test goes on with a default position.
ScreenPos screen(Vec2 p) {
  const auto at = sketch_to_screen(camera_view_proj(kCamera, viewport_aspect(kViewport)), kViewport, kXY, p);
  EXPECT_TRUE(at);
  return at.value_or(ScreenPos{});
}
// The radius is in sketch units, and it is asked for anew at each position rather than once for
// the view.
double radius_at(ScreenPos p) {
  return sketch_pick_radius(kCamera, kViewport, kXY, p[0], p[1]);
}
// A press at the screen position, as the view reports it.
void press_screen(SketchSession& s, ScreenPos p) {
  // The pixel is turned back into a sketch point, so the cursor is slightly off the point the
  // pixel came from. Expected drags must be built from the same conversion. A failed ASSERT here
  // leaves just this helper, so callers still have to check that a drag began.
  const auto c = screen_to_sketch(kCamera, kViewport, kXY, p[0], p[1]);
  ASSERT_TRUE(c);
  sketch_drag_begin(s, kCamera, kViewport, p, *c, radius_at(p));
}
// Hands over the exact sketch point with no round trip through pixels, which lets the drag tests
// compare end positions to 1e-6.
void press(SketchSession& s, Vec2 p) {
  sketch_drag_begin(s, kCamera, kViewport, screen(p), p, radius_at(screen(p)));
}
// Frames of the stored drag through the sketch points, then its release at the last one.
void drag_through(SketchSession& s, const std::vector<Vec2>& path, bool additive = false) {
  // The path must not be empty: its last point is also where the button is released.
  for (const Vec2& c : path)
    sketch_drag_update(s, c);
  ASSERT_TRUE(s.tool.drag);
  // The drag is taken out of the session before its end is handled, since the end gets it as a
  // separate argument.
  const SketchDrag d = std::move(*s.tool.drag);
  // Moving the value out leaves the optional engaged, so without the reset the session would still
  // seem to be dragging.
  s.tool.drag.reset();
  const Vec2 last = path.back();
  sketch_drag_end(s, d, kCamera, kViewport, screen(last), last, radius_at(screen(last)), additive);
}

// A missing point reads as (-999, -999), far from each expected position, so the comparison fails
// instead of the test crashing.
Vec2 pos(const SketchSession& s, SkId id) {
  return sk::sketch_point_pos(s.data, id).value_or(Vec2{-999, -999});
}
void expect_at(const SketchSession& s, SkId id, Vec2 want, const std::string& what) {
  const Vec2 got = pos(s, id);
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

// A sketch with one of everything a press can land on, apart from each other.
struct DragScene {
  // Entity ids count from 1, so entity n is entities[n - 1]. Constraints and texts are addressed
  // by their index from 0.
  sk::SketchData data;
  SkId point = 0, line = 0, line_a = 0, line_b = 0, circle = 0, arc = 0, arc_centre = 0, spline = 0;
  // The ids of the points the spline passes through; the positions below are the coordinates it
  // was built from, in the same order.
  std::vector<SkId> spline_points;
  std::vector<Vec2> spline_positions;
  std::size_t parallel = 0, length = 0;
};

DragScene drag_scene() {
  DragScene t;
  sk::SketchData& d = t.data;
  t.point = *sk::sketch_add_point(d, {30, 25});
  const auto l = *sk::sketch_add_line_points(d, {0, -10}, {20, -10});
  t.line = l.line;
  t.line_a = l.start;
  t.line_b = l.end;
  // Parallel to the first line and exactly 20 long, so both constraints added below already hold
  // and the solver has nothing to correct before a drag.
  const auto other = *sk::sketch_add_line_points(d, {0, -22}, {20, -22});
  const auto c = *sk::sketch_add_circle(d, {45, 0}, 5);
  t.circle = c.circle;
  // Radius 5 about (45, 25), from the right end to the left one over the top, so (45, 30) lies on
  // the arc.
  const auto arc = *sk::sketch_add_center_arc(d, {45, 25}, {50, 25}, {40, 25});
  t.arc = arc.arc;
  t.arc_centre = arc.centre;
  t.spline_positions = {{0, 20}, {5, 24}, {10, 20}, {15, 24}, {20, 20}};
  t.spline = *sk::sketch_add_spline_through(d, t.spline_positions);
  t.spline_points = std::get<geom::Spline>(d.entities[t.spline - 1].geom).pts;
  t.parallel = *sk::sketch_add_constraint(d, con::Parallel{l.line, other.line});
  t.length = *sk::sketch_add_constraint(d, con::Length{other.line, 20.0});
  // The label is set 8 units below its line, so a press on it doesn't land on the line.
  d.constraints[t.length].label = Vec2{10, -30};
  d.texts.push_back(sk::SkText{{60, -20}, 5, 0, "Ab", "Arial"});
  return t;
}

// The screen position of the parallel glyph and of the length label, as the view lays them out.
ScreenPos glyph_of(const SketchSession& s, std::size_t constraint) {
  // Asks the same layout that places the glyphs for drawing, so the test holds no glyph offsets of
  // its own.
  for (const GlyphPlacement& g : place_constraint_glyphs(s, sketch_projection(kCamera, kViewport, kXY)))
    if (g.constraint == constraint)
      return g.centre;
  ADD_FAILURE() << "no glyph";
  return {};
}
ScreenPos label_of(const SketchSession& s, std::size_t constraint) {
  // The label's place depends on the size of a pixel, so it is computed for this camera and not
  // written down as a number.
  const auto d = dimension_display(s, constraint, sketch_view_pixel_size(kCamera, kViewport, kXY));
  EXPECT_TRUE(d);
  return screen(d ? d->label_pos : Vec2{});
}

// Each case compares the whole drag, not just its kind: the item, the cursor, the snapshot and the
// starting positions must all match.
TEST(SketchDragBegin, WhatThePressLandsOn) {
  const DragScene t = drag_scene();
  // Taken from another session on the same data. It matches by value, which also shows that
  // beginning a drag leaves the sketch unchanged.
  const SketchSnapshot before = session_snapshot(session_on(t.data));
  // Pairs each point with its position at the press. Frames are computed from these positions, so
  // they must be those from before any movement.
  const auto pts = [&](std::vector<SkId> ids) {
    std::vector<std::pair<SkId, Vec2>> out;
    for (SkId id : ids)
      out.emplace_back(id, *sk::sketch_point_pos(t.data, id));
    return out;
  };
  // A point of the curve between the points it passes through. Too close to one of those, the
  // press would take that point instead of the spline.
  const Vec2 on_spline = sk::sketch_spline_points(t.spline_positions).at(8);
  struct Case {
    const char* name;
    std::function<ScreenPos(const SketchSession&)> where;
    // Gets both forms of the press because the drags differ in what they keep: a box starts from
    // the screen position, the others that store a position use the sketch cursor.
    std::function<SketchDrag(ScreenPos, Vec2)> want;
  };
  // The point is captured by value because the returned lambda outlives the parameter.
  const auto at = [](Vec2 p) { return [p](const SketchSession&) { return screen(p); }; };
  const auto box = [](ScreenPos s, Vec2) -> SketchDrag { return drag::BoxSelect{s}; };
  // Presses on geometry are slightly off it, to go through the pick radius: (10, -10.1) is 0.1
  // units below the line, less than a pixel. A press on nothing, on the bare origin or on a
  // constraint glyph starts a box.
  const Case cases[] = {
      {"empty space", at({35, 10}), box},
      {"the origin, no curve near", at({0, 0}), box},
      {"a parallel glyph", [&](const SketchSession& s) { return glyph_of(s, t.parallel); }, box},
      {"a lone point", at({30.2, 25.1}),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         return drag::MovePoints{t.point, c, before, pts({t.point})};
       }},
      {"a line: both ends", at({10, -10.1}),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         return drag::MovePoints{t.line, c, before, pts({t.line_a, t.line_b})};
       }},
      {"an arc: its centre only", at({45, 30.1}),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         // The ends of the arc are left out of the moved points; they follow through the solver.
         return drag::MovePoints{t.arc, c, before, pts({t.arc_centre})};
       }},
      {"a spline: all its points", at(on_spline),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         return drag::MovePoints{t.spline, c, before, pts(t.spline_points)};
       }},
      {"a circle's rim", at({50.1, 0}),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         // The rim is at x = 50, so the press is 0.1 outside it. A circle's rim changes its size,
         // where other curves move their points.
         return drag::CircleRadius{t.circle, c, before};
       }},
      {"a dimension label", [&](const SketchSession& s) { return label_of(s, t.length); },
       [&](ScreenPos, Vec2) -> SketchDrag {
         // No cursor is kept, as the label goes to the pointer itself and not by an offset.
         return drag::DimensionLabel{t.length, before};
       }},
      {"a text", at({61.5, -18}),
       [&](ScreenPos, Vec2 c) -> SketchDrag {
         // Keeps the text's own position beside the cursor: the press is 1.5 right of it and 2
         // above, and that gap must last through the drag.
         return drag::MoveText{0, c, {60, -20}, before};
       }},
  };
  {
    // The glyph is what lies there: it is not simply empty space.
    const SketchSession s = session_on(t.data);
    const ScreenPos g = glyph_of(s, t.parallel);
    const auto c = screen_to_sketch(kCamera, kViewport, kXY, g[0], g[1]);
    ASSERT_TRUE(c);
    // The first number of the reference is the kind of item: 0 an entity, 1 a constraint, 2 a
    // text. The pick does return the glyph, so the box in its case is a choice made when the drag
    // begins.
    EXPECT_EQ(sketch_pick_at_cursor(s, kCamera, kViewport, g, *c, radius_at(g)),
              (SketchItemRef{1, 0, t.parallel}));
  }
  for (const Case& k : cases) {
    SketchSession s = session_on(t.data);
    // With no font the text has no outline; stopping here keeps that apart from a wrong pick.
    ASSERT_FALSE(s.text_outlines.at(0).empty()) << "the text needs a font";
    const ScreenPos p = k.where(s);
    // The same conversion as in press_screen, so the expected cursor is equal to the last bit, as
    // the exact comparison below needs.
    const auto c = screen_to_sketch(kCamera, kViewport, kXY, p[0], p[1]);
    ASSERT_TRUE(c) << k.name;
    press_screen(s, p);
    ASSERT_TRUE(s.tool.drag) << k.name;
    EXPECT_EQ(*s.tool.drag, k.want(p, *c)) << k.name;
  }
}

TEST(SketchDragBegin, ANewDragReplacesAStoredOneAndOtherToolsBeginNone) {
  const DragScene t = drag_scene();
  SketchSession s = session_on(t.data);
  // A leftover box that the press has to overwrite. Were it kept, std::get below would throw and
  // fail the test.
  s.tool.drag = drag::BoxSelect{{1, 2}};
  press(s, {10, -10});
  ASSERT_TRUE(s.tool.drag);
  EXPECT_EQ(std::get<drag::MovePoints>(*s.tool.drag).entity, t.line);

  // The same press that moves the line above. The Line tool is among these kinds because no chain
  // is under way.
  for (SketchToolKind kind : {SketchToolKind::Circle, SketchToolKind::Trim, SketchToolKind::Dimension,
                              SketchToolKind::ConstraintHorVer, SketchToolKind::Line}) {
    SketchSession u = session_on(t.data);
    u.tool.kind = kind;
    press(u, {10, -10});
    EXPECT_FALSE(u.tool.drag) << static_cast<int>(kind);
  }
}

TEST(SketchDragBegin, LineChainEndBeginsATangentArc) {
  // Two lines end at (10, 0); the later one is the chain's last segment.
  sk::SketchData d;
  const SkId end = *sk::sketch_add_point(d, {10, 0});
  const SkId below = *sk::sketch_add_point(d, {10, -8});
  const SkId start = *sk::sketch_add_point(d, {0, 0});
  const SkId earlier = sk::sketch_add_line(d, below, end);
  const SkId latest = sk::sketch_add_line(d, start, end);
  // Ids grow in the order of creation, which is what makes the second line the later one.
  ASSERT_LT(earlier, latest);
  struct Case {
    Vec2 press;
    // Empty where the press must begin no drag.
    std::optional<SketchDrag> want;
  };
  // With r = 0.8 the limit is 1.5 · 0.8 = 1.2 units from the chain's end, so 1.15 is taken and
  // 1.25 is not. The press at (12, 0) is 2 away.
  const Case cases[] = {
      {{10.2, 0}, drag::TangentArc{end, latest}},
      {{10, 1.15}, drag::TangentArc{end, latest}}, // within 1.5 r
      {{10, 1.25}, std::nullopt},                  // beyond it
      {{12, 0}, std::nullopt},
  };
  for (const Case& k : cases) {
    SketchSession s = session_on(d);
    s.tool.kind = SketchToolKind::Line;
    s.tool.chain_active = true;
    s.tool.chain_end = end;
    // The radius is given by hand, so the limit doesn't depend on the camera.
    sketch_drag_begin(s, kCamera, kViewport, screen(k.press), k.press, 0.8);
    EXPECT_EQ(s.tool.drag, k.want) << k.press.x << ", " << k.press.y;
  }
  // Without a chain under way the Line tool begins nothing.
  SketchSession s = session_on(d);
  s.tool.kind = SketchToolKind::Line;
  // The end is set but chain_active is not: a known end point alone must not start an arc.
  s.tool.chain_end = end;
  sketch_drag_begin(s, kCamera, kViewport, screen({10.2, 0}), {10.2, 0}, 0.8);
  EXPECT_FALSE(s.tool.drag);
}

// Drags --------------------------------------------------------------------------------------------

TEST(SketchDrags, PointsFollowThePointerWithTheSolver) {
  struct Case {
    const char* name;
    std::function<void(sk::SketchData&)> build;
    Vec2 from;
    std::vector<Vec2> path;
    // Each point id with where it must end up; -999 where it must stay where it was.
    std::function<void(const SketchSession&)> check;
  };
  // The checks use literal ids, which hold because each sketch starts empty and its points are
  // created first, from id 1.
  const Case cases[] = {
      {"a free line moves by the pointer's offset",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_line_points(d, {0, 0}, {20, 0});
       },
       {10, 0},
       {{11, 1}, {13, 4}, {15, 5}},
       [](const SketchSession& s) {
         // Pressed at (10, 0) and released at (15, 5), so both ends move by (5, 5) and the line
         // keeps its length and direction.
         expect_at(s, 1, {5, 5}, "start");
         expect_at(s, 2, {25, 5}, "end");
       }},
      {"a rectangle's corner keeps horizontal and vertical sides",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_rect_lines(d, {0, 0}, {40, 20});
       },
       {40, 20},
       {{43, 21}, {50, 25}},
       [](const SketchSession& s) {
         // The corners run 1 to 4 counter-clockwise from (0, 0), so 3 is the one pressed. It must
         // reach the pointer; for the others just the shared x and y are checked, not where they
         // come to rest.
         expect_at(s, 3, {50, 25}, "dragged corner");
         EXPECT_NEAR(pos(s, 2).y, pos(s, 1).y, 1e-6);
         EXPECT_NEAR(pos(s, 2).x, pos(s, 3).x, 1e-6);
         EXPECT_NEAR(pos(s, 4).y, pos(s, 3).y, 1e-6);
         EXPECT_NEAR(pos(s, 4).x, pos(s, 1).x, 1e-6);
         EXPECT_FALSE(s.solve.failed);
       }},
      {"a five-point spline moves its first two points only",
       [](sk::SketchData& d) {
         const std::vector<Vec2> p{{0, 20}, {5, 24}, {10, 20}, {15, 24}, {20, 20}};
         (void)sk::sketch_add_spline_through(d, p);
       },
       sk::sketch_spline_points(std::vector<Vec2>{{0, 20}, {5, 24}, {10, 20}, {15, 24}, {20, 20}}).at(40),
       {{0, 0}},
       [](const SketchSession& s) {
         // The press was on sample 40 of the curve, so the offset has to be worked out from that
         // same sample.
         const Vec2 off = Vec2{0, 0} - sk::sketch_spline_points(
                                           std::vector<Vec2>{{0, 20}, {5, 24}, {10, 20}, {15, 24}, {20, 20}})
                                           .at(40);
         expect_at(s, 1, Vec2{0, 20} + off, "first");
         expect_at(s, 2, Vec2{5, 24} + off, "second");
         // These three stay although a drag of a spline starts with all its points.
         expect_at(s, 3, {10, 20}, "third");
         expect_at(s, 4, {15, 24}, "fourth");
         expect_at(s, 5, {20, 20}, "fifth");
       }},
      {"an arc is re-fitted to its moved centre",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_center_arc(d, {0, 0}, {10, 0}, {-10, 0});
       },
       {0, 10},
       {{1, 11}, {2, 12}},
       [](const SketchSession& s) {
         // The solver keeps the arc by moving its ends, and the centre only nearly where it was
         // put.
         const Vec2 c = pos(s, 1);
         // The offset from (0, 10) to (2, 12) puts the centre at (2, 2), here with a looser
         // tolerance than for other points.
         EXPECT_NEAR(c.x, 2, 0.01);
         EXPECT_NEAR(c.y, 2, 0.01);
         // Points 2 and 3 are the arc's ends. Equal distances from the centre are what keep it a
         // circular arc.
         EXPECT_NEAR(sk::length(pos(s, 2) - c), sk::length(pos(s, 3) - c), 1e-6);
       }},
      {"an unconstrained circle dragged onto its centre keeps 0.001",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_circle(d, {0, 0}, 5);
       },
       {5, 0},
       {{3, 0}, {1, 0}, {0, 0}},
       [](const SketchSession& s) {
         // The radius follows the pointer's distance from the centre: 3, then 1, then 0, where the
         // lower limit of 0.001 takes over. Entity 2 is the circle and 1 its centre.
         EXPECT_EQ(std::get<geom::Circle>(s.data.entities[1].geom).r, 0.001);
         expect_at(s, 1, {0, 0}, "centre");
       }},
      {"a circle's rim sets its radius and keeps its centre",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_circle(d, {0, 0}, 5);
       },
       {0, -5},
       {{0, -6}, {6, 8}},
       [](const SketchSession& s) {
         // The radius is the distance from the centre to the last pointer position: (6, 8) gives
         // √(36 + 64) = 10, in whatever direction the rim was pressed.
         EXPECT_NEAR(std::get<geom::Circle>(s.data.entities[1].geom).r, 10, 1e-9);
         expect_at(s, 1, {0, 0}, "centre");
       }},
      {"a circle with a radius dimension stays at its size",
       [](sk::SketchData& d) {
         const auto c = *sk::sketch_add_circle(d, {0, 0}, 5);
         (void)sk::sketch_add_constraint(d, con::Radius{c.circle, 5.0});
       },
       {5, 0},
       {{8, 0}},
       [](const SketchSession& s) {
         // The pointer asks for a radius of 8, and the solver brings it back to the dimension's 5.
         EXPECT_NEAR(std::get<geom::Circle>(s.data.entities[1].geom).r, 5, 1e-6);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sk::SketchData d;
    k.build(d);
    SketchSession s = session_on(d);
    const SketchSnapshot before = session_snapshot(s);
    press(s, k.from);
    ASSERT_TRUE(s.tool.drag);
    drag_through(s, k.path);
    k.check(s);
    // The whole drag is one step, and it takes the sketch back to where it was.
    ASSERT_EQ(s.undo.size(), 1u);
    ASSERT_TRUE(sketch_undo(s));
    EXPECT_EQ(session_snapshot(s), before);
  }
}

// The pointer rests at the same place for five frames. Offsets added up from frame to frame would
// carry the start to (10, 15) instead of (2, 3).
TEST(SketchDrags, AFrameMovesFromWhereTheDragBeganNotFromTheLastFrame) {
  sk::SketchData d;
  (void)sk::sketch_add_line_points(d, {0, 0}, {20, 0});
  SketchSession s = session_on(d);
  press(s, {10, 0});
  for (int k = 0; k < 5; ++k)
    sketch_drag_update(s, {12, 3});
  expect_at(s, 1, {2, 3}, "start");
  expect_at(s, 2, {22, 3}, "end");
  // Only the drag solve ran: no history yet.
  EXPECT_TRUE(s.undo.empty());
}

TEST(SketchDrags, LabelsAndTextsMoveAndEachDragIsOneStep) {
  const DragScene t = drag_scene();
  {
    SketchSession s = session_on(t.data);
    const ScreenPos at = label_of(s, t.length);
    press_screen(s, at);
    ASSERT_TRUE(std::holds_alternative<drag::DimensionLabel>(*s.tool.drag));
    drag_through(s, {{12, -33}, {14, -40}});
    // The label ends exactly at the last pointer position.
    EXPECT_EQ(s.data.constraints[t.length].label, (Vec2{14, -40}));
    ASSERT_EQ(s.undo.size(), 1u);
    ASSERT_TRUE(sketch_undo(s));
    EXPECT_EQ(s.data.constraints[t.length].label, (Vec2{10, -30}));
  }
  {
    SketchSession s = session_on(t.data);
    const std::vector<sk::TextLoop> outline = s.text_outlines.at(0);
    press(s, {61.5, -18});
    drag_through(s, {{62, -17}, {71.5, -13}});
    // The pointer goes from (61.5, -18) to (71.5, -13), an offset of (10, 5), which takes the text
    // from (60, -20) to (70, -15).
    EXPECT_NEAR(s.data.texts[0].at.x, 70, 1e-9);
    EXPECT_NEAR(s.data.texts[0].at.y, -15, 1e-9);
    // The outline moved with it.
    ASSERT_EQ(s.text_outlines.at(0).size(), outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
      for (std::size_t j = 0; j < outline[i].size(); ++j) {
        EXPECT_NEAR(s.text_outlines[0][i][j].x, outline[i][j].x + 10, 1e-6);
        EXPECT_NEAR(s.text_outlines[0][i][j].y, outline[i][j].y + 5, 1e-6);
      }
    ASSERT_TRUE(sketch_undo(s));
    EXPECT_EQ(s.data.texts[0].at, (Vec2{60, -20}));
  }
  {
    // A drag released where it began is still one step.
    SketchSession s = session_on(t.data);
    // A planted redo entry shows that the step also clears the redo list, even though nothing
    // moved.
    s.redo.push_back(session_snapshot(s));
    press(s, {10, -10});
    drag_through(s, {{10, -10}});
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.redo.empty());
  }
}

TEST(SketchDrags, ItemsThatAreGoneMakeTheFrameDoNothing) {
  const DragScene t = drag_scene();
  struct Case {
    const char* name;
    std::function<ScreenPos(const SketchSession&)> where;
    std::function<void(sk::SketchData&)> remove;
  };
  // Each item is removed between the press and the next frame, while the drag still refers to it.
  // A deleted entity keeps its slot, so its id still leads to an entry without a circle; the
  // dimension and the text are erased, so their indices no longer lead to them.
  const Case cases[] = {
      {"a deleted circle",
       [](const SketchSession&) {
         return screen({50.1, 0});
       },
       [&](sk::SketchData& d) { d.entities[t.circle - 1].geom = geom::Deleted{}; }},
      {"a removed dimension", [&](const SketchSession& s) { return label_of(s, t.length); },
       [&](sk::SketchData& d) { d.constraints.erase(d.constraints.begin() + t.length); }},
      {"a removed text",
       [](const SketchSession&) {
         return screen({61.5, -18});
       },
       [](sk::SketchData& d) { d.texts.clear(); }},
  };
  for (const Case& k : cases) {
    SketchSession s = session_on(t.data);
    press_screen(s, k.where(s));
    ASSERT_TRUE(s.tool.drag) << k.name;
    k.remove(s.data);
    // Copied after the removal, so the comparison shows what the frame did and not the removal
    // itself.
    const sk::SketchData before = s.data;
    sketch_drag_update(s, {70, 70});
    EXPECT_EQ(s.data, before) << k.name;
  }
}

// Box selection ------------------------------------------------------------------------------------

TEST(SketchBoxSelect, WindowAndCrossing) {
  sk::SketchData d;
  const SkId line = sk::sketch_add_line_points(d, {0, 0}, {20, 0})->line; // 1, 2 its ends
  const SkId circle = sk::sketch_add_circle(d, {40, 0}, 5)->circle;       // 4 its centre
  const SkId point = *sk::sketch_add_point(d, {30, 10});
  const SkId gone = *sk::sketch_add_point(d, {31, 10});
  // Deleting replaces the geometry but leaves the slot, so the other ids stay valid and the box
  // has to skip the entry.
  d.entities[gone - 1].geom = geom::Deleted{};
  const auto ids = [&](std::vector<SkId> v) { return v; };
  struct Case {
    const char* name;
    Vec2 from, to; // sketch points of the box corners as the pointer went
    std::vector<SkId> want;
  };
  // The circle is tested by eight points on its rim. The box from (44, -1) to (46, 1) holds the
  // one at (45, 0). The box from (44.2, 1.2) to (45.2, 2.6) holds real rim, such as (44.58, 2),
  // but lies between (45, 0) and (43.54, 3.54), so it takes nothing. In the first two cases the
  // line's start at (0, 0) is inside and its end at (20, 0) is not.
  const Case cases[] = {
      {"right to left over half a line takes it", {10, 2}, {-2, -2}, ids({1, line})},
      {"left to right over the same half does not", {-2, -2}, {10, 2}, ids({1})},
      {"a window round the line takes it and its ends", {-2, -2}, {22, 2}, ids({1, 2, line})},
      {"a window over the circle's centre only takes the centre", {38, -1}, {42, 1}, ids({4})},
      {"a crossing over one octagon point takes the circle", {46, 1}, {44, -1}, ids({circle})},
      {"a crossing over the rim between octagon points takes nothing", {45.2, 2.6}, {44.2, 1.2}, ids({})},
      {"a window round the circle", {34, -6}, {46, 6}, ids({4, circle})},
      {"a lone point, the deleted one never", {29, 9}, {32, 11}, ids({point})},
  };
  const ViewportMatrices frame = viewport_camera_matrices(kCamera, kViewport);
  for (const Case& k : cases) {
    const ScreenPos a = screen(k.from), b = screen(k.to);
    // Screen x grows to the right, so a box that starts right of where it ends is a crossing. The
    // results are compared in order, by rising id.
    EXPECT_EQ(sketch_box_entities(d, kXY, frame, a, b, a[0] > b[0]), k.want) << k.name;
  }
  // The box includes its edges: a box that is only the point's own screen position takes it.
  const ScreenPos p = screen({30, 10});
  EXPECT_EQ(sketch_box_entities(d, kXY, frame, p, p, false), ids({point}));
}

TEST(SketchBoxSelect, ReplacesOrExtendsTheSelection) {
  sk::SketchData d;
  const SkId line = sk::sketch_add_line_points(d, {0, 0}, {20, 0})->line;
  const SkId point = *sk::sketch_add_point(d, {30, 10});
  const auto ent = [](SkId id) { return SketchItemRef{0, id, 0}; };
  const SketchItemRef text{2, 0, 0};
  struct Case {
    const char* name;
    std::vector<SketchItemRef> before;
    Vec2 from, to;
    bool additive;
    std::vector<SketchItemRef> after;
  };
  // An extended selection keeps its old order and gets the new items at its end: the box finds
  // point 1 and the line, and as the line is already selected just point 1 is added. The press at
  // (10, 2) is 2 units, about 16 pixels, off the line, so it starts a box and not a move.
  const Case cases[] = {
      {"replaced", {ent(point), text}, {10, 2}, {-2, -2}, false, {ent(1), ent(line)}},
      {"replaced by nothing", {ent(point), text}, {60, 60}, {50, 50}, false, {}},
      {"extended without doubles", {ent(line), text}, {10, 2}, {-2, -2}, true, {ent(line), text, ent(1)}},
  };
  for (const Case& k : cases) {
    SketchSession s = session_on(d);
    s.data.texts.push_back(sk::SkText{{0, 0}, 5, 0, "A", "Arial"});
    s.selection = k.before;
    press(s, k.from);
    ASSERT_TRUE(s.tool.drag) << k.name;
    ASSERT_TRUE(std::holds_alternative<drag::BoxSelect>(*s.tool.drag)) << k.name;
    drag_through(s, {k.to}, k.additive);
    EXPECT_EQ(s.selection, k.after) << k.name;
    // Changing the selection is no step in the history.
    EXPECT_TRUE(s.undo.empty()) << k.name;
  }
}

// Tangent arc --------------------------------------------------------------------------------------

TEST(SketchDrags, ATangentArcFromTheChainEndAndTheChainGoesOn) {
  SketchSession s = session_on({});
  s.tool.kind = SketchToolKind::Line;
  sketch_line_tool_click(s, SketchSnap{SnapKind::free, 0, {0, 0}, AxisHint::none});
  sketch_line_tool_click(s, SketchSnap{SnapKind::free, 0, {10, 0}, AxisHint::none});
  ASSERT_TRUE(s.tool.chain_active);
  const SkId end = s.tool.chain_end;
  // Ids count from 1, so the size of the list is the id of the entity added last, here the
  // segment.
  const SkId line = static_cast<SkId>(s.data.entities.size());
  ASSERT_TRUE(std::holds_alternative<geom::Line>(s.data.entities[line - 1].geom));
  expect_at(s, end, {10, 0}, "chain end");
  // The count before the arc, because the check below is about the steps that the drag adds.
  const std::size_t steps = s.undo.size();

  press(s, {10.1, 0});
  ASSERT_TRUE(s.tool.drag);
  ASSERT_TRUE(std::holds_alternative<drag::TangentArc>(*s.tool.drag));
  drag_through(s, {{12, 1}, {15, 5}});

  std::vector<SkId> arcs;
  for (SkId id = 1; id <= s.data.entities.size(); ++id)
    if (std::holds_alternative<geom::Arc>(s.data.entities[id - 1].geom))
      arcs.push_back(id);
  ASSERT_EQ(arcs.size(), 1u);
  const auto& arc = std::get<geom::Arc>(s.data.entities[arcs[0] - 1].geom);
  // Counter-clockwise from the line's end: its centre lies above (10, 0) on the normal.
  EXPECT_EQ(arc.a, end);
  // The line arrives along x, so the centre is at (10, y) with a radius of y. Reaching (15, 5)
  // needs y² = 25 + (5 - y)², which gives y = 5.
  expect_at(s, arc.c, {10, 5}, "centre");
  expect_at(s, arc.b, {15, 5}, "arc end");
  EXPECT_TRUE(std::any_of(s.data.constraints.begin(), s.data.constraints.end(), [&](const sk::SkCon& c) {
    return c.constraint == sk::SkConstraint{con::Tangent{line, arcs[0]}};
  }));
  // The arc, its new points and the tangent constraint go into one undo step.
  EXPECT_EQ(s.undo.size(), steps + 1);
  EXPECT_FALSE(s.solve.failed);
  ASSERT_TRUE(s.tool.chain_active);
  // The chain goes on from the arc's new end and no longer from the line's.
  EXPECT_EQ(s.tool.chain_end, arc.b);

  // The next click draws on from the arc's end.
  sketch_line_tool_click(s, SketchSnap{SnapKind::free, 0, {25, 5}, AxisHint::none});
  const auto& last = std::get<geom::Line>(s.data.entities.back().geom);
  EXPECT_EQ(last.a, arc.b);
  expect_at(s, last.b, {25, 5}, "next segment");
}

} // namespace
} // namespace kovra::app::tools::sketch
