#pragma once

// Where plugin folders are looked for: the entries of KOVRA_PLUGINS, the "plugins" folder beside
// the program (or, in a developer build, the one of the source tree the program was built in),
// then the user's plugin folder. The program's own folder and the user's folder are found by the
// program's platform layer and handed in, so this stays free of system calls.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kovra::plugin {

struct PluginPlaces {
  std::optional<std::filesystem::path> program_folder; // the folder of the running program, when known
  std::optional<std::filesystem::path> user_folder;    // the user's plugin folder, when known
};

// A path list as Windows writes one: entries separated by ";", a double quote opens or closes a
// stretch in which ";" does not separate, the quotes themselves are dropped. Empty entries are
// kept; ":" separates nothing, on every system.
[[nodiscard]] std::vector<std::filesystem::path> split_path_list(std::string_view text);

// The plugin folders in search order: every entry of KOVRA_PLUGINS when it is set; "plugins"
// inside the program folder when that is a folder, else (in a developer build only) "plugins" in
// the nearest of the four folders above it that is the root of this program's source tree; then
// the user folder. Folders may repeat or not exist; nothing is created.
[[nodiscard]] std::vector<std::filesystem::path> plugin_dirs(const PluginPlaces& places);

} // namespace kovra::plugin
