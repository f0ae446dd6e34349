#pragma once

// The two bars at the top of the main window and the menus that open from them. The application
// bar holds the data panel switch, "Soubor" with its "Poslední soubory", save, undo and redo, the
// document tabs with "+", and the cloud control with the application menu. The tool bar holds the
// workspace switch "NÁVRH", the mode label and, per category of the mode, its featured icon
// buttons and a caption whose menu lists the category by group with family submenus and
// shortcuts.
//
// Nothing here changes the document while it is drawn: a chosen command is queued as a
// `RunCommand` and runs with the frame's other queued actions; what the application bar's tabs,
// recent files and application menu chose comes back to the caller, which acts after the bar.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/platform/fonts.hpp"

namespace kovra::app {
class App;
struct FileSide;
} // namespace kovra::app

namespace kovra::app::ui {

// The categories the tool bar shows, in their order: 1 to 7 in model mode, 9 to 12 with a sketch
// open.
[[nodiscard]] std::span<const CommandGroup> toolbar_categories(bool sketch_mode) noexcept;
// Sketch mode while the App holds an open sketch.
[[nodiscard]] bool sketch_mode(const App& app) noexcept;

// The width of each document tab: min(220, max(24, (available − 230) / max(tabs, 1) − 76)).
[[nodiscard]] float tab_width(float available, std::size_t tabs) noexcept;

// What the tab strip and "+" asked for in a frame; the last reporting tab wins and "+" replaces
// any tab's request.
struct TabAction {
  enum class Kind : std::uint8_t { Switch, Close, NewDesign };
  Kind kind = Kind::Switch;
  std::size_t index = 0;
  friend bool operator==(const TabAction&, const TabAction&) = default;
};

// The request of a frame from what each tab reported and whether "+" was clicked.
[[nodiscard]] std::optional<TabAction> bar_tab_action(std::span<const std::optional<TabAction>> reports,
                                                      bool new_design) noexcept;

// The label of a recent file: the path's last component as text, bytes that are not UTF-8 shown
// as replacement characters; empty for a path without a last component. `recent_file_tooltip`
// is the whole path the same way.
[[nodiscard]] std::string recent_file_label(const std::filesystem::path& path);
[[nodiscard]] std::string recent_file_tooltip(const std::filesystem::path& path);

// The application menu's choices.
enum class AppMenuAction : std::uint8_t {
  CheckForUpdates,
  SignOut,
  SignIn,
  SaveToCloud,
  OpenFromCloud,
  OpenWebZone,
  DownloadUpdate,
  InstallUpdate,
};

// What the application menu shows of the account and the updates.
struct AccountState {
  bool signed_in = false;
  std::optional<std::string> newer_version;      // found by the last update check
  std::optional<std::string> downloaded_version; // ready to install
  bool browser_sign_in = false;                  // a sign-in in the browser is in progress
  bool update_request = false;                   // an update check or download runs
  friend bool operator==(const AccountState&, const AccountState&) = default;
};

// The account as the file side knows it: the signed-in user once a check has confirmed one, and
// the busy flags of the running requests (the update offers join when their replies are applied).
[[nodiscard]] AccountState account_state(const FileSide& files);

// The application menu's entries; the one chosen in this frame, if any.
[[nodiscard]] std::optional<AppMenuAction> app_menu_ui(const AccountState& account);

// The "Soubor" menu: category 0 by group, "Poslední soubory" right after the first group.
void file_menu_ui(const platform::Fonts* fonts, const CommandRegistry& registry,
                  std::vector<PanelAction>& panel_actions, std::span<const std::filesystem::path> recent,
                  std::optional<std::filesystem::path>& open_request);
// The submenu of recent files, greyed when `enabled` is false.
void recent_files_submenu(bool enabled, std::span<const std::filesystem::path> recent,
                          std::optional<std::filesystem::path>& open_request);

// The drop-down menu of one tool bar category: groups separated, family submenus, shortcuts.
void category_menu_ui(const platform::Fonts* fonts, const CommandRegistry& registry, CommandGroup category,
                      std::vector<PanelAction>& panel_actions);

// What the application bar chose in a frame, carried out by `perform_app_bar` after it.
struct AppBarChoice {
  std::optional<TabAction> tab;
  std::optional<AppMenuAction> menu;
  std::optional<std::filesystem::path> open_request;
};

// The application bar's content in the current window, one row.
[[nodiscard]] AppBarChoice app_bar_ui(App& app, const platform::Fonts* fonts);
void perform_app_bar(App& app, AppBarChoice choice);

// The height of the tool bar's row: its icon buttons.
inline constexpr float kToolbarRowHeight = 34.0f;

// The tool bar's content in the current window, one row.
void toolbar_ui(App& app, const platform::Fonts* fonts);

} // namespace kovra::app::ui
