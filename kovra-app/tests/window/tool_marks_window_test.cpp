// A running tool's marks in a real window: a linear and a rotation handle, an active and an
// inactive click point and the floating box of two value fields at the linear handle, captured
// into a PNG. Pixel probes find the blue of the handles and points and the box's light fill. The
// sketch command's three origin planes, probed for their orange outlines.

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/marks.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/view/float_fields.hpp"
#include "kovra-app/tests/tool_fixture.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using test::count_near;

TEST(ToolMarksWindow, HandlesClickPointsAndTheFloatingFields) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_tool_marks_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  auto script = std::make_shared<test::MarkScript>();
  script->handles = {{25.0, {0, 0, 0}, {0, 0, 1}}, {30.0, {0, 0, 0}, {0, 0, 1}}};
  HandleInfo rotation;
  rotation.drag_kind = kHandleRotation;
  rotation.reference = {1, 0, 0};
  rotation.radius = 40.0f;
  script->infos = {HandleInfo{}, rotation};
  script->click_points = {{{60, 0, 0}, 1}, {{0, 60, 0}, 0}};
  script->fields = {ui::ValueField("Vzdálenost", "25 mm", doc::Unit::mm),
                    ui::ValueField("Úhel", "30 deg", doc::Unit::deg)};
  script->anchor = HandleAnchor{0};

  ViewportMatrices m;
  bool started = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "tool_marks.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    if (!app.startup_finished() || started)
      return;
    started = true;
    start_tool(app, std::make_unique<test::MarkTool>(script), {});
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(started);

  const auto blue = test::exactly({31, 111, 197}), white = test::exactly({255, 255, 255});
  const auto linear = handle_grip(m, script->handles[0], script->infos[0]);
  const auto ring = handle_grip(m, script->handles[1], script->infos[1]);
  ASSERT_TRUE(linear && ring);
  // The linear handle's line and arrow, its base dot, and the rotation handle's knob.
  EXPECT_GT(count_near(*image, linear->grip, 6, blue), 10) << run.png;
  EXPECT_GT(count_near(*image, linear->base, 2, blue), 4) << run.png;
  EXPECT_GT(count_near(*image, ring->grip, 4, blue), 20) << run.png;
  // The active click point is filled blue, the inactive one white inside a blue ring.
  const auto active = project_to_screen(m, {60, 0, 0});
  const auto inactive = project_to_screen(m, {0, 60, 0});
  ASSERT_TRUE(active && inactive);
  EXPECT_GT(count_near(*image, *active, 4, blue), 40) << run.png;
  EXPECT_GT(count_near(*image, *inactive, 7, blue), 20) << run.png;
  EXPECT_GT(count_near(*image, {(*inactive)[0] + 4.5f, (*inactive)[1]}, 1, white), 0) << run.png;
  // The box of fields beyond the linear grip: its light fill right of its corner.
  const ScreenPoint box{linear->grip[0] + 26.0f * linear->direction[0] + 8.0f,
                        linear->grip[1] + 26.0f * linear->direction[1] - 11.0f};
  // Near white and neutral, unlike the view's blue-grey behind it (the nearly opaque fill lets it
  // through by a level here and there).
  const auto light_grey = [](const Rgb& c) { return c[0] >= 236 && std::abs(c[0] - c[2]) <= 2; };
  EXPECT_GE(count_near(*image, {box[0] + 4.5f, box[1] + 12.0f}, 1, light_grey), 6) << run.png;

  if (!std::getenv("KOVRA_KEEP_TOOL_MARKS"))
    std::filesystem::remove_all(dir);
}

// Orange in the sense of the planes' outline: red well above blue, green between.
bool orange(const Rgb& c) {
  return c[0] > 150 && c[0] - c[2] > 90 && c[1] > c[2] && c[0] > c[1];
}

TEST(ToolMarksWindow, TheSketchCommandShowsTheOriginPlanes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_origin_planes_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  ViewportMatrices m;
  float half = 0.0f;
  bool started = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "origin_planes.png";
  run.capture_frame = 60;
  run.script = [&](App& app, platform::FrameContext&) {
    m = viewport_camera_matrices(app.view.camera, app.viewport);
    half = 0.32f * app.view.camera.distance * std::tan(app.view.camera.fov / 2.0f);
    if (!app.startup_finished() || started)
      return;
    started = true;
    app.set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    tools::sketch::sketch_command(app);
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(started);

  // Each square's outline passes through a point of one of its sides that no other square has.
  for (const Vec3f& p : {Vec3f{half, half / 2, 0}, Vec3f{half / 2, 0, half}, Vec3f{0, -half, half / 2}}) {
    const auto s = project_to_screen(m, p);
    ASSERT_TRUE(s);
    EXPECT_GT(count_near(*image, *s, 2, orange), 0) << p[0] << " " << p[1] << " " << p[2] << " " << run.png;
  }
  // The centre of the view is no outline.
  const auto origin = project_to_screen(m, {0, 0, 0});
  ASSERT_TRUE(origin);
  EXPECT_EQ(count_near(*image, *origin, 2, orange), 0) << run.png;

  if (!std::getenv("KOVRA_KEEP_TOOL_MARKS"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
