// A plugin that never ends, as the user feels it: its step runs in the document's background
// recompute, through the sandbox engine, while the program keeps drawing frames; cancelling the
// recompute, with Esc in the job window or by an edit, stops the plugin at once and keeps nothing
// of its run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"

namespace kovra::app {
namespace {

using Clock = std::chrono::steady_clock;
using platform::FakeFrameDriver;

// What the runs of the plugin did, shared by the evaluator and its copies on the worker threads.
struct PluginRuns {
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  // The processor-time clock of the thread running the plugin now (valid while `started` is
  // ahead of `ended`), and that thread's processor time when its last run ended.
  std::atomic<clockid_t> runner_clock{};
  std::atomic<double> cpu_at_last_end{0};
  std::mutex mutex;
  std::string last_text;
};

// Evaluates every plugin step by running the endless-loop module's `run` in a fresh store whose
// cancel slot is the recompute's, as the plugin step's evaluation does.
class LoopPluginEvaluator final : public doc::StepEvaluator {
public:
  LoopPluginEvaluator(std::shared_ptr<const wasm::CompiledModule> module, std::shared_ptr<PluginRuns> runs)
      : module_(std::move(module)), runs_(std::move(runs)) {}

  std::uint64_t cache_version() const override { return 1; }
  std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override {
    return std::holds_alternative<doc::PluginStep>(kind) ? 0x5eed : 0;
  }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    if (!std::holds_alternative<doc::PluginStep>(ctx.step.kind))
      return std::make_shared<const doc::COut>();
    if (ctx.progress == nullptr)
      return std::unexpected(std::string("plugin: přepočet bez možnosti zrušení")); // never on a worker
    if (const auto clock = kovra::test::thread_cpu_clock(pthread_self()))
      runs_->runner_clock = *clock;
    ++runs_->started;
    wasm::Store store;
    store.set_cancel(&ctx.progress->cancel);
    auto instance = store.instantiate(*module_);
    std::string text;
    if (!instance) {
      text = wasm::instantiate_failure_text(instance.error());
    } else if (auto result = instance->call("run", {}); !result) {
      text = wasm::call_failure_text(result.error());
    }
    {
      std::lock_guard lock(runs_->mutex);
      runs_->last_text = text;
    }
    runs_->cpu_at_last_end = kovra::test::thread_cpu_seconds();
    ++runs_->ended;
    return std::unexpected(text);
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr&) override { return std::nullopt; }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t>) override { return std::nullopt; }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    return std::make_unique<LoopPluginEvaluator>(module_, runs_);
  }
  void adopt_thread_id() override {}
  void release_thread_id() override {}

private:
  std::shared_ptr<const wasm::CompiledModule> module_;
  std::shared_ptr<PluginRuns> runs_;
};

std::shared_ptr<const wasm::CompiledModule> endless_module() {
  std::ifstream in(std::string(KOVRA_WAT_DIR) + "/endless.wasm", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto module = wasm::plugin_engine().compile(bytes);
  EXPECT_TRUE(module) << (module ? "" : module.error().text());
  return module ? std::make_shared<const wasm::CompiledModule>(std::move(*module)) : nullptr;
}

class EndlessPlugin : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::unique_ptr<App> app = test::make_app(driver);
  std::shared_ptr<PluginRuns> runs = std::make_shared<PluginRuns>();
  Clock::duration slowest_frame{};

  void SetUp() override {
    const auto module = endless_module();
    ASSERT_TRUE(module);
    test::start(driver, *app);
    app->set_document(doc::doc_new(std::make_unique<LoopPluginEvaluator>(module, runs)));
    driver.frame(*app); // the first frame gives the document its wake-up hook
    ASSERT_TRUE(app->real_document()->recompute_hook);
  }

  // The slowest a frame may be while the plugin loops: far below the 150 ms an edit waits for a
  // short recompute, which a frame must never wait, and many times a frame's own work.
  static constexpr std::chrono::milliseconds kFrameLimit{100};

  // One frame at 60 frames a second, timed against the wall clock less the time this thread
  // waited for a processor while it could run: the machine is shared with other builds, and a
  // frame that waits for the plugin is still counted whole.
  void frame() {
    driver.advance(1.0 / 60.0);
    const auto waited = runqueue_wait();
    const auto begin = Clock::now();
    driver.frame(*app);
    const auto took = Clock::now() - begin - (runqueue_wait() - waited);
    slowest_frame = std::max(slowest_frame, took);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }

  // The time the calling thread has spent runnable but not running (zero where the system does not
  // tell).
  static Clock::duration runqueue_wait() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::uint64_t on_cpu = 0, waiting = 0;
    if (!(in >> on_cpu >> waiting))
      return {};
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(waiting));
  }
};

TEST_F(EndlessPlugin, FramesKeepComingAndACancelStopsItAtOnceKeepingNothing) {
  enum class Cancel { EscInTheJobWindow, AnEdit };
  for (const Cancel how : {Cancel::EscInTheJobWindow, Cancel::AnEdit}) {
    SCOPED_TRACE(how == Cancel::AnEdit ? "an edit" : "Esc in the job window");
    runs->started = 0;
    runs->ended = 0;
    slowest_frame = {};
    const auto id = doc_add_step(*app, "Plugin", doc::PluginStep{"cz.kovra.smycka", "1.0.0", {}});
    ASSERT_TRUE(id);
    // Half a second of frames while the plugin loops on the worker.
    for (int i = 0; i < 30; ++i)
      frame();
    ASSERT_TRUE(app->recompute_running());
    ASSERT_EQ(runs->started.load(), 1);
    ASSERT_EQ(runs->ended.load(), 0);
    EXPECT_LT(slowest_frame, kFrameLimit);

    // The plugin's processor time from the cancel on is what stopping it cost, however long a
    // loaded machine kept its thread waiting for a core.
    const std::optional<double> cpu_at_cancel = kovra::test::cpu_seconds(runs->runner_clock.load());
    ASSERT_TRUE(cpu_at_cancel) << "the plugin's thread could not be timed";
    if (how == Cancel::EscInTheJobWindow) {
      driver.press(platform::Key::Escape);
      frame();
    } else {
      // The edit cancels the running recompute, waits for it and starts the next one, in which
      // the plugin runs again.
      ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::blank_sketch()));
    }
    ASSERT_TRUE(kovra::test::wait_until([&] { return runs->ended.load() != 0; }));
    ASSERT_GE(runs->ended.load(), 1);
    EXPECT_LT(runs->cpu_at_last_end.load() - *cpu_at_cancel, 0.1);
    {
      std::lock_guard lock(runs->mutex);
      EXPECT_EQ(runs->last_text, "zrušeno");
    }
    if (how == Cancel::AnEdit) {
      ASSERT_TRUE(kovra::test::wait_until([&] { return runs->started.load() >= 2; }));
      EXPECT_EQ(runs->started.load(), 2); // the edit's own recompute runs the plugin again
      doc::doc_cancel_recompute(*app->real_document());
    }
    ASSERT_TRUE(kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { frame(); }));
    EXPECT_LT(slowest_frame, kFrameLimit);

    const doc::Document& d = *app->real_document();
    const doc::StepStatus status = doc::doc_step_status(d, *id);
    EXPECT_EQ(status.kind, doc::StepStatus::Kind::Error);
    EXPECT_EQ(status.text, doc::kCancelledText);
    EXPECT_FALSE(doc::doc_step_result(d, *id));
    EXPECT_TRUE(d.step_cache.empty());
    ASSERT_TRUE(doc::doc_undo(*app->real_document()));
    if (how == Cancel::AnEdit) {
      ASSERT_TRUE(doc::doc_undo(*app->real_document()));
    }
    ASSERT_TRUE(kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { frame(); }));
  }
}

} // namespace
} // namespace kovra::app
