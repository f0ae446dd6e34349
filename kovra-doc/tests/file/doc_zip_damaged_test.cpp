// Damaged and hostile document files, and defects of the cache that cost only the cached outputs.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/write/writers_file.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc {
namespace {

namespace fs = std::filesystem;
using namespace test; // NOLINT(google-build-using-namespace): the fixture's helpers

// Damaged and hostile files: each gives its text, and the document that was open stays.
struct DamagedRow {
  std::string what;
  std::function<FileBytes()> make;
  std::string text;       // the exact text, or
  std::string text_start; // its beginning when the detail comes from a library
};

std::string record_with(const std::function<void(nlohmann::json&)>& change) {
  auto j = nlohmann::json::parse(doc_file_pretty_text(DocFile{"kovra", 6, 0, make_recipe({})}));
  change(j);
  return j.dump(2);
}

FileBytes saved_sample() {
  auto doc = sample_document();
  return *save_document(*doc, 0);
}

std::string first_cache_entry(const FileBytes& bytes) {
  auto archive = OpenedZip::open(bytes);
  auto index = read_zip_entry(*archive, "cache/index.json");
  return cache_index_from_bytes(text_of(**index))->front().file;
}

TEST(DocFile, DamagedFilesAreRefusedAndThePreviousDocumentStays) {
  const std::string ok_record = record_with([](nlohmann::json&) {});
  const std::string zeros(1 << 20, '\0');
  const std::vector<DamagedRow> rows = {
      {"not a zip", [] { return bytes_of("solid cube\nendsolid cube\n"); }, std::string(kNotADocument), ""},
      {"empty input", [] { return FileBytes{}; }, std::string(kNotADocument), ""},
      {"cut in the middle",
       [] {
         auto b = saved_sample();
         b.resize(b.size() / 2);
         return b;
       },
       std::string(kNotADocument), ""},
      {"no document.json",
       [] {
         return make_zip({{"readme.txt", "x"}});
       },
       "V souboru chybí document.json", ""},
      {"empty archive", [] { return make_zip({}); }, "V souboru chybí document.json", ""},
      {"document.json not JSON",
       [] {
         return make_zip({{"document.json", "{\"format\": "}});
       },
       "", "Chyba souboru: chybný zápis JSON"},
      {"format in upper case",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j["format"] = "KOVRA"; })}});
       },
       "Soubor není projekt Kovra", ""},
      {"format a number",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j["format"] = 1; })}});
       },
       "Soubor není projekt Kovra", ""},
      {"format missing",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j.erase("format"); })}});
       },
       "Soubor není projekt Kovra", ""},
      {"top level an array",
       [] {
         return make_zip({{"document.json", "[\"kovra\"]"}});
       },
       "Soubor není projekt Kovra", ""},
      {"version 9",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j["version"] = 9; })}});
       },
       "Soubor je z novější verze Kovru (formát 9, tahle verze umí 8)", ""},
      {"version 8.0",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j["version"] = 8.0; })}});
       },
       "Chyba souboru: invalid type: floating point `8.0`, expected u32", ""},
      {"recipe missing",
       [] {
         return make_zip({{"document.json", record_with([](auto& j) { j.erase("recipe"); })}});
       },
       "Chyba souboru: missing field `recipe`", ""},
      {"unknown step type",
       [] {
         Recipe r = make_recipe({make_step(1, test::box_kind("10"))});
         auto j = nlohmann::json::parse(doc_file_pretty_text(DocFile{"kovra", 6, 0, r}));
         j["recipe"]["steps"][0]["kind"]["type"] = "warp_drive";
         return make_zip({{"document.json", j.dump()}});
       },
       "", "Soubor obsahuje prvek z novější verze Kovru, tahle verze ho nezná (unknown variant `warp_drive`"},
      {"truncated cache entry",
       [] {
         auto b = saved_sample();
         const std::string name = first_cache_entry(b);
         auto archive = OpenedZip::open(b);
         const auto size = (*read_zip_entry(*archive, name))->size();
         patch_uncompressed_size(b, name, static_cast<std::uint32_t>(size + 100));
         return b;
       },
       "", "Chyba souboru: položka „cache/"},
      {"damaged cache entry",
       [] {
         // The entry's stored checksum no longer matches its content.
         auto b = saved_sample();
         const std::string name = first_cache_entry(b);
         for (std::size_t at = 0; at + 46 <= b.size(); ++at)
           if (get32(b, at) == 0x02014b50 &&
               std::string_view(reinterpret_cast<const char*>(b.data() + at + 46), name.size()) == name) {
             put32(b, at + 16, get32(b, at + 16) ^ 1u);
             put32(b, get32(b, at + 42) + 14, get32(b, at + 16));
           }
         return b;
       },
       "Chyba souboru: CRC error", ""},
      {"zip bomb (declared size)",
       [&] {
         auto b = make_zip({{"document.json", ok_record}, {"cache/index.json", "[]"}, {"stl/pad", zeros}});
         patch_uncompressed_size(b, "stl/pad", 0xF0000000u);
         return b;
       },
       "Chyba souboru: položka „stl/pad“ má po rozbalení víc než 2 GiB, archiv je nejspíš podvržený (zip "
       "bomba)",
       ""},
      {"zip bomb (document.json above its cap)",
       [&] {
         auto b = make_zip({{"document.json", zeros}});
         patch_uncompressed_size(b, "document.json", 300u << 20);
         return b;
       },
       "Chyba souboru: položka „document.json“ má po rozbalení víc než 256 MiB, archiv je nejspíš podvržený "
       "(zip "
       "bomba)",
       ""},
      {"zip bomb (unpacks beyond its declared size)",
       [&] {
         auto b = make_zip({{"document.json", ok_record + std::string(1 << 20, ' ')}});
         patch_uncompressed_size(b, "document.json", static_cast<std::uint32_t>(ok_record.size()));
         return b;
       },
       "Chyba souboru: položka „document.json“ se rozbalí na víc bajtů, než archiv uvádí (zip bomba)", ""},
      {"whole archive above its cap",
       [&] {
         std::vector<std::pair<std::string, std::string>> z = {{"document.json", ok_record}};
         for (char c : {'a', 'b', 'c', 'd', 'e'})
           z.emplace_back(stl_key(c), "x");
         auto b = make_zip(z);
         for (char c : {'a', 'b', 'c', 'd', 'e'})
           patch_uncompressed_size(b, stl_key(c), 0x7F000000u);
         return b;
       },
       "Chyba souboru: archiv má po rozbalení víc než 8 GiB, je nejspíš podvržený (zip bomba)", ""},
      {"embedded file claiming far more than it holds",
       [] {
         Recipe r = make_recipe({make_step(1, import_stl(stl_key('a')))});
         auto b = make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})},
                            {stl_key('a'), "solid a\nendsolid a\n"}});
         patch_uncompressed_size(b, stl_key('a'), 16u << 20);
         return b;
       },
       "Chyba souboru: položka „" + stl_key('a') + "“ je kratší, než archiv uvádí", ""},
      {"embedded file above what a mesh can need",
       [] {
         Recipe r = make_recipe({make_step(1, import_stl(stl_key('a')))});
         auto b = make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})},
                            {stl_key('a'), "solid a\nendsolid a\n"}});
         patch_uncompressed_size(b, stl_key('a'), 0x50000000u);
         return b;
       },
       "Chyba souboru: položka „" + stl_key('a') +
           "“ má po rozbalení víc než 1 GiB, archiv je nejspíš podvržený "
           "(zip bomba)",
       ""},
      {"small file claiming to unpack to hundreds of times its size",
       [] {
         Recipe r = make_recipe({make_step(1, import_stl(stl_key('a')))});
         auto b = make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})},
                            {stl_key('a'), "solid a\nendsolid a\n"}});
         patch_uncompressed_size(b, stl_key('a'), 600u << 20);
         return b;
       },
       "Chyba souboru: archiv se rozbalí na mnohonásobek své velikosti, je nejspíš podvržený (zip bomba)",
       ""},
      {"entry named ../x",
       [&] {
         return make_zip({{"document.json", ok_record}, {"../x", "evil"}, {"cache/index.json", "[]"}});
       },
       "Chyba souboru: archiv obsahuje položku s nepřípustným jménem „../x“", ""},
      {"entry with an absolute name",
       [&] {
         return make_zip({{"document.json", ok_record}, {"/etc/x", "evil"}});
       },
       "Chyba souboru: archiv obsahuje položku s nepřípustným jménem „/etc/x“", ""},
  };

  // The document that is open while the user tries the damaged files.
  auto current = sample_document();
  const Recipe before = current->recipe;
  const auto files_before = current->files;

  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto evaluator = std::make_unique<FakeEvaluator>();
    const std::weak_ptr<FakeEvaluator::Shared> shared = evaluator->shared();
    auto result = open_document(row.make(), std::move(evaluator));
    ASSERT_FALSE(result);
    if (!row.text.empty())
      EXPECT_EQ(result.error(), row.text);
    else
      EXPECT_TRUE(result.error().starts_with(row.text_start)) << result.error();
    if (row.what == "truncated cache entry") {
      EXPECT_TRUE(result.error().ends_with(".bin“ je kratší, než archiv uvádí")) << result.error();
    }
    EXPECT_TRUE(shared.expired()); // the evaluator was released
  }
  EXPECT_TRUE(recipe_equals(current->recipe, before));
  EXPECT_EQ(current->files, files_before);
  auto still = save_document_snapshot(*current);
  EXPECT_TRUE(still);
}

// Defects of the cache that only cost the cached outputs: the design itself opens.
TEST(DocFile, CacheDefectsLeaveEntriesOut) {
  auto doc = sample_document();
  auto bytes = *save_document(*doc, 0);
  auto archive = OpenedZip::open(bytes);
  auto record = text_of(**read_zip_entry(*archive, "document.json"));
  auto index = *cache_index_from_bytes(text_of(**read_zip_entry(*archive, "cache/index.json")));
  ASSERT_GE(index.size(), 4u);
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const auto& e : index)
    outputs.emplace_back(e.file, text_of(**read_zip_entry(*archive, e.file)));

  // The embedded files go along, so that every step can take its output from the cache.
  std::vector<std::pair<std::string, std::string>> embedded;
  for (char c : {'a', 'b'})
    embedded.emplace_back(stl_key(c), text_of(**read_zip_entry(*archive, stl_key(c))));
  auto with_index = [&](const std::vector<CacheIndexEntry>& entries, bool drop_first_output) {
    std::vector<std::pair<std::string, std::string>> z = {{"document.json", record}};
    z.insert(z.end(), embedded.begin(), embedded.end());
    for (std::size_t i = drop_first_output ? 1 : 0; i < outputs.size(); ++i)
      z.push_back(outputs[i]);
    z.emplace_back("cache/index.json", cache_index_pretty_text(entries));
    return make_zip(z);
  };

  struct Row {
    std::string what;
    FileBytes bytes;
    std::size_t cached;
  };
  std::vector<CacheIndexEntry> bad_fp = index;
  bad_fp[0].fp = "xyz";
  std::vector<CacheIndexEntry> upper = index;
  upper[0].fp = "+" + fmt::format("{:X}", doc->step_fingerprints.at(upper[0].step));
  std::vector<CacheIndexEntry> other_name = index;
  other_name[0].file = index[1].file; // another step's output under this fingerprint
  std::vector<CacheIndexEntry> path_name = index;
  path_name[0].file = "../" + index[0].file;
  std::vector<CacheIndexEntry> stl_name = index;
  stl_name[0].file = stl_key('a');

  const std::vector<Row> rows = {
      {"index complete", with_index(index, false), index.size()},
      {"no index", make_zip({{"document.json", record}}), 0},
      {"index not a list", make_zip({{"document.json", record}, {"cache/index.json", "{\"step\": 1}"}}), 0},
      {"fp not hexadecimal", with_index(bad_fp, false), index.size() - 1},
      {"fp in upper case with a plus", with_index(upper, false), index.size()},
      {"output entry missing", with_index(index, true), index.size() - 1},
      {"file of another fingerprint (read as the index names it)", with_index(other_name, false),
       index.size()},
      {"file outside the cache folder", with_index(path_name, false), index.size() - 1},
      {"file naming an embedded file", with_index(stl_name, false), index.size() - 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto opened = open_or_fail(row.bytes);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(recipe_equals(opened->recipe, doc->recipe));
    EXPECT_EQ(opened->reused_steps.size(), row.cached);
  }
}

// Cache entries of more than a megabyte together are unpacked on several threads. That gives
// what reading them one after another gives: every output, each from its own entry, or the error
// of the first entry in the index's order that does not unpack.
TEST(DocFile, CacheEntriesUnpackedSideBySideAsOneAfterAnother) {
  constexpr StepId kSteps = 24;
  std::vector<Step> steps;
  for (StepId id = 1; id <= kSteps; ++id)
    steps.push_back(make_step(id, test::box_kind(std::to_string(id))));
  auto doc = doc_from_parts(make_recipe(std::move(steps)), {}, std::make_unique<FakeEvaluator>(), {});
  doc_wait_recompute(*doc);
  const FileBytes saved = *save_document(*doc, 0);
  auto archive = OpenedZip::open(saved);
  const std::string record = text_of(**read_zip_entry(*archive, "document.json"));
  const std::string index_text = text_of(**read_zip_entry(*archive, "cache/index.json"));
  const auto index = *cache_index_from_bytes(index_text);
  ASSERT_EQ(index.size(), kSteps);

  // Each body's name padded to about 100 kB, so the entries come to more than 2 MB.
  const auto padded = [](StepId step) {
    return fmt::format("Těleso {} {}", step, std::string(100'000, 'x'));
  };
  std::vector<std::pair<std::string, std::string>> z = {{"document.json", record}};
  for (const auto& e : index)
    z.emplace_back(e.file, fmt::format("{} 0 {}\n", e.step, padded(e.step)));
  z.emplace_back("cache/index.json", index_text);
  const FileBytes bytes = make_zip(z);

  auto opened = open_or_fail(bytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->reused_steps.size(), kSteps);
  ASSERT_EQ(opened->bodies.size(), kSteps);
  for (const auto& [key, entry] : opened->bodies)
    EXPECT_EQ(entry.body.name, padded(key.step)) << key.step;

  // Two entries that do not unpack (each claims 100 bytes more than it holds): the error names
  // the one the index lists first, whichever of them a thread reached first.
  struct Row {
    std::vector<std::size_t> damaged;
    std::size_t named;
  };
  for (const Row& row : {Row{{5, 17}, 5}, Row{{17, 5}, 5}, Row{{23}, 23}, Row{{0, 23}, 0}}) {
    FileBytes damaged = bytes;
    for (std::size_t i : row.damaged) {
      const std::string& name = index[i].file;
      const auto size = (*read_zip_entry(*OpenedZip::open(bytes), name))->size();
      patch_uncompressed_size(damaged, name, static_cast<std::uint32_t>(size + 100));
    }
    auto result = open_document(damaged, std::make_unique<FakeEvaluator>());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              fmt::format("Chyba souboru: položka „{}“ je kratší, než archiv uvádí", index[row.named].file));
  }
}

TEST(DocFile, SavesCounterReadBackAndDefaultsToZero) {
  auto opened = open_or_fail(make_zip({{"document.json", record_with([](auto& j) { j.erase("saves"); })}}));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->saves, 0u);
  opened->saves = 41;
  auto bytes = save_document(*opened, opened->saves + 1);
  auto again = open_or_fail(*bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->saves, 42u);
}

} // namespace
} // namespace kovra::doc
