#pragma once

// The App's real command table with every handler replaced by one that notes which command ran,
// for the tests of running, finding and queueing commands.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"

namespace kovra::app::test {

// The commands that ran, in order, since the last `use_noting_registry`.
inline std::vector<std::string>& commands_run() {
  static std::vector<std::string> ran;
  return ran;
}

// Notes the command and says on the status line which command ran, by its label.
inline void note_command(App& app) {
  commands_run().emplace_back(app.running_command.value_or("?"));
  const CommandEntry* e = app.commands->find(app.running_command.value_or(""));
  doc_status_warn_str(app, fmt::format("{}: spuštěno", e ? e->label : ""));
}

inline void use_noting_registry(App& app) {
  auto r = std::make_shared<CommandRegistry>();
  register_commands(*r);
  for (CommandEntry& e : r->commands)
    e.run = note_command;
  app.commands = std::move(r);
  commands_run().clear();
}

} // namespace kovra::app::test
