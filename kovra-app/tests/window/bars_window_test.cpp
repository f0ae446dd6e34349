// The bars' menus in a real window, opened by real X clicks from xdotool: the tool bar's
// "VYTVOŘIT" and the application bar's "Soubor", each captured with its menu open below its
// caption.

#include <cstdlib>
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

#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

extern char** environ;

namespace kovra::app {
namespace {

using test::rgb_at;
using test::xdotool;

struct MenuShot {
  std::optional<platform::Image> image;
  std::optional<test::DrawnRect> caption, menu;
  std::vector<std::string> menu_texts;
  std::array<int, 3> menu_fill{};
  bool clicked = false;
};

// Starts the App, clicks the caption through X once it is drawn and captures the frame a few
// frames after its menu opened.
MenuShot open_menu_and_capture(const std::filesystem::path& png, const std::string& caption,
                               const char* bar) {
  MenuShot shot;
  std::vector<pid_t> started;
  std::uint64_t open_at = 0;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.png = png;
  run.capture_frame = ~std::uint64_t{0};
  run.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished() || f.frame_index < 5)
      return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!shot.clicked) {
      // The bar's window still holds what it drew in the last frame.
      const ImGuiWindow* bar_window = ImGui::FindWindowByName(bar);
      if (!bar_window)
        return;
      std::optional<test::DrawnText> t;
      for (test::DrawnText& d : test::drawn_texts_in(*bar_window->DrawList))
        if (d.text == caption)
          t = std::move(d);
      if (t) {
        shot.caption = t->rect;
        const ImVec2 c = t->rect.centre();
        const auto window = std::to_string(test::x11_window_id(glfwGetCurrentContext()));
        started.push_back(xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(c.x)),
                                   std::to_string(static_cast<int>(c.y)), "sleep", "0.3", "click", "1"}));
        shot.clicked = true;
      }
      return;
    }
    if (g.OpenPopupStack.Size > 0 && g.OpenPopupStack[0].Window && open_at == 0)
      open_at = f.frame_index;
    if (open_at != 0 && f.frame_index == open_at + 5 && run.capture_frame == ~std::uint64_t{0}) {
      const ImGuiWindow* w = g.OpenPopupStack[0].Window;
      shot.menu = test::DrawnRect{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
      for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
        shot.menu_texts.push_back(t.text);
      const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
      shot.menu_fill = {static_cast<int>(bg.x * 255 + 0.5f), static_cast<int>(bg.y * 255 + 0.5f),
                        static_cast<int>(bg.z * 255 + 0.5f)};
      run.capture_frame = f.frame_index;
    }
    if (f.frame_index > 600 && run.capture_frame == ~std::uint64_t{0})
      run.capture_frame = f.frame_index;
  };
  const auto image = test::run_scripted(run);
  for (pid_t pid : started)
    if (pid > 0)
      ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(image) << image.error();
  if (image)
    shot.image = *image;
  return shot;
}

// Counts the pixels of the rectangle that are the menu's fill and those dark enough to be text.
struct Census {
  int fill = 0, dark = 0, ink = 0; // ink: clearly off the fill, greyed text too
};
Census census(const platform::Image& im, const test::DrawnRect& r, std::array<int, 3> fill) {
  Census c;
  for (int y = static_cast<int>(r.min.y) + 2; y < static_cast<int>(r.max.y) - 2 && y < im.height; ++y)
    for (int x = static_cast<int>(r.min.x) + 2; x < static_cast<int>(r.max.x) - 2 && x < im.width; ++x) {
      const auto p = rgb_at(im, x, y);
      c.fill += p == fill;
      c.dark += p[0] < 120 && p[1] < 120 && p[2] < 130;
      c.ink += std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 90;
    }
  return c;
}

class BarsWindow : public ::testing::Test {
protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_bars_window_" + std::to_string(::getpid()));
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "assets");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  // KOVRA_KEEP_BARS_WINDOW keeps the pictures for a look.
  void TearDown() override {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_BARS_WINDOW"))
      std::filesystem::remove_all(dir);
  }
};

TEST_F(BarsWindow, CaptionMenusOpenBelowTheirCaptionsOnARealClick) {
  struct Case {
    const char* caption;
    const char* bar;
    const char* png;
    std::vector<std::string> some_entries;
    int dark_pixels; // entries in the main text colour (the file commands join later)
  };
  for (const Case& c : {Case{"VYTVOŘIT", "toolbar", "vytvorit.png", {"Vytvořit náčrt"}, 60},
                        Case{"Soubor", "appbar", "soubor.png", {"Poslední soubory"}, 0}}) {
    const MenuShot shot = open_menu_and_capture(dir / c.png, c.caption, c.bar);
    ASSERT_TRUE(shot.clicked) << c.caption;
    ASSERT_TRUE(shot.image && shot.caption && shot.menu) << c.caption << " did not open";
    // The menu hangs below its caption, from the caption's button.
    EXPECT_GE(shot.menu->min.y, shot.caption->max.y) << c.caption;
    EXPECT_LT(shot.menu->min.y, shot.caption->max.y + 20) << c.caption;
    EXPECT_NEAR(shot.menu->min.x, shot.caption->min.x, 20.0f) << c.caption;
    for (const std::string& e : c.some_entries)
      EXPECT_NE(std::ranges::find(shot.menu_texts, e), shot.menu_texts.end()) << e;
    const Census menu = census(*shot.image, *shot.menu, shot.menu_fill);
    EXPECT_GT(menu.fill, 2000) << c.caption << " " << dir / c.png;
    EXPECT_GE(menu.dark, c.dark_pixels) << c.caption << " " << dir / c.png;
    EXPECT_GT(menu.ink, 40) << c.caption << " " << dir / c.png;
  }
}

} // namespace
} // namespace kovra::app
