// The cloud data panel's frame: account check, automatic project load, replies, previews, the
// pending cloud save and the repaint while work is outstanding.

#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fmt/format.h>
#include <imgui.h>
#include <type_traits>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/tools/files/cloud_location.hpp"
#include "kovra-app/src/tools/files/data_panel/dialogs.hpp"
#include "kovra-app/src/tools/files/data_panel/file_index.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/open_web.hpp"
#include "kovra-app/src/tools/files/data_panel/requests.hpp"

namespace kovra::app {

namespace {

// Holds a job counter at zero: the counters are unsigned, so taking one from 0 would wrap to a
// huge number, and the panel would look busy for good.
void count_down(std::uint64_t& counter) {
  if (counter > 0)
    --counter;
}

// Reads the whole file in 64 KiB steps. The answer is its bytes, or the system's text for the
// error; an empty file is a success with an empty string.
std::expected<std::string, std::string> read_file_text(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return std::unexpected(std::string(std::strerror(errno)));
  std::string out;
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // errno is copied before fclose, which may overwrite it.
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed)
    return std::unexpected(std::string(std::strerror(error)));
  return out;
}

// Queues a fetch for the newest version of each listed file that has a preview. The key holds the
// version too, so a file that goes from version 3 to 4 gets a new picture although the one of
// version 3 is known.
void queue_previews(DataPanel& panel, const FolderListing& listing) {
  for (const CloudFile& file : listing.second) {
    if (!file.latest || !file.has_preview)
      continue;
    const PreviewKey key{file.id, *file.latest};
    if (panel.previews.contains(key))
      continue;
    // Marked as loading before any job runs, so listing the same folder again does not queue the
    // key twice. A key that ended as Missing is also found by the check above and is not fetched
    // again.
    panel.previews.emplace(key, preview::Loading{});
    panel.preview_queue.push_back(key);
  }
}

// The number our own save received. A conflict stored the file as well: with ours 8 and theirs 7
// the answer is 8.
std::uint64_t uploaded_version(const UploadOutcome& outcome) {
  if (const auto* v = std::get_if<services::NewVersion>(&outcome))
    return v->version.id;
  return std::get<services::Conflict>(outcome).ours.id;
}

std::string uploaded_message(const UploadOutcome& outcome) {
  if (const auto* v = std::get_if<services::NewVersion>(&outcome))
    return fmt::format("Uloženo do cloudu jako verze {}", v->version.id);
  const auto& c = std::get<services::Conflict>(outcome);
  return fmt::format("Uloženo jako verze {}, ale mezitím vznikla verze {} na zařízení {}; obě jsou v cloudu",
                     c.ours.id, c.theirs.id, c.theirs.device);
}

// Records a finished upload: the index entry of the saved path now names the version just created,
// and the panel's lists are brought up to date.
void apply_uploaded(App& app, reply::UploadDone done) {
  DataPanel& panel = app.files.cloud;
  const std::string message = uploaded_message(done.outcome);
  // One local path stays the working copy of the cloud file; copies of older versions keep theirs.
  std::erase_if(panel.file_index, [&](const auto& entry) {
    return entry.first != done.path && entry.second.file == done.link.file && !entry.second.old;
  });
  // The cached version list lacks the version just made, so it is dropped rather than shown stale.
  panel.versions.erase(done.link.file);
  // Must precede the insertion below: the index has to record the version the local file now
  // equals, not the one it was based on.
  done.link.version = uploaded_version(done.outcome);
  panel.file_index.insert_or_assign(done.path, done.link);
  write_cloud_index(panel);
  doc_status(app, message);
  // The folder is listed again only if the panel still stands where the file was saved; the list
  // of another place has not changed.
  if (current_panel_place(panel) == done.location)
    refresh_current_folder(panel, app.files.web);
}

// Applies one reply to the panel, choosing the branch by the reply's type at compile time. The
// caller has already lowered `busy_jobs` for everything but previews, so a branch may return early
// without leaving the panel busy.
void apply_reply(App& app, platform::FrameContext& frame, PanelReply message) {
  DataPanel& panel = app.files.cloud;
  const WebState& web = app.files.web;
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, reply::Projects>) {
          if (r.result) {
            // A renamed project shows its new name in the panel's title at once.
            if (panel.project) {
              // The project is looked up by id, since the name is what may have changed. This has
              // to come before the list is moved into the panel.
              const auto same = std::ranges::find(*r.result, panel.project->id, &ProjectJson::id);
              if (same != r.result->end())
                panel.project->name = same->name;
            }
            panel.projects = std::move(*r.result);
            panel.error.reset();
          } else {
            // An empty list, not none: together with the error it tells data_panel_ui that loading
            // was tried, so the load is not started again every frame.
            panel.projects = std::vector<ProjectJson>{};
            panel.error = std::move(r.result.error());
          }
        } else if constexpr (std::is_same_v<R, reply::Folder>) {
          // The user may have gone to another folder while the job ran; a late list must not
          // replace the one of the present place.
          if (current_panel_place(panel) != r.location)
            return;
          if (r.result) {
            // Queued first, because the next line moves the listing out of the reply.
            queue_previews(panel, *r.result);
            panel.listing = std::move(*r.result);
            panel.error.reset();
          } else {
            panel.listing = FolderListing{};
            panel.error = std::move(r.result.error());
          }
        } else if constexpr (std::is_same_v<R, reply::DialogFolder>) {
          // A failed listing shows as a folder without subfolders.
          const std::vector<FolderJson> folders = r.result ? *r.result : std::vector<FolderJson>{};
          if (auto* move = panel.dialog ? std::get_if<dialog::Move>(&*panel.dialog) : nullptr;
              move && cloud_target_place(move->target) == r.location)
            move->target.folders = folders;
          // Checked independently of the move dialog, as both choosers may stand at the same
          // place; hence the folders are copied into each. A chooser that has moved on ignores the
          // reply.
          if (auto& save = app.files.save_dialog; save && cloud_target_place(save->cloud) == r.location)
            save->cloud.folders = folders;
        } else if constexpr (std::is_same_v<R, reply::Versions>) {
          if (r.result)
            panel.versions.insert_or_assign(r.file, std::move(*r.result));
          else
            doc_status_warn(app, fmt::format("Verze: {}", r.result.error()));
        } else if constexpr (std::is_same_v<R, reply::Preview>) {
          // Previews have a counter of their own, so they are counted down here and not in
          // data_panel_ui.
          count_down(panel.preview_jobs);
          const PreviewKey key{r.file, r.version};
          if (r.image && frame.textures)
            panel.previews.insert_or_assign(
                key, preview::Ready{platform::Texture(frame.textures, *r.image,
                                                      fmt::format("nahled-{}-{}", r.file, r.version))});
          else
            panel.previews.insert_or_assign(key, preview::Missing{});
        } else if constexpr (std::is_same_v<R, reply::Done>) {
          if (r.result)
            doc_status(app, std::move(*r.result));
          else
            doc_status_warn(app, fmt::format("Cloud: {}", r.result.error()));
          // The project list is loaded again when the job asks for it or when the panel is in no
          // project. This happens after a failure too, so the panel shows what the server really
          // holds.
          if (r.refresh_projects || !panel.project)
            spawn_project_listing_job(panel, web);
          if (panel.project)
            refresh_current_folder(panel, web);
        } else if constexpr (std::is_same_v<R, reply::ProjectCreated>) {
          if (!r.result) {
            doc_status_warn(app, fmt::format("Nový projekt: {}", r.result.error()));
            return;
          }
          doc_status(app, fmt::format("Projekt {} založen", r.result->name));
          // Queued rather than applied: data_panel_ui has already run this frame's actions before
          // it reads replies, so the new project opens in the next frame.
          panel.actions.emplace_back(action::OpenProject{*r.result});
          spawn_project_listing_job(panel, web);
        } else if constexpr (std::is_same_v<R, reply::Downloaded>) {
          if (!r.result) {
            doc_status_warn(app, fmt::format("Cloud: {}", r.result.error()));
            return;
          }
          // The entry is keyed by the local path, which is how save_to_cloud_action later finds
          // the cloud file of the opened document.
          panel.file_index.insert_or_assign(r.path, *r.result);
          write_cloud_index(panel);
          open_in_tab(app, r.path);
          if (r.kept_local)
            doc_status_warn_str(app,
                                "Místní kopie má změny, které nejsou v cloudu, otevřena je ona. Nahrajte "
                                "je přes Uložit do cloudu.");
        } else if constexpr (std::is_same_v<R, reply::SaveTargetGone>) {
          // This reply ends an upload just as Uploaded does. Without the count,
          // save_to_cloud_action would go on refusing because a save seems to be running.
          count_down(panel.upload_jobs);
          // With the dead link gone the design counts as unlinked, so the next save asks for a
          // place instead of aiming at the missing file again.
          panel.file_index.erase(r.path);
          write_cloud_index(panel);
          doc_status_warn_str(app, "Soubor už v cloudu není (koš nebo smazání), vyberte, kam ho uložit");
          save_dialog_open(app, 0, 1, false);
        } else if constexpr (std::is_same_v<R, reply::LinkResolved>) {
          if (!r.result) {
            doc_status_warn(app, fmt::format("Odkaz z webu: {}", r.result.error()));
            return;
          }
          download_and_open(app, r.result->first, r.version, r.result->second);
        } else if constexpr (std::is_same_v<R, reply::Uploaded>) {
          // Lowered before the result is looked at, so a failed upload does not block later saves.
          count_down(panel.upload_jobs);
          if (!r.result) {
            doc_status_warn(app, fmt::format("Cloud: {}", r.result.error()));
            return;
          }
          apply_uploaded(app, std::move(*r.result));
        }
      },
      std::move(message));
}

// One step per frame: the second call asks for the window's picture, later calls wait for it, and
// the save goes on once the picture is there or the frame limit is reached. Needs `pending_save`
// to be set.
void advance_pending_save(App& app, platform::FrameContext& frame) {
  DataPanel& panel = app.files.cloud;
  PendingCloudSave& pending = *panel.pending_save;
  ++pending.frames;
  if (pending.frames == 2) {
    pending.pixel_scale =
        ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    // The callback captures the slot and not `pending`, which is moved away when the wait ends; a
    // picture that comes later must still have somewhere to go. The mutex guards the slot between
    // the callback and the read below.
    frame.request_capture([slot = pending.screenshot](platform::Image image) {
      std::lock_guard lock(slot->mutex);
      slot->image = std::make_shared<const platform::Image>(std::move(image));
    });
    if (frame.repaint)
      frame.repaint->request_repaint();
  }
  std::shared_ptr<const platform::Image> image;
  {
    std::lock_guard lock(pending.screenshot->mutex);
    image = pending.screenshot->image;
  }
  if (!image && pending.frames < kPreviewWaitFrames)
    return;
  // Taken out of the panel before anything can fail, so an unreadable file ends this save instead
  // of being tried again every frame.
  PendingCloudSave save = std::move(*panel.pending_save);
  panel.pending_save.reset();
  // Read only now, after the wait, so what goes up is the file as it is on disk at this moment.
  auto bytes = read_file_text(save.path);
  if (!bytes) {
    doc_status_warn(app, fmt::format("Cloud: {}", bytes.error()));
    return;
  }
  spawn_save_job(panel, app.files.web,
                 SaveRequest{std::move(save.link), save.path, std::move(*bytes), std::move(save.destination),
                             std::move(image), save.capture, save.pixel_scale});
}

} // namespace

void begin_cloud_upload(App& app, const std::filesystem::path& path, std::optional<FileLink> link,
                        std::optional<std::pair<FolderRef, std::string>> destination) {
  PendingCloudSave pending;
  pending.path = path;
  pending.link = std::move(link);
  pending.destination = std::move(destination);
  // The 3D view's rectangle, or the central panel's before the view has drawn.
  const ViewportRect& v = app.viewport;
  // A viewport that has not drawn has no area. The central panel is stored as position and size
  // and is turned into corners: x 300, y 40, w 900, h 700 gives 300, 40, 1200, 740.
  if (v.max_x > v.min_x && v.max_y > v.min_y) {
    pending.capture = CaptureRect{v.min_x, v.min_y, v.max_x, v.max_y};
  } else {
    const PanelRect& c = app.layout.central;
    pending.capture = CaptureRect{c.x, c.y, c.x + c.w, c.y + c.h};
  }
  app.files.cloud.pending_save = std::move(pending);
  doc_status_str(app, "Nahrávám do cloudu...");
}

void data_panel_ui(App& app, platform::FrameContext& frame) {
  DataPanel& panel = app.files.cloud;
  const WebState& web = app.files.web;
  // Comes first because a change of account rebuilds the panel; the steps below must work on the
  // new state and its new reply channel.
  const bool signed_in = data_panel_sync_account(app).has_value();
  // The bar's switch and the menu set the App's flag; the panel follows it, one source of truth.
  panel.shown = app.show_data_panel;
  // Loads the projects once. A list, even an empty one, or a stored error stops further tries, and
  // running jobs are waited for.
  if (panel.shown && signed_in && !panel.projects && panel.busy_jobs == 0 && !panel.error)
    spawn_project_listing_job(panel, web);
  apply_panel_actions(app);
  while (auto message = panel.reply_rx.try_receive()) {
    if (!std::holds_alternative<reply::Preview>(*message))
      count_down(panel.busy_jobs);
    apply_reply(app, frame, std::move(*message));
  }
  if (signed_in) {
    // At most two fetches are counted at a time. Replies were applied just above, so a slot freed
    // in this frame is filled in the same frame.
    while (panel.preview_jobs < 2 && !panel.preview_queue.empty()) {
      PreviewKey key = std::move(panel.preview_queue.front());
      panel.preview_queue.pop_front();
      spawn_preview_job(panel, web, std::move(key.file), key.version);
    }
  }
  // Runs after the replies, so an open dialog already sees folder lists that arrived in this
  // frame.
  data_panel_dialog_step(app, frame);
  if (panel.pending_save)
    advance_pending_save(app, frame);
  // Replies are only polled, so an idle window that drew no frames would leave them unread. 0.05 s
  // gives about 20 looks a second.
  if (frame.repaint && (panel.busy_jobs > 0 || panel.preview_jobs > 0 || panel.pending_save))
    frame.repaint->request_repaint_after(0.05);
}

} // namespace kovra::app
