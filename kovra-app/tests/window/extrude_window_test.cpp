// An extrusion made with the extrude tool, saved, and opened by the real App in a real window:
// the captured picture shows the prism (the body's grey where its centre projects) over the
// view's light background (at the view's corner).

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using test::rgb_at;

TEST(ExtrudeWindow, TheSavedPrismOpensInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_extrude_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "extrude.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(20, 10));
    tools::model::extrude_command(*app);
    ASSERT_TRUE(app->tool_session);
    tools::model::extrude_tool_with_distance(*app, "12.5", doc::Operation::new_body);
    end_tool_session(*app, true);
    test::wait_and_refresh(*app);
    ASSERT_EQ(app->real_document()->recipe.steps.size(), 2u);
    EXPECT_NEAR(test::total_volume(*app->real_document()), 2500.0, 1e-6);
    app_save_document(*app, design);
  }

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<ScreenPoint> centre;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "extrude.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    // The top face's centre: the X pointer rests at the screen's centre, over the front face, which
    // the view highlights as hovered.
    centre = project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), Vec3f{10, 5, 12.5f});
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(centre);
  const int cx = static_cast<int>(std::lround((*centre)[0]));
  const int cy = static_cast<int>(std::lround((*centre)[1]));
  ASSERT_GT(cx, view.min_x);
  ASSERT_LT(cx, view.max_x);
  // The body's steel grey: neutral and darker than the background.
  const auto body = rgb_at(*image, cx, cy);
  EXPECT_LT(std::abs(body[0] - body[2]), 12) << run.png;
  EXPECT_LT(body[1], 215) << run.png;
  // The corner of the view: the light background.
  const auto corner = rgb_at(*image, static_cast<int>(view.min_x) + 4, static_cast<int>(view.min_y) + 4);
  EXPECT_GT(corner[1], 215) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_extrude_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_EXTRUDE_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
