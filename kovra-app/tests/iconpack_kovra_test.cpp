// The icon pack "kovra" as committed in the source tree's assets folder, against the ids the
// program passes: every command of the registry, every step kind (the timeline draws steps by
// them), the browser's rows. Each id has a picture and each picture has a user; each is an RGBA
// PNG that the pack loader takes, of one size, the sketch pictures with the empty margin the
// program crops away; and no two commands of one tool bar category look alike.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/src/platform/texture.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/src/ui/timeline.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;

const fs::path& assets() {
  static const fs::path dir(KOVRA_APP_ASSETS);
  return dir;
}
const fs::path& pack() {
  static const fs::path dir = assets() / "iconpacks" / "kovra";
  return dir;
}

// Side of a picture drawn whole, and of one whose central 0.2–0.8 is drawn.
constexpr int kWholeSide = 48;
constexpr int kCentralSide = 80;

// An icon id and who passes it.
struct Use {
  std::string id;
  std::string by;
};

const CommandRegistry& registry() {
  static const CommandRegistry r = [] {
    CommandRegistry out;
    register_commands(out);
    return out;
  }();
  return r;
}

// A plugin's command shows the plugin's own icon.
bool shows_plugin_icon(const CommandEntry& e) {
  return e.id.starts_with("plugin:");
}

std::vector<Use> icon_uses() {
  std::vector<Use> uses;
  for (const CommandEntry& e : registry().commands) {
    if (shows_plugin_icon(e))
      continue;
    uses.push_back({std::string(e.icon), fmt::format("command {}", e.id)});
  }
  std::map<std::string, ui::IconRef> kinds;
  for (const auto& [tag, editor] : registry().editors)
    kinds.emplace(tag, ui::step_kind_icon(registry(), tag));
  for (const auto& [tag, icon] : kinds)
    uses.push_back({std::string(icon.id), fmt::format("step kind {}", tag)});
  const std::pair<std::string_view, ui::IconRef> rows[] = {
      {"component row", ui::kComponentIcon},
      {"mesh body row", ui::kMeshIcon},
      {"sketch row", ui::kSketchIcon},
      {"joint row", ui::kJointIcon},
      {"section analysis row", ui::kAnalysisIcon},
      {"construction point row", ui::construct_icon("construct_point")},
      {"construction axis row", ui::construct_icon("construct_axis")},
      {"construction plane row", ui::construct_icon("construct_plane")},
      {"origin axis row", ui::origin_icon("X")},
  };
  for (const auto& [by, icon] : rows)
    uses.push_back({std::string(icon.id), std::string(by)});
  return uses;
}

std::vector<std::uint8_t> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KovraPack, EveryIdThatIsPassedHasAPictureAndEveryPictureIsPassed) {
  ASSERT_TRUE(is_assets_dir(assets())) << assets();
  const auto packs = list_icon_packs_in(assets());
  EXPECT_NE(std::ranges::find(packs, "kovra"), packs.end());
  std::set<std::string> used;
  for (const Use& u : icon_uses()) {
    // Every command draws from the pack, so none of them is left on its painted picture.
    EXPECT_FALSE(u.id.empty()) << u.by << " names no icon id";
    if (u.id.empty())
      continue;
    used.insert(u.id);
    EXPECT_TRUE(fs::is_regular_file(pack() / (u.id + ".png"))) << u.by << ": no picture " << u.id;
  }
  for (const auto& entry : fs::directory_iterator(pack())) {
    EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    EXPECT_TRUE(used.contains(entry.path().stem().string())) << "nothing passes " << entry.path().filename();
  }
  // Each picture has its drawing source beside the pack.
  for (const std::string& id : used)
    EXPECT_TRUE(fs::is_regular_file(assets() / "iconpacks-src" / "kovra" / (id + ".svg"))) << id;
}

TEST(KovraPack, EveryPictureIsAnRgbaImageOfItsSizeWithTheMarginItIsCroppedBy) {
  for (const auto& entry : fs::directory_iterator(pack())) {
    const std::string id = entry.path().stem().string();
    SCOPED_TRACE(id);
    const auto bytes = file_bytes(entry.path());
    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels));
    EXPECT_EQ(channels, 4);
    const auto image = platform::decode_image(bytes);
    ASSERT_TRUE(image) << image.error();
    const bool central = ui::icon_uses_central_part(id);
    const int side = central ? kCentralSide : kWholeSide;
    ASSERT_EQ(image->width, side);
    ASSERT_EQ(image->height, side);
    ASSERT_EQ(image->rgba.size(), static_cast<std::size_t>(side * side * 4));
    // Ink inside the drawn part; nothing in the cropped margin, which would be cut off.
    const int lo = central ? side / 5 : 0, hi = central ? side - side / 5 : side;
    int inked = 0, outside = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const bool ink = image->rgba[(static_cast<std::size_t>(y) * side + x) * 4 + 3] > 0;
        const bool inside = x >= lo && x < hi && y >= lo && y < hi;
        (inside ? inked : outside) += ink;
      }
    EXPECT_GT(inked, side * side / 50);
    EXPECT_EQ(outside, 0);
  }
}

TEST(KovraPack, NoTwoCommandsOfOneToolBarCategoryShareAPicture) {
  std::map<CommandGroup, std::map<std::vector<std::uint8_t>, std::string_view>> seen;
  for (const CommandEntry& e : registry().commands) {
    if (e.toolbar_group == CommandGroup::Unlisted || e.icon.empty() || shows_plugin_icon(e))
      continue;
    const auto image = platform::decode_image(file_bytes(pack() / (std::string(e.icon) + ".png")));
    ASSERT_TRUE(image) << e.id;
    auto& pictures = seen[e.toolbar_group];
    const auto [it, fresh] = pictures.emplace(image->rgba, e.id);
    EXPECT_TRUE(fresh) << e.id << " looks like " << it->second << " in category "
                       << command_group_caption(e.toolbar_group);
  }
  // The sketch categories are among those compared.
  for (CommandGroup g :
       {CommandGroup::SketchCreate, CommandGroup::SketchModify, CommandGroup::SketchConstraints})
    EXPECT_GE(seen[g].size(), 4u) << command_group_caption(g);
}

TEST(KovraPack, TheStartUpBatchesOfTwelveLoadEveryPicture) {
  auto store = std::make_shared<platform::CountingTextureStore>();
  IconPackLoader loader = icon_pack_open_in(assets(), "kovra");
  const std::size_t files = loader.files.size();
  ASSERT_GT(files, 12u);
  std::size_t batches = 0;
  float fraction = 0.0f;
  while (loader.next < files) {
    fraction = icon_pack_load_batch(loader, store, 12);
    ++batches;
    EXPECT_FLOAT_EQ(fraction, static_cast<float>(loader.next) / static_cast<float>(files));
  }
  EXPECT_EQ(batches, (files + 11) / 12);
  EXPECT_FLOAT_EQ(fraction, 1.0f);
  EXPECT_EQ(loader.textures.size(), files);
  EXPECT_TRUE(loader.textures.contains("sk_line"));
  EXPECT_TRUE(loader.textures.contains("c_coincident"));
}

} // namespace
} // namespace kovra::app
