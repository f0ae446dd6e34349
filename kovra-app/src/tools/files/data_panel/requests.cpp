// The data panel's queued actions and its dialogs' confirmations, on the UI thread.

#include "kovra-app/src/tools/files/data_panel/requests.hpp"

#include <fmt/format.h>
#include <type_traits>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/dialog_steps.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/tools/files/account/replies.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/open_web.hpp"
#include "kovra-core/src/utf8.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {

namespace {

// A folder was opened: the list shown and the selection belong to the place that was left.
void opened_folder(App& app) {
  DataPanel& panel = app.files.cloud;
  panel.selection.reset();
  // Callers change the project or the path first, since the list is asked for the place where the
  // panel stands now.
  refresh_current_folder(panel, app.files.web);
}

// The place chooser of the move dialog asks for the list of where it now stands.
void list_move_target(App& app, const CloudTarget& target) {
  // A target that names no place yet gets the project list, so that there is something to choose
  // from.
  if (const auto place = cloud_target_place(target))
    spawn_folder_listing_job(app.files.cloud, app.files.web, *place);
  else
    spawn_project_listing_job(app.files.cloud, app.files.web);
}

// The picked file goes up into the place where the panel stood when "Nahrát" was chosen, even
// if the user has moved on while the picker was open.
void upload_picked_file(App& app, const FolderRef& place, const std::filesystem::path& picked) {
  const std::string name = upload_name(picked);
  // Read on the UI thread with a size bound; on failure the reason is shown and no job starts.
  auto bytes = read_file_bounded(picked, kDocumentFileLimit);
  if (!bytes) {
    doc_status_warn(app, fmt::format("Nahrát: {}", bytes.error()));
    return;
  }
  spawn_upload_file_job(app.files.cloud, app.files.web, place, name,
                        std::string(bytes->begin(), bytes->end()), false);
}

void upload_file(App& app) {
  // Fixed before the picker opens. Without a place there is nowhere to upload to, and the picker
  // is not shown.
  const auto place = current_panel_place(app.files.cloud);
  if (!place)
    return;
  // The callback holds its own copy of the place, because it may run after this function has
  // returned.
  ask_open_file(app, std::string(), {platform::FileFilter{"Kovra", {"kovra"}}},
                [place = *place](App& a, const std::filesystem::path& picked) {
                  upload_picked_file(a, place, picked);
                });
}

} // namespace

// The last part of the path as valid UTF-8: "/home/a/Model.kovra" gives "Model.kovra". A path that
// ends in a separator, such as "/home/a/", has no last part and gives the fallback name.
std::string upload_name(const std::filesystem::path& picked) {
  const std::filesystem::path last = picked.filename();
  return last.empty() ? std::string("Návrh") : core::utf8_lossy(last.string());
}

// Worked out from the project and the folder path on each call, so it follows the panel at once.
// Replies are compared with it to tell whether they still fit; callers that get none start
// nothing.
std::optional<FolderRef> current_panel_place(const DataPanel& panel) {
  return cloud_target_place(CloudTarget{panel.project, panel.folder_path, std::nullopt});
}

void apply_panel_actions(App& app) {
  // The queue is emptied before the first action runs. An action appended meanwhile goes into the
  // new queue and waits for the next call, and the loop's vector does not change under it.
  std::vector<DataPanelAction> queued = std::exchange(app.files.cloud.actions, {});
  for (DataPanelAction& a : queued)
    apply_panel_action(app, std::move(a));
}

void apply_panel_action(App& app, DataPanelAction action) {
  DataPanel& panel = app.files.cloud;
  const WebState& web = app.files.web;
  std::visit(
      [&](auto&& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::SignIn>) {
          account_menu_action(app, ui::AppMenuAction::SignIn);
        } else if constexpr (std::is_same_v<A, action::ShowProjects>) {
          panel.project.reset();
          panel.listing.reset();
          // A stored error would also hold back the automatic project load in data_panel_ui.
          panel.error.reset();
          panel.folder_path.clear();
          spawn_project_listing_job(panel, web);
        } else if constexpr (std::is_same_v<A, action::OpenProject>) {
          panel.project = std::move(a.project);
          // The old path names folders of the project that was left, so it must go before the new
          // project is listed.
          panel.folder_path.clear();
          opened_folder(app);
        } else if constexpr (std::is_same_v<A, action::OpenPathLevel>) {
          // `n` is the number of levels kept: in A/B/C, 1 leaves A and 0 leaves the project's
          // root. The check keeps a larger `n` from lengthening the path with empty folders.
          if (a.n < panel.folder_path.size())
            panel.folder_path.resize(static_cast<std::size_t>(a.n));
          opened_folder(app);
        } else if constexpr (std::is_same_v<A, action::OpenFolder>) {
          panel.folder_path.push_back(std::move(a.folder));
          opened_folder(app);
        } else if constexpr (std::is_same_v<A, action::OpenVersion>) {
          // The name serves only to choose the folder in the mirror; without an open project it is
          // empty.
          const std::string project_name = panel.project ? panel.project->name : std::string();
          download_and_open(app, a.file, a.version, project_name);
        } else if constexpr (std::is_same_v<A, action::ToggleVersions>) {
          // A second click on the same file folds its versions away; a click on another file moves
          // the open list there, as only one is open at a time.
          if (panel.versions_open == a.file) {
            panel.versions_open.reset();
            return;
          }
          panel.versions_open = a.file;
          // Asked for at each opening even when a list is cached, so versions saved from other
          // devices turn up. The id is moved last, after its copy is stored above.
          spawn_versions_job(panel, web, std::move(a.file));
        } else if constexpr (std::is_same_v<A, action::Select>) {
          panel.selection = std::move(a.item);
        } else if constexpr (std::is_same_v<A, action::OpenDialog>) {
          panel.dialog = std::move(a.dialog);
          // Read from the panel, since `a.dialog` has just been moved from. A move dialog opens
          // without waiting for its subfolders; they arrive as a DialogFolder reply.
          if (const auto* move = std::get_if<dialog::Move>(&*panel.dialog))
            list_move_target(app, move->target);
        } else {
          // A new kind of action without a branch of its own stops the build here instead of being
          // taken for an upload.
          static_assert(std::is_same_v<A, action::UploadFile>);
          upload_file(app);
        }
      },
      std::move(action));
}

// The dialog arrives by value and stays open only if it is put back into the panel, so each path
// that returns without doing so closes it.
void apply_dialog_outcome(App& app, PanelDialog dialog, const DialogOutcome& outcome) {
  DataPanel& panel = app.files.cloud;
  if (auto* move = std::get_if<dialog::Move>(&dialog); move && outcome.event) {
    apply_listing_event(move->target, *outcome.event);
    // Copied because `move` points into `dialog`, which the next line moves away.
    const CloudTarget target = move->target;
    panel.dialog = std::move(dialog);
    list_move_target(app, target);
    return;
  }
  if (outcome.confirm) {
    carry_out_dialog(app, std::move(dialog));
    return;
  }
  if (outcome.cancel || outcome.close)
    return;
  panel.dialog = std::move(dialog);
}

// Turns a confirmed dialog into its job. The dialog is already closed by then, so a failure comes
// back as a reply and is shown in the status line.
void carry_out_dialog(App& app, PanelDialog dialog) {
  DataPanel& panel = app.files.cloud;
  const WebState& web = app.files.web;
  std::visit(
      [&](auto&& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, dialog::NewProject>) {
          spawn_create_project_job(panel, web, std::string(doc::trim_white_space(d.name)));
        } else if constexpr (std::is_same_v<D, dialog::NewFolder>) {
          // The folder is made where the panel stands at the moment of confirming, not where it
          // stood when the dialog opened.
          if (const auto place = current_panel_place(panel))
            spawn_create_folder_job(panel, web, *place, std::string(doc::trim_white_space(d.name)), false);
        } else if constexpr (std::is_same_v<D, dialog::Rename>) {
          // Noted before the call, because `d.target` is moved in the same argument list and C++
          // does not fix the order in which arguments are evaluated.
          const bool project = d.target.kind == RenameTarget::Kind::Project;
          spawn_rename_job(panel, web, std::move(d.target), std::string(doc::trim_white_space(d.name)),
                           project);
        } else if constexpr (std::is_same_v<D, dialog::Trash>) {
          // The row goes at once; the listing that follows the reply no longer has it.
          if (panel.selection == d.item)
            panel.selection.reset();
          // The item is moved only after the comparison with the selection above, which still
          // needs it.
          spawn_trash_job(panel, web, std::move(d.item), std::move(d.name), false);
        } else {
          static_assert(std::is_same_v<D, dialog::Move>);
          if (const auto place = cloud_target_place(d.target))
            spawn_move_job(panel, web, std::move(d.item), *place, std::move(d.name), false);
        }
      },
      std::move(dialog));
}

} // namespace kovra::app
