// Picking in a real window, driven by real X input from xdotool: on a 40 mm box, a click on the
// top face, a Shift-click on a vertical edge and one on the corner at the origin, then the
// pointer left over the −y face. The App ends with those three selected and that face hovered,
// and the picture of that moment is written (the selection demo's picture until its scripted
// start lands).

#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

namespace kovra::app {
namespace {

using test::xdotool;

std::vector<std::string> at(ScreenPoint p) {
  return {std::to_string(static_cast<int>(p[0])), std::to_string(static_cast<int>(p[1]))};
}

TEST(PickWindow, ClicksSelectAFaceAnEdgeAndAVertexAndThePointerHoversAFace) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_pick_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  std::vector<pid_t> started;
  std::uint64_t body = 0, step = 0;
  SelectionItem top, front;
  std::uint64_t done_at = 0, ready_at = 0;
  std::vector<SelectionItem> selection;
  SelectionItem hover;

  // The input is sent one stage at a time, each stage only after the window has drawn a few frames
  // since the last one ended and shows what it should: on a starved machine a frame may take
  // longer than any fixed pause, and a Shift released before the frame that reads the click would
  // make a Shift-click a plain one.
  struct Stage {
    std::vector<std::string> args;
    std::size_t selected = 0; // the selection's size the stage waits for; 0 waits for nothing
  };
  std::vector<Stage> stages;
  std::size_t next_stage = 0;
  pid_t running = 0;
  std::uint64_t ended_at = 0;

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = std::filesystem::path(std::getenv("KOVRA_PICK_PNG") ? std::getenv("KOVRA_PICK_PNG") : "");
  if (run.png.empty())
    run.png = dir / "vyber-plochy.png";
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished())
      return;
    if (ready_at == 0) {
      ready_at = f.frame_index;
      step = doc_add_step(app, "Kvádr", test::cube_step(40, 0)).value_or(0);
      body = pack_body_id(step, 0);
      return;
    }
    if (stages.empty()) {
      if (app.recompute_running() || app.caches.pick_bodies->empty() || f.frame_index < ready_at + 10)
        return;
      app.view.camera = new_tab_state().camera;
      app.view.camera.target = {20, 20, 20};
      app.view.camera.distance = 260;
      app.view.fit_request = false;
      app.view.transition.reset();
      top = doc_face_by_normal(app, step, 0, {0, 0, 1}, false, 0);
      front = doc_face_by_normal(app, step, 0, {0, -1, 0}, false, 0);
      const ViewportMatrices m = viewport_camera_matrices(app.view.camera, app.viewport);
      const auto screen = [&](const Vec3f& p) { return project_to_screen(m, p).value_or(ScreenPoint{}); };
      const std::string window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
      const auto move = [&](const Vec3f& p) {
        const auto xy = at(screen(p));
        stages.push_back({{"mousemove", "--window", window, xy[0], xy[1]}});
      };
      move({20, 20, 40});
      stages.push_back({{"click", "1"}, 1});
      move({40, 0, 20}); // the front right vertical edge
      stages.push_back({{"keydown", "shift"}});
      stages.push_back({{"click", "1"}, 2});
      stages.push_back({{"keyup", "shift"}});
      move({0, 0, 0}); // the corner at the origin
      stages.push_back({{"keydown", "shift"}});
      stages.push_back({{"click", "1"}, 3});
      stages.push_back({{"keyup", "shift"}});
      move({14, 0, 26}); // over the −y face, away from its edges
    }
    if (running > 0 && ::waitpid(running, nullptr, WNOHANG) == running) {
      running = 0;
      ended_at = f.frame_index;
    }
    if (running == 0 && next_stage < stages.size() && f.frame_index >= ended_at + 3) {
      const Stage& last = next_stage > 0 ? stages[next_stage - 1] : stages.front();
      const bool shown = next_stage == 0 || last.selected == 0 || app.selection.size() == last.selected;
      if (shown || f.frame_index > ended_at + 300) {
        running = xdotool(stages[next_stage].args);
        started.push_back(running);
        ++next_stage;
        if (running <= 0)
          next_stage = stages.size(); // nothing more can be sent; the checks below say why
      }
      return;
    }
    if (running != 0 || next_stage < stages.size() || f.frame_index < ended_at + 3)
      return;
    const bool settled = app.selection.size() == 3 && app.hover == front;
    if (settled && done_at == 0)
      done_at = f.frame_index;
    if ((done_at != 0 && f.frame_index >= done_at + 10) || f.frame_index > ready_at + 3000) {
      if (run.capture_frame == ~std::uint64_t{0}) {
        run.capture_frame = f.frame_index;
        selection = app.selection;
        hover = app.hover;
      }
    }
  };
  const auto image = test::run_scripted(run);
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  for (pid_t pid : started)
    ASSERT_GT(pid, 0) << "xdotool did not start";
  ASSERT_EQ(top.kind, kSelectionFace);
  ASSERT_EQ(front.kind, kSelectionFace);
  ASSERT_EQ(selection.size(), 3u);
  EXPECT_EQ(selection[0], top);
  EXPECT_EQ(selection[1].kind, kSelectionEdge);
  EXPECT_EQ(selection[1].id, body);
  EXPECT_EQ(selection[2].kind, kSelectionVertex);
  EXPECT_EQ(selection[2].id, body);
  EXPECT_EQ(hover, front);
  EXPECT_TRUE(std::filesystem::exists(run.png));
  if (!std::getenv("KOVRA_PICK_PNG"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
