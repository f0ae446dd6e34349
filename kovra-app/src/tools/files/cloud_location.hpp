#pragma once

// A place in the cloud chosen step by step, as the save dialog and the data panel's move dialog
// let the user choose it: the list of projects, a project's root, or a folder some levels down.
// The chooser's box draws the breadcrumb of the place and the places one level below it, and
// reports the one click of the frame as a `LocationEvent`; the caller applies it with
// `apply_listing_event` and lists the new place. Nothing here waits or changes the App.

#include <optional>
#include <vector>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app::platform {
struct Fonts;
}

namespace kovra::app {

// The small turning arc that stands for a list or a job on its way, at the cursor.
void busy_mark();

// Reset drops the project and the folder path; SetProject sets the project (the path stays);
// Truncate keeps the first n folders; Push appends a folder. Every step forgets the folder list,
// so that the new place is listed anew.
void apply_listing_event(CloudTarget& target, const LocationEvent& event);

// The place a listing is asked for: the project and the last folder of the path (none at the
// project's root); none while the list of projects is shown.
[[nodiscard]] std::optional<FolderRef> cloud_target_place(const CloudTarget& target);

// "Projekty" > project > folders, each a link back to its level (the last one too), wrapping onto
// further lines when the row is full; a click puts its event into the slot.
void picker_breadcrumb(const platform::Fonts* fonts, const CloudTarget& target,
                       std::optional<LocationEvent>& slot);

// The chooser's box over the available width: the breadcrumb, a separator and a list at most 200
// points high of the projects (no project chosen) or of the target's subfolders, with a busy mark
// while that list is not there yet. The click of this frame, if any.
[[nodiscard]] std::optional<LocationEvent>
save_dialog_field_row(const platform::Fonts* fonts, const CloudTarget& target,
                      const std::optional<std::vector<ProjectJson>>& projects);

} // namespace kovra::app
