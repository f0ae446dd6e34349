// A block drilled with the hole tool beside a shaft threaded with the thread tool (cosmetic),
// saved, and opened by the real App in a real window: the captured picture shows the view's light
// background through the hole and the dark helix lines across the shaft's grey.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/model/hole.hpp"
#include "kovra-app/src/tools/model/thread.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace m = tools::model;

using test::rgb_at;

// Along the screen line from a to b, the dark bands of the helix lines ((56, 64, 77) drawn at
// 0.85, thinner than a pixel in places) between the lit grey of the body: pixels clearly darker
// than the brightest grey on the line.
int dark_bands(const platform::Image& image, const ScreenPoint& a, const ScreenPoint& b) {
  std::vector<int> green;
  for (int i = 0; i <= 400; ++i) {
    const double f = i / 400.0;
    const int x = static_cast<int>(std::lround(a[0] + f * (b[0] - a[0])));
    const int y = static_cast<int>(std::lround(a[1] + f * (b[1] - a[1])));
    green.push_back(rgb_at(image, x, y)[1]);
  }
  const int lit = *std::ranges::max_element(green);
  int bands = 0;
  bool dark = false;
  for (const int g : green) {
    const bool now = g < lit - 30;
    if (now && !dark)
      ++bands;
    dark = now;
  }
  return bands;
}

// A 40 × 20 × 4 block with a Ø16 hole through it at (12, 10) (wide enough to see through from
// the opening view's height), and a Ø10 × 30 shaft standing at
// (60, 10) with a full-length cosmetic M10 thread, saved.
void save_drilled_block_and_shaft(const std::filesystem::path& design) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(40, 20));
  const doc::StepId block = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "4"));
  const SelectionItem top = doc_face_by_normal(*app, block, 0, {0, 0, 1}, true, 4);
  ASSERT_EQ(top.kind, kSelectionFace);
  app->last_click = PickHit{top, {12.0f, 10.0f, 4.0f}};
  app->selection = {top};
  m::drill_hole_command(*app);
  ASSERT_TRUE(app->tool_session);
  auto* hole = dynamic_cast<m::HoleTool*>(app->tool_session->tool.get());
  ASSERT_TRUE(hole);
  hole->diameter.text = "16";
  hole->extent = ui::ExtentChoice::all;
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);

  const doc::StepId shaft = test::add_step_and_wait(*app, "Válec1", test::cylinder_step(10, 30, {60, 10, 0}));
  SelectionItem side;
  for (std::uint32_t i = 0; i < 3 && side.kind != kSelectionFace; ++i) {
    ToolInput slot = m::thread_input_slots().front();
    slot.picks = {SelectionItem{kSelectionFace, 0, i, pack_body_id(shaft, 0), 0}};
    if (m::face_cylinder_info(*app, slot))
      side = slot.picks.front();
  }
  ASSERT_EQ(side.kind, kSelectionFace);
  app->selection = {side};
  m::thread_command(*app);
  ASSERT_TRUE(app->tool_session);
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);
  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 5u);
  const double block_volume = 3200.0 - std::numbers::pi * 64.0 * 4.0;
  const double shaft_volume = std::numbers::pi * 25.0 * 30.0;
  EXPECT_NEAR(test::total_volume(d), block_volume + shaft_volume, 1e-3);
  ASSERT_EQ(app->caches.thread_lines->size(), 1u);
  EXPECT_EQ(app->caches.thread_lines->front().size(), 961u); // 20 turns of 48 segments
  app_save_document(*app, design);
}

TEST(HoleWindow, TheDrilledBlockAndTheThreadedShaftOpenInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_hole_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "hole.kovra";
  ASSERT_NO_FATAL_FAILURE(save_drilled_block_and_shaft(design));

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<ScreenPoint> in_hole, on_block, shaft_low, shaft_high;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "hole.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    const auto mats = viewport_camera_matrices(app.view.camera, app.viewport);
    // The hole's axis at half the block's height, the middle of the block's front side (the pointer rests
    // over its top face, which the view highlights as hovered), and the shaft's front line (towards the
    // camera) from near its foot to near its top.
    in_hole = project_to_screen(mats, Vec3f{12.0f, 10.0f, 2.0f});
    on_block = project_to_screen(mats, Vec3f{20.0f, 0.0f, 2.0f});
    shaft_low = project_to_screen(mats, Vec3f{60.0f, 10.0f, 4.0f});
    shaft_high = project_to_screen(mats, Vec3f{60.0f, 10.0f, 26.0f});
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(in_hole && on_block && shaft_low && shaft_high);
  const auto at = [&](const ScreenPoint& p) {
    const int x = static_cast<int>(std::lround(p[0]));
    const int y = static_cast<int>(std::lround(p[1]));
    EXPECT_GT(x, view.min_x);
    EXPECT_LT(x, view.max_x);
    return rgb_at(*image, x, y);
  };
  const auto block = at(*on_block);
  EXPECT_LT(std::abs(block[0] - block[2]), 12) << run.png;
  EXPECT_LT(block[1], 215) << run.png;
  EXPECT_GT(at(*in_hole)[1], 215) << run.png; // the background through the hole

  // Along a screen line over the shaft's axis: dark helix bands alternate with the body's grey.
  // The line runs through the shaft's middle, where each turn crosses it once in front.
  const int bands = dark_bands(*image, *shaft_low, *shaft_high);
  EXPECT_GE(bands, 8) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_hole_window.png",
                             std::filesystem::copy_options::overwrite_existing);
  if (!std::getenv("KOVRA_KEEP_HOLE_WINDOW"))
    std::filesystem::remove_all(dir);
}

// The cosmetic bolt of the scripted runs: one helix of 10 turns (15 mm of M10) over the top of
// its shank, drawn across the shank's grey.
TEST(HoleWindow, TheCosmeticBoltShowsItsHelixLines) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_thread_demo_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::optional<ScreenPoint> low, high;
  std::size_t lines = 0, points = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("zavit-kosmeticky");
  run.png = dir / "out" / "zavit.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    const auto mats = viewport_camera_matrices(app.view.camera, app.viewport);
    // The shank's axis from just above the thread's lower end to just below the top.
    low = project_to_screen(mats, Vec3f{0.0f, 0.0f, 17.0f});
    high = project_to_screen(mats, Vec3f{0.0f, 0.0f, 30.0f});
    lines = app.caches.thread_lines->size();
    points = lines ? app.caches.thread_lines->front().size() : 0;
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(points, 481u);
  ASSERT_TRUE(low && high);
  const int bands = dark_bands(*image, *low, *high);
  EXPECT_GE(bands, 6) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_thread_demo.png",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
