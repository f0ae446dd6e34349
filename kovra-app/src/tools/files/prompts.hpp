#pragma once

// The workspace's windows, one frame at a time in a fixed order: the saved-state upkeep of the
// active tab, autosave, the main window's close request (refused while work is unsaved: the
// quit question comes instead), the action that waited for a finished save, the unsaved-changes
// question for closing a tab or quitting, and the recovery prompt after a crash. The questions
// are drawn in the workspace's dialog modal with the move-and-save dialog widgets.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app {

class App;
namespace platform {
struct FrameContext;
struct Fonts;
struct InputFrame;
} // namespace platform

// Shows the application-modal dialog with the identity ("dlg", id): the frame, the header with
// the title and the "x", then the contents, which answer whether the dialog is done (a button
// was clicked). True when the "x" was clicked in this frame, or the modal wants to close (Escape
// or a click outside it). The modal is taken down when it is done, and when it closes unless
// `dismissible` is false (the caller then keeps showing it).
bool show_dialog_modal(const platform::Fonts* fonts, platform::InputFrame* input, std::string_view id,
                       std::string_view title, float content_width, const std::function<bool()>& contents,
                       bool dismissible = true);

// The message of the unsaved-changes question: all unsaved tabs for quitting, the active tab's
// document for closing it.
[[nodiscard]] std::string close_prompt_message(const App& app);

// The update prompt's contents, 320 points wide: title, the version change, the notes (when not
// blank), the hint, "Restartovat a aktualizovat" (enabled only without unsaved work) and
// "Později". The choice (true: restart) is written only when a button is clicked.
void update_prompt_ui(const platform::Fonts* fonts, std::string_view running_version,
                      std::string_view new_version, std::string_view notes, bool any_unsaved,
                      std::optional<bool>& choice);
// One label: the old text and "  ->  " in grey, the new text in blue, in a pill.
void arrow_change_label(const platform::Fonts* fonts, std::string_view old_text, std::string_view new_text);
// The notes in a scrolled area at most 180 points high, 292 wide.
void release_notes_view(const platform::Fonts* fonts, std::string_view notes);

// Fills the web state as if version 0.4.2 had been downloaded and raises the update prompt (the
// scripted run "aktualizace").
void stage_demo_update(App& app);

// Whether the unsaved-changes question, the recovery prompt or the update prompt is up (the view leaves
// Escape to it).
[[nodiscard]] bool workspace_question_up(const App& app);

// The workspace's part of the frame.
void workspace_ui(App& app, platform::FrameContext& frame);

} // namespace kovra::app
