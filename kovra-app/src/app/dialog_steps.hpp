#pragma once

// Commands that ask the user: a dialog is shown through the App's `Dialogs` and the rest of the
// command is a continuation that the frame runs once the answer is there (it may ask again).
// While a dialog is open the main window is modal: the frame runs no shortcuts and no queued
// actions, and tools are not confirmed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kovra-app/src/platform/dialogs.hpp"

namespace kovra::app {

class App;
namespace platform {
struct InputFrame;
}

using PathThen = std::function<void(App&, const std::filesystem::path&)>;
using YesNoThen = std::function<void(App&, bool)>;

// Each shows its dialog and runs `then` with the answer; a cancelled file dialog ends the command
// without running it. Asking while another dialog is open is a mistake of the caller: the new
// request is dropped and logged.
void ask_open_file(App& app, std::string title, std::vector<platform::FileFilter> filters, PathThen then);
void ask_save_file(App& app, platform::FileFilter filter, std::string proposed_name,
                   std::optional<std::filesystem::path> start_folder, PathThen then);
void ask_yes_no(App& app, std::string title, std::string text, YesNoThen then);
// The folder dialog; `then` gets the chosen folder.
void ask_folder(App& app, std::string title, PathThen then);

[[nodiscard]] bool dialog_open(const App& app) noexcept;

// The frame's dialog step: polls the open dialog and runs the continuation of an answer.
void dialog_frame(App& app, platform::InputFrame* input);

} // namespace kovra::app
