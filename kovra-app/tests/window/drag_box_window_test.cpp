// Selection boxes in the sketch view of a real window, dragged by real X input from xdotool over
// empty space of the mixed-shapes scene: dragged to the left the box is a crossing box with a
// green border over a pale green fill, dragged to the right a window box in blue. The picture is
// taken while the button is still held.

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;
using tools::sketch::ScreenPos;

struct BoxRun {
  platform::Image image;
  ScreenPos from{}, to{};
  bool boxed = false; // the App held a box drag when the picture was taken
  std::filesystem::path png;
};

// The runs' settings, assets and pictures.
std::filesystem::path drag_box_folder() {
  return std::filesystem::temp_directory_path() / ("kovra_drag_box_" + std::to_string(::getpid()));
}

BoxRun drag_box(bool to_the_left) {
  BoxRun out;
  EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const std::string name = to_the_left ? "ramecek-vlevo" : "ramecek-vpravo";
  const auto dir = drag_box_folder();
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  std::vector<pid_t> started;
  std::uint64_t open_at = 0;
  bool sent = false;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.demo = *demo_mode_from_word("skica");
  run.png = std::getenv("KOVRA_DRAG_BOX_DIR")
                ? std::filesystem::path(std::getenv("KOVRA_DRAG_BOX_DIR")) / (name + ".png")
                : dir / (name + ".png");
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.sketch_session || app.view.transition)
      return;
    if (open_at == 0)
      open_at = f.frame_index;
    if (!sent) {
      if (f.frame_index < open_at + 10)
        return;
      // The scene leaves its last drawing tool on; boxes are drawn with Select.
      tools::sketch::sketch_select_tool(*app.sketch_session, tools::sketch::SketchToolKind::Select);
      // Empty space right of the scene's rectangle, between its arc (lowest at v = 5) and its text
      // (highest at v = -10), in sketch units, wherever the run framed the scene.
      const Mat4 vp = camera_view_proj(app.view.camera, viewport_aspect(app.viewport));
      const auto at = [&](double u, double v) {
        const ScreenPos p =
            tools::sketch::sketch_to_screen(vp, app.viewport, app.sketch_session->plane, {u, v})
                .value_or(ScreenPos{});
        return ScreenPos{std::round(p[0]), std::round(p[1])};
      };
      const ScreenPos left = at(53.0, -3.0);
      const ScreenPos right = at(70.0, -8.0);
      out.from = to_the_left ? ScreenPos{right[0], left[1]} : left;
      out.to = to_the_left ? ScreenPos{left[0], right[1]} : right;
      const std::string window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
      const auto xy = [](ScreenPos p) {
        return std::vector<std::string>{std::to_string(static_cast<int>(p[0])),
                                        std::to_string(static_cast<int>(p[1]))};
      };
      std::vector<std::string> args{"mousemove", "--window", window};
      const auto add = [&](const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
      };
      add(xy(out.from));
      add({"sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mousemove", "--window", window});
      add(xy({(out.from[0] + out.to[0]) / 2, (out.from[1] + out.to[1]) / 2}));
      add({"sleep", "0.2", "mousemove", "--window", window});
      add(xy(out.to));
      // The button stays held until the picture is in (keep_open below): a release after a fixed
      // pause could come before the capture on a machine whose frames are slow.
      started.push_back(test::xdotool(args));
      sent = true;
      return;
    }
    const ImVec2 m = ImGui::GetIO().MousePos;
    const auto& drag = app.sketch_session->tool.drag;
    const bool boxed = drag && std::holds_alternative<tools::sketch::drag::BoxSelect>(*drag);
    if (run.capture_frame == ~std::uint64_t{0} &&
        ((boxed && m.x == out.to[0] && m.y == out.to[1]) || f.frame_index > open_at + 1500)) {
      run.capture_frame = f.frame_index + 2;
      out.boxed = boxed;
    }
  };
  bool released = false;
  run.keep_open = [&](App&) {
    if (!released)
      started.push_back(test::xdotool({"mouseup", "1"}));
    released = true;
    return false;
  };
  auto image = test::run_scripted(run);
  if (!released && sent) // a run that ended without its picture leaves no button held for the next
    started.push_back(test::xdotool({"mouseup", "1"}));
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  ::unsetenv("KOVRA_ASSETS");
  EXPECT_TRUE(image) << image.error();
  if (image)
    out.image = std::move(*image);
  out.png = run.png;
  return out;
}

// Whether a colour within tolerance appears within two pixels of the point.
bool colour_near(const platform::Image& image, float x, float y, const Rgb& want) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const Rgb c = test::rgb_at(image, static_cast<int>(x) + dx, static_cast<int>(y) + dy);
      if (std::abs(c[0] - want[0]) <= 6 && std::abs(c[1] - want[1]) <= 6 && std::abs(c[2] - want[2]) <= 6)
        return true;
    }
  return false;
}

// The mean colour of the 9 × 9 pixels about a point (grid lines average out).
Rgb patch_mean(const platform::Image& image, float x, float y) {
  Rgb sum{0, 0, 0};
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) {
      const Rgb c = test::rgb_at(image, static_cast<int>(x) + dx, static_cast<int>(y) + dy);
      for (int i = 0; i < 3; ++i)
        sum[i] += c[i];
    }
  return {sum[0] / 81, sum[1] / 81, sum[2] / 81};
}

TEST(DragBoxWindow, ToTheLeftACrossingBoxInGreenToTheRightAWindowBoxInBlue) {
  struct Case {
    bool to_the_left;
    Rgb border;
  };
  for (const Case k : {Case{true, {42, 160, 74}}, Case{false, {61, 155, 255}}}) {
    const BoxRun r = drag_box(k.to_the_left);
    ASSERT_FALSE(r.image.rgba.empty());
    EXPECT_TRUE(r.boxed) << r.png;
    const float lo_x = std::min(r.from[0], r.to[0]), hi_x = std::max(r.from[0], r.to[0]);
    const float lo_y = std::min(r.from[1], r.to[1]), hi_y = std::max(r.from[1], r.to[1]);
    const float mid_x = (lo_x + hi_x) / 2, mid_y = (lo_y + hi_y) / 2;
    // The border on all four sides.
    for (const auto& [x, y] : {std::pair{lo_x, mid_y}, {hi_x, mid_y}, {mid_x, lo_y}, {mid_x, hi_y}})
      EXPECT_TRUE(colour_near(r.image, x, y, k.border)) << r.png << " at " << x << ", " << y;
    // A pale fill of the same hue inside: greener (or bluer) than the view beside the box.
    const Rgb in = patch_mean(r.image, mid_x, mid_y);
    const Rgb out = patch_mean(r.image, lo_x - 20, mid_y);
    const int tint =
        k.to_the_left ? (in[1] - in[2]) - (out[1] - out[2]) : (in[2] - in[1]) - (out[2] - out[1]);
    EXPECT_GE(tint, 6) << r.png;
    EXPECT_LE(std::abs(in[0] - out[0]), 40) << r.png; // pale: the view still shows through
  }
  // The run's folder (its settings and pictures) stays only for a failure to be looked at.
  if (!::testing::Test::HasFailure() && !std::getenv("KOVRA_DRAG_BOX_DIR")) {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("kovra_drag_box_" + std::to_string(::getpid())), ec);
  }
}

} // namespace
} // namespace kovra::app
