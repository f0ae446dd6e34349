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
  bool clicks_sent = false;
  std::uint64_t done_at = 0, ready_at = 0;
  std::vector<SelectionItem> selection;
  SelectionItem hover;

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
    if (!clicks_sent) {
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
      std::vector<std::string> args;
      const auto add = [&](std::initializer_list<std::string> more) { args.insert(args.end(), more); };
      const auto move = [&](const Vec3f& p) {
        const auto xy = at(screen(p));
        add({"mousemove", "--window", window, xy[0], xy[1], "sleep", "0.3"});
      };
      move({20, 20, 40});
      add({"click", "1", "sleep", "0.3"});
      move({40, 0, 20}); // the front right vertical edge
      add({"keydown", "shift", "click", "1", "keyup", "shift", "sleep", "0.3"});
      move({0, 0, 0}); // the corner at the origin
      add({"keydown", "shift", "click", "1", "keyup", "shift", "sleep", "0.3"});
      move({14, 0, 26}); // over the −y face, away from its edges
      started.push_back(xdotool(args));
      clicks_sent = true;
      return;
    }
    const bool settled = app.selection.size() == 3 && app.hover == front;
    if (settled && done_at == 0)
      done_at = f.frame_index;
    if ((done_at != 0 && f.frame_index >= done_at + 10) || f.frame_index > ready_at + 1500) {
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
