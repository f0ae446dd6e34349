// The quick command box in a real window, driven by real X input from xdotool: the pointer over
// the 3D view, S, "zaob" typed letter by letter, and the picture of the palette standing at the
// pointer with its heading, the field and "Zaoblení" on the selected row's blue; then Enter runs
// the command.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/tests/support/noting_registry.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

extern char** environ;

namespace kovra::app {
namespace {

using test::rgb_at;
using test::xdotool;

struct Seen {
  std::optional<ImVec2> box_pos, box_size;
  std::string query;
  std::optional<StatusLine> status;
  std::vector<std::string> ran;
  bool closed_after_enter = false;
};

TEST(PaletteWindow, STypedTextAndEnterThroughRealKeys) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto dir =
      std::filesystem::temp_directory_path() / ("kovra_palette_window_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  constexpr int kPointerX = 620, kPointerY = 360;
  Seen seen;
  std::vector<pid_t> started;
  std::uint64_t ready_at = 0, typed_at = 0;
  bool enter_sent = false;
  std::uint64_t enter_frame = 0;

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = dir / "palette.png";
  run.capture_frame = ~std::uint64_t{0}; // set once the box shows the typed text
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished())
      return;
    if (ready_at == 0) {
      ready_at = f.frame_index;
      // The program's table, each command noting that it ran.
      test::use_noting_registry(app);
      app.user_settings.recent_cmds = {"extrude", "sk_line", "fillet"};
      const auto window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
      started.push_back(
          xdotool({"mousemove", "--window", window, std::to_string(kPointerX), std::to_string(kPointerY),
                   "sleep", "0.4", "key", "s", "sleep", "0.4", "type", "--delay", "120", "zaob"}));
      return;
    }
    if (app.quick_box && app.quick_box->query == "zaob") {
      if (typed_at == 0)
        typed_at = f.frame_index;
      // A few frames later the box has its size and the field its focus; the box as the last
      // frame drew it is the one this frame draws and captures.
      if (f.frame_index >= typed_at + 5 && run.capture_frame == ~std::uint64_t{0}) {
        if (const ImGuiWindow* w = ImGui::FindWindowByName("quick_box")) {
          seen.box_pos = w->Pos;
          seen.box_size = w->Size;
        }
        seen.query = app.quick_box->query;
        run.capture_frame = f.frame_index;
      }
    }
    // Nothing came: capture anyway so that the test ends and reports what it saw.
    if (f.frame_index > ready_at + 1200 && run.capture_frame == ~std::uint64_t{0})
      run.capture_frame = f.frame_index;
  };
  run.keep_open = [&](App& app) {
    if (!enter_sent) {
      enter_sent = true;
      enter_frame = app.frame_count;
      test::commands_run().clear();
      started.push_back(xdotool({"key", "Return"}));
    }
    if (!app.quick_box && !test::commands_run().empty()) {
      seen.closed_after_enter = true;
      seen.status = app.status;
      seen.ran = test::commands_run();
      return false;
    }
    return app.frame_count < enter_frame + 600;
  };
  const auto image = test::run_scripted(run);
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(std::filesystem::exists(run.png));
  for (pid_t pid : started)
    ASSERT_GT(pid, 0) << "xdotool did not start";

  ASSERT_EQ(seen.query, "zaob");
  ASSERT_TRUE(seen.box_pos && seen.box_size);
  // The box stands at the pointer.
  EXPECT_NEAR(seen.box_pos->x, kPointerX, 1.0f);
  EXPECT_NEAR(seen.box_pos->y, kPointerY, 1.0f);
  const int x0 = static_cast<int>(seen.box_pos->x), y0 = static_cast<int>(seen.box_pos->y);
  const int x1 = x0 + static_cast<int>(seen.box_size->x), y1 = y0 + static_cast<int>(seen.box_size->y);
  ASSERT_LE(x1, image->width);
  ASSERT_LE(y1, image->height);
  EXPECT_GE(seen.box_size->x, 260.0f);

  // The selected row: lines across the box of the row blue, with the dark label on them; the
  // only match is the highlighted one.
  int blue_lines = 0, label_pixels = 0, fill = 0, heading_grey = 0;
  for (int y = y0; y < y1; ++y) {
    int blue = 0;
    for (int x = x0; x < x1; ++x) {
      const auto c = rgb_at(*image, x, y);
      blue += c == std::array<int, 3>{196, 220, 246};
      fill += c == std::array<int, 3>{250, 250, 251};
    }
    if (blue >= 100) {
      ++blue_lines;
      for (int x = x0; x < x1; ++x)
        label_pixels += rgb_at(*image, x, y)[0] < 120;
    }
  }
  EXPECT_GE(blue_lines, 12) << run.png;
  EXPECT_GT(label_pixels, 20) << run.png;
  EXPECT_GT(fill, 1000) << run.png;
  // The heading's grey letters in the box's first text line.
  for (int y = y0 + 4; y < y0 + 22; ++y)
    for (int x = x0 + 4; x < x0 + 140; ++x) {
      const auto c = rgb_at(*image, x, y);
      heading_grey += c[0] < 200 && c[0] > 90 && std::abs(c[0] - c[2]) < 30;
    }
  EXPECT_GT(heading_grey, 20) << run.png;

  // Enter ran the highlighted command and closed the box.
  EXPECT_TRUE(seen.closed_after_enter);
  EXPECT_EQ(seen.ran, std::vector<std::string>{"fillet"});
  EXPECT_EQ(seen.status, (StatusLine{"Zaoblení: spuštěno", true}));

  if (!std::getenv("KOVRA_KEEP_PALETTE_WINDOW"))
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kovra::app
