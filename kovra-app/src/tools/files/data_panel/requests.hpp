#pragma once

// The request half of the cloud data panel: what the panel's views queued in `actions` is
// applied here, once a frame on the UI thread, in queue order; the panel's dialogs are carried
// out when the user confirms them. Everything that reaches the network is a job (jobs.hpp);
// nothing here waits. Jobs are started only for a signed-in account (the starters drop the
// request otherwise).

#include <filesystem>
#include <optional>
#include <string>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

class App;

// The panel's current place: the open project and the last folder of the path (none at the
// project's root); none without an open project.
[[nodiscard]] std::optional<FolderRef> current_panel_place(const DataPanel& panel);

// Takes the whole queue (it is left empty) and applies each action in order. Actions queued while
// they are applied (a created project's opening) wait for the next frame.
void apply_panel_actions(App& app);
void apply_panel_action(App& app, DataPanelAction action);

// The cloud name of a picked local file: its last component as text (bytes that are not UTF-8
// shown as U+FFFD), "Návrh" for a path without one.
[[nodiscard]] std::string upload_name(const std::filesystem::path& picked);

// What the panel's dialog reported in one frame: the buttons, the window's close request and, for
// the move dialog, a step of its folder chooser.
struct DialogOutcome {
  bool confirm = false;
  bool cancel = false;
  bool close = false;
  std::optional<LocationEvent> event;
};

// One frame's answer of the dialog that was taken out of `dialog`: a chooser step moves the move
// dialog's place and lists it (the buttons wait for the next frame); a confirmation carries the
// dialog out; cancel or close discards it; otherwise it goes back into `dialog`.
void apply_dialog_outcome(App& app, PanelDialog dialog, const DialogOutcome& outcome);
// Starts the job of a confirmed dialog.
void carry_out_dialog(App& app, PanelDialog dialog);

} // namespace kovra::app
