// The insert drawing tool in a real window: an SVG logo (a 40 × 20 plate with a round hole and the
// outline of an L) open in the tool, its summary in the command panel and its sketch previewed on
// XY; then the logo's outer region extruded, saved and opened, the plate drawn in the body's grey
// with the view's background seen through the hole.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/insert/drawing.hpp"
#include "kovra-app/src/tools/model/extrude.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

constexpr std::string_view kLogo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm" viewBox="0 0 40 20">)"
    R"(<rect width="40" height="20"/><circle cx="10" cy="10" r="4"/>)"
    R"(<polygon points="22,4 26,4 26,12 32,12 32,16 22,16"/></svg>)";

struct ShotDir {
  std::filesystem::path path;
  explicit ShotDir(std::string_view name) {
    path =
        std::filesystem::temp_directory_path() / fmt::format("kovra_drawing_window_{}_{}", name, ::getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "assets");
    std::filesystem::create_directories(path / "out");
    std::ofstream(path / "logo.svg") << kLogo;
    ::setenv("KOVRA_ASSETS", (path / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  ~ShotDir() {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_DRAWING_SHOTS"))
      std::filesystem::remove_all(path);
  }
};

bool dark(const std::array<int, 3>& c) {
  return c[0] + c[1] + c[2] < 3 * 150;
}

TEST(DrawingWindow, TheToolShowsItsSummaryOverThePreviewedDrawing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ShotDir dir("tool");
  ViewportMatrices m;
  bool open = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir.path / "out" / "drawing_tool.png";
  run.capture_frame = 50;
  bool inserted = false;
  run.script = [&](App& app, platform::FrameContext&) {
    if (!inserted && app.startup_finished()) {
      inserted = true;
      tools::insert::insert_drawing_start(app, false, dir.path / "logo.svg");
    }
    open = app.tool_session && app.tool_session->tool->title() == "Vložit SVG";
    m = viewport_camera_matrices(app.view.camera, app.viewport);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(open);
  // The plate's upper edge (y = 10 once centred) is drawn as a sketch line: dark pixels close to
  // where its middle projects.
  const auto edge = project_to_screen(m, Vec3f{5, 10, 0});
  ASSERT_TRUE(edge);
  EXPECT_GT(test::count_near(*image, *edge, 4, dark), 0) << run.png;
}

TEST(DrawingWindow, TheExtrudedLogoOpensWithItsHole) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ShotDir dir("extruded");
  const auto design = dir.path / "out" / "logo.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    tools::insert::insert_drawing_start(*app, false, dir.path / "logo.svg");
    ASSERT_TRUE(app->tool_session);
    end_tool_session(*app, true);
    test::wait_and_refresh(*app);
    const doc::Document& d = *app->real_document();
    ASSERT_EQ(d.recipe.steps.size(), 1u);
    const doc::StepId sketch = d.recipe.steps[0].id;
    tools::model::extrude_command(*app);
    ASSERT_TRUE(app->tool_session);
    const tools::model::ProfilePickRegion* outer = nullptr;
    for (const auto& r : app->caches.profile_picks->regions)
      if (r.sketch == sketch && (!outer || r.area > outer->area))
        outer = &r;
    ASSERT_TRUE(outer);
    app->tool_session->inputs[0].picks = {SelectionItem{kSelectionRegion, 0, outer->index, sketch, 0}};
    tools::model::extrude_tool_with_distance(*app, "5", doc::Operation::new_body);
    end_tool_session(*app, true);
    test::wait_and_refresh(*app);
    ASSERT_EQ(d.recipe.steps.size(), 2u);
    app_save_document(*app, design);
  }
  ViewportMatrices m;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir.path / "out" / "drawing_extruded.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  const auto neutral_grey = [](const std::array<int, 3>& c) {
    return std::abs(c[0] - c[2]) < 14 && c[1] < 215 && c[1] > 60;
  };
  // The plate's top between the hole and the letter (x = -4 once centred).
  const auto plate = project_to_screen(m, Vec3f{-4, 0, 5});
  ASSERT_TRUE(plate);
  EXPECT_GT(test::count_near(*image, *plate, 3, neutral_grey), 30) << run.png;
}

} // namespace
} // namespace kovra::app
