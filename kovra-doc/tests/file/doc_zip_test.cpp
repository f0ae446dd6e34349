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
#include <mutex>
#include <string>
#include <thread>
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
  EXPECT_EQ(*opened->files.at(stl_key('a'))->bytes(), *doc->files.at(stl_key('a'))->bytes());
  EXPECT_EQ(*opened->files.at(stl_key('b'))->bytes(), *doc->files.at(stl_key('b'))->bytes());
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

// The fake evaluator, noting on which threads outputs were encoded for the file.
class EncodeCounting final : public WrappingEvaluator {
public:
  struct Seen {
    std::mutex mutex;
    std::vector<std::thread::id> encoded_on;
  };
  EncodeCounting(std::unique_ptr<StepEvaluator> inner, std::shared_ptr<Seen> seen)
      : WrappingEvaluator(std::move(inner)), seen_(std::move(seen)) {}
  std::optional<FileBytes> store_output(const COutPtr& out) override {
    std::scoped_lock lock(seen_->mutex);
    seen_->encoded_on.push_back(std::this_thread::get_id());
    return inner().store_output(out);
  }

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<EncodeCounting>(std::move(forked), seen_);
  }
  std::shared_ptr<Seen> seen_;
};

// Encoding and deflating the outputs was most of a save's time: each output is now encoded once,
// on the worker that evaluated it, and saves, also of an opened file, only copy the packed forms.
TEST(DocFile, OutputsAreEncodedOnTheWorkerOnceAndSavesOnlyCopyThem) {
  auto seen = std::make_shared<EncodeCounting::Seen>();
  auto built = sample_document();
  auto doc =
      std::make_unique<Document>(std::make_unique<EncodeCounting>(std::make_unique<FakeEvaluator>(), seen));
  doc->recipe = doc_committed_recipe(*built);
  doc->files = built->files;
  doc_set_recompute_hook(*doc, std::make_shared<const RecomputeHook>([] {}));
  start_background_recompute(*doc);
  doc_wait_recompute(*doc);
  // Five cached outputs (the step of the missing mesh failed), each encoded off this thread.
  ASSERT_EQ(seen->encoded_on.size(), 5u);
  for (const std::thread::id& t : seen->encoded_on)
    EXPECT_NE(t, std::this_thread::get_id());
  seen->encoded_on.clear();

  auto first = save_document(*doc, 1);
  ASSERT_TRUE(first) << first.error();
  auto again = save_document(*doc, 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  EXPECT_TRUE(seen->encoded_on.empty());
  // The same bytes as the document evaluated on this thread.
  auto here = save_document(*built, 1);
  ASSERT_TRUE(here);
  EXPECT_EQ(*here, *first);

  auto opened =
      open_document(*first, std::make_unique<EncodeCounting>(std::make_unique<FakeEvaluator>(), seen));
  ASSERT_TRUE(opened) << opened.error();
  doc_wait_recompute(**opened);
  auto resaved = save_document(**opened, 1);
  ASSERT_TRUE(resaved);
  EXPECT_EQ(*resaved, *first);
  EXPECT_TRUE(seen->encoded_on.empty());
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
  const Recipe shown = doc->recipe;
  auto bytes = save_document(*doc, 0);
  ASSERT_TRUE(bytes);
  auto opened = open_or_fail(*bytes);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(recipe_equals(opened->recipe, committed));
  // The save wrote the committed recipe without a copy of it and gave it back: the preview is
  // still shown over it.
  EXPECT_TRUE(recipe_equals(doc_committed_recipe(*doc), committed));
  EXPECT_TRUE(recipe_equals(doc->recipe, shown));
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

// Documents written by hand in the file's own form ----------------------------------------------

std::string document_json_of(const FileBytes& bytes) {
  auto archive = OpenedZip::open(bytes);
  return text_of(**read_zip_entry(*archive, "document.json"));
}

// An empty design, and an assembly whose joint and step name the root as 0.
const std::string kEmptyDocument = R"({
  "format": "kovra",
  "version": 6,
  "saves": 2,
  "recipe": {
    "steps": [],
    "params": [],
    "marker": 0,
    "next_id": 1,
    "hidden": [],
    "components": [],
    "body_comp": [],
    "active": 0,
    "hidden_comps": [],
    "favorites": [],
    "param_comments": {},
    "units": "mm"
  }
})";

const std::string kJointDocument = R"({
  "format": "kovra",
  "version": 7,
  "saves": 5,
  "recipe": {
    "steps": [
      {
        "id": 1,
        "name": "Kloub 1",
        "suppressed": false,
        "kind": {
          "type": "joint",
          "one": {
            "point": "origin"
          },
          "two": {
            "axis": {
              "origin": "z"
            }
          },
          "one_comp": 0,
          "two_comp": 2,
          "bodies": [],
          "motion": "rigid",
          "axis": "z",
          "offset": [
            "0",
            "0",
            "0"
          ],
          "angle": "0",
          "flip": false
        },
        "component": 2
      }
    ],
    "params": [],
    "marker": 1,
    "next_id": 2,
    "hidden": [],
    "components": [
      {
        "id": 2,
        "name": "Víko",
        "parent": 0
      }
    ],
    "body_comp": [
      [
        [
          1,
          0
        ],
        0
      ]
    ],
    "active": 0,
    "hidden_comps": [],
    "favorites": [],
    "param_comments": {},
    "units": "mm"
  }
})";

TEST(DocFile, HandWrittenDocumentsOpenAndSaveBackByteIdentical) {
  for (const std::string* text : {&kEmptyDocument, &kJointDocument}) {
    auto doc = open_or_fail(make_zip({{"document.json", *text}, {"cache/index.json", "[]"}}));
    ASSERT_TRUE(doc);
    auto saved = save_document(*doc, doc->saves);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(document_json_of(*saved), *text);
  }
}

TEST(DocFile, RootComponentReadsAsNoneFromZeroAndFromNullAndIsWrittenAsZero) {
  // Files of earlier builds wrote the root as null; they open and are saved with 0.
  std::string legacy = kJointDocument;
  for (const std::string_view from :
       {R"("one_comp": 0)", R"("parent": 0)", R"("active": 0)", "        0\n      ]"}) {
    const auto at = legacy.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    std::string to(from);
    to.replace(to.find('0'), 1, "null");
    legacy.replace(at, from.size(), to);
  }
  for (const std::string* text : {&kJointDocument, static_cast<const std::string*>(&legacy)}) {
    auto doc = open_or_fail(make_zip({{"document.json", *text}}));
    ASSERT_TRUE(doc);
    const Recipe& r = doc->recipe;
    EXPECT_EQ(r.active, std::nullopt);
    EXPECT_EQ(r.components.at(0).parent, std::nullopt);
    EXPECT_EQ(r.body_comp.at(0).second, std::nullopt);
    EXPECT_EQ(std::get<Joint>(r.steps.at(0).kind).one_comp, std::nullopt);
    EXPECT_EQ(std::get<Joint>(r.steps.at(0).kind).two_comp, CompId{2});
    // A new step goes into the root, so it is saved without a `component` member.
    const StepId added = doc_insert_new_step(*doc, "Kvádr", test::box_kind("10"));
    auto saved = save_document(*doc, 0);
    ASSERT_TRUE(saved);
    const auto json = nlohmann::json::parse(document_json_of(*saved));
    const auto& steps = json.at("recipe").at("steps");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.at(1).at("id"), added);
    EXPECT_FALSE(steps.at(1).contains("component")) << steps.at(1).dump();
    EXPECT_EQ(json.at("recipe").at("active"), 0);
    EXPECT_EQ(steps.at(0).at("kind").at("one_comp"), 0);
    EXPECT_EQ(json.at("recipe").at("components").at(0).at("parent"), 0);
  }
}

// A file this program saves always opens again: embedded files under any plain entry name are
// read; a name that no archive can hold is left out.
TEST(DocFile, EmbeddedFilesUnderAnyPlainNameAreReadBack) {
  auto doc = doc_new(std::make_unique<FakeEvaluator>());
  (void)doc_insert_new_step(*doc, "3MF", Import3mf{"3mf/b.3mf", 2, Unit::cm});
  (void)doc_insert_new_step(*doc, "Cizí", import_stl("../../etc/passwd"));
  doc->files.emplace("3mf/b.3mf", std::make_shared<const StoredFile>(bytes_of("model")));
  doc->files.emplace("../../etc/passwd", std::make_shared<const StoredFile>(bytes_of("x")));
  auto saved = save_document(*doc, 1);
  ASSERT_TRUE(saved);
  auto again = open_or_fail(*saved);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->files.contains("3mf/b.3mf"));
  EXPECT_EQ(text_of(*again->files.at("3mf/b.3mf")->bytes()), "model");
  EXPECT_FALSE(again->files.contains("../../etc/passwd"));
  EXPECT_TRUE(open_or_fail(*save_document(*again, 2)));

  // A hand-made file referencing a path is no file of ours, but it opens, without that file.
  Recipe r = make_recipe({make_step(1, import_stl("../x"))});
  auto odd = open_or_fail(make_zip({{"document.json", doc_file_pretty_text(DocFile{"kovra", 6, 0, r})}}));
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->files.empty());
}

// Renaming -----------------------------------------------------------------------------------------

TEST(RenameWithRetry, ReplacesTheTargetAndFailsAtOnceWithoutSource) {
  TempDir dir;
  write_file(dir.path / "d.kovra.tmp", bytes_of("new"));
  write_file(dir.path / "d.kovra", bytes_of("old"));
  ASSERT_TRUE(rename_with_retry(dir.path / "d.kovra.tmp", dir.path / "d.kovra"));
  EXPECT_EQ(text_of(read_file(dir.path / "d.kovra")), "new");
  EXPECT_FALSE(fs::exists(dir.path / "d.kovra.tmp"));

  // At once: no wait between attempts, and no attempt at all.
  std::vector<std::chrono::milliseconds> waits;
  int attempts = 0;
  auto missing = rename_with_retry(
      dir.path / "none.tmp", dir.path / "d.kovra",
      [&](const fs::path& from, const fs::path& to) {
        ++attempts;
        std::error_code e;
        fs::rename(from, to, e);
        return e;
      },
      [&](std::chrono::milliseconds w) { waits.push_back(w); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(attempts, 0);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(text_of(read_file(dir.path / "d.kovra")), "new");
}

TEST(RenameWithRetry, AFailedFolderFlushAfterTheRenameIsAWarning) {
  TempDir dir;
  const fs::path src = dir.path / "d.kovra.tmp";
  write_file(src, bytes_of("x"));
  // The rename itself succeeds; the target's folder cannot be opened for the flush.
  auto result = rename_with_retry(src, dir.path / "chybi" / "d.kovra",
                                  [](const fs::path&, const fs::path&) { return std::error_code{}; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->flush_warning, std::errc::no_such_file_or_directory);
  auto clean = rename_with_retry(src, dir.path / "d.kovra");
  ASSERT_TRUE(clean);
  EXPECT_FALSE(clean->flush_warning);
}

TEST(RenameWithRetry, RetriesOnlyWhileTheTargetIsInUse) {
  TempDir dir;
  const fs::path src = dir.path / "d.kovra.tmp";
  const fs::path dst = dir.path / "d.kovra";
  write_file(src, bytes_of("x"));

  using std::chrono::milliseconds;
  struct Row {
    std::string what;
    std::vector<std::errc> failures; // the attempts' errors before a success
    bool ok;
    int attempts;
    std::vector<milliseconds> waits; // asked for between the attempts
  };
  const std::vector<milliseconds> all = {milliseconds(10),  milliseconds(30),  milliseconds(60),
                                         milliseconds(120), milliseconds(250), milliseconds(500)};
  const std::vector<Row> rows = {
      {"locked for good", std::vector<std::errc>(10, std::errc::permission_denied), false, 7, all},
      {"locked twice",
       {std::errc::permission_denied, std::errc::operation_not_permitted},
       true,
       3,
       {milliseconds(10), milliseconds(30)}},
      {"busy once", {std::errc::device_or_resource_busy}, true, 2, {milliseconds(10)}},
      {"other folder device", {std::errc::cross_device_link}, false, 1, {}},
      {"free", {}, true, 1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int attempts = 0;
    std::vector<milliseconds> waits;
    auto result = rename_with_retry(
        src, dst,
        [&](const fs::path&, const fs::path&) {
          const auto i = static_cast<std::size_t>(attempts++);
          return i < row.failures.size() ? std::make_error_code(row.failures[i]) : std::error_code{};
        },
        [&](milliseconds w) { waits.push_back(w); });
    EXPECT_EQ(result.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(result.error(), row.failures[static_cast<std::size_t>(attempts - 1)]);
    }
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_EQ(waits, row.waits);
  }
  // Without a wait of its own the thread sleeps the schedule: at least the 40 ms of two waits.
  int attempts = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(rename_with_retry(src, dst, [&](const fs::path&, const fs::path&) {
    return attempts++ < 2 ? std::make_error_code(std::errc::permission_denied) : std::error_code{};
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(40));
}

} // namespace
} // namespace kovra::doc
