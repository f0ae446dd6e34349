#pragma once

// The workspace's own files in the user's data folder W (app_data_folder("Kovra") / "data"):
// the recent-documents list "recent.txt" and the crash-recovery sessions under "recovery". Every
// running program owns one session folder "relace-<pid>-<start ms>-<n>" holding its locked file
// "lock" for as long as it runs, and autosaves its changed tabs into it every five minutes as
// "dokument-<tab id>.kovra" with "dokument-<tab id>.txt" (tab name, document path and, when known,
// what the document's file held: size, time and content hash on a third line). A clean exit
// deletes the folder; a crash leaves it unlocked, and the next start offers its documents.
//
// Every file here is written through a temporary sibling, flushed and renamed. A session folder
// is made under a temporary name, locked, then renamed to its real name, so another program's
// scan never meets an unlocked fresh session; without the lock there is no session at all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/state/workspace.hpp"

namespace kovra::app {

class App;
namespace platform {
struct Fonts;
}

inline constexpr std::string_view kWorkspaceLog = "kovra_app::tools::files::workspace";
inline constexpr std::chrono::seconds kAutosaveInterval{300};

// The workspace of a run: the new tab record, and with use_workspace (not in screenshot mode)
// the recent list, the documents of crashed sessions and the own locked session, in W.
[[nodiscard]] Workspace start_session(bool use_workspace, WorkspaceClock clock = {});
// The same in a given folder W (tests).
[[nodiscard]] Workspace start_session_in(std::optional<std::filesystem::path> folder,
                                         WorkspaceClock clock = {});

// The lines of a recent.txt: split at "\n" (a "\r" before it dropped), blank and white-space
// lines skipped, the others kept exactly; text that is not UTF-8 gives none.
[[nodiscard]] std::vector<std::filesystem::path> parse_recent_list(std::string_view text);
// Puts path at the head of the list (equal entries removed, ten kept) and writes the list file.
void recent_files_add(Workspace& workspace, const std::filesystem::path& path);

// Writes every tab that changed since its last save and its last autosave into the session, when
// 300 s have passed since the last run and no tool is running.
void autosave(App& app);

// For a quit signal: every tab that changed since its last save and its last autosave written into
// the session at once, then the session ended: when it holds documents its lock is released and
// the folder stays for the next start's recovery prompt, else it goes as at a clean exit.
void autosave_and_leave_session(App& app);

// "dokument-<tab id>.kovra" in the session folder; none without a session.
[[nodiscard]] std::optional<std::filesystem::path> recovery_file_path(const Workspace& workspace,
                                                                      std::uint64_t tab_id);
// Deletes the tab's autosave files (a saved or removed tab leaves none behind).
void delete_tab_recovery_files(const Workspace& workspace, std::uint64_t tab_id);
// Ends the own session: the lock closed, the session folder deleted; a second call does nothing.
void release_session(Workspace& workspace);
// Deletes the entries' documents and text files, and each session folder once it is empty.
void discard_recovery_files(const std::vector<RecoveryEntry>& entries);

// What the user answered on the recovery prompt.
enum class RecoveryAnswer : std::uint8_t { Restore, Discard };
// The prompt's contents, 420 points wide: heading, message, one line per entry, the buttons.
void recovery_prompt_ui(const platform::Fonts* fonts, const std::vector<RecoveryEntry>& entries,
                        std::optional<RecoveryAnswer>& answer);
// Opens every entry into a tab (an untouched design is reused), with the entry's path and
// unsaved, and autosaves them into the own session at once. An entry that fails keeps its files
// and is offered again at the next start ("Obnova '·': ·"); a restored entry's files are deleted
// once its tab was written into the own session. "Obnoveno dokumentu: · (neuložené)".
void restore_recovery_entries(App& app, std::vector<RecoveryEntry> entries);

} // namespace kovra::app
