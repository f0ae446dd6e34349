// Settings: the exact stored text, the strict reading rules, the command-line icon pack and a
// round trip through a real storage file.

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kovra-app/src/app/settings.hpp"
#include "kovra-app/src/platform/storage.hpp"

namespace kovra::app {
namespace {

// Pins the settings' text form in both directions and the key-value file that holds it. Writing
// gives one fixed form, while reading accepts looser text but fails as a whole on a bad record. At
// creation the values come from storage, the command-line pack and the screenshot switch, and
// saving puts them back under one key. They reach the disk through a separate flush, so a save
// alone is not enough for a reopened file. The storage tests each work in a temporary directory of
// their own.
TEST(Settings, WrittenForm) {
  // Default values are written out too, and a whole number keeps its decimal point, as in 1.0.
  EXPECT_EQ(settings_serialize(Settings{}),
            "(iconpack:\"kovra\",show_grid:true,show_edges:true,animate_camera:true,mouse:Fusion,reverse_"
            "zoom:false,"
            "camera_pivot:true,look_at_sketch:true,handles:true,snap_step:1.0,recent_cmds:[])");
  Settings s;
  s.iconpack = "a\"b'c\\d\te\nf\rg";
  // Added separately because assigning from a literal would stop at the NUL character.
  s.iconpack.push_back('\0');
  s.show_grid = false;
  s.mouse = MousePreset::SolidWorks;
  s.reverse_zoom = true;
  s.snap_step = 0.1;
  s.recent_cmds = {"sk_line", "extrude"};
  EXPECT_EQ(
      settings_serialize(s),
      "(iconpack:\"a\\\"b\\'c\\\\d\\te\\nf\\rg\\0\",show_grid:false,show_edges:true,animate_camera:true,"
      "mouse:SolidWorks,reverse_zoom:true,camera_pivot:true,look_at_sketch:true,handles:true,snap_step:0.1,"
      "recent_cmds:[\"sk_line\",\"extrude\"])");
  // A failed read never equals a Settings value, so this also checks that reading succeeded.
  EXPECT_EQ(settings_deserialize(settings_serialize(s)), s);
  // The comparison is exact, so the text must carry enough digits to restore values such as 0.1
  // and 1e-7, which have no exact binary form.
  for (double step : {0.0, 2.5, 0.1, 1e-7, 123456789.125, 1e300, -3.0}) {
    s.snap_step = step;
    EXPECT_EQ(settings_deserialize(settings_serialize(s)), s) << settings_serialize(s);
  }
  // NaN is not equal to itself, so comparing whole records would fail; the field is checked on its
  // own.
  s.snap_step = std::nan("");
  const auto nan = settings_deserialize(settings_serialize(s));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->snap_step));
}

TEST(Settings, ReadingRules) {
  Settings snap;
  snap.snap_step = 2.5;
  Settings mixed;
  mixed.iconpack = "moje";
  mixed.mouse = MousePreset::Tinkercad;
  mixed.show_edges = false;
  mixed.recent_cmds = {"joint"};
  // Same values as the full record: the two fields missing from the text must come out as their
  // defaults.
  Settings no_handles_or_snap = mixed;
  struct Case {
    const char* name;
    const char* text;
    std::optional<Settings> expected; // none: unreadable
  };
  // Order, blanks, a trailing comma and unknown fields are forgiven, and an unknown value is
  // skipped whole, nested commas included. A repeated field, a value of the wrong kind or text
  // left over makes the entire record unreadable rather than defaulting one field.
  const Case cases[] = {
      {"only snap_step", "(snap_step:2.5)", snap},
      {"no fields at all", "()", Settings{}},
      {"record name, blanks, trailing comma", " Settings ( snap_step : 2.5 , ) ", snap},
      {"any order, missing fields defaulted",
       "(recent_cmds:[\"joint\"],mouse:Tinkercad,show_edges:false,iconpack:\"moje\")", mixed},
      {"a record without handles and snap_step",
       "(iconpack:\"moje\",show_grid:true,show_edges:false,animate_camera:true,mouse:Tinkercad,reverse_zoom:"
       "false,"
       "camera_pivot:true,look_at_sketch:true,recent_cmds:[\"joint\"])",
       no_handles_or_snap},
      {"unknown fields skipped with nested values",
       "(future:Some((a:[1,2,{\"k\":\"v\"}],b:'x')),snap_step:2.5,other:-1e3,word:None)", snap},
      {"integer snap step", "(snap_step:0)",
       [] {
         Settings s;
         s.snap_step = 0.0;
         return s;
       }()},
      {"show_grid twice", "(show_grid:true,show_grid:false)", std::nullopt},
      {"unknown mouse word", "(mouse:Blender)", std::nullopt},
      {"mouse preset in quotes", "(mouse:\"Fusion\")", std::nullopt},
      {"switch of the wrong kind", "(show_grid:1)", std::nullopt},
      {"text of the wrong kind", "(iconpack:kovra)", std::nullopt},
      {"number of the wrong kind", "(snap_step:true)", std::nullopt},
      {"list with a number", "(recent_cmds:[\"a\",1])", std::nullopt},
      {"not a record", "snap_step:2.5", std::nullopt},
      {"empty text", "", std::nullopt},
      {"unterminated", "(snap_step:2.5", std::nullopt},
      {"text after the record", "(snap_step:2.5) x", std::nullopt},
      {"missing comma", "(snap_step:2.5 show_grid:true)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = settings_deserialize(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.name;
    } else {
      // Only the failure is pinned, not the wording of its message.
      EXPECT_FALSE(read) << c.name;
    }
  }
}

class SettingsStorage : public ::testing::Test {
protected:
  void SetUp() override {
    // The test's name keeps the tests of this fixture apart. GoogleTest's seed is 0 unless
    // shuffling is on, so a later run can get the same path.
    dir_ = std::filesystem::temp_directory_path() /
           ("kovra_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left, as TearDown would not have run then.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // SetUp doesn't create the Kovra folder, so flushing has to make it, and a test that writes the
  // file directly must create it first.
  std::filesystem::path file() const { return dir_ / "Kovra" / "storage.txt"; }
  std::filesystem::path dir_;
};

TEST_F(SettingsStorage, RoundTripThroughAFile) {
  Settings s;
  // Holds both characters that have a meaning in the storage file, the key separator and the line
  // end.
  s.iconpack = "tmavá=sada\nnová";
  s.handles = false;
  s.snap_step = 0.25;
  s.recent_cmds = {"sk_line", "joint"};
  {
    // This Storage is gone before the file is opened again, so the values read below come from the
    // disk.
    platform::Storage storage(file());
    storage.set("other", "kept");
    settings_save(storage, s, false);
    ASSERT_TRUE(storage.flush());
  }
  auto storage = platform::Storage::open(file());
  ASSERT_TRUE(storage) << storage.error();
  EXPECT_EQ(settings_at_creation(&*storage, false, std::nullopt), s);
  // Saving the settings must leave other keys in the same storage alone.
  EXPECT_EQ(storage->get("other"), "kept");
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(SettingsStorage, CreationRules) {
  // This test never calls flush; the rules are checked on the values the Storage object holds.
  platform::Storage storage(file());
  storage.set(kSettingsKey, "(iconpack:\"moje\",reverse_zoom:true)");
  // Kept so that the original text can be put back after the save below replaces it.
  const std::string stored = *storage.get(kSettingsKey);

  Settings read = settings_at_creation(&storage, false, std::nullopt);
  EXPECT_EQ(read.iconpack, "moje");
  EXPECT_TRUE(read.reverse_zoom);

  // "-" on the command line means no pack for this run, and that is what gets stored.
  Settings none = settings_at_creation(&storage, false, std::string("-"));
  EXPECT_EQ(none.iconpack, "");
  // Only the pack is overridden; the other fields still come from the stored text.
  EXPECT_TRUE(none.reverse_zoom);
  settings_save(storage, none, false);
  EXPECT_EQ(settings_deserialize(*storage.get(kSettingsKey))->iconpack, "");

  // Screenshot mode neither reads nor stores.
  storage.set(kSettingsKey, stored);
  Settings shot = settings_at_creation(&storage, true, std::nullopt);
  EXPECT_EQ(shot, Settings{});
  settings_save(storage, shot, true);
  EXPECT_EQ(storage.get(kSettingsKey), stored);

  // The command-line pack applies in screenshot mode too, but over the defaults, not over the
  // stored values.
  EXPECT_EQ(settings_at_creation(&storage, true, std::string("tmava")).iconpack, "tmava");
  EXPECT_EQ(settings_at_creation(nullptr, false, std::nullopt), Settings{});
  // A field given twice is unreadable even when both values agree, and an unreadable record falls
  // back to the defaults as a whole.
  storage.set(kSettingsKey, "(show_grid:true,show_grid:true)");
  EXPECT_EQ(settings_at_creation(&storage, false, std::nullopt), Settings{});
}

TEST(Settings, RecentCommands) {
  Settings s;
  for (const char* id : {"sk_line", "extrude", "sk_line"})
    settings_note_recent_command(s, id);
  // The second "sk_line" moves to the front instead of being listed again.
  EXPECT_EQ(s.recent_cmds, (std::vector<std::string>{"sk_line", "extrude"}));
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
    settings_note_recent_command(s, id);
  // The newest comes first and the list holds eight: of the eleven ids noted by now, "a",
  // "extrude" and "sk_line" drop off the end.
  EXPECT_EQ(s.recent_cmds, (std::vector<std::string>{"i", "h", "g", "f", "e", "d", "c", "b"}));
}

TEST_F(SettingsStorage, StorageFileForm) {
  std::filesystem::create_directories(file().parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is opened.
  std::ofstream(file()) << "a\\=b=c=d\\\\\\n\n\nx=\n";
  auto storage = platform::Storage::open(file());
  ASSERT_TRUE(storage) << storage.error();
  // The first "=" without a backslash ends the key, so later ones belong to the value as they are.
  // The value's escaped backslash and escaped n become a backslash and a line break.
  EXPECT_EQ(storage->get("a=b"), "c=d\\\n");
  EXPECT_EQ(storage->get("x"), "");
  // Writing back gives the same escapes but drops the blank line.
  EXPECT_EQ(storage->to_text(), "a\\=b=c=d\\\\\\n\nx=\n");
  std::ofstream(file()) << "no separator\n";
  EXPECT_FALSE(platform::Storage::open(file()));
  // A file that doesn't exist opens without an error, unlike one with a line that has no
  // separator.
  EXPECT_TRUE(platform::Storage::open(dir_ / "missing.txt"));
}

} // namespace
} // namespace kovra::app
