// Drags in the sketch view as a user makes them, through the fake frame driver on a real
// document: a press, pointer moves over several frames and a release, with the frame's own
// pointer mapping. Geometry follows by the pointer's offset under the solver, a circle's rim
// shrinks to its least radius, a label moves as one undo step, a box selects by window or by
// crossing, a drag from the chain end draws a tangent arc, and a dragged rectangle written back
// into its step evaluates to the area of the rectangle it became; and in a sketch of 10,000
// entities, all in view (more vertices than 16-bit indices reach), a dragged corner follows too.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/draw/dimensions.hpp"
#include "kovra-app/src/tools/sketch/draw/primitives.hpp"
#include "kovra-app/src/tools/sketch/input/drags.hpp"
#include "kovra-app/src/tools/sketch/input/draw_tools.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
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
using platform::Key;
using platform::Modifiers;

using test::kShift;

// An empty sketch step of a real document open in the sketch view, looked at from above.
class SketchDragFrames : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    test::start(driver, *app);
    doc::Sketch empty;
    empty.plane = doc::PlaneRef{doc::OriginPlane::xy};
    empty.data = doc::SketchJson(sk::sketch_data_to_json(sk::SketchData{}));
    step = doc_add_step(*app, "Náčrt", std::move(empty)).value_or(0);
    settle();
    ASSERT_TRUE(open_sketch_session(*app, step));
    OrbitCamera goal = app->view.transition ? app->view.transition->to : app->view.camera;
    goal.target = Vec3f{20.0f, 10.0f, 0.0f};
    goal.distance = 110.0f;
    camera_move_to(app->view.camera, app->view.transition, goal, false);
    frames(2);
  }

  SketchSession& s() { return *app->sketch_session; }
  doc::Document& document() { return *app->real_document(); }
  void settle() {
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
  }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }

  ImVec2 screen(Vec2 p) const {
    const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
    const auto at = sketch_to_screen(vp, app->viewport, app->sketch_session->plane, p);
    EXPECT_TRUE(at);
    return at ? ImVec2{(*at)[0], (*at)[1]} : ImVec2{};
  }
  // The sketch point the view reads under a screen position.
  Vec2 seen(ImVec2 p) const {
    return screen_to_sketch(*app, app->sketch_session->plane, p.x, p.y).value_or(Vec2{-999, -999});
  }
  // The GUI holds the pointer at whole points: the tests move it to the nearest one.
  ImVec2 pointer_at(Vec2 p) const {
    const ImVec2 at = screen(p);
    return ImVec2{std::round(at.x), std::round(at.y)};
  }
  // Press at `from`, the pointer through `path` one frame each, release at the last; answers
  // the sketch offset the view saw between the press and the release, and keeps the sketch point
  // it saw at the release in `released`.
  Vec2 drag(Vec2 from, const std::vector<Vec2>& path, Modifiers held = {}) {
    driver.hold(held);
    const ImVec2 start = pointer_at(from);
    driver.move_pointer(start.x, start.y);
    frames();
    driver.set_button(0, true);
    frames();
    ImVec2 last = start;
    for (const Vec2& p : path) {
      last = pointer_at(p);
      driver.move_pointer(last.x, last.y);
      frames();
    }
    driver.set_button(0, false);
    frames();
    driver.hold({});
    driver.advance(1.0);
    frames();
    released = seen(last);
    return seen(last) - seen(start);
  }
  void click(Vec2 p) {
    test::click_at(driver, *app, screen(p), 1);
    driver.advance(1.0);
    frames();
  }
  // A change made by the test itself, as one edit of the session.
  void edit(const std::function<void(sk::SketchData&)>& change) {
    SketchSnapshot snapshot = session_snapshot(s());
    change(s().data);
    session_resolve(s());
    session_history(s(), std::move(snapshot));
  }
  Vec2 pos(SkId id) { return sk::sketch_point_pos(s().data, id).value_or(Vec2{-999, -999}); }
  void expect_at(SkId id, Vec2 want, const char* what, double tol = 1e-6) {
    EXPECT_NEAR(pos(id).x, want.x, tol) << what;
    EXPECT_NEAR(pos(id).y, want.y, tol) << what;
  }
  // The area of the evaluated step's only region, -1 without exactly one.
  double region_area() {
    const doc::COutPtr out = doc::doc_step_result(document(), step);
    const eval::CSketch* sketch = out ? eval::step_output_sketch(*out) : nullptr;
    if (!sketch || sketch->profiles.size() != 1)
      return -1.0;
    double twice = 0.0;
    for (const sk::CSeg& seg : sketch->profiles[0].loops.at(0)) {
      const auto* l = std::get_if<sk::CSegLine>(&seg);
      if (!l)
        return -1.0;
      twice += sk::cross(l->a, l->b);
    }
    return std::abs(twice) / 2.0;
  }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  doc::StepId step = 0;
  Vec2 released;
};

TEST_F(SketchDragFrames, GeometryFollowsThePointerAsOneUndoStep) {
  struct Case {
    const char* name;
    std::function<void(sk::SketchData&)> build;
    Vec2 from;
    std::vector<Vec2> path;
    std::function<void(Vec2 offset)> check;
  };
  const std::vector<Vec2> spline{{0, 20}, {5, 24}, {10, 20}, {15, 24}, {20, 20}};
  const Case cases[] = {
      {"a free line moves both ends by the offset",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_line_points(d, {0, -10}, {20, -10});
       },
       {10, -10},
       {{12, -8}, {15, -5}, {16, -4}},
       [this](Vec2 off) {
         expect_at(1, Vec2{0, -10} + off, "start");
         expect_at(2, Vec2{20, -10} + off, "end");
       }},
      {"a five-point spline moves its first two points",
       [&](sk::SketchData& d) { (void)sk::sketch_add_spline_through(d, spline); },
       sk::sketch_spline_points(spline).at(40),
       {{12, 28}, {13, 30}},
       [&](Vec2 off) {
         expect_at(1, spline[0] + off, "first");
         expect_at(2, spline[1] + off, "second");
         for (SkId id = 3; id <= 5; ++id)
           expect_at(id, spline[id - 1], "unmoved");
       }},
      {"a constrained rectangle's corner keeps its sides horizontal and vertical",
       [](sk::SketchData& d) {
         (void)sk::sketch_add_rect_lines(d, {0, 0}, {40, 20});
       },
       {40, 20},
       {{44, 22}, {50, 25}},
       [this](Vec2 off) {
         expect_at(3, Vec2{40, 20} + off, "dragged corner");
         EXPECT_NEAR(pos(2).y, pos(1).y, 1e-6);
         EXPECT_NEAR(pos(2).x, pos(3).x, 1e-6);
         EXPECT_NEAR(pos(4).y, pos(3).y, 1e-6);
         EXPECT_NEAR(pos(4).x, pos(1).x, 1e-6);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const SketchSnapshot empty = session_snapshot(s());
    edit(k.build);
    const SketchSnapshot before = session_snapshot(s());
    const std::size_t steps = s().undo.size();
    const Vec2 offset = drag(k.from, k.path);
    EXPECT_FALSE(s().tool.drag);
    k.check(offset);
    EXPECT_EQ(s().undo.size(), steps + 1);
    run_command(*app, "undo");
    EXPECT_EQ(session_snapshot(s()), before);
    run_command(*app, "undo");
    EXPECT_EQ(session_snapshot(s()), empty);
  }
}

TEST_F(SketchDragFrames, ACircleRimDraggedOntoItsCentreKeepsTheLeastRadius) {
  // The centre where a whole point of the screen lies, so that the pointer can reach it exactly.
  const Vec2 centre = seen(pointer_at({30, 10}));
  edit([&](sk::SketchData& d) { (void)sk::sketch_add_circle(d, centre, 6); });
  (void)drag(centre + Vec2{6, 0}, {{33, 10}, {31, 10}, centre});
  EXPECT_EQ(std::get<geom::Circle>(s().data.entities[1].geom).r, 0.001);
  expect_at(1, centre, "centre");
}

TEST_F(SketchDragFrames, ALabelAndATextMoveAndUndoPutsThemBack) {
  std::size_t length = 0;
  edit([&](sk::SketchData& d) {
    const auto l = *sk::sketch_add_line_points(d, {0, 0}, {30, 0});
    length = *sk::sketch_add_constraint(d, con::Length{l.line, 30.0});
    d.constraints[length].label = Vec2{15, -8};
    d.texts.push_back(sk::SkText{{5, 15}, 5, 0, "Ab", "Arial"});
  });
  ASSERT_FALSE(s().text_outlines.at(0).empty());
  const std::size_t steps = s().undo.size();

  // The label goes where the pointer is.
  (void)drag({15, -8}, {{18, -10}, {22, -14}});
  EXPECT_EQ(s().data.constraints[length].label, released);
  EXPECT_EQ(s().undo.size(), steps + 1);

  const std::vector<sk::TextLoop> outline = s().text_outlines.at(0);
  const Vec2 moved = drag({6.5, 17}, {{9, 19}, {12, 22}});
  EXPECT_NEAR(s().data.texts[0].at.x, 5 + moved.x, 1e-6);
  EXPECT_NEAR(s().data.texts[0].at.y, 15 + moved.y, 1e-6);
  EXPECT_NEAR(s().text_outlines.at(0).at(0).at(0).x, outline.at(0).at(0).x + moved.x, 1e-6);
  EXPECT_NEAR(s().text_outlines.at(0).at(0).at(0).y, outline.at(0).at(0).y + moved.y, 1e-6);
  EXPECT_EQ(s().undo.size(), steps + 2);

  run_command(*app, "undo");
  EXPECT_EQ(s().data.texts[0].at, (Vec2{5, 15}));
  run_command(*app, "undo");
  EXPECT_EQ(s().data.constraints[length].label, (Vec2{15, -8}));
}

TEST_F(SketchDragFrames, ACornerAmongTenThousandEntitiesInViewFollowsThePointer) {
  // 1250 rectangles of four points, four lines and four axis constraints, 50 to a row.
  sk::RectIds middle;
  edit([&](sk::SketchData& d) {
    for (int k = 0; k < 1250; ++k) {
      const Vec2 at{-10.0 + 1.2 * (k % 50), 0.0 + 0.8 * (k / 50)};
      const sk::RectIds r = *sk::sketch_add_rect_lines(d, at, at + Vec2{0.8, 0.4});
      if (k == 12 * 50 + 25)
        middle = r;
    }
  });
  ASSERT_EQ(s().data.entities.size(), 10'000u);
  // At this density the glyphs of the 5000 axis constraints cover the corners: the press is to
  // take the corner, not the glyph of the rectangle below.
  s().display.show_constraints = false;
  frames();
  // The view's own draw list holds them all.
  const ImDrawData* drawn = ImGui::GetDrawData();
  ASSERT_TRUE(drawn);
  int vertices = 0;
  for (int i = 0; i < drawn->CmdListsCount; ++i)
    vertices = std::max(vertices, drawn->CmdLists[i]->VtxBuffer.Size);
  EXPECT_GT(vertices, 65'536);

  const SkId corner = middle.points[2];
  const Vec2 from = pos(corner);
  ASSERT_FALSE(s().solve.failed) << s().solve.problem.value_or("");
  const Vec2 offset = drag(from, {{from.x + 0.2, from.y + 0.1}, {from.x + 0.5, from.y + 0.3}});
  EXPECT_GT(sk::length(offset), 0.4);
  expect_at(corner, from + offset, "dragged corner", 1e-6);
  EXPECT_NEAR(pos(middle.points[1]).x, pos(corner).x, 1e-6);
  EXPECT_NEAR(pos(middle.points[3]).y, pos(corner).y, 1e-6);
  expect_at(middle.points[0], from - Vec2{0.8, 0.4}, "opposite corner");
}

TEST_F(SketchDragFrames, BoxesSelectByWindowOrCrossing) {
  edit([](sk::SketchData& d) {
    (void)sk::sketch_add_line_points(d, {10, 0}, {30, 0}); // ends 1, 2; line 3
    (void)sk::sketch_add_point(d, {40, 10});               // 4
  });
  const auto ent = [](SkId id) { return SketchItemRef{0, id, 0}; };
  struct Case {
    const char* name;
    Vec2 from, to;
    Modifiers held;
    std::vector<SketchItemRef> after;
  };
  const Case cases[] = {
      {"left to right over half the line: its end only", {5, -3}, {20, 3}, {}, {ent(1)}},
      {"right to left over the same half: the line too, replacing", {20, 3}, {5, -3}, {}, {ent(1), ent(3)}},
      {"with Shift extended, nothing twice", {45, 12}, {5, -3}, kShift, {ent(1), ent(3), ent(2), ent(4)}},
      {"without Shift over nothing: empty", {60, 30}, {50, 25}, {}, {}},
  };
  for (const Case& k : cases) {
    (void)drag(k.from, {k.to}, k.held);
    EXPECT_EQ(s().selection, k.after) << k.name;
  }
  EXPECT_EQ(s().undo.size(), 1u); // selecting is no edit
}

TEST_F(SketchDragFrames, ADragFromTheChainEndDrawsATangentArcAndTheChainGoesOn) {
  s().display.snap_to_grid = true;
  run_command(*app, "sk_line");
  ASSERT_EQ(s().tool.kind, SketchToolKind::Line);
  click({0, 0});
  click({10, 0});
  ASSERT_TRUE(s().tool.chain_active);
  const SkId end = s().tool.chain_end;
  expect_at(end, {10, 0}, "chain end");

  (void)drag({10, 0}, {{12, 2}, {15, 5}});
  std::vector<SkId> arcs;
  for (SkId id = 1; id <= s().data.entities.size(); ++id)
    if (std::holds_alternative<geom::Arc>(s().data.entities[id - 1].geom))
      arcs.push_back(id);
  ASSERT_EQ(arcs.size(), 1u);
  const auto arc = std::get<geom::Arc>(s().data.entities[arcs[0] - 1].geom);
  EXPECT_EQ(arc.a, end);
  expect_at(arc.c, {10, 5}, "centre");
  expect_at(arc.b, {15, 5}, "arc end");
  EXPECT_TRUE(std::any_of(s().data.constraints.begin(), s().data.constraints.end(), [&](const sk::SkCon& c) {
    return std::holds_alternative<con::Tangent>(c.constraint) &&
           std::get<con::Tangent>(c.constraint).b == arcs[0];
  }));
  ASSERT_TRUE(s().tool.chain_active);
  EXPECT_EQ(s().tool.chain_end, arc.b);

  click({25, 5});
  const auto* next = std::get_if<geom::Line>(&s().data.entities.back().geom);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->a, arc.b);
  expect_at(next->b, {25, 5}, "next segment");
  EXPECT_FALSE(s().solve.failed);
}

TEST_F(SketchDragFrames, ADraggedRectangleWrittenBackHasTheAreaItWasDraggedTo) {
  s().display.snap_to_grid = true;
  run_command(*app, "sk_rect2");
  click({0, 0});
  click({40, 20});
  expect_at(3, {40, 20}, "free corner");
  driver.press(Key::Escape);
  frames();
  ASSERT_EQ(s().tool.kind, SketchToolKind::Select);

  const Vec2 off = drag({40, 20}, {{44, 22}, {50, 25}});
  const Vec2 corner = Vec2{40, 20} + off;
  expect_at(3, corner, "dragged corner");
  // Within the whole points the pointer moves by (about 0.09 mm here).
  EXPECT_NEAR(corner.x, 50, 0.1);
  EXPECT_NEAR(corner.y, 25, 0.1);

  close_sketch_session(*app);
  settle();
  // The rectangle from the origin to the corner where the pointer let go.
  EXPECT_NEAR(region_area(), corner.x * corner.y, 1e-6);
  EXPECT_NEAR(region_area(), 1250.0, 50 * 0.1 + 25 * 0.1);

  // The session was one document edit: undo gives the empty sketch back.
  ASSERT_TRUE(doc::doc_undo(document()));
  settle();
  const doc::Step* back = doc::recipe_step_by_id(document(), step);
  ASSERT_TRUE(back);
  const auto data = sk::sketch_data_from_json(std::get<doc::Sketch>(back->kind).data.value());
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, sk::SketchData{});
  EXPECT_EQ(region_area(), -1.0);
}

TEST_F(SketchDragFrames, TheSameDragThroughTheSessionCallsGivesExactly1250) {
  SketchSession& t = s();
  sketch_select_tool(t, SketchToolKind::Rect2);
  t.tool.points.push_back(SketchSnap{SnapKind::point, sk::kOriginId, {0, 0}, AxisHint::none});
  sketch_draw_tool_click(t);
  t.tool.points.push_back(SketchSnap{SnapKind::free, 0, {40, 20}, AxisHint::none});
  sketch_draw_tool_click(t);
  sketch_select_tool(t, SketchToolKind::Select);
  const auto at = [&](Vec2 p) {
    const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
    return sketch_to_screen(vp, app->viewport, t.plane, p).value_or(ScreenPos{});
  };
  sketch_drag_begin(*app, t, at({40, 20}), {40, 20}, 0.8);
  ASSERT_TRUE(t.tool.drag);
  for (const Vec2 c : {Vec2{44, 22}, Vec2{50, 25}})
    sketch_drag_update(t, c);
  const SketchDrag d = std::move(*t.tool.drag);
  t.tool.drag.reset();
  sketch_drag_end(*app, t, d, at({50, 25}), {50, 25}, 0.8, false);
  close_sketch_session(*app);
  settle();
  EXPECT_NEAR(region_area(), 1250.0, 1e-9);
}

} // namespace
} // namespace kovra::app::tools::sketch
