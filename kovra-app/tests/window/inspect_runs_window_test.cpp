// The inspection and insert runs in a real window, one a word: the scene in the middle of the
// view and, where the run leaves a tool open, its panel at the right. Each run works in a folder
// of its own, where it writes its "out".

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

using Rgb = std::array<int, 3>;

struct Shot {
  std::string tool;
  std::optional<platform::Image> image;
  std::string error;
};

Shot shoot(const std::string& word, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "assets");
  ::setenv("KOVRA_ASSETS", (dir / "assets").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Shot shot;
  test::ScriptedRun run;
  run.startup.demo = *demo_mode_from_word(word);
  run.startup.iconpack = "-";
  run.png = dir / (word + ".png");
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    shot.tool = app.tool_session ? std::string(app.tool_session->tool->id().command) : std::string();
  };
  auto image = test::run_scripted(run);
  std::filesystem::current_path(cwd);
  ::unsetenv("KOVRA_ASSETS");
  if (image)
    shot.image = std::move(*image);
  else
    shot.error = image.error();
  return shot;
}

// What marks each scene in the picture.
bool steel_grey(const Rgb& c) {
  return std::abs(c[0] - c[2]) < 12 && c[1] < 190 && c[1] > 60;
}
using test::overlap_red;
bool drawing_blue(const Rgb& c) {
  return c[2] - c[0] > 80 && c[2] > 150;
}
bool blended_red(const Rgb& c) {
  return c[0] - c[2] > 40 && c[0] - c[1] > 40 && c[2] > 60;
}
bool warm(const Rgb& c) {
  return c[0] - c[2] > 80;
}

TEST(InspectRunsWindow, EachWordShowsItsSceneAndItsToolPanel) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  struct Case {
    const char* word;
    const char* tool;
    bool (*scene)(const Rgb&);
    int least; // pixels of the scene's mark in the view
  };
  const Case cases[] = {
      {"kolize", "interference", overlap_red, 2000},   {"teziste", "center_of_mass", steel_grey, 20000},
      {"vlozit-svg", "insert_svg", drawing_blue, 150}, {"vlozit-dxf", "insert_dxf", drawing_blue, 300},
      {"platno", "canvas", blended_red, 5000},         {"vzhled", "", warm, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("kovra_inspect_runs_{}_{}", ::getpid(), c.word);
    std::filesystem::remove_all(dir);
    const Shot shot = shoot(c.word, dir);
    ASSERT_TRUE(shot.image) << shot.error;
    const platform::Image& image = *shot.image;
    ASSERT_EQ(image.width, 1600);
    EXPECT_EQ(shot.tool, c.tool);
    // The scene in the view, left of where the tool panel stands.
    int scene = 0;
    for (int y = 80; y < 850; ++y)
      for (int x = 260; x < 1250; ++x)
        scene += c.scene(test::rgb_at(image, x, y));
    EXPECT_GE(scene, c.least) << dir;
    // The tool panel's card at the right below the view cube, where a tool runs.
    const int card = test::count_near(image, {1420, 300}, 40, test::exactly({250, 250, 251}));
    if (*c.tool) {
      EXPECT_GT(card, 81 * 81 / 4) << dir;
    } else {
      EXPECT_EQ(card, 0) << dir;
    }
    // A failing run keeps its folder with the picture.
    if (!::testing::Test::HasFailure() && !std::getenv("KOVRA_KEEP_INSPECTION_SHOTS"))
      std::filesystem::remove_all(dir);
  }
}

} // namespace
} // namespace kovra::app
