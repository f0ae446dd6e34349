// A whole sketch made with the mouse and the keyboard through the fake frame driver on a real
// document, as a user makes it: the XY plane selected, "sketch", a rectangle and a circle drawn,
// three dimensions typed into the editor at their labels, "Dokončit náčrt"; then the sketch's
// region, the volume of its extrusion, one undo, and the dimension names after saving.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
using platform::Key;
using platform::Modifiers;

using test::kCommand;

// Each helper queues input on the driver and runs frames so the app takes it in, and sketch points
// reach the mouse through screen_of. session() dereferences the open sketch, so it and the helpers
// built on it may be used only between the start of the sketch and its finish.
class MouseSketch : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
  }

  doc::Document& document() { return *app->real_document(); }
  SketchSession& session() { return *app->sketch_session; }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  void settle() {
    // The recompute has to end first: the caches are refreshed from its result, and the frame then
    // draws from the caches.
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
    frames();
  }

  // The projection is rebuilt from the present camera and viewport for each call, so a click
  // follows the view. The height is held at 1 or more to keep the division defined. A point
  // without a screen position fails the test and yields (0, 0).
  ImVec2 screen_of(Vec2 p) {
    const ViewportRect& v = app->viewport;
    const Mat4 vp =
        camera_view_proj(app->view.camera, (v.max_x - v.min_x) / std::max(v.max_y - v.min_y, 1.0f));
    const auto s = sketch_to_screen(vp, v, session().plane, p);
    EXPECT_TRUE(s);
    return s ? ImVec2((*s)[0], (*s)[1]) : ImVec2();
  }
  void click(Vec2 p) { test::click_at(driver, *app, screen_of(p), 1); }
  // A key with the pointer resting over the view.
  void key(Key k, Modifiers m = {}) {
    driver.press(k, m);
    frames();
  }
  // The editor at the new dimension's label: its text replaced, then Enter.
  void type_value(const std::string& value) {
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(session().dim_editor) << value;
    // One frame draws the editor before the keys arrive. Select-all then makes the typed text
    // replace the measured value instead of joining it.
    frames();
    key(Key::A, kCommand);
    driver.type(value);
    frames();
    key(Key::Enter);
    frames();
    ASSERT_FALSE(session().dim_editor);
    EXPECT_FALSE(session().message) << *session().message;
  }
  // The draw list tells the palette's texts from the same words drawn in other windows. The first
  // exact match is clicked.
  void click_palette(std::string_view text) {
    const ImGuiWindow* w = ImGui::FindWindowByName("sk_palette");
    ASSERT_TRUE(w);
    for (const test::DrawnText& t : test::drawn_texts())
      if (t.list == w->DrawList && t.text == text) {
        test::click_at(driver, *app, t.rect.centre(), 1);
        return;
      }
    ADD_FAILURE() << text;
  }

  // Declared before the app, so it is destroyed after the app that was made with it.
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(MouseSketch, ADimensionedPlateWithAHole) {
  const std::size_t steps_before = doc::doc_committed_recipe(document()).steps.size();
  app->selection = {SelectionItem{kSelectionOrigin, 4, 0, 0, 0}};
  app->panel_actions.push_back(RunCommand{"sketch"});
  // Waits at most 200 frames for the session to open and the camera to stop. Clicks are computed
  // from the camera, so one made during the transition would miss its point.
  for (int i = 0; i < 200 && (!app->sketch_session || app->view.transition); ++i)
    frames();
  ASSERT_TRUE(app->sketch_session);
  ASSERT_FALSE(app->view.transition);
  // Copied now, because the session is gone once the sketch is finished.
  const doc::StepId step = session().step;
  driver.move_pointer((app->viewport.min_x + app->viewport.max_x) / 2, app->viewport.max_y - 80);
  frames(2);

  key(Key::R);
  ASSERT_EQ(session().tool.kind, SketchToolKind::Rect2);
  click({0, 0});
  // Drawn as 37 × 18 on purpose unlike the typed 40 and 20, so the final size can come only from
  // the dimensions.
  click({37, 18});

  key(Key::D);
  ASSERT_EQ(session().tool.kind, SketchToolKind::Dimension);
  click({10, 0});
  click({18, -8});
  type_value("40");
  key(Key::D);
  // Picks the right side at x = 40, where the first dimension has moved it from 37.
  click({40, 5});
  click({48, 9});
  type_value("20");

  key(Key::C);
  click({20, 10});
  // Radius 4 about the middle of the 40 × 20 plate. The pick at (16, 10) below is therefore on the
  // circle, and the typed 10 is its diameter.
  click({24, 10});
  key(Key::D);
  click({16, 10});
  click({31, 14});
  type_value("10");
  EXPECT_TRUE(session().solve.dof_known);

  click_palette("Dokončit náčrt");
  ASSERT_FALSE(app->sketch_session);
  settle();

  const doc::Recipe& recipe = doc::doc_committed_recipe(document());
  ASSERT_EQ(recipe.steps.size(), steps_before + 1);
  // The result is read through a pointer obtained from *out, so out stays in scope while the
  // profiles are used.
  const doc::COutPtr out = doc::doc_step_result(document(), step);
  const eval::CSketch* result = out ? eval::step_output_sketch(*out) : nullptr;
  ASSERT_TRUE(result);
  // The plate with its hole, and the disc the circle closes.
  ASSERT_EQ(result->profiles.size(), 2u);
  // Found by its two loops, outline and hole, so the order of the profiles does not matter.
  const auto plate =
      std::ranges::find_if(result->profiles, [](const sk::CProfile& p) { return p.loops.size() == 2; });
  ASSERT_NE(plate, result->profiles.end());
  const sk::CProfile& region = *plate;
  // The limits start inverted so that the first point replaces them. Only the extent is checked,
  // not where the plate lies.
  double lo_x = 1e9, lo_y = 1e9, hi_x = -1e9, hi_y = -1e9;
  for (const sk::CSeg& seg : region.loops[0]) {
    const auto* line = std::get_if<sk::CSegLine>(&seg);
    ASSERT_TRUE(line);
    for (const Vec2 p : {line->a, line->b}) {
      lo_x = std::min(lo_x, p.x), lo_y = std::min(lo_y, p.y);
      hi_x = std::max(hi_x, p.x), hi_y = std::max(hi_y, p.y);
    }
  }
  EXPECT_NEAR(hi_x - lo_x, 40.0, 1e-9);
  EXPECT_NEAR(hi_y - lo_y, 20.0, 1e-9);
  ASSERT_EQ(region.loops[1].size(), 1u);
  const auto* hole = std::get_if<sk::CSegCircle>(&region.loops[1][0]);
  ASSERT_TRUE(hole);
  EXPECT_NEAR(hole->r, 5.0, 1e-9);

  // The plate extruded 10 mm through the real evaluator.
  doc::Extrude extrude = test::extrude_of(step, "10 mm");
  // Extrudes the plate's region alone. With the disc included the volume would be 8000 instead of
  // about 7214.6.
  std::get<doc::ProfileSketch>(extrude.profile).regions = {eval::region_display_data(region)};
  const auto solid = doc_add_step(*app, "Vysunutí", std::move(extrude));
  ASSERT_TRUE(solid);
  settle();
  const double truth = 40.0 * 20.0 * 10.0 - std::numbers::pi * 25.0 * 10.0;
  EXPECT_LT(std::abs(test::body_volume(document(), *solid) - truth) / truth, 1e-6);
  // Takes back the extrusion, so that the last undo of the test meets the sketch.
  ASSERT_TRUE(doc::doc_undo(document()));
  settle();

  // Saved and opened again, the sketch carries its three dimensions by their names.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kovra_mouse_sketch_" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".kovra");
  ASSERT_TRUE(save_document_file(document(), path));
  auto reopened = open_document_file(path, eval::make_step_evaluator(0.05));
  // Removed before the result is checked, so a failed opening leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(reopened) << reopened.error();
  const doc::Step* saved = doc::recipe_step_by_id(doc::doc_committed_recipe(**reopened), step);
  ASSERT_TRUE(saved);
  std::vector<std::string> names;
  for (const doc::SketchDim& d : std::get<doc::Sketch>(saved->kind).dims)
    names.push_back(d.name);
  // Numbered in the order they were made: width, height, diameter.
  EXPECT_EQ(names, (std::vector<std::string>{"d1", "d2", "d3"}));

  // One undo takes the whole sketch away.
  ASSERT_TRUE(doc::doc_undo(document()));
  settle();
  EXPECT_FALSE(doc::recipe_step_by_id(doc::doc_committed_recipe(document()), step));
  EXPECT_EQ(doc::doc_committed_recipe(document()).steps.size(), steps_before);
}

} // namespace
} // namespace kovra::app::tools::sketch
