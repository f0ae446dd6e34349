#pragma once

// The data panel's one modal dialog at a time: a new project, a new folder, a new name, moving an
// item to the trash or to another folder. The body edits the dialog's own fields and reports what
// the user did in the frame; the panel's frame carries it out (requests.hpp).

#include <optional>
#include <string>
#include <vector>

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-app/src/tools/files/data_panel/requests.hpp"

namespace kovra::app {

class App;
namespace platform {
struct Fonts;
struct FrameContext;
} // namespace platform

// The window title of each dialog kind.
[[nodiscard]] std::string_view panel_dialog_title(const PanelDialog& dialog);

// The body by kind: the name field with "OK" and "Zrušit" (OK only for a name that is not blank),
// the trash question with "Ano, do koše", or the destination picker with "Přesunout sem" (only
// once a project is chosen). The confirm and cancel flags and the picker's step of this frame.
[[nodiscard]] DialogOutcome panel_dialog_content(const platform::Fonts* fonts, PanelDialog& dialog,
                                                 const std::optional<std::vector<ProjectJson>>& projects);

// Shows the open dialog for one frame (the modal "data", 360 points wide) and applies its answer.
void data_panel_dialog_step(App& app, platform::FrameContext& frame);

} // namespace kovra::app
