// The archive writer against real readers: libzip with its consistency checks and the unzip
// command line tool read back every entry of archives in the classic form and in the Zip64 form
// (forced with lowered limits), and packing at the two levels.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zip.h>

#include "kovra-doc/src/zip_writer.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"

namespace kovra::doc {
namespace {

using namespace test; // NOLINT(google-build-using-namespace): the fixture's helpers

FileBytes random_bytes(std::size_t n) {
  std::mt19937 gen(11);
  FileBytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(gen());
  return out;
}

struct Content {
  std::string name;
  FileBytes bytes;
};

std::vector<Content> contents() {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "{\"pos\":[" + std::to_string(i * 0.25) + "," + std::to_string(i) + "]}\n";
  return {{"document.json", bytes_of("{\"format\":\"kovra\"}")},
          {"stl/empty.stl", {}},
          {"stl/noise.stl", random_bytes(70000)},
          {"cache/0000000000000001.bin", bytes_of(text)}};
}

TEST(ZipWriter, PackingDeflatesAtTheLevelAskedFor) {
  struct Case {
    const char* what;
    FileBytes bytes;
    std::size_t most_at_6, most_at_1; // the deflated size at most, at level 6 and at level 1
  };
  std::string numbers;
  for (int i = 0; i < 20000; ++i)
    numbers += std::to_string(i * 7919 % 100003) + ",";
  const Case cases[] = {
      {"repeated text", bytes_of(std::string(10000, 'a')), 100, 100},
      // Noise does not shrink: deflated all the same, with the few bytes of its block headers.
      {"noise", random_bytes(4096), 4096 + 32, 4096 + 32},
      {"empty", {}, 2, 2},
      // The faster level keeps most of the gain on numeric text.
      {"numbers", bytes_of(numbers), 60000, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [level, most] :
         {std::pair{kPackRecordLevel, c.most_at_6}, std::pair{kPackBulkLevel, c.most_at_1}}) {
      auto packed = pack_entry(c.bytes, level);
      ASSERT_TRUE(packed) << packed.error();
      EXPECT_EQ((*packed)->method, 8);
      EXPECT_EQ((*packed)->size, c.bytes.size());
      EXPECT_LE((*packed)->data.size(), most) << "level " << level;
    }
  }
  // The checksum is the usual CRC-32 ("123456789" → CBF43926).
  auto check = pack_entry(bytes_of("123456789"), kPackRecordLevel);
  ASSERT_TRUE(check);
  EXPECT_EQ((*check)->crc, 0xCBF43926u);
}

TEST(ZipWriter, ClassicAndZip64ArchivesReadBackWhole) {
  struct Case {
    const char* what;
    ZipLimits limits;
  };
  const Case cases[] = {
      {"classic", {}},
      {"every size and offset in Zip64 fields", {0, 0xFFFFu}},
      {"only the later offsets and the larger entries", {1000, 0xFFFFu}},
      {"the entry count in the Zip64 end record", {0xFFFFFFFFu, 2}},
  };
  const std::vector<Content> all = contents();
  std::vector<PackedPtr> packed;
  std::vector<ZipItem> items;
  for (const Content& c : all) {
    auto p = pack_entry(c.bytes, kPackBulkLevel);
    ASSERT_TRUE(p) << p.error();
    packed.push_back(*p);
    items.push_back(ZipItem{c.name, packed.back().get()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = write_zip(items, c.limits);
    ASSERT_TRUE(bytes) << bytes.error();
    auto archive = OpenedZip::open(*bytes);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(zip_get_num_entries(archive->handle(), 0), static_cast<zip_int64_t>(all.size()));
    std::vector<std::string> names;
    for (const Content& content : all) {
      names.push_back(content.name);
      auto entry = read_zip_entry(*archive, content.name);
      ASSERT_TRUE(entry) << content.name << ": " << entry.error();
      ASSERT_TRUE(*entry) << content.name;
      EXPECT_EQ(**entry, content.bytes) << content.name;
    }
    EXPECT_EQ(zip_entry_names(*archive), names);
    // A second, independent reader.
    TempDir dir;
    write_file(dir.path / "a.zip", *bytes);
    EXPECT_EQ(unzip_names(dir.path / "a.zip"), names);
  }
}

TEST(ZipWriter, ANameTooLongForTheHeaderIsRefused) {
  auto p = pack_entry(bytes_of("x"), kPackRecordLevel);
  ASSERT_TRUE(p);
  const std::string name(70000, 'n');
  const ZipItem items[] = {{name, p->get()}};
  auto bytes = write_zip(items);
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().starts_with("Chyba souboru: ")) << bytes.error();
}

} // namespace
} // namespace kovra::doc
