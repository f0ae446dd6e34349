// The command registry's lookups and insertions and the tool bar groups' captions; the tables
// that fill the registry are the shell's (shell/commands/).

#include "kovra-app/src/app/commands.hpp"

#include <algorithm>
#include <map>

#include "kovra-core/src/log.hpp"

namespace kovra::app {

// The sketch groups for creating and modifying share their captions with the ordinary ones, so a
// caption does not identify a group. The switch has no default; the last return serves values
// outside the enumerators.
std::string_view command_group_caption(CommandGroup group) noexcept {
  switch (group) {
  case CommandGroup::File:
    return "SOUBOR";
  case CommandGroup::Create:
    return "VYTVOŘIT";
  case CommandGroup::Modify:
    return "UPRAVIT";
  case CommandGroup::Assemble:
    return "SESTAVIT";
  case CommandGroup::Construct:
    return "KONSTRUKCE";
  case CommandGroup::Inspect:
    return "KONTROLA";
  case CommandGroup::Insert:
    return "VLOŽIT";
  case CommandGroup::Select:
    return "VYBRAT";
  case CommandGroup::Unlisted:
    return "";
  case CommandGroup::SketchCreate:
    return "VYTVOŘIT";
  case CommandGroup::SketchModify:
    return "UPRAVIT";
  case CommandGroup::SketchConstraints:
    return "VAZBY";
  case CommandGroup::SketchFinish:
    return "DOKONČIT NÁČRT";
  }
  return "";
}

// Works by exclusion: a group added to the enumeration counts as recorded until it is named here.
bool command_group_is_recorded(CommandGroup group) noexcept {
  return group != CommandGroup::File && group != CommandGroup::Select && group != CommandGroup::Unlisted &&
         group != CommandGroup::SketchFinish;
}

// A linear search that gives null for an unknown id. The result points at the registry's own
// entry, not a copy, so it must not outlive the registry.
const CommandEntry* CommandRegistry::find(std::string_view id) const {
  const auto it = std::ranges::find(commands, id, &CommandEntry::id);
  return it == commands.end() ? nullptr : &*it;
}

// The first entry with an id wins and a later one is only logged, which keeps ids unique for
// `find`.
void command_registry_insert(CommandRegistry& registry, CommandEntry entry) {
  if (registry.find(entry.id)) {
    core::log_error(kCommandsLog, "prikaz '{}' je v registru dvakrat, druhy se ignoruje", entry.id);
    return;
  }
  registry.commands.push_back(entry);
}

// Unlike commands, a repeated tag replaces the editor registered before it.
void edit_handler_map_insert(CommandRegistry& registry, std::string_view tag, StepEditor editor) {
  registry.editors.insert_or_assign(std::string(tag), editor);
}

// Appending to a deque does not move the strings already in it, so views handed out earlier stay
// valid as long as `texts` lives.
std::string_view CommandRegistry::keep_text(std::string text) {
  if (!texts) // a registry whose texts were moved away
    texts = std::make_shared<std::deque<std::string>>();
  return texts->emplace_back(std::move(text));
}

// Sections come out in ascending number because the map sorts them, and commands within one keep
// their registration order. A section without commands in this group does not appear.
std::vector<std::pair<std::uint8_t, std::vector<const CommandEntry*>>>
commands_by_section(const CommandRegistry& registry, CommandGroup group) {
  std::map<std::uint8_t, std::vector<const CommandEntry*>> by_section;
  for (const CommandEntry& e : registry.commands) {
    if (e.toolbar_group == group)
      by_section[e.section].push_back(&e);
  }
  return {by_section.begin(), by_section.end()};
}

} // namespace kovra::app
