// Stored forms made beside the recompute: a save right after it, or while the packer is busy,
// writes every entry and the same bytes as forms made before the reply; a preview's form is made
// only when asked for; closing a document does not wait for forms nobody will save.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/step_packer.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/file/zip_fixture.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc {
namespace {

using namespace test; // NOLINT(google-build-using-namespace): the fixture's helpers
using namespace std::chrono_literals;

// Where the forms' encodings stand: each finishing call waits at the gate until it is opened or
// its document stops it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::size_t waiting = 0;
  std::size_t passed = 0;
  std::set<std::thread::id> threads;

  void wait_for_waiting(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting >= n; });
  }
  void open_now() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The fake evaluator whose encodings finish at the gate.
class Gated final : public WrappingEvaluator {
public:
  Gated(std::unique_ptr<StepEvaluator> inner, std::shared_ptr<Gate> gate)
      : WrappingEvaluator(std::move(inner)), gate_(std::move(gate)) {}
  LaterStore store_output_later(const COutPtr& out) override {
    auto bytes = inner().store_output(out);
    if (!bytes)
      return {};
    return [gate = gate_, text = std::string(bytes->begin(), bytes->end())](const std::atomic<bool>& stop,
                                                                            const TextSink& sink) {
      std::unique_lock lock(gate->mutex);
      ++gate->waiting;
      gate->threads.insert(std::this_thread::get_id());
      gate->changed.notify_all();
      // The stop flag has no signal of its own: it is looked at every millisecond.
      while (!gate->open && !stop.load())
        gate->changed.wait_for(lock, 1ms);
      if (!gate->open)
        return false;
      ++gate->passed;
      lock.unlock();
      return sink(text);
    };
  }

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<Gated>(std::move(forked), gate_);
  }
  std::shared_ptr<Gate> gate_;
};

// The sample design's file with every form made before the recompute's reply.
FileBytes packed_at_once() {
  auto doc = sample_document();
  doc->step_cache.clear();
  doc_install_results(*doc, recompute_steps(doc->recipe, doc->files, doc->step_cache, *doc->evaluator,
                                            ++doc->generation, nullptr));
  for (const auto& [fp, entry] : doc->step_cache)
    EXPECT_FALSE(entry.pending);
  auto bytes = save_document(*doc, 1);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : FileBytes{};
}

// The sample design recomputing on a worker with gated encodings.
std::unique_ptr<Document> gated_document(const std::shared_ptr<Gate>& gate) {
  auto built = sample_document();
  auto doc = std::make_unique<Document>(std::make_unique<Gated>(std::make_unique<FakeEvaluator>(), gate));
  doc->recipe = doc_committed_recipe(*built);
  doc->files = built->files;
  doc_set_recompute_hook(*doc, std::make_shared<const RecomputeHook>([] {}));
  start_background_recompute(*doc);
  doc_wait_recompute(*doc);
  return doc;
}

// The sample design caches five outputs (the step of the missing mesh failed).
constexpr std::size_t kForms = 5;

TEST(PendingForms, SaveWhileThePackerWorksWritesEveryEntryAsIfPackedAtOnce) {
  const FileBytes expected = packed_at_once();
  ASSERT_FALSE(expected.empty());

  struct Case {
    const char* what;
    bool packer_busy; // the packer holds one form at the gate while the save starts
  };
  for (const Case c : {Case{"the save makes the forms the packer has not begun", true},
                       Case{"the packer has made them all", false}}) {
    SCOPED_TRACE(c.what);
    auto gate = std::make_shared<Gate>();
    auto doc = gated_document(gate);
    std::thread opener;
    if (c.packer_busy) {
      gate->wait_for_waiting(1);
      // The save takes the other four itself and waits for the packer's one: the gate opens once
      // all five are at it.
      opener = std::thread([&] {
        gate->wait_for_waiting(kForms);
        gate->open_now();
      });
    } else {
      gate->open_now();
      doc->packer->wait_idle();
    }
    auto saved = save_document(*doc, 1);
    if (opener.joinable())
      opener.join();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected);
    EXPECT_EQ(gate->passed, kForms);
    // Busy, the packer made one form and the save the others; idle, the packer made them all.
    if (c.packer_busy)
      EXPECT_GE(gate->threads.size(), 2u);
    else
      EXPECT_EQ(gate->threads.size(), 1u);
    // What the save took is kept: the next save only copies it.
    gate->passed = 0;
    auto again = save_document(*doc, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, expected);
    EXPECT_EQ(gate->passed, 0u);
  }
}

TEST(PendingForms, ClosingADocumentDoesNotWaitForItsForms) {
  auto gate = std::make_shared<Gate>();
  auto doc = gated_document(gate);
  gate->wait_for_waiting(1);
  doc.reset(); // returns although the gate never opens
  EXPECT_EQ(gate->waiting, 1u);
  EXPECT_EQ(gate->passed, 0u);
}

TEST(PendingForms, APreviewsFormIsMadeOnlyOnceItsStepIsCommitted) {
  auto gate = std::make_shared<Gate>();
  gate->open_now();
  auto doc = gated_document(gate);
  doc->packer->wait_idle();
  ASSERT_EQ(gate->passed, kForms);

  const StepKind box = box_kind("7");
  ASSERT_TRUE(doc_set_preview(*doc, PreviewNew{box, "Kvádr1"}).shown);
  doc_wait_recompute(*doc);
  doc->packer->wait_idle();
  const std::uint64_t fp = doc->step_fingerprints.at(*doc->preview_step);
  ASSERT_TRUE(doc->step_cache.at(fp).pending);
  EXPECT_FALSE(doc->step_cache.at(fp).pending->started());
  EXPECT_EQ(gate->passed, kForms);

  // Committed as it was shown, the step reuses the preview's output and its form is made.
  doc_end_preview(*doc);
  (void)doc_insert_new_step(*doc, "Kvádr1", box);
  doc_wait_recompute(*doc);
  EXPECT_EQ(doc->step_fingerprints.at(doc->recipe.steps.back().id), fp);
  doc->packer->wait_idle();
  EXPECT_EQ(gate->passed, kForms + 1);
  auto saved = save_document(*doc, 1);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(gate->passed, kForms + 1);
}

// The box step of the sample design, whose output the evaluators below encode otherwise.
constexpr StepId kBoxStep = 6;

bool is_box_output(const COutPtr& out) {
  return out && !out->bodies.empty() && out->bodies.front().key.step == kBoxStep;
}

// An evaluator whose encoding of the box's output grows without end: the same chunk again and
// again until the receiver wants no more (at most twice what a cache entry may hold, so that a
// receiver that never refuses ends the test). What it hands on is counted.
class Endless final : public WrappingEvaluator {
public:
  Endless(std::unique_ptr<StepEvaluator> inner, std::shared_ptr<std::atomic<std::uint64_t>> handed)
      : WrappingEvaluator(std::move(inner)), handed_(std::move(handed)) {}
  LaterStore store_output_later(const COutPtr& out) override {
    if (!is_box_output(out))
      return StepEvaluator::store_output_later(out);
    return [handed = handed_](const std::atomic<bool>& stop, const TextSink& sink) {
      const std::string chunk(std::size_t{64} << 10, 'x');
      for (std::uint64_t sent = 0; sent < 2 * kCacheEntrySizeLimit; sent += chunk.size()) {
        if (stop.load())
          return false;
        *handed += chunk.size();
        if (!sink(chunk))
          return false;
      }
      return true;
    };
  }

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<Endless>(std::move(forked), handed_);
  }
  std::shared_ptr<std::atomic<std::uint64_t>> handed_;
};

// An evaluator that declines to encode the box's output.
class Declining final : public WrappingEvaluator {
public:
  using WrappingEvaluator::WrappingEvaluator;
  std::optional<FileBytes> store_output(const COutPtr& out) override {
    return is_box_output(out) ? std::nullopt : inner().store_output(out);
  }

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<Declining>(std::move(forked));
  }
};

// The sample design recomputed on a worker by `evaluator`; with `drop_forms` none of its
// outputs' forms is made beside the recompute, so that the save makes them all.
std::unique_ptr<Document> document_evaluated_by(std::unique_ptr<StepEvaluator> evaluator, bool drop_forms) {
  auto built = sample_document();
  auto doc = std::make_unique<Document>(std::move(evaluator));
  doc->recipe = doc_committed_recipe(*built);
  doc->files = built->files;
  {
    const StepPacker::Hold hold = doc->packer->hold();
    doc_set_recompute_hook(*doc, std::make_shared<const RecomputeHook>([] {}));
    start_background_recompute(*doc);
    doc_wait_recompute(*doc);
    if (drop_forms)
      for (auto& [fp, entry] : doc->step_cache) {
        entry.packed = nullptr;
        entry.pending = nullptr;
      }
  }
  doc->packer->wait_idle();
  return doc;
}

// An output whose encoding grows past what an opened file would read of a cache entry is given up
// as soon as it passes that, whether the packer or the save makes its form, and the file is the
// one written when the evaluator declines to encode it: no entry and no index record for it, so
// that a reopen evaluates its step again, as it did when the entry was written and passed over.
// The next save knows it and does not write the encoding again.
TEST(PendingForms, AnEntryPastWhatAFileMayHoldIsLeftOut) {
  const auto declined = save_document(
      *document_evaluated_by(std::make_unique<Declining>(std::make_unique<FakeEvaluator>()), false), 1);
  ASSERT_TRUE(declined) << declined.error();
  for (const bool drop_forms : {false, true}) {
    SCOPED_TRACE(drop_forms ? "the save makes the forms" : "the packer makes the forms");
    auto handed = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto doc = document_evaluated_by(std::make_unique<Endless>(std::make_unique<FakeEvaluator>(), handed),
                                     drop_forms);
    EXPECT_EQ(handed->load(), drop_forms ? 0u : kCacheEntrySizeLimit + (64 << 10));
    *handed = 0;
    auto saved = save_document(*doc, 1);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved == *declined);
    EXPECT_EQ(handed->load(), drop_forms ? kCacheEntrySizeLimit + (64 << 10) : 0u);
    *handed = 0;
    auto again = save_document(*doc, 1);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == *declined);
    EXPECT_EQ(handed->load(), 0u);
  }
}

// Some megabytes of digits in no order: the encoding of the box's output below, whose form is as
// large beside its encoding as a scanned mesh's.
const FileBytes& bulky_encoding() {
  static const FileBytes text = [] {
    std::mt19937 gen(5);
    FileBytes out(std::size_t{4} << 20);
    for (auto& b : out)
      b = static_cast<std::uint8_t>('0' + gen() % 10);
    return out;
  }();
  return text;
}

class Bulky final : public WrappingEvaluator {
public:
  using WrappingEvaluator::WrappingEvaluator;
  std::optional<FileBytes> store_output(const COutPtr& out) override {
    return is_box_output(out) ? bulky_encoding() : inner().store_output(out);
  }

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<Bulky>(std::move(forked));
  }
};

// The sample design with the bulky box, recomputed on a worker with its large forms kept in
// `copies` (none: in memory), its forms all made.
std::unique_ptr<Document> bulky_document(const std::filesystem::path& copies) {
  auto built = sample_document();
  auto doc = std::make_unique<Document>(std::make_unique<Bulky>(std::make_unique<FakeEvaluator>()));
  doc->recipe = doc_committed_recipe(*built);
  doc->files = built->files;
  doc->file_copies_folder = copies;
  doc_set_recompute_hook(*doc, std::make_shared<const RecomputeHook>([] {}));
  start_background_recompute(*doc);
  doc_wait_recompute(*doc);
  doc->packer->wait_idle();
  return doc;
}

// A large output's form made beside the recompute is kept in a copy in the document's copies
// folder instead of memory, and the file saved is the one saved with the form in memory, its entry
// read back whole; the copy goes with the document. A copy that has vanished is made again by the
// save from the output; one that changed fails the save with the Czech error and writes no file,
// and the next save makes it again.
TEST(PendingForms, ALargeFormKeptInACopySavesTheSameFile) {
  const auto expected = save_document(*bulky_document({}), 1);
  ASSERT_TRUE(expected) << expected.error();
  {
    auto archive = OpenedZip::open(*expected);
    ASSERT_TRUE(archive);
    std::size_t bulky_entries = 0;
    for (const std::string& name : zip_entry_names(*archive)) {
      auto entry = read_zip_entry(*archive, name);
      ASSERT_TRUE(entry && *entry) << name;
      bulky_entries += **entry == bulky_encoding() ? 1 : 0;
    }
    EXPECT_EQ(bulky_entries, 1u);
  }
  enum class Copy : std::uint8_t { kept, removed, changed };
  for (const Copy c : {Copy::kept, Copy::removed, Copy::changed}) {
    SCOPED_TRACE(static_cast<int>(c));
    TempDir dir;
    {
      auto doc = bulky_document(dir.path);
      const auto copies = regular_files_under(dir.path);
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_LT(std::filesystem::file_size(copies[0]), bulky_encoding().size());
      if (c == Copy::removed)
        std::filesystem::remove(copies[0]);
      if (c == Copy::changed) {
        FileBytes bytes = read_file(copies[0]);
        bytes[bytes.size() / 2] ^= 0x40;
        write_file(copies[0], bytes);
      }
      auto saved = save_document(*doc, 1);
      if (c == Copy::changed) {
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(),
                  "Chyba souboru: dočasná kopie " + copies[0].string() +
                      " zmizela nebo se změnila, soubor nebyl uložen (další uložení výsledek zabalí znovu)");
        saved = save_document(*doc, 1);
      }
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_TRUE(*saved == *expected);
    }
    EXPECT_TRUE(regular_files_under(dir.path).empty());
  }
}

// A large embedded file's form, made by a save as the file is read back from its copy, is kept in a
// copy of its own, and so are an opened file's large entries; a document saved and opened again
// with its forms in copies saves its own bytes once more, those of the document whose forms are in
// memory. The copies go with their documents.
TEST(PendingForms, LargeFormsOfFilesAndOpenedEntriesAreKeptInCopies) {
  TempDir dir;
  std::mt19937 gen(3);
  FileBytes noise(3 * core::kPackedCopyBytes);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(gen());
  const auto document = [&](const std::filesystem::path& copies) {
    auto stored = StoredFile::keep(noise, dir.path);
    EXPECT_TRUE(stored && (*stored)->on_disk());
    FileStore files;
    files.emplace(stl_key('c'), std::move(*stored));
    auto doc = doc_from_parts(
        make_recipe({make_step(1, import_stl(stl_key('c'))), make_step(2, box_kind("20"))}, {}),
        std::move(files), std::make_unique<FakeEvaluator>(), {});
    doc->file_copies_folder = copies;
    return doc;
  };
  const auto in_memory = save_document(*document({}), 1);
  ASSERT_TRUE(in_memory) << in_memory.error();
  {
    auto doc = document(dir.path);
    auto saved = save_document(*doc, 1);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved == *in_memory);
    // The file's copy and its form's.
    EXPECT_EQ(regular_files_under(dir.path).size(), 2u);
    auto opened = open_document(*saved, std::make_unique<FakeEvaluator>(), std::nullopt, dir.path);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(regular_files_under(dir.path).size(), 4u);
    auto again = save_document(**opened, 1);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == *in_memory);
  }
  EXPECT_TRUE(regular_files_under(dir.path).empty());
}

// An evaluator that, in each evaluation, hands the packer a fresh form and notes whether the
// packer had begun it once its thread stopped.
class Probing final : public WrappingEvaluator {
public:
  Probing(std::unique_ptr<StepEvaluator> inner, StepPacker& packer)
      : WrappingEvaluator(std::move(inner)), packer_(packer) {}
  std::expected<COutPtr, std::string> evaluate(const EvalContext& ctx) override {
    auto pack = std::make_shared<PendingPack>(
        [](std::size_t, const std::atomic<bool>&) -> core::PackedPtr { return nullptr; });
    packer_.queue(pack);
    packer_.wait_idle();
    begun_while_evaluating.push_back(pack->started());
    packs.push_back(std::move(pack));
    return inner().evaluate(ctx);
  }
  std::vector<bool> begun_while_evaluating;
  std::vector<std::shared_ptr<PendingPack>> packs;

private:
  std::unique_ptr<StepEvaluator> wrap(std::unique_ptr<StepEvaluator> forked) override {
    return std::make_unique<Probing>(std::move(forked), packer_);
  }
  StepPacker& packer_;
};

TEST(PendingForms, APreviewsRecomputeBeginsNoFormTillItEnds) {
  struct Case {
    const char* what;
    std::optional<StepId> preview;
    bool begun_while_evaluating;
  };
  for (const Case c : {Case{"a recompute without a preview", std::nullopt, true},
                       Case{"a recompute with a preview", StepId{2}, false}}) {
    SCOPED_TRACE(c.what);
    StepPacker packer;
    Probing evaluator(std::make_unique<FakeEvaluator>(), packer);
    const Recipe recipe = make_recipe({make_step(1, box_kind("10")), make_step(2, box_kind("20"))});
    StepCache cache;
    const RecomputeOutput out =
        recompute_steps(recipe, FileStore{}, cache, evaluator, 1, nullptr, PackPlan{&packer, c.preview});
    EXPECT_EQ(out.step_status.at(2).kind, StepStatus::Kind::Done);
    EXPECT_EQ(evaluator.begun_while_evaluating, std::vector<bool>(2, c.begun_while_evaluating));
    // Once the recompute has ended, the forms held back are made.
    packer.wait_idle();
    for (const auto& pack : evaluator.packs)
      EXPECT_TRUE(pack->started());
  }
}

} // namespace
} // namespace kovra::doc
