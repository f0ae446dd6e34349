#pragma once

// An evaluator for tests whose every step waits until the test opens the gate or the recompute
// is cancelled, so that a background recompute stays running for as long as a test needs.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app::test {

class GateEvaluator final : public doc::StepEvaluator {
public:
  struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
  };
  explicit GateEvaluator(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

  std::uint64_t cache_version() const override { return 1; }
  std::uint64_t plugin_fingerprint(const doc::StepKind&) const override { return 0; }
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override {
    ++gate_->entered;
    while (!gate_->open.load()) {
      if (ctx.progress && ctx.progress->cancel.load())
        return std::unexpected(std::string("Přepočet zrušen"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::make_shared<const doc::COut>();
  }
  std::optional<doc::FileBytes> store_output(const doc::COutPtr&) override { return std::nullopt; }
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t>) override { return std::nullopt; }
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override {
    return std::make_unique<GateEvaluator>(gate_);
  }
  void adopt_thread_id() override {}
  void release_thread_id() override {}

private:
  std::shared_ptr<Gate> gate_;
};

// A sketch step with nothing drawn: any step will do, the gate decides how long it takes.
inline doc::StepKind blank_sketch() {
  return doc::Sketch{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}};
}

} // namespace kovra::app::test
