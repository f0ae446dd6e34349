/*
 * Holds the operations on an open document: its recipe, undo and redo history, live preview,
 * stored files and the results of the last recompute. Step edits run through doc_commit, while
 * doc_commit_changed puts an edited recipe in place, files the earlier one in the history and
 * starts a recompute; doc_install_results later replaces the results as one set. While a preview
 * is shown, doc.recipe is the trial recipe and doc.preview_base the committed one, so undo, redo
 * and marker moves end the preview first. History entries are snapshots that share equal steps
 * with a neighbouring entry, which keeps a long history of small edits cheap.
 */
#include "kovra-doc/src/document.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "kovra-core/src/fnv.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/step_packer.hpp"

namespace kovra::doc {

namespace {

// History snapshots ------------------------------------------------------------------------------

// Builds the snapshot of `r`, sharing every step and the rest of the recipe that equal those of
// `near` (a neighbour in the history, usually almost the same recipe).
RecipeSnapshot make_snapshot(Recipe&& r, const RecipeSnapshot* near) {
  // The steps are taken out before the comparison below because a stored `rest` has an empty step
  // list; with steps still in `r` the two would differ and nothing would be shared.
  RecipeSnapshot snap;
  std::vector<Step> steps = std::move(r.steps);
  r.steps.clear();
  if (near && near->rest && *near->rest == r)
    snap.rest = near->rest;
  else
    snap.rest = std::make_shared<const Recipe>(std::move(r));

  snap.steps.reserve(steps.size());
  // Points at the shared pointers inside near->steps, so `near` must stay unchanged while this
  // function runs.
  std::unordered_map<StepId, const std::shared_ptr<const Step>*> by_id;
  bool by_id_built = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& s = steps[i];
    const std::shared_ptr<const Step>* match = nullptr;
    if (near) {
      // Most edits keep positions, so the same index is tried before the id lookup.
      if (i < near->steps.size() && near->steps[i]->id == s.id) {
        match = &near->steps[i];
      } else {
        // The map is built at most once, and only when a step is not at its old index. Inserting
        // one step at the front of 100 shifts them all, and the map then saves a search through
        // the whole list for each.
        if (!by_id_built) {
          by_id.reserve(near->steps.size());
          for (const auto& p : near->steps)
            by_id.emplace(p->id, &p);
          by_id_built = true;
        }
        if (auto it = by_id.find(s.id); it != by_id.end())
          match = it->second;
      }
    }
    // An equal id only finds the candidate. The contents decide, so a step edited in place gets
    // its own copy and the neighbour keeps the old one.
    if (match && **match == s)
      snap.steps.push_back(*match);
    else
      snap.steps.push_back(std::make_shared<const Step>(std::move(s)));
  }
  return snap;
}

void push_undo(Document& doc, Recipe&& previous, const RecipeSnapshot* near) {
  doc.undo.push_back(make_snapshot(std::move(previous), near));
}

// Step edits on a recipe -------------------------------------------------------------------------

StepId insert_new_step_into(Recipe& r, std::string name, StepKind kind) {
  // Ids come from the recipe's own counter, so a recipe restored by undo hands out the same
  // numbers again.
  const StepId id = r.next_id++;
  // The step goes in at the marker, clamped to the list, and the marker moves behind it. With 5
  // steps and marker 2 the new step gets index 2 and the marker becomes 3; with marker 9 it is
  // appended at index 5 and the marker becomes 6.
  const std::size_t at = std::min<std::uint64_t>(r.marker, r.steps.size());
  r.steps.insert(r.steps.begin() + static_cast<std::ptrdiff_t>(at),
                 Step{id, std::move(name), false, std::move(kind), r.active});
  r.marker = at + 1;
  return id;
}

// The pointer leads into r.steps and is invalid once a step is inserted or erased.
Step* find_step(Recipe& r, StepId id) {
  for (auto& s : r.steps)
    if (s.id == id)
      return &s;
  return nullptr;
}

// Looks the step up in the recipe that doc_commit passes in, not in doc.recipe, so that `f`
// changes the recipe being edited. An unknown id makes the edit fail before `f` is called. Callers
// move their arguments inside `f`, so it may run only once.
template <class F> std::expected<void, DocError> edit_step(Document& doc, StepId id, F&& f) {
  return doc_commit(doc, [&](Recipe& r) -> std::expected<void, DocError> {
    Step* s = find_step(r, id);
    if (!s)
      return std::unexpected(DocError::not_found(id));
    f(*s);
    return {};
  });
}

void erase_bodies_of_step(std::set<BodyId>& set, StepId id) {
  std::erase_if(set, [&](const BodyId& b) { return b.step == id; });
}

} // namespace

// -------------------------------------------------------------------------------------------------

Recipe RecipeSnapshot::recipe() const {
  // Copies every shared step back into a plain recipe, so changing the result cannot alter the
  // history. The stored `rest` has no steps, which is why they can simply be appended; a snapshot
  // without `rest` starts from a default recipe.
  Recipe r = rest ? *rest : Recipe{};
  r.steps.reserve(steps.size());
  for (const auto& s : steps)
    r.steps.push_back(*s);
  return r;
}

std::string doc_step_label(const DocError& e) {
  if (const auto* nf = std::get_if<DocError::StepNotFound>(&e.value))
    return fmt::format("Krok {} neexistuje", nf->id);
  return std::get<std::string>(e.value);
}

Document::Document(std::unique_ptr<StepEvaluator> ev)
    : evaluator(std::move(ev)), packer(std::make_shared<StepPacker>()),
      job(std::make_unique<RecomputeJobSlot>()) {
  // The evaluator is a precondition of every document, so a null one ends the program here instead
  // of failing later in a recompute.
  if (!evaluator) {
    std::fputs("dokument bez vyhodnocovače kroků\n", stderr);
    std::abort();
  }
}

Document::~Document() {
  // Done in the destructor body because the members are destroyed right after it, and a job still
  // running could be using them.
  doc_cancel_and_wait(*this);
}

std::unique_ptr<Document> doc_new(std::unique_ptr<StepEvaluator> evaluator) {
  auto doc = std::make_unique<Document>(std::move(evaluator));
  start_background_recompute(*doc);
  return doc;
}

std::unique_ptr<Document> doc_from_parts(Recipe recipe, FileStore files,
                                         std::unique_ptr<StepEvaluator> evaluator, StepCache step_cache,
                                         std::optional<std::shared_ptr<const RecomputeHook>> hook) {
  // All parts are set before the recompute starts, so the first run already finds the files, the
  // step cache and the hook. The undo history starts empty. A hook that is present but holds a
  // null pointer still counts as a hook in the test below.
  auto doc = std::make_unique<Document>(std::move(evaluator));
  doc->recipe = std::move(recipe);
  doc->files = std::move(files);
  doc->step_cache = std::move(step_cache);
  doc->recompute_hook = std::move(hook);
  // Without a background worker the checks are made as the recompute reuses the entries.
  doc->checks_after_next_recompute =
      doc->recompute_hook && std::any_of(doc->step_cache.begin(), doc->step_cache.end(),
                                         [](const auto& entry) { return entry.second.unchecked; });
  start_background_recompute(*doc);
  return doc;
}

void doc_commit_changed(Document& doc, Recipe&& edited) {
  Recipe previous = std::exchange(doc.recipe, std::move(edited));
  // Trimming comes before the push, so the history holds at most kHistoryLimit entries afterwards.
  // It also comes before `near` is taken, since dropping the front entry could otherwise destroy
  // the snapshot that `near` points to.
  while (doc.undo.size() >= kHistoryLimit)
    doc.undo.pop_front();
  const RecipeSnapshot* near = doc.undo.empty() ? nullptr : &doc.undo.back();
  push_undo(doc, std::move(previous), near);
  // The redo entries led on from the recipe that was just replaced, so they no longer apply.
  doc.redo.clear();
  start_background_recompute(doc);
}

bool doc_undo(Document& doc) {
  return doc_undo_steps(doc, 1) == 1;
}

std::size_t doc_undo_steps(Document& doc, std::size_t count) {
  // A preview is dropped first, otherwise the trial recipe would be saved as a redo entry. Its
  // recompute is started here because the loop below may find nothing to undo.
  if (doc_end_preview(doc))
    start_background_recompute(doc);
  std::size_t undone = 0;
  // Stops early when the history runs out: asking for 3 with 2 entries left undoes 2 and returns
  // 2. The recompute is started once after the loop, not for each entry.
  for (; undone < count && !doc.undo.empty(); ++undone) {
    RecipeSnapshot snap = std::move(doc.undo.back());
    doc.undo.pop_back();
    // The view state must be read from doc.recipe before the exchange replaces it.
    Recipe restored = recipe_carry_view_state(doc.recipe, snap.recipe());
    Recipe current = std::exchange(doc.recipe, std::move(restored));
    // The snapshot just taken off the undo list serves as the neighbour, so the redo entry shares
    // its unchanged steps with it. It must therefore outlive this call.
    doc.redo.push_back(make_snapshot(std::move(current), &snap));
  }
  if (undone > 0)
    start_background_recompute(doc);
  return undone;
}

bool doc_redo(Document& doc) {
  // As in undo, the preview ends first, and its recompute is needed even when there is nothing to
  // redo.
  if (doc_end_preview(doc))
    start_background_recompute(doc);
  if (doc.redo.empty())
    return false;
  RecipeSnapshot snap = std::move(doc.redo.back());
  doc.redo.pop_back();
  Recipe restored = recipe_carry_view_state(doc.recipe, snap.recipe());
  Recipe current = std::exchange(doc.recipe, std::move(restored));
  doc.undo.push_back(make_snapshot(std::move(current), &snap));
  start_background_recompute(doc);
  return true;
}

Recipe recipe_carry_view_state(const Recipe& current, Recipe restored) {
  // The active component is kept only if the restored recipe still has it. Undoing the creation of
  // the active component therefore leaves none active instead of an id that points nowhere.
  std::optional<CompId> active;
  if (current.active) {
    for (const auto& c : restored.components)
      if (c.id == *current.active)
        active = c.id;
  }
  restored.active = active;
  // These parts stay as they are now, so undo and redo do not take them back. Everything else,
  // including the marker and the id counter, comes from the restored recipe.
  restored.hidden_comps = current.hidden_comps;
  restored.variants.params = current.variants.params;
  restored.variants.rows = current.variants.rows;
  restored.analyses = current.analyses;
  return restored;
}

// Changes the recipe without a history entry or a recompute. During a preview `f` runs twice, on
// the trial recipe and on the committed one, because the change would otherwise vanish when the
// preview ends. `f` must therefore give the same result on a second call and must not move from
// its captures.
void doc_edit_view_state(Document& doc, const std::function<void(Recipe&)>& f) {
  f(doc.recipe);
  if (doc.preview_base)
    f(*doc.preview_base);
}

void doc_set_body_visible(Document& doc, BodyId body, bool visible) {
  doc_edit_view_state(doc, [&](Recipe& r) {
    if (visible)
      r.hidden.erase(body);
    else
      r.hidden.insert(body);
  });
}

void doc_set_body_hole(Document& doc, BodyId body, bool hole) {
  doc_edit_view_state(doc, [&](Recipe& r) {
    if (hole)
      r.holes.insert(body);
    else
      r.holes.erase(body);
  });
}

// The returned reference points into the document and changes meaning when a preview starts or
// ends, so it should not be kept across such a call.
const Recipe& doc_committed_recipe(const Document& doc) {
  return doc.preview_base ? *doc.preview_base : doc.recipe;
}

const Step* recipe_step_by_id(const Recipe& recipe, StepId id) {
  for (const auto& s : recipe.steps)
    if (s.id == id)
      return &s;
  return nullptr;
}
const Step* recipe_step_by_id(const Document& doc, StepId id) {
  return recipe_step_by_id(doc.recipe, id);
}

std::expected<std::size_t, DocError> recipe_step_index(const Recipe& recipe, StepId id) {
  for (std::size_t i = 0; i < recipe.steps.size(); ++i)
    if (recipe.steps[i].id == id)
      return i;
  return std::unexpected(DocError::not_found(id));
}

COutPtr doc_step_result(const Document& doc, StepId id) {
  auto it = doc.step_outputs.find(id);
  return it == doc.step_outputs.end() ? nullptr : it->second;
}

// A step without a recorded status is reported as done, so this alone does not prove that the step
// was evaluated; doc_step_result tells whether there is an output.
StepStatus doc_step_status(const Document& doc, StepId id) {
  auto it = doc.step_status.find(id);
  return it == doc.step_status.end() ? StepStatus::done() : it->second;
}

// The pointer leads into doc.bodies, which doc_install_results replaces, so it must not be kept
// across a finished recompute.
const BodyEntry* doc_body_entry(const Document& doc, BodyId body) {
  auto it = doc.bodies.find(body);
  return it == doc.bodies.end() ? nullptr : &it->second;
}

std::optional<StepId> doc_body_step(const Document& doc, BodyId body) {
  const BodyEntry* e = doc_body_entry(doc, body);
  if (!e)
    return std::nullopt;
  return e->step;
}

bool doc_body_is_hole(const Document& doc, BodyId body) {
  return doc.recipe.holes.contains(body);
}

// Reads the committed recipe, so a preview does not affect the answer. An empty `parent` lists the
// components that have no parent.
std::vector<CompId> doc_component_children(const Document& doc, std::optional<CompId> parent) {
  std::vector<CompId> out;
  for (const auto& c : doc_committed_recipe(doc).components)
    if (c.parent == parent)
      out.push_back(c.id);
  return out;
}

std::string doc_stl_file_key(std::span<const std::uint8_t> bytes) {
  return doc_stl_file_key_from_hash(core::fnv1a64(bytes));
}

std::string doc_stl_file_key_from_hash(std::uint64_t fnv1a64) {
  // hex16 writes into this buffer, which has to live until the text is formatted. The hash 0x1a
  // gives "stl/000000000000001a.stl".
  char buf[16];
  return fmt::format("stl/{}.stl", core::hex16(fnv1a64, buf));
}

std::expected<std::string, std::string> doc_store_stl_file(Document& doc, FileBytes bytes) {
  // The key is computed in a statement of its own because the bytes are moved in the next one, and
  // the order in which call arguments are evaluated is not fixed.
  std::string key = doc_stl_file_key(bytes);
  return doc_store_stl_file(doc, std::move(bytes), std::move(key));
}

std::expected<std::string, std::string> doc_store_stl_file(Document& doc, FileBytes bytes, std::string key) {
  // Different files can share a 64-bit hash, so an existing key is accepted only when the contents
  // are equal; an entry without a file counts as a conflict. Storing the same file again returns
  // the key and keeps the first copy.
  if (auto it = doc.files.find(key); it != doc.files.end()) {
    if (!it->second || !it->second->same_content(bytes))
      return std::unexpected(
          fmt::format("Uložení souboru: v dokumentu už je jiný soubor se stejným klíčem {}", key));
    return key;
  }
  // The entry is added only after the bytes have been kept, so a failure leaves doc.files
  // unchanged. Stored files are not part of the recipe, so undoing the step that uses one does not
  // remove it.
  auto stored = StoredFile::keep(std::move(bytes), doc.file_copies_folder);
  if (!stored)
    return std::unexpected(std::move(stored.error()));
  doc.files.emplace(key, std::move(*stored));
  return key;
}

// Takes over a file that is already stored, without copying its bytes. The rules for an existing
// key are the same as for raw bytes.
std::expected<std::string, std::string>
doc_store_stl_file(Document& doc, std::shared_ptr<const StoredFile> stored, std::string key) {
  if (!stored)
    return std::unexpected(std::string("Uložení souboru: soubor chybí"));
  if (auto it = doc.files.find(key); it != doc.files.end()) {
    if (!it->second || !it->second->same_content(*stored))
      return std::unexpected(
          fmt::format("Uložení souboru: v dokumentu už je jiný soubor se stejným klíčem {}", key));
    return key;
  }
  doc.files.emplace(key, std::move(stored));
  return key;
}

// Null stands both for an unknown key and for an entry without a file.
std::shared_ptr<const FileBytes> doc_file_bytes(const Document& doc, std::string_view key) {
  auto it = doc.files.find(key);
  if (it == doc.files.end() || !it->second)
    return nullptr;
  return it->second->bytes();
}

void start_background_recompute(Document& doc) {
  start_background_recompute(doc, *doc.job);
}
bool doc_poll_recompute(Document& doc) {
  // A wait of 0 makes this a plain check that a window can repeat; doc_wait_recompute makes the
  // same call with kWaitForever.
  return recompute_poll(doc, *doc.job, 0);
}
void doc_cancel_recompute(Document& doc) {
  recompute_cancel(*doc.job);
}
void doc_cancel_and_wait(Document& doc) {
  recompute_cancel_and_wait(doc, *doc.job);
}
void doc_wait_recompute(Document& doc) {
  // The checks that follow an opened design's first recompute are a job of their own.
  while (doc.job->job)
    (void)recompute_poll(doc, *doc.job, kWaitForever);
}
bool doc_resume_recompute(Document& doc) {
  // Starts a new run only if the last one was marked as interrupted; false means that nothing was
  // started.
  if (!doc.recompute_interrupted)
    return false;
  start_background_recompute(doc, *doc.job);
  return true;
}
std::optional<JobProgressSnapshot> doc_job_progress(const Document& doc) {
  return doc_job_progress(*doc.job);
}

void doc_set_recompute_hook(Document& doc, std::optional<std::shared_ptr<const RecomputeHook>> hook) {
  doc_wait_recompute(doc); // the running job finishes: its results stay valid
  doc.recompute_hook = std::move(hook);
}

// Replaces the results of one recompute together, so that statuses, bodies and outputs belong to
// the same run. The step cache is not touched here.
void doc_install_results(Document& doc, RecomputeOutput results) {
  doc.evaluated_steps = std::move(results.evaluated_steps);
  doc.reused_steps = std::move(results.reused_steps);
  doc.params = std::move(results.params);
  doc.step_status = std::move(results.step_status);
  doc.step_fingerprints = std::move(results.step_fingerprints);
  doc.bodies = std::move(results.bodies);
  doc.step_outputs = std::move(results.step_outputs);
}

// Step editing ------------------------------------------------------------------------------------

StepId doc_insert_new_step(Document& doc, std::string name, StepKind kind) {
  auto r = doc_commit(doc, [&](Recipe& copy) -> std::expected<StepId, DocError> {
    return insert_new_step_into(copy, std::move(name), std::move(kind));
  });
  // The edit above has no failing path, which is why the result is read without a check.
  return *r;
}

std::expected<void, DocError> doc_replace_step_kind(Document& doc, StepId id, StepKind kind) {
  return edit_step(doc, id, [&](Step& s) { s.kind = std::move(kind); });
}

std::expected<void, DocError> doc_rename_step(Document& doc, StepId id, std::string name) {
  return edit_step(doc, id, [&](Step& s) { s.name = std::move(name); });
}

std::expected<void, DocError> doc_set_step_suppressed(Document& doc, StepId id, bool suppressed) {
  return edit_step(doc, id, [&](Step& s) { s.suppressed = suppressed; });
}

std::expected<std::vector<StepId>, DocError> doc_delete_step(Document& doc, StepId id) {
  // Collected before the deletion for the caller to report. These steps stay in the recipe with
  // references to the missing step, and input_step_error_text has a message for that case.
  std::vector<StepId> dependants;
  for (const auto& s : doc.recipe.steps)
    if (s.id != id && step_input_ids(s).contains(id))
      dependants.push_back(s.id);
  auto r = doc_commit(doc, [&](Recipe& copy) -> std::expected<void, DocError> {
    auto idx = recipe_step_index(copy, id);
    if (!idx)
      return std::unexpected(idx.error());
    copy.steps.erase(copy.steps.begin() + static_cast<std::ptrdiff_t>(*idx));
    // Keeps the same remaining steps in front of the marker. With marker 3, deleting index 1 gives
    // marker 2, while deleting index 3 leaves it at 3.
    if (*idx < copy.marker)
      --copy.marker;
    // Bodies are identified by the step that made them, so every set and map keyed by body is
    // cleared of this step, or it would keep entries for bodies that cannot come back.
    erase_bodies_of_step(copy.hidden, id);
    erase_bodies_of_step(copy.holes, id);
    std::erase_if(copy.materials, [&](const auto& p) { return p.first.step == id; });
    std::erase_if(copy.appearances, [&](const auto& p) { return p.first.step == id; });
    std::erase_if(copy.face_appearances, [&](const auto& p) { return p.first.body.step == id; });
    return {};
  });
  if (!r)
    return std::unexpected(r.error());
  return dependants;
}

// `target` is the index the step has after the move, counted with the step already taken out.
// Moving index 0 of A, B, C, D to 2 gives B, C, A, D. The marker keeps its number, so the step may
// cross it.
std::expected<void, DocError> move_step(Document& doc, StepId id, std::size_t target) {
  return doc_commit(doc, [&](Recipe& copy) -> std::expected<void, DocError> {
    auto idx = recipe_step_index(copy, id);
    if (!idx)
      return std::unexpected(idx.error());
    // The subtraction cannot wrap around, because a found index means that the list has at least
    // one step.
    target = std::min(target, copy.steps.size() - 1);
    Step moved = std::move(copy.steps[*idx]);
    copy.steps.erase(copy.steps.begin() + static_cast<std::ptrdiff_t>(*idx));
    copy.steps.insert(copy.steps.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    const Step& m = copy.steps[target];
    // Built after the move, so the checks below see the new order. Only pairs that include the
    // moved step are checked, as the others keep their relative order.
    std::unordered_map<StepId, std::size_t> index_of;
    index_of.reserve(copy.steps.size());
    for (std::size_t i = 0; i < copy.steps.size(); ++i)
      index_of.emplace(copy.steps[i].id, i);
    for (StepId input : step_input_ids(m)) {
      auto it = index_of.find(input);
      // An input that is no longer in the recipe does not block the move; only one that now comes
      // later does.
      if (it != index_of.end() && it->second > target)
        return std::unexpected(DocError::message(fmt::format("Krok '{}' nelze přesunout před svůj vstup '{}'",
                                                             m.name, copy.steps[it->second].name)));
    }
    // The opposite direction: no step now in front of the moved one may use it. If B uses A,
    // moving A behind B is refused here.
    for (std::size_t j = 0; j < target; ++j) {
      if (step_input_ids(copy.steps[j]).contains(m.id))
        return std::unexpected(DocError::message(fmt::format(
            "Krok '{}' nelze přesunout za krok '{}', který na něm závisí", m.name, copy.steps[j].name)));
    }
    return {};
  });
}

void doc_set_marker(Document& doc, std::size_t index) {
  // The preview must end before the clamp, since a previewed new step makes the list one longer
  // than the committed one. Moving the marker makes no history entry.
  const bool ended = doc_end_preview(doc);
  const std::uint64_t m = std::min<std::uint64_t>(index, doc.recipe.steps.size());
  if (m == doc.recipe.marker) {
    // The marker has not moved, but the recipe changed if a preview was dropped, so the results
    // still need a recompute.
    if (ended)
      start_background_recompute(doc);
    return;
  }
  doc.recipe.marker = m;
  start_background_recompute(doc);
}

bool doc_undo_step_creation(Document& doc, StepId id) {
  if (doc_end_preview(doc))
    start_background_recompute(doc);
  if (!recipe_step_by_id(doc.recipe, id))
    return false;
  if (doc.undo.empty())
    return false;
  // If the newest undo entry already has the step, the last change was not its creation, and
  // undoing would take back something else.
  for (const auto& s : doc.undo.back().steps)
    if (s->id == id)
      return false;
  if (!doc_undo(doc))
    return false;
  // Drops the redo entry that doc_undo has just pushed, so the withdrawn step cannot be brought
  // back by redo.
  doc.redo.pop_back();
  return true;
}

// Joins direct step references, the steps that made the referenced bodies and the referenced
// identifiers into one set without duplicates. The step's own id is removed, so a reference to
// itself does not count as an input.
std::set<StepId> step_input_ids(const Step& step) {
  const CollectedRefs refs = step_collect_refs(step);
  std::set<StepId> out(refs.step_refs.begin(), refs.step_refs.end());
  for (BodyId b : refs.body_refs)
    out.insert(b.step);
  out.insert(refs.idents.begin(), refs.idents.end());
  out.erase(step.id);
  return out;
}

std::string input_step_error_text(const std::unordered_map<StepId, std::size_t>& index_of,
                                  const std::vector<Step>& steps, StepId input, std::size_t current_index,
                                  const std::map<StepId, StepStatus>& statuses) {
  // The first matching cause wins, from a missing step down to one that merely has no result.
  // `index_of` must belong to `steps`, because its index is used unchecked. The position test
  // includes equality, so a step that names itself is also reported as not coming earlier.
  auto it = index_of.find(input);
  if (it == index_of.end())
    return fmt::format("Vstupní krok {} neexistuje (smazaný)", input);
  const Step& s = steps[it->second];
  if (it->second >= current_index)
    return fmt::format("Vstupní krok '{}' je až za tímto krokem", s.name);
  if (s.suppressed)
    return fmt::format("Vstupní krok '{}' je potlačený", s.name);
  auto st = statuses.find(input);
  if (st != statuses.end() && st->second.kind == StepStatus::Kind::Error)
    return fmt::format("Vstupní krok '{}' má chybu", s.name);
  return fmt::format("Vstupní krok '{}' nemá výsledek", s.name);
}

// Live preview ------------------------------------------------------------------------------------

bool doc_end_preview(Document& doc) {
  // Puts the committed recipe back but starts no recompute. True tells the caller that the recipe
  // was replaced and that it has to start one, perhaps after further changes.
  doc.preview_step.reset();
  if (!doc.preview_base)
    return false;
  doc.recipe = std::move(*doc.preview_base);
  doc.preview_base.reset();
  return true;
}

PreviewShown doc_set_preview(Document& doc, PreviewRequest request) {
  // Each preview is built on the committed recipe, so previews do not stack: dragging a value
  // through 1, 2 and 3 replaces the trial each time.
  const bool ended = doc_end_preview(doc);
  if (std::holds_alternative<PreviewClear>(request)) {
    if (ended)
      start_background_recompute(doc);
    return {};
  }
  Recipe copy = doc.recipe;
  StepId id = 0;
  if (auto* rep = std::get_if<PreviewReplace>(&request)) {
    Step* s = find_step(copy, rep->id);
    if (!s) {
      // The earlier preview is already gone at this point, so its results must be recomputed
      // although the new one cannot be shown.
      if (ended)
        start_background_recompute(doc);
      return {false, rep->id};
    }
    s->kind = std::move(rep->kind);
    id = rep->id;
  } else {
    auto& nw = std::get<PreviewNew>(request);
    // The id is taken from the trial copy's counter only. If the committed counter is 7, the
    // previewed step gets 7, and a step inserted after the preview ends gets 7 as well.
    id = insert_new_step_into(copy, std::move(nw.name), std::move(nw.kind));
  }
  // The committed recipe moves into preview_base in the same step that installs the trial one. No
  // undo entry is made, so an abandoned preview leaves no trace in the history.
  doc.preview_base = std::exchange(doc.recipe, std::move(copy));
  doc.preview_step = id;
  start_background_recompute(doc);
  return {true, id};
}

} // namespace kovra::doc
