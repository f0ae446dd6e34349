/*
 * Fills the command registry and carries out what is in it. register_commands calls one
 * registering function after another, and the order of those calls is the order in which the
 * commands enter the registry. Later, run_command finds an entry by id, settles the open sketch or
 * tool, and calls the entry's handler with nothing but the App. edit_step goes the other way, from
 * a recipe step to the StepEditor stored under the name of its kind, with the step value tool as
 * the fallback. The two halves meet only through strings, so an id or a kind name has to be
 * spelled the same at both ends.
 */
#include "kovra-app/src/shell/commands/tables.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/tools/edit/construct.hpp"
#include "kovra-app/src/tools/edit/drive.hpp"
#include "kovra-app/src/tools/edit/joint.hpp"
#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/src/tools/model/mirror.hpp"
#include "kovra-app/src/tools/model/pattern.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette.hpp"
#include "kovra-app/src/tools/stl/feature.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::app {

namespace {

using platform::Key;
using platform::Modifiers;
using platform::Shortcut;

// Sets only the last of the five modifier flags. The initialiser is positional, so a change to the
// field order of Modifiers changes which key this means without a compile error.
constexpr Shortcut command_key(Key k) {
  return Shortcut{Modifiers{false, false, false, false, true}, k};
}

// Table A --------------------------------------------------------------------------------------

void register_core_commands(CommandRegistry& r) {
  // The values of an entry are positional: family, id, label, handler, icon name, painted icon,
  // shortcut, section, group and the primary flag. Here 52 is the painted icon and 0 the section.
  command_registry_insert(r, {std::nullopt, "select", "Vybrat", [](App& app) { app.nav_mode = 0; }, "select",
                              52, std::nullopt, 0, CommandGroup::Select, true});
  command_registry_insert(r, {std::nullopt, "selection_filter", "Filtr výběru",
                              [](App& app) { app.show_selection_filter = !app.show_selection_filter; },
                              "selection_filter", 52, std::nullopt, 1, CommandGroup::Select, false});
  // The flag picks the direction: true undoes, false redoes. These handlers run only when no open
  // sketch has taken the command first in run_command.
  command_registry_insert(r, {std::nullopt, "undo", "Zpět", [](App& app) { doc_undo_redo(app, true); },
                              "undo", 31, command_key(Key::Z), 0, CommandGroup::Unlisted, false});
  command_registry_insert(r, {std::nullopt, "redo", "Znovu", [](App& app) { doc_undo_redo(app, false); },
                              "redo", 32, command_key(Key::Y), 0, CommandGroup::Unlisted, false});
  command_registry_insert(r, {std::nullopt, "settings", "Předvolby",
                              [](App& app) { app.show_preferences = !app.show_preferences; }, "settings", 63,
                              std::nullopt, 0, CommandGroup::Unlisted, false});
}

// Table B --------------------------------------------------------------------------------------

void register_assembly_commands(CommandRegistry& r) {
  command_registry_insert(r, {std::nullopt, "joint", "Kloub", tools::edit::joint_command, "joint", 45,
                              Shortcut{Modifiers{}, Key::J}, 1, CommandGroup::Assemble, true});
  command_registry_insert(r, {std::nullopt, "drive_joints", "Pohnout kloubem",
                              [](App& app) { tools::edit::start_drive_joints_tool(app, false, 0); },
                              "drive_joints", 45, std::nullopt, 1, CommandGroup::Assemble, false});
  // The key is the step kind's identifier as edit_step looks it up, not the command id, even
  // though both read "joint" here.
  edit_handler_map_insert(r, "joint",
                          StepEditor{[](App& app, const doc::Step& step) {
                                       return tools::edit::joint_edit_handler(app, step.id);
                                     },
                                     "joint", 45});
}

// Table C --------------------------------------------------------------------------------------

void register_sketch_commands(CommandRegistry& r) {
  command_registry_insert(r, {std::nullopt, "sketch", "Vytvořit náčrt", tools::sketch::sketch_command,
                              "sketch", 33, std::nullopt, 0, CommandGroup::Create, true});
  // All palette rows share one handler that gets only the App, so the chosen tool is known from
  // app.running_command, which run_command sets before the call. A row without an icon name uses
  // its id as the icon. The cast of toolbar_group is unchecked, so the palette's numbers have to
  // follow the values of CommandGroup.
  for (const auto& row : tools::sketch::kSketchPalette) {
    command_registry_insert(r, {row.family, row.id, row.label, tools::sketch::sketch_tool_command,
                                row.icon.empty() ? row.id : row.icon, row.painted_icon, std::nullopt,
                                row.subgroup, static_cast<CommandGroup>(row.toolbar_group), row.primary});
  }
  command_registry_insert(r, {std::nullopt, "sk_construction", "Konstrukční (X)",
                              tools::sketch::sketch_construction_command, "sk_construction", 33, std::nullopt,
                              1, CommandGroup::SketchModify, true});
  command_registry_insert(r, {std::nullopt, "sketch_finish", "Dokončit náčrt",
                              tools::sketch::sketch_finish_command, "sk_finish", 33, std::nullopt, 0,
                              CommandGroup::SketchFinish, true});
  edit_handler_map_insert(r, "sketch", StepEditor{tools::sketch::sketch_edit_handler, "sketch", 33});
}

// Table D: the construction commands and their editors (tools/edit/construct.cpp) ------------

// Table E --------------------------------------------------------------------------------------

void register_stl_feature_commands(CommandRegistry& r) {
  struct Row {
    std::string_view id, label, icon;
    std::uint8_t painted;
    CommandHandler run;
  };
  // The lambdas capture nothing and so convert to plain handlers, which lets the table be
  // constexpr. Each one fixes the FeatureKind that its command passes to the shared
  // stl_feature_command.
  static constexpr Row kRows[] = {
      {"stl_hole", "Díra do STL", "hole", 36,
       [](App& app) { tools::stl::stl_feature_command(app, tools::stl::FeatureKind::hole); }},
      {"stl_thread", "Závit do STL", "thread", 36,
       [](App& app) { tools::stl::stl_feature_command(app, tools::stl::FeatureKind::thread); }},
      {"stl_extrude", "Vysunutí do STL", "extrude", 34,
       [](App& app) { tools::stl::stl_feature_command(app, tools::stl::FeatureKind::extrude); }},
      {"stl_revolve", "Rotace do STL", "revolve", 35,
       [](App& app) { tools::stl::stl_feature_command(app, tools::stl::FeatureKind::revolve); }},
      {"stl_pattern", "Pole STL", "pattern", 65, tools::model::stl_pattern_command},
      {"stl_mirror", "Zrcadlit STL", "mirror", 65, tools::model::stl_mirror_command},
  };
  for (const Row& row : kRows) {
    command_registry_insert(r, {std::nullopt, row.id, row.label, row.run, row.icon, row.painted, std::nullopt,
                                5, CommandGroup::Modify, false});
  }
}

} // namespace

void register_commands(CommandRegistry& registry) {
  // The empty plugin registry is a temporary that lives until this call returns, so nothing
  // registered from it may keep a reference to it.
  register_commands(registry, plugin::PluginRegistry{});
}

void register_commands(CommandRegistry& registry, const plugin::PluginRegistry& plugins) {
  register_core_commands(registry);
  register_file_commands(registry);
  register_assembly_commands(registry);
  register_sketch_commands(registry);
  // The construction commands stand between the editing and the inspection commands, the STL
  // feature commands after combine_stl_solid.
  register_model_commands(registry, tools::edit::register_construct_commands);
  register_insert_commands(registry, register_stl_feature_commands);
  // After every built-in command: in a group's menu the plugins close their section.
  tools::plugins::register_plugin_commands(registry, plugins);
}

void edit_step(App& app, std::size_t index) {
  // The session ends before the document is fetched, so the pointer and the bounds check see the
  // recipe as the ended tool leaves it. An index equal to the number of steps is already refused:
  // with 3 steps, 0 to 2 pass.
  end_tool_session(app, false);
  const doc::Document* d = app.real_document();
  if (!d || index >= d->recipe.steps.size()) {
    doc_status_warn_str(app, kMockNoEditing);
    return;
  }
  // A copy: the editor may change the document while it looks at the step.
  const doc::Step step = d->recipe.steps[index];
  // Three cases fall through to the value tool below: a kind with no entry, an entry with a null
  // handler such as `delete`, and a handler that returns false. The value tool gets the id from
  // the copy, which still names the step if the editor has moved it in the recipe.
  if (app.commands) {
    const auto entry = app.commands->editors.find(std::string(doc::step_kind_identifier(step.kind)));
    if (entry != app.commands->editors.end() && entry->second.handler && entry->second.handler(app, step))
      return;
  }
  open_step_value_tool(app, step.id);
}

void run_command(App& app, std::string_view id) {
  // A missing registry and an unknown id end the same way, with a log line and the current tool
  // left open.
  const CommandEntry* entry = app.commands ? app.commands->find(id) : nullptr;
  if (!entry) {
    core::log_error("kovra_app::app", "neznamy prikaz '{}'", id);
    return;
  }
  core::log_info("kovra_app::app", "prikaz: {} ({})", entry->id, entry->label);
  // An open sketch takes undo and redo and is written back before any command that is not its own.
  if (tools::sketch::sketch_session_command(app, entry->id))
    return;
  end_tool_session(app, false);
  // Only commands of recorded groups enter the recent list, and they are noted before the handler
  // runs, so a command that then refuses to start still counts as recent.
  if (command_group_is_recorded(entry->toolbar_group))
    settings_note_recent_command(app.user_settings, entry->id);
  // Set only around the handler, so that one function serving several commands can tell which was
  // asked for. A handler that needs the id later, after it has returned, must keep its own copy.
  app.running_command = entry->id;
  if (entry->run)
    entry->run(app);
  app.running_command.reset();
}

} // namespace kovra::app
