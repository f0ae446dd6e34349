// The document commands: the "Soubor" menu (new, open, save, save as, STL export, close), the
// data panel switch, new component and the parameter table. New, open, save and close work on
// the workspace's tabs; components and the parameter table come with their own builds.

#include <array>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/tools/files/components.hpp"
#include "kovra-app/src/tools/files/params.hpp"

namespace kovra::app {

namespace {

using platform::Key;
using platform::Modifiers;
using platform::Shortcut;

void change_parameters_command(App& app) {
  open_params_command(app);
}

void new_document_command(App& app) {
  (void)new_design_tab(app);
}

void close_document_command(App& app) {
  close_tab(app, app.files.workspace.active_tab);
}

void toggle_data_panel(App& app) {
  app.show_data_panel = !app.show_data_panel;
}

constexpr auto kFile = CommandGroup::File;

} // namespace

void register_file_commands(CommandRegistry& r) {
  const std::array<CommandEntry, 9> entries = {{
      {std::nullopt, "new_document", "Nový návrh", new_document_command, "new_document", 29, ctrl_key(Key::N),
       0, kFile, false},
      {std::nullopt, "open", "Otevřít...", open_command, "open", 29, ctrl_key(Key::O), 0, kFile, false},
      {std::nullopt, "save", "Uložit", save_command, "save", 30, ctrl_key(Key::S), 1, kFile, false},
      {std::nullopt, "save_as", "Uložit jako...", save_as_command, "save_as", 30, std::nullopt, 1, kFile,
       false},
      {std::nullopt, "export_stl", "Exportovat STL...", export_stl_command, "export_stl", 65, std::nullopt, 2,
       kFile, false},
      {std::nullopt, "close_document", "Zavřít", close_document_command, "close_document", 29,
       ctrl_key(Key::W), 3, kFile, false},
      {std::nullopt, "data_panel", "Datový panel", toggle_data_panel, "data_panel", 28,
       Shortcut{Modifiers{true, false, false, false, true}, Key::P}, 0, CommandGroup::Unlisted, false},
      {std::nullopt, "new_component", "Nová komponenta", new_component_command, "component", 44, std::nullopt,
       0, CommandGroup::Assemble, true},
      {std::nullopt, "change_parameters", "Změnit parametry", change_parameters_command, "parameters", 63,
       std::nullopt, 9, CommandGroup::Modify, false},
  }};
  for (const CommandEntry& e : entries)
    command_registry_insert(r, e);
}

} // namespace kovra::app
