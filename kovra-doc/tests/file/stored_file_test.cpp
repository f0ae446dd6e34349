/*
 * Checks how file content is held: in memory when small, in a copy on disk when large, and how
 * that choice carries through a document's save and open. Patterned bytes go in through
 * `StoredFile::keep` or chunk by chunk through `from_chunks`, and are then read back, compared or
 * saved as part of a small design. The folders given for copies are temporary ones, so the tests
 * can look at what is left in them once the last holder is gone or a step has failed. Failures
 * come from a source that stops halfway, a folder that cannot be made and a copy deleted behind
 * the document's back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/stored_file.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc::test {
namespace {

namespace fs = std::filesystem;

// The odd 123 bytes keep the size from being a multiple of the memory limit, so reading must also
// handle a short last part.
constexpr std::uint64_t kLarge = kStoredFileMemoryBytes * 2 + 123;
// Only the start of the message is compared, so what follows it may vary.
constexpr std::string_view kNoCopy = "Dočasnou kopii souboru nelze vytvořit";

// Bytes that differ from one position to the next, so a chunk written twice or out of order shows.
FileBytes patterned(std::uint64_t size, std::uint32_t seed = 1) {
  FileBytes out(static_cast<std::size_t>(size));
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat quickly; the lowest one
    // merely alternates.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// A design whose first step imports the file under stl_key('c'), evaluated once.
std::unique_ptr<Document> document_with(std::shared_ptr<const StoredFile> file) {
  Recipe r = make_recipe({make_step(1, import_stl(stl_key('c'))), make_step(2, test::box_kind("20"))}, {});
  FileStore files;
  // The key must be the one step 1 imports, and the file must be in the store before the document
  // is built from it.
  files.emplace(stl_key('c'), std::move(file));
  return doc_from_parts(std::move(r), std::move(files), std::make_unique<FakeEvaluator>(), {});
}

// A path the folder of the copies cannot be made at: a plain file stands there.
fs::path blocked_folder(const TempDir& dir) {
  const fs::path blocked = dir.path / "soubor";
  write_file(blocked, bytes_of("x"));
  // A directory cannot be created below a regular file whatever rights the user has, so this fails
  // even where removed permissions would be ignored.
  return blocked / "kopie";
}

TEST(StoredFile, SmallContentStaysInMemoryAndLargeGoesToAPrivateCopyDeletedWithTheLastHolder) {
  struct Case {
    const char* what;
    std::uint64_t size;
    bool on_disk;
  };
  // The limit itself already counts as large: one byte less stays in memory, exactly the limit
  // goes to disk.
  const Case cases[] = {
      {"empty", 0, false},
      {"just below the limit", kStoredFileMemoryBytes - 1, false},
      {"at the limit", kStoredFileMemoryBytes, true},
      {"several chunks and a part", kLarge, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const FileBytes bytes = patterned(c.size);
    auto stored = StoredFile::keep(bytes, dir.path);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ((*stored)->on_disk(), c.on_disk);
    EXPECT_EQ((*stored)->size(), c.size);
    EXPECT_EQ(regular_files_under(dir.path).size(), c.on_disk ? 1u : 0u);
    const fs::path copy = (*stored)->copy_path();
    if (c.on_disk) {
      EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(fs::status(copy.parent_path()).permissions(), fs::perms::owner_all);
    }

    const auto back = (*stored)->bytes();
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == bytes);
    FileBytes chunked;
    // 4093 is not a power of two, so the parts end off the usual block boundaries and a wrong
    // offset would show up in the joined bytes.
    EXPECT_TRUE((*stored)->read_chunks(4093, [&](std::span<const std::uint8_t> part) {
      EXPECT_LE(part.size(), 4093u);
      chunked.insert(chunked.end(), part.begin(), part.end());
    }));
    EXPECT_TRUE(chunked == bytes);

    EXPECT_TRUE((*stored)->same_content(bytes));
    // Empty content has no last byte to change and no shorter prefix to compare with.
    if (!bytes.empty()) {
      FileBytes last_changed = bytes;
      last_changed.back() ^= 1;
      EXPECT_FALSE((*stored)->same_content(last_changed));
      EXPECT_FALSE((*stored)->same_content(std::span(bytes).first(bytes.size() - 1)));
    }
    const auto head = (*stored)->head(100);
    ASSERT_TRUE(head);
    // Content shorter than the 100 bytes asked for comes back whole, so the empty case expects an
    // empty head.
    EXPECT_TRUE(std::ranges::equal(*head, std::span(bytes).first(std::min<std::size_t>(100, bytes.size()))));

    // Against another stored content, in memory or in a copy of its own.
    FileBytes changed = bytes;
    if (!changed.empty())
      changed[changed.size() / 2] ^= 1;
    struct Other {
      const char* what;
      FileBytes bytes;
      bool same;
    };
    // Empty content has no byte to change, so its "changed" variant is still equal; hence
    // `bytes.empty()` as the expected answer there.
    const Other others[] = {
        {"the same bytes", bytes, true},
        {"one byte changed", changed, bytes.empty()},
        {"one byte longer",
         [&] {
           FileBytes longer = bytes;
           longer.push_back(0);
           return longer;
         }(),
         false},
    };
    for (const Other& o : others) {
      SCOPED_TRACE(o.what);
      TempDir other_dir;
      // The source keeps its position in `at` between calls, which is why the lambda is mutable;
      // it hands out at most what fits into the span.
      auto copied = StoredFile::from_chunks(
          o.bytes.size(),
          [&, at = std::size_t{0}](
              std::span<std::uint8_t> into) mutable -> std::expected<std::size_t, std::string> {
            const std::size_t n = std::min(into.size(), o.bytes.size() - at);
            std::copy_n(o.bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
            at += n;
            return n;
          },
          other_dir.path);
      ASSERT_TRUE(copied) << copied.error();
      const StoredFile in_memory(o.bytes);
      // Comparison is checked between two stored contents and, with the in-memory one, from both
      // sides, since the answer must not depend on which side lives on disk.
      EXPECT_EQ((*stored)->same_content(**copied), o.same);
      EXPECT_EQ((*stored)->same_content(in_memory), o.same);
      EXPECT_EQ(in_memory.same_content(**stored), o.same);
    }

    // Resets the shared pointer inside the `expected`, which is the last holder, so the copy must
    // go at this point.
    stored->reset();
    EXPECT_TRUE(regular_files_under(dir.path).empty());
    // Stricter than the line before: the private folder made around the copy has to be gone too,
    // not just the file.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(StoredFile, AContentThatFailsToArriveLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::uint64_t size;
    bool ends_early; // else the source fails
    std::string error;
  };
  const Case cases[] = {
      {"small, the source fails", 1000, false, "zdroj selhal"},
      {"large, the source fails", kLarge, false, "zdroj selhal"},
      {"large, the source ends early", kLarge, true, "obsah souboru je kratší, než se čekalo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const FileBytes bytes = patterned(c.size);
    std::uint64_t given = 0;
    // For a size of 1000, calls deliver exactly 500 bytes in total, and the next call then fails
    // or reports the end by returning 0.
    const auto source = [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
      // Half the content arrives, then the source stops.
      if (given >= c.size / 2) {
        if (c.ends_early)
          return 0;
        return std::unexpected(std::string("zdroj selhal"));
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), c.size / 2 - given));
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(given), n, into.begin());
      given += n;
      return n;
    };
    auto stored = StoredFile::from_chunks(c.size, source, dir.path);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), c.error);
    // Neither the partly written copy nor its folder may remain.
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}

TEST(StoredFile, ACopyThatCannotBeMadeIsAClearErrorAndAddsNothingToTheDocument) {
  TempDir dir;
  const fs::path blocked = blocked_folder(dir);

  auto large = StoredFile::keep(patterned(kLarge), blocked);
  ASSERT_FALSE(large);
  EXPECT_TRUE(large.error().starts_with(kNoCopy)) << large.error();
  // A small content needs no copy.
  EXPECT_TRUE(StoredFile::keep(patterned(100), blocked));

  auto doc = sample_document();
  doc->file_copies_folder = blocked;
  const std::size_t before = doc->files.size();
  auto key = doc_store_stl_file(*doc, patterned(kLarge));
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().starts_with(kNoCopy)) << key.error();
  // The failed store must not leave an entry without content behind in the document.
  EXPECT_EQ(doc->files.size(), before);
}

TEST(StoredFile, ACopyRemovedFromUnderTheDocumentIsMissingAndTheSaveSaysSo) {
  TempDir dir;
  auto stored = StoredFile::keep(patterned(kLarge), dir.path);
  ASSERT_TRUE(stored) << stored.error();
  // The path is taken now because `stored` is moved into the document on the next line.
  const fs::path copy = (*stored)->copy_path();
  auto doc = document_with(std::move(*stored));
  ASSERT_TRUE(save_document(*doc, 1));

  fs::remove(copy);
  EXPECT_FALSE(doc_file_bytes(*doc, stl_key('c')));
  // With the copy gone the comparison answers false, even for the bytes the file once held.
  EXPECT_FALSE(doc->files.at(stl_key('c'))->same_content(patterned(kLarge)));
  // The form kept from the first save would still write the entry; without it the copy is needed.
  doc->packed_files.clear();
  auto saved = save_document(*doc, 1);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("dočasnou kopii souboru"), std::string::npos) << saved.error();
}

TEST(DocFile, ALargeEmbeddedFileOpensIntoACopyAndSavesBackTheSameBytes) {
  TempDir made;
  TempDir opened_copies;
  auto stored = StoredFile::keep(patterned(kLarge, 7), made.path);
  ASSERT_TRUE(stored) << stored.error();
  auto doc = document_with(std::move(*stored));
  auto first = save_document(*doc, 2);
  ASSERT_TRUE(first) << first.error();

  {
    auto opened = open_document(*first, std::make_unique<FakeEvaluator>(), std::nullopt, opened_copies.path);
    ASSERT_TRUE(opened) << opened.error();
    const auto& file = (*opened)->files.at(stl_key('c'));
    ASSERT_TRUE(file->on_disk());
    // The copy lies two levels down: a private folder inside the given one, then the file.
    EXPECT_EQ(file->copy_path().parent_path().parent_path(), opened_copies.path);
    EXPECT_TRUE(file->same_content(patterned(kLarge, 7)));
    auto again = save_document(**opened, 2);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == *first);
    // Packed again from the copy, the entry comes out the same.
    (*opened)->packed_files.clear();
    again = save_document(**opened, 2);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == *first);
  }
  // The opened document ended with the block above, and its copies went with it.
  EXPECT_TRUE(fs::is_empty(opened_copies.path));

  TempDir dir;
  // Opening fails as a whole when the large file's copy cannot be made, instead of falling back to
  // memory.
  auto refused = open_document(*first, std::make_unique<FakeEvaluator>(), std::nullopt, blocked_folder(dir));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(kNoCopy)) << refused.error();
}

} // namespace
} // namespace kovra::doc::test
