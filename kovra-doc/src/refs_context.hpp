#pragma once

// The per-thread reference context of the document model.
//
// Two independent slots per thread:
//   - the collector slot: nothing, or one CollectedRefs. While lists are installed, every
//     field writer that writes a referring value (in any output form) appends a copy of it;
//   - the rewrite slot: nothing, or one rewrite callback. While one is installed, the readers
//     hand every expression text they read to it and keep what it returns.
// Each slot carries an in-use mark for the duration of every operation on it; an operation
// that finds its slot in use is a broken invariant and ends the program (it can only happen
// when a rewrite callback itself reads step records or installs a callback). Using the
// context while the thread's storage is torn down, or afterwards, ends the program too.
//
// The writers call the note operations (refs_note_*); the document model collects with
// refs_swap_collector and rewrites with refs_set_hook / refs_hook_string.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kovra-core/src/json_text.hpp"
#include "kovra-doc/src/describe.hpp"

namespace kovra::doc {

// What one collection recorded, five lists in this order.
struct CollectedRefs {
  std::vector<StepId> step_refs;  // a step reference: another step whose result is used
  std::vector<BodyId> body_refs;  // a body reference
  std::vector<std::string> exprs; // an expression text, in write order, repeats kept
  std::vector<std::string> files; // an embedded-file name
  std::vector<StepId> idents;     // an identifier: a step named, not used (face origins, Step::id)

  // The document model's names of the same lists.
  std::vector<std::string>& expr_texts() noexcept { return exprs; }
  const std::vector<std::string>& expr_texts() const noexcept { return exprs; }
  std::vector<std::string>& file_names() noexcept { return files; }
  const std::vector<std::string>& file_names() const noexcept { return files; }
  std::vector<StepId>& origin_steps() noexcept { return idents; }
  const std::vector<StepId>& origin_steps() const noexcept { return idents; }

  friend bool operator==(const CollectedRefs&, const CollectedRefs&) = default;
};

// A rewrite callback: takes an expression text and returns the text to use instead. It may
// carry state; it is called once for every expression text read.
using RewriteCallback = std::move_only_function<std::string(std::string)>;

// The context of one thread. Obtained through refs_context(); never shared between threads.
class RefsContext {
public:
  RefsContext() = default;
  RefsContext(const RefsContext&) = delete;
  RefsContext& operator=(const RefsContext&) = delete;

  // Collector slot -------------------------------------------------------------------------
  // Whether lists are installed (the only look a hook makes when nothing is collected).
  [[nodiscard]] bool collecting() const noexcept { return collector_.has_value(); }
  // Puts `next` into the slot and returns what it held.
  std::optional<CollectedRefs> swap_collector(std::optional<CollectedRefs> next);

  void note_step_ref(StepId id);
  void note_body(BodyId id);
  void note_expr(std::string_view text);
  void note_file(std::string_view text);
  void note_ident(StepId id);

  // Rewrite slot ---------------------------------------------------------------------------
  [[nodiscard]] bool has_hook() const noexcept { return hook_.has_value(); }
  // Installs `next` (or nothing) and returns the callback that was installed (or nothing).
  std::optional<RewriteCallback> set_hook(std::optional<RewriteCallback> next);
  // The installed callback's result for `text`, or `text` unchanged when none is installed.
  std::string hook_string(std::string text);

private:
  template <class F> void with_collector(F&& f);

  std::optional<CollectedRefs> collector_;
  bool collector_in_use_ = false;
  std::optional<RewriteCallback> hook_;
  bool hook_in_use_ = false;
};

// The calling thread's context, created empty on first use and released at thread end.
[[nodiscard]] RefsContext& refs_context();

// Collector slot operations of the document model.
std::optional<CollectedRefs> refs_swap_collector(std::optional<CollectedRefs> next);

// Hooks of the writers. Each records only while lists are installed on the calling thread;
// recording never changes what is written.
// An expression text (the caller writes the string itself).
void refs_note_string(std::string_view text);
// An embedded-file name (the caller writes the string itself).
void refs_hook_string_b(std::string_view text);
inline void refs_note_file_name(std::string_view text) {
  refs_hook_string_b(text);
}
// An identifier, written as an unsigned number.
void refs_note_id(StepId id, core::JsonTextWriter& out);
// A step reference, written as an unsigned number.
void refs_note_id_value(StepId id, core::JsonTextWriter& out);
// A body reference as a value tree [step, index] of unsigned numbers.
[[nodiscard]] nlohmann::json refs_note_body_id(BodyId id);
// A body reference written as the array [step, index] in the writer's layout (compact or
// indented: the writer lays the two numbers out).
void refs_note_body_id_text(BodyId id, core::JsonTextWriter& out);
void refs_note_body_id_b(BodyId id, core::JsonTextWriter& out);
// Recording alone, for the value-tree writers of identifiers and step references.
void refs_note_ident(StepId id);
void refs_note_step_ref(StepId id);

// Rewrite slot operations.
// What the installed callback makes of an expression text just read (the text unchanged when
// none is installed). The readers call it for expression texts and for nothing else.
[[nodiscard]] std::string refs_hook_string(std::string text);
// Installs a callback (or none) and returns the earlier one (or none).
std::optional<RewriteCallback> refs_set_hook(std::optional<RewriteCallback> callback);
inline std::optional<RewriteCallback> refs_set_rewrite_callback(std::optional<RewriteCallback> callback) {
  return refs_set_hook(std::move(callback));
}

} // namespace kovra::doc
