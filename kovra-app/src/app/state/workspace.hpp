#pragma once

// The document tabs of the workspace: several designs open at once, exactly one active. The
// active tab's document, view state, selection, file path and status line live in the App
// itself, where every tool, panel and command works on them; every other tab keeps the same
// things parked in its `WorkspaceTab`. Switching tabs swaps the active state out into its record
// and the chosen record's state in. Beside the parked state every tab has a `TabInfo` that the
// workspace keeps whether it is active or not: the recipe as last saved (the unsaved mark), as
// last autosaved, a display name from an import, the identity of the document the copies were
// taken from, the tab's id and its untitled number.
//
// Here too: opening a file into a tab (a model file is imported), saving the active tab, save
// all and quit, closing and removing tabs, the tab names and the tab strip, and the account and
// update actions that wait while documents are unsaved. Everything runs on the UI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kovra-app/src/app/doc/file_identity.hpp"
#include "kovra-app/src/platform/session_lock.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-services/src/web/auth.hpp"

namespace kovra::doc {
struct Document;
}

namespace kovra::app {

class App;
namespace platform {
struct FrameContext;
struct Fonts;
} // namespace platform

// What the unsaved-changes prompt asks about: closing the tab at that index, quitting, nothing.
struct CloseTabPrompt {
  std::size_t index = 0;
  friend bool operator==(const CloseTabPrompt&, const CloseTabPrompt&) = default;
};
struct QuitPrompt {
  friend bool operator==(const QuitPrompt&, const QuitPrompt&) = default;
};
struct NoPrompt {
  friend bool operator==(const NoPrompt&, const NoPrompt&) = default;
};
using ClosePromptState = std::variant<CloseTabPrompt, QuitPrompt, NoPrompt>;

// What follows a successful save: 0 nothing, 1 close the tab with that id, 2 go on with save all
// and quit (no tab).
struct AfterSave {
  std::uint8_t kind = 0;
  std::optional<std::uint64_t> tab;
  friend bool operator==(const AfterSave&, const AfterSave&) = default;
};

// The document a tab's saved copies were taken from: unset matches no document, 0 is the demo
// document, any other value the serial the App gave a real document when it took it.
using DocIdentity = std::optional<std::uint64_t>;

struct TabInfo {
  // As last opened, created or saved, and as last autosaved or saved: one copy serves as both
  // until an autosave takes its own (a recipe of 100,000 steps is some 80 MB a copy).
  std::shared_ptr<const doc::Recipe> saved;
  std::shared_ptr<const doc::Recipe> autosaved;
  std::optional<std::string> name; // the stem of an imported model file
  DocIdentity doc_identity;
  std::uint64_t tab_id = 0;
  std::int32_t untitled_number = 1;
  friend bool operator==(const TabInfo&, const TabInfo&) = default;
};

// The parked state of a tab (defined with the operations: it holds App types). Empty exactly
// while the tab is active.
struct ParkedTab;
struct WorkspaceTab {
  WorkspaceTab();
  explicit WorkspaceTab(std::unique_ptr<ParkedTab> parked);
  WorkspaceTab(WorkspaceTab&&) noexcept;
  WorkspaceTab& operator=(WorkspaceTab&&) noexcept;
  ~WorkspaceTab();
  std::unique_ptr<ParkedTab> parked;
};

// One document a crashed run left autosaved: its file, the tab's name, the document's path and
// what that file held when the crashed run last read or wrote it (none when the record does not
// say: a save then treats the file as changed).
struct RecoveryEntry {
  std::filesystem::path autosaved_file;
  std::string tab_name;
  std::optional<std::filesystem::path> doc_path;
  std::optional<FileIdentity> doc_file;
  friend bool operator==(const RecoveryEntry&, const RecoveryEntry&) = default;
};

// The one clock of the workspace: the session folder's start time and the autosave interval.
using WorkspaceClock = std::function<std::chrono::system_clock::time_point()>;

struct Workspace {
  bool with_storage = false; // false in screenshot mode: no recent list, recovery or autosave
  std::optional<platform::SessionLock> session_lock;
  ClosePromptState close_prompt_state = NoPrompt{};
  std::vector<TabInfo> tab_infos;            // one per tab, in tab order
  std::vector<WorkspaceTab> tabs;            // the same length
  std::vector<std::filesystem::path> recent; // newest first
  std::vector<RecoveryEntry> recovery_entries;
  std::optional<std::filesystem::path> session_dir;
  std::optional<std::filesystem::path> workspace_dir;
  std::chrono::system_clock::time_point last_autosave{};
  WorkspaceClock clock = [] { return std::chrono::system_clock::now(); };
  std::optional<AfterSave> after_save;
  std::size_t active_tab = 0;
  std::uint64_t next_tab_id = 2;
  std::int32_t next_untitled_number = 2;
  bool close_confirmed = false;
  // Set by the operations that tell the main window to close; the frame's workspace step does.
  bool close_window = false;
};

// The workspace record of a new run: one empty untitled tab (id 1, number 1), active; the
// storage side (recent list, recovery session) is recovery.hpp's `start_session`.
[[nodiscard]] Workspace new_workspace();

// The number of tabs and the id of the active one.
[[nodiscard]] std::size_t tab_count(const App& app) noexcept;
// The serial of the active tab's document: the body clipboard pastes only into the document it
// copied from.
[[nodiscard]] std::uint64_t tab_identity(const App& app) noexcept;
// The real document of tab index (the App's for the active tab); none for the demo document.
[[nodiscard]] doc::Document* tab_real_document(App& app, std::size_t index);
[[nodiscard]] const doc::Document* tab_real_document(const App& app, std::size_t index);
// The file path of tab index (the App's for the active tab, the parked one otherwise).
[[nodiscard]] std::optional<std::filesystem::path> tab_path(const App& app, std::size_t index);
// What tab index's file held when last read or written; null when it has none.
[[nodiscard]] const FileIdentity* tab_file(const App& app, std::size_t index);

// A tab is unsaved when it holds a real document and its saved copy is missing or differs from
// the committed recipe; the demo document and an empty slot never are.
[[nodiscard]] bool tab_unsaved(const App& app, std::size_t index);
[[nodiscard]] bool any_tab_unsaved(const App& app);
[[nodiscard]] std::vector<std::size_t> unsaved_tab_indices(const App& app, std::size_t from, std::size_t to);
[[nodiscard]] std::vector<std::string> tab_names(const App& app, const std::vector<std::size_t>& indices);

// The file stem of the tab's path (a leading dot begins no extension), else the import name,
// else "Bez názvu" or "Bez názvu ·" with the untitled number when it is not 1.
[[nodiscard]] std::string tab_document_name(const App& app, std::size_t index);
// The name, with " v·" and the save counter once a real document has been saved.
[[nodiscard]] std::string tab_label(const App& app, std::size_t index);

// Makes tab index active (nothing for the active tab or an index out of range).
void park_active_tab(App& app, std::size_t index);
// A new tab with a new empty design, made active; its index.
std::size_t new_design_tab(App& app);
// Opens a document file, or imports a model file, into a tab: an already open file only
// activates its tab; an untouched new design is reused; a failed open leaves no tab behind.
void open_in_tab(App& app, const std::filesystem::path& path);
// The same for the open command: a model file is read on a thread of its own while the window goes
// on (app/file_read.hpp), and its tab comes when the read has ended.
void open_in_tab_background(App& app, const std::filesystem::path& path);
// The user's request to close a tab: at once when it is saved, else the prompt asks.
void close_tab(App& app, std::size_t index);
// Closes a tab without asking; the last tab is reset to a new design.
void remove_tab(App& app, std::size_t index);

// Save (false) or save as (true) of the active tab; true only when it was saved to its path now.
bool save_tab_action(App& app, bool save_as);
// Saves the active document to path; true on success (the saved copies, the recent list).
bool save_active_document_to(App& app, const std::filesystem::path& path);
// Saves every unsaved tab in turn, then quits; an untitled one waits for the save dialog.
void save_all_and_quit(App& app);

// The active tab's saved copies taken anew; `sync_saved_state` only when the active document is
// not the one they were taken from.
void remember_saved_state(App& app);
void sync_saved_state(App& app);

// The account and update menu's actions that wait for saved documents.
void install_update_action(App& app);
void logout_action(App& app);
// Opens the web service's zone page (its base address and "/zona") in the system browser, or
// through the given opener.
void open_web_zone(App& app);
void open_web_zone(App& app, const services::BrowserOpener& open);

// What a tab of the strip reported in a frame.
struct TabStripAction {
  enum class Kind : std::uint8_t { Activate, Close };
  Kind kind = Kind::Activate;
  std::size_t index = 0;
  friend bool operator==(const TabStripAction&, const TabStripAction&) = default;
};
// Draws one tab of the application bar's strip: the caption is at most max_width wide.
[[nodiscard]] std::optional<TabStripAction> tab_strip_ui(App& app, const platform::Fonts* fonts,
                                                         std::size_t index, float max_width);

} // namespace kovra::app
