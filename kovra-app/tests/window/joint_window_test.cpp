// A bar joined to a plate by a revolute joint turned by 90 degrees, saved, and opened by the real
// App in a real window: the captured picture shows the bar across the plate where the joint
// turned it, and nothing where the bar stood before it was joined.

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/joint.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

using test::rgb_at;

TEST(JointWindow, TheTurnedBarLiesAcrossThePlate) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_joint_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "joint.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    App& a = *app;
    const doc::StepId plate = test::add_step_and_wait(a, "Deska", test::box_step(40, 40, 5));
    const doc::StepId bar = test::add_step_and_wait(a, "Rameno", test::box_step(30, 6, 4, {0, 60, 0}));
    doc::Document& d = *a.real_document();
    const doc::CompId base = *doc::doc_add_component(d, "Základ", std::nullopt);
    const doc::CompId arm = *doc::doc_add_component(d, "Rameno", std::nullopt);
    ASSERT_TRUE(doc::doc_set_body_component(d, {plate, 0}, base));
    ASSERT_TRUE(doc::doc_set_body_component(d, {bar, 0}, arm));
    test::wait_and_refresh(a);
    e::joint_command(a);
    ASSERT_TRUE(a.tool_session);
    auto& tool = dynamic_cast<e::JointTool&>(*a.tool_session->tool);
    tool.motion = doc::JointMotion::revolute;
    tool.rows.kind = doc::JointMotion::revolute;
    e::joint_sync_motion_rows(tool.rows);
    tool.rows.values[0].text = "90";
    a.tool_session->inputs[0].picks = {doc_face_by_normal(a, bar, 0, {0, 0, -1}, true, 0)};
    a.tool_session->inputs[1].picks = {doc_face_by_normal(a, plate, 0, {0, 0, 1}, true, 5)};
    end_tool_session(a, true);
    ASSERT_FALSE(a.tool_session) << (a.status ? a.status->text : "");
    test::wait_and_refresh(a);
    ASSERT_EQ(d.recipe.steps.size(), 3u);
    app_save_document(a, design);
  }

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::vector<std::optional<ScreenPoint>> on_bar, off_bar;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "joint.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
    // The turned bar spans x 17..23, y 5..35 on top of the plate (z 5..9): points of its top face
    // near both ends. Where it stood before the joint, out beside the plate: background.
    on_bar = {project_to_screen(m, Vec3f{20, 8, 9}), project_to_screen(m, Vec3f{20, 32, 9})};
    off_bar = {project_to_screen(m, Vec3f{15, 63, 2}), project_to_screen(m, Vec3f{5, 63, 2})};
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  const auto pixel = [&](const std::optional<ScreenPoint>& p) {
    EXPECT_TRUE(p);
    const int x = static_cast<int>(std::lround((*p)[0]));
    const int y = static_cast<int>(std::lround((*p)[1]));
    EXPECT_GT(x, view.min_x);
    EXPECT_LT(x, view.max_x);
    return rgb_at(*image, x, y);
  };
  ASSERT_EQ(on_bar.size(), 2u);
  for (const auto& p : on_bar) {
    // A body's grey: neutral and darker than the background.
    const auto body = pixel(p);
    EXPECT_LT(std::abs(body[0] - body[2]), 12) << run.png;
    EXPECT_LT(body[1], 215) << run.png;
  }
  for (const auto& p : off_bar)
    EXPECT_GT(pixel(p)[1], 215) << run.png;
  if (const char* keep = std::getenv("KOVRA_KEEP_JOINT_WINDOW")) {
    std::filesystem::copy_file(design, std::filesystem::path(keep) / "joint.kovra",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(run.png, std::filesystem::path(keep) / "joint.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
