// The save dialog: opening it, drawing it each frame, the native file dialog behind "Procházet...",
// the local save and the cloud save with its file in the mirror.

#include "kovra-app/src/app/state/save_dialog.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/platform/storage.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"
#include "kovra-app/src/tools/files/move_save_widgets.hpp"
#include "kovra-app/src/tools/files/prompts.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/text_rules.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app {

namespace fs = std::filesystem;

namespace {

const platform::FileFilter kKovraFileFilter{"Kovra", {"kovra"}};

// The text without the white space at both ends.
std::string trimmed_white_space(std::string_view text) {
  // Starting values meet only when some character counts: a text of white space alone leaves begin
  // at its size and end at 0, so the result is empty. For "  ab " begin becomes 2 and end 4, which
  // gives "ab".
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // A byte that does not decode counts as one character that is not white space, so it is kept
    // and the loop still moves on.
    const auto c = core::utf8_decode(text, pos);
    const std::size_t len = c ? c->length : 1;
    if (!c || !core::is_unicode_white_space(c->code)) {
      begin = std::min(begin, pos);
      end = pos + len;
    }
    pos += len;
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

// Tab indices shift when tabs are removed, so the dialog keeps the tab's id and looks up the index
// each time it needs one. No result means that the tab is gone.
std::optional<std::size_t> tab_index_of(const App& app, std::uint64_t id) {
  const auto& infos = app.files.workspace.tab_infos;
  for (std::size_t i = 0; i < infos.size(); ++i)
    if (infos[i].tab_id == id)
      return i;
  return std::nullopt;
}

void dialog_grey_label(const platform::Fonts* fonts, const char* text) {
  ui::FontScope font(fonts, 13.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(ui::kGreyText));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void coloured_wrapped(const platform::Fonts* fonts, ImU32 colour, const std::string& text) {
  ui::FontScope font(fonts, 13.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::colour_vec(colour));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// What the user did in one frame of the dialog.
struct DialogInput {
  // Several of these can be set in the same frame; save_dialog_ui decides which one wins.
  bool submit = false, cancel = false, browse = false;
  std::optional<LocationEvent> pick;
};

// Edits to the name and the location go straight into the dialog, while everything that needs the
// App comes back as DialogInput. The target and the warning were worked out before drawing, so a
// name typed in this frame shows in the path in the next one.
DialogInput dialog_contents(const platform::Fonts* fonts, SaveDialog& dialog, bool signed_in,
                            const std::optional<std::vector<ProjectJson>>& projects, const fs::path& target,
                            bool warn) {
  DialogInput in;
  dialog_grey_label(fonts, "Jméno");
  {
    ImGui::PushID("save_name");
    if (dialog_text_field(fonts, dialog.name))
      in.submit = true;
    ImGui::PopID();
  }
  dialog_grey_label(fonts, "Umístění");
  {
    ui::FontScope font(fonts, 14.0f);
    ImGui::BeginDisabled(!signed_in);
    if (ui::radio_button("Cloud", dialog.to_cloud))
      dialog.to_cloud = true;
    ImGui::EndDisabled();
    // A disabled item does not report hovering by default; the flag lets the tooltip explain why
    // the choice is greyed out.
    if (!signed_in && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("Do cloudu ukládá jen přihlášený uživatel");
    ImGui::SameLine(0.0f, 16.0f);
    if (ui::radio_button("Tento počítač", !dialog.to_cloud))
      dialog.to_cloud = false;
  }
  if (dialog.to_cloud) {
    in.pick = save_dialog_field_row(fonts, dialog.cloud, projects);
  } else {
    coloured_wrapped(fonts, ui::kTextColour, core::utf8_lossy(target.native()));
    if (warn)
      coloured_wrapped(fonts, ui::kErrorRed, "Soubor už existuje, uložením se přepíše.");
    if (ui::row_secondary_button(fonts, "Procházet...").clicked)
      in.browse = true;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Vybrat složku a jméno souboru");
    if (!signed_in)
      dialog_grey_label(fonts, "Do cloudu můžete ukládat po přihlášení.");
  }
  // A name of white space alone counts as empty, and a cloud save needs a chosen project.
  // save_to_cloud relies on the second condition when it reads the project's name.
  const bool enabled =
      !trimmed_white_space(dialog.name).empty() && (!dialog.to_cloud || dialog.cloud.project);
  const auto button = dialog_button_row(fonts, {"Uložit", "Zrušit"}, enabled);
  if (button == 0u)
    in.submit = true;
  else if (button == 1u)
    in.cancel = true;
  // The text field can submit without the button, so the disabled button alone would not stop a
  // save with no name or no project.
  if (!enabled)
    in.submit = false;
  return in;
}

// The system's save-file dialog, starting where the dialog points; its answer goes back into the
// dialog that is open when it comes (the location choice stays).
void browse_for_file(App& app, const SaveDialog& dialog) {
  // The proposed folder is made first, so that the system's dialog opens in it and not in the
  // working folder; a folder that cannot be made is left to the save, which reports it.
  std::error_code ec;
  if (!dialog.folder.empty())
    fs::create_directories(dialog.folder, ec);
  std::optional<fs::path> start;
  // Without an existing folder whose path is valid UTF-8 the start stays unset, and the system's
  // dialog gets no proposal.
  if (fs::is_directory(dialog.folder, ec) && core::utf8_valid(dialog.folder.native()))
    start = dialog.folder;
  ask_save_file(app, kKovraFileFilter,
                core::default_design_file_name(trimmed_white_space(dialog.name)) + ".kovra", start,
                [](App& a, const fs::path& chosen) {
                  // The answer can come in a later frame, so the callback captures nothing of this
                  // dialog and looks up the one open by then. With none open the answer is
                  // dropped.
                  auto& open = a.files.save_dialog;
                  if (!open)
                    return;
                  if (chosen.has_parent_path())
                    open->folder = chosen.parent_path();
                  // The stem leaves out the extension because save_target_path adds ".kovra"
                  // again: choosing "/a/box.kovra" gives the folder "/a" and the name "box".
                  if (chosen.has_stem())
                    open->name = core::utf8_lossy(chosen.stem().native());
                });
}

// Zero means that nothing waits for this save. Any other value is stored with the tab's id, and
// callers come here only after the file was written.
void request_after_save(App& app, const SaveDialog& dialog) {
  if (dialog.after_save != 0)
    app.files.workspace.after_save = AfterSave{dialog.after_save, dialog.tab};
}

// The local save; true when the file was written.
bool save_here(App& app, const SaveDialog& dialog) {
  std::error_code ignored; // a folder that cannot be made fails the save, which reports it
  fs::create_directories(dialog.folder, ignored);
  if (!save_active_document_to(app, save_target_path(dialog)))
    return false;
  request_after_save(app, dialog);
  return true;
}

// The cloud save: the local file first, then the upload request; true when both are under way.
bool save_to_cloud(App& app, const SaveDialog& dialog) {
  const auto place = cloud_target_place(dialog.cloud);
  if (!place)
    return false;
  DataPanel& panel = app.files.cloud;
  // One cloud save runs at a time. The check stands before the local write, so a refused save
  // changes no file and the dialog stays open.
  if (panel.pending_save || panel.upload_jobs > 0) {
    doc_status_warn_str(app, kCloudSaveRunning);
    return false;
  }
  bool saved = false;
  // A document that already has a file is written back there and uploaded from there; "save as" or
  // a document without a file gets a new file in the mirror.
  if (app.document_path && !dialog.save_as) {
    saved = save_active_document_to(app, *app.document_path);
  } else {
    const auto path = cloud_mirror_save_path(panel.mirror_dir, dialog.cloud.project->name, dialog.name);
    if (!path) {
      doc_status_warn_str(app, "Cloud: složka místních kopií není známa");
      return false;
    }
    std::error_code ignored;
    fs::create_directories(path->parent_path(), ignored);
    saved = save_active_document_to(app, *path);
  }
  // The upload reads the document's path from the App, so it starts only after a successful save
  // that left a path.
  if (!saved || !app.document_path)
    return false;
  begin_cloud_upload(app, *app.document_path, std::nullopt,
                     std::pair{*place, trimmed_white_space(dialog.name)});
  request_after_save(app, dialog);
  return true;
}

// The dialog's tab is the one saved: a tab switched to meanwhile is not.
bool activate_dialog_tab(App& app, const SaveDialog& dialog) {
  // When the tab is already active, park_active_tab does nothing and only the check for a real
  // document remains.
  const auto index = tab_index_of(app, dialog.tab);
  if (!index)
    return false;
  park_active_tab(app, *index);
  return app.real_document() != nullptr;
}

} // namespace

fs::path save_target_path(const SaveDialog& dialog) {
  // The extension is appended, not replaced, so a dot in the name does not cut off what follows
  // it.
  return dialog.folder / (core::default_design_file_name(trimmed_white_space(dialog.name)) + ".kovra");
}

// The home folder comes from USERPROFILE, then HOME. With neither set, the working folder is used,
// and if that cannot be read, the relative path "Kovra".
fs::path default_documents_folder() {
  const char* home = platform::env_value("USERPROFILE");
  if (!home)
    home = platform::env_value("HOME");
  if (!home) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? fs::path("Kovra") : here / "Kovra";
  }
  return fs::path(home) / "Documents" / "Kovra";
}

bool save_target_taken(const SaveDialog& dialog, const std::optional<fs::path>& document_path) {
  const fs::path target = save_target_path(dialog);
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing also counts as taken.
  if (!fs::exists(fs::symlink_status(target, ec)))
    return false;
  // Saving over the document's own file needs no warning. The paths are compared as written,
  // without resolving them.
  return !document_path || *document_path != target;
}

std::optional<fs::path> cloud_mirror_save_path(const fs::path& mirror, std::string_view project_name,
                                               std::string_view name) {
  if (mirror.empty())
    return std::nullopt;
  const fs::path folder = mirror / core::default_design_file_name(project_name);
  const std::string base = core::default_design_file_name(trimmed_white_space(name));
  // Takes the first free name: with "box.kovra" and "box (2).kovra" present, the third round gives
  // "box (3).kovra". The first round carries no number.
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = folder / (n == 1 ? base + ".kovra" : fmt::format("{} ({}).kovra", base, n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec)))
      continue;
    if (!path_inside_mirror(mirror, candidate))
      return std::nullopt;
    return candidate;
  }
}

void save_dialog_open(App& app, std::uint8_t after_save, std::uint8_t origin, bool save_as) {
  // An open dialog stays as it is; a second request does not replace its name, tab or after_save.
  if (app.files.save_dialog)
    return;
  if (!app.real_document()) {
    doc_status_warn_str(app, kMockNotSaved);
    return;
  }
  const Workspace& w = app.files.workspace;
  const bool signed_in = app.files.web.account.has_value();
  // A signed-in user starts with the cloud, but for origin 2 an error in the cloud panel makes the
  // dialog start with this computer.
  const bool to_cloud = origin == 2 ? signed_in && !app.files.cloud.error : signed_in;
  SaveDialog dialog;
  // The folder is filled in even when the dialog starts with the cloud, because the user can
  // switch to this computer at any time. The document's own folder comes first, then that of the
  // most recent file.
  if (app.document_path && app.document_path->has_parent_path())
    dialog.folder = app.document_path->parent_path();
  else if (!w.recent.empty() && w.recent.front().has_parent_path())
    dialog.folder = w.recent.front().parent_path();
  else
    dialog.folder = default_documents_folder();
  if (to_cloud)
    (void)data_panel_sync_account(app);
  dialog.name = tab_document_name(app, w.active_tab);
  dialog.cloud = cloud_target_of_active_doc(app.files.cloud);
  dialog.tab = w.tab_infos[w.active_tab].tab_id;
  dialog.to_cloud = to_cloud;
  dialog.save_as = save_as;
  dialog.after_save = after_save;
  app.files.save_dialog = std::move(dialog);
  // The refresh works on the dialog stored in the App, so it has to follow the move above.
  if (to_cloud)
    refresh_save_dialog_listing(app);
}

void refresh_save_dialog_listing(App& app) {
  auto& dialog = app.files.save_dialog;
  if (!dialog)
    return;
  // Folders of the previous place must not stay on show while the new listing is on its way. With
  // a place its folders are listed, without one the projects.
  dialog->cloud.folders.reset();
  if (const auto place = cloud_target_place(dialog->cloud))
    spawn_folder_listing_job(app.files.cloud, app.files.web, *place);
  else
    spawn_project_listing_job(app.files.cloud, app.files.web);
}

void save_dialog_ui(App& app, platform::FrameContext& frame) {
  if (!app.files.save_dialog)
    return;
  // The dialog is moved out of the App for the frame and put back at the end unless it ended.
  // Every early return after this point therefore closes it.
  SaveDialog dialog = std::move(*app.files.save_dialog);
  app.files.save_dialog.reset();
  // The design it was opened for is gone with its tab: nothing is left to save.
  if (!tab_index_of(app, dialog.tab))
    return;
  const bool was_cloud = dialog.to_cloud;
  const bool signed_in = app.files.web.account.has_value();
  const std::optional<std::vector<ProjectJson>> projects = app.files.cloud.projects;
  const fs::path target = save_target_path(dialog);
  const bool warn = save_target_taken(dialog, app.document_path);

  DialogInput in;
  bool ended = false, listing_needed = false;
  const bool closed = show_dialog_modal(frame.fonts, frame.input, "save", "Uložit", 440.0f, [&] {
    in = dialog_contents(frame.fonts, dialog, signed_in, projects, target, warn);
    // When cancel and submit come in the same frame, submit wins.
    if (in.cancel && !in.submit) {
      ended = true;
      return true;
    }
    if (in.browse)
      browse_for_file(app, dialog);
    if (in.pick)
      apply_listing_event(dialog.cloud, *in.pick);
    // A pick, or a switch to the cloud in this frame, makes the known listing out of date. A
    // submit in the same frame is then not carried out, so nothing is saved to a place that has
    // just changed.
    listing_needed = dialog.to_cloud && (in.pick || !was_cloud);
    // The dialog's tab must be active first, because both saves write the active document. A save
    // that returns false leaves ended false and the dialog open.
    if (in.submit && !listing_needed && activate_dialog_tab(app, dialog))
      ended = dialog.to_cloud ? save_to_cloud(app, dialog) : save_here(app, dialog);
    return ended;
  });
  // Closing the window without a submit counts as cancelling; after a submit that failed, the
  // dialog is kept so that the user can try again.
  if (closed && !in.submit)
    ended = true;
  if (frame.repaint && (ended || in.pick || in.browse || listing_needed))
    frame.repaint->request_repaint();
  if (ended)
    return;
  app.files.save_dialog = std::move(dialog);
  if (listing_needed)
    refresh_save_dialog_listing(app);
}

} // namespace kovra::app
