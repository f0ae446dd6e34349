// The program `kovra` itself, started as a user would: a screenshot run under Xvfb, the
// command-line warning for an unknown demo word, and the error exit without a display.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/platform/image.hpp"

extern char** environ;

namespace kovra::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int status = -1; // exit status, -1 when killed or timed out
  std::string err;
};

// Runs the program with the arguments and the environment changes (a null value unsets),
// capturing its standard error; gives up after 120 s.
Outcome run_kovra(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, const char*>>& env,
                  const std::filesystem::path& dir) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env)
      replaced |= entry.starts_with(name + "=");
    if (!replaced)
      environment.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value)
      environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{KOVRA_PROGRAM};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto err_file = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Outcome out;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    return out;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status))
    out.status = WEXITSTATUS(status);
  std::ifstream in(err_file);
  std::stringstream s;
  s << in.rdbuf();
  out.err = s.str();
  return out;
}

class Program : public ::testing::Test {
protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_program_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

std::array<int, 3> rgb_at(const platform::Image& im, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + x) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
}

TEST_F(Program, ScreenshotRunWithAnUnknownDemoWord) {
  const auto shot = dir / "out" / "kovra.png";
  const Outcome o =
      run_kovra({"--demo", "xyz", "--screenshot", shot.string()},
                {{"XDG_DATA_HOME", dir.c_str()}, {"APPDATA", nullptr}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("kovra_app: nezname demo: xyz\n"));
  EXPECT_THAT(o.err, HasSubstr("kovra_app::app::doc: Přepočet hotov\n"));
  EXPECT_THAT(o.err, HasSubstr("kovra_app::app: snimek ulozen: " + shot.string() + "\n"));
  EXPECT_THAT(o.err, Not(HasSubstr("bez GPU")));

  std::ifstream in(shot, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto image = platform::decode_image(bytes);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, 1600);
  ASSERT_EQ(image->height, 900);
  // The panel background fills the window; the status line at the bottom left is drawn in the
  // information green (42, 106, 42), and the tool bar captions at the top in the main text colour.
  EXPECT_EQ(rgb_at(*image, 800, 450), (std::array<int, 3>{250, 250, 251}));
  EXPECT_EQ(rgb_at(*image, 1590, 10), (std::array<int, 3>{250, 250, 251}));
  int green = 0, dark_top = 0;
  for (int y = 850; y < 900; ++y)
    for (int x = 0; x < 300; ++x) {
      const auto p = rgb_at(*image, x, y);
      green += p[1] > p[0] + 40 && p[1] > p[2] + 40;
    }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 600; ++x) {
      const auto p = rgb_at(*image, x, y);
      dark_top += p[0] < 120 && p[1] < 120 && p[2] < 130;
    }
  EXPECT_GT(green, 100);
  EXPECT_GT(dark_top, 100);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(image->rgba[(static_cast<std::size_t>(y) * 1600 + x) * 4 + 3], 255);
}

TEST_F(Program, NoDisplayIsAnErrorExit) {
  const Outcome o = run_kovra(
      {}, {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"XDG_DATA_HOME", dir.c_str()}}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("Error: Platform(\""));
  EXPECT_EQ(o.err.back(), '\n');
}

} // namespace
} // namespace kovra::app
