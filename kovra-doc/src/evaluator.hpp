#pragma once

// What the document model needs of the evaluation engine: the evaluator object a Document
// owns and lends to every recompute, the step outputs it produces, and the records a
// recompute hands to one step evaluation.
//
// The engine implements StepEvaluator; the document model only calls it, so this component
// never includes the engine.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/describe.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-doc/src/stored_file.hpp"
#include "kovra-doc/src/topo.hpp"

namespace kovra::doc {

// Embedded source files: key -> immutable content, shared by every copy of the store.
using FileStore = std::map<std::string, std::shared_ptr<const StoredFile>, std::less<>>;

// The geometry of a body (an exact solid or a mesh). Opaque here: only the engine looks inside.
struct BodyGeom {
  virtual ~BodyGeom() = default;
};

// One body of a step output. Copying it copies the name and shares the rest.
struct CBody {
  BodyId key;                                 // producing step, index from 0 within the step
  std::string name;                           // display text ("Těleso 3")
  std::shared_ptr<const BodyGeom> geom;       // shared geometry
  std::shared_ptr<const ElementMap> elements; // shared named elements
  std::optional<BodyId> source;               // the body it was made from, if any
};

// A result a step attaches to its output for the tools (an evaluated sketch, a construction
// element ...). Opaque here: the engine tells its kinds apart by their type.
struct ExtraResult {
  virtual ~ExtraResult() = default;
};

// The output of one evaluated step; immutable once made and shared by reference count.
struct COut {
  std::vector<CBody> bodies;                  // new or changed bodies, in the step's order
  std::vector<BodyId> removed;                // input bodies the step consumed or deleted
  std::shared_ptr<const ExtraResult> extra{}; // none for most steps
};
using COutPtr = std::shared_ptr<const COut>;

// A body after a recompute: the record, and the step that produced or last changed it.
struct BodyEntry {
  CBody body;
  StepId step = 0;
  std::uint64_t fingerprint = 0;
};

// The progress record of a background recompute, shared between the UI thread and the worker.
struct RecomputeProgress {
  std::mutex step_name_mutex;
  std::string step_name;
  std::atomic<std::uint64_t> current{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint8_t> cancel{0};
};

// What one step evaluation sees of the document. Everything but the input sets and the
// warnings is borrowed from the recompute for the duration of the call.
struct EvalContext {
  const Step& step;
  const ParamTable& params;
  const std::map<StepId, COutPtr>& step_outputs;
  const std::map<BodyId, BodyEntry>& bodies;
  const FileStore& files;
  std::set<StepId> input_steps;
  std::set<BodyId> input_bodies;
  mutable std::vector<std::string> warnings;
  const RecomputeProgress* progress = nullptr;
};

// When decoding cached outputs analyses the validity of their exact solids: as each is decoded,
// or later, through StepEvaluator::check_output.
enum class SolidChecks : std::uint8_t { now, later };

// The evaluation engine's evaluator. It holds the tessellation tolerance and, optionally, the
// thread binding of the exact solids it works on (an owner id, see kovra-core/src/thread.hpp).
class StepEvaluator {
public:
  StepEvaluator() = default;
  StepEvaluator(const StepEvaluator&) = delete;
  StepEvaluator& operator=(const StepEvaluator&) = delete;
  virtual ~StepEvaluator() = default;

  // Version of the evaluation and cache format: the first value of every step fingerprint.
  [[nodiscard]] virtual std::uint64_t cache_version() const = 0;
  // 0 for a step that is not a plugin step; never fails.
  [[nodiscard]] virtual std::uint64_t plugin_fingerprint(const StepKind& kind) const = 0;
  // The step's output or an error text; warnings go into ctx.warnings.
  [[nodiscard]] virtual std::expected<COutPtr, std::string> evaluate(const EvalContext& ctx) = 0;
  // The encoded output for the document file, or none when it cannot be cached.
  [[nodiscard]] virtual std::optional<FileBytes> store_output(const COutPtr& out) = 0;
  // What store_output writes, split at the point where the calling thread is no longer needed:
  // whatever must be read of the output on the thread that owns its solids, and before a later
  // step may touch them, is read here; the function returned writes the rest on any thread, once.
  // An empty function when the output cannot be cached. This one encodes it all here.
  //
  // The function hands the encoding to `sink` in chunks, in order, as it is written, so that it is
  // never held whole: a large mesh's entry is hundreds of megabytes, a large sketch's more. It
  // answers whether the whole encoding went out; it stops early and answers false once `sink`
  // answers false (the receiver wants no more), when `stop` is set meanwhile, or when the output
  // turns out not to be cacheable after all.
  using TextSink = std::function<bool(std::string_view chunk)>;
  using LaterStore = std::move_only_function<bool(const std::atomic<bool>& stop, const TextSink& sink)>;
  [[nodiscard]] virtual LaterStore store_output_later(const COutPtr& out) {
    auto encoded = store_output(out);
    if (!encoded)
      return {};
    return [bytes = std::move(*encoded)](const std::atomic<bool>& stop, const TextSink& sink) {
      return !stop.load(std::memory_order_relaxed) &&
             sink(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
  }
  // A number that changes whenever what store_output would write for `out` changes after the
  // output was made (a body's display made later is written with it), so that a stored form can
  // be told stale; 0 for an evaluator whose encoded outputs never change.
  [[nodiscard]] virtual std::uint64_t output_revision(const COutPtr& /*out*/) const { return 0; }
  // Outputs a recompute evaluated, handed back on the thread that holds the binding, each at most
  // once, while the recompute goes on: those whose bodies no step has changed for a while. What
  // only evaluating further steps from them would use, and that evaluation can make again, may
  // go. This one keeps it all.
  virtual void release_working_data(std::span<const COutPtr> /*outputs*/) {}
  // The decoded output with its bodies bound to the calling thread, or none.
  [[nodiscard]] virtual std::optional<COutPtr> load_output(std::span<const std::uint8_t> bytes) = 0;
  // Whether the solids of a decoded output pass the validity analysis that decoding with
  // SolidChecks::later left out (answered on the thread that owns them; true for an output
  // without such solids). Until it has answered true, nothing but showing the output may use it.
  [[nodiscard]] virtual bool check_output(const COutPtr& /*out*/) { return true; }
  // Hands entry `entry`'s bytes to `use` on the calling thread, or does not call it when the entry
  // cannot be had (its output is then none). `worker` tells apart the threads that read at once
  // (0 is the thread that asked for the outputs).
  using EntryReader = std::function<void(std::size_t worker, std::size_t entry,
                                         const std::function<void(std::span<const std::uint8_t>)>& use)>;
  // The decoded outputs of `sizes.size()` entries, in their order, each as load_output gives it,
  // their bytes fetched through `read`; `sizes` are their unpacked sizes. Opening a document hands
  // over its entries still packed, so that an evaluator can unpack and decode them side by side,
  // each decoded as soon as it is unpacked; this one reads and decodes them one after another.
  // With SolidChecks::later the validity analysis of their solids is left to check_output, so that
  // an opened design is shown before its solids have been analysed; this one makes it at once.
  [[nodiscard]] virtual std::vector<std::optional<COutPtr>>
  load_outputs(std::span<const std::size_t> sizes, const EntryReader& read, SolidChecks /*checks*/) {
    std::vector<std::optional<COutPtr>> out(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
      read(0, i, [&](std::span<const std::uint8_t> bytes) { out[i] = load_output(bytes); });
    return out;
  }
  // A new evaluator with the same settings carrying the calling thread's binding (the thread
  // is left with none), or none.
  [[nodiscard]] virtual std::unique_ptr<StepEvaluator> fork_for_thread() = 0;
  // The held binding becomes the calling thread's; nothing when none is held.
  virtual void adopt_thread_id() = 0;
  // Takes the calling thread's binding when none is held; nothing otherwise.
  virtual void release_thread_id() = 0;
};

inline std::uint64_t evaluator_cache_version(const StepEvaluator& e) {
  return e.cache_version();
}
inline std::uint64_t plugin_fingerprint(const StepEvaluator& e, const StepKind& k) {
  return e.plugin_fingerprint(k);
}
inline std::expected<COutPtr, std::string> evaluator_evaluate(StepEvaluator& e, const EvalContext& ctx) {
  return e.evaluate(ctx);
}
inline std::optional<FileBytes> evaluator_store_output(StepEvaluator& e, const COutPtr& out) {
  return e.store_output(out);
}
inline StepEvaluator::LaterStore evaluator_store_output_later(StepEvaluator& e, const COutPtr& out) {
  return e.store_output_later(out);
}
inline std::uint64_t evaluator_output_revision(const StepEvaluator& e, const COutPtr& out) {
  return e.output_revision(out);
}
inline void evaluator_release_working_data(StepEvaluator& e, std::span<const COutPtr> outputs) {
  e.release_working_data(outputs);
}
inline std::optional<COutPtr> evaluator_load_output(StepEvaluator& e, std::span<const std::uint8_t> bytes) {
  return e.load_output(bytes);
}
inline bool evaluator_check_output(StepEvaluator& e, const COutPtr& out) {
  return e.check_output(out);
}
inline std::vector<std::optional<COutPtr>> evaluator_load_outputs(StepEvaluator& e,
                                                                  std::span<const std::size_t> sizes,
                                                                  const StepEvaluator::EntryReader& read,
                                                                  SolidChecks checks = SolidChecks::now) {
  return e.load_outputs(sizes, read, checks);
}
// The same for entries already in memory.
inline std::vector<std::optional<COutPtr>>
evaluator_load_outputs(StepEvaluator& e, std::span<const std::span<const std::uint8_t>> entries,
                       SolidChecks checks = SolidChecks::now) {
  std::vector<std::size_t> sizes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    sizes[i] = entries[i].size();
  return e.load_outputs(
      sizes, [&](std::size_t, std::size_t i, const auto& use) { use(entries[i]); }, checks);
}
inline std::unique_ptr<StepEvaluator> evaluator_fork_for_thread(StepEvaluator& e) {
  return e.fork_for_thread();
}
inline void evaluator_adopt_thread_id(StepEvaluator& e) {
  e.adopt_thread_id();
}
inline void evaluator_release_thread_id(StepEvaluator& e) {
  e.release_thread_id();
}

} // namespace kovra::doc
