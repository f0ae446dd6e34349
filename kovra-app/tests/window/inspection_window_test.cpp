// What the section cut, the preferences window and the inspection marks look like in a real
// window: the start action "rez" with the hatched caps of the demo block and cylinder, the start
// action "predvolby" with the window at the view's bottom right, and a centre-of-mass marker with
// a measured distance over a real box. Pixel probes at the projections of known points.

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using test::count_near;
using test::exactly;
using test::hatch_fill;
using test::hatch_line;

using Folder = test::ShotFolder;

TEST(InspectionWindow, TheSectionStartShowsTheHatchedCapsOfTheBlockAndTheCylinder) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_section_shot_");
  ViewportMatrices m;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("rez");
  run.startup.iconpack = "-";
  run.png = f.dir / "rez.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  // The cut lies in y = 0 through the block (x −70…−30) and the cylinder (radius 15 about the
  // z axis), both 40 high: the middles of their caps.
  for (const Vec3f& cap : {Vec3f{-50, 0, 20}, Vec3f{0, 0, 20}}) {
    const auto at = project_to_screen(m, cap);
    ASSERT_TRUE(at);
    EXPECT_GT(count_near(*image, *at, 6, hatch_fill), 40) << run.png << " at " << cap[0];
    EXPECT_GT(count_near(*image, *at, 6, hatch_line), 10) << run.png << " at " << cap[0];
  }
}

TEST(InspectionWindow, ThePreferencesStartShowsTheWindowAtTheViewsCorner) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_prefs_shot_");
  ViewportRect view;
  ImVec2 corner{};
  std::vector<std::string> texts;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word("predvolby");
  run.startup.iconpack = "-";
  run.png = f.dir / "predvolby.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    // Before the frame draws anything the window's list still holds the last frame's drawing.
    view = app.viewport;
    if (const ImGuiWindow* w = ImGui::FindWindowByName("PŘEDVOLBY###settings_window"); w && w->WasActive) {
      corner = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
      texts.clear();
      for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
        texts.push_back(t.text);
    }
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  EXPECT_FLOAT_EQ(corner.x, view.max_x - 12.0f);
  EXPECT_FLOAT_EQ(corner.y, view.max_y - 48.0f);
  for (std::string_view row :
       {"PŘEDVOLBY", "Sada ikon", "Mřížka", "Viditelné hrany", "Animovat přechody pohledu", "Ovládání myši",
        "Obrátit směr zoomu", "Otáčet kolem bodu pod kurzorem", "Automaticky natočit pohled na náčrt",
        "Úchyty v pohledu", "Krok přichycení"})
    EXPECT_NE(std::ranges::find(texts, row), texts.end()) << row;
  // The demo model is drawn: its grey faces fill the middle of the view.
  const ScreenPoint mid{(view.min_x + view.max_x) / 2, (view.min_y + view.max_y) / 2};
  EXPECT_GT(count_near(*image, mid, 20,
                       [](const Rgb& c) { return c[0] > 120 && c[0] < 200 && std::abs(c[0] - c[2]) < 12; }),
            200)
      << run.png;
  // The selected gear's light blue under the window.
  EXPECT_GT(count_near(*image, {view.max_x - 38.0f, view.max_y - 22.0f}, 1, exactly({198, 220, 246})), 0)
      << run.png;
}

TEST(InspectionWindow, ACentreOfMassMarkerAndAMeasureLabelOverARealBox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_inspection_shot_");
  ViewportMatrices m;
  bool built = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = f.dir / "inspection.png";
  run.capture_frame = 50;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!app.startup_finished())
      return;
    if (!built) {
      built = true;
      const doc::StepId box = test::add_step_and_wait(app, "Kvádr", test::box_step(60, 20, 10));
      doc::doc_set_analyses(*app.real_document(),
                            {doc::CenterOfMassAnalysis{"Těžiště", true, {doc::BodyId{box, 0}}, 0.0}});
      app.measure_result.points = std::pair{Vec3d{0, 0, 0}, Vec3d{60, 0, 0}};
      app.view.fit_request = true;
    }
    // As the measure tool's panel does while it is open.
    app.measure_result.stamp = app.frame_counter;
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(built);
  const auto centre = project_to_screen(m, {30, 10, 5});
  ASSERT_TRUE(centre);
  // The marker: white and dark quarters inside its radius of 8.
  EXPECT_GT(count_near(*image, *centre, 6, exactly({255, 255, 255})), 20) << run.png;
  EXPECT_GT(count_near(*image, *centre, 6, exactly({32, 36, 42})), 20) << run.png;
  // The label's blue box 14 points above the middle of the measured segment, with white text.
  const auto a = project_to_screen(m, {0, 0, 0}), b = project_to_screen(m, {60, 0, 0});
  ASSERT_TRUE(a && b);
  const ScreenPoint label{((*a)[0] + (*b)[0]) / 2, ((*a)[1] + (*b)[1]) / 2 - 14};
  EXPECT_GT(count_near(*image, label, 8, exactly({10, 122, 216})), 60) << run.png;
  EXPECT_GT(count_near(*image, label, 8, [](const Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }),
            5)
      << run.png;
}

} // namespace
} // namespace kovra::app
