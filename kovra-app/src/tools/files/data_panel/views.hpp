#pragma once

// What the cloud data panel shows at the left of the window: its header, the signed-out view,
// the list of projects, and a project with its toolbar, breadcrumb, folder and file rows, their
// menus and the version list of one file. The views read the panel's state and turn clicks into
// DataPanelActions, which are appended to `actions` at the end of the frame (the panel's frame
// applies them); they change nothing else and start no job.

#include <vector>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

class App;
namespace platform {
struct Fonts;
}

// The whole panel content into the current window (the side panel "data_panel").
void data_panel_body(App& app, const platform::Fonts* fonts);

// The second line of a file row: "V·  ·" with the latest version and how long ago the file
// changed, "bez verze" without a version.
[[nodiscard]] std::string file_row_second_line(const CloudFile& file);
// The label of a version row: "V·", with " (poslední)" for the file's latest version.
[[nodiscard]] std::string version_label(const CloudFile& file, const CloudVersion& version);

} // namespace kovra::app
