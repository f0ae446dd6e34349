// The archive writer against real readers: libzip with its consistency checks and the unzip
// command line tool read back every entry of archives in the classic form and in the Zip64 form
// (forced with lowered limits), packing at the two levels, and packing a large content in blocks
// deflated side by side into one stream, whole or fed in chunks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <zip.h>

#include "kovra-core/src/zip_writer.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"

namespace kovra::doc {
namespace {

using namespace test; // NOLINT(google-build-using-namespace): the fixture's helpers
using namespace core; // NOLINT(google-build-using-namespace): the writer under test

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
  constexpr int kFastest = 1;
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
    for (const auto& [level, most] : {std::pair{kPackLevel, c.most_at_6}, std::pair{kFastest, c.most_at_1}}) {
      auto packed = pack_entry(c.bytes, level);
      ASSERT_TRUE(packed) << packed.error();
      EXPECT_EQ((*packed)->method, 8);
      EXPECT_EQ((*packed)->size, c.bytes.size());
      EXPECT_LE((*packed)->data.size(), most) << "level " << level;
    }
  }
  // The checksum is the usual CRC-32 ("123456789" → CBF43926).
  auto check = pack_entry(bytes_of("123456789"), kPackLevel);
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
    auto p = pack_entry(c.bytes, kPackLevel);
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

TEST(ZipWriter, BlocksDeflatedSideBySideMakeOneStream) {
  std::string numbers;
  for (int i = 0; numbers.size() < 600000; ++i)
    numbers += "<vertex x=\"" + std::to_string(i * 7919 % 100003 * 0.001) + "\"/>\n";
  const FileBytes text = bytes_of(numbers);
  const auto head = [&text](std::size_t n) { return FileBytes(text.begin(), text.begin() + n); };
  struct Case {
    const char* what;
    FileBytes bytes;
    std::size_t block;
  };
  const Case cases[] = {
      {"text in many blocks, the last one short", text, 64 << 10},
      {"exactly four blocks", head(64 << 10), 16 << 10},
      {"one byte into a second block", head(4097), 4096},
      {"noise, whose blocks are stored", random_bytes(200000), 32 << 10},
      {"less than one block", bytes_of("{\"format\":\"kovra\"}"), 4096},
      {"empty", {}, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto single = pack_entry(c.bytes, kPackLevel);
    auto blocks = pack_entry_in_blocks(c.bytes, kPackLevel, 4, c.block);
    ASSERT_TRUE(single && blocks);
    EXPECT_EQ((*blocks)->method, 8);
    EXPECT_EQ((*blocks)->size, c.bytes.size());
    EXPECT_EQ((*blocks)->crc, (*single)->crc);
    // The bytes depend on the block size alone, not on how many threads made them.
    auto alone = pack_entry_in_blocks(c.bytes, kPackLevel, 1, c.block);
    ASSERT_TRUE(alone);
    EXPECT_EQ((*alone)->data, (*blocks)->data);
    if (c.bytes.size() <= c.block) {
      EXPECT_EQ((*blocks)->data, (*single)->data);
    }
    // A stop flag left clear changes nothing; set, it leaves the blocks and packs nothing.
    std::atomic<bool> stop{false};
    auto watched = pack_entry_in_blocks(c.bytes, kPackLevel, 4, c.block, {}, 0, &stop);
    ASSERT_TRUE(watched);
    EXPECT_EQ((*watched)->data, (*blocks)->data);
    stop = true;
    auto stopped = pack_entry_in_blocks(c.bytes, kPackLevel, 4, c.block, {}, 0, &stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "Chyba souboru: balení přerušeno");
    // Fed in chunks of any size, as a writer produces it, the content packs to the same bytes.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{1000}, c.block, c.block + 1, c.bytes.size() + 1}) {
      SCOPED_TRACE(chunk);
      for (const std::size_t threads : {1, 4}) {
        BlockPacker packer(threads, c.block);
        for (std::size_t at = 0; at < c.bytes.size(); at += chunk)
          packer.append(std::span(c.bytes).subspan(at, std::min(chunk, c.bytes.size() - at)));
        auto fed = packer.finish();
        ASSERT_TRUE(fed) << fed.error();
        EXPECT_EQ((*fed)->data, (*blocks)->data) << threads << " threads";
        EXPECT_EQ((*fed)->crc, (*blocks)->crc);
        EXPECT_EQ((*fed)->size, c.bytes.size());
      }
    }
    // Each block sees the previous one's window: the stream stays close to a single pass's size.
    EXPECT_LE((*blocks)->data.size(), (*single)->data.size() * 102 / 100 + 64);

    const ZipItem items[] = {{"3D/3dmodel.model", blocks->get()}};
    auto bytes = write_zip(items);
    ASSERT_TRUE(bytes) << bytes.error();
    auto archive = OpenedZip::open(*bytes);
    ASSERT_TRUE(archive) << archive.error();
    auto entry = read_zip_entry(*archive, "3D/3dmodel.model");
    ASSERT_TRUE(entry) << entry.error();
    ASSERT_TRUE(*entry);
    EXPECT_TRUE(**entry == c.bytes);
    // The command line tool checks the stream and its checksum on its own.
    TempDir dir;
    write_file(dir.path / "a.zip", *bytes);
    EXPECT_EQ(std::system(("unzip -tqq '" + (dir.path / "a.zip").string() + "'").c_str()), 0);
  }
}

// A packer fed in chunks ties its form to what it was made from, and gives up early: once the
// content passes its limit (one byte past it, not at it), or once it is stopped. Having given up it
// takes no more chunks, and nothing half-packed comes out: past the limit a form that tells so,
// with the bytes counted and none packed; stopped, the error.
TEST(ZipWriter, APackerFedInChunksGivesUpPastItsLimitOrWhenStopped) {
  std::string numbers;
  for (int i = 0; numbers.size() < 300000; ++i)
    numbers += std::to_string(i * 7919 % 100003) + ",";
  const FileBytes text = bytes_of(numbers);
  const auto origin = std::make_shared<const int>(7);
  constexpr std::size_t kBlock = 32 << 10, kChunk = 10000;
  auto whole = pack_entry_in_blocks(text, kPackLevel, 1, kBlock);
  ASSERT_TRUE(whole);

  enum class Ends : std::uint8_t { packed, passed_limit, stopped };
  struct Case {
    const char* what;
    std::uint64_t limit;
    std::size_t stop_after; // chunks appended before the stop is set
    Ends ends;
    std::size_t taken; // chunks the packer takes
  };
  const std::size_t chunks = (text.size() + kChunk - 1) / kChunk, never = chunks + 1;
  const Case cases[] = {
      {"no limit", BlockPacker::kNoLimit, never, Ends::packed, chunks},
      {"a content exactly at its limit", text.size(), never, Ends::packed, chunks},
      {"one byte past its limit", text.size() - 1, never, Ends::passed_limit, chunks - 1},
      {"past its limit in the third chunk", 2 * kChunk + 1, never, Ends::passed_limit, 2},
      {"stopped after five chunks", BlockPacker::kNoLimit, 5, Ends::stopped, 5},
      {"stopped before the end", BlockPacker::kNoLimit, chunks, Ends::stopped, chunks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t threads : {1, 4}) {
      SCOPED_TRACE(threads);
      std::atomic<bool> stop{false};
      BlockPacker packer(threads, kBlock, origin, 42, &stop, c.limit);
      std::size_t taken = 0, offered = 0;
      for (std::size_t at = 0; at < text.size(); at += kChunk) {
        if (offered == c.stop_after)
          stop = true;
        ++offered;
        if (packer.append(std::span(text).subspan(at, std::min(kChunk, text.size() - at))))
          ++taken;
      }
      if (offered == c.stop_after)
        stop = true;
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(packer.passed_limit(), c.ends == Ends::passed_limit);
      auto form = packer.finish();
      if (c.ends == Ends::stopped) {
        ASSERT_FALSE(form);
        EXPECT_EQ(form.error(), "Chyba souboru: balení přerušeno");
        continue;
      }
      ASSERT_TRUE(form) << form.error();
      EXPECT_TRUE((*form)->made_from_this(origin));
      EXPECT_EQ((*form)->revision, 42u);
      EXPECT_EQ((*form)->passed_limit, c.ends == Ends::passed_limit);
      if (c.ends == Ends::passed_limit) {
        EXPECT_EQ((*form)->size, std::min<std::size_t>(text.size(), (c.taken + 1) * kChunk));
        EXPECT_GT((*form)->size, c.limit);
        EXPECT_TRUE((*form)->data.empty());
      } else {
        EXPECT_EQ((*form)->data, (*whole)->data);
        EXPECT_EQ((*form)->crc, (*whole)->crc);
        EXPECT_EQ((*form)->size, text.size());
      }
    }
  }
  // A content of a single block carries the same ties.
  BlockPacker small(4, kBlock, origin, 42);
  ASSERT_TRUE(small.append(std::string_view("{\"a\":1}")));
  auto one = small.finish();
  ASSERT_TRUE(one) << one.error();
  EXPECT_TRUE((*one)->made_from_this(origin));
  EXPECT_EQ((*one)->revision, 42u);
  EXPECT_FALSE((*one)->passed_limit);
}

// A copy in memory that tells what the packer has handed it so far, and fails its appends once it
// would pass `fails_past` bytes.
class WatchedCopy final : public PackedCopy {
public:
  struct Seen {
    FileBytes bytes;
    bool finished = false;
  };
  WatchedCopy(std::shared_ptr<Seen> seen, std::uint64_t fails_past)
      : seen_(std::move(seen)), fails_past_(fails_past) {}
  std::expected<void, std::string> append(std::span<const std::uint8_t> bytes) override {
    if (seen_->bytes.size() + bytes.size() > fails_past_)
      return std::unexpected(std::string("Chyba souboru: disk je plný"));
    seen_->bytes.insert(seen_->bytes.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::string> finish() override {
    seen_->finished = true;
    return {};
  }
  [[nodiscard]] std::uint64_t size() const override { return seen_->bytes.size(); }
  std::expected<void, std::string> read_into(std::span<std::uint8_t> into) const override {
    std::copy(seen_->bytes.begin(), seen_->bytes.end(), into.begin());
    return {};
  }
  [[nodiscard]] bool intact() const override { return true; }

private:
  std::shared_ptr<Seen> seen_;
  std::uint64_t fails_past_;
};

// A packer given where to keep a large form moves it there once its stored bytes pass
// kPackedCopyBytes, and the form's bytes, checksum and archive are those of the form kept in memory;
// a small form, or one whose copy cannot be made, stays in memory; a copy that fails to be written
// fails the form with its error.
TEST(ZipWriter, ALargeFormGoesToItsCopyWithTheSameBytes) {
  constexpr std::size_t kBlock = 32 << 10;
  // Noise is stored as it is: its form is as large as the content.
  const FileBytes noise = random_bytes(3 * kPackedCopyBytes);
  const FileBytes small = random_bytes(kPackedCopyBytes / 2);
  enum class Ends : std::uint8_t { in_memory, in_copy, fails };
  struct Case {
    const char* what;
    const FileBytes& content;
    bool copy_made;           // the maker makes a copy
    std::uint64_t fails_past; // bytes the copy takes before its appends fail
    Ends ends;
  };
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  const Case cases[] = {
      {"a large form", noise, true, kNever, Ends::in_copy},
      {"a form below the copy's size", small, true, kNever, Ends::in_memory},
      {"a copy that cannot be made", noise, false, kNever, Ends::in_memory},
      {"a copy that fails as it is first written", noise, true, 0, Ends::fails},
      {"a copy that fails later on", noise, true, 2 * kPackedCopyBytes, Ends::fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto whole = pack_entry_in_blocks(c.content, kPackLevel, 1, kBlock);
    ASSERT_TRUE(whole);
    for (const std::size_t threads : {1, 8}) {
      SCOPED_TRACE(threads);
      auto seen = std::make_shared<WatchedCopy::Seen>();
      std::size_t made = 0;
      BlockPacker packer(threads, kBlock, {}, 0, nullptr, BlockPacker::kNoLimit,
                         [&]() -> std::expected<std::unique_ptr<PackedCopy>, std::string> {
                           ++made;
                           if (!c.copy_made)
                             return std::unexpected(std::string("Chyba souboru: složka chybí"));
                           return std::make_unique<WatchedCopy>(seen, c.fails_past);
                         });
      for (std::size_t at = 0; at < c.content.size(); at += 10000)
        ASSERT_TRUE(packer.append(
            std::span(c.content).subspan(at, std::min<std::size_t>(10000, c.content.size() - at))));
      auto form = packer.finish();
      EXPECT_EQ(made, c.ends == Ends::in_memory && c.copy_made ? 0u : 1u);
      if (c.ends == Ends::fails) {
        ASSERT_FALSE(form);
        EXPECT_EQ(form.error(), "Chyba souboru: disk je plný");
        continue;
      }
      ASSERT_TRUE(form) << form.error();
      EXPECT_EQ((*form)->crc, (*whole)->crc);
      EXPECT_EQ((*form)->size, c.content.size());
      EXPECT_EQ((*form)->stored_size(), (*whole)->data.size());
      if (c.ends == Ends::in_copy) {
        EXPECT_TRUE((*form)->copy);
        EXPECT_TRUE((*form)->data.empty());
        EXPECT_TRUE(seen->finished);
        EXPECT_EQ(seen->bytes, (*whole)->data);
      } else {
        EXPECT_FALSE((*form)->copy);
        EXPECT_EQ((*form)->data, (*whole)->data);
      }
      // The archive is the same wherever the form's bytes are kept.
      const ZipItem kept[] = {{"cache/0000000000000001.bin", form->get()}};
      const ZipItem in_memory[] = {{"cache/0000000000000001.bin", whole->get()}};
      auto written = write_zip(kept);
      auto expected = write_zip(in_memory);
      ASSERT_TRUE(written && expected);
      EXPECT_TRUE(*written == *expected);
    }
  }
}

// The blocks of a content being fed reach the form while it is fed, however many threads pack it:
// no more than kPackBlocksInFlight of them are ever between their cut and the form.
TEST(ZipWriter, APackerHoldsAFewBlocksInFlightWhateverItsThreads) {
  constexpr std::size_t kBlock = 32 << 10;
  const FileBytes noise = random_bytes(4 * kPackedCopyBytes);
  for (const std::size_t threads : {1, 2, 16, 64}) {
    SCOPED_TRACE(threads);
    auto seen = std::make_shared<WatchedCopy::Seen>();
    BlockPacker packer(threads, kBlock, {}, 0, nullptr, BlockPacker::kNoLimit,
                       [&]() -> std::expected<std::unique_ptr<PackedCopy>, std::string> {
                         return std::make_unique<WatchedCopy>(seen, ~std::uint64_t{0});
                       });
    for (std::size_t at = 0; at < noise.size(); at += kBlock) {
      ASSERT_TRUE(packer.append(std::span(noise).subspan(at, kBlock)));
      // Fed `fed` blocks, of which the last is not cut yet: the form holds all but the few in
      // flight. A stored block of noise is its content and a few bytes of header.
      const std::size_t fed = at / kBlock + 1;
      if (fed * kBlock > 2 * kPackedCopyBytes) {
        const std::size_t in_form = fed - 1 - kPackBlocksInFlight;
        ASSERT_GE(seen->bytes.size(), in_form * kBlock) << fed << " blocks fed";
      }
    }
    auto form = packer.finish();
    ASSERT_TRUE(form) << form.error();
    EXPECT_TRUE((*form)->copy);
  }
}

TEST(ZipWriter, ANameTooLongForTheHeaderIsRefused) {
  auto p = pack_entry(bytes_of("x"), kPackLevel);
  ASSERT_TRUE(p);
  const std::string name(70000, 'n');
  const ZipItem items[] = {{name, p->get()}};
  auto bytes = write_zip(items);
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().starts_with("Chyba souboru: ")) << bytes.error();
}

} // namespace
} // namespace kovra::doc
