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
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc {
namespace {

namespace fs = std::filesystem;
using test::FakeEvaluator;
using test::make_recipe;
using test::make_step;

constexpr std::string_view kNotADocument =
    "soubor není dokument Kovru nebo je poškozený (STL, 3MF a STEP otevřete stejně, podle přípony)";

FileBytes bytes_of(std::string_view text) {
  return FileBytes(text.begin(), text.end());
}

std::string text_of(const FileBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string stl_key(char digit) {
  return "stl/" + std::string(16, digit) + ".stl";
}

StepKind import_stl(std::string key) {
  return ImportStl{FileKey{std::move(key)}, Unit::mm, {}};
}

// A real temporary folder, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    path =
        fs::temp_directory_path() / fmt::format("kovra-file-test-{}-{}", ::getpid(),
                                                std::chrono::steady_clock::now().time_since_epoch().count());
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code e;
    fs::remove_all(path, e);
  }
};

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

FileBytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return FileBytes(std::istreambuf_iterator<char>(in), {});
}

// The entry names in archive order, as the command line tool lists them.
std::vector<std::string> unzip_names(const fs::path& p) {
  std::vector<std::string> names;
  const std::string cmd = fmt::format("unzip -Z1 '{}'", p.string());
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe)
    return names;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe)) {
    std::string s(line.data());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    names.push_back(s);
  }
  ::pclose(pipe);
  return names;
}

// An archive made here entry by entry (deflated, as the program writes them).
FileBytes make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(mem);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_RAW);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
  }
  if (entries.empty()) {
    // libzip writes nothing for an empty archive; the bare end record is an empty zip.
    zip_discard(za);
    zip_source_free(mem);
    zip_error_fini(&error);
    FileBytes eocd(22, 0);
    eocd[0] = 0x50;
    eocd[1] = 0x4b;
    eocd[2] = 0x05;
    eocd[3] = 0x06;
    return eocd;
  }
  zip_close(za);
  zip_source_open(mem);
  zip_source_seek(mem, 0, SEEK_END);
  const auto size = static_cast<std::size_t>(zip_source_tell(mem));
  zip_source_seek(mem, 0, SEEK_SET);
  FileBytes out(size);
  zip_source_read(mem, out.data(), size);
  zip_source_close(mem);
  zip_source_free(mem);
  zip_error_fini(&error);
  return out;
}

std::uint32_t get32(const FileBytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put32(FileBytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rewrites the uncompressed size that the local header and the central directory give for one
// entry, leaving the compressed data as it is.
void patch_uncompressed_size(FileBytes& b, std::string_view name, std::uint32_t size) {
  for (std::size_t at = 0; at + 46 <= b.size(); ++at) {
    if (get32(b, at) != 0x02014b50)
      continue;
    const std::size_t name_len = b[at + 28] | static_cast<std::size_t>(b[at + 29]) << 8;
    if (std::string_view(reinterpret_cast<const char*>(b.data() + at + 46), name_len) != name)
      continue;
    put32(b, at + 24, size);
    put32(b, get32(b, at + 42) + 22, size);
    return;
  }
  ADD_FAILURE() << "no entry " << name;
}

std::unique_ptr<Document> open_or_fail(const FileBytes& bytes) {
  auto doc = open_document(bytes, std::make_unique<FakeEvaluator>());
  if (!doc) {
    ADD_FAILURE() << doc.error();
    return nullptr;
  }
  return std::move(*doc);
}

// A design with two imported meshes (one referenced twice, one missing from the store), a
// sketch and a box, evaluated once so that its cache holds outputs.
std::unique_ptr<Document> sample_document() {
  Recipe r = make_recipe({make_step(1, test::sketch_kind(), "Skica"), make_step(2, import_stl(stl_key('b'))),
                          make_step(3, import_stl(stl_key('a'))), make_step(4, import_stl(stl_key('b'))),
                          make_step(5, import_stl(stl_key('c'))), make_step(6, test::box_kind("20"))},
                         {test::mm_param("a", "5")});
  FileStore files;
  files.emplace(stl_key('a'), std::make_shared<const FileBytes>(bytes_of("solid a\nendsolid a\n")));
  files.emplace(stl_key('b'), std::make_shared<const FileBytes>(bytes_of("solid b\nendsolid b\n")));
  files.emplace(stl_key('d'), std::make_shared<const FileBytes>(bytes_of("never referenced")));
  return doc_from_parts(std::move(r), std::move(files), std::make_unique<FakeEvaluator>(), {});
}

TEST(DocFile, NewDocumentHoldsOnlyTheRecordAndAnEmptyIndex) {
  TempDir dir;
  auto doc = doc_new(std::make_unique<FakeEvaluator>());
  auto bytes = save_document(*doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  write_file(dir.path / "a.kovra", *bytes);
  EXPECT_EQ(unzip_names(dir.path / "a.kovra"),
            (std::vector<std::string>{"document.json", "cache/index.json"}));

  auto archive = OpenedZip::open(*bytes);
  ASSERT_TRUE(archive);
  auto index = read_zip_entry(*archive, "cache/index.json");
  ASSERT_TRUE(index && *index);
  EXPECT_EQ(text_of(**index), "[]");
  auto record = read_zip_entry(*archive, "document.json");
  ASSERT_TRUE(record && *record);
  const auto json = nlohmann::json::parse(text_of(**record));
  EXPECT_EQ(json.at("format"), "kovra");
  EXPECT_EQ(json.at("version"), 6);
  EXPECT_EQ(json.at("saves"), 1);
  EXPECT_EQ(text_of(**record), doc_file_pretty_text(DocFile{"kovra", 6, 1, doc->recipe}));

  auto absent = read_zip_entry(*archive, "stl/none");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

TEST(DocFile, EntriesComeInTheirFixedOrderWithFixedStamps) {
  TempDir dir;
  auto doc = sample_document();
  ASSERT_FALSE(doc->step_fingerprints.empty());
  auto bytes = save_document(*doc, 0);
  ASSERT_TRUE(bytes) << bytes.error();
  write_file(dir.path / "d.kovra", *bytes);

  // The step of the missing mesh fails; every other step has a cached output.
  std::vector<std::string> expected = {"document.json", stl_key('a'), stl_key('b')};
  for (const auto& [step, fp] : doc->step_fingerprints) {
    const auto it = doc->step_cache.find(fp);
    if (it != doc->step_cache.end() && std::holds_alternative<COutPtr>(it->second.outcome))
      expected.push_back(cache_entry_name(fp));
  }
  expected.push_back("cache/index.json");
  EXPECT_EQ(expected.size(), 3u + 5u + 1u);
  EXPECT_EQ(unzip_names(dir.path / "d.kovra"), expected);

  auto archive = OpenedZip::open(*bytes);
  ASSERT_TRUE(archive);
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive->handle(), 0); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive->handle(), static_cast<zip_uint64_t>(i), 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    EXPECT_EQ(st.mtime, [] {
      std::tm t{};
      t.tm_year = 80;
      t.tm_mon = 0;
      t.tm_mday = 1;
      t.tm_isdst = -1;
      return std::mktime(&t);
    }()) << st.name;
  }

  auto index_bytes = read_zip_entry(*archive, "cache/index.json");
  ASSERT_TRUE(index_bytes && *index_bytes);
  auto index = cache_index_from_bytes(text_of(**index_bytes));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 5u);
  for (const auto& e : *index) {
    EXPECT_EQ(e.fp, fingerprint_hex(doc->step_fingerprints.at(e.step)));
    EXPECT_EQ(e.file, "cache/" + e.fp + ".bin");
  }
}

TEST(DocFile, SaveOpenSaveKeepsRecipeFilesCacheAndBytes) {
  TempDir dir;
  auto doc = sample_document();
  auto first = save_document(*doc, 3);
  ASSERT_TRUE(first) << first.error();
  auto again = save_document(*doc, 3);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(doc->saves, 0u); // the counter is the caller's to move

  write_file(dir.path / "d.kovra", *first);
  auto opened = open_or_fail(read_file(dir.path / "d.kovra"));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(recipe_equals(opened->recipe, doc->recipe));
  EXPECT_EQ(opened->saves, 3u);
  // Only the referenced files that were stored come back; the missing one is simply absent.
  ASSERT_EQ(opened->files.size(), 2u);
  EXPECT_EQ(*opened->files.at(stl_key('a')), *doc->files.at(stl_key('a')));
  EXPECT_EQ(*opened->files.at(stl_key('b')), *doc->files.at(stl_key('b')));
  // The first recompute, run by the open, takes every step from the cache read from the file
  // (and so marks each entry as used by it).
  auto* fake = dynamic_cast<FakeEvaluator*>(opened->evaluator.get());
  ASSERT_TRUE(fake);
  EXPECT_TRUE(fake->calls().empty());
  EXPECT_EQ(opened->reused_steps.size(), 5u);
  EXPECT_EQ(opened->step_cache.size(), 5u);
  for (const auto& [fp, entry] : opened->step_cache) {
    EXPECT_EQ(entry.generation, opened->generation);
    EXPECT_TRUE(std::holds_alternative<COutPtr>(entry.outcome));
  }
  EXPECT_EQ(opened->step_fingerprints, doc->step_fingerprints);

  auto resaved = save_document_snapshot(*opened);
  ASSERT_TRUE(resaved);
  EXPECT_EQ(*resaved, *first);
}

TEST(DocFile, VersionFollowsWhatTheRecipeUses) {
  auto version_of = [](const Recipe& r) {
    auto doc = doc_from_parts(r, {}, std::make_unique<FakeEvaluator>(), {});
    auto bytes = save_document(*doc, 0);
    EXPECT_TRUE(bytes);
    auto opened = open_or_fail(*bytes);
    EXPECT_TRUE(opened && recipe_equals(opened->recipe, r));
    auto archive = OpenedZip::open(*bytes);
    auto record = read_zip_entry(*archive, "document.json");
    return nlohmann::json::parse(text_of(**record)).at("version").get<int>();
  };
  Recipe r = make_recipe({make_step(1, test::box_kind("10"))});
  EXPECT_EQ(version_of(r), 6);
  EXPECT_EQ(doc_file_version(r), 6u);

  Recipe grounded = r;
  grounded.components.push_back(Component{1, "Komponenta1", std::nullopt});
  grounded.grounded.insert(1);
  EXPECT_EQ(version_of(grounded), 7);

  Recipe joint = make_recipe({make_step(1, test::box_kind("10")), make_step(2, Joint{})});
  EXPECT_EQ(version_of(joint), 7);
  joint.materials.emplace_back(BodyId{1, 0}, "steel");
  EXPECT_EQ(version_of(joint), 8);

  Recipe appearance = r;
  appearance.appearances.emplace_back(BodyId{1, 0}, "steel_satin");
  EXPECT_EQ(doc_file_version(appearance), 8u);
}

TEST(DocFile, PreviewIsNotSaved) {
  auto doc = doc_from_parts(make_recipe({make_step(1, test::sketch_kind())}), {},
                            std::make_unique<FakeEvaluator>(), {});
  const Recipe committed = doc->recipe;
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{test::box_kind("5"), "Náhled"}).shown);
  auto bytes = save_document(*doc, 0);
  ASSERT_TRUE(bytes);
  auto opened = open_or_fail(*bytes);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(recipe_equals(opened->recipe, committed));
}

TEST(DocFile, FingerprintNamesAndTexts) {
  EXPECT_EQ(cache_entry_name(255), "cache/00000000000000ff.bin");
  EXPECT_EQ(fingerprint_hex(255), "00000000000000ff");
  EXPECT_EQ(fingerprint_hex(0xFEDCBA9876543210ULL), "fedcba9876543210");

  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> rows = {
      {"00000000000000ff", 255},
      {"FF", 255},
      {"+ff", 255},
      {"0000000000000000000000ff", 255},
      {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFULL},
      {"1ffffffffffffffff", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"0x10", std::nullopt},
      {"12g", std::nullopt},
  };
  for (const auto& [text, value] : rows)
    EXPECT_EQ(parse_fingerprint_hex(text), value) << text;

  EXPECT_TRUE(is_embedded_file_key("stl/0123456789abcdef.stl"));
  for (std::string_view bad :
       {"stl/0123456789ABCDEF.stl", "stl/0123456789abcde.stl", "../x", "stl/../../etc/pw", "/etc/passwd",
        "stl/0123456789abcdef.stl/", "stl/0123456789abcdeg.stl"})
    EXPECT_FALSE(is_embedded_file_key(bad)) << bad;
}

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
         patch_uncompressed_size(b, stl_key('a'), 0x70000000u);
         return b;
       },
       "Chyba souboru: položka „" + stl_key('a') + "“ je kratší, než archiv uvádí", ""},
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
      {"embedded file with a path for a key",
       [] {
         Recipe r = make_recipe({make_step(1, import_stl("../../etc/passwd"))});
         return make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})}});
       },
       "Chyba souboru: vložený soubor má nepřípustné jméno „../../etc/passwd“", ""},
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
      {"file of another fingerprint", with_index(other_name, false), index.size() - 1},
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

// Renaming -----------------------------------------------------------------------------------------

TEST(RenameWithRetry, ReplacesTheTargetAndFailsAtOnceWithoutSource) {
  TempDir dir;
  write_file(dir.path / "d.kovra.tmp", bytes_of("new"));
  write_file(dir.path / "d.kovra", bytes_of("old"));
  ASSERT_TRUE(rename_with_retry(dir.path / "d.kovra.tmp", dir.path / "d.kovra"));
  EXPECT_EQ(text_of(read_file(dir.path / "d.kovra")), "new");
  EXPECT_FALSE(fs::exists(dir.path / "d.kovra.tmp"));

  const auto start = std::chrono::steady_clock::now();
  auto missing = rename_with_retry(dir.path / "none.tmp", dir.path / "d.kovra");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
  EXPECT_EQ(text_of(read_file(dir.path / "d.kovra")), "new");
}

TEST(RenameWithRetry, RetriesOnlyWhilePermissionIsDenied) {
  TempDir dir;
  const fs::path src = dir.path / "d.kovra.tmp";
  const fs::path dst = dir.path / "d.kovra";
  write_file(src, bytes_of("x"));

  struct Row {
    std::string what;
    std::vector<std::errc> failures; // the attempts' errors before a success
    bool ok;
    int attempts;
    int min_ms;
    int max_ms;
  };
  const std::vector<Row> rows = {
      {"locked for good", std::vector<std::errc>(10, std::errc::permission_denied), false, 7, 970, 1500},
      {"locked twice", {std::errc::permission_denied, std::errc::operation_not_permitted}, true, 3, 40, 400},
      {"other folder device", {std::errc::cross_device_link}, false, 1, 0, 50},
      {"free", {}, true, 1, 0, 50},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int attempts = 0;
    const auto start = std::chrono::steady_clock::now();
    auto result = rename_with_retry(src, dst, [&](const fs::path&, const fs::path&) {
      const auto i = static_cast<std::size_t>(attempts++);
      return i < row.failures.size() ? std::make_error_code(row.failures[i]) : std::error_code{};
    });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(result.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(result.error(), row.failures[static_cast<std::size_t>(attempts - 1)]);
    }
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_GE(ms, row.min_ms);
    EXPECT_LE(ms, row.max_ms);
  }
}

} // namespace
} // namespace kovra::doc
