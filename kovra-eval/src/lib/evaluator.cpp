// The engine's evaluator: tolerance, thread binding and the cancel flag around each step.

#include "kovra-eval/src/lib/evaluator.hpp"

#include <thread>
#include <vector>

#include "kovra-core/src/thread.hpp"
#include "kovra-eval/src/cache/cached_output.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-occt/src/cancel.hpp"

namespace kovra::eval {

EngineEvaluator::EngineEvaluator(double tolerance, EvaluatorParts parts,
                                 std::optional<core::SolidOwnerId> owner)
    : owner_(owner), tolerance_(tolerance),
      routines_(parts.routines ? parts.routines : &builtin_step_routines()),
      plugins_(parts.plugins ? std::move(parts.plugins) : installed_plugin_host()) {}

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

doc::StepEvaluator::LaterStore EngineEvaluator::store_output_later(const doc::COutPtr& out) {
  return cache::store_cached_output_later(out);
}

std::uint64_t EngineEvaluator::output_revision(const doc::COutPtr& out) const {
  return out ? cache::cached_output_displays_written(*out) : 0;
}

// The kernel keeps a face's display triangulation on the face itself, where meshing a later result
// that holds the same face reuses it: worth keeping while steps still work on the body, since most
// steps change a little of a body, but a body left alone (a design of many separate parts) would
// keep it for good, and a box's triangulation and edge polygons outweigh its display mesh several
// times. An opened document's solids have none either.
void EngineEvaluator::release_working_data(std::span<const doc::COutPtr> outputs) {
  for (const doc::COutPtr& out : outputs)
    if (out)
      step_output_release_meshes(*out);
}

std::optional<doc::COutPtr> EngineEvaluator::load_output(std::span<const std::uint8_t> bytes) {
  return cache::load_cached_output(bytes, tolerance_);
}

// Opening a design decodes every cached output, and decoding an exact body means reading the
// kernel text and analysing the solid: work of its own for each entry, so the entries are read and
// decoded side by side, each as soon as its own bytes are there. The helper threads hold the
// caller's owner id while they decode, so every solid belongs to the caller exactly as
// load_output's would; the caller is blocked meanwhile and touches none of them. The largest
// entries go first, so that a long one does not start last and leave the other threads idle.
std::vector<std::optional<doc::COutPtr>> EngineEvaluator::load_outputs(std::span<const std::size_t> sizes,
                                                                       const EntryReader& read,
                                                                       doc::SolidChecks checks) {
  std::vector<std::optional<doc::COutPtr>> out(sizes.size());
  const core::SolidOwnerId owner = core::new_solid_owner_id();
  core::share_out_largest_first(
      sizes, std::thread::hardware_concurrency(), [&](std::size_t worker, std::size_t i) {
        if (worker != 0)
          core::adopt_solid_owner_id(owner);
        read(worker, i, [&](std::span<const std::uint8_t> bytes) {
          out[i] = cache::load_cached_output(bytes, tolerance_, cache::DisplayCaps{}, checks);
        });
      });
  return out;
}

bool EngineEvaluator::check_output(const doc::COutPtr& out) {
  return !out || cache::cached_output_solids_valid(*out);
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
