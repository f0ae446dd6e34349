#pragma once

// The cloud data panel's logic of one frame, run every frame whether the panel is shown or not:
// it follows the signed-in account, loads the project list when the panel is shown, applies the
// replies its jobs sent (listings for the panel and for the folder choosers of the dialogs, saves,
// downloads), starts the preview fetches, advances the pending cloud save (the window's picture
// for the preview, then the save job) and asks for frames while work is outstanding. Replies that
// no longer fit the state are dropped; only their counters come down.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

class App;
namespace platform {
struct FrameContext;
}

void data_panel_ui(App& app, platform::FrameContext& frame);

// Starts the cloud save of the document file at path: as a new version of the linked cloud file,
// or as a new cloud file at the destination. The save waits a few frames for the window's
// picture; a pending save that was there is replaced.
void begin_cloud_upload(App& app, const std::filesystem::path& path, std::optional<FileLink> link,
                        std::optional<std::pair<FolderRef, std::string>> destination);

// The frames a pending save waits for the window's picture before it goes without one.
inline constexpr std::uint32_t kPreviewWaitFrames = 61;

} // namespace kovra::app
