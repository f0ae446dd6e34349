#pragma once

// The engine's StepEvaluator: what a Document evaluates its steps through.
//
//   auto doc = kovra::doc::doc_new(kovra::eval::make_step_evaluator(0.05));
//
// The evaluator holds the tessellation tolerance and, in a token forked for a recompute worker,
// the exact-solid owner id it carries between threads (kovra-core/src/thread.hpp). Around each
// step it lends the job's cancel flag to the kernel bridge.

#include <cstdint>
#include <memory>
#include <optional>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

// What an evaluator is made of besides its tolerance; the defaults are the engine's own.
struct EvaluatorParts {
  const StepRoutines* routines = nullptr; // null: builtin_step_routines()
  std::shared_ptr<PluginHost> plugins;    // null: installed_plugin_host()
};

// Part of every step fingerprint: raised whenever a step gives another output for the same input,
// so that outputs cached by an older build are computed again (5: thread meshes follow their helix).
inline constexpr std::uint64_t kEvaluatorCacheVersion = 5;

class EngineEvaluator final : public doc::StepEvaluator {
public:
  EngineEvaluator(double tolerance, EvaluatorParts parts, std::optional<core::SolidOwnerId> owner = {});

  [[nodiscard]] double tolerance() const noexcept { return tolerance_; }
  [[nodiscard]] std::optional<core::SolidOwnerId> owner() const noexcept { return owner_; }

  std::uint64_t cache_version() const override { return kEvaluatorCacheVersion; }
  std::uint64_t plugin_fingerprint(const doc::StepKind& kind) const override;
  std::expected<doc::COutPtr, std::string> evaluate(const doc::EvalContext& ctx) override;
  std::optional<doc::FileBytes> store_output(const doc::COutPtr& out) override;
  LaterStore store_output_later(const doc::COutPtr& out) override;
  std::uint64_t output_revision(const doc::COutPtr& out) const override;
  void release_working_data(std::span<const doc::COutPtr> outputs) override;
  std::optional<doc::COutPtr> load_output(std::span<const std::uint8_t> bytes) override;
  std::vector<std::optional<doc::COutPtr>>
  load_outputs(std::span<const std::size_t> sizes, const EntryReader& read, doc::SolidChecks checks) override;
  bool check_output(const doc::COutPtr& out) override;
  std::unique_ptr<doc::StepEvaluator> fork_for_thread() override;
  void adopt_thread_id() override;
  void release_thread_id() override;

private:
  std::optional<core::SolidOwnerId> owner_;
  double tolerance_;
  const StepRoutines* routines_;
  std::shared_ptr<PluginHost> plugins_;
};

// The document's evaluator: no owner id, the engine's routines, the given tolerance (0.05 in the
// application).
[[nodiscard]] std::unique_ptr<doc::StepEvaluator> make_step_evaluator(double tolerance,
                                                                      EvaluatorParts parts = {});

} // namespace kovra::eval
