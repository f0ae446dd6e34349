// The view's pointer flow through the App on the fake frame driver, over the demo document's
// box and cylinder: the hover, tool handles grabbed and dragged, click points, offered origin
// planes, rectangle selections, Escape, a view too small to use, and the end-to-end path of a
// user picking faces of a real box into a tool that makes a step from them.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/view/central_panel.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/modifiers.hpp"

namespace kovra::app {
namespace {

using platform::Key;
using platform::Modifiers;
using test::kShift;

// A tool with scripted handles and click points that records what the view tells it.
struct HandleScript {
  std::vector<ToolHandle> handles;
  std::vector<HandleInfo> infos;
  std::vector<std::pair<std::size_t, double>> values; // set_handle_value calls
  std::vector<ClickPoint> points;
  std::vector<std::size_t> clicked;
  std::vector<std::size_t> point_slots;
};

class HandleTool final : public Tool {
public:
  explicit HandleTool(std::shared_ptr<HandleScript> s) : s_(std::move(s)) {}
  [[nodiscard]] std::string title() const override { return "Posun"; }
  [[nodiscard]] ToolId id() const override { return ToolId{"move", 0}; }
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput>, const App&) const override {
    return s_->handles;
  }
  [[nodiscard]] HandleInfo handle_info(std::size_t i) const override { return s_->infos.at(i); }
  void set_handle_value(std::size_t i, double v) override {
    s_->values.emplace_back(i, v);
    s_->handles.at(i).value = v;
  }
  [[nodiscard]] std::vector<ClickPoint> click_points(const App&) const override { return s_->points; }
  void click_point(std::size_t i) override { s_->clicked.push_back(i); }
  [[nodiscard]] std::vector<std::size_t> point_slots() const override { return s_->point_slots; }

private:
  std::shared_ptr<HandleScript> s_;
};

class ViewPointer : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  std::shared_ptr<HandleScript> script = std::make_shared<HandleScript>();

  void SetUp() override {
    auto ctx = driver.creation_context();
    StartupArgs args;
    args.demo = *demo_mode_from_word("vyber");
    args.stl = KOVRA_APP_TESTDATA "/kostka.stl";
    app = std::make_unique<App>(ctx, args);
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    ASSERT_TRUE(app->startup_finished());
    app->automation = false; // the demo word holds the hover; these tests move it
    app->user_settings.animate_camera = false;
    frame();
    app->view.camera = new_tab_state().camera;
    app->selection.clear();
    frame();
  }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  }
  [[nodiscard]] ScreenPoint screen(const Vec3f& p) const {
    const auto s = project_to_screen(viewport_camera_matrices(app->view.camera, app->viewport), p);
    EXPECT_TRUE(s);
    return s.value_or(ScreenPoint{});
  }
  void hover(ScreenPoint p) {
    driver.move_pointer(p[0], p[1]);
    frame();
  }
  void click(ScreenPoint p, Modifiers mods = {}) {
    driver.hold(mods);
    driver.move_pointer(p[0], p[1]);
    frame();
    driver.set_button(0, true);
    frame();
    driver.set_button(0, false);
    frame();
    driver.hold({});
  }
  // Press at `from`, move to each point in its own frame, release there.
  void drag(ScreenPoint from, std::initializer_list<ScreenPoint> path, Modifiers mods = {}) {
    driver.hold(mods);
    driver.move_pointer(from[0], from[1]);
    frame();
    driver.set_button(0, true);
    frame();
    for (const ScreenPoint& p : path) {
      driver.move_pointer(p[0], p[1]);
      frame();
    }
    driver.set_button(0, false);
    frame();
    driver.hold({});
  }
  void start(std::vector<ToolInput> slots = {}) {
    start_tool(*app, std::make_unique<HandleTool>(script), std::move(slots));
  }
  [[nodiscard]] SelectionItem box_face(std::uint32_t f) const {
    return SelectionItem{kSelectionFace, 0, f, 1, 0};
  }
  [[nodiscard]] std::vector<SelectionItem> box_faces() const {
    std::vector<SelectionItem> faces;
    for (std::uint32_t f = 0; f < 6; ++f)
      faces.push_back(box_face(f));
    return faces;
  }
  // A rectangle around the whole box, from the left of it to the right: it catches its six faces.
  [[nodiscard]] std::pair<ScreenPoint, ScreenPoint> around_the_box() const {
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (float x : {-70.0f, -30.0f})
      for (float y : {-20.0f, 20.0f})
        for (float z : {0.0f, 40.0f}) {
          const ScreenPoint s = screen({x, y, z});
          min_x = std::min(min_x, s[0]);
          max_x = std::max(max_x, s[0]);
          min_y = std::min(min_y, s[1]);
          max_y = std::max(max_y, s[1]);
        }
    return {ScreenPoint{min_x - 4, min_y - 4}, ScreenPoint{max_x + 4, max_y + 4}};
  }
};

TEST_F(ViewPointer, TheHoverFollowsThePointerUnlessARunHoldsIt) {
  hover(screen({-30, 0, 20}));
  EXPECT_EQ(app->hover, box_face(1));
  hover(screen({-50, 0, 40}));
  EXPECT_EQ(app->hover, box_face(5));
  hover({app->viewport.min_x + 300, app->viewport.max_y - 60}); // empty space below the bodies
  EXPECT_EQ(app->hover.kind, kSelectionNone);
  app->automation = true;
  app->hover = box_face(3);
  hover(screen({-30, 0, 20}));
  EXPECT_EQ(app->hover, box_face(3));
}

TEST_F(ViewPointer, AClickSelectsAndShiftAddsAndAnActiveSlotOutOfRangeTakesNothing) {
  click(screen({-30, 0, 20}));
  click(screen({-50, -20, 20}), kShift);
  EXPECT_EQ(app->selection, (std::vector<SelectionItem>{box_face(1), box_face(2)}));
  EXPECT_EQ(app->last_click.item, box_face(2));
  EXPECT_NEAR(app->last_click.point[1], -20.0f, 1e-3f);

  start({tool_input("Plochy", {PickClass::Face}, true)});
  app->tool_session->active = 5;
  hover(screen({-30, 0, 20}));
  EXPECT_EQ(app->hover.kind, kSelectionNone);
}

TEST_F(ViewPointer, OverlappingGripsGrabTheLowerIndexAndLinearHandlesDoNotJump) {
  // Two handles along +x from nearly the same base: both grips lie within 12 points of the press.
  script->handles = {ToolHandle{0.0, {0, -60, 0}, {1, 0, 0}}, ToolHandle{0.0, {1.5f, -60, 0}, {1, 0, 0}}};
  script->infos = {HandleInfo{}, HandleInfo{}};
  start();
  app->user_settings.snap_step = 2.5;
  const ViewportMatrices m = viewport_camera_matrices(app->view.camera, app->viewport);
  const auto g0 = handle_grip(m, script->handles[0], script->infos[0]);
  const auto g1 = handle_grip(m, script->handles[1], script->infos[1]);
  ASSERT_TRUE(g0 && g1);
  ASSERT_LT(std::hypot(g0->grip[0] - g1->grip[0], g0->grip[1] - g1->grip[1]), 12.0f);
  // Press on the higher one's grip and drag 8 points along the screen direction: the value
  // follows the pointer from where it was grabbed instead of jumping to the axis point under it;
  // back at the press point it is 0 again.
  // (The GUI floors pointer positions to whole points.)
  app->user_settings.snap_step = 0.0;
  const ScreenPoint press{std::floor(g1->grip[0]), std::floor(g1->grip[1])};
  driver.move_pointer(press[0], press[1]);
  frame();
  driver.set_button(0, true);
  frame();
  const ScreenPoint moved{std::floor(press[0] + 8 * g1->direction[0]),
                          std::floor(press[1] + 8 * g1->direction[1])};
  driver.move_pointer(moved[0], moved[1]);
  frame();
  ASSERT_TRUE(std::holds_alternative<DragHandle>(app->drag));
  EXPECT_EQ(std::get<DragHandle>(app->drag).index, 0u);
  EXPECT_TRUE(app->handle_dragging);
  const Ray at_grab = viewport_ray(app->view.camera, app->viewport, press[0], press[1]);
  const Ray at_moved = viewport_ray(app->view.camera, app->viewport, moved[0], moved[1]);
  const double s0 = *handle_axis_param({0, -60, 0}, {1, 0, 0}, at_grab);
  const double s1 = *handle_axis_param({0, -60, 0}, {1, 0, 0}, at_moved);
  ASSERT_FALSE(script->values.empty());
  EXPECT_EQ(script->values.back().first, 0u);
  EXPECT_NEAR(script->values.back().second, s1 - s0, 1e-4);
  EXPECT_GT(s0, 5.0); // the grip sits 40 points out, well away from the axis at value 0
  driver.move_pointer(press[0], press[1]);
  frame();
  EXPECT_EQ(script->values.back(), (std::pair<std::size_t, double>{0, 0.0}));
  app->user_settings.snap_step = 2.5;
  // Then along the axis by about 7.3 mm: the value is a multiple of the snap step.
  const ScreenPoint ahead = screen({static_cast<float>(s0 + 7.3), -60, 0});
  driver.move_pointer(ahead[0], ahead[1]);
  frame();
  EXPECT_EQ(script->values.back(), (std::pair<std::size_t, double>{0, 7.5}));
  app->user_settings.snap_step = 0.0;
  driver.move_pointer(ahead[0] + 1, ahead[1]);
  frame();
  EXPECT_NEAR(script->values.back().second, 7.3, 0.4);
  EXPECT_NE(std::fmod(script->values.back().second, 2.5), 0.0);
  driver.set_button(0, false);
  frame();
  EXPECT_TRUE(std::holds_alternative<DragNone>(app->drag));
  EXPECT_FALSE(app->handle_dragging);
}

TEST_F(ViewPointer, ALockedHandleIsGrabbedButNeverChangesAndAModeDoesNotStopAGrab) {
  script->handles = {ToolHandle{10.0, {0, -60, 0}, {1, 0, 0}}};
  HandleInfo locked;
  locked.locked = true;
  script->infos = {locked};
  start();
  app->selection = {box_face(1)};
  const auto g =
      handle_grip(viewport_camera_matrices(app->view.camera, app->viewport), script->handles[0], locked);
  ASSERT_TRUE(g);
  drag(g->grip, {{g->grip[0] + 30, g->grip[1]}, {g->grip[0] + 60, g->grip[1]}});
  EXPECT_TRUE(script->values.empty());
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{box_face(1)}); // no rectangle ran

  // In a navigation mode a press on a grip drags the handle, not the camera.
  script->infos = {HandleInfo{}};
  app->nav_mode = 1;
  const OrbitCamera before = app->view.camera;
  drag(g->grip, {{g->grip[0] + 30, g->grip[1]}, {g->grip[0] + 60, g->grip[1]}});
  EXPECT_FALSE(script->values.empty());
  EXPECT_EQ(app->view.camera, before);
}

TEST_F(ViewPointer, AClickNearAClickPointIsTheToolsAlone) {
  script->points = {ClickPoint{{-50, 0, 40}, 0}};
  start({tool_input("Plochy", {PickClass::Face}, true)});
  const ScreenPoint p = screen({-50, 0, 40});
  const OrbitCamera before = app->view.camera;
  driver.move_pointer(p[0] + 6, p[1]);
  frame();
  driver.set_button(0, true);
  frame();
  driver.set_button(0, false);
  driver.press(Key::F6); // the frame's keys are left alone too
  frame();
  EXPECT_EQ(script->clicked, std::vector<std::size_t>{0});
  EXPECT_TRUE(app->tool_session->inputs[0].picks.empty());
  EXPECT_EQ(app->view.camera, before);
  // Farther away the click picks the face under it.
  click({p[0] + 12, p[1]});
  EXPECT_EQ(script->clicked.size(), 1u);
  EXPECT_EQ(app->tool_session->inputs[0].picks, std::vector<SelectionItem>{box_face(5)});
}

TEST_F(ViewPointer, AnOriginPlaneBehindABodyIsNotOffered) {
  start({tool_input("Rovina", {PickClass::Construction}, false)});
  app->offer_origin_planes = true;
  hover(screen({10, -18, 0})); // the XY square in front of everything
  EXPECT_EQ(app->hovered_origin_plane, 0);
  EXPECT_EQ(app->hover.kind, kSelectionNone);
  hover(screen({-5, 10, 0})); // under the cylinder, seen through it
  EXPECT_EQ(app->hovered_origin_plane, kNoOriginPlane);
  app->offer_origin_planes = false;
  hover(screen({10, -18, 0}));
  EXPECT_EQ(app->hovered_origin_plane, kNoOriginPlane);
  // A click on an offered plane ends the tool (the plane goes to the sketch pass of the same
  // frame) and selects nothing.
  app->offer_origin_planes = true;
  click(screen({10, -18, 0}));
  EXPECT_FALSE(app->tool_session);
  EXPECT_TRUE(app->selection.empty());
}

TEST_F(ViewPointer, APointInputSnapsToTheFacesPointsWithinTenPoints) {
  script->point_slots = {0};
  start({tool_input("Bod", {PickClass::Face, PickClass::Edge, PickClass::Vertex}, false)});
  // On the top face 8 points from its centre: the centre is taken, with its exact point.
  const ScreenPoint centre = screen({-50, 0, 40});
  hover({centre[0] + 8, centre[1]});
  ASSERT_TRUE(app->snap_cache);
  EXPECT_EQ(app->snap_cache->body, 1u);
  EXPECT_EQ(app->snap_cache->face, 5u);
  EXPECT_EQ(app->snap_cache->candidates.size(), 9u);
  EXPECT_EQ(app->hover, box_face(5));
  click({centre[0] + 8, centre[1]});
  EXPECT_EQ(app->last_click.point, (Vec3f{-50, 0, 40}));
  // Near the middle of the top front edge its midpoint wins over the face under the cursor.
  const ScreenPoint mid = screen({-50, -20, 40});
  hover({mid[0], mid[1] - 7});
  EXPECT_EQ(app->hover.kind, kSelectionEdge);
  // Past the box's silhouette the last face's points still catch the pointer, then let go.
  const ScreenPoint corner = screen({-70, -20, 40});
  hover({corner[0] - 4, corner[1]});
  EXPECT_EQ(app->hover.kind, kSelectionVertex);
  EXPECT_TRUE(app->snap_cache);
  hover({corner[0] - 40, corner[1] - 40});
  EXPECT_FALSE(app->snap_cache);
  // A slot that takes no points drops the cache at once.
  script->point_slots.clear();
  hover({centre[0] + 8, centre[1]});
  EXPECT_FALSE(app->snap_cache);
}

TEST_F(ViewPointer, RectanglesOfMoreThanThreePointsRun) {
  struct Case {
    float w, h;
    bool runs;
  };
  const ScreenPoint empty{app->viewport.min_x + 300, app->viewport.max_y - 60};
  for (const Case& c : {Case{3, 3, false}, Case{3.5f, 1, true}, Case{1, 3.5f, true}, Case{-3.5f, 0, true}}) {
    app->selection = {box_face(1)};
    rectangle_selection(*app, empty, {empty[0] + c.w, empty[1] + c.h}, false);
    EXPECT_EQ(app->selection.empty(), c.runs) << c.w << " × " << c.h;
  }
}

TEST_F(ViewPointer, ADraggedRectangleSelectsAndShiftToggles) {
  const auto [from, to] = around_the_box();
  drag(from, {{from[0] + 20, from[1] + 20}, to});
  EXPECT_EQ(app->selection, box_faces());
  // Shift at the release: the same rectangle takes them out again.
  drag(from, {{from[0] + 20, from[1] + 20}, to}, kShift);
  EXPECT_TRUE(app->selection.empty());
}

// A drag quicker than a frame: its press, moves and release all came before one slow frame. Each
// reaches the view where it happened, so the rectangle selects as a slow drag's does instead of
// a click where the drag ended.
TEST_F(ViewPointer, ARectangleDraggedWithinOneSlowFrameSelectsToo) {
  const auto [from, to] = around_the_box();
  driver.queue_move(from[0], from[1]);
  driver.queue_button(0, true);
  driver.queue_move(from[0] + 20, from[1] + 20);
  driver.queue_move(to[0], to[1]);
  driver.queue_button(0, false);
  driver.advance(0.5);
  frame(4);
  EXPECT_EQ(app->selection, box_faces());
  EXPECT_TRUE(std::holds_alternative<DragNone>(app->drag));
}

TEST_F(ViewPointer, EscapeDuringAToolKeepsTheSelection) {
  start();
  app->selection = {box_face(1)};
  driver.press(Key::Escape);
  frame();
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{box_face(1)});
  driver.press(Key::Escape);
  frame();
  EXPECT_FALSE(app->tool_session);
  driver.press(Key::Escape); // with no tool: cleared
  frame();
  EXPECT_TRUE(app->selection.empty());
}

TEST(ViewTooSmall, ASevenPointViewDoesNothing) {
  platform::FakeFrameDriver driver{800, 600};
  auto app = test::make_app(driver, true);
  test::start(driver, *app);
  test::LambdaApplication view{[&](platform::FrameContext& f) {
    central_panel(*app, f, PanelRect{0, 0, 800, 7});
  }};
  app->view.fit_request = true;
  app->hover = SelectionItem{kSelectionFace, 0, 1, 1, 0};
  const OrbitCamera before = app->view.camera;
  driver.move_pointer(400, 3);
  driver.scroll(0, 3);
  driver.frame(view);
  driver.set_button(0, true);
  driver.frame(view);
  driver.set_button(0, false);
  driver.frame(view);
  EXPECT_TRUE(app->view.fit_request);
  EXPECT_EQ(app->view.camera, before);
  EXPECT_EQ(app->hover, (SelectionItem{kSelectionFace, 0, 1, 1, 0}));
  EXPECT_TRUE(std::holds_alternative<DragNone>(app->drag));
}

// End to end on a real document ----------------------------------------------------------------

// Pushes the faces of its one slot out by 5 mm: a tool of the test's own that takes face picks as
// the real tools do and makes a step whose volume is known.
class FacePushTool final : public Tool {
public:
  [[nodiscard]] std::string title() const override { return "Odsazení plochy"; }
  [[nodiscard]] ToolId id() const override { return ToolId{"offset_face", 0}; }
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override {
    doc::OffsetFace step;
    for (const SelectionItem& item : inputs[0].picks)
      if (auto ref = doc_face_ref(app, item.id, item.index))
        step.faces.push_back(std::move(*ref));
    if (step.faces.empty())
      return ToolError{"Vyberte plochy"};
    step.distance = "5 mm";
    return ToolNewStep{std::move(step), "Odsazení plochy"};
  }
};

TEST(ViewPointerEndToEnd, FacesClickedOnARealBoxGoIntoTheToolAndTheStepHasTheirVolume) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  ASSERT_FALSE(app->automation);
  const doc::StepId box = test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
  const std::uint64_t body = pack_body_id(box, 0);
  const auto frame = [&](int n = 1) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  };
  frame(3);
  app->view.camera = new_tab_state().camera;
  app->view.camera.target = {10, 10, 10};
  app->view.camera.distance = 160;
  app->view.fit_request = false;
  frame();
  const auto screen = [&](const Vec3f& p) {
    return *project_to_screen(viewport_camera_matrices(app->view.camera, app->viewport), p);
  };
  const SelectionItem top = doc_face_by_normal(*app, box, 0, {0, 0, 1}, false, 0);
  const SelectionItem side = doc_face_by_normal(*app, box, 0, {1, 0, 0}, false, 0);
  ASSERT_EQ(top.kind, kSelectionFace);
  ASSERT_EQ(side.kind, kSelectionFace);
  const auto move = [&](const Vec3f& p) {
    const ScreenPoint s = screen(p);
    driver.move_pointer(s[0], s[1]);
    frame();
  };
  const auto click = [&](const Vec3f& p, Modifiers mods) {
    driver.hold(mods);
    move(p);
    driver.set_button(0, true);
    frame();
    driver.set_button(0, false);
    frame();
    driver.hold({});
  };

  // The hover follows the pointer, and holds while a scripted run supplies it.
  move({10, 10, 20});
  EXPECT_EQ(app->hover, (SelectionItem{kSelectionFace, 0, top.index, body, 0}));
  move({20, 10, 10});
  EXPECT_EQ(app->hover, (SelectionItem{kSelectionFace, 0, side.index, body, 0}));
  app->automation = true;
  move({10, 10, 20});
  EXPECT_EQ(app->hover.index, side.index);
  app->automation = false;

  click({10, 10, 20}, {});
  click({20, 10, 10}, kShift);
  ASSERT_EQ(app->selection, (std::vector<SelectionItem>{{kSelectionFace, 0, top.index, body, 0},
                                                        {kSelectionFace, 0, side.index, body, 0}}));

  start_tool(*app, std::make_unique<FacePushTool>(), {tool_input("Plochy", {PickClass::Face}, true)});
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->inputs[0].picks.size(), 2u);
  EXPECT_TRUE(app->selection.empty());
  frame();
  test::wait_and_refresh(*app);
  frame();
  driver.press(Key::Enter);
  frame();
  test::wait_and_refresh(*app);
  EXPECT_FALSE(app->tool_session);
  ASSERT_EQ(app->real_document()->recipe.steps.size(), 2u);
  // 20 × 20 × 20 with its top and its +x side pushed out by 5: 25 × 20 × 25.
  EXPECT_NEAR(test::total_volume(*app->real_document()), 25.0 * 20.0 * 25.0, 1e-6);
}

TEST(ViewPointerSketch, AnOpenSketchTakesThePointerFromPicking) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  test::add_step_and_wait(*app, "Kvádr", test::cube_step(20, 0));
  const auto frame = [&](int n = 1) {
    for (int i = 0; i < n; ++i) {
      driver.frame(*app);
      driver.advance(1.0 / 60.0);
    }
  };
  frame(2);
  app->view.camera = new_tab_state().camera;
  app->view.camera.target = {10, 10, 10};
  app->view.camera.distance = 160;
  app->view.fit_request = false;
  frame();
  const ScreenPoint face =
      *project_to_screen(viewport_camera_matrices(app->view.camera, app->viewport), {10, 10, 20});
  driver.move_pointer(face[0], face[1]);
  frame();
  ASSERT_EQ(app->hover.kind, kSelectionFace);

  tools::sketch::create_sketch_on_plane(*app, doc::PlaneRef{doc::OriginPlane::xy});
  test::wait_and_refresh(*app);
  frame(2);
  ASSERT_TRUE(app->sketch_session);
  EXPECT_EQ(app->hover.kind, kSelectionNone);
  // A primary drag starts no rectangle.
  driver.set_button(0, true);
  frame();
  driver.move_pointer(face[0] + 40, face[1] + 30);
  frame();
  EXPECT_TRUE(std::holds_alternative<DragNone>(app->drag));
  driver.set_button(0, false);
  frame();
}

} // namespace
} // namespace kovra::app
