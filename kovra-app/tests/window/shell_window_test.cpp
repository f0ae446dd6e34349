// A 40 × 25 × 10 block hollowed by the shell tool (open at the top, 2 mm walls) and one with a
// slab thickened on its top face, each saved and opened by the real App in a real window: the
// hollow box shows its wall's grey and, through the opening, the cavity's floor by the back wall;
// the thickened block reopened shows the thicken tool's rows in the command panel.

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/app/view_state/geometry.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/shell.hpp"
#include "kovra-app/src/tools/edit/thicken.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace e = tools::edit;

using test::rgb_at;

// The block with the tool's step on its top face, committed and saved.
void save_block_with(const std::filesystem::path& design, bool thicken, double volume) {
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  const doc::StepId sketch = test::add_step_and_wait(*app, "Náčrt1", test::rect_sketch(40, 25));
  const doc::StepId block = test::add_step_and_wait(*app, "Vysunutí1", test::extrude_of(sketch, "10"));
  app->selection = {doc_face_by_normal(*app, block, 0, {0, 0, 1}, true, 10)};
  if (thicken) {
    e::thicken_command(*app);
    auto* tool = dynamic_cast<e::ThickenTool*>(app->tool_session->tool.get());
    ASSERT_TRUE(tool);
    tool->thickness.text = "4 mm";
  } else {
    e::shell_command(*app);
    ASSERT_TRUE(dynamic_cast<e::ShellTool*>(app->tool_session->tool.get()));
  }
  end_tool_session(*app, true);
  test::wait_and_refresh(*app);
  const doc::Document& d = *app->real_document();
  ASSERT_EQ(d.recipe.steps.size(), 3u);
  EXPECT_NEAR(test::total_volume(d), volume, 1e-3);
  app_save_document(*app, design);
}

struct ShellFolder {
  std::filesystem::path dir;
  explicit ShellFolder(const char* stem)
      : dir(std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "assets");
    std::filesystem::create_directories(dir / "out");
    ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
  }
  ~ShellFolder() {
    ::unsetenv("KOVRA_ASSETS");
    if (!std::getenv("KOVRA_KEEP_SHELL_WINDOW"))
      std::filesystem::remove_all(dir);
  }
};

TEST(ShellWindow, TheSavedHollowBoxOpensInTheView) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const ShellFolder folder("kovra_shell_window_");
  const auto design = folder.dir / "out" / "shell.kovra";
  ASSERT_NO_FATAL_FAILURE(save_block_with(design, false, 10000.0 - 36.0 * 21.0 * 8.0));

  std::optional<ScreenPoint> wall, floor;
  ViewportRect view;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = folder.dir / "out" / "shell.png";
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    view = app.viewport;
    const auto m = viewport_camera_matrices(app.view.camera, app.viewport);
    wall = project_to_screen(m, Vec3f{1.0f, 12.5f, 10.0f});
    floor = project_to_screen(m, Vec3f{20.0f, 22.0f, 2.0f});
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(wall && floor);
  for (const ScreenPoint& p : {*wall, *floor}) {
    const int x = static_cast<int>(std::lround(p[0]));
    const int y = static_cast<int>(std::lround(p[1]));
    ASSERT_GT(x, view.min_x);
    ASSERT_LT(x, view.max_x);
    const auto grey = rgb_at(*image, x, y);
    EXPECT_LT(std::abs(grey[0] - grey[2]), 12) << run.png;
    EXPECT_LT(grey[1], 215) << run.png;
  }
  const auto corner = rgb_at(*image, static_cast<int>(view.min_x) + 4, static_cast<int>(view.min_y) + 4);
  EXPECT_GT(corner[1], 215) << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_shell_window.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST(ShellWindow, TheThickenedBlockReopenedShowsTheToolsRows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const ShellFolder folder("kovra_thicken_window_");
  const auto design = folder.dir / "out" / "thicken.kovra";
  ASSERT_NO_FATAL_FAILURE(save_block_with(design, true, 10000.0 + 4000.0));

  std::vector<std::string> panel;
  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.startup.open = {design};
  run.png = folder.dir / "out" / "thicken.png";
  run.capture_frame = 40;
  bool acted = false;
  run.script = [&](App& app, platform::FrameContext& f) {
    // Once the opened design is shown (a loaded machine may still be computing at frame 20), and
    // the capture 20 frames later.
    if (!acted && f.frame_index >= 20 && test::app_settled(app)) {
      edit_step(app, 2); // as a double click on the thickening's timeline box does
      acted = true;
      run.capture_frame = f.frame_index + 20;
    }
    // What the panel shows in the settled frames just before the capture, the last of them kept.
    if (acted && f.frame_index + 1 >= run.capture_frame && test::app_settled(app)) {
      panel.clear();
      if (const ImGuiWindow* w = ImGui::FindWindowByName("command_panel"))
        for (const test::DrawnText& t : test::drawn_texts_in(*w->DrawList))
          panel.push_back(t.text);
    }
  };
  const auto image = test::run_scripted(run);
  ASSERT_TRUE(image) << image.error();
  for (const char* text : {"Upravit zesílení", "Plochy", "Cílová tělesa", "Tloušťka", "4 mm", "Jednostranně",
                           "Operace", "Nové těleso"})
    EXPECT_NE(std::ranges::find(panel, text), panel.end()) << text << " in " << run.png;
  std::filesystem::copy_file(run.png, std::filesystem::temp_directory_path() / "kovra_thicken_window.png",
                             std::filesystem::copy_options::overwrite_existing);
}

} // namespace
} // namespace kovra::app
