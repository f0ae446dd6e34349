// The recent list, the recovery sessions with their scan at start, autosave, the recovery files
// of a tab, and the recovery prompt with its restore.

#include "kovra-app/src/tools/files/recovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/move_save_widgets.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecentLimit = 10;
// A recent list or a text file of a recovery entry larger than this is not read.
constexpr std::uintmax_t kSmallFileLimit = 1u << 20;
constexpr const char* kFreshPrefix = ".new-";

std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kSmallFileLimit)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad())
    return std::nullopt;
  return text;
}

// Line `n` (0-based) of the text, a final "\r" dropped; empty when there is none.
std::string text_line(std::string_view text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return {};
    text.remove_prefix(end + 1);
  }
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return std::string(line);
}

std::string path_text(const fs::path& p) {
  return core::utf8_lossy(p.native());
}

// The documents of a dead session folder; the folder goes when it holds none.
void collect_dead_session(const fs::path& folder, std::vector<RecoveryEntry>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec)
    return;
  std::vector<fs::path> documents;
  for (const auto& entry : it)
    if (entry.path().extension().native() == ".kovra")
      documents.push_back(entry.path());
  std::ranges::sort(documents);
  if (documents.empty()) {
    fs::remove_all(folder, ec);
    return;
  }
  for (const fs::path& file : documents) {
    fs::path text_file = file;
    text_file.replace_extension(".txt");
    const std::string text = read_small_file(text_file).value_or(std::string());
    const bool utf8 = core::utf8_valid(text);
    std::string name = utf8 ? text_line(text, 0) : std::string();
    const std::string path = utf8 ? text_line(text, 1) : std::string();
    std::optional<fs::path> doc_path = path.empty() ? std::nullopt : std::optional<fs::path>(path);
    // Line 3, when the crashed run knew it: what the document's file held then.
    std::optional<FileIdentity> doc_file =
        doc_path ? parse_file_identity(*doc_path, utf8 ? text_line(text, 2) : std::string()) : std::nullopt;
    out.push_back(RecoveryEntry{file, name.empty() ? std::string("Bez názvu") : std::move(name),
                                std::move(doc_path), std::move(doc_file)});
  }
}

// Whether a session folder's program has ended: its lock file is missing, or it can be opened
// and locked here (then it is deleted, so the folder goes with its last document).
bool session_is_dead(const fs::path& folder) {
  const fs::path lock = folder / "lock";
  std::error_code ec;
  const auto status = fs::symlink_status(lock, ec);
  if (ec || !fs::exists(status))
    return true;
  auto taken = platform::SessionLock::acquire(lock, false);
  if (!taken)
    return false;
  taken->release();
  return fs::remove(lock, ec) && !ec;
}

std::vector<RecoveryEntry> scan_sessions(const fs::path& recovery) {
  std::vector<RecoveryEntry> out;
  std::error_code ec;
  fs::directory_iterator it(recovery, ec);
  if (ec)
    return out;
  std::vector<fs::path> folders;
  for (const auto& entry : it) {
    std::error_code type_error;
    // A folder still under its fresh name belongs to a program that is setting it up.
    if (entry.is_directory(type_error) && !entry.is_symlink(type_error) &&
        entry.path().filename().native().starts_with("relace-"))
      folders.push_back(entry.path());
  }
  std::ranges::sort(folders);
  for (const fs::path& folder : folders)
    if (session_is_dead(folder))
      collect_dead_session(folder, out);
  return out;
}

std::uint64_t milliseconds_since_epoch(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Creates the own session folder: made under its fresh name, its lock taken, then renamed to the
// real name without replacing anything. None when no name of the hundred can be had.
void create_own_session(Workspace& w, const fs::path& recovery) {
  std::error_code ec;
  fs::create_directories(recovery, ec);
  if (ec)
    return;
  const std::uint64_t start = milliseconds_since_epoch(w.clock());
  for (int n = 0; n < 100; ++n) {
    const std::string name = fmt::format("relace-{}-{}-{}", ::getpid(), start, n);
    const fs::path fresh = recovery / (kFreshPrefix + name);
    const fs::path target = recovery / name;
    if (fs::exists(target, ec) || !fs::create_directory(fresh, ec) || ec)
      continue;
    auto lock = platform::SessionLock::acquire(fresh / "lock", true);
    if (!lock) {
      fs::remove_all(fresh, ec);
      continue;
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      lock->release();
      fs::remove_all(fresh, ec);
      continue;
    }
    w.session_lock = std::move(lock);
    w.session_dir = target;
    return;
  }
}

bool text_file_error(const fs::path& path, std::string_view text, std::string& error) {
  if (const std::error_code ec = write_file_replacing(path, text)) {
    error = ec.message();
    return false;
  }
  return true;
}

} // namespace

std::vector<fs::path> parse_recent_list(std::string_view text) {
  std::vector<fs::path> out;
  if (!core::utf8_valid(text))
    return out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    bool blank = true;
    for (std::size_t pos = 0; pos < line.size() && blank;) {
      const auto c = core::utf8_decode(line, pos);
      blank = c && core::is_unicode_white_space(c->code);
      pos += c ? c->length : 1;
    }
    if (!blank)
      out.emplace_back(line);
  }
  return out;
}

Workspace start_session(bool use_workspace, WorkspaceClock clock) {
  std::optional<fs::path> folder;
  if (use_workspace)
    if (auto data = platform::app_data_folder("Kovra"))
      folder = *data / "data";
  Workspace w = start_session_in(std::move(folder), std::move(clock));
  w.with_storage = use_workspace;
  return w;
}

Workspace start_session_in(std::optional<fs::path> folder, WorkspaceClock clock) {
  Workspace w = new_workspace();
  if (clock)
    w.clock = std::move(clock);
  w.last_autosave = w.clock();
  if (!folder)
    return w;
  w.with_storage = true;
  w.workspace_dir = *folder;
  if (auto text = read_small_file(*folder / "recent.txt"))
    w.recent = parse_recent_list(*text);
  const fs::path recovery = *folder / "recovery";
  w.recovery_entries = scan_sessions(recovery);
  create_own_session(w, recovery);
  return w;
}

void recent_files_add(Workspace& w, const fs::path& path) {
  std::erase(w.recent, path);
  w.recent.insert(w.recent.begin(), path);
  if (w.recent.size() > kRecentLimit)
    w.recent.resize(kRecentLimit);
  if (!w.workspace_dir)
    return;
  std::string text;
  for (const fs::path& p : w.recent)
    text += path_text(p) + "\n";
  std::error_code ec;
  fs::create_directories(*w.workspace_dir, ec);
  (void)write_file_replacing(*w.workspace_dir / "recent.txt", text);
}

namespace {

// Writes every tab that changed since its last save and its last autosave into the session.
void write_changed_tabs(App& app) {
  Workspace& w = app.files.workspace;
  for (std::size_t i = 0; i < w.tabs.size(); ++i) {
    doc::Document* d = tab_real_document(app, i);
    if (!d)
      continue;
    TabInfo& info = w.tab_infos[i];
    const doc::Recipe& committed = doc::doc_committed_recipe(*d);
    if ((info.saved && *info.saved == committed) || (info.autosaved && *info.autosaved == committed))
      continue;
    const std::string name = tab_document_name(app, i);
    const fs::path file = *recovery_file_path(w, info.tab_id);
    fs::path text_file = file;
    text_file.replace_extension(".txt");
    std::string error;
    auto bytes = doc::save_document(*d, d->saves);
    if (!bytes) {
      error = bytes.error();
    } else if (const std::error_code ec = write_file_replacing(
                   file, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
      error = ec.message();
    } else {
      const auto path = tab_path(app, i);
      std::string text = name + "\n" + (path ? path_text(*path) : std::string()) + "\n";
      // What the file held, so that a save of the restored design is checked as this one's is.
      if (const FileIdentity* seen = tab_file(app, i); path && seen && seen->path == *path)
        if (std::string identity = file_identity_text(*seen); !identity.empty())
          text += identity + "\n";
      (void)text_file_error(text_file, text, error);
    }
    if (!error.empty()) {
      core::log_warn(kWorkspaceLog, "automaticke ulozeni '{}': {}", name, error);
      continue;
    }
    info.autosaved = std::make_shared<const doc::Recipe>(committed);
  }
}

} // namespace

void autosave(App& app) {
  Workspace& w = app.files.workspace;
  if (!w.session_dir || !w.session_lock || app.tool_session)
    return;
  const auto now = w.clock();
  if (std::chrono::duration_cast<std::chrono::seconds>(now - w.last_autosave) < kAutosaveInterval)
    return;
  w.last_autosave = now;
  write_changed_tabs(app);
}

void autosave_and_leave_session(App& app) {
  Workspace& w = app.files.workspace;
  if (!w.session_dir || !w.session_lock)
    return;
  // A running tool's uncommitted work is not part of the document; what is committed is written
  // now, whatever the timer says.
  write_changed_tabs(app);
  w.last_autosave = w.clock();
  std::error_code ec;
  bool documents = false;
  for (fs::directory_iterator it(*w.session_dir, ec), end; !ec && it != end; it.increment(ec))
    documents |= it->path().extension().native() == ".kovra";
  if (!documents) {
    release_session(w);
    return;
  }
  // Unlocked with its documents, the folder is a dead session to the next start, which offers them.
  w.session_lock->release();
  w.session_lock.reset();
  w.session_dir.reset();
}

std::optional<fs::path> recovery_file_path(const Workspace& w, std::uint64_t tab_id) {
  if (!w.session_dir)
    return std::nullopt;
  return *w.session_dir / fmt::format("dokument-{}.kovra", tab_id);
}

void delete_tab_recovery_files(const Workspace& w, std::uint64_t tab_id) {
  const auto file = recovery_file_path(w, tab_id);
  if (!file)
    return;
  std::error_code ec;
  fs::remove(*file, ec);
  fs::path text = *file;
  text.replace_extension(".txt");
  fs::remove(text, ec);
}

void release_session(Workspace& w) {
  if (w.session_lock)
    w.session_lock->release();
  w.session_lock.reset();
  if (const auto dir = std::exchange(w.session_dir, std::nullopt)) {
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
}

void discard_recovery_files(const std::vector<RecoveryEntry>& entries) {
  for (const RecoveryEntry& e : entries) {
    std::error_code ec;
    fs::remove(e.autosaved_file, ec);
    fs::path text = e.autosaved_file;
    text.replace_extension(".txt");
    fs::remove(text, ec);
    const fs::path folder = e.autosaved_file.parent_path();
    if (folder.empty())
      continue;
    if (fs::is_empty(folder, ec) && !ec)
      fs::remove(folder, ec);
  }
}

void recovery_prompt_ui(const platform::Fonts* fonts, const std::vector<RecoveryEntry>& entries,
                        std::optional<RecoveryAnswer>& answer) {
  constexpr float kWidth = 420.0f;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWidth);
  {
    ui::FontScope font(fonts, 15.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::opaque(48, 51, 56)));
    ImGui::TextUnformatted("OBNOVIT DOKUMENTY");
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(kWidth, 6.0f));
  {
    ui::FontScope font(fonts, 14.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::opaque(48, 51, 56)));
    ImGui::TextWrapped("%s",
                       "Kovra nebyl minule řádně ukončen. Tyto dokumenty mají automaticky uložené změny:");
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::opaque(112, 116, 122)));
    for (const RecoveryEntry& e : entries) {
      const std::string line =
          fmt::format("- {}{}", e.tab_name, e.doc_path ? fmt::format(" ({})", path_text(*e.doc_path)) : "");
      ImGui::TextWrapped("%s", line.c_str());
    }
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(kWidth, 10.0f));
  if (const auto clicked = dialog_button_row(fonts, {"Obnovit", "Zahodit"}, true))
    answer = *clicked == 0 ? RecoveryAnswer::Restore : RecoveryAnswer::Discard;
}

void restore_recovery_entries(App& app, std::vector<RecoveryEntry> entries) {
  Workspace& w = app.files.workspace;
  std::vector<std::pair<RecoveryEntry, std::uint64_t>> restored; // entry, its tab
  for (RecoveryEntry& e : entries) {
    auto opened = open_document_file(e.autosaved_file, eval::make_step_evaluator(kDocumentTolerance));
    if (!opened) {
      // Its files stay: the entry is offered again at the next start.
      doc_status_warn(app, fmt::format("Obnova '{}': {}", e.tab_name, opened.error()));
      continue;
    }
    const doc::Document* active = app.real_document();
    const bool untouched =
        active && !app.document_path && !tab_unsaved(app, w.active_tab) && active->recipe.steps.empty();
    if (!untouched)
      new_design_tab(app);
    end_tool_session(app, false);
    const bool had_bodies = !app.caches.pick_bodies->empty();
    app.set_document(std::move(*opened));
    app.document_path = e.doc_path;
    // A record without the file's identity (an older run's) knows nothing of the file: a save
    // then takes any file found there as changed, as it cannot tell.
    app.document_file.reset();
    if (e.doc_path)
      app.document_file = e.doc_file ? *e.doc_file : FileIdentity{*e.doc_path, 0, {}, std::nullopt};
    app.selection.clear();
    app.caches = DocCaches{};
    refresh_doc_caches(app);
    if (!had_bodies && !app.caches.pick_bodies->empty())
      app.view.fit_request = true;
    sync_saved_state(app);
    TabInfo& info = w.tab_infos[w.active_tab];
    info.saved.reset();
    info.autosaved.reset();
    restored.emplace_back(std::move(e), info.tab_id);
  }
  // Written into the own session at once; only then the old copies may go.
  w.last_autosave = w.clock() - kAutosaveInterval;
  autosave(app);
  std::vector<RecoveryEntry> written;
  for (auto& [entry, tab_id] : restored) {
    const auto it = std::ranges::find(w.tab_infos, tab_id, &TabInfo::tab_id);
    if (it != w.tab_infos.end() && it->autosaved)
      written.push_back(std::move(entry));
  }
  discard_recovery_files(written);
  if (!restored.empty())
    doc_status(app, fmt::format("Obnoveno dokumentu: {} (neuložené)", restored.size()));
}

} // namespace kovra::app
