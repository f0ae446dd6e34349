#pragma once

// The operating system's side of the "kovra://" links and of the installer: registering the
// program as the user's handler of the scheme, and the installer's start-up hooks.
//
// Here the handler is a user desktop entry for x-scheme-handler/kovra made the default through
// xdg-mime, which is started with an argument list and never through a shell.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kovra::app::platform {

inline constexpr const char* kUrlDesktopFile = "kovra-url.desktop";

// The desktop entry text for the program at `program`; its Exec line quotes the path as the
// desktop entry rules ask, so a path with blanks or quotes stays one argument.
[[nodiscard]] std::string url_desktop_entry(const std::filesystem::path& program);

// The folder the desktop entry goes to: $XDG_DATA_HOME/applications, else
// ~/.local/share/applications.
[[nodiscard]] std::optional<std::filesystem::path> user_applications_folder();

// true: writes the entry and makes it the default handler; false: removes the entry.
// Answers whether everything succeeded (callers do not rely on it).
bool register_url_protocol(bool register_it);

struct UpdaterHooks {
  std::function<void()> after_install;
  std::function<void()> after_update;
  std::function<void()> before_uninstall;
};

// The installer's start-up step. This build is not installed by the updater framework, so no
// hook ever runs and the program always starts normally (the answer is false: not a hook run).
bool updater_startup_hooks(const UpdaterHooks& hooks);

} // namespace kovra::app::platform
