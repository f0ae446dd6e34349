// Plugin command icons through the fake frame driver: the icon file drawn from the first frame
// that shows it and never read again, a file that is no image logged once and painted from then
// on, an empty icon name painted even with a pack loaded, and the icon's inset in a button.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/plugins/icons.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/temp_dir.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app::tools::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// With the window padding set to zero below, the button's top left corner falls exactly here, so a
// test can compute where an icon should start.
const ImVec2 kOrigin(40, 40);
// A fill of this colour in the draw data is how the tests tell a painted icon from one drawn with
// a texture.
const ImU32 kPaintedInk = to_imu32({96, 102, 112, 255});

// The rectangles of what was drawn with textures other than the font's.
std::vector<test::DrawnRect> images_drawn() {
  std::vector<test::DrawnRect> out;
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  const ImDrawData* data = ImGui::GetDrawData();
  // ImGui returns null draw data until a frame has been rendered; the loop is then skipped and the
  // result is empty.
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // ImGui draws text and plain shapes with the font atlas texture, so commands using it are no
      // images. An empty command has no vertices and would leave the inverted start rectangle
      // below in the result.
      if (cmd.TextureId == font || cmd.ElemCount == 0)
        continue;
      // Starts inside out, so the first vertex sets both corners.
      test::DrawnRect r{{1e9f, 1e9f}, {-1e9f, -1e9f}};
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Indices count from the command's own vertex offset, not from the start of the list's
        // buffer, so both offsets are needed.
        const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
        r.min = ImVec2(std::min(r.min.x, p.x), std::min(r.min.y, p.y));
        r.max = ImVec2(std::max(r.max.x, p.x), std::max(r.max.y, p.y));
      }
      // One rectangle per draw command: neighbouring draws with the same texture and clip
      // rectangle are merged by ImGui and would count as one.
      out.push_back(r);
    }
  }
  return out;
}

// Plugins with icon files, registered as the App registers them, and one icon button drawn per
// frame.
class PluginIcons : public ::testing::Test {
protected:
  // Writes the manifest only and returns the path it names for the icon; the caller puts a file
  // there before calling register_them().
  fs::path add(std::string_view id, std::string_view icon) {
    const fs::path folder = dir.path / id;
    fs::create_directories(folder);
    std::ofstream(folder / "plugin.toml") << fmt::format(
        "id = \"{}\"\nversion = \"1.0.0\"\nname = \"{}\"\napi = \"0.1\"\nicon = \"{}\"\n", id, id, icon);
    return folder / icon;
  }
  void register_them() {
    const plugin::PluginRegistry plugins = plugin::scan_plugins({dir.path});
    ASSERT_TRUE(plugins.errors.empty());
    register_commands(registry, plugins);
  }
  void frames(int n) { test::run_frames(driver, app, n); }

  test::TempDir dir{"kovra_plugin_icons"};
  CommandRegistry registry;
  platform::FakeFrameDriver driver{800, 600};
  ui::IconRef shown;
  float side = 34;
  // Reads `shown` and `side` anew in each frame, so a test changes the button by assigning them
  // between calls of frames().
  test::LambdaApplication app{[this](platform::FrameContext& f) {
    if (!attached) {
      plugin_icons_attach(f.gui, f.textures);
      attached = true;
    }
    ImGui::SetNextWindowPos(kOrigin);
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::icon_button("plugin", shown, side, false, "");
    ImGui::End();
    ImGui::PopStyleVar();
  }};
  bool attached = false;
};

TEST_F(PluginIcons, AnIconFileIsReadOnceAndDrawnFromItsFirstFrame) {
  const fs::path icon = add("t.kolo", "ikona.png");
  // 64 bytes are 4 × 4 pixels of four bytes each.
  ASSERT_TRUE(platform::write_image_file(icon, platform::Image{4, 4, std::vector<std::uint8_t>(64, 200)}));
  register_them();
  shown = ui::IconRef{registry.find("plugin:t.kolo")->icon, PaintedIcon::Settings};
  ASSERT_EQ(shown.id, "plugin:t.kolo");
  frames(1);
  // Counted after a single frame: the file is read and uploaded within the frame that first shows
  // it.
  EXPECT_EQ(driver.textures().created(), 1u);
  EXPECT_EQ(driver.textures().last_label(), "icon_plugin:t.kolo");
  EXPECT_EQ(driver.textures().mipmapped(), 1u);
  ASSERT_EQ(images_drawn().size(), 1u);
  // The file is gone: later frames still draw the image, and nothing is uploaded again.
  fs::remove(icon);
  frames(3);
  EXPECT_EQ(images_drawn().size(), 1u);
  EXPECT_EQ(driver.textures().created(), 1u);
  // The image stands in for the painted icon; it is not laid over it.
  EXPECT_FALSE(test::rect_of_fill(kPaintedInk));
}

TEST_F(PluginIcons, AFileThatIsNoImageIsLoggedOnceAndPaintedFromThenOn) {
  const fs::path icon = add("t.zub", "ikona.png");
  // Begins like a PNG signature and goes on as text, so a look at the name or the first bytes
  // alone would not reject it.
  std::ofstream(icon) << "\x89PNG tohle není obrázek";
  register_them();
  shown = ui::IconRef{registry.find("plugin:t.zub")->icon, PaintedIcon::Settings};
  ::testing::internal::CaptureStderr();
  frames(3);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line = fmt::format("ikona pluginu {}: ", icon.string());
  EXPECT_THAT(log, HasSubstr(line));
  // First and last occurrence coincide only if the line was logged once in the three frames
  // captured.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_TRUE(images_drawn().empty());
  EXPECT_TRUE(test::rect_of_fill(kPaintedInk));
  EXPECT_EQ(driver.textures().created(), 0u);
  // Made an image now, the file is still not read again.
  ASSERT_TRUE(platform::write_image_file(icon, platform::Image{4, 4, std::vector<std::uint8_t>(64, 200)}));
  frames(2);
  EXPECT_EQ(driver.textures().created(), 0u);
  EXPECT_TRUE(images_drawn().empty());
}

TEST_F(PluginIcons, AnEmptyNameIsPaintedEvenWithAPackHoldingTheCommand) {
  const fs::path icon = add("t.kolo", "ikona.png");
  ASSERT_TRUE(platform::write_image_file(icon, platform::Image{4, 4, std::vector<std::uint8_t>(64, 200)}));
  register_them();
  // Runs the attach step before the pack is stored in the gui's memory.
  frames(1);
  // A store of its own keeps the pack's upload out of the driver's count, which must stay at zero
  // below.
  auto store = std::make_shared<platform::CountingTextureStore>();
  IconTextures pack;
  pack.emplace(
      "plugin:t.kolo",
      platform::Texture(store, platform::Image{2, 2, std::vector<std::uint8_t>(16, 255)}, "icon_pack"));
  icon_pack_memory_store(driver.gui(), "p", std::move(pack));
  shown = ui::IconRef{"", PaintedIcon::Settings};
  frames(2);
  EXPECT_TRUE(images_drawn().empty());
  EXPECT_TRUE(test::rect_of_fill(kPaintedInk));
  EXPECT_EQ(driver.textures().created(), 0u);
}

TEST_F(PluginIcons, AButtonInsetsItsIconByATenthOfItsSide) {
  const fs::path icon = add("t.kolo", "ikona.png");
  ASSERT_TRUE(platform::write_image_file(icon, platform::Image{4, 4, std::vector<std::uint8_t>(64, 200)}));
  register_them();
  shown = ui::IconRef{"plugin:t.kolo", PaintedIcon::Settings};
  // Two sizes tell a proportional inset from a fixed one: side 24 gives an inset of 2.4 and an
  // image 19.2 wide, side 34 gives 3.4 and 27.2, with its left edge at 43.4.
  for (const float s : {24.0f, 34.0f}) {
    side = s;
    frames(2);
    const auto drawn = images_drawn();
    ASSERT_EQ(drawn.size(), 1u) << s;
    EXPECT_NEAR(drawn[0].max.x - drawn[0].min.x, s * 0.8f, 1e-3f) << s;
    EXPECT_NEAR(drawn[0].max.y - drawn[0].min.y, s * 0.8f, 1e-3f) << s;
    EXPECT_NEAR(drawn[0].min.x, kOrigin.x + s / 10, 1e-3f) << s;
  }
}

} // namespace
} // namespace kovra::app::tools::plugins
