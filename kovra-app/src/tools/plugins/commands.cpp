// The plugin commands, "Pluginy...", the plugin step editor and the gear demonstration. The
// commands are made once at start-up from the registry the App read; texts made here live in the
// command registry's own store.

#include "kovra-app/src/tools/plugins/commands.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/plugins/tool.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app::tools::plugins {

namespace {

// Makes one command per installed plugin and leads all of them to a single handler, which finds
// its plugin from the id of the running command. Registration fills both the command registry and
// a shared table of icon paths, which is locked on each access. Running a command starts the
// plugin tool with no stored step; editing starts the same tool with the step's id and payload.
// Both look the plugin up again at that moment and warn if it is not installed.
constexpr std::uint8_t kPluginSection = 9;

CommandGroup group_of(doc::PluginGroup group) {
  switch (group) {
  case doc::PluginGroup::create:
    return CommandGroup::Create;
  case doc::PluginGroup::modify:
    return CommandGroup::Modify;
  case doc::PluginGroup::construct:
    return CommandGroup::Construct;
  case doc::PluginGroup::inspect:
    return CommandGroup::Inspect;
  // Leaves the switch for the return below, which also catches a value outside the enumerators, so
  // the function gives a group in every case.
  case doc::PluginGroup::insert:
    break;
  }
  return CommandGroup::Insert;
}

// Command id → icon file, written at start-up, read by the icons and the tools.
struct IconPaths {
  std::mutex mutex;
  // The transparent comparator lets `find` take a string view without building a string for each
  // lookup.
  std::map<std::string, std::filesystem::path, std::less<>> paths;
};

IconPaths& icon_paths() {
  // Created on first use, which the language makes safe between threads; later access to the map
  // still needs the mutex.
  static IconPaths paths;
  return paths;
}

const plugin::PluginRegistry& installed(const App& app) {
  // An empty registry stands in when the App has none. Callers get a valid reference and simply
  // find no plugins.
  static const plugin::PluginRegistry none;
  return app.plugins ? *app.plugins : none;
}

} // namespace

std::string plugin_command_id(std::string_view plugin_id) {
  return fmt::format("{}{}", kPluginCommandPrefix, plugin_id);
}

std::optional<std::filesystem::path> plugin_icon_path_of(std::string_view command) {
  IconPaths& icons = icon_paths();
  std::lock_guard lock(icons.mutex);
  const auto it = icons.paths.find(command);
  if (it == icons.paths.end())
    return std::nullopt;
  // Returns a copy made under the lock, so the caller holds nothing that a later registration
  // could replace or erase.
  return it->second;
}

void register_plugin_commands(CommandRegistry& registry, const plugin::PluginRegistry& plugins) {
  for (const std::string& error : plugins.errors)
    core::log_warn(kPluginsLog, "plugin: {}", error);
  for (const auto& loaded : plugins.plugins) {
    const doc::Manifest& m = loaded->manifest;
    std::string command = plugin_command_id(m.id);
    std::string_view icon;
    // The view must come from the registry's store and not from `command`, which is moved into the
    // icon map a few lines below. The registered command keeps using this view as its id and, if
    // there is an icon file, as its icon name.
    const std::string_view id = registry.keep_text(command);
    if (auto path = plugin::plugin_icon_path(*loaded)) {
      IconPaths& icons = icon_paths();
      std::lock_guard lock(icons.mutex);
      icons.paths.insert_or_assign(std::move(command), std::move(*path));
      icon = id;
    } else {
      // A plugin that lost its icon file keeps no path from an earlier registration.
      IconPaths& icons = icon_paths();
      std::lock_guard lock(icons.mutex);
      icons.paths.erase(std::string(id));
    }
    const std::string_view label = registry.keep_text(m.name);
    // Every plugin command gets the same function. The id is what tells them apart when
    // `run_plugin_command` runs.
    command_registry_insert(registry, {std::nullopt, id, label, run_plugin_command, icon, kPluginPaintedIcon,
                                       std::nullopt, kPluginSection, group_of(m.group), false});
    core::log_info(kPluginsLog, "plugin {} {} ({})", m.id, m.version, loaded->folder.string());
  }
  command_registry_insert(registry,
                          {std::nullopt, "plugins_info", "Pluginy...", show_plugins_info, "plugins_info",
                           kPluginPaintedIcon, std::nullopt, kPluginSection, CommandGroup::Insert, false});
  // One editor serves the steps of all plugins; `edit_plugin_step` picks the plugin from the id
  // stored in the step.
  edit_handler_map_insert(
      registry, "plugin",
      StepEditor{[](App& app, const doc::Step& step) { return edit_plugin_step(app, step.id); }, "plugin",
                 kPluginPaintedIcon});
}

void run_plugin_command(App& app) {
  const std::string_view command = app.running_command.value_or("");
  // A missing running command becomes an empty text, which fails the prefix test, and the call
  // ends without a message.
  if (!command.starts_with(kPluginCommandPrefix))
    return;
  // Undoes `plugin_command_id`: what follows the prefix is the plugin's own id.
  const std::string_view id = command.substr(kPluginCommandPrefix.size());
  if (!app.real_document()) {
    doc_status_warn_str(app, "Plugin: jen ve skutečném dokumentu");
    return;
  }
  const auto loaded = plugin::plugin_by_id(installed(app), id);
  if (!loaded) {
    doc_status_warn(app, fmt::format("Plugin {} není nainstalovaný", id));
    return;
  }
  // The empty optional marks a new step, and the tool starts with no input slots from here.
  start_tool(app, std::make_unique<PluginTool>(loaded->manifest, std::nullopt), {});
}

void show_plugins_info(App& app) {
  const plugin::PluginRegistry& plugins = installed(app);
  if (!plugins.plugins.empty()) {
    std::vector<std::string> names;
    names.reserve(plugins.plugins.size());
    for (const auto& loaded : plugins.plugins)
      names.push_back(fmt::format("{} {}", loaded->manifest.name, loaded->manifest.version));
    doc_status(app, fmt::format("Pluginy: {}", fmt::join(names, ", ")));
  } else {
    doc_status_str(
        app,
        "Žádný plugin není nainstalovaný (adresář plugins vedle programu nebo %APPDATA%\\Kovra\\plugins)");
  }
  // Load errors are reported in both cases, after the list of plugins or the note that there are
  // none.
  for (const std::string& error : plugins.errors)
    doc_status_warn(app, fmt::format("Plugin: {}", error));
}

bool edit_plugin_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::PluginStep>(&step->kind) : nullptr;
  if (!stored)
    return false;
  const auto loaded = plugin::plugin_by_id(installed(app), stored->id);
  // Unlike a step of the wrong kind, which returns false silently, a missing plugin is named in a
  // warning. The tool cannot open without the manifest, so the step stays as it is.
  if (!loaded) {
    doc_status_warn(app, fmt::format("Plugin {} není nainstalovaný, krok nejde upravit", stored->id));
    return false;
  }
  // A copy: starting the tool may change the document.
  doc::PluginStep payload = *stored;
  start_tool(app, std::make_unique<PluginTool>(loaded->manifest, std::pair{step_id, std::move(payload)}), {});
  return true;
}

void insert_demo_plugin_step(App& app) {
  const auto loaded = plugin::plugin_by_id(installed(app), kDemoPluginId);
  if (!loaded) {
    doc_status_warn(app, fmt::format("Demo: plugin {} není nainstalovaný", kDemoPluginId));
    return;
  }
  const doc::Manifest& m = loaded->manifest;
  doc::PluginStep step{m.id, m.version, {}};
  // Each parameter gets the manifest's default as expression text, in the manifest's order.
  for (const doc::ParamDef& def : m.param)
    step.params.push_back({def.id, doc::ExprText{def.default_expr}});
  const auto added = doc_add_step(app, "Šikmé kolo", doc::StepKind{std::move(step)});
  // The document is fetched after the step has been added, so the search below sees a recipe that
  // includes it.
  const doc::Document* d = app.real_document();
  if (!added || !d)
    return;
  app.view.fit_request = true;
  const auto& steps = d->recipe.steps;
  // Adding gives a step id but `edit_step` wants a position, hence the search.
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].id == *added) {
      // Return right after this call: editing may change the document, and `steps` refers into it.
      edit_step(app, i);
      return;
    }
}

} // namespace kovra::app::tools::plugins
