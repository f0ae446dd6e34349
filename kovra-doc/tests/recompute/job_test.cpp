#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "kovra-core/src/thread.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-doc/tests/recompute/slow_evaluator.hpp"

namespace kovra::doc::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct HookLog {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return threads.size();
  }
};

// A document with a slow fake evaluator, a counting hook and its job slot.
struct JobFixture : ::testing::Test {
  std::shared_ptr<SlowConfig> cfg = std::make_shared<SlowConfig>();
  std::shared_ptr<HookLog> hooks = std::make_shared<HookLog>();
  Document doc{std::make_unique<SlowEvaluator>(std::make_unique<FakeEvaluator>(), cfg)};
  RecomputeJobSlot& slot = *doc.job;

  FakeEvaluator& fake() { return static_cast<SlowEvaluator&>(*doc.evaluator).inner(); }

  void SetUp() override {
    core::solid_owner_id_slot() = core::next_solid_owner_id();
    doc.recipe = make_recipe({make_step(1, box_kind("1")), make_step(2, box_kind("2"))});
    auto log = hooks;
    doc.recompute_hook = std::make_shared<const RecomputeHook>([log] {
      std::lock_guard lock(log->mutex);
      log->threads.push_back(std::this_thread::get_id());
    });
  }
};

TEST_F(JobFixture, ShortJobIsInstalledBeforeStartReturnsAndCallsTheHookOnceOnTheWorker) {
  const core::SolidOwnerId owner = core::solid_owner_id_slot();
  start_background_recompute(doc, slot);
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.step_status.at(1), StepStatus::done());
  EXPECT_EQ(doc.bodies.size(), 2u);
  EXPECT_EQ(doc.generation, 1u);
  ASSERT_EQ(hooks->count(), 1u);
  EXPECT_NE(hooks->threads[0], std::this_thread::get_id());
  for (const auto& c : fake().calls()) {
    EXPECT_EQ(c.thread, hooks->threads[0]);
    EXPECT_EQ(c.thread_owner, owner); // the binding travelled with the forked evaluator
  }
  EXPECT_EQ(core::solid_owner_id_slot(), owner); // and came back
  EXPECT_EQ(doc.step_cache.size(), 2u);
  EXPECT_FALSE(doc_job_progress(slot));
}

TEST_F(JobFixture, TwoStartsRaiseTheGenerationByTwo) {
  start_background_recompute(doc, slot);
  start_background_recompute(doc, slot);
  EXPECT_EQ(doc.generation, 2u);
  // Normally both jobs end within their start; on a loaded machine the second may still run.
  recompute_cancel_and_wait(doc, slot);
  EXPECT_EQ(hooks->count(), 2u);
  if (doc.step_status.at(2) == StepStatus::done()) {
    EXPECT_EQ(doc.reused_steps, (std::vector<StepId>{1, 2}));
  }
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(e.path() / "comm");
    std::string n;
    std::getline(f, n);
    names.push_back(n);
  }
  return names;
}

TEST_F(JobFixture, LongJobReturnsAfterAboutTheWaitReportsProgressAndCancels) {
  cfg->delay_ms = 600'000; // far longer than the test: only the cancel ends it
  const auto t0 = Clock::now();
  start_background_recompute(doc, slot);
  const auto took = Clock::now() - t0;
  // The start waits about 150 ms for a short job, never for this one: far less than its ten minutes
  // on any machine, however loaded.
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, kovra::test::kStateWait);
  ASSERT_TRUE(slot.job);
  EXPECT_FALSE(recompute_poll(doc, slot, 0));

  auto p = doc_job_progress(slot);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->total, 2u);
  EXPECT_EQ(p->current, 0u);
  EXPECT_EQ(p->step_name, "Krok 1");
  EXPECT_FALSE(p->cancelled);
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "kovra-prepocet"), names.end());
  EXPECT_TRUE(doc.step_cache.empty()); // moved to the worker

  recompute_cancel_and_wait(doc, slot);
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.step_status.at(1), StepStatus::error("Přepočet zrušen"));
  EXPECT_EQ(doc.step_status.at(2), StepStatus::error("Přepočet zrušen"));
  EXPECT_EQ(hooks->count(), 1u);
}

TEST_F(JobFixture, RefusedThreadStartWritesOneLineAndRecomputesHereWithTheCache) {
  start_background_recompute(doc, slot); // fills the cache
  const core::SolidOwnerId owner = core::solid_owner_id_slot();
  slot.spawn = [](std::move_only_function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  ::testing::internal::CaptureStderr();
  start_background_recompute(doc, slot);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "prepocet na pozadi nejde spustit: " +
                     std::make_error_code(std::errc::resource_unavailable_try_again).message() + "\n");
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.reused_steps, (std::vector<StepId>{1, 2}));
  EXPECT_EQ(doc.step_status.at(2), StepStatus::done());
  EXPECT_EQ(core::solid_owner_id_slot(), owner);
  EXPECT_EQ(hooks->count(), 1u);
}

TEST_F(JobFixture, AbnormalEndMarksEveryStepAndGivesTheCacheBack) {
  start_background_recompute(doc, slot);
  doc.recipe.steps.push_back(make_step(3, box_kind("3")));
  doc.recipe.steps.push_back(make_step(4, box_kind("4")));
  doc.recipe.steps[3].suppressed = true;
  doc.recipe.marker = 3;
  cfg->throw_now = true;
  start_background_recompute(doc, slot);
  for (StepId id : {1, 2, 3, 4})
    EXPECT_EQ(doc.step_status.at(id), StepStatus::error("vnitřní chyba výpočtu")) << id;
  EXPECT_TRUE(doc.bodies.empty());
  EXPECT_TRUE(doc.step_outputs.empty());
  EXPECT_TRUE(doc.step_fingerprints.empty());
  EXPECT_EQ(doc.step_cache.size(), 2u);
}

TEST_F(JobFixture, WithoutHookNoThreadIsStarted) {
  doc.recompute_hook.reset();
  slot.spawn = [](std::move_only_function<void()>) -> std::thread {
    ADD_FAILURE() << "no thread expected";
    throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  };
  start_background_recompute(doc, slot);
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.bodies.size(), 2u);
  for (const auto& c : fake().calls())
    EXPECT_EQ(c.thread, std::this_thread::get_id());
}

// The document's own controls drive the same job.
TEST_F(JobFixture, DocumentControlsPollCancelAndReportProgress) {
  cfg->delay_ms = 600'000; // only the cancel ends it
  start_background_recompute(doc);
  ASSERT_TRUE(doc_job_progress(doc));
  EXPECT_FALSE(doc_poll_recompute(doc));
  doc_cancel_recompute(doc);
  EXPECT_TRUE(doc_job_progress(doc)->cancelled);
  // The worker notices the flag within a few milliseconds; the poll then installs its reply.
  EXPECT_TRUE(kovra::test::wait_until([&] { return doc_poll_recompute(doc); }));
  EXPECT_FALSE(doc_job_progress(doc));
  EXPECT_EQ(doc.step_status.at(1), StepStatus::error("Přepočet zrušen"));
}

// Changing the hook lets the running job finish: its results are not thrown away.
TEST_F(JobFixture, SettingTheHookWaitsForTheJobWithoutCancellingIt) {
  cfg->delay_ms = 200;
  start_background_recompute(doc);
  ASSERT_TRUE(slot.job);
  doc_set_recompute_hook(doc, std::nullopt);
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.step_status.at(1), StepStatus::done());
  EXPECT_EQ(doc.step_status.at(2), StepStatus::done());
  EXPECT_EQ(doc.step_cache.size(), 2u);
}

// While a job runs its worker holds the step cache; a save then must wait for it, or the file
// would silently lose every cached output.
TEST_F(JobFixture, SaveWaitsForTheRunningJobAndStoresItsCache) {
  cfg->delay_ms = 200;
  start_background_recompute(doc);
  ASSERT_TRUE(slot.job);
  EXPECT_TRUE(doc.step_cache.empty());
  auto bytes = save_document(doc, 1);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_FALSE(slot.job);
  EXPECT_EQ(doc.step_status.at(2), StepStatus::done());

  auto opened = open_document(*bytes, std::make_unique<FakeEvaluator>());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)->reused_steps, (std::vector<StepId>{1, 2}));
  EXPECT_TRUE((*opened)->evaluated_steps.empty());
}

// Closing a document whose job runs for a long time cancels the job and joins its worker.
TEST(DocumentJob, DestroyingTheDocumentCancelsAndJoinsTheWorker) {
  auto cfg = std::make_shared<SlowConfig>();
  cfg->delay_ms = 600'000; // only the cancel ends it
  auto doc =
      std::make_unique<Document>(std::make_unique<SlowEvaluator>(std::make_unique<FakeEvaluator>(), cfg));
  doc->recipe = make_recipe({make_step(1, box_kind("1"))});
  doc->recompute_hook = std::make_shared<const RecomputeHook>([] {});
  start_background_recompute(*doc);
  ASSERT_TRUE(doc->job->job);
  const auto t0 = Clock::now();
  doc.reset();
  EXPECT_LT(Clock::now() - t0, kovra::test::kStateWait); // the job alone would run ten minutes
  const auto names = thread_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), "kovra-prepocet"), names.end());
}

// The worker body on its own thread: an empty hand-over slot closes the channel unsent without
// calling the hook; a receiver that is gone does not keep the hook from being called.
TEST(RecomputeThreadMain, EmptySlotAndGoneReceiver) {
  int calls = 0;
  auto hook = std::make_shared<const RecomputeHook>([&] { ++calls; });
  {
    auto [tx, rx] = ReplyChannel::make();
    RecomputeTask task{std::move(tx), make_recipe({}), std::make_shared<JobHandoff>(), hook, nullptr, {}, 1,
                       nullptr,       std::nullopt};
    std::thread(recompute_thread_main, std::move(task)).join();
    std::optional<RecomputeReply> reply;
    EXPECT_EQ(rx.receive(reply, 0ns), ReplyChannel::Status::SenderGone);
    EXPECT_EQ(calls, 0);
  }
  {
    auto [tx, rx] = ReplyChannel::make();
    auto handoff = std::make_shared<JobHandoff>();
    handoff->pair.emplace(std::make_unique<FakeEvaluator>(), StepCache{});
    RecomputeTask task{
        std::move(tx), make_recipe({make_step(1, box_kind("1"))}), handoff, hook, nullptr, {}, 1, nullptr,
        std::nullopt};
    { auto gone = std::move(rx); }
    std::thread(recompute_thread_main, std::move(task)).join();
    EXPECT_EQ(calls, 1);
  }
}

TEST(OneShotChannel, TellsEmptyFromGone) {
  auto [tx, rx] = OneShotChannel<int>::make();
  std::optional<int> v;
  EXPECT_EQ(rx.receive(v, 0ns), OneShotChannel<int>::Status::Empty);
  EXPECT_EQ(rx.receive(v, 1ms), OneShotChannel<int>::Status::Empty);
  EXPECT_TRUE(tx.send(7));
  EXPECT_FALSE(tx.send(8)); // one message only
  EXPECT_EQ(rx.receive(v, 0ns), OneShotChannel<int>::Status::Message);
  EXPECT_EQ(v, 7);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.receive(v, std::nullopt), OneShotChannel<int>::Status::SenderGone);
}

// The UI thread's solid id is held by one job at a time: a second document's recompute takes it
// back from the first document's job (cancelled, its reply installed) before forking.
TEST_F(JobFixture, StartingAnotherDocumentCancelsTheJobThatHoldsTheId) {
  const core::SolidOwnerId owner = core::solid_owner_id_slot();
  cfg->delay_ms = 600'000; // only the cancel ends it
  start_background_recompute(doc, slot);
  ASSERT_TRUE(slot.job);
  Document other{std::make_unique<FakeEvaluator>()};
  other.recipe = doc.recipe;
  other.recompute_hook = doc.recompute_hook;
  start_background_recompute(other, *other.job);
  EXPECT_FALSE(slot.job);
  EXPECT_TRUE(doc.recompute_interrupted);
  EXPECT_EQ(doc.step_status.at(1), StepStatus::error("Přepočet zrušen"));
  doc_wait_recompute(other);
  EXPECT_EQ(core::solid_owner_id_slot(), owner);
  const auto calls = static_cast<FakeEvaluator&>(*other.evaluator).calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls)
    EXPECT_EQ(c.thread_owner, owner);

  cfg->delay_ms = 0;
  EXPECT_TRUE(doc_resume_recompute(doc));
  doc_wait_recompute(doc);
  EXPECT_FALSE(doc.recompute_interrupted);
  EXPECT_EQ(doc.step_status.at(1), StepStatus::done());
  EXPECT_FALSE(doc_resume_recompute(doc));
  EXPECT_EQ(core::solid_owner_id_slot(), owner);
}

TEST_F(JobFixture, DroppingARunningJobGivesTheIdBack) {
  const core::SolidOwnerId owner = core::solid_owner_id_slot();
  cfg->delay_ms = 600'000; // only the cancel ends it
  auto own = std::make_unique<RecomputeJobSlot>();
  start_background_recompute(doc, *own);
  ASSERT_TRUE(own->job);
  EXPECT_EQ(core::solid_owner_id_slot(), core::kSolidOwnerLent);
  own.reset(); // cancels, joins and drops the reply, but not the token
  EXPECT_EQ(core::solid_owner_id_slot(), owner);
}

} // namespace
} // namespace kovra::doc::test
