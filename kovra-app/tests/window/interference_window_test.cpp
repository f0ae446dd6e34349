// The interference and centre-of-mass tools in a real window: two cubes and a cylinder with the
// interference tool opened on them, the overlaps drawn in their colours over the bodies; and the
// centre-of-mass tool open on a box with its marker and panel rows. Pixel probes at projections
// of known points.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/inspection.hpp"
#include "kovra-app/src/tools/edit/com.hpp"
#include "kovra-app/src/tools/edit/interference.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using test::count_near;

using Folder = test::ShotFolder;

// The first overlap colour (229, 30, 25) at α 0.85 over a grey body: strongly red.
using test::overlap_red;

TEST(InterferenceWindow, TheOverlapsOfTwoCubesAndACylinderShowInTheirColours) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_interference_shot_");
  ViewportMatrices m;
  bool built = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = f.dir / "kolize.png";
  run.capture_frame = 50;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!app.startup_finished() || built)
      return;
    built = true;
    test::add_step_and_wait(app, "Kostka", test::box_step(20, 20, 20, {0, 0, 0}));
    test::add_step_and_wait(app, "Kostka", test::box_step(20, 20, 20, {15, 5, 5}));
    test::add_step_and_wait(app, "Válec", test::cylinder_step(10, 40, {0, 0, -10}));
    app.view.fit_request = true;
    tools::edit::start_interference_scripted(app);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(built);
  // The top of the first overlap (x 15…20, y 5…20, z 20) lies in the top faces of both cubes.
  const auto top = project_to_screen(m, {17.5f, 12.5f, 20.0f});
  ASSERT_TRUE(top);
  EXPECT_GT(count_near(*image, *top, 2, overlap_red), 10) << run.png;
  // The middle of the first cube's top away from any overlap is not red.
  const auto plain = project_to_screen(m, {8.0f, 14.0f, 20.0f});
  ASSERT_TRUE(plain);
  EXPECT_EQ(count_near(*image, *plain, 2, overlap_red), 0) << run.png;
}

TEST(InterferenceWindow, TheCentreOfMassToolMarksTheCentreOfABox) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  Folder f("kovra_com_shot_");
  ViewportMatrices m;
  bool built = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = f.dir / "teziste.png";
  run.capture_frame = 50;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!app.startup_finished() || built)
      return;
    built = true;
    test::add_step_and_wait(app, "Kvádr", test::box_step(60, 20, 10));
    app.view.fit_request = true;
    tools::edit::center_of_mass_command(app);
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(built);
  const auto centre = project_to_screen(m, {30, 10, 5});
  ASSERT_TRUE(centre);
  EXPECT_GT(count_near(*image, *centre, 6,
                       [](const Rgb& c) {
                         return c == Rgb{255, 255, 255};
                       }),
            20)
      << run.png;
  EXPECT_GT(count_near(*image, *centre, 6, [](const Rgb& c) { return c == Rgb{32, 36, 42}; }), 20) << run.png;
}

} // namespace
} // namespace kovra::app
