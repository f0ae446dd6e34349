/*
 * Wraps a FakeEvaluator so that a test can hold a recompute inside a step, make it throw or watch
 * it. Evaluation runs the callback, then the throw, then the wait, and only then the inner
 * evaluator; the other calls are passed straight on. The config is shared with each fork, so a
 * test can still steer an evaluator that has moved to a worker thread.
 */
#pragma once

// The scripted fake evaluator with a delay per step that polls the cancel flag every
// millisecond (as a long kernel operation would) and an optional callback before each step.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc::test {

struct SlowConfig {
  std::atomic<int> delay_ms{0};
  std::function<void(const EvalContext&)> before; // set before the evaluator is used
  std::atomic<bool> throw_now{false};
};

class SlowEvaluator final : public StepEvaluator {
public:
  SlowEvaluator(std::unique_ptr<FakeEvaluator> inner, std::shared_ptr<SlowConfig> cfg)
      : inner_(std::move(inner)), cfg_(std::move(cfg)) {}

  [[nodiscard]] FakeEvaluator& inner() { return *inner_; }

  std::uint64_t cache_version() const override { return inner_->cache_version(); }
  std::uint64_t plugin_fingerprint(const StepKind& kind) const override {
    return inner_->plugin_fingerprint(kind);
  }
  std::expected<COutPtr, std::string> evaluate(const EvalContext& ctx) override {
    if (cfg_->before)
      cfg_->before(ctx);
    if (cfg_->throw_now)
      throw std::runtime_error("selhani");
    // The delay is read once per step; changing delay_ms later affects the next step, not a wait
    // already running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(cfg_->delay_ms.load());
    // With a delay of 0 the loop is not entered, so a cancel flag already set goes unnoticed here
    // and the inner evaluator still runs.
    while (std::chrono::steady_clock::now() < end) {
      if (eval_ctx_cancelled(ctx))
        return std::unexpected(std::string("Přepočet zrušen"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return inner_->evaluate(ctx);
  }
  std::optional<FileBytes> store_output(const COutPtr& out) override { return inner_->store_output(out); }
  std::optional<COutPtr> load_output(std::span<const std::uint8_t> bytes) override {
    return inner_->load_output(bytes);
  }
  std::unique_ptr<StepEvaluator> fork_for_thread() override {
    auto forked = inner_->fork_for_thread();
    // The cast relies on the fork of a FakeEvaluator being a FakeEvaluator again. release() hands
    // the ownership over to the new pointer, so the object is owned once throughout.
    return std::make_unique<SlowEvaluator>(
        std::unique_ptr<FakeEvaluator>(static_cast<FakeEvaluator*>(forked.release())), cfg_);
  }
  void adopt_thread_id() override { inner_->adopt_thread_id(); }
  void release_thread_id() override { inner_->release_thread_id(); }

private:
  std::unique_ptr<FakeEvaluator> inner_;
  std::shared_ptr<SlowConfig> cfg_;
};

} // namespace kovra::doc::test
