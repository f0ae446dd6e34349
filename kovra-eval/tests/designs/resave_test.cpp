// A design opened and saved again without a change must give the bytes of the file it came from:
// otherwise every save of an untouched design shows up as a change of the file under version
// control or as a new version in the cloud. The checked-in design files are opened and saved
// again; designs built in code, on the calling thread and on the background worker, are saved,
// reopened and saved again. The save counter is handed in as the file holds it (as autosave does):
// an explicit save counts one more save and so changes "document.json" on purpose.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <zip.h>

#include "kovra-core/src/zip_writer.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/designs/plate_design.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {
namespace {

using Kind = doc::StepStatus::Kind;

// What differs between the entries of two document files, with the text around the first
// differing byte of each entry that differs; empty when they hold the same entries.
std::string entry_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto za = doc::OpenedZip::open(a);
  const auto zb = doc::OpenedZip::open(b);
  if (!za || !zb)
    return "one of the files is no archive";
  const std::vector<std::string> names = doc::zip_entry_names(*za);
  if (names != doc::zip_entry_names(*zb))
    return "the files hold other entries";
  std::string out;
  for (const std::string& name : names) {
    const auto ea = doc::read_zip_entry(*za, name);
    const auto eb = doc::read_zip_entry(*zb, name);
    if (!ea || !eb || !*ea || !*eb) {
      out += name + ": unreadable\n";
      continue;
    }
    const std::string_view ta(reinterpret_cast<const char*>((*ea)->data()), (*ea)->size());
    const std::string_view tb(reinterpret_cast<const char*>((*eb)->data()), (*eb)->size());
    if (ta == tb)
      continue;
    const auto [pa, pb] = std::ranges::mismatch(ta, tb);
    const std::size_t at = static_cast<std::size_t>(pa - ta.begin());
    const std::size_t from = at < 60 ? 0 : at - 60;
    out += name + " differs at byte " + std::to_string(at) + ":\n  " + std::string(ta.substr(from, 120)) +
           "\n  " + std::string(tb.substr(from, 120)) + "\n";
  }
  return out;
}

// As above, and the archives' own bytes too; empty when the files are the same bytes.
std::string file_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a == b)
    return {};
  const std::string entries = entry_difference(a, b);
  return entries.empty() ? "the archives differ, their entries do not" : entries;
}

std::vector<std::uint8_t> saved(doc::Document& d, std::uint32_t saves) {
  auto bytes = doc::save_document(d, saves);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// Opened from the bytes behind the real evaluator, its first recompute installed; the steps that
// recompute evaluated are in `log`.
std::unique_ptr<doc::Document> opened(const std::vector<std::uint8_t>& bytes,
                                      const std::shared_ptr<test::EvaluationLog>& log) {
  auto d = doc::open_document(bytes, test::counting_evaluator(log));
  EXPECT_TRUE(d) << d.error();
  if (!d)
    return nullptr;
  doc::doc_wait_recompute(**d);
  return std::move(*d);
}

std::string param_name(const testing::TestParamInfo<test::SavedDesign>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.file)) {
    if (c == '.')
      break;
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

class Resave : public testing::TestWithParam<test::SavedDesign> {};

TEST_P(Resave, TheCheckedInFileOpenedAndSavedAgainIsTheSameBytes) {
  const std::vector<std::uint8_t> file = test::design_file_bytes(GetParam().file);
  ASSERT_FALSE(file.empty());
  auto log = std::make_shared<test::EvaluationLog>();
  auto d = opened(file, log);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->saves, 1u);
  EXPECT_EQ(file_difference(saved(*d, d->saves), file), "");
  // And once more from the file just written.
  auto again = opened(saved(*d, d->saves), log);
  ASSERT_TRUE(again);
  EXPECT_EQ(file_difference(saved(*again, again->saves), file), "");
}

TEST_P(Resave, ADesignBuiltSavedReopenedAndSavedAgainIsTheSameBytes) {
  test::BuiltDesign built = GetParam().build();
  ASSERT_TRUE(built.doc);
  const std::vector<std::uint8_t> first = saved(*built.doc, 1);
  ASSERT_FALSE(first.empty());
  auto log = std::make_shared<test::EvaluationLog>();
  auto d = opened(first, log);
  ASSERT_TRUE(d);
  for (const doc::Step& s : doc::doc_committed_recipe(*d).steps)
    EXPECT_EQ(doc::doc_step_status(*d, s.id).kind, Kind::Done) << s.name;
  test::expect_same_bodies(*built.doc, *d);
  EXPECT_EQ(file_difference(saved(*d, d->saves), first), "");
}

// Every step evaluated afresh, the cache empty: the file holds the verdicts, cache entries and
// kernel texts that the build which wrote the checked-in file gave, entry for entry and byte for
// byte (the archive's deflated forms follow the packer, not the evaluation). A change that
// only saves work (checks, simplification or tessellation left out where their answer cannot
// differ) must keep them. Each step's solids, judged with faces passed through unchanged left
// out, get the same verdict from the analysis that checks everything.
TEST_P(Resave, ADesignBuiltColdSavesTheBytesOfItsCheckedInFile) {
  const std::vector<std::uint8_t> file = test::design_file_bytes(GetParam().file);
  ASSERT_FALSE(file.empty());
  test::BuiltDesign built = GetParam().build();
  ASSERT_TRUE(built.doc);
  for (const doc::Step& s : doc::doc_committed_recipe(*built.doc).steps) {
    ASSERT_EQ(doc::doc_step_status(*built.doc, s.id).kind, Kind::Done) << s.name;
    const doc::COutPtr out = doc::doc_step_result(*built.doc, s.id);
    for (const doc::CBody& b : out ? out->bodies : std::vector<doc::CBody>{}) {
      if (const ExactSolid* solid = test::exact_of(b)) {
        EXPECT_TRUE(occt::shape_is_valid_checking_all(solid->shape_unchecked())) << s.name;
      }
    }
  }
  EXPECT_EQ(entry_difference(saved(*built.doc, 1), file), "");
}

INSTANTIATE_TEST_SUITE_P(Designs, Resave, testing::ValuesIn(test::kSavedDesigns), param_name);

// An edit whose steps make their tools again from the same numbers (the circles' prism, kept and
// copied, and the drills) saves the bytes that the edited design gives when built cold, with no
// verdict remembered and no solid kept: what is taken over changes no entry.
TEST(ResaveEdited, AWidthEditSavesWhatThePlateBuiltColdSaves) {
  struct Case {
    const char* what;
    test::PlateGrid grid;
    std::uint64_t taken_over;
  };
  const Case cases[] = {
      // The circles' prism, every drill and the drills fused.
      {"3 × 3 holes apart", {3, 30, "3", 6, 10, 9, 9}, 11},
      // Drills that overlap are fused again: the fuse changes them in place.
      {"3 × 3 holes overlapping", {3, 30, "3", 6, 10, 9, 1.5}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    features::feature_forget_made_verdicts();
    auto edited = test::plate_design(c.grid);
    ASSERT_TRUE(edited);
    for (const char* width : {"30.001", "31", "29.5 + 0.25"}) {
      SCOPED_TRACE(width);
      const std::uint64_t before = features::feature_made_verdicts_reused();
      ASSERT_TRUE(doc::doc_set_param_expr(*edited, "sirka", width));
      doc::doc_wait_recompute(*edited);
      for (const doc::Step& s : doc::doc_committed_recipe(*edited).steps)
        ASSERT_EQ(doc::doc_step_status(*edited, s.id).kind, Kind::Done) << s.name;
      EXPECT_EQ(features::feature_made_verdicts_reused() - before, c.taken_over);

      // The cold build forgets everything first (and leaves its own tools for the next edit).
      features::feature_forget_made_verdicts();
      auto cold = doc::doc_from_parts(doc::doc_committed_recipe(*edited), edited->files,
                                      make_step_evaluator(0.05), {});
      doc::doc_wait_recompute(*cold);
      EXPECT_EQ(entry_difference(saved(*edited, 1), saved(*cold, 1)), "");
      test::expect_same_bodies(*edited, *cold);
    }
  }
}

// Edits in the middle of a chain of cuts, each of which makes the block's underside anew while the
// pockets' edges on it stay the same kernel edges, and an undo back to the first form: each saves
// the bytes of its recipe built cold, also where the bodies a later step was cut from are meshed
// again after their successors took their edges' polygons.
TEST(ResaveEdited, PocketEditsInTheMiddleSaveWhatTheBlockBuiltColdSaves) {
  constexpr int kPockets = 8;
  auto edited = doc::doc_from_parts(test::pocket_recipe(kPockets), {}, make_step_evaluator(0.05), {});
  doc::doc_wait_recompute(*edited);
  const auto matches_cold = [&] {
    for (const doc::Step& s : doc::doc_committed_recipe(*edited).steps)
      ASSERT_EQ(doc::doc_step_status(*edited, s.id).kind, Kind::Done) << s.name;
    features::feature_forget_made_verdicts();
    auto cold = doc::doc_from_parts(doc::doc_committed_recipe(*edited), {}, make_step_evaluator(0.05), {});
    doc::doc_wait_recompute(*cold);
    EXPECT_EQ(entry_difference(saved(*edited, 1), saved(*cold, 1)), "");
    test::expect_same_bodies(*edited, *cold);
  };
  const std::pair<int, const char*> edits[] = {{4, "5.5"}, {7, "4.25"}, {4, "3"}, {2, "5 + 0.001"}};
  for (const auto& [pocket, depth] : edits) {
    SCOPED_TRACE(testing::Message() << "pocket " << pocket << " " << depth);
    ASSERT_TRUE(
        doc::doc_replace_step_kind(*edited, test::pocket_cut(pocket), test::pocket_extrude(pocket, depth)));
    doc::doc_wait_recompute(*edited);
    matches_cold();
  }
  SCOPED_TRACE("undone");
  ASSERT_EQ(doc::doc_undo_steps(*edited, std::size(edits)), std::size(edits));
  doc::doc_wait_recompute(*edited);
  EXPECT_TRUE(edited->evaluated_steps.empty());
  matches_cold();
}

// Every entry of a saved design is deflated at level 6: within 1 % of a single level-6 pass, and
// the very bytes the block packer gives on any number of threads, so a save does not depend on
// the machine it ran on. Another reader takes the file as well.
TEST(ResaveLevel, TheFlangesEntriesAreLevelSixOnAnyNumberOfThreads) {
  test::BuiltDesign built = test::flange_design();
  ASSERT_TRUE(built.doc);
  const std::vector<std::uint8_t> bytes = saved(*built.doc, 1);
  ASSERT_FALSE(bytes.empty());
  const auto archive = doc::OpenedZip::open(bytes);
  ASSERT_TRUE(archive) << archive.error();
  zip_t* za = archive->handle();
  const zip_int64_t count = zip_get_num_entries(za, 0);
  ASSERT_GT(count, 2);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
    SCOPED_TRACE(st.name);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    const auto content = doc::read_zip_entry(*archive, st.name);
    ASSERT_TRUE(content && *content);
    std::vector<std::uint8_t> stored(st.comp_size);
    zip_file_t* raw = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(zip_fread(raw, stored.data(), stored.size()), static_cast<zip_int64_t>(stored.size()));
    zip_fclose(raw);
    const auto single = core::pack_entry(**content, core::kPackLevel);
    ASSERT_TRUE(single);
    EXPECT_LE(static_cast<double>(stored.size()), static_cast<double>((*single)->data.size()) * 1.01 + 16);
    EXPECT_GE(static_cast<double>(stored.size()), static_cast<double>((*single)->data.size()) * 0.99 - 16);
    for (const std::size_t threads : {1u, 3u, 16u}) {
      const auto blocks = core::pack_entry_in_blocks(**content, core::kPackLevel, threads);
      ASSERT_TRUE(blocks);
      EXPECT_EQ((*blocks)->data, stored) << threads << " threads";
    }
  }
  // Saved again, and written out for another reader.
  EXPECT_EQ(file_difference(saved(*built.doc, 1), bytes), "");
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kovra-flange-" + std::to_string(::getpid()) + ".kovra");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(std::system(("unzip -tqq '" + file.string() + "'").c_str()), 0);
  std::filesystem::remove(file);
}

// Which steps were evaluated on another thread than the one that made the document.
struct ThreadsSeen {
  std::mutex mutex;
  std::thread::id home = std::this_thread::get_id();
  std::size_t elsewhere = 0, here = 0;

  template <class Evaluate> auto around(const doc::EvalContext&, Evaluate&& evaluate) {
    {
      std::scoped_lock lock(mutex);
      ++(std::this_thread::get_id() == home ? here : elsewhere);
    }
    return evaluate();
  }
};

// The real evaluator, noting whether a step was evaluated on another thread than the one that
// made it.
using ThreadNotingEvaluator = test::WatchedEvaluator<ThreadsSeen>;

TEST(ResaveOnTheWorker, ADesignBuiltInTheBackgroundSavesAsBuiltHereAndReopensToTheSameBytes) {
  test::BuiltDesign here = test::bracket_design();
  ASSERT_TRUE(here.doc);
  const std::vector<std::uint8_t> built_here = saved(*here.doc, 1);

  // The same recipe evaluated from nothing on the background worker, as the application does.
  auto seen = std::make_shared<ThreadsSeen>();
  auto d = std::make_unique<doc::Document>(
      std::make_unique<ThreadNotingEvaluator>(make_step_evaluator(0.05), seen));
  d->recipe = doc::doc_committed_recipe(*here.doc);
  d->files = here.doc->files;
  doc::doc_set_recompute_hook(*d, std::make_shared<const doc::RecomputeHook>([] {}));
  doc::start_background_recompute(*d);
  doc::doc_wait_recompute(*d);
  EXPECT_EQ(seen->here, 0u);
  EXPECT_EQ(seen->elsewhere, doc::doc_committed_recipe(*d).steps.size());
  for (const doc::Step& s : doc::doc_committed_recipe(*d).steps)
    EXPECT_EQ(doc::doc_step_status(*d, s.id).kind, Kind::Done) << s.name;
  const std::vector<std::uint8_t> built_there = saved(*d, 1);
  EXPECT_EQ(file_difference(built_there, built_here), "");

  // Reopened, and recomputed on the worker from the cache, it saves to the same bytes again.
  auto log = std::make_shared<test::EvaluationLog>();
  auto o = opened(built_there, log);
  ASSERT_TRUE(o);
  EXPECT_TRUE(log->take().empty());
  doc::doc_set_recompute_hook(*o, std::make_shared<const doc::RecomputeHook>([] {}));
  doc::start_background_recompute(*o);
  doc::doc_wait_recompute(*o);
  EXPECT_TRUE(log->take().empty());
  EXPECT_EQ(file_difference(saved(*o, o->saves), built_there), "");
}

} // namespace
} // namespace kovra::eval
