// The bodies of the data panel's worker jobs and their starters.

#include "kovra-app/src/tools/files/data_panel/jobs.hpp"

#include "kovra-app/src/platform/wake.hpp"

#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-services/src/web/versions.hpp"

namespace kovra::app {

namespace {

using services::WebError;

// Turns the web error into display text while still on the worker, so that replies carry either a
// value or a finished message.
template <class T> std::expected<T, std::string> job_result_text(std::expected<T, WebError> result) {
  if (!result)
    return std::unexpected(job_error_text(std::move(result.error())));
  return std::move(*result);
}

// The returned std::unexpected converts to an expected of any value type, which lets every job use
// it whatever its reply holds.
std::unexpected<std::string> failure(WebError error) {
  return std::unexpected(job_error_text(std::move(error)));
}

// Wraps a disk error as a web error so that it passes through the same wording as the service's
// failures.
WebError file_web_error(const std::error_code& ec) {
  return WebError{WebError::File{ec.message()}};
}

// The local copy before a download; none when it cannot be read (or is larger than any version
// the service hands out, which no download could have written).
std::optional<std::string> read_local_copy(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > services::kVersionDownloadLimit)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may change between the size query and the read. A shorter file fails the count; one
  // that grew from 100 to 120 bytes fills the buffer but still has a byte to peek, so it is
  // refused as well. An empty file passes and gives an empty string.
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof())
    return std::nullopt;
  return bytes;
}

// Nobody joins the thread, so the function must own everything it uses. The std::thread
// constructor throws std::system_error when no thread can be made, which start_panel_job catches.
void start_detached(std::function<void()> run) {
  std::thread(std::move(run)).detach();
}

} // namespace

// Bodies ------------------------------------------------------------------------------------------

reply::Projects list_projects_job(const CloudService& cloud, const Me& me) {
  return reply::Projects{job_result_text(cloud.list_projects(me))};
}

reply::Folder list_folder_job(const CloudService& cloud, const Me& me, const FolderRef& place) {
  // The place travels back with the listing, so the receiver can tell which folder an answer
  // belongs to if the user has moved on meanwhile.
  return reply::Folder{place, job_result_text(cloud.list_folder(me, place))};
}

reply::DialogFolder chooser_folder_job(const CloudService& cloud, const Me& me, const FolderRef& place) {
  auto listing = cloud.list_folder(me, place);
  if (!listing)
    return reply::DialogFolder{failure(std::move(listing.error())), place};
  // The choosers need only the first half of the listing; the rest is dropped.
  return reply::DialogFolder{std::move(listing->first), place};
}

reply::Versions list_versions_job(const CloudService& cloud, const Me& me, const std::string& file) {
  return reply::Versions{job_result_text(cloud.list_versions(me, file)), file};
}

reply::Preview preview_job(const CloudService& cloud, const Me& me, const std::string& file,
                           std::uint64_t version) {
  reply::Preview out{file, version, std::nullopt};
  auto bytes = cloud.download_preview(me, file, version);
  // Two layers are tested: whether the request succeeded and whether it brought a preview. Either
  // way out leaves the image empty, and no error text is reported.
  if (bytes && *bytes) {
    const auto& text = **bytes;
    out.image = decode_preview(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return out;
}

reply::ProjectCreated create_project_job(const CloudService& cloud, const Me& me, const std::string& name) {
  return reply::ProjectCreated{job_result_text(cloud.create_project(me, name))};
}

// The refresh flag is not used by the job itself; it is handed back unchanged with success and
// failure alike, as in the other jobs that answer with Done.
reply::Done create_folder_job(const CloudService& cloud, const Me& me, const FolderRef& parent,
                              const std::string& name, bool refresh_projects) {
  auto made = cloud.create_folder(me, parent, name);
  if (!made)
    return reply::Done{failure(std::move(made.error())), refresh_projects};
  return reply::Done{fmt::format("Složka {} založena", name), refresh_projects};
}

reply::Done rename_job(const CloudService& cloud, const Me& me, const RenameTarget& target,
                       const std::string& name, bool refresh_projects) {
  // A default expected<void> means success, so every kind in the switch must assign it; a kind
  // left out would be reported as renamed without any request.
  std::expected<void, WebError> done;
  switch (target.kind) {
  case RenameTarget::Kind::Project:
    done = cloud.rename_project(me, target.id, name);
    break;
  case RenameTarget::Kind::Folder:
    done = cloud.rename_item(me, PanelItem{PanelItem::Kind::Folder, target.id}, name);
    break;
  case RenameTarget::Kind::File:
    done = cloud.rename_item(me, PanelItem{PanelItem::Kind::File, target.id}, name);
    break;
  }
  if (!done)
    return reply::Done{failure(std::move(done.error())), refresh_projects};
  return reply::Done{fmt::format("Přejmenováno na {}", name), refresh_projects};
}

reply::Done trash_job(const CloudService& cloud, const Me& me, const PanelItem& item, const std::string& name,
                      bool refresh_projects) {
  auto done = cloud.delete_item(me, item);
  if (!done)
    return reply::Done{failure(std::move(done.error())), refresh_projects};
  return reply::Done{fmt::format("{} je v koši", name), refresh_projects};
}

reply::Done move_job(const CloudService& cloud, const Me& me, const PanelItem& item, const FolderRef& target,
                     const std::string& name, bool refresh_projects) {
  auto done = cloud.move_item(me, item, target);
  if (!done)
    return reply::Done{failure(std::move(done.error())), refresh_projects};
  return reply::Done{fmt::format("{} přesunuto", name), refresh_projects};
}

reply::Done upload_file_job(const CloudService& cloud, const Me& me, const FolderRef& place,
                            const std::string& name, std::string content, bool refresh_projects) {
  auto file = cloud.create_file(me, place, name);
  if (!file)
    return reply::Done{failure(std::move(file.error())), refresh_projects};
  // The file was created a moment ago, so no earlier version is passed; save_job passes
  // link.version in the same position for a file that is already linked. The content is moved, as
  // it is not needed afterwards.
  auto uploaded = cloud.upload_version(me, file->id, std::nullopt, std::move(content), std::nullopt);
  if (!uploaded)
    return reply::Done{failure(std::move(uploaded.error())), refresh_projects};
  return reply::Done{fmt::format("Nahráno: {}", name), refresh_projects};
}

reply::LinkResolved resolve_link_job(const CloudService& cloud, const Me& me, const std::string& file,
                                     std::optional<std::uint64_t> version) {
  // The file record names its project only by id, so the project list is fetched as well to find
  // the name.
  auto found = cloud.get_file(me, file);
  if (!found)
    return reply::LinkResolved{version, failure(std::move(found.error()))};
  auto projects = cloud.list_projects(me);
  if (!projects)
    return reply::LinkResolved{version, failure(std::move(projects.error()))};
  // Stays empty when the list does not contain the file's project; the link still counts as
  // resolved.
  std::string project_name;
  for (const auto& p : *projects) {
    if (p.id == found->project_id) {
      project_name = p.name;
      break;
    }
  }
  return reply::LinkResolved{version, std::pair(std::move(*found), std::move(project_name))};
}

reply::Downloaded download_job(const CloudService& cloud, const Me& me, DownloadRequest request) {
  // The path is copied at the start because parts of the request are moved later. The empty error
  // is a placeholder that every return below replaces.
  reply::Downloaded out{std::unexpected(std::string()), request.path, false};
  // The path comes from names the server chose and from the index file: nothing is written
  // outside the mirror, whatever they hold.
  if (!path_inside_mirror(request.mirror, request.path)) {
    out.result = failure(WebError{WebError::File{"cíl stažení leží mimo složku cloudu"}});
    return out;
  }
  const auto local = read_local_copy(request.path);
  // Without a readable local copy there is nothing to compare, so the record is dropped. From here
  // on a set record implies that local holds a value, which the two dereferences below rely on.
  if (!local)
    request.recorded.reset();
  bool compare_after = false;
  if (request.recorded) {
    if (request.recorded->sha) {
      // A local hash that differs from the recorded one means the copy was changed after it was
      // recorded. It is kept, the old record is returned, and no download takes place.
      if (sha256_hex(*local) != *request.recorded->sha) {
        out.result = *request.recorded;
        out.kept_local = true;
        return out;
      }
    } else {
      // A record without a hash cannot show whether the copy was edited, so the decision waits
      // until the downloaded bytes can be compared with it.
      compare_after = true;
    }
  }
  auto bytes = cloud.download_version(me, request.file, request.version);
  if (!bytes) {
    out.result = failure(std::move(bytes.error()));
    return out;
  }
  // Differing bytes may be the user's edits, so the local copy wins. Identical bytes go on to be
  // written, and the new link then gains the hash that the old record lacked.
  if (compare_after && *bytes != *local) {
    out.result = *request.recorded;
    out.kept_local = true;
    return out;
  }
  std::error_code ec;
  std::filesystem::create_directories(request.path.parent_path(), ec);
  // The error code is checked rather than the result of create_directories, which is also false
  // when the folders already exist. The file is written only if that step reported no error.
  if (!ec)
    ec = write_file_replacing(request.path, *bytes);
  if (ec) {
    out.result = failure(file_web_error(ec));
    return out;
  }
  // Hash of exactly the bytes written, which lets the next download of this file recognise a local
  // change.
  request.link.sha = sha256_hex(*bytes);
  out.result = std::move(request.link);
  return out;
}

PanelReply save_job(const CloudService& cloud, const Me& me, SaveRequest request) {
  // The linked cloud file may be gone (trashed or deleted on the web): then the user chooses a
  // new place instead. Any other answer of this first request does not stop the save.
  if (request.link) {
    auto first = cloud.get_file(me, request.link->file);
    if (!first) {
      // The pointer is null for errors that did not come as a server answer, such as a failed
      // connection; only a status of 404 asks for a new place.
      const auto* server = std::get_if<WebError::Server>(&first.error().kind);
      if (server && server->status == 404)
        return reply::SaveTargetGone{request.path};
    }
  }
  std::optional<std::string> preview;
  // The preview is optional: if the picture cannot be encoded, the version is uploaded without
  // one.
  if (request.screenshot) {
    if (auto png = preview_png(*request.screenshot, request.capture, request.pixel_scale))
      preview = std::string(png->begin(), png->end());
  }
  // Has to be computed here, because both upload paths below move the bytes away.
  const std::string digest = sha256_hex(request.bytes);
  // Without a link this is a first save: the file is created at the chosen place, its first
  // version is uploaded, and the reply carries a new link. With a link, a further version goes to
  // the existing file.
  if (!request.link) {
    if (!request.destination)
      return reply::Uploaded{std::unexpected(std::string(kNoSaveTarget))};
    const auto& [place, name] = *request.destination;
    auto file = cloud.create_file(me, place, name);
    if (!file)
      return reply::Uploaded{failure(std::move(file.error()))};
    auto outcome =
        cloud.upload_version(me, file->id, std::nullopt, std::move(request.bytes), std::move(preview));
    if (!outcome) {
      // No empty cloud file is left behind by a save that did not happen.
      (void)cloud.delete_item(me, PanelItem{PanelItem::Kind::File, file->id});
      return reply::Uploaded{failure(std::move(outcome.error()))};
    }
    FileLink link{file->id, place.project, std::nullopt, false, digest};
    return reply::Uploaded{reply::UploadDone{std::move(link), std::move(request.path), std::move(*outcome),
                                             FolderRef{file->project_id, file->folder_id}}};
  }
  FileLink link = std::move(*request.link);
  // Asked again because the first answer served only to detect 404. Here any failure ends the
  // save, and the project and folder ids of the answer fill in the place sent with the reply.
  auto file = cloud.get_file(me, link.file);
  if (!file)
    return reply::Uploaded{failure(std::move(file.error()))};
  // Passing link.version tells the service which version this upload starts from, where a new file
  // passes none.
  auto outcome =
      cloud.upload_version(me, link.file, link.version, std::move(request.bytes), std::move(preview));
  if (!outcome)
    return reply::Uploaded{failure(std::move(outcome.error()))};
  link.sha = digest;
  return reply::Uploaded{reply::UploadDone{std::move(link), std::move(request.path), std::move(*outcome),
                                           FolderRef{file->project_id, file->folder_id}}};
}

// Starters ----------------------------------------------------------------------------------------

bool start_panel_job(DataPanel& panel, const WebState& web, JobCount count,
                     std::function<PanelReply(const CloudService&, const Me&)> body,
                     std::function<PanelReply(std::string)> failed, const JobThreadStart& start) {
  // Without a signed-in account or the services, nothing is counted and no reply will come; false
  // tells the caller so.
  if (!web.account || !web.services)
    return false;
  // The counters are raised on the calling thread before the job starts, so a fast reply cannot
  // arrive ahead of its own count. An upload raises both the general counter and its own.
  switch (count) {
  case JobCount::Busy:
    ++panel.busy_jobs;
    break;
  case JobCount::Preview:
    ++panel.preview_jobs;
    break;
  case JobCount::Upload:
    ++panel.busy_jobs;
    ++panel.upload_jobs;
    break;
  }
  // Captures copies and shares only, never references to the panel or the web state, since either
  // may change or be rebuilt while the job runs. It is mutable so that the body can move its data
  // out and the services can be released.
  auto job = [services = web.services, me = *web.account, tx = panel.reply_tx,
              body = std::move(body)]() mutable {
    (void)tx.send(body(*services->cloud_service, me)); // dropped when the panel state was rebuilt
    // Gives up this job's share of the services before the interface is woken.
    services.reset();
    platform::wake_ui(); // the frame takes the reply at once
  };
  // If no thread can be started, the failure reply is sent through the same channel, so a counted
  // job is answered in this case too. A body has to put its errors into its reply: an exception
  // that leaves a std::thread function ends the process.
  try {
    if (start)
      start(std::move(job));
    else
      start_detached(std::move(job));
  } catch (const std::system_error&) {
    (void)panel.reply_tx.send(failed(std::string(kNoJobThread)));
  }
  // True even when the thread could not be started, because the failure then arrives as an
  // ordinary reply.
  return true;
}

void spawn_project_listing_job(DataPanel& panel, const WebState& web) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [](const CloudService& c, const Me& me) { return list_projects_job(c, me); },
      [](std::string e) { return reply::Projects{std::unexpected(std::move(e))}; });
}

void refresh_current_folder(DataPanel& panel, const WebState& web) {
  // With no project open there is no folder to list, and the call does nothing.
  if (!panel.project)
    return;
  FolderRef place{panel.project->id, std::nullopt};
  // The last folder of the path is the open one; an empty path leaves the folder unset, which
  // means the project's root.
  if (!panel.folder_path.empty())
    place.folder = panel.folder_path.back().id;
  // The old entries are dropped at once, so they are not shown as the contents of the place being
  // fetched.
  panel.listing.reset();
  start_panel_job(
      panel, web, JobCount::Busy,
      [place](const CloudService& c, const Me& me) { return list_folder_job(c, me, place); },
      [place](std::string e) {
        return reply::Folder{place, std::unexpected(std::move(e))};
      });
}

void spawn_folder_listing_job(DataPanel& panel, const WebState& web, FolderRef place) {
  // Unlike refresh_current_folder, this leaves the panel's own listing alone; the answer comes
  // back as a separate reply kind for the choosers.
  start_panel_job(
      panel, web, JobCount::Busy,
      [place](const CloudService& c, const Me& me) { return chooser_folder_job(c, me, place); },
      [place](std::string e) {
        return reply::DialogFolder{std::unexpected(std::move(e)), place};
      });
}

void spawn_versions_job(DataPanel& panel, const WebState& web, std::string file) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [file](const CloudService& c, const Me& me) { return list_versions_job(c, me, file); },
      [file](std::string e) {
        return reply::Versions{std::unexpected(std::move(e)), file};
      });
}

void spawn_preview_job(DataPanel& panel, const WebState& web, std::string file, std::uint64_t version) {
  // Counted apart from the busy jobs. The failure text is ignored, and an empty image is sent for
  // the same file and version.
  start_panel_job(
      panel, web, JobCount::Preview,
      [file, version](const CloudService& c, const Me& me) { return preview_job(c, me, file, version); },
      [file, version](std::string) {
        return reply::Preview{file, version, std::nullopt};
      });
}

void spawn_create_project_job(DataPanel& panel, const WebState& web, std::string name) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [name = std::move(name)](const CloudService& c, const Me& me) {
        return create_project_job(c, me, name);
      },
      [](std::string e) { return reply::ProjectCreated{std::unexpected(std::move(e))}; });
}

namespace {
// Shared by the starters whose jobs answer with Done, so a job that never ran still returns its
// refresh flag.
std::function<PanelReply(std::string)> done_failure(bool refresh_projects) {
  return [refresh_projects](std::string e) {
    return reply::Done{std::unexpected(std::move(e)), refresh_projects};
  };
}
} // namespace

void spawn_create_folder_job(DataPanel& panel, const WebState& web, FolderRef parent, std::string name,
                             bool refresh_projects) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [parent = std::move(parent), name = std::move(name), refresh_projects](const CloudService& c,
                                                                             const Me& me) {
        return create_folder_job(c, me, parent, name, refresh_projects);
      },
      done_failure(refresh_projects));
}

void spawn_rename_job(DataPanel& panel, const WebState& web, RenameTarget target, std::string name,
                      bool refresh_projects) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [target = std::move(target), name = std::move(name), refresh_projects](
          const CloudService& c, const Me& me) { return rename_job(c, me, target, name, refresh_projects); },
      done_failure(refresh_projects));
}

void spawn_trash_job(DataPanel& panel, const WebState& web, PanelItem item, std::string name,
                     bool refresh_projects) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [item = std::move(item), name = std::move(name), refresh_projects](
          const CloudService& c, const Me& me) { return trash_job(c, me, item, name, refresh_projects); },
      done_failure(refresh_projects));
}

void spawn_move_job(DataPanel& panel, const WebState& web, PanelItem item, FolderRef target, std::string name,
                    bool refresh_projects) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [item = std::move(item), target = std::move(target), name = std::move(name),
       refresh_projects](const CloudService& c, const Me& me) {
        return move_job(c, me, item, target, name, refresh_projects);
      },
      done_failure(refresh_projects));
}

void spawn_upload_file_job(DataPanel& panel, const WebState& web, FolderRef place, std::string name,
                           std::string content, bool refresh_projects) {
  // The lambda is mutable because it moves the content out, which is fine for a body that
  // start_panel_job runs once.
  start_panel_job(
      panel, web, JobCount::Busy,
      [place = std::move(place), name = std::move(name), content = std::move(content),
       refresh_projects](const CloudService& c, const Me& me) mutable {
        return upload_file_job(c, me, place, name, std::move(content), refresh_projects);
      },
      done_failure(refresh_projects));
}

void spawn_link_job(DataPanel& panel, const WebState& web, std::string file,
                    std::optional<std::uint64_t> version) {
  start_panel_job(
      panel, web, JobCount::Busy,
      [file, version](const CloudService& c, const Me& me) { return resolve_link_job(c, me, file, version); },
      [version](std::string e) {
        return reply::LinkResolved{version, std::unexpected(std::move(e))};
      });
}

void spawn_download_job(DataPanel& panel, const WebState& web, DownloadRequest request) {
  // Copied before the request is moved into the job, because the failure reply has to name the
  // path too.
  auto path = request.path;
  start_panel_job(
      panel, web, JobCount::Busy,
      [request = std::move(request)](const CloudService& c, const Me& me) mutable {
        return download_job(c, me, std::move(request));
      },
      [path = std::move(path)](std::string e) {
        return reply::Downloaded{std::unexpected(std::move(e)), path, false};
      });
}

void spawn_save_job(DataPanel& panel, const WebState& web, SaveRequest request) {
  // The body is stored in a std::function, which requires a copyable callable, so the captured
  // request type must stay copyable. Counting as an upload raises upload_jobs along with
  // busy_jobs.
  start_panel_job(
      panel, web, JobCount::Upload,
      [request = std::move(request)](const CloudService& c, const Me& me) mutable {
        return save_job(c, me, std::move(request));
      },
      [](std::string e) { return reply::Uploaded{std::unexpected(std::move(e))}; });
}

} // namespace kovra::app
