#pragma once

// The evaluator of the "e4r-prubeh" run: the standard one with a long wait before every step
// named "Pomalý…", so the recompute runs long enough for the progress window to be seen and
// cancelled. It caches nothing, so a saved file never carries a result of its slow steps. The
// wait's clock is handed in, so that tests drive the 30 s without waiting for them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app {

// How long a slow step waits, and how often it looks whether the recompute was cancelled.
inline constexpr std::chrono::seconds kSlowStepWait{30};
inline constexpr std::chrono::milliseconds kSlowStepPoll{10};
// The steps whose names begin so are slow.
inline constexpr std::string_view kSlowStepPrefix = "Pomalý";
// What a slow step fails with when the recompute is cancelled during its wait.
inline constexpr std::string_view kSlowStepCancelled = "přerušeno";

// The time a slow step measures its wait by; called on the recompute's worker thread.
class SlowStepClock {
public:
  SlowStepClock() = default;
  SlowStepClock(const SlowStepClock&) = delete;
  SlowStepClock& operator=(const SlowStepClock&) = delete;
  virtual ~SlowStepClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds pause) = 0;
};

// The machine's steady clock and a real sleep.
[[nodiscard]] std::shared_ptr<SlowStepClock> steady_slow_step_clock();

class SlowStepEvaluator final : public doc::StepEvaluator {
public:
  SlowStepEvaluator(std::unique_ptr<doc::StepEvaluator> inner, std::shared_ptr<SlowStepClock> clock);

  [[nodiscard]] std::uint64_t cache_version() const override;
  [[nodiscard]] std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override;
  [[nodiscard]] std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override;
  [[nodiscard]] std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override;
  [[nodiscard]] std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override;
  void release_working_data(std::span<const doc::COutPtr> outputs) override;
  [[nodiscard]] std::unique_ptr<doc::StepEvaluator> fork_for_thread() override;
  void adopt_thread_id() override;
  void release_thread_id() override;

private:
  std::unique_ptr<doc::StepEvaluator> inner_;
  std::shared_ptr<SlowStepClock> clock_;
};

// Whether a step of that name waits: at least 7 bytes, beginning with "Pomalý".
[[nodiscard]] bool slow_step_name(std::string_view name) noexcept;

} // namespace kovra::app
