#pragma once

// The shell's edits of the active document: a new step, a changed step written over its old
// kind, undo and redo, each followed by a refresh of the view caches and a report in the status
// line. New steps are named here. Only a real document is changed; the demo document refuses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-doc/src/steps.hpp"

namespace kovra::app {

class App;

// The status line: one message at a time, info or warning, each also written to the log under
// `kovra_app::app::doc` at its level.
void doc_status(App& app, std::string text);
void doc_status_str(App& app, std::string_view text);
void doc_status_warn(App& app, std::string text);
void doc_status_warn_str(App& app, std::string_view text);
// On the demo document: the warning "·: jen ve skutečném dokumentu" with the word, and true.
bool refused_on_demo(App& app, std::string_view word);

// The name of a new step of `kind` made by the tool with `label`: the label directly followed by
// one more than the larger of the number of committed steps of that kind and the largest number
// that follows the label (or the label without diacritics) in any committed step's name.
[[nodiscard]] std::string new_step_name(const App& app, std::string_view label, const doc::StepKind& kind);

// Inserts a new step named by new_step_name at the timeline marker (with undo and a recompute),
// clears the selection, refreshes the caches and reports the step. None on the demo document.
std::optional<std::uint64_t> doc_add_step(App& app, std::string_view label, doc::StepKind kind);

// Writes `kind` over the step with `id`: in place (no undo entry; a sketch session writing its
// step back) or as an ordinary edit with undo. Reports the step, or "·: ·" when it is gone.
void doc_update_step(App& app, std::uint64_t id, doc::StepKind kind, bool in_place);

// Undo (true) or redo (false): "Zpět" / "Znovu", or "·: není co vrátit" when there was nothing.
void doc_undo_redo(App& app, bool undo);

} // namespace kovra::app
