// The painted pictures drawn by the real App in a real window: all 71 at 14, 28 and 56 points and
// one tinted row on a white sheet, with a row of icon buttons for ten registry commands below it,
// captured into a PNG. Pixel checks compare pictures that must match (37 and 64), differ only on
// a line (42 and 69) or mirror each other (59 and 62, 60 and 61); the buttons show the icon pack's
// image for the ids it holds and their painted picture otherwise, and painted pictures only when
// no pack is chosen.

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/iconpack/painted_icons.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;

const fs::path& sheet_dir() {
  static const fs::path dir = fs::temp_directory_path() / ("kovra_icon_sheet_" + std::to_string(::getpid()));
  return dir;
}

// The first ten registry commands that name a pack id, and the ones the test pack "x" holds.
std::vector<const CommandEntry*> button_commands(const CommandRegistry& registry) {
  std::vector<const CommandEntry*> out;
  for (const CommandEntry& e : registry.commands)
    if (!e.icon.empty() && out.size() < 10)
      out.push_back(&e);
  return out;
}
constexpr std::size_t kPackHolds[] = {0, 2, 5};
constexpr std::array<int, 3> kPackColour{255, 0, 255};

// The assets folder of this test process holds the pack "x". It is fixed before any test runs
// (the folder is looked up once per process) and the variable is dropped again, so the programs
// other tests start do not inherit it.
class PackAssets : public ::testing::Environment {
public:
  void SetUp() override {
    const fs::path pack = sheet_dir() / "assets" / "iconpacks" / "x";
    fs::remove_all(sheet_dir());
    fs::create_directories(pack);
    CommandRegistry registry;
    register_commands(registry);
    const auto commands = button_commands(registry);
    const platform::Image magenta{64, 64, [] {
                                    std::vector<std::uint8_t> px(64 * 64 * 4);
                                    for (std::size_t i = 0; i < px.size(); i += 4) {
                                      px[i] = 255;
                                      px[i + 1] = 0;
                                      px[i + 2] = 255;
                                      px[i + 3] = 255;
                                    }
                                    return px;
                                  }()};
    for (std::size_t k : kPackHolds)
      ASSERT_TRUE(platform::write_image_file(pack / (std::string(commands.at(k)->icon) + ".png"), magenta));
    ::setenv("KOVRA_ASSETS", (sheet_dir() / "assets").c_str(), 1);
    ASSERT_EQ(assets_dir(), sheet_dir() / "assets");
    ::unsetenv("KOVRA_ASSETS");
  }
  void TearDown() override {
    if (!std::getenv("KOVRA_KEEP_ICON_SHEET"))
      fs::remove_all(sheet_dir());
  }
};
[[maybe_unused]] ::testing::Environment* const kPackAssets =
    ::testing::AddGlobalTestEnvironment(new PackAssets);

constexpr float kSizes[] = {14, 28, 56};
constexpr int kColumns = 24;
constexpr float kLeft = 40, kTop = 40, kGap = 8;
constexpr Rgba kTint{31, 111, 197, 255};

struct Cell {
  float x, y, size;
};

// Where each picture of each row goes: rows 0–2 by size, row 3 the tinted 28-point row.
std::map<std::pair<int, int>, Cell> sheet_cells() {
  std::map<std::pair<int, int>, Cell> cells;
  float y = kTop;
  for (int row = 0; row < 4; ++row) {
    const float size = row < 3 ? kSizes[row] : 28;
    for (int n = 0; n < kPaintedIconCount; ++n)
      cells[{row, n}] =
          Cell{kLeft + (n % kColumns) * (size + kGap), y + (n / kColumns) * (size + kGap), size};
    y += 3 * (size + kGap) + 12;
  }
  return cells;
}

std::array<int, 3> rgb_at(const platform::Image& im, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(y) * im.width + static_cast<std::size_t>(x)) * 4;
  return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
}

int channel_difference(std::array<int, 3> a, std::array<int, 3> b) {
  int d = 0;
  for (int c = 0; c < 3; ++c)
    d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

// Pixels of cell a that differ from cell b (mirrored left to right when asked) by more than a
// little antialiasing; as (x, y) offsets inside the cell.
std::vector<std::pair<int, int>> differences(const platform::Image& im, Cell a, Cell b, bool mirrored) {
  std::vector<std::pair<int, int>> out;
  const int s = static_cast<int>(a.size);
  for (int j = 0; j < s; ++j)
    for (int i = 0; i < s; ++i) {
      const int bi = mirrored ? s - 1 - i : i;
      if (channel_difference(rgb_at(im, a.x + i, a.y + j), rgb_at(im, b.x + bi, b.y + j)) > 48)
        out.emplace_back(i, j);
    }
  return out;
}

struct ButtonSeen {
  std::vector<std::pair<ImVec2, ImVec2>> rects;
  std::vector<std::string> ids;
};

test::ScriptedRun sheet_run(std::string_view pack, const fs::path& png, ButtonSeen& seen) {
  test::ScriptedRun run;
  run.startup.iconpack = std::string(pack);
  run.png = png;
  run.capture_frame = 40;
  run.script = [&seen](App& app, platform::FrameContext&) {
    if (!app.startup_finished())
      return;
    ImDrawList& dl = *ImGui::GetForegroundDrawList();
    dl.AddRectFilled(ImVec2(kLeft - 10, kTop - 10), ImVec2(1590, 700), IM_COL32_WHITE);
    for (const auto& [key, cell] : sheet_cells()) {
      const auto tint = key.first == 3 ? std::optional(kTint) : std::nullopt;
      draw_command_icon(dl, ImVec2(cell.x, cell.y), ImVec2(cell.x + cell.size, cell.y + cell.size),
                        static_cast<PaintedIcon>(key.second), tint);
    }
    ImGui::SetNextWindowPos(ImVec2(kLeft, 720));
    ImGui::Begin("icon_row", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    seen = {};
    for (const CommandEntry* e : button_commands(*app.commands)) {
      const auto r = ui::icon_button(e->id, ui::IconRef{e->icon, static_cast<PaintedIcon>(e->painted_icon)},
                                     32, false, e->label);
      seen.rects.emplace_back(r.min, r.max);
      seen.ids.emplace_back(e->icon);
      ImGui::SameLine();
    }
    ImGui::NewLine();
    ImGui::End();
  };
  return run;
}

TEST(IconSheet, PicturesAndPackImagesInAWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
  ::setenv("XDG_DATA_HOME", sheet_dir().c_str(), 1);
  ::unsetenv("KOVRA_NO_GPU");
  ButtonSeen seen;
  const auto image = test::run_scripted(sheet_run("x", sheet_dir() / "icon_sheet.png", seen));
  ASSERT_TRUE(image) << image.error();
  const auto cells = sheet_cells();

  for (int row = 0; row < 4; ++row) {
    const auto at = [&](int n) { return cells.at({row, n}); };
    // 37 and 64 are one picture.
    EXPECT_TRUE(differences(*image, at(37), at(64), false).empty()) << "row " << row;
    // 59/62 and 60/61 mirror each other; a few edge pixels may round the other way.
    for (auto [a, b] : {std::pair{59, 62}, std::pair{60, 61}}) {
      const auto d = differences(*image, at(a), at(b), true);
      EXPECT_LE(d.size(), 2u) << a << "/" << b << " row " << row;
    }
    // Every picture puts some ink into its cell.
    for (int n = 0; n < kPaintedIconCount; ++n) {
      const Cell c = at(n);
      int inked = 0;
      for (int j = 0; j < c.size; ++j)
        for (int i = 0; i < c.size; ++i)
          inked += channel_difference(rgb_at(*image, c.x + i, c.y + j), {255, 255, 255}) > 40;
      EXPECT_GT(inked, 0) << "picture " << n << " row " << row;
    }
    if (row == 3)
      continue; // with a tint 42 and 69 are one picture
    // 42 and 69 differ, and only on the vertical line in the middle.
    const Cell split = at(42);
    const auto d = differences(*image, split, at(69), false);
    EXPECT_FALSE(d.empty()) << "row " << row;
    const float s = std::max(split.size / 14, 1.0f);
    for (auto [x, y] : d)
      EXPECT_LE(std::abs(x + 0.5f - split.size / 2), 0.75f * s + 1.0f)
          << "row " << row << " at " << x << "," << y;
  }
  // With the tint the accent of Save takes it; its white shutter stays white.
  const Cell save = cells.at({3, 30});
  // (Looked for around each point: the picture's smoothed edges may pass next to it.)
  EXPECT_GT(test::count_near(*image, {save.x + 0.2f * save.size, save.y + 0.5f * save.size}, 1,
                             test::exactly({31, 111, 197})),
            0);
  EXPECT_GT(test::count_near(*image, {save.x + 0.5f * save.size, save.y + 0.25f * save.size}, 1,
                             test::exactly({255, 255, 255})),
            0);

  // The buttons: the pack's image where it has one, the painted picture elsewhere.
  ASSERT_EQ(seen.rects.size(), 10u);
  for (std::size_t k = 0; k < seen.rects.size(); ++k) {
    const auto [min, max] = seen.rects[k];
    const auto centre = rgb_at(*image, (min.x + max.x) / 2, (min.y + max.y) / 2);
    const bool held = std::ranges::find(kPackHolds, k) != std::end(kPackHolds);
    EXPECT_EQ(centre == kPackColour, held) << seen.ids[k];
  }

  // Without a pack every button paints.
  ButtonSeen painted;
  const auto plain = test::run_scripted(sheet_run("-", sheet_dir() / "icon_sheet_painted.png", painted));
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_EQ(painted.rects.size(), 10u);
  for (const auto& [min, max] : painted.rects)
    for (float y = min.y; y < max.y; ++y)
      for (float x = min.x; x < max.x; ++x)
        ASSERT_NE(rgb_at(*plain, x, y), kPackColour);
  ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace kovra::app
