// The slow evaluator: a wait on the worker thread before each slow step, polling the job's
// cancel flag, then the wrapped evaluator's own evaluation; everything else forwards, so the
// thread binding of exact solids moves with the wrapped evaluator exactly as without the wait.

#include "kovra-app/src/app/demos/slow_evaluator.hpp"

#include <string>
#include <thread>
#include <utility>

#include "kovra-doc/src/eval_context.hpp"

namespace kovra::app {

namespace {

class SteadyClock final : public SlowStepClock {
public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

} // namespace

std::shared_ptr<SlowStepClock> steady_slow_step_clock() {
  return std::make_shared<SteadyClock>();
}

bool slow_step_name(std::string_view name) noexcept {
  return name.starts_with(kSlowStepPrefix);
}

SlowStepEvaluator::SlowStepEvaluator(std::unique_ptr<doc::StepEvaluator> inner,
                                     std::shared_ptr<SlowStepClock> clock)
    : inner_(std::move(inner)), clock_(std::move(clock)) {}

std::uint64_t SlowStepEvaluator::cache_version() const {
  return inner_->cache_version();
}

std::uint64_t SlowStepEvaluator::plugin_fingerprint(const doc::StepKind& /*kind*/) const {
  return 0;
}

std::expected<doc::COutPtr, std::string> SlowStepEvaluator::evaluate(const doc::EvalContext& ctx) {
  if (slow_step_name(ctx.step.name)) {
    const auto start = clock_->now();
    while (clock_->now() - start < kSlowStepWait) {
      if (doc::eval_ctx_cancelled(ctx))
        return std::unexpected(std::string(kSlowStepCancelled));
      clock_->sleep(kSlowStepPoll);
    }
  }
  return inner_->evaluate(ctx);
}

std::optional<doc::FileBytes> SlowStepEvaluator::store_output(const doc::COutPtr& /*out*/) {
  return std::nullopt;
}

std::optional<doc::COutPtr> SlowStepEvaluator::load_output(std::span<const std::uint8_t> /*bytes*/) {
  return std::nullopt;
}

// The pause is the demo's; the meshes the engine keeps on its solids are let go as the engine's.
void SlowStepEvaluator::release_working_data(std::span<const doc::COutPtr> outputs) {
  inner_->release_working_data(outputs);
}

std::unique_ptr<doc::StepEvaluator> SlowStepEvaluator::fork_for_thread() {
  auto forked = inner_->fork_for_thread();
  if (!forked)
    return nullptr;
  return std::make_unique<SlowStepEvaluator>(std::move(forked), clock_);
}

void SlowStepEvaluator::adopt_thread_id() {
  inner_->adopt_thread_id();
}

void SlowStepEvaluator::release_thread_id() {
  inner_->release_thread_id();
}

} // namespace kovra::app
