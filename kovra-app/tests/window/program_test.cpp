// The program `kovra` itself, started as a user would: a screenshot run under Xvfb, the
// command-line warning for an unknown demo word, a saved design opened from the command line,
// a run against the stand-in web service, a cloud version downloaded into the mirror and opened,
// and the error exit without a display.

#include <array>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/tests/cloud/support.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/browser_design.hpp"
#include "kovra-app/tests/support/lib3mf_objects.hpp"
#include "kovra-app/tests/support/stl_files.hpp"
#include "kovra-app/tests/window/clicks.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-mesh/src/lib.hpp"
#include "kovra-plugin/src/host/plugin_host_impl.hpp"
#include "kovra-plugin/tests/plugin_fixture.hpp"
#include "kovra-services/tests/cloud_support.hpp"
#include "kovra-services/tests/fake/fake_cloud.hpp"

extern char** environ;

namespace kovra::app {
namespace {

using test::count_near;
using test::exactly;
using test::rgb_at;

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int status = -1; // exit status, -1 when killed or timed out
  std::string err;
};

// Starts the program with the arguments and the environment changes (a null value unsets), its
// standard error going into dir/stderr.txt; the process id, or -1.
pid_t start_kovra(const std::vector<std::string>& args,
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
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

std::string stderr_text(const std::filesystem::path& dir) {
  std::ifstream in(dir / "stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the started program to end, capturing its standard error; gives up after 120 s.
Outcome wait_kovra(pid_t pid, const std::filesystem::path& dir) {
  Outcome out;
  if (pid <= 0)
    return out;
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
  out.err = stderr_text(dir);
  return out;
}

Outcome run_kovra(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, const char*>>& env,
                  const std::filesystem::path& dir) {
  return wait_kovra(start_kovra(args, env, dir), dir);
}

class Program : public ::testing::Test {
protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovra_program_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The program run as these tests run it: settings in the test's folder, software rendering that
  // paints only the frames read back (nobody watches the display), an assets folder that does not
  // exist, the GPU on; `changes` replace or add variables.
  Outcome run(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, const char*>>& changes = {}) const {
    return wait_kovra(start(args, changes), dir);
  }
  // The same without waiting for its end.
  pid_t start(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, const char*>>& changes = {}) const {
    std::vector<std::pair<std::string, const char*>> env{
        {"XDG_DATA_HOME", dir.c_str()},   {"APPDATA", nullptr},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},   {"KOVRA_PAINT_CAPTURES_ONLY", "1"},
        {"KOVRA_ASSETS", assets.c_str()}, {"KOVRA_NO_GPU", nullptr}};
    for (const auto& change : changes) {
      const auto same = std::ranges::find(env, change.first, &std::pair<std::string, const char*>::first);
      if (same != env.end())
        same->second = change.second;
      else
        env.push_back(change);
    }
    return start_kovra(args, env, dir);
  }
  const std::string assets = (dir / "no-assets").string();
};

platform::Image read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto image = platform::decode_image(bytes);
  EXPECT_TRUE(image) << image.error();
  return image ? std::move(*image) : platform::Image{};
}

using Rgb = std::array<int, 3>;

TEST_F(Program, ScreenshotShowsTheBarsWhereThePanelsGo) {
  const auto shot = dir / "out" / "s.png";
  const Outcome o = run({"--demo", "xyz", "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("kovra_app: nezname demo: xyz\n"));
  EXPECT_THAT(o.err, HasSubstr("kovra_app::app: snimek ulozen: " + shot.string() + "\n"));
  EXPECT_THAT(o.err, Not(HasSubstr("bez GPU")));

  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_bars.png", image);
  struct Probe {
    const char* what;
    int x, y;
    Rgb colour;
  };
  const Probe probes[] = {
      {"application bar", 1500, 1, {220, 222, 226}}, {"application bar", 1500, 32, {220, 222, 226}},
      {"tool bar", 1500, 36, {250, 250, 251}},       {"tool bar", 1500, 50, {250, 250, 251}},
      {"view gradient", 800, 450, {230, 234, 239}},  {"view gradient", 1500, 855, {204, 212, 222}},
      {"timeline", 1500, 861, {220, 222, 226}},      {"timeline", 1500, 898, {220, 222, 226}},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(rgb_at(image, p.x, p.y), p.colour) << p.what << " at " << p.x << ", " << p.y;
  // The bar is 34 high: its fill ends at row 33 and the tool bar's begins at row 34.
  EXPECT_EQ(rgb_at(image, 1000, 33), (Rgb{220, 222, 226}));
  EXPECT_NE(rgb_at(image, 1000, 34), (Rgb{220, 222, 226}));
  // The timeline is 42 high, with its 1-point border (196, 196, 196) on its top edge.
  EXPECT_EQ(rgb_at(image, 1000, 858), (Rgb{196, 196, 196}));
  EXPECT_EQ(rgb_at(image, 1000, 857), (Rgb{204, 212, 222})); // the foot of the view's background
  // "Soubor" and the tool bar captions are drawn in the main text colour.
  int dark_appbar = 0, dark_toolbar = 0;
  for (int y = 0; y < 34; ++y)
    for (int x = 0; x < 300; ++x) {
      const auto p = rgb_at(image, x, y);
      dark_appbar += p[0] < 120 && p[1] < 120 && p[2] < 130;
    }
  for (int y = 35; y < 58; ++y)
    for (int x = 0; x < 800; ++x) {
      const auto p = rgb_at(image, x, y);
      dark_toolbar += p[0] < 120 && p[1] < 120 && p[2] < 130;
    }
  EXPECT_GT(dark_appbar, 40);
  EXPECT_GT(dark_toolbar, 100);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(image.rgba[(static_cast<std::size_t>(y) * 1600 + x) * 4 + 3], 255);
}

// The tool bar of a plain start: "NÁVRH" and every category caption with its small triangle
// after it, and "3D MODEL" in accent blue over its 2-point underline, 72 points long.
TEST_F(Program, ScreenshotShowsTheToolBarsSwitchModeLabelAndCaptions) {
  const auto shot = dir / "bars.png";
  const Outcome o = run({"--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_toolbar.png",
                                   image);
  constexpr int kTop = 35, kBottom = 73; // inside the tool bar's border
  const Rgb accent{31, 111, 197};
  // Rows with a long run of accent blue: the underline.
  std::vector<int> underline_rows;
  int underline_left = 0, underline_len = 0;
  for (int y = kTop; y < kBottom; ++y) {
    int run_len = 0, best = 0, best_end = 0;
    for (int x = 0; x < 800; ++x) {
      run_len = rgb_at(image, x, y) == accent ? run_len + 1 : 0;
      if (run_len > best) {
        best = run_len;
        best_end = x;
      }
    }
    if (best >= 40) {
      underline_rows.push_back(y);
      underline_len = best;
      underline_left = best_end - best + 1;
    }
  }
  ASSERT_EQ(underline_rows.size(), 2u) << shot;
  EXPECT_EQ(underline_rows[1], underline_rows[0] + 1);
  EXPECT_EQ(underline_len, 72);
  // The label's letters above the line, blue (smoothed letters blend it with the bar's white).
  int label_blue = 0;
  for (int y = underline_rows[0] - 16; y < underline_rows[0] - 1; ++y)
    for (int x = underline_left; x < underline_left + 72; ++x) {
      const Rgb p = rgb_at(image, x, y);
      label_blue += p[2] > p[0] + 50 && p[2] > p[1] + 20;
    }
  EXPECT_GT(label_blue, 40);

  // Dark column clusters along the bar: letters merge into words; a triangle is a cluster 5 to
  // 10 columns wide and at most 6 rows high, standing clear of the word before it.
  const auto dark = [](Rgb p) { return p[0] < 120 && p[1] < 120 && p[2] < 130; };
  struct Cluster {
    int x0, x1, y0 = 1 << 20, y1 = -1;
  };
  std::vector<Cluster> clusters;
  for (int x = 0; x < 1600; ++x) {
    int y0 = 1 << 20, y1 = -1;
    for (int y = kTop; y < kBottom; ++y)
      if (dark(rgb_at(image, x, y))) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    if (y1 < 0)
      continue;
    if (clusters.empty() || x - clusters.back().x1 > 3)
      clusters.push_back({x, x});
    Cluster& c = clusters.back();
    c.x1 = x;
    c.y0 = std::min(c.y0, y0);
    c.y1 = std::max(c.y1, y1);
  }
  int triangles = 0;
  for (std::size_t i = 1; i < clusters.size(); ++i) {
    const Cluster& c = clusters[i];
    const int w = c.x1 - c.x0 + 1, h = c.y1 - c.y0 + 1;
    if (w >= 5 && w <= 10 && h <= 6 && c.x0 - clusters[i - 1].x1 >= 4)
      ++triangles;
  }
  EXPECT_EQ(triangles, 8) << "NÁVRH and seven categories, in " << shot;
}

// The selection demo shows the demo document in the 3D view: its three bodies shaded, their
// edges, the view cube in the top right corner and the navigation bar at the bottom.
TEST_F(Program, SelectionDemoShowsTheBodiesInTheView) {
  const auto shot = dir / "vyber.png";
  const Outcome o = run({"--demo", "vyber", "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, Not(HasSubstr("error")));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_vyber.png", image);
  // The block, the cylinder and the mesh cube of the default camera: neutral greys of the
  // default steel, well below the background's light blue-grey.
  for (const auto& [x, y] : {std::pair{530, 360}, {777, 420}, {1060, 590}}) {
    const Rgb p = rgb_at(image, x, y);
    EXPECT_LT(std::abs(p[0] - p[2]), 12) << x << ", " << y;
    EXPECT_LT(p[1], 215) << x << ", " << y;
    EXPECT_GT(p[1], 120) << x << ", " << y;
  }
  // Edges: dark lines in the view (the translucent fills of the selected and the hovered face lie
  // over the edges around them).
  int dark = 0;
  for (int y = 60; y < 820; ++y)
    for (int x = 0; x < 1400; ++x)
      dark += rgb_at(image, x, y)[1] < 70;
  EXPECT_GT(dark, 1000);
  // A face of the view cube: (J − 4, J − 2, J) with J from 216 to 250.
  const Rgb face = rgb_at(image, 1540, 120);
  EXPECT_EQ(face[2] - face[0], 4);
  EXPECT_EQ(face[2] - face[1], 2);
  EXPECT_GE(face[2], 216);
  // The navigation bar's light frame over the foot of the view.
  const Rgb bar = rgb_at(image, 700, 832);
  EXPECT_GT(bar[0], 238);
  EXPECT_GT(bar[0], rgb_at(image, 500, 832)[0] + 15);
}

// The selection demo's highlights: the selected top face of the block in the selection blue, the
// hovered side face in the lighter hover blue, and the summary's dark text ending at
// (x2 − 48, y2 − 10) of the view (x2 = 1600, y2 = 900 − 42 above the timeline).
TEST_F(Program, SelectionDemoHighlightsThePickedAndTheHoveredFace) {
  const auto shot = dir / "vyber_highlights.png";
  const Outcome o = run({"--demo", "vyber", "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  const Rgb selected = rgb_at(image, 538, 236);
  const Rgb hovered = rgb_at(image, 621, 363);
  const Rgb plain = rgb_at(image, 480, 380);
  EXPECT_GT(selected[2] - selected[0], 70) << shot;
  EXPECT_GT(hovered[2] - hovered[0], 35) << shot;
  EXPECT_LT(hovered[2] - hovered[0], selected[2] - selected[0]) << shot;
  EXPECT_GT(hovered[1], selected[1]) << shot; // the hover blue is the lighter one
  EXPECT_LT(std::abs(plain[2] - plain[0]), 12) << shot;
  const int x2 = 1600, y2 = 900 - 42;
  int right = 0, bottom = 0, inside = 0, beyond = 0;
  for (int y = y2 - 40; y < y2; ++y)
    for (int x = x2 - 400; x < x2; ++x) {
      const Rgb p = rgb_at(image, x, y);
      if (p[0] > 120 || p[1] > 120)
        continue;
      // The preferences gear's square at (x2 − 40, y2 − 36), 28 points, is not the summary's.
      if (x >= x2 - 40 && x < x2 - 12 && y >= y2 - 36 && y < y2 - 8)
        continue;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
      (x <= x2 - 48 && y <= y2 - 10 ? inside : beyond) += 1;
    }
  EXPECT_GT(inside, 200) << shot;
  EXPECT_EQ(beyond, 0) << shot;
  EXPECT_GE(right, x2 - 48 - 4) << shot;
  EXPECT_GE(bottom, y2 - 10 - 4) << shot;
}

// A tetrahedron of side 10 whose fourth corner is the given coordinate text on the z axis, as
// ASCII STL.
std::string tetrahedron_stl(std::string_view apex) {
  const std::string corners[4] = {"0 0 0", "10 0 0", "0 10 0", fmt::format("0 0 {}", apex)};
  const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  std::string s = "solid t\n";
  for (const auto& f : faces)
    s += fmt::format("facet normal 0 0 0\nouter loop\nvertex {}\nvertex {}\nvertex {}\nendloop\nendfacet\n",
                     corners[f[0]], corners[f[1]], corners[f[2]]);
  return s + "endsolid t\n";
}

// The demo document with a mesh that reaches 1e30 mm, or infinity: before, either left the view
// empty, grid and all. A far corner is drawn but left out of the frame, an infinite one makes the
// file unreadable; the cube and the cylinder are in view either way.
TEST_F(Program, AFarOrInfiniteMeshCornerLeavesTheOtherBodiesInView) {
  struct Case {
    const char* what;
    const char* apex;
    const char* log; // what the demo document says of the file
    std::pair<int, int> cube, cylinder;
  };
  const Case cases[] = {
      {"1e30", "1e30", "4 trojuhelniku", {527, 363}, {793, 440}},
      {"inf", "inf", "STL obsahuje neplatné souřadnice (NaN nebo nekonečno)", {615, 418}, {967, 495}},
  };
  for (const Case& c : cases) {
    const auto stl = dir / fmt::format("{}.stl", c.what);
    std::ofstream(stl, std::ios::binary) << tetrahedron_stl(c.apex);
    const auto shot = dir / fmt::format("{}.png", c.what);
    const Outcome o = run({"--demo", "vyber", "--stl", stl.string(), "--screenshot", shot.string()});
    ASSERT_EQ(o.status, 0) << c.what << ": " << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.log)) << c.what;
    const platform::Image image = read_png(shot);
    ASSERT_EQ(image.width, 1600);
    ASSERT_EQ(image.height, 900);
    (void)platform::write_image_file(
        std::filesystem::temp_directory_path() / fmt::format("kovra_program_far_{}.png", c.what), image);
    // Inside the cube and the cylinder: the neutral greys of the default steel, as in the
    // selection demo, where an empty view has its light blue-grey.
    for (const auto& [x, y] : {c.cube, c.cylinder}) {
      const Rgb p = rgb_at(image, x, y);
      EXPECT_LT(std::abs(p[0] - p[2]), 12) << c.what << " at " << x << ", " << y;
      EXPECT_LT(p[1], 215) << c.what << " at " << x << ", " << y;
      EXPECT_GT(p[1], 120) << c.what << " at " << x << ", " << y;
    }
    // The grid crosses the rows below the bodies: the background alone is even along a row.
    for (const int y : {700, 750}) {
      const Rgb edge = rgb_at(image, 5, y);
      int crossings = 0;
      for (int x = 0; x < 1400; ++x)
        crossings += std::abs(rgb_at(image, x, y)[1] - edge[1]) > 6;
      EXPECT_GT(crossings, 30) << c.what << " row " << y;
    }
  }
}

TEST_F(Program, SplashRunShowsTheCaptionOverTheBrandingImage) {
  // A light branding image and a pack of 30 icons: the run holds at 80 %.
  std::filesystem::create_directories(dir / "assets" / "branding");
  std::filesystem::create_directories(dir / "assets" / "iconpacks" / "kovra");
  ASSERT_TRUE(
      platform::write_image_file(dir / "assets" / "branding" / "splash.jpg",
                                 platform::Image{800, 500, std::vector<std::uint8_t>(800 * 500 * 4, 235)}));
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(
        platform::write_image_file(dir / "assets" / "iconpacks" / "kovra" / fmt::format("i{:02}.png", i),
                                   platform::Image{2, 2, std::vector<std::uint8_t>(16, 90)}));
  const auto shot = dir / "splash.png";
  const Outcome o =
      run({"--demo", "splash", "--screenshot", shot.string()}, {{"KOVRA_ASSETS", (dir / "assets").c_str()}});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("snimek ulozen: " + shot.string()));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_splash.png",
                                   image);
  // The image box: scaled by the height ratio (0.6 × 900 / 500), 864 × 540, centred.
  EXPECT_EQ(rgb_at(image, 20, 20), (Rgb{28, 31, 36}));
  const auto inside = rgb_at(image, 800, 300);
  EXPECT_NEAR(inside[0], 235, 3);
  EXPECT_EQ(rgb_at(image, 360, 300), (Rgb{28, 31, 36}));
  EXPECT_EQ(rgb_at(image, 800, 175), (Rgb{28, 31, 36}));
  // The bar from x 392 to 1208, rows 686 to 691; with 80 % of the icons loaded, 0.8 × 0.8 of its
  // 816 points are filled in blue.
  const int bar_y = 689;
  EXPECT_EQ(rgb_at(image, 400, bar_y), (Rgb{61, 155, 255}));
  EXPECT_EQ(rgb_at(image, 392 + 510, bar_y), (Rgb{61, 155, 255}));
  EXPECT_NE(rgb_at(image, 392 + 535, bar_y), (Rgb{61, 155, 255}));
  // The caption in dark text just above the bar's left end.
  int dark = 0;
  for (int y = 660; y < 681; ++y)
    for (int x = 392; x < 650; ++x) {
      const auto p = rgb_at(image, x, y);
      dark += p[0] < 120 && p[2] < 140;
    }
  EXPECT_GT(dark, 150);
}

TEST_F(Program, WithoutGpuOneErrorAndTheCaptureStillComes) {
  const auto shot = dir / "nogpu.png";
  const Outcome o = run({"--screenshot", shot.string()}, {{"KOVRA_NO_GPU", "1"}});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string line = "kovra_app::app: okno bezi bez GPU, 3D pohled se nebude kreslit";
  EXPECT_THAT(o.err, HasSubstr(line));
  EXPECT_EQ(o.err.find(line), o.err.rfind(line));
  EXPECT_THAT(o.err, HasSubstr("snimek ulozen: " + shot.string()));
  const platform::Image image = read_png(shot);
  EXPECT_EQ(rgb_at(image, 1500, 10), (Rgb{220, 222, 226}));
}

// The plugin folders are read at start-up: a plugin folder that is not offered is explained by
// one warning, the good ones by none, and the program starts all the same.
TEST_F(Program, PluginFoldersThatAreNotOfferedAreLoggedAtStartUp) {
  const auto manifest = [&](const std::filesystem::path& folder, std::string_view id,
                            std::string_view version) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "plugin.toml")
        << fmt::format("id = \"{}\"\nversion = \"{}\"\nname = \"N\"\napi = \"0.1\"\n", id, version);
  };
  manifest(dir / "plugins" / "dobry", "kovra.dobry", "1.0.0");
  manifest(dir / "plugins" / "zla_verze", "kovra.zla", "1.0.0-beta");
  manifest(dir / "Kovra" / "plugins" / "spatne_id", "spatné id", "1");
  const auto shot = dir / "plugins.png";
  const Outcome o = run({"--screenshot", shot.string()}, {{"KOVRA_PLUGINS", (dir / "plugins").c_str()}});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string prefix = "kovra_app::tools::plugins: plugin: ";
  const std::string bad_version = fmt::format("{}{}: neplatná verze '1.0.0-beta' (očekáváno např. 1.0.0)\n",
                                              prefix, (dir / "plugins" / "zla_verze").string());
  const std::string bad_id =
      fmt::format("{}{}: neplatné id pluginu 'spatné id' (jen písmena, čísla, . _ -)\n", prefix,
                  (dir / "Kovra" / "plugins" / "spatne_id").string());
  // The folder of KOVRA_PLUGINS first, then the user's.
  ASSERT_THAT(o.err, HasSubstr(bad_version));
  ASSERT_THAT(o.err, HasSubstr(bad_id));
  EXPECT_LT(o.err.find(bad_version), o.err.find(bad_id));
  std::size_t lines = 0;
  for (std::size_t at = o.err.find(prefix); at != std::string::npos; at = o.err.find(prefix, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << o.err;
  EXPECT_THAT(o.err, HasSubstr("snimek ulozen: " + shot.string()));
}

// A design saved by the program's own save (a sketch, its extrusion and a fillet, through the
// real evaluator) opens from the command line: the status reports the steps taken from the
// cache, the body is drawn where the view's background was, and the timeline lists the steps.
TEST_F(Program, OpenedDesignShowsItsBodyAndSteps) {
  const auto design = dir / "design.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(40, 30));
    const auto plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "20 mm"));
    const SelectionItem top = doc_face_by_normal(*app, plate.value_or(0), 0, {0, 0, 1}, false, 0);
    const SelectionItem face[] = {top};
    ASSERT_TRUE(doc_add_step(*app, "Zaoblení", test::fillet_of(selection_edge_refs(*app, face), "3 mm")));
    ASSERT_EQ(app->status, (StatusLine{"Zaoblení1: hotovo", false}));
    app_save_document(*app, design);
    ASSERT_EQ(app->status, (StatusLine{"Uloženo: " + design.string(), false}));
  }
  const auto shot = dir / "out.png";
  const Outcome o = run({"--open", design.string(), "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Otevřeno " + design.string() + ": z mezipaměti 3 kroků, přepočítáno 0\n"));
  EXPECT_THAT(o.err, HasSubstr("snimek ulozen: " + shot.string()));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_open.png", image);
  // The fitted body fills the middle of the view: grey steel, not the light background.
  int body = 0;
  for (int y = 300; y < 600; y += 4)
    for (int x = 600; x < 1000; x += 4) {
      const Rgb p = rgb_at(image, x, y);
      body += std::abs(p[0] - p[2]) < 12 && p[1] < 215;
    }
  EXPECT_GT(body, 3000);
  // The timeline's three step boxes: white runs along a row above their icons.
  const int box_row = 900 - 42 + 4 + 15 - 10;
  int runs = 0;
  for (int x = 0, gap = 99; x < 1600; ++x) {
    if (rgb_at(image, x, box_row) == Rgb{255, 255, 255}) {
      runs += gap > 2;
      gap = 0;
    } else {
      ++gap;
    }
  }
  EXPECT_EQ(runs, 3);
}

// A saved design of five steps, the third failing, the fourth suppressed and the marker after the
// third, opened from the command line: the timeline shows the failed box in the error fill, the
// marker in the gap after it and the two boxes after the marker faded.
TEST_F(Program, OpenedDesignShowsItsTimeline) {
  const auto design = dir / "tl.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(40, 30)).value_or(0);
    const auto plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "20 mm")).value_or(0);
    const SelectionItem top = doc_face_by_normal(*app, plate, 0, {0, 0, 1}, false, 0);
    const SelectionItem face[] = {top};
    // A radius wider than the plate: the kernel cannot round these edges.
    ASSERT_TRUE(doc_add_step(*app, "Zaoblení", test::fillet_of(selection_edge_refs(*app, face), "25 mm")));
    const auto second = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "5 mm")).value_or(0);
    ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::rect_sketch(5, 5)));
    doc::Document& d = *app->real_document();
    ASSERT_TRUE(doc::doc_set_step_suppressed(d, second, true));
    doc::doc_set_marker(d, 3);
    doc::doc_wait_recompute(d);
    app_save_document(*app, design);
    ASSERT_EQ(app->status, (StatusLine{"Uloženo: " + design.string(), false}));
  }
  const auto shot = dir / "t.png";
  const Outcome o = run({"--open", design.string(), "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_timeline.png",
                                   image);
  // The strip's left edge along its middle row; the row above the icons then crosses each box.
  const int c = 900 - 42 + 4 + 15, row = c - 10;
  int left = -1;
  for (int x = 0; x < 800 && left < 0; ++x)
    if (rgb_at(image, x, c) == Rgb{238, 239, 241})
      left = x;
  ASSERT_GE(left, 0) << "no timeline strip";
  const auto box_probe = [&](int j) { return rgb_at(image, left + 28 * j + 14, row); };
  EXPECT_EQ(box_probe(0), (Rgb{255, 255, 255}));
  EXPECT_EQ(box_probe(1), (Rgb{255, 255, 255}));
  EXPECT_EQ(box_probe(2), (Rgb{246, 196, 192}));
  // The marker in the gap after the third box, the fourth (suppressed) and fifth faded white over
  // the strip.
  const int marker = left + 8 + 3 * 28;
  EXPECT_EQ(rgb_at(image, marker - 2, c + 12), (Rgb{85, 90, 98}));
  EXPECT_EQ(rgb_at(image, marker + 2, c + 12), (Rgb{85, 90, 98}));
  const int faded = static_cast<int>(std::lround(238 + (255 - 238) * 115 / 255.0));
  for (int j : {3, 4}) {
    const Rgb p = box_probe(j);
    EXPECT_NEAR(p[0], faded, 2) << j;
    EXPECT_NEAR(p[2], faded, 2) << j;
  }
  // The suppressed box's grey diagonal runs through its centre, over the icon.
  const Rgb centre = rgb_at(image, left + 8 + 28 * 3 + 14, c);
  EXPECT_NEAR(centre[0], 128, 24);
  EXPECT_EQ(centre[0], centre[2]);
}

// A design with a plugin step, saved with the step's output, opens with the plugin installed:
// the two boxes the plugin made come from the cache (the plugin, which logs every run, is not
// run) and each is drawn in the view. Then the plugin passing on the host's refusal of a zero
// size: the step's box is in the error fill on the timeline and the step after it still evaluates.
TEST_F(Program, PluginDesignOpensFromTheCacheWithItsBodies) {
  plugin::testing::PluginFolders folders;
  const auto module = plugin::testing::plugin_module("plugin_boxes");
  folders.add("krabice", "kovra.krabice",
              plugin::testing::number_params({{"x", "10"}, {"y", "20"}, {"z", "30"}}), &module);
  const auto save = [&](const std::filesystem::path& path, std::vector<doc::StepKind> steps) {
    eval::install_plugin_host(plugin::registry_plugin_host(
        std::make_shared<const plugin::PluginRegistry>(plugin::scan_plugins({folders.root}))));
    auto design = doc::doc_new(eval::make_step_evaluator(0.05));
    for (doc::StepKind& kind : steps)
      doc::doc_insert_new_step(*design, "Krabice", std::move(kind));
    doc::doc_wait_recompute(*design);
    const auto bytes = doc::save_document(*design, 1);
    eval::install_plugin_host(nullptr);
    ASSERT_TRUE(bytes) << bytes.error();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  };
  const auto design = dir / "plugin.kovra";
  save(design, {doc::PluginStep{"kovra.krabice", "1.0.0", {}}});
  const auto shot = dir / "plugin.png";
  const Outcome o = run({"--open", design.string(), "--screenshot", shot.string()},
                        {{"KOVRA_PLUGINS", folders.root.c_str()}});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Otevřeno " + design.string() + ": z mezipaměti 1 kroků, přepočítáno 0\n"));
  EXPECT_THAT(o.err, Not(HasSubstr("[plugin kovra.krabice]")));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_plugin.png",
                                   image);
  const auto body = [&](int x, int y) {
    const Rgb p = rgb_at(image, x, y);
    return std::abs(p[0] - p[2]) < 12 && p[1] < 215;
  };
  // The fitted view looks at the pair from the front right: the first box left, the moved copy
  // right, the background between their lower ends.
  EXPECT_TRUE(body(615, 440)) << "first box";
  EXPECT_TRUE(body(835, 495)) << "moved box";
  EXPECT_FALSE(body(736, 615)) << "gap";
  // Across the lower half: two runs of body pixels with background between them.
  std::vector<std::pair<int, int>> runs;
  for (int x = 0, start = -1; x <= 1600; ++x) {
    const bool on = x < 1600 && body(x, 615);
    if (on && start < 0)
      start = x;
    if (!on && start >= 0) {
      if (x - start > 20)
        runs.emplace_back(start, x);
      start = -1;
    }
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(runs[1].first - runs[0].second, 40);

  // The plugin refuses a flat box: the step's error is in the timeline and the next step evaluates.
  const auto flat = dir / "flat.kovra";
  save(flat, {doc::PluginStep{"kovra.krabice", "1.0.0", {{"y", {"0"}}}},
              doc::PluginStep{"kovra.krabice", "1.0.0", {}}});
  const auto flat_shot = dir / "flat.png";
  const Outcome refused = run({"--open", flat.string(), "--screenshot", flat_shot.string()},
                              {{"KOVRA_PLUGINS", folders.root.c_str()}});
  ASSERT_EQ(refused.status, 0) << refused.err;
  // The failed step has no stored output and is computed again (the plugin runs for it alone).
  EXPECT_THAT(refused.err, HasSubstr("z mezipaměti 1 kroků, přepočítáno 1\n"));
  const platform::Image flat_image = read_png(flat_shot);
  ASSERT_EQ(flat_image.width, 1600);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_plugin_flat.png",
                                   flat_image);
  // The timeline's first box in the error fill, the second white; the second step's boxes drawn.
  const int c = 900 - 42 + 4 + 15, row = c - 10;
  int left = -1;
  for (int x = 0; x < 800 && left < 0; ++x)
    if (rgb_at(flat_image, x, c) == Rgb{238, 239, 241})
      left = x;
  ASSERT_GE(left, 0) << "no timeline strip";
  EXPECT_EQ(rgb_at(flat_image, left + 14, row), (Rgb{246, 196, 192}));
  EXPECT_EQ(rgb_at(flat_image, left + 28 + 14, row), (Rgb{255, 255, 255}));
  const Rgb second = rgb_at(flat_image, 835, 495);
  EXPECT_TRUE(std::abs(second[0] - second[2]) < 12 && second[1] < 215);
}

// The `integrace` run: the demo model saved into "out" of the working folder and opened again,
// the editor of its first extrusion open. The picture shows the model and the command panel at
// (x2 − 336, y1 + 140) of the view with "OK" in the accent blue left of "Zrušit".
TEST_F(Program, IntegrationRunShowsTheModelAndTheCommandPanel) {
  const auto shot = dir / "out.png";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir); // the run writes into "out" of its working folder
  const Outcome o = run({"--demo", "integrace", "--screenshot", shot.string()});
  std::filesystem::current_path(previous);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "app_int_demo.kovra"));
  // Five steps come from the file's cache; the failing last fillet has no stored output.
  EXPECT_THAT(o.err, HasSubstr("Otevřeno out/app_int_demo.kovra: z mezipaměti 5 kroků, přepočítáno 1\n"));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_integration.png",
                                   image);

  struct Box {
    int min_x = 1 << 20, min_y = 1 << 20, max_x = -1, max_y = -1, count = 0;
    void add(int x, int y) {
      min_x = std::min(min_x, x), min_y = std::min(min_y, y), max_x = std::max(max_x, x),
      max_y = std::max(max_y, y), ++count;
    }
  };
  auto box_of = [&](const Rgb& colour, int x0) {
    Box b;
    for (int y = 0; y < image.height; ++y)
      for (int x = x0; x < image.width; ++x)
        if (rgb_at(image, x, y) == colour)
          b.add(x, y);
    return b;
  };
  // The view's top: the row below the tool bar's bottom border.
  int view_top = 0;
  for (int y = 34; y < 120; ++y)
    if (rgb_at(image, 800, y) == Rgb{208, 208, 208})
      view_top = y + 1;
  ASSERT_GT(view_top, 34);
  const int x2 = 1600;

  // The title section: the rows where its fill spans most of the card (the view's background
  // shades through that colour too, but never over a whole row of the card).
  Box title;
  for (int y = view_top; y < view_top + 400; ++y) {
    Box row;
    for (int x = 1100; x < image.width; ++x)
      if (rgb_at(image, x, y) == Rgb{236, 238, 241})
        row.add(x, y);
    if (row.count >= 300) {
      title.add(row.min_x, y);
      title.add(row.max_x, y);
    }
  }
  ASSERT_GT(title.count, 20);
  EXPECT_NEAR(title.min_x, x2 - 336 + 1, 1); // inside the 1-point outline
  EXPECT_NEAR(title.min_y, view_top + 140 + 1, 1);
  EXPECT_GE(title.max_x - title.min_x + 3, 320);

  // The OK button is the lowest shape of the accent colour (the tool's slot boxes and their "x"
  // above it share the colour): its 24 rows and a little more.
  const Box accent = box_of({31, 111, 197}, 1100);
  ASSERT_GT(accent.count, 0);
  Box ok;
  for (int y = std::max(0, accent.max_y - 30); y <= accent.max_y; ++y)
    for (int x = 1100; x < image.width; ++x)
      if (rgb_at(image, x, y) == Rgb{31, 111, 197})
        ok.add(x, y);
  ASSERT_GT(ok.count, 70 * 24 / 2);
  EXPECT_NEAR(ok.max_x - ok.min_x + 1, 70, 1);
  EXPECT_NEAR(ok.max_y - ok.min_y + 1, 24, 1);
  EXPECT_GT(ok.min_y, title.max_y); // in the foot, below the title
  // "Zrušit" right of OK, in the toolkit's button look, ending 10 points inside the card.
  const int cancel_x = ok.max_x + 6 + 35;
  const int mid_y = (ok.min_y + ok.max_y) / 2;
  const Rgb cancel = rgb_at(image, cancel_x, mid_y);
  EXPECT_NE(cancel, (Rgb{31, 111, 197}));
  EXPECT_NE(cancel, (Rgb{250, 250, 251}));
  // Its right edge: the card's fill in the three columns after it, its own just inside its corner.
  EXPECT_GE(
      count_near(image, {title.max_x - 9 + 2.5f, static_cast<float>(mid_y)}, 1, exactly({250, 250, 251})), 6);
  EXPECT_GT(count_near(image, {title.max_x - 9 - 3.5f, ok.min_y + 3.5f}, 1, exactly(cancel)), 0);

  // The model fills the middle of the view: grey steel, not the light background.
  int body = 0;
  for (int y = 300; y < 600; y += 4)
    for (int x = 500; x < 1000; x += 4) {
      const Rgb p = rgb_at(image, x, y);
      body += std::abs(p[0] - p[2]) < 12 && p[1] < 215;
    }
  EXPECT_GT(body, 3000);
}

// The mesh tools' scripted runs as a user starts them, each in a fresh working folder with the
// sample STEP file in its "testdata": the program ends normally after the capture, the log
// reports the steps in the run's order, the picture shows the model in the middle of the view
// and, where the run leaves a tool running, its panel on the right; the files the runs write
// are read back.
struct MeshRun {
  const char* word;
  std::vector<std::string> lines; // log texts in this order, each after the one before
  bool tool_panel;
  // A point the model covers: the view's middle, or the moved copy where a run shows the body and
  // its copy side by side (the fit frames both, with the gap between them in the middle).
  std::array<float, 2> model_at{800, 450};
};

TEST_F(Program, MeshRunsReportTheirStepsAndShowTheModel) {
  const std::string d = "kovra_app::app::doc: ";
  const std::vector<MeshRun> runs = {
      {"stl-oblast", {d + "kostka: hotovo"}, true},
      {"stl-otocit", {d + "kostka: hotovo", d + "Otočení oblasti1: hotovo"}, false},
      {"stl-prvky",
       {d + "kostka: hotovo", d + "Díra1: hotovo", d + "Závit2: hotovo", d + "Pole STL3: hotovo"},
       false},
      {"stl-kombinovat", {d + "kostka: hotovo", d + "Kvádr1: hotovo"}, true},
      {"stl-varianty",
       {d + "kostka: hotovo", d + "Posun oblasti1: hotovo",
        d + "Varianty: exportováno 3 STL do out/e2d_varianty"},
       true},
      {"stl-import",
       {d + "kostka: hotovo", d + "Zrcadlit STL1: hotovo", d + "Exportováno out/e2d_demo.3mf (1 těles)",
        d + "kostka: hotovo", d + "kostka: hotovo"},
       false},
      {"stl-export",
       {d + "kostka: hotovo", d + "Pole STL1: hotovo", d + "Exportováno out/e2d_export_2kusy.stl"},
       false},
      {"stl-dira", {d + "kostka: hotovo", d + "Kvádr1: hotovo"}, false},
      {"stl-skupina", {d + "kostka: hotovo", d + "Kvádr1: hotovo", d + "Skupina1: hotovo"}, false},
      {"stl-rez-uprava", {d + "kostka: hotovo", d + "Kvádr1: hotovo", d + "Řez tvarem1: hotovo"}, true},
      {"uchyty-kvadr", {}, true},
      {"uchyty-presun",
       {d + "kostka: hotovo", "kovra_app::app: prikaz: move (Přesunout/kopírovat)"},
       true,
       {910, 480}},
  };
  const auto previous = std::filesystem::current_path();
  for (const MeshRun& r : runs) {
    SCOPED_TRACE(r.word);
    const auto folder = dir / r.word;
    std::filesystem::create_directories(folder / "testdata");
    std::filesystem::copy_file(std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.step",
                               folder / "testdata" / "kostka.step");
    const auto shot = folder / "shot.png";
    std::filesystem::current_path(folder); // the runs write into "out" of their working folder
    const Outcome o = run({"--demo", r.word, "--screenshot", shot.string()}, {{"HOME", folder.c_str()}});
    std::filesystem::current_path(previous);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("kovra_app::app: snimek ulozen: "));
    EXPECT_THAT(o.err, Not(HasSubstr("Vorlix")));
    std::size_t at = 0;
    for (const std::string& line : r.lines) {
      const auto found = o.err.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " after offset " << at << "\n" << o.err;
      at = found + line.size();
    }
    const platform::Image image = read_png(shot);
    ASSERT_EQ(image.width, 1600);
    (void)platform::write_image_file(
        std::filesystem::temp_directory_path() / (std::string("kovra_program_") + r.word + ".png"), image);
    // The model fills the middle of the view: shaded or selected, nothing near the light
    // background or its grid.
    const auto model = [](const Rgb& c) { return c[0] < 200 || c[2] - c[0] > 50; };
    EXPECT_EQ(count_near(image, r.model_at, 10, model), 21 * 21);
    // The command panel's title bar and body on the right, or the view there.
    EXPECT_EQ(count_near(image, {1560, 228}, 3, exactly({236, 238, 241})) == 49, r.tool_panel);
    EXPECT_EQ(count_near(image, {1300, 280}, 3, exactly({250, 250, 251})) == 49, r.tool_panel);
  }

  // "stl-varianty": one file per row, with the row's height.
  EXPECT_EQ(test::stl_heights_in(dir / "stl-varianty" / "out" / "e2d_varianty"),
            (std::vector<std::optional<double>>{32, 40, 20}));
  // "stl-import": the cube and its mirror image about x = 23 in one mesh.
  const auto meshes = test::lib3mf_objects(dir / "stl-import" / "out" / "e2d_demo.3mf");
  ASSERT_TRUE(meshes);
  ASSERT_EQ(meshes->size(), 1u);
  const std::array<float, 6> mirrored{0, 0, 0, 46, 20, 20};
  for (int a = 0; a < 6; ++a)
    EXPECT_NEAR((*meshes)[0].bounds[a], mirrored[a], 1e-4f) << a;
  // "stl-export": binary, two cubes 25 apart.
  const auto two = dir / "stl-export" / "out" / "e2d_export_2kusy.stl";
  EXPECT_TRUE(test::is_binary_stl(two));
  const auto box = test::stl_file_box(two);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min[0], 0, 1e-4);
  EXPECT_NEAR(box->max[0], 45, 1e-4);
}

// A mesh that does not load: the run's one warning, after the import's own report, and nothing
// built on it; the box run needs no mesh.
TEST_F(Program, MeshRunsWithoutAMeshWarnOnce) {
  struct Case {
    const char* word;
    const char* stl;
    const char* before; // the import's report before the warning
  };
  const Case cases[] = {
      {"stl-oblast", "missing.stl", "kovra_app::app::doc: Import missing.stl: "},
      // The STEP file gives a solid: its import step stays.
      {"stl-oblast", "testdata/kostka.step", "kovra_app::app::doc: kostka: hotovo\n"},
      {"stl-export", "missing.stl", "kovra_app::app::doc: Import missing.stl: "},
  };
  const std::string warning = "kovra_app::app::doc: demo: Vorlix STL se nenačetlo\n";
  const auto previous = std::filesystem::current_path();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.stl);
    const auto folder = dir / std::to_string(n++);
    std::filesystem::create_directories(folder / "testdata");
    std::filesystem::copy_file(std::filesystem::path(KOVRA_APP_TESTDATA) / "kostka.step",
                               folder / "testdata" / "kostka.step");
    std::filesystem::current_path(folder);
    const Outcome o = run({"--demo", c.word, "--stl", c.stl, "--screenshot", (folder / "s.png").string()});
    std::filesystem::current_path(previous);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto first = o.err.find(warning);
    ASSERT_NE(first, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(warning, first + 1), std::string::npos) << o.err;
    const auto report = o.err.find(c.before);
    EXPECT_LT(report, first) << o.err;
    // Nothing after the warning but the capture.
    EXPECT_EQ(o.err.find("kovra_app::app::doc:", first + warning.size()), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
  }
  const auto folder = dir / "kvadr";
  std::filesystem::create_directories(folder);
  const Outcome o = run({"--demo", "uchyty-kvadr", "--stl", (folder / "missing.stl").string(), "--screenshot",
                         (folder / "s.png").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, Not(HasSubstr("Vorlix")));
  const platform::Image image = read_png(folder / "s.png");
  const auto model = [](const Rgb& c) { return c[0] < 200 || c[2] - c[0] > 50; };
  EXPECT_EQ(count_near(image, {800, 450}, 10, model), 21 * 21);
  EXPECT_EQ(count_near(image, {1560, 228}, 3, exactly({236, 238, 241})), 49);
}

// With the stand-in service offering a newer version, a screenshot run builds the web services
// and sends nothing; with the service stopped it ends just as promptly.
TEST_F(Program, UpdateDemoAgainstTheServiceSendsNothingAndEnds) {
  services::fake::FakeCloud cloud;
  ASSERT_TRUE(cloud.start());
  cloud.set_update_feed(
      {{"version", "0.2.0"}, {"notes", "- novinky"}, {"size", 1000}, {"sha256", ""}, {"url", ""}});
  const std::string base = cloud.base();
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "service stopped" : "service running");
    if (stopped)
      cloud.stop();
    const auto shot = dir / "out" / (stopped ? "zastaveno.png" : "aktualizace.png");
    const auto started = std::chrono::steady_clock::now();
    const Outcome o =
        run({"--demo", "aktualizace", "--screenshot", shot.string()}, {{"KOVRA_SERVER", base.c_str()}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_THAT(o.err, HasSubstr("kovra_app::app: snimek ulozen: " + shot.string() + "\n"));
    EXPECT_THAT(o.err, Not(HasSubstr("KOVRA_SERVER se nepouzije"))); // the loopback address is taken
    const platform::Image image = read_png(shot);
    ASSERT_EQ(image.width, 1600);
    // The staged update is offered: the prompt's primary button over the demo model.
    EXPECT_EQ(rgb_at(image, 700, 585), (Rgb{31, 111, 197}));
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(Program, NoDisplayIsAnErrorExit) {
  const Outcome o = run_kovra(
      {}, {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"XDG_DATA_HOME", dir.c_str()}}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("Error: Platform(\""));
  EXPECT_EQ(o.err.back(), '\n');
}

// A 20 mm box saved by the program, uploaded to the stand-in service and downloaded again into
// the mirror under the test's home folder: the program opens that copy and shows the box.
TEST_F(Program, ACloudVersionDownloadedIntoTheMirrorOpensAsTheBox) {
  testing::CloudHome home;
  services::fake::FakeCloud service;
  ASSERT_TRUE(service.start());
  service.add_user({services::testing::kJana});
  services::testing::SignedInProgram signed_in(service);
  const Me& me = services::testing::kJana;

  const auto saved = dir / "kostka.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    const auto sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(20, 20));
    ASSERT_TRUE(doc_add_step(*app, "Vysunutí", test::extrude_of(sketch.value_or(0), "20 mm")));
    app_save_document(*app, saved);
  }
  std::ifstream in(saved, std::ios::binary);
  const std::string design{std::istreambuf_iterator<char>(in), {}};
  const auto project = service.add_project("Dílna");
  const FolderRef root{project, std::nullopt};
  ASSERT_TRUE(upload_file_job(*signed_in.cloud, me, root, "Kostka", design, false).result);
  auto listing = signed_in.cloud->list_folder(me, root);
  ASSERT_TRUE(listing && listing->second.size() == 1);
  const CloudFile file = listing->second[0];

  const DataPanel panel = new_data_panel(false);
  const auto path = local_copy_path(panel, "Dílna", file, 1);
  ASSERT_EQ(path, home.mirror() / "Dílna" / "Kostka.kovra");
  const auto downloaded = download_job(*signed_in.cloud, me,
                                       DownloadRequest{FileLink{file.id, project, 1, false, std::nullopt},
                                                       std::nullopt, path, file.id, 1, panel.mirror_dir});
  ASSERT_TRUE(downloaded.result) << downloaded.result.error();

  const auto shot = dir / "out.png";
  const Outcome o = run({"--open", path.string(), "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Otevřeno " + path.string() + ": z mezipaměti 2 kroků, přepočítáno 0\n"));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_cloud_box.png",
                                   image);
  // The fitted box fills the middle of the view: grey steel, not the light background.
  int body = 0;
  for (int y = 300; y < 600; y += 4)
    for (int x = 600; x < 1000; x += 4) {
      const Rgb p = rgb_at(image, x, y);
      body += std::abs(p[0] - p[2]) < 12 && p[1] < 215;
    }
  EXPECT_GT(body, 2000);
}

// The design with three components saved and opened from the command line: the browser's frame
// at the view's top left, its fill over the view's background inside a grey border.
TEST_F(Program, OpenedDesignShowsItsComponentsInTheBrowser) {
  const auto design = dir / "komp.kovra";
  {
    platform::FakeFrameDriver driver;
    auto app = test::make_app(driver);
    (void)test::build_browser_design(*app);
    app_save_document(*app, design);
    ASSERT_EQ(app->status, (StatusLine{"Uloženo: " + design.string(), false}));
  }
  const auto shot = dir / "b.png";
  const Outcome o = run({"--open", design.string(), "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  (void)platform::write_image_file(std::filesystem::temp_directory_path() / "kovra_program_browser.png",
                                   image);
  // The top border, 8 points below the tool bar, in a column of the frame's right margin.
  const auto grey = [](const Rgb& p) { return std::abs(p[0] - 200) <= 3 && std::abs(p[1] - 200) <= 3; };
  int top = -1;
  for (int y = 40; y < 200 && top < 0; ++y)
    if (grey(rgb_at(image, 256, y)))
      top = y;
  ASSERT_GT(top, 40);
  // The fill (247, 247, 248) at alpha 240, premultiplied, over the view's background just right
  // of the frame: 247 (at most 255) + 15 / 255 of the background, nearly white.
  for (int y : {top + 12, top + 200}) {
    const Rgb p = rgb_at(image, 256, y);
    const Rgb outside = rgb_at(image, 266, y);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[c], std::min(255.0, 247.0 + (c == 2) + outside[c] * 15.0 / 255.0), 2.0) << y << " " << c;
  }
  // The left border 8 points from the view's edge; the tree is tall enough for every row.
  EXPECT_GT(count_near(image, {8.5f, top + 40.0f}, 1, grey), 0);
  EXPECT_EQ(count_near(image, {4.5f, top + 40.0f}, 1, grey), 0);
  int bottom = top + 1;
  while (bottom < 850 && !grey(rgb_at(image, 256, bottom)))
    ++bottom;
  EXPECT_GT(bottom - top, 20 * 18); // twenty rows of 18 points at the least
}

// A log-out with an unsaved design: SIGTERM as soon as an STL was imported into the new
// design ends the program with status 0, its autosave written and its session unlocked though
// five minutes have not passed; the next start offers "Obnovit", and a click on it brings the
// imported cube back, still unsaved.
TEST_F(Program, SigtermKeepsTheUnsavedDesignForTheNextStart) {
  const auto stl = dir / "kostka.stl";
  ASSERT_TRUE(test::write_cube_stl(stl, 10));
  const pid_t pid = start({"--open", stl.string()});
  ASSERT_GT(pid, 0);
  // The import has ended once its outcome is logged (or the program ended early, which fails).
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(kovra::test::wait_until([&] {
    ended = ended || waitpid(pid, &status, WNOHANG) != 0;
    return ended || stderr_text(dir).find("kostka: hotovo") != std::string::npos;
  })) << stderr_text(dir);
  ASSERT_FALSE(ended) << stderr_text(dir);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const Outcome o = wait_kovra(pid, dir);
  std::fprintf(stderr, "SIGTERM to exit: %.0f ms\n",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("signal 15: neulozene zmeny jdou do obnovy, koncim\n"));

  // The next start, in a window of this process with the same data folder.
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("KOVRA_ASSETS", assets.c_str(), 1);
  std::vector<pid_t> started;
  int stage = 0;
  bool offered = false, unsaved = false;
  double volume = -1.0;
  test::ScriptedRun next;
  next.startup.iconpack = "-";
  next.png = dir / "obnoveno.png";
  next.capture_frame = ~std::uint64_t{0};
  next.script = [&](App& app, platform::FrameContext& f) {
    if (!app.startup_finished() || app.recompute_running())
      return;
    if (stage == 0 && test::click_when_shown(started, "Obnovit")) {
      offered = app.files.workspace.recovery_entries.size() == 1;
      stage = 1;
    } else if (stage == 1 && app.files.workspace.recovery_entries.empty()) {
      const doc::Document* d = app.real_document();
      if (!d || d->bodies.empty())
        return;
      unsaved = tab_unsaved(app, app.files.workspace.active_tab);
      volume = test::total_volume(*d);
      next.capture_frame = f.frame_index;
      stage = 2;
    }
  };
  const auto ran = test::run_scripted(next);
  for (pid_t p : started)
    if (p > 0)
      waitpid(p, nullptr, 0);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("KOVRA_ASSETS");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(offered);
  EXPECT_TRUE(unsaved);
  EXPECT_NEAR(volume, 1000.0, 1e-6);
}

// The slow recompute's run: the screenshot comes while the slow box still waits, with the progress
// window over the view; closing the window then cancels the wait, so the slow step never ends.
TEST_F(Program, SlowRecomputeRunShowsTheProgressWindowAndEndsWithTheWindow) {
  const auto shot = dir / "e4r-prubeh.png";
  const Outcome o = run({"--demo", "e4r-prubeh", "--screenshot", shot.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Kvádr1: hotovo"));
  EXPECT_THAT(o.err, HasSubstr("Pomalý2: počítá se..."));
  EXPECT_THAT(o.err, Not(HasSubstr("Pomalý2: hotovo")));
  const platform::Image image = read_png(shot);
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  // The window below the view's middle: the bar's frame, the first of its two steps filled in
  // the accent colour, the light blue "Zrušit" button and dark text.
  int frame = 0, filled = 0, button = 0, text = 0;
  for (int y = 762; y < 900; ++y)
    for (int x = 630; x < 975; ++x) {
      const Rgb p = rgb_at(image, x, y);
      frame += p == Rgb{226, 226, 226};
      filled += p == Rgb{31, 111, 197};
      button += std::abs(p[0] - 176) < 12 && std::abs(p[1] - 210) < 12 && p[2] > 240;
      text += p[0] < 100 && p[1] < 100 && p[2] < 110;
    }
  EXPECT_GT(frame, 150 * 10);
  EXPECT_GT(filled, 150 * 10);
  EXPECT_GT(button, 70 * 22 / 2);
  EXPECT_GT(text, 150);
}

} // namespace
} // namespace kovra::app
