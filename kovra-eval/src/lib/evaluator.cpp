// The engine's evaluator: tolerance, thread binding and the cancel flag around each step.

#include "kovra-eval/src/lib/evaluator.hpp"

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-occt/src/cancel.hpp"

namespace kovra::eval {

EngineEvaluator::EngineEvaluator(double tolerance, EvaluatorParts parts,
                                 std::optional<core::SolidOwnerId> owner)
    : owner_(owner), tolerance_(tolerance),
      routines_(parts.routines ? parts.routines : &builtin_step_routines()),
      plugins_(parts.plugins ? std::move(parts.plugins) : no_plugins_host()) {}

std::uint64_t EngineEvaluator::plugin_fingerprint(const doc::StepKind& kind) const {
  return plugin_step_fingerprint(*plugins_, kind);
}

std::expected<doc::COutPtr, std::string> EngineEvaluator::evaluate(const doc::EvalContext& ctx) {
  // Restores the previous flag on every way out, an exception included.
  occt::CancelFlagScope cancel(ctx.progress ? &ctx.progress->cancel : nullptr);
  return evaluate_step(*routines_, StepEnv{tolerance_, plugins_.get()}, ctx);
}

std::optional<doc::FileBytes> EngineEvaluator::store_output(const doc::COutPtr& out) {
  if (!out)
    return std::nullopt;
  return cache::store_cached_output(*out);
}

std::optional<doc::COutPtr> EngineEvaluator::load_output(std::span<const std::uint8_t> bytes) {
  return cache::load_cached_output(bytes, tolerance_);
}

std::unique_ptr<doc::StepEvaluator> EngineEvaluator::fork_for_thread() {
  return std::make_unique<EngineEvaluator>(tolerance_, EvaluatorParts{routines_, plugins_},
                                           core::lend_solid_owner_id());
}

void EngineEvaluator::adopt_thread_id() {
  if (!owner_)
    return;
  core::adopt_solid_owner_id(*owner_);
  owner_.reset();
}

void EngineEvaluator::release_thread_id() {
  if (owner_)
    return;
  owner_ = core::lend_solid_owner_id();
}

std::unique_ptr<doc::StepEvaluator> make_step_evaluator(double tolerance, EvaluatorParts parts) {
  return std::make_unique<EngineEvaluator>(tolerance, std::move(parts));
}

} // namespace kovra::eval
