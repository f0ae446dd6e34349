// A block rounded, bevelled and offset with the edge and offset-face tools, saved, and opened by
// the real App in a real window: the picture shows the block (the body's grey where the centre of
// its top face projects) over the view's light background (at the view's corner). The rounds and
// the bevel run along parallel edges that share no corner; the back face is the one offset.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/edges.hpp"
#include "kovra-app/src/tools/model/press_pull.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

using test::rgb_at;

// Runs the tool in the App's session on the picks and commits it.
void commit_with(App& app, std::vector<SelectionItem> picks) {
  ASSERT_TRUE(app.tool_session);
  app.tool_session->inputs[0].picks = std::move(picks);
  end_tool_session(app, true);
  test::wait_and_refresh(app);
  ASSERT_FALSE(app.tool_session);
}

TEST(FilletWindow, TheSavedRoundedBevelledAndOffsetBlockOpensInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_fillet_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "fillet.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(40, 20));
    const doc::StepId block = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "10"));

    // Two fillet sets: the right top edge at 4 mm, the left bottom edge at 2 mm.
    e::start_edges_tool(*app, false);
    auto* fillet = dynamic_cast<e::EdgesTool*>(app->tool_session->tool.get());
    ASSERT_TRUE(fillet);
    fillet->sets[0].value.text = "4 mm";
    app->tool_session->inputs[0].picks = {doc_nearest_edge(*app, block, 0, {40, 10, 10})};
    e::edges_add_set(*fillet, app->tool_session->inputs[0]);
    commit_with(*app, {doc_nearest_edge(*app, block, 0, {0, 10, 0})});

    e::start_edges_tool(*app, true);
    auto* chamfer = dynamic_cast<e::EdgesTool*>(app->tool_session->tool.get());
    ASSERT_TRUE(chamfer);
    chamfer->sets[0].value.text = "3 mm";
    commit_with(*app, {doc_nearest_edge(*app, block, 0, {0, 10, 10})});

    tools::model::offset_face_tool_start(*app, false);
    auto* offset = dynamic_cast<tools::model::PressPullTool*>(app->tool_session->tool.get());
    ASSERT_TRUE(offset);
    offset->distance.text = "2 mm";
    commit_with(*app, {doc_face_by_normal(*app, block, 0, {0, 1, 0}, false, 0)});

    const doc::Document& d = *app->real_document();
    ASSERT_EQ(d.recipe.steps.size(), 5u);
    EXPECT_EQ(d.recipe.steps[2].name, "Zaoblení1");
    EXPECT_EQ(d.recipe.steps[3].name, "Zkosení1");
    EXPECT_EQ(d.recipe.steps[4].name, "Odsadit plochu1");
    for (const doc::Step& step : d.recipe.steps) {
      const doc::StepStatus status = doc::doc_step_status(d, step.id);
      EXPECT_NE(status.kind, doc::StepStatus::Kind::Error) << step.name << ": " << status.text;
    }
    // The back face moved out by 2 mm: every cut runs the block's new 22 mm depth.
    const double round = 1.0 - std::numbers::pi / 4.0;
    EXPECT_NEAR(test::total_volume(d), 22.0 * (40.0 * 10.0 - round * (16 + 4) - 0.5 * 3 * 3), 1e-3);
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
  run.png = dir / "out" / "fillet.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    centre = project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), Vec3f{18, 9, 10});
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(centre);
  const int cx = static_cast<int>(std::lround((*centre)[0]));
  const int cy = static_cast<int>(std::lround((*centre)[1]));
  ASSERT_GT(cx, view.min_x);
  ASSERT_LT(cx, view.max_x);
  const auto body = rgb_at(*image, cx, cy);
  EXPECT_LT(std::abs(body[0] - body[2]), 12) << run.png;
  EXPECT_LT(body[1], 215) << run.png;
  const auto corner = rgb_at(*image, static_cast<int>(view.min_x) + 4, static_cast<int>(view.min_y) + 4);
  EXPECT_GT(corner[1], 215) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_fillet_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(design, std::filesystem::temp_directory_path() / "kovra_fillet_window.kovra",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_FILLET_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
