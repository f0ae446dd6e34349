// The tool bar in a real window with the shipped icon pack "kovra" and with the painted pictures,
// in model mode and in an open sketch: with the pack every button of the bar shows a picture of
// its own, told apart from every other button by a good share of its pixels; with the painted
// pictures the same buttons repeat one picture (the pencil of the sketch tools).
// KOVRA_KEEP_PACK_SHOTS keeps the four captures.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/scripted_run.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;

const fs::path& shot_dir() {
  static const fs::path dir = fs::temp_directory_path() / ("kovra_pack_shots_" + std::to_string(::getpid()));
  return dir;
}

struct Box {
  int x0, y0, x1, y1;
};

// The rectangles of the images the tool bar drew in its last frame (each pack picture is one
// textured quad; the font's glyphs are left out).
std::vector<Box> toolbar_images() {
  std::vector<Box> out;
  const ImGuiWindow* bar = ImGui::FindWindowByName("toolbar");
  if (!bar || !bar->DrawList)
    return out;
  const ImDrawList& list = *bar->DrawList;
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback || cmd.ElemCount == 0 || cmd.TextureId == font)
      continue;
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const ImVec2 p = list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
      lo = ImMin(lo, p);
      hi = ImMax(hi, p);
    }
    out.push_back(
        Box{static_cast<int>(lo.x), static_cast<int>(lo.y), static_cast<int>(hi.x), static_cast<int>(hi.y)});
  }
  return out;
}

struct Shot {
  platform::Image image;
  std::vector<Box> images;
  bool sketch = false;
};

Shot capture(std::string_view pack, bool sketch) {
  Shot shot;
  test::ScriptedRun run;
  run.startup.iconpack = std::string(pack);
  if (sketch)
    run.startup.demo = *demo_mode_from_word("skica");
  run.png = shot_dir() /
            fmt::format("toolbar_{}_{}.png", sketch ? "sketch" : "model", pack == "-" ? "painted" : pack);
  run.capture_frame = 40;
  run.script = [&](App& app, platform::FrameContext&) {
    if (!test::app_settled(app))
      return;
    shot.sketch = app.sketch_session.has_value();
    shot.images = toolbar_images();
  };
  auto image = test::run_scripted(run);
  EXPECT_TRUE(image) << image.error();
  if (image)
    shot.image = std::move(*image);
  return shot;
}

// Pixels of the two boxes (laid over each other from their top left corners) that differ by more
// than a little smoothing.
int differing_pixels(const platform::Image& im, Box a, Box b) {
  int n = 0;
  const int w = std::min(a.x1 - a.x0, b.x1 - b.x0), h = std::min(a.y1 - a.y0, b.y1 - b.y0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      n += !test::near_rgb(test::rgb_at(im, a.x0 + x, a.y0 + y), test::rgb_at(im, b.x0 + x, b.y0 + y), 48);
  return n;
}

class PackShots : public ::testing::Test {
protected:
  fs::path copied;
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run";
    fs::remove_all(shot_dir());
    fs::create_directories(shot_dir());
    ::setenv("XDG_DATA_HOME", shot_dir().c_str(), 1);
    ::unsetenv("KOVRA_NO_GPU");
    // The process's assets folder is decided once; the shipped pack goes into it for this test.
    const auto assets = assets_dir();
    ASSERT_TRUE(assets);
    const fs::path target = *assets / "iconpacks" / "kovra";
    const fs::path shipped = fs::path(KOVRA_APP_ASSETS) / "iconpacks" / "kovra";
    if (!fs::exists(target)) {
      fs::create_directories(target.parent_path());
      fs::copy(shipped, target);
      copied = target;
    }
  }
  void TearDown() override {
    if (!copied.empty())
      fs::remove_all(copied);
    ::unsetenv("XDG_DATA_HOME");
    if (!std::getenv("KOVRA_KEEP_PACK_SHOTS"))
      fs::remove_all(shot_dir());
  }
};

TEST_F(PackShots, EveryToolBarButtonShowsAPictureOfItsOwnWithThePack) {
  for (const bool sketch : {false, true}) {
    SCOPED_TRACE(sketch ? "sketch" : "model");
    const Shot kovra = capture("kovra", sketch);
    ASSERT_EQ(kovra.sketch, sketch);
    // The primary buttons of every category: four to eleven of them each.
    ASSERT_GE(kovra.images.size(), sketch ? 20u : 15u);
    for (std::size_t i = 0; i < kovra.images.size(); ++i) {
      const Box a = kovra.images[i];
      const int area = (a.x1 - a.x0) * (a.y1 - a.y0);
      EXPECT_GE(a.x1 - a.x0, 16);
      for (std::size_t j = i + 1; j < kovra.images.size(); ++j)
        EXPECT_GT(differing_pixels(kovra.image, a, kovra.images[j]), area / 20)
            << "buttons " << i << " and " << j;
    }

    // The painted pictures in the same places: no textures, and some buttons alike.
    const Shot painted = capture("-", sketch);
    EXPECT_TRUE(painted.images.empty());
    if (!sketch)
      continue;
    int alike = 0;
    for (std::size_t i = 0; i < kovra.images.size(); ++i)
      for (std::size_t j = i + 1; j < kovra.images.size(); ++j)
        alike += differing_pixels(painted.image, kovra.images[i], kovra.images[j]) <
                 (kovra.images[i].x1 - kovra.images[i].x0) * (kovra.images[i].y1 - kovra.images[i].y0) / 50;
    EXPECT_GT(alike, 10);
  }
}

} // namespace
} // namespace kovra::app
