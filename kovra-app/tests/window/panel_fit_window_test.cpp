// Every panel, window and menu inside the program's window, at the default size 1600 × 900 and at
// the minimum 800 × 500: the command panel of each tool the tool bar starts on the demo model
// (the insert tools with their files answered by the scripted dialog), the parameters, document
// settings and preferences windows, the selection filter, the data panel, the save dialog and the
// sketch palette of an open sketch. Each scene is opened, given a few frames to settle its size,
// and every window the GUI drew is held against the window's rectangle.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/demos/demo_model.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/tests/support/scripted_dialogs.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;

struct Scene {
  std::string name;
  std::function<void(App&)> open;
};

// The files the insert commands ask for.
struct Files {
  fs::path svg, dxf, stl, png;
};

std::vector<Scene> scenes(const App& app, const Files& files,
                          const std::shared_ptr<test::DialogScript>& dialogs) {
  std::vector<Scene> out;
  const auto answer = [dialogs](const fs::path& path) { dialogs->answers.push_back(test::chosen(path)); };
  for (const CommandEntry& e : app.commands->commands) {
    switch (e.toolbar_group) {
    case CommandGroup::Create:
    case CommandGroup::Modify:
    case CommandGroup::Assemble:
    case CommandGroup::Construct:
    case CommandGroup::Inspect:
    case CommandGroup::Insert:
      break;
    default:
      continue;
    }
    const std::string id(e.id);
    // The STEP insert adds its step at once: it opens nothing to check.
    if (id == "insert_step")
      continue;
    out.push_back({id, [id, files, answer](App& a) {
                     if (id == "insert_svg")
                       answer(files.svg);
                     else if (id == "insert_dxf")
                       answer(files.dxf);
                     else if (id == "insert_mesh")
                       answer(files.stl);
                     else if (id == "canvas")
                       answer(files.png);
                     run_command(a, id);
                   }});
  }
  out.push_back({"change_parameters", [](App& a) { run_command(a, "change_parameters"); }});
  out.push_back({"doc_settings", [](App& a) { a.show_doc_settings = true; }});
  out.push_back({"preferences", [](App& a) { a.show_preferences = true; }});
  out.push_back({"selection_filter", [](App& a) { a.show_selection_filter = true; }});
  out.push_back({"data_panel", [](App& a) { a.show_data_panel = true; }});
  out.push_back({"save_as", [](App& a) { run_command(a, "save_as"); }});
  out.push_back({"sketch", [](App& a) { tools::sketch::sketch_demo_scene(a, 0); }});
  return out;
}

// Closes whatever the scene before opened.
void close_scene(App& app) {
  if (app.sketch_session)
    run_command(app, "sketch_finish");
  end_tool_session(app, false);
  app.params_window.open = false;
  app.show_doc_settings = false;
  app.show_preferences = false;
  app.show_selection_filter = false;
  app.show_data_panel = false;
  app.files.save_dialog.reset();
}

// The windows of the last frame that lie outside the display, with their rectangles.
std::vector<std::string> outside_windows(float width, float height) {
  std::vector<std::string> out;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->WasActive || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow))
      continue;
    constexpr float kSlack = 0.5f;
    if (w->Pos.x < -kSlack || w->Pos.y < -kSlack || w->Pos.x + w->Size.x > width + kSlack ||
        w->Pos.y + w->Size.y > height + kSlack)
      out.push_back(fmt::format("'{}' at ({:.0f}, {:.0f}) size {:.0f} × {:.0f}", w->Name, w->Pos.x, w->Pos.y,
                                w->Size.x, w->Size.y));
  }
  return out;
}

class PanelFitWindow : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(PanelFitWindow, EveryPanelLiesInsideTheWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  const auto [width, height] = GetParam();
  const fs::path dir = fs::temp_directory_path() / fmt::format("kovra_panel_fit_{}_{}", width, ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");

  Files files{dir / "logo.svg", fs::path(KOVRA_SKETCH_FIXTURES) / "layers.dxf",
              fs::path(KOVRA_APP_TESTDATA) / "kostka.stl", dir / "obrazek.png"};
  std::ofstream(files.svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm")"
                           << R"( viewBox="0 0 40 20"><rect width="40" height="20"/></svg>)";
  platform::Image picture;
  picture.width = 8;
  picture.height = 8;
  picture.rgba.assign(8 * 8 * 4, 200);
  ASSERT_TRUE(platform::write_image_file(files.png, picture));

  // Per scene: opened, three frames to settle its size, then looked at and closed.
  constexpr std::uint64_t kFramesPerScene = 5;
  std::vector<Scene> list;
  std::shared_ptr<test::DialogScript> dialogs;
  std::size_t next = 0;
  std::uint64_t opened_at = 0;
  bool started = false, done = false;
  std::vector<std::string> outside;

  test::ScriptedRun run;
  run.startup.iconpack = "-";
  run.width = width;
  run.height = height;
  run.capture_frame = 20;
  run.script = [&](App& app, platform::FrameContext& frame) {
    if (done || !test::app_settled(app))
      return;
    if (!started) {
      started = true;
      build_demo_model(app);
      dialogs = test::use_scripted_dialogs(app);
      list = scenes(app, files, dialogs);
      opened_at = frame.frame_index;
      return;
    }
    if (frame.frame_index < opened_at + kFramesPerScene)
      return;
    if (next > 0) {
      const ImVec2 display = ImGui::GetIO().DisplaySize;
      for (const std::string& w : outside_windows(display.x, display.y))
        outside.push_back(fmt::format("{}: {}", list[next - 1].name, w));
      close_scene(app);
    }
    if (next == list.size()) {
      done = true;
      return;
    }
    list[next++].open(app);
    opened_at = frame.frame_index;
  };
  run.keep_open = [&](App&) { return !done; };
  run.png = dir / "last.png";
  const auto image = test::run_scripted(run);
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(image) << image.error();
  ASSERT_TRUE(done);
  EXPECT_GT(list.size(), 60u);
  EXPECT_TRUE(outside.empty()) << fmt::format("{}", fmt::join(outside, "\n"));
  if (!std::getenv("KOVRA_KEEP_PANEL_FIT"))
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PanelFitWindow, ::testing::Values(std::pair{1600, 900}, std::pair{800, 500}),
                         [](const auto& info) {
                           return fmt::format("{}x{}", info.param.first, info.param.second);
                         });

} // namespace
} // namespace kovra::app
