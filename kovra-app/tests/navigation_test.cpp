// Navigation of the 3D view through the App and the fake frame driver: drags and the wheel by
// each mouse preset, the navigation-bar modes, Escape and F6, looking at a face, and the view
// cube's faces, cells, clicks and drags.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/view/fit_area.hpp"
#include "kovra-app/src/view/navbar.hpp"
#include "kovra-app/src/view/navigation.hpp"
#include "kovra-app/src/view/viewcube.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {
namespace {

using platform::Key;
using platform::Modifiers;

using kovra::core::kPiF;
using test::kCtrl;
using test::kCtrlShift;
using test::kShift;

class Navigation : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;

  void SetUp() override {
    auto ctx = driver.creation_context();
    StartupArgs args;
    args.demo = *demo_mode_from_word("vyber");
    args.stl = KOVRA_APP_TESTDATA "/kostka.stl";
    app = std::make_unique<App>(ctx, args);
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    ASSERT_TRUE(app->startup_finished());
    app->user_settings.animate_camera = false;
    driver.move_pointer(start().x, start().y);
    frame();
    frame();
    ASSERT_FALSE(app->view.fit_request);
  }
  void frame() {
    driver.frame(*app);
    driver.advance(1.0 / 60.0);
  }
  // A point of the viewport away from the view cube and the navigation bar.
  ImVec2 start() const {
    const PanelRect& c = app->layout.central;
    return ImVec2(c.x + 400.0f, c.y + 120.0f); // clear of the model browser at the top left
  }
  // Presses the buttons at the start point, moves by (dx, dy) in one frame, releases.
  void drag(std::initializer_list<int> buttons, Modifiers mods, float dx, float dy) {
    driver.hold(mods);
    driver.move_pointer(start().x, start().y);
    for (int b : buttons)
      driver.set_button(b, true);
    frame();
    driver.move_pointer(start().x + dx, start().y + dy);
    frame();
    for (int b : buttons)
      driver.set_button(b, false);
    driver.move_pointer(start().x, start().y);
    frame();
    driver.hold({});
  }
};

enum class Moved { Nothing, Orbit, Pan, Zoom };

Moved what_moved(const OrbitCamera& before, const OrbitCamera& after) {
  if (after == before)
    return Moved::Nothing;
  if (after.yaw != before.yaw)
    return Moved::Orbit;
  if (after.distance != before.distance)
    return Moved::Zoom;
  return Moved::Pan;
}

TEST_F(Navigation, DragsByMousePreset) {
  struct Case {
    MousePreset preset;
    std::initializer_list<int> buttons; // 0 primary, 1 right, 2 middle
    Modifiers mods;
    Moved moved;
  };
  const Case cases[] = {
      {MousePreset::Fusion, {2}, {}, Moved::Pan},
      {MousePreset::Fusion, {2}, kCtrl, Moved::Pan},
      {MousePreset::Fusion, {2}, kShift, Moved::Orbit},
      {MousePreset::Fusion, {2}, kCtrlShift, Moved::Zoom},
      {MousePreset::Fusion, {1}, {}, Moved::Nothing},
      {MousePreset::Tinkercad, {1}, {}, Moved::Orbit},
      {MousePreset::Tinkercad, {1, 2}, {}, Moved::Pan},
      {MousePreset::Tinkercad, {2}, kShift, Moved::Pan},
      {MousePreset::Tinkercad, {2}, kCtrlShift, Moved::Zoom},
      {MousePreset::SolidWorks, {2}, {}, Moved::Orbit},
      {MousePreset::SolidWorks, {2}, kCtrl, Moved::Pan},
      {MousePreset::SolidWorks, {1}, {}, Moved::Nothing},
      {MousePreset::SolidWorks, {0}, {}, Moved::Nothing}, // primary drags select
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << static_cast<int>(c.preset) << " buttons "
                                    << c.buttons.size() << " shift " << c.mods.shift << " ctrl "
                                    << c.mods.ctrl);
    app->user_settings.mouse = c.preset;
    app->user_settings.camera_pivot = false;
    const OrbitCamera before = app->view.camera;
    drag(c.buttons, c.mods, 0.0f, 0.0f); // no movement, no change
    EXPECT_EQ(app->view.camera, before);
    drag(c.buttons, c.mods, 25.0f, 10.0f);
    const OrbitCamera after = app->view.camera;
    ASSERT_EQ(what_moved(before, after), c.moved);
    if (c.moved == Moved::Orbit) {
      EXPECT_FLOAT_EQ(after.yaw, before.yaw - 0.008f * 25.0f);
      EXPECT_FLOAT_EQ(after.pitch, before.pitch + 0.008f * 10.0f);
      EXPECT_EQ(after.target, before.target); // no pivot: about the target
    } else if (c.moved == Moved::Zoom) {
      EXPECT_NEAR(after.distance, before.distance * std::exp(0.005f * 10.0f), 1e-3f); // down: away
    }
    app->view.camera = before;
  }
}

TEST_F(Navigation, OrbitAboutThePointUnderThePress) {
  app->user_settings.mouse = MousePreset::SolidWorks;
  app->user_settings.camera_pivot = true;
  // Aim the view so that a body lies under the start point: the target on the first body.
  const BodyView& body = app->caches.bodies->front();
  Vec3f centre{0, 0, 0};
  for (const Vec3f& p : body.positions)
    centre = vadd(centre, vscale(p, 1.0f / static_cast<float>(body.positions.size())));
  app->view.camera.target = centre;
  app->view.camera.distance = 60.0f;
  const ImVec2 s = start();
  const PanelRect& c = app->layout.central;
  // Pan the target under the start point first (middle + Ctrl), then orbit from there.
  const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
  camera_pan(app->view.camera, s.x - cx, s.y - cy, c.h);
  const Ray ray = viewport_ray(app->view.camera, app->viewport, s.x, s.y);
  drag({2}, {}, 30.0f, -12.0f);
  ASSERT_TRUE(app->view.orbit_pivot) << "the press hit a body";
  const Vec3f pivot = *app->view.orbit_pivot;
  EXPECT_LT(std::abs(vdot(vsub(pivot, ray.origin), vnormalize(vcross(ray.direction, {0, 0, 1})))), 0.05f);
  // The pivot keeps its place on the screen.
  const Ray after = viewport_ray(app->view.camera, app->viewport, s.x, s.y);
  const Vec3f to_pivot = vsub(pivot, after.origin);
  const Vec3f off = vsub(to_pivot, vscale(after.direction, vdot(to_pivot, after.direction)));
  EXPECT_LT(std::sqrt(vdot(off, off)), 0.05f);

  // A primary drag leaves the pivot as it was; a middle drag over empty space clears it.
  drag({0}, {}, 5.0f, 0.0f);
  EXPECT_EQ(app->view.orbit_pivot, pivot);
  app->view.camera.target = {5000, 5000, 5000};
  drag({2}, {}, 5.0f, 0.0f);
  EXPECT_FALSE(app->view.orbit_pivot);
}

TEST_F(Navigation, WheelZoomByPreset) {
  struct Case {
    MousePreset preset;
    Modifiers mods;
    bool reverse;
    float steps;  // scroll points; the GUI reports notches of 50 points
    float factor; // of the distance; 1 = no zoom
  };
  const Case cases[] = {
      {MousePreset::Fusion, {}, false, 50.0f, std::exp(-0.0025f * 50.0f)}, // one notch
      {MousePreset::Fusion, {}, false, 40.0f, std::exp(-0.0025f * 40.0f)},
      {MousePreset::Tinkercad, {}, true, 40.0f, std::exp(0.0025f * 40.0f)},
      {MousePreset::SolidWorks, {}, false, 40.0f, 1.0f},
      {MousePreset::SolidWorks, kShift, false, -40.0f, std::exp(0.0025f * 40.0f)},
      {MousePreset::Fusion, {}, false, 4000.0f, 0.2f}, // one frame's factor stops at 0.2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << static_cast<int>(c.preset) << " steps " << c.steps);
    app->user_settings.mouse = c.preset;
    app->user_settings.reverse_zoom = c.reverse;
    // Over empty space far from every body: the zoom is about the target's plane.
    app->view.camera.target = {0, 0, 9000};
    const OrbitCamera before = app->view.camera;
    driver.hold(c.mods);
    driver.scroll(0.0f, c.steps / 50.0f);
    frame();
    driver.hold({});
    EXPECT_NEAR(app->view.camera.distance, before.distance * c.factor, 1e-2f);
    app->view.camera = before;
  }
  app->user_settings.reverse_zoom = false;
  app->user_settings.mouse = MousePreset::Fusion;
  // Horizontal scrolling counts when there is no vertical one; the distance never goes below 0.5.
  app->view.camera.distance = 0.6f;
  driver.scroll(6.0f, 0.0f);
  frame();
  EXPECT_FLOAT_EQ(app->view.camera.distance, 0.5f);
}

TEST_F(Navigation, BarModesEscapeAndF6) {
  nav_mode_click(*app, 1);
  EXPECT_EQ(app->nav_mode, 1);
  nav_mode_click(*app, 1);
  EXPECT_EQ(app->nav_mode, 0);
  nav_mode_click(*app, 1);
  nav_mode_click(*app, 2);
  EXPECT_EQ(app->nav_mode, 2);

  // A primary drag pans in mode 2, orbits (never about a pivot) in mode 1, zooms in mode 3.
  for (const auto& [mode, moved] : {std::pair{std::uint8_t{1}, Moved::Orbit},
                                    {std::uint8_t{2}, Moved::Pan},
                                    {std::uint8_t{3}, Moved::Zoom}}) {
    app->nav_mode = mode;
    const OrbitCamera before = app->view.camera;
    drag({0}, {}, 20.0f, 8.0f);
    EXPECT_EQ(what_moved(before, app->view.camera), moved) << int(mode);
  }

  app->selection.push_back(SelectionItem{0, 0, 1, 1, 0});
  driver.press(Key::Escape);
  frame();
  EXPECT_TRUE(app->selection.empty());
  EXPECT_EQ(app->nav_mode, 0);

  // F6 frames the visible bodies from the current direction at once (no animation).
  app->view.camera.target = {900, 0, 0};
  app->view.camera.distance = 9000.0f;
  const OrbitCamera far = app->view.camera;
  driver.press(Key::F6);
  frame();
  const OrbitCamera fitted = app->view.camera;
  EXPECT_EQ(fitted, camera_fit_visible(*app, far));
  EXPECT_EQ(fitted.yaw, far.yaw);
  EXPECT_LT(fitted.distance, 1000.0f);
  EXPECT_FALSE(app->view.transition);
  // Animated, it starts a transition that a wheel step drops.
  app->user_settings.animate_camera = true;
  app->view.camera = far;
  driver.press(Key::F6);
  frame();
  EXPECT_TRUE(app->view.transition);
  driver.scroll(0.0f, 1.0f);
  frame();
  EXPECT_FALSE(app->view.transition);
}

TEST_F(Navigation, LookAtTheSelectedFace) {
  // A body whose face 4 is the top z = 10 made of a big and a small triangle: the view centres on
  // the area-weighted centre, not on the average of the corners.
  BodyView b;
  b.id = 77;
  b.positions = {{0, 0, 10}, {30, 0, 10}, {0, 30, 10}, {30, 0, 10}, {31, 0, 10}, {30, 1, 10}, {0, 0, 0}};
  b.normals = std::vector<Vec3f>(b.positions.size(), {0, 0, 1});
  b.triangles = {0, 1, 2, 3, 4, 5, 0, 1, 6};
  b.face_ids = {4, 4, 9};
  app->caches.pick_bodies = std::make_shared<const std::vector<BodyView>>(std::vector<BodyView>{b});

  app->selection = {SelectionItem{1, 0, 4, 77, 0}}; // only an edge
  look_at_selected_face(*app);
  EXPECT_EQ(app->status, (StatusLine{"Pohled na: vyberte plochu", true}));
  app->selection = {SelectionItem{1, 0, 4, 77, 0}, SelectionItem{0, 0, 4, 77, 0}}; // an edge first
  const float distance = app->view.camera.distance;
  look_at_selected_face(*app);
  const OrbitCamera& c = app->view.camera;
  EXPECT_FLOAT_EQ(c.pitch, kPitchLimit);
  EXPECT_FLOAT_EQ(c.yaw, -1.5707964f);
  EXPECT_FLOAT_EQ(c.distance, distance);
  const float big = 450.0f, small = 0.5f;
  EXPECT_NEAR(c.target[0], (big * 10.0f + small * (91.0f / 3.0f)) / (big + small), 1e-3f);
  EXPECT_NEAR(c.target[1], (big * 10.0f + small * (1.0f / 3.0f)) / (big + small), 1e-3f);
  EXPECT_FLOAT_EQ(c.target[2], 10.0f);
  // A face without triangles, or a body not in the list: nothing happens.
  const OrbitCamera kept = app->view.camera;
  app->selection = {SelectionItem{0, 0, 5, 77, 0}};
  look_at_selected_face(*app);
  app->selection = {SelectionItem{0, 0, 4, 78, 0}};
  look_at_selected_face(*app);
  EXPECT_EQ(app->view.camera, kept);
}

TEST(ViewCube, FacesAndCells) {
  OrbitCamera cam;
  cam.yaw = kHomeYaw;
  cam.pitch = kHomePitch;
  std::vector<std::string_view> labels;
  for (const VisibleFace& f : cube_visible_faces(cam))
    labels.push_back(kCubeFaces[f.face].label);
  EXPECT_EQ(labels, (std::vector<std::string_view>{"HORNÍ", "PRAVÝ", "PŘEDNÍ"}));
  cam.yaw = -kPiF / 2;
  cam.pitch = 0.0f;
  const auto front = cube_visible_faces(cam);
  ASSERT_EQ(front.size(), 1u);
  EXPECT_EQ(kCubeFaces[front[0].face].label, "PŘEDNÍ");

  struct Case {
    std::size_t face;
    int i, j;
    Vec3f d;
    float yaw, pitch;
  };
  const float corner_pitch = std::asin(1.0f / std::sqrt(3.0f));
  const Case cases[] = {
      {4, 1, 1, {0, 0, 1}, -1.5707964f, kPitchLimit}, // centre of HORNÍ
      {0, 1, 1, {0, -1, 0}, -kPiF / 2, 0.0f},         // centre of PŘEDNÍ
      {0, 2, 2, {1, -1, 1}, -kPiF / 4, corner_pitch}, // top right corner of PŘEDNÍ
      {2, 0, 2, {1, -1, 1}, -kPiF / 4, corner_pitch}, // the same corner on PRAVÝ
      {4, 2, 0, {1, -1, 1}, -kPiF / 4, corner_pitch}, // and on HORNÍ
      {0, 1, 2, {0, -1, 1}, -kPiF / 2, kPiF / 4},     // top middle of PŘEDNÍ
      {4, 1, 0, {0, -1, 1}, -kPiF / 2, kPiF / 4},     // front middle of HORNÍ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " " << c.i << c.j);
    EXPECT_EQ(cube_cell_direction(c.face, c.i, c.j), c.d);
    OrbitCamera goal;
    camera_look_along(goal, cube_cell_direction(c.face, c.i, c.j));
    EXPECT_NEAR(goal.yaw, c.yaw, 1e-5f);
    EXPECT_NEAR(goal.pitch, c.pitch, 1e-5f);
  }
  // From the front the pointer over the centre of the widget is the centre cell of PŘEDNÍ;
  // outside the cube there is no cell.
  EXPECT_EQ(cube_cell_at(cam, ImVec2(100, 100), ImVec2(100, 100)), (CubeCell{0, 1, 1}));
  EXPECT_EQ(cube_cell_at(cam, ImVec2(100, 100), ImVec2(100 + 25, 100 - 25)), (CubeCell{0, 2, 2}));
  EXPECT_FALSE(cube_cell_at(cam, ImVec2(100, 100), ImVec2(100 + 40, 100)));
}

TEST(DisplayMenu, EveryShadingChoiceRedrawsTheOriginOnlyOnAChange) {
  struct Case {
    bool edges_before;
    const char* click;
    bool edges_after, origin_after, dirty;
  };
  for (const Case& c : {
           Case{true, "Stínované", false, false, true},
           Case{false, "Stínované", false, false, true},
           Case{false, "Stínované s viditelnými hranami", true, false, true},
           Case{true, "Stínované s viditelnými hranami", true, false, true},
           Case{true, "Počátek", true, true, true},
           Case{true, "Další volby v Předvolbách", true, false, false},
       }) {
    bool edges = c.edges_before, origin = false, dirty = false;
    platform::FakeFrameDriver driver(800, 600);
    test::LambdaApplication menu([&](platform::FrameContext& frame) {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
      display_settings_menu_ui(origin, edges, dirty, frame.fonts);
      ImGui::End();
    });
    driver.frame(menu);
    driver.frame(menu);
    const auto target = test::find_text(c.click);
    ASSERT_TRUE(target) << test::all_drawn_text();
    test::click_at(driver, menu, target->rect.centre(), 1);
    EXPECT_EQ(edges, c.edges_after) << c.click;
    EXPECT_EQ(origin, c.origin_after) << c.click;
    EXPECT_EQ(dirty, c.dirty) << c.click;
    // The hint is the small grey line.
    const auto hint = test::find_text("Další volby v Předvolbách");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->colour, IM_COL32(112, 116, 122, 255));
    ASSERT_NE(hint->font, nullptr);
    EXPECT_FLOAT_EQ(hint->font->FontSize, 11.0f);
  }
}

// A click that starts an animated camera move asks for the frames that show it: with the pointer
// held still nothing else brings the next frame. A view cube face, then the home button.
TEST_F(Navigation, AnAnimatedMoveStartedByAClickAsksForItsFrames) {
  app->user_settings.animate_camera = true;
  const ImVec2 centre(app->viewport.max_x - 130.0f + 60.0f + 6.0f,
                      app->viewport.min_y + 10.0f + 60.0f + 4.0f);
  struct Case {
    const char* name;
    ImVec2 at;
  };
  const Case cases[] = {
      {"PŘEDNÍ", cube_project(app->view.camera, centre, {0, -1, 0})},
      {"home", ImVec2(app->viewport.max_x - 120.0f, app->viewport.min_y + 20.0f)},
  };
  for (const Case& c : cases) {
    driver.move_pointer(c.at.x, c.at.y);
    frame();
    frame();
    driver.set_button(0, true);
    frame();
    driver.set_button(0, false);
    const OrbitCamera before = app->view.camera;
    driver.frame(*app);
    ASSERT_TRUE(app->view.transition) << c.name;
    EXPECT_EQ(app->view.camera, before) << c.name << ": the move runs in the frames after the click";
    EXPECT_LE(driver.repaint().deadline(), driver.time()) << c.name;
    for (int i = 0; i < 600 && app->view.transition; ++i)
      frame();
    ASSERT_FALSE(app->view.transition) << c.name;
  }
}

TEST_F(Navigation, ViewCubeClickTurnsTheViewAndADragOrbits) {
  const ImVec2 centre(app->viewport.max_x - 130.0f + 60.0f + 6.0f,
                      app->viewport.min_y + 10.0f + 60.0f + 4.0f);
  const OrbitCamera before = app->view.camera;
  // Click the middle of PŘEDNÍ as it shows from the current view.
  const ImVec2 p = cube_project(before, centre, {0, -1, 0});
  driver.move_pointer(p.x, p.y);
  frame();
  driver.set_button(0, true);
  frame();
  driver.set_button(0, false);
  frame();
  EXPECT_NEAR(app->view.camera.yaw, -kPiF / 2, 1e-5f);
  EXPECT_FLOAT_EQ(app->view.camera.pitch, 0.0f);
  EXPECT_EQ(app->view.camera.target, before.target);
  EXPECT_EQ(app->view.camera.distance, before.distance);

  // A drag on the cube orbits and stops a running transition without starting one.
  const OrbitCamera turned = app->view.camera;
  app->view.transition = CameraTransition{turned, turned, -1.0};
  driver.set_button(0, true);
  frame();
  driver.move_pointer(p.x + 20.0f, p.y);
  frame();
  frame();
  driver.set_button(0, false);
  frame();
  EXPECT_FALSE(app->view.transition);
  EXPECT_NEAR(app->view.camera.yaw, turned.yaw - 0.008f * 20.0f, 1e-5f);
}

// The free parts of a 1000 × 600 view beside covers as they lie: a full-height column, a browser
// in the top left corner that leaves the width below it, a browser and a panel in opposite top
// corners, covers outside the view, and covers that leave no part a third large.
TEST(FitAroundPanels, FreePartsOfTheView) {
  const ViewportRect view{0, 0, 1000, 600};
  struct Case {
    const char* name;
    std::vector<ViewportRect> covers;
    std::vector<ViewPart> parts;
  };
  const Case cases[] = {
      {"nothing", {}, {ViewPart{}}},
      {"outside", {{-300, 0, -10, 600}, {0, 700, 1000, 900}}, {ViewPart{}}},
      {"column", {{0, 0, 200, 600}}, {{0.2f, 0, 1, 1}}},
      {"corner", {{0, 0, 200, 300}}, {{0.2f, 0, 1, 1}, {0, 0.5f, 1, 1}}},
      {"reaching out", {{-50, -20, 200, 300}}, {{0.2f, 0, 1, 1}, {0, 0.5f, 1, 1}}},
      {"two corners",
       {{0, 0, 200, 300}, {700, 0, 1000, 400}},
       {{0.2f, 0, 0.7f, 1}, {0, 0.5f, 0.7f, 1}, {0, 400.0f / 600.0f, 1, 1}}},
      {"middle", {{100, 100, 900, 500}}, {ViewPart{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ViewPart> got = free_view_parts(view, c.covers);
    ASSERT_EQ(got.size(), c.parts.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x0, c.parts[i].x0) << i;
      EXPECT_FLOAT_EQ(got[i].y0, c.parts[i].y0) << i;
      EXPECT_FLOAT_EQ(got[i].x1, c.parts[i].x1) << i;
      EXPECT_FLOAT_EQ(got[i].y1, c.parts[i].y1) << i;
    }
  }
}

// Home with the fillet tool open frames the plate in a part of the view that no panel covers,
// with the data panel hidden and shown: its projected box lies clear of every panel as it lies.
TEST(FitAroundPanels, HomeWithTheFilletToolOpenKeepsThePlateClearOfThePanels) {
  for (const bool data_panel : {false, true}) {
    SCOPED_TRACE(data_panel);
    test::ToolDriver t;
    t.app().show_data_panel = data_panel;
    const doc::StepId sketch = t.add("Náčrt1", test::rect_sketch(80, 40));
    t.add("Vysunutí1", test::extrude_of(sketch, "10 mm"));
    t.command("fillet");
    t.frames(3);
    ASSERT_TRUE(t.app().tool_session);
    // The home button over the view cube's top left corner.
    const ViewportRect v = t.app().viewport;
    t.driver().move_pointer(v.max_x - 120.0f, v.min_y + 20.0f);
    t.frames(2);
    t.driver().set_button(0, true);
    t.frames(2);
    t.driver().set_button(0, false);
    t.frames(90); // the camera's move has ended
    EXPECT_NEAR(t.app().view.camera.yaw, kHomeYaw, 1e-5f);

    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    for (int i = 0; i < 8; ++i) {
      const auto p =
          t.screen_of(Vec3f{(i & 1) ? 80.0f : 0.0f, (i & 2) ? 40.0f : 0.0f, (i & 4) ? 10.0f : 0.0f});
      ASSERT_TRUE(p);
      min_x = std::min(min_x, (*p)[0]);
      max_x = std::max(max_x, (*p)[0]);
      min_y = std::min(min_y, (*p)[1]);
      max_y = std::max(max_y, (*p)[1]);
    }
    EXPECT_GE(min_x, v.min_x);
    EXPECT_LE(max_x, v.max_x);
    EXPECT_GE(min_y, v.min_y);
    EXPECT_LE(max_y, v.max_y);
    std::vector<const char*> panels{"browser", "command_panel"};
    if (data_panel)
      panels.push_back("data_panel");
    for (const char* name : panels) {
      const ImGuiWindow* w = ImGui::FindWindowByName(name);
      ASSERT_TRUE(w && w->WasActive) << name;
      const bool apart = max_x <= w->Pos.x || min_x >= w->Pos.x + w->Size.x || max_y <= w->Pos.y ||
                         min_y >= w->Pos.y + w->Size.y;
      EXPECT_TRUE(apart) << name << ": plate " << min_x << ".." << max_x << " × " << min_y << ".." << max_y
                         << ", panel at " << w->Pos.x << ", " << w->Pos.y << " size " << w->Size.x << " × "
                         << w->Size.y;
    }
    // Not shrunk into a corner either: the plate spans most of the width between the panels.
    const ImGuiWindow* browser = ImGui::FindWindowByName("browser");
    const ImGuiWindow* panel = ImGui::FindWindowByName("command_panel");
    EXPECT_GT(max_x - min_x, 0.6f * (panel->Pos.x - (browser->Pos.x + browser->Size.x)));
  }
}

} // namespace
} // namespace kovra::app
