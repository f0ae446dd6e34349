// Icon packs in temporary folders: the assets folder lookup, the pack list, which files a pack
// opens, batch progress, broken and oversized images, names that are not listed packs, and a
// pack switch in a running App whose old textures outlive the frame that drew them.

#include "kovra-app/src/iconpack/iconpack.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/platform/image.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/test_assets.hpp"

namespace kovra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test a folder of its own under the system's temporary folder, plus a texture store
// that only counts. The tests fill the folder with packs and read the store's counters to see what
// was loaded.
class IconPacks : public ::testing::Test {
public:
  // Public and static because the App test at the end, which does not use this fixture, writes its
  // packs with it too. The assertion leaves only this function, so a failed write is reported but
  // the calling test runs on.
  static void png(const fs::path& file, int w = 4, int h = 4) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::write_image_file(
        file, platform::Image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 90)}));
  }

protected:
  // The process id and the test's name keep apart test programs that run at the same time and
  // share the temporary folder.
  fs::path dir = fs::temp_directory_path() /
                 ("kovra_iconpack_" + std::to_string(::getpid()) + "_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::shared_ptr<platform::CountingTextureStore> store = std::make_shared<platform::CountingTextureStore>();

  void SetUp() override {
    // A run that was killed before TearDown may have left a folder under a process id that is now
    // in use again, so it is emptied before use.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path assets() const { return dir / "assets"; }
  // Two digits in the number make name order the same as number order up to 100 files: i02 comes
  // before i10, which i2 would not.
  void pack(std::string_view name, int count) const {
    for (int i = 0; i < count; ++i)
      png(assets() / "iconpacks" / std::string(name) / fmt::format("i{:02}.png", i));
  }
};

TEST_F(IconPacks, AssetsFolderLookup) {
  fs::create_directories(dir / "plain");                        // neither iconpacks nor branding
  fs::create_directories(dir / "branded" / "branding");         // branding only
  fs::create_directories(dir / "top" / "assets" / "iconpacks"); // the executable's search finds this
  fs::create_directories(dir / "build" / "branding");
  // The executable's folder here is top/a/b/c/d, and four steps up (c, b, a, top) reach the folder
  // holding "assets". The next path starts one folder deeper and would need a fifth step.
  const fs::path four = dir / "top" / "a" / "b" / "c" / "d" / "kovra";
  const fs::path five = dir / "top" / "a" / "b" / "c" / "d" / "e" / "kovra";
  struct Case {
    std::optional<fs::path> env, exe, build;
    std::optional<fs::path> found;
    const char* what;
  };
  // The columns are the environment's folder, the executable and the build-time folder. The third
  // row has both a usable environment folder and an executable that would find top/assets, so it
  // pins that the environment wins.
  const Case cases[] = {
      {dir / "plain", four, std::nullopt, dir / "top" / "assets", "env without either folder is ignored"},
      {dir / "missing", std::nullopt, std::nullopt, std::nullopt, "missing env folder, nothing else"},
      {dir / "branded", four, std::nullopt, dir / "branded", "branding alone is enough"},
      {std::nullopt, four, std::nullopt, dir / "top" / "assets", "four levels below"},
      {std::nullopt, five, std::nullopt, std::nullopt, "five levels below"},
      {std::nullopt, five, dir / "build", dir / "build", "then only the build-time folder"},
      {std::nullopt, fs::path("kovra"), std::nullopt, std::nullopt, "executable without a folder"},
      {std::nullopt, std::nullopt, dir / "plain", std::nullopt, "build-time folder that fails the test"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_assets_dir(c.env, c.exe, c.build), c.found) << c.what;
  // A folder that passes as assets by its branding alone has no "iconpacks" inside; the list must
  // come back empty instead of failing.
  EXPECT_TRUE(list_icon_packs_in(dir / "branded").empty());
}

TEST_F(IconPacks, PacksAreListedByBytes) {
  // By bytes, capitals come before small letters: B is 0x42, Z is 0x5A and a is 0x61, so "alpha"
  // goes last.
  for (const char* name : {"Zeta", "alpha", "Beta"})
    fs::create_directories(assets() / "iconpacks" / name);
  std::ofstream(assets() / "iconpacks" / "file.png") << "not a folder";
  EXPECT_THAT(list_icon_packs_in(assets()), ElementsAre("Beta", "Zeta", "alpha"));
  // A name that is not UTF-8 is listed with the replacement character.
  fs::create_directories(assets() / "iconpacks" / "\xFFzz");
  // The byte FF cannot occur in UTF-8. Its replacement, U+FFFD, is the bytes EF BF BD, which sort
  // after the ASCII names.
  EXPECT_THAT(list_icon_packs_in(assets()), ElementsAre("Beta", "Zeta", "alpha", "\xEF\xBF\xBDzz"));
  EXPECT_TRUE(list_icon_packs_in(std::nullopt).empty());
}

TEST_F(IconPacks, OnlyLowerCasePngFilesAreOpened) {
  png(assets() / "iconpacks" / "p" / "b.PNG");
  png(assets() / "iconpacks" / "p" / "a.png");
  png(assets() / "iconpacks" / "p" / "c.jpg");
  auto loader = icon_pack_open_in(assets(), "p");
  EXPECT_EQ(loader.name, "p");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_FLOAT_EQ(icon_pack_load_batch(loader, store, 12), 1.0f);
  ASSERT_EQ(loader.textures.size(), 1u);
  EXPECT_TRUE(loader.textures.contains("a"));
  // The label is built from the pack's name and the file's name without its extension, so a
  // texture can be traced back to its picture.
  EXPECT_EQ(store->last_label(), "icon_p_a");
  EXPECT_EQ(store->mipmapped(), 1u);
}

TEST_F(IconPacks, BatchesReportTheirProgress) {
  pack("p", 30);
  auto loader = icon_pack_open_in(assets(), "p");
  std::vector<float> progress;
  for (int i = 0; i < 3; ++i)
    progress.push_back(icon_pack_load_batch(loader, store, 12));
  // 12 of 30 files is 0.4 and 24 of 30 is 0.8; the third batch finds only six left and ends at
  // exactly 1.
  EXPECT_THAT(progress, ElementsAre(0.4f, 0.8f, 1.0f));
  EXPECT_EQ(loader.textures.size(), 30u);
  // The files go in name order.
  EXPECT_EQ(store->last_label(), "icon_p_i29");
}

TEST_F(IconPacks, EmptyMissingUnnamedAndUnlistedPacksLoadNothing) {
  fs::create_directories(assets() / "iconpacks" / "empty");
  pack("x", 2);
  png(dir / "x" / "outside.png"); // what "../x" would reach from inside "iconpacks"
  for (const char* name : {"empty", "missing", "", "../x", "x/..", "..", "/tmp"}) {
    auto loader = icon_pack_open_in(assets(), name);
    EXPECT_TRUE(loader.files.empty()) << name;
    // With no files the progress is 1 at once, not zero divided by zero, so a caller that loads
    // until 1 is reached also stops for an empty pack.
    EXPECT_FLOAT_EQ(icon_pack_load_batch(loader, store, 12), 1.0f) << name;
  }
  EXPECT_TRUE(icon_pack_open_in(std::nullopt, "x").files.empty());
  EXPECT_EQ(store->created(), 0u);
}

TEST_F(IconPacks, BrokenAndOversizedImagesCostOneWarningEach) {
  pack("p", 2);
  const fs::path folder = assets() / "iconpacks" / "p";
  std::ofstream(folder / "broken.png") << "\x89PNG this is not an image";
  // A well-formed PNG, so its width of 1025 is what gets it refused, unlike broken.png, which
  // cannot be decoded.
  png(folder / "wide.png", 1025, 2);
  {
    // Above 8 MiB: skipped on its size alone.
    std::ofstream big(folder / "big.png", std::ios::binary);
    // Seeking to the limit and writing one byte makes the file one byte longer than the limit
    // without writing out its contents. The block's end closes the stream, so the full length is
    // on disk before the load.
    big.seekp(static_cast<std::streamoff>(kIconFileLimit));
    big.put('\0');
  }
  platform::FakeFrameDriver driver;
  ::testing::internal::CaptureStderr();
  load_icon_pack_in(assets(), driver.gui(), store, "p");
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* file : {"broken.png", "wide.png", "big.png"}) {
    const std::string line = fmt::format("ikona {}: ", (folder / file).string());
    EXPECT_THAT(log, HasSubstr(line)) << log;
    // The first and the last place of the text are the same only if it occurs once, which is how a
    // repeated warning would show.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  }
  EXPECT_THAT(log, HasSubstr("kovra_app::iconpack"));
  EXPECT_THAT(log, HasSubstr("sada ikon 'p': 2 ikon"));
  // Only the two good pictures reach the store; the three refused ones leave no texture behind,
  // and the pack is still kept with what did load.
  EXPECT_EQ(store->created(), 2u);
  const auto stored = icon_pack_from_memory(driver.gui());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "p");
  EXPECT_EQ(stored->textures.size(), 2u);
  EXPECT_FALSE(stored->find("broken"));
}

TEST_F(IconPacks, ReplacedPackIsDestroyedOnlyAfterTheFrameThatReplacedIt) {
  pack("a", 5);
  pack("b", 3);
  platform::FakeFrameDriver driver;
  const auto& counts = driver.textures();
  std::string want = "a";
  std::optional<std::uint64_t> destroyed_inside;
  test::LambdaApplication app([&](platform::FrameContext& f) {
    // Loads in the first frame, when nothing is held yet, and again in the frame after "want"
    // changes; other frames leave the pack alone.
    const auto held = icon_pack_from_memory(f.gui);
    if (!held || held->name != want)
      load_icon_pack_in(assets(), f.gui, f.textures, want);
    // Read while the frame is still being built. Draw commands made earlier in the frame may still
    // name the old textures, so the count must not have moved yet.
    destroyed_inside = counts.destroyed();
  });
  driver.frame(app);
  EXPECT_EQ(counts.alive(), 5);
  want = "b";
  driver.frame(app);
  EXPECT_EQ(destroyed_inside, 0u); // the switching frame destroyed nothing while it drew
  EXPECT_EQ(counts.destroyed(), 5u);
  EXPECT_EQ(counts.alive(), 3);
  driver.frame(app);
  EXPECT_EQ(counts.alive(), 3);
}

// The App loads the pack named in its settings when that name changes (the preferences window's
// choice), within the frame.
TEST(AppIconPack, ChangedSettingLoadsTheNewPackInThatFrame) {
  test::clear_test_assets();
  for (const auto& [name, count] : {std::pair{"kovra", 4}, std::pair{"other", 2}})
    for (int i = 0; i < count; ++i)
      IconPacks::png(test::test_assets() / "iconpacks" / name / fmt::format("i{}.png", i));
  platform::FakeFrameDriver driver;
  auto ctx = driver.creation_context();
  StartupArgs args;
  args.iconpack = "kovra";
  App app(ctx, args);
  // The limit of 20 frames turns a start-up that never ends into a failed assertion instead of a
  // hanging test.
  for (int i = 0; i < 20 && !app.startup_finished(); ++i)
    driver.frame(app);
  ASSERT_TRUE(app.startup_finished());
  ASSERT_EQ(icon_pack_from_memory(app.gui)->name, "kovra");
  // The App may hold textures besides the icons, so the check below is on the difference: four old
  // icons gone and two new ones there after a single frame.
  const auto alive_before = driver.textures().alive();
  app.user_settings.iconpack = "other";
  driver.frame(app);
  const auto pack = icon_pack_from_memory(app.gui);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->name, "other");
  EXPECT_EQ(pack->textures.size(), 2u);
  EXPECT_EQ(driver.textures().alive(), alive_before - 4 + 2);
}

} // namespace
} // namespace kovra::app
