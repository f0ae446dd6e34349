#pragma once

// The App's real command table for the tests of running, finding and queueing commands, with the
// rows of the model, edit and file commands that those tests name (as their registrations give
// them: id, label, category, shortcut) where the table does not hold them yet, and a handler on
// every row that notes which command ran.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"

namespace kovra::app::test {

// The commands that ran, in order, since the last `use_noting_registry`.
inline std::vector<std::string>& commands_run() {
  static std::vector<std::string> ran;
  return ran;
}

inline void note_command(App& app) {
  commands_run().emplace_back(app.running_command.value_or("?"));
  const CommandEntry* e = app.commands->find(app.running_command.value_or(""));
  doc_status_warn_str(app, fmt::format("{}: zatím není k dispozici", e ? e->label : ""));
}

struct CommandRow {
  std::string_view id, label;
  CommandGroup group;
  std::optional<platform::Shortcut> shortcut;
};

inline CommandEntry command_row_entry(const CommandRow& row) {
  return CommandEntry{std::nullopt, row.id, row.label, note_command, row.id, 0,
                      row.shortcut, 0,      row.group, false};
}

// Puts the rows where their registrations put them: the file commands right after the selection,
// undo, redo and settings commands; the creating and editing model commands before the
// construction commands, the inspection commands after them.
inline void add_command_rows(CommandRegistry& r) {
  using platform::Key;
  using platform::Modifiers;
  using platform::Shortcut;
  const auto ctrl = [](Key k) { return Shortcut{Modifiers{false, false, false, false, true}, k}; };
  const CommandRow file[] = {
      {"save", "Uložit", CommandGroup::File, ctrl(Key::S)},
      {"data_panel", "Datový panel", CommandGroup::Unlisted,
       Shortcut{Modifiers{true, false, false, false, true}, Key::P}},
  };
  const CommandRow model[] = {
      {"extrude", "Vysunutí", CommandGroup::Create, Shortcut{Modifiers{}, Key::E}},
      {"revolve", "Rotace", CommandGroup::Create, std::nullopt},
      {"fillet", "Zaoblení", CommandGroup::Modify, Shortcut{Modifiers{}, Key::F}},
      {"offset_face", "Odsadit plochu", CommandGroup::Modify, std::nullopt},
      {"replace_face", "Nahradit plochu", CommandGroup::Modify, std::nullopt},
      {"split_face", "Rozdělit plochu", CommandGroup::Modify, std::nullopt},
      {"copy_bodies", "Kopírovat", CommandGroup::Modify, ctrl(Key::C)},
      {"paste_bodies", "Vložit kopii", CommandGroup::Modify, ctrl(Key::V)},
  };
  const CommandRow inspect[] = {
      {"section_analysis", "Analýza řezu", CommandGroup::Inspect, std::nullopt},
  };
  CommandRegistry out;
  out.editors = r.editors;
  const auto put = [&](std::span<const CommandRow> rows) {
    for (const CommandRow& row : rows)
      if (!r.find(row.id)) // once the program registers a row itself, its own entry stands
        command_registry_insert(out, command_row_entry(row));
  };
  for (const CommandEntry& e : r.commands) {
    if (e.id == "joint")
      put(file);
    else if (e.id == "plane_offset")
      put(model);
    else if (e.id == "stl_hole")
      put(inspect);
    command_registry_insert(out, e);
  }
  r = std::move(out);
}

// Gives the App the real table with the rows above, every handler replaced by `note_command`.
inline void use_noting_registry(App& app) {
  auto r = std::make_shared<CommandRegistry>();
  register_commands(*r);
  add_command_rows(*r);
  for (CommandEntry& e : r->commands)
    e.run = note_command;
  app.commands = std::move(r);
  commands_run().clear();
}

} // namespace kovra::app::test
