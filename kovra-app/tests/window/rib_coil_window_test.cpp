// A cup with a rib across its pocket and a coil beside it, both made with their tools, saved and
// opened by the real App in a real window: the captured picture shows the cup's grey with the rib
// and the helix at x = 60; the coil reopened by the timeline's editor shows its tool's rows. And a
// plate with a sketch text raised on it by the emboss tool, reopened in that tool.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/coil.hpp"
#include "kovra-app/src/tools/model/emboss.hpp"
#include "kovra-app/src/tools/model/rib.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

using test::rgb_at;

// The cup (40 × 40 × 20 with a 30 × 30 pocket from z 5), a line on XZ at z 15 across it grown
// into a rib with the rib tool, and a coil of five turns about the z axis through (60, 0).
void save_cup_and_coil(const std::filesystem::path& design) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  const doc::StepId block =
      test::add_step_and_wait(*app, "Kvádr1", test::box_step(40, 40, 20, {-20, -20, 0}));
  auto pocket = std::get<doc::Primitive>(test::box_step(30, 30, 15, {-15, -15, 5}));
  pocket.operation = doc::Operation::cut;
  pocket.targets = {doc::BodyId{block, 0}};
  test::add_step_and_wait(*app, "Kvádr2", pocket);
  sketch::SketchData data;
  ASSERT_TRUE(sketch::sketch_add_line_points(data, {-10, 15}, {10, 15}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xz};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  test::add_step_and_wait(*app, "Náčrt1", s);

  app->selection = {test::body_item({block, 0})};
  m::rib_command(*app);
  ASSERT_TRUE(app->tool_session);
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);

  m::coil_command(*app);
  ASSERT_TRUE(app->tool_session);
  auto* coil = dynamic_cast<m::CoilTool*>(app->tool_session->tool.get());
  ASSERT_TRUE(coil);
  coil->center_x.text = "60 mm";
  coil->kind = doc::CoilKind::revolutions_pitch;
  coil->pitch.text = "5 mm";
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);

  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 5u);
  const double cup = 40 * 40 * 20 - 30 * 30 * 15 + 2 * 30 * 10;
  const double helix = 5 * 2 * std::numbers::pi * 10 * std::numbers::pi;
  EXPECT_NEAR(test::total_volume(d), cup + helix, (cup + helix) * 1e-4);
  app_save_document(*app, design);
}

TEST(RibCoilWindow, TheSavedCupAndCoilOpenInTheViewAndTheCoilReopens) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_rib_coil_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "rib_coil.kovra";
  ASSERT_NO_FATAL_FAILURE(save_cup_and_coil(design));

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<ScreenPoint> on_rim;
  ViewportRect view;
  std::vector<std::string> panel;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "rib_coil.png";
  run.capture_frame = 40;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    view = app.viewport;
    on_rim = project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport),
                               Vec3f{-17.5f, 0.0f, 20.0f});
    // As a double click on the coil's timeline box does.
    // Once the opened design is shown (a loaded machine may still be computing at frame 20), and
    // the capture 20 frames later.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      edit_step(app, 4);
      acted = true;
      run.capture_frame = f.frame_index + 20;
    }
    // What the panel shows in the settled frames just before the capture, the last of them kept.
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      panel.clear();
      if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"))
        for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          panel.push_back(t.text);
    }
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(on_rim);
  const int x = static_cast<int>(std::lround((*on_rim)[0]));
  const int y = static_cast<int>(std::lround((*on_rim)[1]));
  EXPECT_GT(x, view.min_x);
  EXPECT_LT(x, view.max_x);
  // The cup's steel grey: neutral and darker than the background.
  const auto rim = rgb_at(*image, x, y);
  EXPECT_LT(std::abs(rim[0] - rim[2]), 12) << run.png;
  EXPECT_LT(rim[1], 215) << run.png;
  for (const char* text : {"Upravit šroubovici", "Rovina počátku", "XY", "Střed X", "60 mm", "Průměr", "Typ",
                           "Otáčky a stoupání", "Otáčky", "Stoupání", "5 mm", "Úhel", "Průřez", "Kruh",
                           "Poloha průřezu", "Na středu", "Velikost průřezu", "Operace"})
    EXPECT_NE(std::ranges::find(panel, text), panel.end()) << text << " in " << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_rib_coil_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(design, std::filesystem::temp_directory_path() / "kovra_rib_coil_window.kovra",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_RIB_COIL_WINDOW"))
    std::filesystem::remove_all(dir);
}

// A 60 × 30 × 5 plate and "Kovra" 10 high in a sketch just above it, raised 1 mm with the emboss
// tool from the plate's top; the volume it adds.
void save_plate_with_text(const std::filesystem::path& design, double& added) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  const doc::StepId plate = test::add_step_and_wait(*app, "Kvádr1", test::box_step(60, 30, 5));
  sketch::SketchData data;
  data.texts.push_back(sketch::SkText{{8, 10}, 10, 0, "Kovra", "DejaVuSans"});
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::PlaneExplicit{{"0", "0", "6"}, {"0", "0", "1"}}};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  const doc::StepId text = test::add_step_and_wait(*app, "Náčrt1", s);

  m::emboss_command(*app);
  ASSERT_TRUE(app->tool_session);
  auto& inputs = app->tool_session->inputs;
  inputs[m::kEmbossProfileSlot].picks = {SelectionItem{kSelectionSketch, 0, 0, text, 0}};
  inputs[m::kEmbossFaceSlot].picks = {doc_face_by_normal(*app, plate, 0, {0, 0, 1}, true, 5)};
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);
  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  added = test::total_volume(d) - 60 * 30 * 5;
  app_save_document(*app, design);
}

TEST(RibCoilWindow, TextRaisedOnAPlateReopensInTheEmbossTool) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_emboss_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "emboss.kovra";
  double added = 0.0;
  ASSERT_NO_FATAL_FAILURE(save_plate_with_text(design, added));
  // Five letters 10 high raise some material, less than their 1 mm deep bounding strip holds.
  EXPECT_GT(added, 20.0);
  EXPECT_LT(added, 45.0 * 10.0 * 1.0);

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::vector<std::string> panel;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "emboss.png";
  run.capture_frame = 40;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Once the opened design is shown (a loaded machine may still be computing at frame 20), and
    // the capture 20 frames later.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      edit_step(app, 2);
      acted = true;
      run.capture_frame = f.frame_index + 20;
    }
    // What the panel shows in the settled frames just before the capture, the last of them kept.
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      panel.clear();
      if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"))
        for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          panel.push_back(t.text);
    }
  };
  // The window stays open until a settled frame has read the panel: on a loaded machine the
  // frames around the capture can all still wait for the tool's preview.
  std::optional<std::chrono::steady_clock::time_point> captured_at;
  run.keep_open = [&](App&) {
    if (!captured_at)
      captured_at = std::chrono::steady_clock::now();
    return panel.empty() && std::chrono::steady_clock::now() - *captured_at < kovra::test::kStateWait;
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  for (const char* text :
       {"Upravit vytlačení", "Profil nebo text (náčrt)", "Plocha", "Efekt", "Vyvýšení", "Hloubka", "1 mm",
        "Vodorovný posun", "Svislý posun", "Úhel otočení", "0 deg", "Obrátit normálu"})
    EXPECT_NE(std::ranges::find(panel, text), panel.end()) << text << " in " << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_emboss_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_RIB_COIL_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
