#pragma once

// What the registrations of the command tables share: the handler of commands whose tool is not
// part of this build yet, the refusal on the read-only demo document, and the registrations of
// the model, insert and file tables (commands_model.cpp, commands_insert.cpp, commands_file.cpp).

#include <string_view>

#include "kovra-app/src/commands.hpp"

namespace kovra::app {

// "·: zatím není k dispozici" with the running command's label.
void tool_not_built(App& app);
// The same with another label (a command that stands for another one's tool).
void tool_not_built_as(App& app, std::string_view label);
// The step editor of a step kind whose tool is not built yet: it opens nothing itself, so the
// generic step editor opens.
bool step_tool_not_built(App& app, const doc::Step& step);

// On the demo document: the warning "·: jen ve skutečném dokumentu" with the word, and true.
bool refused_on_demo(App& app, std::string_view word);

inline constexpr platform::Shortcut ctrl_key(platform::Key k) {
  return platform::Shortcut{platform::Modifiers{false, false, false, false, true}, k};
}
inline constexpr platform::Shortcut plain_key(platform::Key k) {
  return platform::Shortcut{platform::Modifiers{}, k};
}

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
