#pragma once

// The one open design: the working recipe, its undo and redo history, the committed recipe
// kept aside while a live preview is shown, the evaluator, the step-output cache, the store of
// embedded files and the results of the last completed recompute.
//
// Every undoable edit goes through doc_commit: end a shown preview, edit a deep copy of the
// working recipe, stop when the copy equals it, else push the previous recipe on the undo
// stack (undo and redo together hold at most 200 recipes, the oldest dropped), clear redo and
// recompute. All operations run on the UI thread.
//
// History snapshots are stored with their steps shared by reference count: a snapshot shares
// every step (and the rest of the recipe) that equals the one of its neighbour in the history,
// so 200 snapshots of a large recipe cost little more than the steps that really changed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/params.hpp"
#include "kovra-doc/src/recipe.hpp"

namespace kovra::core {
struct PackedEntry; // zip_writer.hpp
} // namespace kovra::core

namespace kovra::doc {

inline constexpr std::size_t kHistoryLimit = 200;

// The outcome of one step in the last completed recompute.
struct StepStatus {
  enum class Kind : std::uint8_t { Done = 0, Warning = 1, Error = 2, Suppressed = 3 };
  Kind kind = Kind::Done;
  std::string text; // Warning and Error only
  static StepStatus done() { return {}; }
  static StepStatus warning(std::string t) { return {Kind::Warning, std::move(t)}; }
  static StepStatus error(std::string t) { return {Kind::Error, std::move(t)}; }
  static StepStatus suppressed() { return {Kind::Suppressed, {}}; }
  friend bool operator==(const StepStatus&, const StepStatus&) = default;
};

// The error of the step operations.
struct DocError {
  struct StepNotFound {
    StepId id = 0;
    friend bool operator==(const StepNotFound&, const StepNotFound&) = default;
  };
  std::variant<StepNotFound, std::string> value;
  static DocError not_found(StepId id) { return {StepNotFound{id}}; }
  static DocError message(std::string text) { return {std::move(text)}; }
  friend bool operator==(const DocError&, const DocError&) = default;
};
// "Krok · neexistuje" for a missing step, else the message itself.
[[nodiscard]] std::string doc_step_label(const DocError& e);
// A step operation refused with the user's text: `return refuse("…");`.
[[nodiscard]] inline std::unexpected<DocError> refuse(std::string text) {
  return std::unexpected(DocError::message(std::move(text)));
}

using core::PackedEntry;

class PendingPack; // step_packer.hpp
class StepPacker;  // step_packer.hpp

// One cached outcome of a step (an output or the error text of a failed evaluation), with the
// output as a document file stores it once that has been made (read from the opened file, or
// made beside the recompute that evaluated it: `pending` until a save takes it), so that a save
// only copies it.
struct StepCacheEntry {
  std::vector<std::string> warnings;
  std::variant<COutPtr, std::string> outcome;
  std::uint64_t generation = 0;
  std::shared_ptr<const PackedEntry> packed{};
  std::shared_ptr<PendingPack> pending{};
  // Decoded from a file without the validity analysis of its solids (SolidChecks::later): a
  // recompute reuses it only once StepEvaluator::check_output has accepted it, except the first
  // recompute of the opened design, which shows it as it is while the checks follow.
  bool unchecked = false;
};
using StepCache = std::unordered_map<std::uint64_t, StepCacheEntry>;

// The results of one completed recompute, installed into the document as a whole.
struct RecomputeOutput {
  std::vector<StepId> evaluated_steps;
  std::vector<StepId> reused_steps;
  ParamTable params;
  std::map<StepId, StepStatus> step_status;
  std::map<StepId, std::uint64_t> step_fingerprints;
  std::map<BodyId, BodyEntry> bodies;
  std::map<StepId, COutPtr> step_outputs;
};

using RecomputeHook = std::function<void()>;

struct RecomputeJobSlot;    // recompute.hpp
struct JobProgressSnapshot; // recompute.hpp

// A whole recipe in the history, its steps and the rest shared with neighbouring snapshots.
struct RecipeSnapshot {
  std::shared_ptr<const Recipe> rest; // every field but `steps`, which is empty here
  std::vector<std::shared_ptr<const Step>> steps;
  [[nodiscard]] Recipe recipe() const;
};

struct Document {
  explicit Document(std::unique_ptr<StepEvaluator> ev);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  Recipe recipe;
  FileStore files;
  // Where the copies of large embedded files go (stored_file.hpp).
  std::filesystem::path file_copies_folder = stored_file_folder();
  std::unique_ptr<StepEvaluator> evaluator;
  StepCache step_cache;
  std::deque<RecipeSnapshot> undo; // oldest first
  std::deque<RecipeSnapshot> redo; // most recent last
  ParamTable params;
  std::map<StepId, StepStatus> step_status;
  std::map<StepId, std::uint64_t> step_fingerprints;
  std::map<BodyId, BodyEntry> bodies;
  std::map<StepId, COutPtr> step_outputs;
  std::vector<StepId> evaluated_steps;
  std::vector<StepId> reused_steps;
  std::optional<Recipe> preview_base;
  std::optional<std::shared_ptr<const RecomputeHook>> recompute_hook;
  std::optional<StepId> preview_step;
  std::uint64_t generation = 0;
  std::uint32_t saves = 0;
  // Embedded files as the document file stores them (key → the buffer the form was made from and
  // the form): made at the first save or kept from the opened file, reused while the store holds
  // that same buffer.
  std::map<std::string, std::pair<std::weak_ptr<const StoredFile>, std::shared_ptr<const PackedEntry>>,
           std::less<>>
      packed_files;
  // Makes the stored forms of fresh outputs beside the recompute; it outlives the job, whose
  // worker queues to it. Null: every form is made before the recompute's reply (benchmarks
  // compare the two).
  std::shared_ptr<StepPacker> packer;
  // The running background recompute, if any (always allocated).
  std::unique_ptr<RecomputeJobSlot> job;
  // A recompute of another document cancelled this one's job; it runs again when resumed.
  bool recompute_interrupted = false;
  // The next recompute may reuse unchecked cache entries as they are (an opened design's first),
  // and the checks of those its results use run on the worker once it has been installed.
  bool checks_after_next_recompute = false;
};

// Creation ------------------------------------------------------------------------------------

// An empty design; its first recompute has run and its results are installed.
[[nodiscard]] std::unique_ptr<Document> doc_new(std::unique_ptr<StepEvaluator> evaluator);
// A design read from a file, recomputed at once (reusing matching cached outputs). With a hook
// that first recompute already runs in the background, as later ones do.
[[nodiscard]] std::unique_ptr<Document>
doc_from_parts(Recipe recipe, FileStore files, std::unique_ptr<StepEvaluator> evaluator, StepCache step_cache,
               std::optional<std::shared_ptr<const RecomputeHook>> hook = std::nullopt);

// Commit protocol -----------------------------------------------------------------------------

// The tail of a commit once the edited copy differs from the working recipe: the copy becomes
// the working recipe, the previous one goes on the undo stack, redo is emptied, a recompute runs.
void doc_commit_changed(Document& doc, Recipe&& edited);

// Runs an undoable edit. `edit` takes the copy (Recipe&) and returns std::expected<T, E>; its
// error is returned unchanged and leaves recipe and history as they were (a shown preview has
// ended all the same). An edit that changes nothing leaves no history and starts no recompute.
template <class Edit> auto doc_commit(Document& doc, Edit&& edit) -> std::invoke_result_t<Edit, Recipe&>;

// History ---------------------------------------------------------------------------------------

[[nodiscard]] bool doc_undo(Document& doc);
// Undoes up to `count` edits, as many undos would, but recomputes once, for the state reached;
// answers how many were undone.
std::size_t doc_undo_steps(Document& doc, std::size_t count);
[[nodiscard]] bool doc_redo(Document& doc);
// The restored snapshot with the view state of `current` carried over: the active component
// (only if it exists in the snapshot), the hidden components, the variant table, the analyses.
[[nodiscard]] Recipe recipe_carry_view_state(const Recipe& current, Recipe restored);

// Edits of view state (no history, no recompute; applied to the preview base too) ---------------

// Applies `f` to the working recipe and, while a preview is shown, to the preview base.
void doc_edit_view_state(Document& doc, const std::function<void(Recipe&)>& f);
void doc_set_body_visible(Document& doc, BodyId body, bool visible);
void doc_set_body_hole(Document& doc, BodyId body, bool hole);

// Queries ----------------------------------------------------------------------------------------

[[nodiscard]] const Recipe& doc_committed_recipe(const Document& doc);
[[nodiscard]] const Step* recipe_step_by_id(const Document& doc, StepId id);
[[nodiscard]] const Step* recipe_step_by_id(const Recipe& recipe, StepId id);
[[nodiscard]] std::expected<std::size_t, DocError> recipe_step_index(const Recipe& recipe, StepId id);
[[nodiscard]] COutPtr doc_step_result(const Document& doc, StepId id);
[[nodiscard]] StepStatus doc_step_status(const Document& doc, StepId id);
[[nodiscard]] const BodyEntry* doc_body_entry(const Document& doc, BodyId body);
[[nodiscard]] std::optional<StepId> doc_body_step(const Document& doc, BodyId body);
[[nodiscard]] bool doc_body_is_hole(const Document& doc, BodyId body);
[[nodiscard]] std::vector<CompId> doc_component_children(const Document& doc, std::optional<CompId> parent);

// Embedded files ----------------------------------------------------------------------------------

// Stores a mesh file once per content under "stl/" + FNV-1a 64 of the bytes in 16 lower-case
// hexadecimal digits + ".stl" and returns the key. Bytes that differ from those already stored
// under the same key are refused rather than silently replaced by the earlier file. A large file
// goes to a copy in the document's file_copies_folder; when that cannot be made the Czech error
// comes back and the document is left as it was.
[[nodiscard]] std::expected<std::string, std::string> doc_store_stl_file(Document& doc, FileBytes bytes);
// The key under which `doc_store_stl_file` stores these bytes. It touches no document, so a reader
// thread can hash a large file before the store is asked.
[[nodiscard]] std::string doc_stl_file_key(std::span<const std::uint8_t> bytes);
// The same key of the bytes' FNV-1a 64, for bytes hashed chunk by chunk as they are read.
[[nodiscard]] std::string doc_stl_file_key_from_hash(std::uint64_t fnv1a64);
// `doc_store_stl_file` with the key already taken from these bytes by `doc_stl_file_key`.
[[nodiscard]] std::expected<std::string, std::string> doc_store_stl_file(Document& doc, FileBytes bytes,
                                                                         std::string key);
// `doc_store_stl_file` of a content already kept (by a reader thread, so that the copy of a large
// file is not written in the frame that stores it), under the key `doc_stl_file_key` gave its bytes.
[[nodiscard]] std::expected<std::string, std::string>
doc_store_stl_file(Document& doc, std::shared_ptr<const StoredFile> stored, std::string key);
// The whole content of an embedded file, held for as long as the caller keeps it; null when the
// document has no such file or its copy can no longer be read.
[[nodiscard]] std::shared_ptr<const FileBytes> doc_file_bytes(const Document& doc, std::string_view key);

// Recompute control ----------------------------------------------------------------------------------

// Starts a recompute of the working recipe: on a worker thread while a recompute hook is set
// (a job that ends within 150 ms is installed before this returns), else on the calling
// thread with its results installed before this returns. A running job is cancelled first.
void start_background_recompute(Document& doc);
// Installs the running job's results when it has finished, without waiting.
[[nodiscard]] bool doc_poll_recompute(Document& doc);
// Asks the running job to stop; a later poll installs what it sends back.
void doc_cancel_recompute(Document& doc);
// Cancels the running job and installs its reply.
void doc_cancel_and_wait(Document& doc);
// Waits without limit for the running job and installs its results (nothing runs after it).
void doc_wait_recompute(Document& doc);
// Starts the recompute that another document's recompute cancelled (call it when the document
// becomes the active one again); true when one was started.
bool doc_resume_recompute(Document& doc);
// The running job's progress; none when no job runs.
[[nodiscard]] std::optional<JobProgressSnapshot> doc_job_progress(const Document& doc);
void doc_set_recompute_hook(Document& doc, std::optional<std::shared_ptr<const RecomputeHook>> hook);
void doc_install_results(Document& doc, RecomputeOutput results);

// Step editing ----------------------------------------------------------------------------------------

// Inserts a new step at the marker (clamped to the step count) and moves the marker past it.
StepId doc_insert_new_step(Document& doc, std::string name, StepKind kind);
[[nodiscard]] std::expected<void, DocError> doc_replace_step_kind(Document& doc, StepId id, StepKind kind);
[[nodiscard]] std::expected<void, DocError> doc_rename_step(Document& doc, StepId id, std::string name);
[[nodiscard]] std::expected<void, DocError> doc_set_step_suppressed(Document& doc, StepId id,
                                                                    bool suppressed);
// Deletes the step and returns the ids of the steps that used it (in step order).
[[nodiscard]] std::expected<std::vector<StepId>, DocError> doc_delete_step(Document& doc, StepId id);
[[nodiscard]] std::expected<void, DocError> move_step(Document& doc, StepId id, std::size_t target);
void doc_set_marker(Document& doc, std::size_t index);
[[nodiscard]] bool doc_undo_step_creation(Document& doc, StepId id);

// The steps a step depends on: its step references, the steps of the bodies it names and the
// origin steps of its element names, less its own id.
[[nodiscard]] std::set<StepId> step_input_ids(const Step& step);
// Why an input step gives no result, for the step at `current_index`.
[[nodiscard]] std::string input_step_error_text(const std::unordered_map<StepId, std::size_t>& index_of,
                                                const std::vector<Step>& steps, StepId input,
                                                std::size_t current_index,
                                                const std::map<StepId, StepStatus>& statuses);

// Live preview ------------------------------------------------------------------------------------------

struct PreviewClear {};
struct PreviewReplace {
  StepId id = 0;
  StepKind kind;
};
struct PreviewNew {
  StepKind kind;
  std::string name;
};
using PreviewRequest = std::variant<PreviewClear, PreviewReplace, PreviewNew>;

struct PreviewShown {
  bool shown = false;
  StepId id = 0;
  friend bool operator==(const PreviewShown&, const PreviewShown&) = default;
};

// Shows, changes or clears the preview; tells whether one is shown now and of which step.
PreviewShown doc_set_preview(Document& doc, PreviewRequest request);
// Ends a shown preview without recomputing; true when one was shown.
bool doc_end_preview(Document& doc);

// ----------------------------------------------------------------------------------------------------------

template <class Edit> auto doc_commit(Document& doc, Edit&& edit) -> std::invoke_result_t<Edit, Recipe&> {
  if (doc_end_preview(doc))
    start_background_recompute(doc);
  Recipe copy = doc.recipe;
  auto result = std::forward<Edit>(edit)(copy);
  if (!result)
    return result;
  if (copy == doc.recipe)
    return result;
  doc_commit_changed(doc, std::move(copy));
  return result;
}

} // namespace kovra::doc
