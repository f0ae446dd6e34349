// The document tabs: parking and activating, new, open, close and remove, saving the active tab,
// save all and quit, the names and the strip, and the actions that wait for saved documents.

#include "kovra-app/src/app/state/workspace.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/preview.hpp"
#include "kovra-app/src/app/exchange.hpp"
#include "kovra-app/src/app/file_read.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/files/recovery.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-services/src/web/client.hpp"
#include "kovra-services/src/web/errors.hpp"

namespace kovra::app {

// The state a tab keeps while another one is active: what the App holds for the active tab.
struct ParkedTab {
  ViewState view;
  SectionView section;
  std::vector<std::uint64_t> view_hidden;
  std::set<std::uint64_t> hidden_overlays;
  std::vector<SelectionItem> selection;
  DocumentSlot doc_slot;
  // Used to match the body clipboard to its document when a parked tab is removed.
  std::uint64_t document_serial = 0;
  std::optional<std::filesystem::path> path;
  std::optional<FileIdentity> file;
  std::optional<StatusLine> status_message;
};

// These members are defined here because ParkedTab is a complete type only in this file, and
// destroying the unique_ptr to it needs the complete type.
WorkspaceTab::WorkspaceTab() = default;
WorkspaceTab::WorkspaceTab(std::unique_ptr<ParkedTab> p) : parked(std::move(p)) {}
WorkspaceTab::WorkspaceTab(WorkspaceTab&&) noexcept = default;
WorkspaceTab& WorkspaceTab::operator=(WorkspaceTab&&) noexcept = default;
WorkspaceTab::~WorkspaceTab() = default;

namespace {

// Every tab except the active one must hold parked state. Without it a switch would have no
// document to put into the App, so the process stops.
[[noreturn]] void parked_state_missing() {
  std::fputs("zaparkovaná záložka\n", stderr);
  std::abort();
}

Workspace& ws(App& app) {
  return app.files.workspace;
}
const Workspace& ws(const App& app) {
  return app.files.workspace;
}

// tab_infos and tabs run in parallel: the same index means the same tab in both, so each change of
// one has to be made in the other.
TabInfo& active_info(App& app) {
  return ws(app).tab_infos[ws(app).active_tab];
}

// The identity of the active document: its serial, or 0 for the demo document.
std::uint64_t active_identity(const App& app) {
  return app.real_document() ? app.document_serial : 0;
}

// Ends what works on the active document: an open sketch is written back into its step, a
// running tool ends without committing.
void end_sessions(App& app) {
  tools::sketch::close_sketch_session(app);
  end_tool_session(app, false);
}

void reset_doc_caches(App& app) {
  // The caches are thrown away whole and built again from the document now in the App, so callers
  // set the document and its view state first.
  app.caches = DocCaches{};
  app.caches.scene_dirty = true;
  refresh_doc_caches(app);
}

// Moves the active tab's state out of the App; the App is left with placeholders that the
// caller replaces at once.
std::unique_ptr<ParkedTab> take_active_state(App& app) {
  auto p = std::make_unique<ParkedTab>();
  // Exchanging instead of moving leaves a defined value in each member, so nothing of the leaving
  // tab remains visible to the next one.
  p->view = std::exchange(app.view, new_tab_state());
  p->section = std::exchange(app.section, SectionView{});
  p->view_hidden = std::exchange(app.view_hidden, {});
  p->hidden_overlays = std::exchange(app.hidden_overlays, {});
  p->selection = std::exchange(app.selection, {});
  p->doc_slot = std::exchange(app.document, DocumentSlot{});
  // The serial is copied and not cleared, unlike the members around it; put_active_state
  // overwrites it for the next tab.
  p->document_serial = app.document_serial;
  p->path = std::exchange(app.document_path, std::nullopt);
  p->file = std::exchange(app.document_file, std::nullopt);
  p->status_message = std::exchange(app.status, std::nullopt);
  // Hover, a rename in progress and a drag refer to the leaving document and are not parked: they
  // end with the switch.
  app.hover = SelectionItem{};
  app.step_rename.buffer.reset();
  app.handle_dragging = false;
  // A report that waits for a recompute belongs to the document that leaves.
  app.pending_report.reset();
  app.pending_open_report.reset();
  app.status_at_open.reset();
  return p;
}

// Counterpart of take_active_state: a member added to ParkedTab has to be handled in both, or it
// is lost at a tab switch.
void put_active_state(App& app, ParkedTab&& p) {
  app.view = std::move(p.view);
  app.section = std::move(p.section);
  app.view_hidden = std::move(p.view_hidden);
  app.hidden_overlays = std::move(p.hidden_overlays);
  app.selection = std::move(p.selection);
  app.document = std::move(p.doc_slot);
  app.document_serial = p.document_serial;
  app.document_path = std::move(p.path);
  app.document_file = std::move(p.file);
  app.status = std::move(p.status_message);
  // The camera comes back with the tab: no fit-view.
  reset_doc_caches(app);
  // A recompute that another document's recompute cancelled while this one was parked.
  if (doc::Document* d = app.real_document())
    (void)doc::doc_resume_recompute(*d);
}

// Bodies copied from a document that is gone can never be pasted.
void forget_clipboard_of(App& app, std::uint64_t serial) {
  // The serial tells whose bodies the clipboard holds; bodies copied from other documents stay.
  if (app.body_clipboard && app.body_clipboard->document == serial)
    app.body_clipboard.reset();
}

// Whether two paths name the same file: both resolved (missing trailing parts as written) and
// equal component by component.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Resolving makes "a/../box.kovra" and "box.kovra" equal, as well as a link and its target. If
  // either path cannot be resolved, they count as different files.
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// The active tab is reused for an open when it is an untouched new design: no file, a real
// document that is not unsaved and has no steps.
bool active_tab_untouched(const App& app) {
  const doc::Document* d = app.real_document();
  return d && !app.document_path && !tab_unsaved(app, ws(app).active_tab) && d->recipe.steps.empty();
}

// What a successful save leaves behind (also the tab's recovery files, once they exist).
void after_successful_save(App& app, const std::filesystem::path& path) {
  // The identity is recorded together with the saved recipe; otherwise sync_saved_state could take
  // the document for a new one and record its state again.
  TabInfo& info = active_info(app);
  info.doc_identity = active_identity(app);
  remember_saved_state(app);
  // The saved file now holds the work, so this tab's recovery files are no longer needed.
  delete_tab_recovery_files(ws(app), info.tab_id);
  recent_files_add(ws(app), path);
}

} // namespace

const doc::Document* tab_real_document(const App& app, std::size_t index) {
  if (index >= tab_count(app))
    return nullptr;
  // The active tab's document lives in the App and its parked pointer is empty, so this case has
  // to come before the parked lookup.
  if (index == ws(app).active_tab)
    return app.real_document();
  const ParkedTab* p = ws(app).tabs[index].parked.get();
  if (!p)
    return nullptr;
  // A slot that holds something other than a real document gives null, as does a missing parked
  // state.
  const auto* slot = std::get_if<std::unique_ptr<doc::Document>>(&p->doc_slot);
  return slot ? slot->get() : nullptr;
}

doc::Document* tab_real_document(App& app, std::size_t index) {
  // The const overload does the lookup. The cast only removes the const added by as_const, as the
  // App passed in is not const.
  return const_cast<doc::Document*>(tab_real_document(std::as_const(app), index));
}

// A workspace always has at least one tab. The first takes id 1 and untitled number 1, so both
// counters go on from 2.
Workspace new_workspace() {
  Workspace w;
  w.tab_infos.push_back(TabInfo{nullptr, nullptr, std::nullopt, std::nullopt, 1, 1});
  w.tabs.emplace_back();
  w.active_tab = 0;
  w.next_tab_id = 2;
  w.next_untitled_number = 2;
  return w;
}

std::size_t tab_count(const App& app) noexcept {
  return ws(app).tabs.size();
}

std::uint64_t tab_identity(const App& app) noexcept {
  return app.document_serial;
}

std::optional<std::filesystem::path> tab_path(const App& app, std::size_t index) {
  if (index >= tab_count(app))
    return std::nullopt;
  if (index == ws(app).active_tab)
    return app.document_path;
  const ParkedTab* p = ws(app).tabs[index].parked.get();
  return p ? p->path : std::nullopt;
}

// The pointer leads into the App or into the parked state, so it must not be kept across a tab
// switch or removal.
const FileIdentity* tab_file(const App& app, std::size_t index) {
  if (index >= tab_count(app))
    return nullptr;
  if (index == ws(app).active_tab)
    return app.document_file ? &*app.document_file : nullptr;
  const ParkedTab* p = ws(app).tabs[index].parked.get();
  return p && p->file ? &*p->file : nullptr;
}

bool tab_unsaved(const App& app, std::size_t index) {
  if (index >= tab_count(app))
    return false;
  const doc::Document* d = tab_real_document(app, index);
  if (!d)
    return false;
  // Unsaved is decided by comparing recipes, not by a flag: undoing back to the saved state makes
  // the tab count as saved again. A real document without a saved copy counts as unsaved.
  const auto& saved = ws(app).tab_infos[index].saved;
  return !saved || *saved != doc::doc_committed_recipe(*d);
}

bool any_tab_unsaved(const App& app) {
  return !unsaved_tab_indices(app, 0, tab_count(app)).empty();
}

std::vector<std::size_t> unsaved_tab_indices(const App& app, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  // The range excludes `to` and is cut at the number of tabs: from 1 to 10 with three tabs checks
  // 1 and 2. The result is in ascending order.
  for (std::size_t i = from; i < std::min(to, tab_count(app)); ++i)
    if (tab_unsaved(app, i))
      out.push_back(i);
  return out;
}

std::vector<std::string> tab_names(const App& app, const std::vector<std::size_t>& indices) {
  std::vector<std::string> out;
  out.reserve(indices.size());
  for (std::size_t i : indices)
    out.push_back(tab_document_name(app, i));
  return out;
}

// The file's stem comes first, then the name given by an imported model, then the untitled number.
std::string tab_document_name(const App& app, std::size_t index) {
  if (index >= tab_count(app))
    return {};
  // The stem keeps a leading dot: ".kovra" names itself.
  if (const auto path = tab_path(app, index); path && !path->stem().empty())
    return core::utf8_lossy(path->stem().native());
  const TabInfo& info = ws(app).tab_infos[index];
  if (info.name)
    return *info.name;
  // The first untitled design carries no number, so the names run "Bez názvu", "Bez názvu 2", "Bez
  // názvu 3".
  if (info.untitled_number == 1)
    return "Bez názvu";
  return fmt::format("Bez názvu {}", info.untitled_number);
}

std::string tab_label(const App& app, std::size_t index) {
  std::string name = tab_document_name(app, index);
  const doc::Document* d = index < tab_count(app) ? tab_real_document(app, index) : nullptr;
  // The version is the document's count of saves: a design "box" saved three times reads "box v3",
  // one never saved just "box".
  if (!d || d->saves == 0)
    return name;
  return fmt::format("{} v{}", name, d->saves);
}

void park_active_tab(App& app, std::size_t index) {
  Workspace& w = ws(app);
  // Choosing the active tab again changes nothing, so callers may call this without checking; its
  // sessions go on too.
  if (index == w.active_tab || index >= w.tabs.size())
    return;
  // Sessions end while their document is still in the App, because an open sketch is written back
  // into it.
  end_sessions(app);
  w.tabs[w.active_tab].parked = take_active_state(app);
  // The chosen state is moved out of its slot, which keeps the rule that the active tab has no
  // parked state.
  std::unique_ptr<ParkedTab> chosen = std::move(w.tabs[index].parked);
  if (!chosen)
    parked_state_missing();
  w.active_tab = index;
  put_active_state(app, std::move(*chosen));
}

std::size_t new_design_tab(App& app) {
  Workspace& w = ws(app);
  end_sessions(app);
  w.tabs[w.active_tab].parked = take_active_state(app);
  w.tab_infos.push_back(
      TabInfo{nullptr, nullptr, std::nullopt, std::nullopt, w.next_tab_id, w.next_untitled_number});
  // Tab ids only go up and are not reused, so a save dialog or a waiting action that holds the id
  // of a removed tab cannot reach another one.
  ++w.next_tab_id;
  ++w.next_untitled_number;
  w.tabs.emplace_back();
  w.active_tab = w.tabs.size() - 1;
  end_tool_session(app, false);
  app.set_document(doc_new_empty());
  app.document_path.reset();
  app.document_file.reset();
  app.selection.clear();
  reset_doc_caches(app);
  doc_status_str(app, "Nový návrh");
  // The new TabInfo has no saved recipe yet. Recording the empty design as saved lets the tab
  // start without the unsaved mark.
  sync_saved_state(app);
  return w.active_tab;
}

namespace {

bool switch_to_open_tab(App& app, const std::filesystem::path& path) {
  Workspace& w = ws(app);
  for (std::size_t i = 0; i < w.tabs.size(); ++i) {
    const auto open = tab_path(app, i);
    // The active tab is searched too; then the switch does nothing and only the message appears.
    if (open && same_file(*open, path)) {
      park_active_tab(app, i);
      doc_status(app, fmt::format("{} už je otevřený", path.string()));
      return true;
    }
  }
  return false;
}

// The active tab unless it holds work, else a new one; `remembered` is the tab to go back to.
std::optional<std::size_t> tab_for_opening(App& app) {
  // An empty result means that no tab was added, so drop_failed_tab has nothing to undo after a
  // failed open.
  if (active_tab_untouched(app))
    return std::nullopt;
  const std::size_t remembered = ws(app).active_tab;
  new_design_tab(app);
  return remembered;
}

// The tab that took a failed open goes and the one before it comes back, the message kept.
void drop_failed_tab(App& app, std::optional<std::size_t> remembered) {
  if (!remembered)
    return;
  Workspace& w = ws(app);
  // The message and the number are read before the removal, since the status is parked with its
  // tab and the tab's info is erased.
  const std::optional<StatusLine> message = app.status;
  const std::int32_t number = active_info(app).untitled_number;
  remove_tab(app, w.active_tab);
  // remove_tab activates a neighbour, which need not be the tab the user came from. The remembered
  // index still holds because the failed tab was the last one.
  park_active_tab(app, *remembered);
  app.status = message;
  // The number of the failed tab is given back if no later one was handed out: with number 4 and
  // the counter at 5, the counter returns to 4 and the names have no gap.
  if (w.next_untitled_number == number + 1)
    w.next_untitled_number = number;
}

void open_model_in_tab(App& app, const std::filesystem::path& path,
                       std::expected<ImportFile, std::string> file) {
  const std::optional<std::size_t> remembered = tab_for_opening(app);
  doc::Document* before = app.real_document();
  // A new tab's design gets its wake-up hook only in its first frame, and without it the import's
  // recompute would run here, in the frame, for as long as the mesh takes to read and index.
  if (before && app.recompute_wake && app.repaint && !before->recompute_hook)
    doc::doc_set_recompute_hook(*before, std::make_shared<const doc::RecomputeHook>(
                                             [signal = app.repaint] { signal->request_repaint(); }));
  // The import reports no result here, so success is read from the recipe: it must have more steps
  // afterwards than before.
  const std::size_t steps = before ? before->recipe.steps.size() : 0;
  if (file)
    import_apply(app, path, std::move(*file));
  else
    doc_status_warn(app, std::move(file.error()));
  const doc::Document* after = app.real_document();
  if (after && after->recipe.steps.size() > steps) {
    const auto stem = path.stem();
    // An imported model sets no document path, so the tab is named after the model file. An empty
    // stem leaves the name unset and the untitled number is used.
    active_info(app).name =
        stem.empty() ? std::nullopt : std::optional<std::string>(core::utf8_lossy(stem.native()));
    app.source_files.push_back(path);
    return;
  }
  drop_failed_tab(app, remembered);
}

} // namespace

void open_in_tab(App& app, const std::filesystem::path& path) {
  if (switch_to_open_tab(app, path))
    return;
  // A model file is imported as steps of a design, while any other file is opened as the document
  // itself.
  if (core::is_model_file_name(path)) {
    open_model_in_tab(app, path, read_import(path, doc::stored_file_folder()));
    return;
  }
  const std::optional<std::size_t> remembered = tab_for_opening(app);
  app_open_document(app, path);
  // The open counts as done only when the App's path is the requested one; otherwise a tab added
  // for it is dropped.
  if (!app.document_path || *app.document_path != path) {
    drop_failed_tab(app, remembered);
    return;
  }
  active_info(app).doc_identity = active_identity(app);
  remember_saved_state(app);
  recent_files_add(ws(app), path);
}

void open_in_tab_background(App& app, const std::filesystem::path& path) {
  // Only a model file that is not open yet is read in the background. Everything else takes the
  // direct way through open_in_tab.
  if (!core::is_model_file_name(path) || switch_to_open_tab(app, path)) {
    open_in_tab(app, path);
    return;
  }
  // The reading part gets no App and only returns a function. That function is given the App later
  // and chooses the tab then, so tabs switched during the read do not matter.
  start_file_read(app, path.filename().string(), [path](std::stop_token stop) -> std::optional<FileReadThen> {
    auto file = read_import(path, doc::stored_file_folder(), stop);
    return [path, file = std::move(file)](App& a) mutable { open_model_in_tab(a, path, std::move(file)); };
  });
}

void close_tab(App& app, std::size_t index) {
  if (index >= tab_count(app))
    return;
  // A tab with nothing unsaved goes at once, without a question.
  if (!tab_real_document(app, index) || !tab_unsaved(app, index)) {
    remove_tab(app, index);
    return;
  }
  // The tab is activated before the question, so the user sees the document it is about.
  park_active_tab(app, index);
  ws(app).close_prompt_state = CloseTabPrompt{index};
}

void remove_tab(App& app, std::size_t index) {
  Workspace& w = ws(app);
  if (index >= w.tabs.size())
    return;
  // Every removal ends what works on the active document, even when another tab goes.
  end_sessions(app);
  // The tab's id is read here, before its info is erased below.
  delete_tab_recovery_files(w, w.tab_infos[index].tab_id);
  if (w.tabs.size() > 1) {
    // The active tab first hands over to its right neighbour, or to the left one if it is last: of
    // three tabs with the last active, index 1 takes over. From here on the tab to remove is a
    // parked one.
    if (index == w.active_tab)
      park_active_tab(app, index + 1 < w.tabs.size() ? index + 1 : index - 1);
    if (const ParkedTab* p = w.tabs[index].parked.get())
      forget_clipboard_of(app, p->document_serial);
    w.tab_infos.erase(w.tab_infos.begin() + static_cast<std::ptrdiff_t>(index));
    w.tabs.erase(w.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // Tabs after the removed one move down by one: with tab 3 active and tab 1 removed, the active
    // index becomes 2.
    if (index < w.active_tab)
      --w.active_tab;
    return;
  }
  // The last tab stays, reset to a new design; its status message stays too.
  forget_clipboard_of(app, app.document_serial);
  app.set_document(doc_new_empty());
  app.document_path.reset();
  app.document_file.reset();
  app.view = new_tab_state();
  app.view.fit_request = true;
  app.section = SectionView{};
  app.view_hidden.clear();
  app.hidden_overlays.clear();
  app.selection.clear();
  app.hover = SelectionItem{};
  reset_doc_caches(app);
  // The reset tab gets a new id, so whatever still refers to the old tab no longer finds it, but
  // its name starts again at number 1.
  w.tab_infos[0] = TabInfo{nullptr, nullptr, std::nullopt, std::nullopt, w.next_tab_id, 1};
  ++w.next_tab_id;
  sync_saved_state(app);
}

// True means that the file is written now. Opening the dialog returns false, because the save
// comes later or not at all.
bool save_tab_action(App& app, bool save_as) {
  if (!app.real_document()) {
    doc_status_warn_str(app, kMockNotSaved);
    return false;
  }
  if (app.document_path && !save_as)
    return save_active_document_to(app, *app.document_path);
  save_dialog_open(app, 0, 2, save_as);
  return false;
}

bool save_active_document_to(App& app, const std::filesystem::path& path) {
  const doc::Document* d = app.real_document();
  if (!d) {
    doc_status_warn_str(app, kMockNotSaved);
    return false;
  }
  // app_save_document gives no result here, so success is read from the document's save count,
  // which must have grown. The document is fetched again after the call instead of trusting the
  // old pointer.
  const std::uint32_t before = d->saves;
  app_save_document(app, path);
  d = app.real_document();
  if (!d || d->saves <= before)
    return false;
  after_successful_save(app, path);
  return true;
}

void save_all_and_quit(App& app) {
  Workspace& w = ws(app);
  // Every round saves one tab or stops: at most one round per tab, and one to find none left.
  for (std::size_t round = 0; round <= w.tabs.size(); ++round) {
    // The list is made anew each round, since the save before it has changed which tabs are
    // unsaved.
    const auto unsaved = unsaved_tab_indices(app, 0, w.tabs.size());
    if (unsaved.empty())
      break;
    park_active_tab(app, unsaved.front());
    // A document without a file needs the user's answer, so the loop stops here. The dialog
    // carries after_save 2, which is stored with the tab once the save succeeds.
    if (!app.document_path) {
      save_dialog_open(app, 2, 2, false);
      return;
    }
    // One failed save stops the quit, and its tab stays active with the message.
    if (!save_active_document_to(app, *app.document_path))
      return;
  }
  if (any_tab_unsaved(app))
    return;
  w.close_confirmed = true;
  release_session(w);
  w.close_window = true;
  // Asks for another frame, so that the request to close does not wait for the user's next input.
  if (app.repaint)
    app.repaint->request_repaint();
}

void remember_saved_state(App& app) {
  TabInfo& info = active_info(app);
  const doc::Document* d = app.real_document();
  // The old copy goes before the new one is made, so that the two are never held at once.
  info.saved.reset();
  info.autosaved.reset();
  // The recipe is copied, so later edits of the document do not change what counts as saved.
  if (d)
    info.saved = std::make_shared<const doc::Recipe>(doc::doc_committed_recipe(*d));
  // Both pointers share one copy: right after a save there is nothing new to autosave either.
  info.autosaved = info.saved;
}

void sync_saved_state(App& app) {
  TabInfo& info = active_info(app);
  const std::uint64_t identity = active_identity(app);
  // The state is recorded only when the tab holds another document than before. Without this
  // check, a call after an edit would mark the edit as saved.
  if (info.doc_identity == identity)
    return;
  info.doc_identity = identity;
  remember_saved_state(app);
}

void install_update_action(App& app) {
  // Applying the update restarts the program, so unsaved work in any tab, parked ones included,
  // blocks it.
  if (any_tab_unsaved(app)) {
    doc_status_warn_str(app, "Před instalací aktualizace uložte rozpracované dokumenty");
    return;
  }
  const auto& web = app.files.web;
  if (!web.ready || !web.services || !web.services->update_service)
    return;
  const services::ReadyUpdate update = *web.ready;
  if (auto applied = web.services->update_service->apply_update_and_restart(update); !applied) {
    doc_status_warn(app, fmt::format("Aktualizace: {}", services::web_error_display(applied.error())));
    return;
  }
  ws(app).close_window = true;
}

void logout_action(App& app) {
  if (any_tab_unsaved(app)) {
    doc_status_warn_str(app, "Před odhlášením uložte rozpracované dokumenty");
    return;
  }
  auto& web = app.files.web;
  if (web.services && web.services->account_service) {
    // If the service reports an error, the account stays signed in. Without an account service
    // only the local account is cleared.
    if (auto out = web.services->account_service->logout(); !out) {
      doc_status_warn(app, fmt::format("Odhlásit: {}", services::web_error_display(out.error())));
      return;
    }
  }
  web.account.reset();
  doc_status_str(app, "Odhlášeno");
}

void open_web_zone(App& app) {
  open_web_zone(app, services::open_in_system_browser);
}

// The opener is a parameter, so a caller can decide how the address is opened; the overload above
// passes the system's browser.
void open_web_zone(App& app, const services::BrowserOpener& open) {
  const std::string url = services::choose_server(std::getenv("KOVRA_SERVER")) + "/zona";
  if (auto opened = open(url); !opened)
    doc_status_warn(app, fmt::format("Nelze otevřít prohlížeč: {}", opened.error()));
}

// Draws one tab and only reports what was clicked. The caller carries it out, so the list of tabs
// does not change while the strip is being drawn.
std::optional<TabStripAction> tab_strip_ui(App& app, const platform::Fonts* fonts, std::size_t index,
                                           float max_width) {
  const Workspace& w = ws(app);
  const bool active = index == w.active_tab;
  std::optional<TabStripAction> out;
  // The button labels are the same in every tab, so the index keeps their ImGui ids apart.
  ImGui::PushID(static_cast<int>(index));
  constexpr float kMarginX = 10.0f, kMarginY = 6.0f, kIcon = 16.0f, kIconAdvance = 20.0f, kCaptionH = 20.0f;
  constexpr float kCloseGap = 10.0f, kClose = 16.0f;
  const std::string caption = tab_label(app, index) + (tab_unsaved(app, index) ? " *" : "");
  float text_w = 0.0f, text_h = 0.0f;
  {
    ui::FontScope font(fonts, 13.0f);
    const ImVec2 size = ImGui::CalcTextSize(caption.c_str());
    // A long caption is limited to max_width and clipped when drawn. With a text 80 wide the tab
    // measures 10 + 20 + 80 + 10 + 16 + 10 = 146 across and 6 + 20 + 6 = 32 in height.
    text_w = std::min(size.x, max_width);
    text_h = size.y;
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float inner_h = std::max(kCaptionH, kClose);
  const ImVec2 end(start.x + kMarginX + kIconAdvance + text_w + kCloseGap + kClose + kMarginX,
                   start.y + kMarginY + inner_h + kMarginY);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(start, end, active ? ui::opaque(250, 250, 251) : ui::opaque(216, 216, 216), 4.0f,
                   ImDrawFlags_RoundCornersTop);
  dl.AddRect(start, end, ui::opaque(196, 196, 196), 4.0f, ImDrawFlags_RoundCornersTop, 1.0f);

  const float row_y = start.y + kMarginY;
  const ImVec2 icon_min(start.x + kMarginX, row_y + (inner_h - kIcon) / 2);
  ui::icon_for_command(dl, icon_min, ImVec2(icon_min.x + kIcon, icon_min.y + kIcon),
                       ui::IconRef{"component", static_cast<PaintedIcon>(44)});

  const ImVec2 caption_min(start.x + kMarginX + kIconAdvance, row_y);
  ImGui::SetCursorScreenPos(caption_min);
  // ImGui does not accept an invisible button of zero width, hence the minimum of 1. A click on
  // the tab that is already active reports nothing.
  if (ImGui::InvisibleButton("##tab_caption", ImVec2(std::max(1.0f, text_w), inner_h)) && !active)
    out = TabStripAction{TabStripAction::Kind::Activate, index};
  // IsItemHovered asks about the last item, so this check has to follow the caption's button
  // directly.
  if (active && app.document_path && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", core::utf8_lossy(app.document_path->native()).c_str());
  {
    ui::FontScope font(fonts, 13.0f);
    const ImVec4 clip(caption_min.x, caption_min.y, caption_min.x + text_w, caption_min.y + inner_h);
    // A null font and size 0 stand for the current font, which the FontScope above has set. This
    // overload is used because it takes the clip rectangle.
    dl.AddText(nullptr, 0.0f, ImVec2(caption_min.x, caption_min.y + (inner_h - text_h) / 2),
               active ? ui::opaque(48, 51, 56) : ui::opaque(112, 116, 122), caption.c_str(), nullptr, 0.0f,
               &clip);
  }

  const ImVec2 close_min(caption_min.x + text_w + kCloseGap, row_y + (inner_h - kClose) / 2);
  ImGui::SetCursorScreenPos(close_min);
  if (ImGui::InvisibleButton("##tab_close", ImVec2(kClose, kClose)))
    out = TabStripAction{TabStripAction::Kind::Close, index};
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Zavřít");
  {
    ui::FontScope font(fonts, 13.0f);
    const ImVec2 x_size = ImGui::CalcTextSize("x");
    dl.AddText(ImVec2(close_min.x + (kClose - x_size.x) / 2, close_min.y + (kClose - x_size.y) / 2),
               ui::opaque(128, 128, 128), "x");
  }
  // The buttons have moved the cursor. Going back and placing a dummy of the full size makes the
  // layout count the whole tab as one item.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
  ImGui::PopID();
  return out;
}

} // namespace kovra::app
