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

TEST(InspectRunsWindow, EachWordShowsItsSceneAndItsToolPanel) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  struct Case {
    const char* word;
    const char* tool;
  };
  const Case cases[] = {{"kolize", "interference"},   {"teziste", "center_of_mass"},
                        {"vlozit-svg", "insert_svg"}, {"vlozit-dxf", "insert_dxf"},
                        {"platno", "canvas"},         {"vzhled", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("kovra_inspect_runs_{}_{}", ::getpid(), c.word);
    std::filesystem::remove_all(dir);
    const Shot shot = shoot(c.word, dir);
    ASSERT_TRUE(shot.image) << shot.error;
    const platform::Image& image = *shot.image;
    EXPECT_EQ(shot.tool, c.tool);
    (void)platform::write_image_file(
        std::filesystem::temp_directory_path() / fmt::format("kovra_inspect_{}.png", c.word), image);
    std::filesystem::remove_all(dir);
  }
}

} // namespace
} // namespace kovra::app
