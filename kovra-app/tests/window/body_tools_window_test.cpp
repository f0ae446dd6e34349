// Bodies split, cut, moved and aligned with the body tools, saved, and opened by the real App in a
// real window: the captured picture shows the bodies in their places (their grey where the
// centres of their top faces project) over the view's light background.

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/main/startup.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/align.hpp"
#include "kovra-app/src/tools/edit/arrange.hpp"
#include "kovra-app/src/tools/edit/body_ops.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

using test::rgb_at;

// The offset places the box's lowest corner: sizes 40, 25, 10 at (0, -10, 0) fill x 0 to 40, y -10
// to 15 and z 0 to 10. As a new body it stays separate from the boxes it touches or overlaps.
doc::StepKind box_at(double lx, double ly, double lz, double x, double y, double z) {
  doc::Primitive p;
  p.shape = doc::PrimBox{fmt::format("{} mm", lx), fmt::format("{} mm", ly), fmt::format("{} mm", lz)};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {fmt::format("{} mm", x), fmt::format("{} mm", y), fmt::format("{} mm", z)};
  p.operation = doc::Operation::new_body;
  return p;
}

// The session's tool committed with the picks put into its slots.
void commit(App& app, std::vector<std::vector<SelectionItem>> picks) {
  // A tool command must have opened a session first, and picks may not hold more lists than the
  // tool has slots. List i goes to slot i, so the order of the lists matters.
  ASSERT_TRUE(app.tool_session);
  for (std::size_t i = 0; i < picks.size(); ++i)
    app.tool_session->inputs[i].picks = std::move(picks[i]);
  // A session that is still open afterwards means the tool refused the picks; its status text then
  // explains the failure.
  end_tool_session(app, true);
  ASSERT_FALSE(app.tool_session) << (app.status ? app.status->text : "");
  // The next step looks up bodies and faces of the result, so the recompute has to be finished
  // here.
  test::wait_and_refresh(app);
}

// Works in two halves: an App on the fake driver builds and saves the design, then a second one
// opens the file in a real window. The points probed in the picture are worked out from the sizes
// and positions given here.
TEST(BodyToolsWindow, SplitCutMovedAndAlignedBodiesOpenInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_body_tools_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "bodies.kovra";
  {
    // Declared before the app, so it is destroyed after it. The scope ends both before the real
    // window starts.
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    App& a = *app;
    // A block split by the plane XZ.
    const doc::StepId block = test::add_step_and_wait(a, "Kvádr1", box_at(40, 25, 10, 0, -10, 0));
    e::split_body_command(a);
    // The cast to a reference throws if another tool is open, so a wrong command cannot go
    // unnoticed.
    dynamic_cast<e::SplitBodyTool&>(*a.tool_session->tool).kind = ui::SplitKindChoice::xz;
    // The plane XZ lies at y = 0, which cuts the block's y range of -10 to 15 into halves centred
    // at -5 and 7.5. Those are the y values probed later.
    commit(a, {{test::body_item({block, 0})}});
    // A plate with a pocket cut by a smaller box.
    const doc::StepId plate = test::add_step_and_wait(a, "Kvádr2", box_at(30, 30, 10, 60, -10, 0));
    const doc::StepId cutter = test::add_step_and_wait(a, "Kvádr3", box_at(10, 10, 10, 64, -6, 5));
    e::combine_command(a);
    dynamic_cast<e::CombineTool&>(*a.tool_session->tool).operation = doc::CombineOperation::cut;
    // The plate is the target and comes first, the cutter second. The cutter spans z 5 to 15 and
    // the plate ends at z 10, so the pocket is 10 x 10 x 5 = 500 mm³.
    commit(a, {{test::body_item({plate, 0})}, {test::body_item({cutter, 0})}});
    // A cube moved along X and turned about Z.
    const doc::StepId cube = test::add_step_and_wait(a, "Kvádr4", box_at(10, 10, 10, 0, 30, 0));
    e::move_command(a);
    auto& move = dynamic_cast<e::MoveTool&>(*a.tool_session->tool);
    // Field 0 is the shift along X, field 5 the turn about Z. The cube's centre goes from (5, 35)
    // to (17.5, 35) and the turn leaves it there, so the later probe does not depend on the angle.
    move.fields[0].text = "12.5";
    move.fields[5].text = "30 deg";
    commit(a, {{test::body_item({cube, 0})}});
    // A cube laid onto the plate.
    const doc::StepId top = test::add_step_and_wait(a, "Kvádr5", box_at(8, 8, 8, 110, 30, 0));
    e::align_command(a);
    dynamic_cast<e::AlignTool&>(*a.tool_session->tool).flip = true;
    const SelectionItem bottom = doc_face_by_normal(a, top, 0, {0, 0, -1}, true, 0);
    // The pocket's floor at z 5 faces up as well, so the height 10 is given to pick the plate's
    // real top.
    const SelectionItem plate_top = doc_face_by_normal(a, plate, 0, {0, 0, 1}, true, 10);
    ASSERT_EQ(bottom.kind, kSelectionFace);
    ASSERT_EQ(plate_top.kind, kSelectionFace);
    commit(a, {{bottom}, {plate_top}});
    const doc::Document& d = *a.real_document();
    // Two halves, the plate, the moved cube and the laid cube; the cutter is used up by the cut.
    ASSERT_EQ(d.bodies.size(), 5u);
    // The split, the move and the alignment keep volume and only the pocket takes some away, which
    // makes 20012 mm³ in all.
    EXPECT_NEAR(test::total_volume(d), 10000.0 + 9000.0 - 500.0 + 1000.0 + 512.0, 1e-3);
    app_save_document(a, design);
  }

  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  // Filled by the script and read after the run, so they are declared outside it.
  std::vector<std::optional<ScreenPoint>> points;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "bodies.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    // Projected anew in every frame, so the points kept at the end fit the last camera and view
    // size the script saw.
    const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
    // The two halves of the block, the moved cube and the cube on the plate (at the plate's centre).
    points = {project_to_screen(m, Vec3f{20, -5, 10}), project_to_screen(m, Vec3f{20, 7.5f, 10}),
              project_to_screen(m, Vec3f{17.5f, 35, 10}), project_to_screen(m, Vec3f{75, 5, 18})};
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(points.size(), 4u);
  for (const auto& p : points) {
    ASSERT_TRUE(p);
    const int x = static_cast<int>(std::lround((*p)[0]));
    const int y = static_cast<int>(std::lround((*p)[1]));
    ASSERT_GT(x, view.min_x);
    ASSERT_LT(x, view.max_x);
    // A body's grey: neutral and darker than the background.
    const auto body = rgb_at(*image, x, y);
    // Grey has nearly equal red and blue. A pixel of (180, 184, 188) passes with a difference of 8
    // and a green of 184.
    EXPECT_LT(std::abs(body[0] - body[2]), 12) << run.png;
    EXPECT_LT(body[1], 215) << run.png << " at " << x << ", " << y;
  }
  // The same limit of 215 from the other side: an empty corner of the view must be brighter, or
  // the check on the bodies would prove nothing.
  const auto corner = rgb_at(*image, static_cast<int>(view.min_x) + 4, static_cast<int>(view.min_y) + 4);
  EXPECT_GT(corner[1], 215) << run.png;
  // The copies are made before the folder is removed below.
  if (const char* keep = std::getenv("KOVRA_KEEP_BODY_TOOLS_WINDOW")) {
    std::filesystem::copy_file(design, std::filesystem::path(keep) / "bodies.kovra",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(run.png, std::filesystem::path(keep) / "bodies_window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(dir);
}

// The move tool on a block: its three arrows and three rotation arcs around the block's centre.
TEST(BodyToolsWindow, TheMoveToolShowsItsSixHandles) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_move_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto design = dir / "out" / "block.kovra";
  doc::StepId block = 0;
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    test::start(driver, *app);
    // The id is kept because the script picks the same body by it after the file is opened again.
    block = test::add_step_and_wait(*app, "Kvádr1", box_at(40, 20, 10, 0, 0, 0));
    app_save_document(*app, design);
  }
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  std::size_t handles = 0;
  std::uint64_t frame = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = dir / "out" / "move.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    // Opens the tool once, in the tenth call, well before the capture at frame 40.
    if (++frame == 10) {
      app.selection = {test::body_item({block, 0})};
      e::move_command(app);
    }
    // Asked in each frame with a session. The count stays 0 if the tool never opened, and the
    // check after the run then fails.
    if (app.tool_session)
      handles = app.tool_session->tool->handles(app.tool_session->inputs, app).size();
  };
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(handles, 6u);
  if (const char* keep = std::getenv("KOVRA_KEEP_BODY_TOOLS_WINDOW"))
    std::filesystem::copy_file(run.png, std::filesystem::path(keep) / "move_window.png",
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
}

// The scripted runs that end in the move tool, as `--demo model-presun` and `--demo uchyty-presun`
// start them: the tool with its six handles on the demo block or the imported cube, the picked
// body's blue where a point of its top projects.
TEST(BodyToolsWindow, TheScriptedMoveRunsEndInTheMoveTool) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_move_runs_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  std::filesystem::create_directories(dir / "out");
  const auto stl = dir / "kostka.stl";
  // Both runs are given this file. With an edge of 20 the imported cube's top lies at z 20, the
  // height of the second case's point.
  ASSERT_TRUE(test::write_cube_stl(stl, 20));
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  struct Case {
    const char* word;
    Vec3f on_top;
  };
  for (const Case& c : {Case{"model-presun", {35, 16, 10}}, Case{"uchyty-presun", {16, 16, 20}}}) {
    SCOPED_TRACE(c.word);
    // Declared inside the loop, so a run that opens no tool cannot pass on the values of the one
    // before.
    std::size_t handles = 0;
    std::string title;
    std::optional<ScreenPoint> probe;
    ViewportRect view;
    test::ScriptedRun run;
    run.startup.iconpack = "-";
    run.startup.demo = *demo_mode_from_word(c.word);
    run.startup.stl = stl;
    run.png = dir / "out" / fmt::format("{}.png", c.word);
    run.capture_frame = 40;
    run.script = [&](App& app, platform::FrameContext&) {
      view = app.viewport;
      // Taken before the session check, so the point is known even when no tool is open.
      probe = project_to_screen(viewport_camera_matrices(app.view.camera, app.viewport), c.on_top);
      if (!app.tool_session)
        return;
      title = app.tool_session->tool->title();
      handles = app.tool_session->tool->handles(app.tool_session->inputs, app).size();
    };
    const auto image = test::run_scripted(run);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(title, "Přesunout/kopírovat");
    EXPECT_EQ(handles, 6u);
    ASSERT_TRUE(probe);
    const int x = static_cast<int>(std::lround((*probe)[0]));
    const int y = static_cast<int>(std::lround((*probe)[1]));
    ASSERT_GT(x, view.min_x);
    ASSERT_LT(x, view.max_x);
    // The picked body's blue, darker than the light background.
    const auto body = rgb_at(*image, x, y);
    // Blue has to lead red by more than 30, which an unpicked body's neutral grey does not reach.
    // This shows that the body is picked and not just drawn.
    EXPECT_GT(body[2] - body[0], 30) << run.png << " at " << x << ", " << y;
    EXPECT_LT(body[1], 215) << run.png << " at " << x << ", " << y;
    if (const char* keep = std::getenv("KOVRA_KEEP_BODY_TOOLS_WINDOW"))
      std::filesystem::copy_file(run.png, std::filesystem::path(keep) / run.png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  ::unsetenv("KOVRA_ASSETS");
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
