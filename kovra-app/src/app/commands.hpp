#pragma once

// The command registry: every action of the tool bar, the application bar, the menus and the
// keyboard shortcuts, with its Czech label, handler, icons, tool bar group and section, and the
// step editors that reopen a tool on a timeline step of one type. Filled once while the App is
// created, then read-only and shared.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kovra-app/src/platform/input.hpp"

namespace kovra::doc {
struct Step;
}
namespace kovra::plugin {
struct PluginRegistry;
}

namespace kovra::app {

class App;

// The tool bar menus; the value is the command's `toolbar_group`.
enum class CommandGroup : std::uint8_t {
  File = 0,
  Create = 1,
  Modify = 2,
  Assemble = 3,
  Construct = 4,
  Inspect = 5,
  Insert = 6,
  Select = 7,
  Unlisted = 8,
  SketchCreate = 9,
  SketchModify = 10,
  SketchConstraints = 11,
  SketchFinish = 12,
};

// "SOUBOR", "VYTVOŘIT" ...; empty for Unlisted.
[[nodiscard]] std::string_view command_group_caption(CommandGroup group) noexcept;
// Whether running a command of the group records it in the recent commands (not File, Select,
// Unlisted, SketchFinish).
[[nodiscard]] bool command_group_is_recorded(CommandGroup group) noexcept;

using CommandHandler = void (*)(App&);

// One command; every text is a program constant or lives in its registry's `texts`, so an entry
// owns nothing itself.
struct CommandEntry {
  std::optional<std::string_view> family;
  std::string_view id;
  std::string_view label;
  CommandHandler run = nullptr;
  std::string_view icon; // empty: no icon-pack image, always the painted icon
  std::uint8_t painted_icon = 0;
  std::optional<platform::Shortcut> shortcut;
  std::uint8_t section = 0;
  CommandGroup toolbar_group = CommandGroup::File;
  bool primary = false;
};

using StepEditHandler = bool (*)(App&, const doc::Step&);

struct StepEditor {
  StepEditHandler handler = nullptr; // none or false: the generic step editor opens
  std::string_view icon;
  std::uint8_t painted_icon = 0;
};

struct CommandRegistry {
  std::vector<CommandEntry> commands; // registration order
  std::unordered_map<std::string, StepEditor> editors;
  // The texts of entries made at run time (the plugin commands' ids, labels and icon names). Only
  // ever appended to: a deque never moves its elements, so the entries' views stay valid. Shared
  // by the registry's copies, whose entries view the same texts: a copy or a moved-to registry
  // keeps them alive after the registry it came from is gone.
  std::shared_ptr<std::deque<std::string>> texts = std::make_shared<std::deque<std::string>>();

  // Linear search in registration order.
  [[nodiscard]] const CommandEntry* find(std::string_view id) const;
  // Keeps the text for the registry's life and answers a view of it.
  [[nodiscard]] std::string_view keep_text(std::string text);
};

inline constexpr const char* kCommandsLog = "kovra_app::commands";

// Appends the entry unless its id is registered already; a duplicate is dropped and logged.
void command_registry_insert(CommandRegistry& registry, CommandEntry entry);
// Puts a step editor under a step type tag, replacing one that was there.
void edit_handler_map_insert(CommandRegistry& registry, std::string_view tag, StepEditor editor);

// The commands of one tool bar group by section, sections ascending, registration order inside.
[[nodiscard]] std::vector<std::pair<std::uint8_t, std::vector<const CommandEntry*>>>
commands_by_section(const CommandRegistry& registry, CommandGroup group);

// Runs the command with that id on the App (see the App for what it records and logs).
void run_command(App& app, std::string_view id);

} // namespace kovra::app
