#pragma once

// Plugins as commands: one command per installed plugin in its group's menu, "Pluginy..." telling
// what was installed and what failed, the editor of plugin steps, the map from a plugin command to
// its icon file, and the scripted demonstration that inserts a step of the shipped gear plugin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::plugin {
struct PluginRegistry;
struct LoadedPlugin;
} // namespace kovra::plugin

namespace kovra::app {
class App;
struct CommandRegistry;
} // namespace kovra::app

namespace kovra::app::tools::plugins {

inline constexpr std::string_view kPluginsLog = "kovra_app::tools::plugins";
// The painted picture of every plugin command, of "plugins_info" and of plugin steps.
inline constexpr std::uint8_t kPluginPaintedIcon = 63;
inline constexpr std::string_view kPluginCommandPrefix = "plugin:";
inline constexpr std::string_view kDemoPluginId = "kovra.sikme_kolo";

// "plugin:" followed by the plugin id.
[[nodiscard]] std::string plugin_command_id(std::string_view plugin_id);

// After all built-in commands: logs each load error as "plugin: ·", adds one command per plugin
// in registry order (section 9 of its group's menu), then "plugins_info" in "VLOŽIT", and the
// editor of "plugin" steps. Plugins with an icon file get an entry in plugin_icon_paths.
void register_plugin_commands(CommandRegistry& registry, const plugin::PluginRegistry& plugins);

// The handler of every plugin command: opens the plugin's tool for a new step.
void run_plugin_command(App& app);
// The handler of "plugins_info".
void show_plugins_info(App& app);
// Opens the plugin tool on a stored plugin step; false when no tool opened.
[[nodiscard]] bool edit_plugin_step(App& app, std::uint64_t step);
// Adds a step of the shipped gear plugin with its defaults and opens it for editing.
void insert_demo_plugin_step(App& app);

// The icon file of a plugin command, from the process-wide map that register_plugin_commands
// fills (guarded by a mutex; the path is copied out).
[[nodiscard]] std::optional<std::filesystem::path> plugin_icon_path_of(std::string_view command);

} // namespace kovra::app::tools::plugins
