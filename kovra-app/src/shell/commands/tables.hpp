#pragma once

// What the registrations of the command tables share: the shortcut helpers, the whole table, and
// the registrations of the model, insert and file tables (model.cpp, insert.cpp, file.cpp).

#include <string_view>

#include "kovra-app/src/app/commands.hpp"

namespace kovra::plugin {
struct PluginRegistry;
}

namespace kovra::app {

inline constexpr platform::Shortcut ctrl_key(platform::Key k) {
  return platform::Shortcut{platform::Modifiers{false, false, false, false, true}, k};
}
inline constexpr platform::Shortcut plain_key(platform::Key k) {
  return platform::Shortcut{platform::Modifiers{}, k};
}

// The whole command table in its order: core commands, file commands, assembly commands,
// sketch commands, model tools (with the construction commands), insert and mesh commands (with
// the STL feature commands), then one command per plugin of `plugins` and "plugins_info".
void register_commands(CommandRegistry& registry, const plugin::PluginRegistry& plugins);
// The same with no plugin installed.
void register_commands(CommandRegistry& registry);

using Registration = void (*)(CommandRegistry&);

// The model commands of categories 1 and 2, then `construction`, then those of category 5; with
// the step editors of their step kinds.
void register_model_commands(CommandRegistry& registry, Registration construction);
// The insert and mesh commands with `stl_features` after combine_stl_solid, and the 3MF and STEP
// export commands; with the step editors of the imported-file, canvas and mesh step kinds.
void register_insert_commands(CommandRegistry& registry, Registration stl_features);
// The document commands: the "Soubor" menu, the data panel, new component and the parameter table.
void register_file_commands(CommandRegistry& registry);

} // namespace kovra::app
