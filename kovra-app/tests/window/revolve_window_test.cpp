// A ring made with the revolve tool beside a cone, saved, and opened by the real App in a real
// window: the captured picture shows the ring's grey on its top face and the view's light
// background through its hole, and the cone's grey beside it; reopened, the ring shows the revolve
// tool's rows and the cone the step editor's.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/revolve.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::app {
namespace {

using test::rgb_at;

// The rectangle u 20…25, v 0…5 on XZ: turned about Z, a flat ring whose hole (radius 20) is four
// times as wide as the ring is high, so a view from above sees through it.
doc::Sketch ring_profile() {
  sketch::SketchData data;
  EXPECT_TRUE(sketch::sketch_add_rect_lines(data, {20, 0}, {25, 5}));
  doc::Sketch s;
  s.plane = doc::PlaneRef{doc::OriginPlane::xz};
  s.data = doc::SketchJson(sketch::sketch_data_to_json(data));
  return s;
}

doc::Primitive cone_at(double x) {
  doc::Primitive p;
  p.shape = doc::PrimCone{"20", "10", "30"};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {doc::ExprText{fmt::format("{}", x)}, doc::ExprText{"0"}, doc::ExprText{"0"}};
  p.operation = doc::Operation::new_body;
  return p;
}

// The ring (a full turn about Z) and a cone at x = 60, saved; the height of the ring's top.
void save_ring_and_cone(const std::filesystem::path& design, double& ring_top) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  test::add_step_and_wait(*app, "Náčrt1", ring_profile());
  tools::model::revolve_command(*app);
  ASSERT_TRUE(app->tool_session);
  auto* tool = dynamic_cast<tools::model::RevolveTool*>(app->tool_session->tool.get());
  ASSERT_TRUE(tool);
  tool->axis = {ui::RevolveAxisChoice::Kind::z, 0};
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);
  test::add_step_and_wait(*app, "Kužel", cone_at(60));
  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  const double ring = std::numbers::pi * (25.0 * 25.0 - 20.0 * 20.0) * 5.0;
  const double cone = 1750.0 * std::numbers::pi;
  EXPECT_NEAR(test::total_volume(d), ring + cone, (ring + cone) * 1e-6);
  // The sketch's v may run along +Z or −Z: the ring's top is where its box ends above.
  const auto it = d.bodies.find(doc::BodyId{d.recipe.steps[1].id, 0});
  ASSERT_NE(it, d.bodies.end());
  const auto* solid = std::get_if<eval::ExactSolid>(eval::body_geom_ref(it->second.body));
  ASSERT_TRUE(solid);
  const auto box = occt::shape_bounding_box_tight(solid->shape_unchecked());
  ASSERT_EQ(box.size(), 6u);
  ring_top = box[5];
  app_save_document(*app, design);
}

TEST(RevolveWindow, TheSavedRingAndConeOpenInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_revolve_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "revolve.kovra";
  double ring_top = 0.0;
  ASSERT_NO_FATAL_FAILURE(save_ring_and_cone(design, ring_top));

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<ScreenPoint> on_ring, in_hole, on_cone;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "revolve.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
    const float top = static_cast<float>(ring_top);
    // The middle of the ring's top face on the side away from the cone, the hole's centre at
    // half the ring's height, and the centre of the cone's top (the X pointer rests at the
    // screen's centre, over the cone's side, which the view highlights as hovered).
    on_ring = project_to_screen(m, Vec3f{-22.5f, 0.0f, top});
    in_hole = project_to_screen(m, Vec3f{0.0f, 0.0f, top - 2.5f});
    on_cone = project_to_screen(m, Vec3f{60.0f, 0.0f, 30.0f});
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(on_ring && in_hole && on_cone);
  const auto at = [&](const ScreenPoint& p) {
    const int x = static_cast<int>(std::lround(p[0]));
    const int y = static_cast<int>(std::lround(p[1]));
    EXPECT_GT(x, view.min_x);
    EXPECT_LT(x, view.max_x);
    return rgb_at(*image, x, y);
  };
  // The bodies' steel grey: neutral and darker than the background.
  for (const auto& p : {*on_ring, *on_cone}) {
    const auto body = at(p);
    EXPECT_LT(std::abs(body[0] - body[2]), 12) << run.png;
    EXPECT_LT(body[1], 215) << run.png;
  }
  // Through the hole: the light background.
  EXPECT_GT(at(*in_hole)[1], 215) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_revolve_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(design, std::filesystem::temp_directory_path() / "kovra_revolve_window.kovra",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_REVOLVE_WINDOW"))
    std::filesystem::remove_all(dir);
}

TEST(RevolveWindow, TheRingReopenedShowsTheToolsRows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_revolve_panel_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "revolve.kovra";
  double ring_top = 0.0;
  ASSERT_NO_FATAL_FAILURE(save_ring_and_cone(design, ring_top));

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::vector<std::string> panel;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "revolve_panel.png";
  run.capture_frame = 40;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // As a double click on the revolution's timeline box does; then the angle rows shown. Once the
    // opened design is shown (a loaded machine may still be computing at frame 20), and the
    // capture 20 frames later.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      edit_step(app, 1);
      if (app.tool_session)
        if (auto* tool = dynamic_cast<tools::model::RevolveTool*>(app.tool_session->tool.get())) {
          tool->full_turn = false;
          tool->symmetric = true;
        }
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
  for (const char* text : {"Upravit rotaci", "Profil", "Osa (hrana, osa, čára)", "Cílová tělesa", "Osa",
                           "Osa Z", "Rozsah", "Úhel", "180 deg", "Symetricky", "Operace", "Nové těleso"})
    EXPECT_NE(std::ranges::find(panel, text), panel.end()) << text << " in " << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_revolve_panel.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_REVOLVE_WINDOW"))
    std::filesystem::remove_all(dir);
}

// The cone of the same design reopened by a double click goes to the step editor (no tool of
// its own yet): its name, numbers and suppression as rows.
TEST(RevolveWindow, TheConeReopensInTheStepEditor) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_step_editor_panel_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "revolve.kovra";
  double ring_top = 0.0;
  ASSERT_NO_FATAL_FAILURE(save_ring_and_cone(design, ring_top));

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::vector<std::string> panel;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "step_editor_panel.png";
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
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  for (const char* text : {"Upravit: Kužel", "Název", "Kužel", "Dolní průměr", "20", "Horní průměr", "10",
                           "Výška", "30", "Poloha X", "60", "Poloha Y", "Poloha Z", "Potlačit"})
    EXPECT_NE(std::ranges::find(panel, text), panel.end()) << text << " in " << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_step_editor_panel.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_REVOLVE_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
