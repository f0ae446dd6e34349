/*
 * Gives each thread its own collector slot and rewrite slot, and forwards the free functions used
 * by writers and readers to the calling thread's context. Writers report values through the note
 * functions, which append copies to the installed lists or do nothing without them. Readers pass
 * expression texts through the hook, which returns them unchanged when no callback is installed.
 * Both slots change by swapping, so the caller gets the earlier content and can put it back
 * afterwards.
 */
#include "kovra-doc/src/refs_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kovra::doc {

namespace {

[[noreturn]] void refs_fatal(const char* text) {
  std::fprintf(stderr, "kontext odkazů: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

// Trivially destructible, so it stays readable while the thread's other storage goes away.
thread_local bool t_torn_down = false;

// The destructor body runs before `context` is destroyed, so the flag is already set when the
// lists and the callback go. A use of the context from their destructors then ends in the fatal
// message.
struct ContextHolder {
  RefsContext context;
  ContextHolder() = default;
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;
  ~ContextHolder() { t_torn_down = true; }
};

// Marks a slot in use for the lifetime of the guard.
class InUse {
public:
  InUse(bool& mark, const char* busy_text) : mark_(mark) {
    // A busy mark ends the program here, so the destructor only ever clears a mark that its own
    // guard set.
    if (mark_)
      refs_fatal(busy_text);
    mark_ = true;
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  ~InUse() { mark_ = false; }

private:
  bool& mark_;
};

constexpr const char* kCollectorBusy = "sběrač odkazů je právě používán";
constexpr const char* kHookBusy = "přepis výrazů je právě používán";

} // namespace

RefsContext& refs_context() {
  if (t_torn_down)
    refs_fatal("použit při ukončování vlákna nebo po něm");
  thread_local ContextHolder holder;
  if (t_torn_down)
    refs_fatal("použit při ukončování vlákna nebo po něm");
  return holder.context;
}

template <class F> void RefsContext::with_collector(F&& f) {
  if (!collector_)
    return;
  InUse guard(collector_in_use_, kCollectorBusy);
  f(*collector_);
}

std::optional<CollectedRefs> RefsContext::swap_collector(std::optional<CollectedRefs> next) {
  InUse guard(collector_in_use_, kCollectorBusy);
  std::swap(collector_, next);
  return next;
}

void RefsContext::note_step_ref(StepId id) {
  with_collector([&](CollectedRefs& c) { c.step_refs.push_back(id); });
}
void RefsContext::note_body(BodyId id) {
  with_collector([&](CollectedRefs& c) { c.body_refs.push_back(id); });
}
void RefsContext::note_expr(std::string_view text) {
  with_collector([&](CollectedRefs& c) { c.exprs.emplace_back(text); });
}
void RefsContext::note_file(std::string_view text) {
  with_collector([&](CollectedRefs& c) { c.files.emplace_back(text); });
}
void RefsContext::note_ident(StepId id) {
  with_collector([&](CollectedRefs& c) { c.idents.push_back(id); });
}

std::optional<RewriteCallback> RefsContext::set_hook(std::optional<RewriteCallback> next) {
  InUse guard(hook_in_use_, kHookBusy);
  std::swap(hook_, next);
  return next;
}

std::string RefsContext::hook_string(std::string text) {
  // The mark stays set while the callback runs and is cleared by unwinding if it throws, so later
  // reads on the thread still work.
  InUse guard(hook_in_use_, kHookBusy);
  if (!hook_)
    return text;
  return (*hook_)(std::move(text));
}

std::optional<CollectedRefs> refs_swap_collector(std::optional<CollectedRefs> next) {
  return refs_context().swap_collector(std::move(next));
}

void refs_note_string(std::string_view text) {
  refs_context().note_expr(text);
}
// Records a file name only; the rewrite slot is not consulted.
void refs_hook_string_b(std::string_view text) {
  refs_context().note_file(text);
}

void refs_note_id(StepId id, core::JsonTextWriter& out) {
  refs_context().note_ident(id);
  out.u64(id);
}
// Writes the same number as refs_note_id but records it in another list: id 7 lands in step_refs
// here and in idents there.
void refs_note_id_value(StepId id, core::JsonTextWriter& out) {
  refs_context().note_step_ref(id);
  out.u64(id);
}

nlohmann::json refs_note_body_id(BodyId id) {
  refs_context().note_body(id);
  nlohmann::json a = nlohmann::json::array();
  a.get_ref<nlohmann::json::array_t&>().reserve(2);
  // The casts make both elements unsigned numbers in the tree.
  a.push_back(static_cast<std::uint64_t>(id.step));
  a.push_back(static_cast<std::uint64_t>(id.index));
  return a;
}

void refs_note_body_id_text(BodyId id, core::JsonTextWriter& out) {
  refs_context().note_body(id);
  out.begin_array();
  out.u64(id.step);
  out.u64(id.index);
  out.end_array();
}
void refs_note_body_id_b(BodyId id, core::JsonTextWriter& out) {
  refs_note_body_id_text(id, out);
}

void refs_note_ident(StepId id) {
  refs_context().note_ident(id);
}
void refs_note_step_ref(StepId id) {
  refs_context().note_step_ref(id);
}

std::string refs_hook_string(std::string text) {
  return refs_context().hook_string(std::move(text));
}

std::optional<RewriteCallback> refs_set_hook(std::optional<RewriteCallback> callback) {
  return refs_context().set_hook(std::move(callback));
}

} // namespace kovra::doc
