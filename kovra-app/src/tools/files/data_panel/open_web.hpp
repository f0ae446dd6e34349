#pragma once

// How a design travels between the user's document and the cloud, as the menu, the panel and a
// web link start it: saving the active document as a new version of its linked cloud file (or
// choosing a place for an unlinked one), downloading a version into the local mirror and opening
// it, and opening the file a "kovra://" link names. Every entry runs on the UI thread and
// starts jobs (jobs.hpp); the panel's frame applies their replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

class App;

// "Uložit do cloudu": refused while signed out, for the demo document and while another cloud
// save is pending or running; an unlinked or never saved design opens the save dialog on the
// cloud; a linked one is saved to its file and goes up as a new version of its cloud file.
void save_to_cloud_action(App& app);

// Opens version `version` (none: the latest) of the cloud file: a local copy that is already open
// in a tab only gets its tab; otherwise the version is downloaded into its mirror path (a local
// copy with changes not in the cloud is kept and opened instead) and opened in a tab.
void download_and_open(App& app, const CloudFile& file, std::optional<std::uint64_t> version,
                       std::string_view project_name);

// The file a web link names, looked up in the signed-in user's cloud and then opened as above.
void open_from_web_link(App& app, const std::string& file, std::optional<std::uint64_t> version);

} // namespace kovra::app
