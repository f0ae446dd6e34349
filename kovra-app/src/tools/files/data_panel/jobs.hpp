#pragma once

// The cloud data panel's worker jobs: every request to the cloud storage runs on a thread of its
// own, so the window never waits for the network. A job takes everything with it (its request, a
// copy of the signed-in account, a sending end of the panel's reply channel and a counted
// reference to the services bundle), calls the cloud service, and sends exactly one PanelReply,
// which the panel applies on the UI thread. A job never touches the App or the panel state.
//
// Starters run on the UI thread: without a signed-in account they drop the request; otherwise
// they count the job (busy_jobs; the preview job in preview_jobs; the save job in busy_jobs and
// upload_jobs) exactly once and start its thread. A thread that cannot be started sends the job's
// failure reply itself, so its counter comes back down when the reply is applied.
//
// The bodies are plain functions of the cloud service and the request, run by the threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

// What the download of a version needs: the link to record for the local path (its `sha` is
// filled in by the job), the entry the index already holds for that path, the path chosen by
// local_copy_path, and the mirror folder the path must lie in.
struct DownloadRequest {
  FileLink link;
  std::optional<FileLink> recorded;
  std::filesystem::path path;
  std::string file;
  std::uint64_t version = 0;
  std::filesystem::path mirror;
};

// A cloud save: the document's link (a new version of its cloud file) or a destination (a new
// cloud file), the document's bytes as read from its local path, and the preview's source.
struct SaveRequest {
  std::optional<FileLink> link;
  std::filesystem::path path;
  std::string bytes;
  std::optional<std::pair<FolderRef, std::string>> destination;
  std::shared_ptr<const platform::Image> screenshot;
  CaptureRect capture;
  float pixel_scale = 1.0f;
};

// The error text of a save of a document with neither a link nor a destination.
inline constexpr std::string_view kNoSaveTarget = "chybí cíl uložení";

// Job bodies ------------------------------------------------------------------------------------

using services::CloudService;

[[nodiscard]] reply::Projects list_projects_job(const CloudService& cloud, const Me& me);
[[nodiscard]] reply::Folder list_folder_job(const CloudService& cloud, const Me& me, const FolderRef& place);
// The chooser's listing: the sub-folders only.
[[nodiscard]] reply::DialogFolder chooser_folder_job(const CloudService& cloud, const Me& me,
                                                     const FolderRef& place);
[[nodiscard]] reply::Versions list_versions_job(const CloudService& cloud, const Me& me,
                                                const std::string& file);
// Any failure, and bytes that are no image, give a reply without an image and without a text.
[[nodiscard]] reply::Preview preview_job(const CloudService& cloud, const Me& me, const std::string& file,
                                         std::uint64_t version);
[[nodiscard]] reply::ProjectCreated create_project_job(const CloudService& cloud, const Me& me,
                                                       const std::string& name);
[[nodiscard]] reply::Done create_folder_job(const CloudService& cloud, const Me& me, const FolderRef& parent,
                                            const std::string& name, bool refresh_projects);
[[nodiscard]] reply::Done rename_job(const CloudService& cloud, const Me& me, const RenameTarget& target,
                                     const std::string& name, bool refresh_projects);
[[nodiscard]] reply::Done trash_job(const CloudService& cloud, const Me& me, const PanelItem& item,
                                    const std::string& name, bool refresh_projects);
[[nodiscard]] reply::Done move_job(const CloudService& cloud, const Me& me, const PanelItem& item,
                                   const FolderRef& target, const std::string& name, bool refresh_projects);
// Creates the cloud file and uploads its first version; a failed upload leaves the empty file.
[[nodiscard]] reply::Done upload_file_job(const CloudService& cloud, const Me& me, const FolderRef& place,
                                          const std::string& name, std::string content,
                                          bool refresh_projects);
// The file and the name of its project (empty when the project is not among the user's).
[[nodiscard]] reply::LinkResolved resolve_link_job(const CloudService& cloud, const Me& me,
                                                   const std::string& file,
                                                   std::optional<std::uint64_t> version);
// Writes the version to the request's path (inside the mirror only) unless the local copy there
// holds changes that are not in the cloud: then nothing is written and `kept_local` is set.
[[nodiscard]] reply::Downloaded download_job(const CloudService& cloud, const Me& me,
                                             DownloadRequest request);
// A new version of the linked cloud file, or a new cloud file at the destination; a linked file
// that is gone (404) gives SaveTargetGone without uploading.
[[nodiscard]] PanelReply save_job(const CloudService& cloud, const Me& me, SaveRequest request);

// Starters -------------------------------------------------------------------------------------

enum class JobCount : std::uint8_t { Busy, Preview, Upload };

// Runs a job's thread; throws std::system_error when no thread can be started. The default
// starts a detached std::thread.
using JobThreadStart = std::function<void(std::function<void()>)>;

// The one starting pattern. `body` runs on the job's thread; `failed` makes the job's reply from
// an error text when its thread cannot be started. Answers whether the job was counted.
bool start_panel_job(DataPanel& panel, const WebState& web, JobCount count,
                     std::function<PanelReply(const CloudService&, const Me&)> body,
                     std::function<PanelReply(std::string)> failed, const JobThreadStart& start = {});

void spawn_project_listing_job(DataPanel& panel, const WebState& web);
// Lists the panel's current folder (emptying `listing` first); nothing without an open project.
void refresh_current_folder(DataPanel& panel, const WebState& web);
// A folder chooser's listing (the move and save dialogs).
void spawn_folder_listing_job(DataPanel& panel, const WebState& web, FolderRef place);
void spawn_versions_job(DataPanel& panel, const WebState& web, std::string file);
void spawn_preview_job(DataPanel& panel, const WebState& web, std::string file, std::uint64_t version);
void spawn_create_project_job(DataPanel& panel, const WebState& web, std::string name);
void spawn_create_folder_job(DataPanel& panel, const WebState& web, FolderRef parent, std::string name,
                             bool refresh_projects);
void spawn_rename_job(DataPanel& panel, const WebState& web, RenameTarget target, std::string name,
                      bool refresh_projects);
void spawn_trash_job(DataPanel& panel, const WebState& web, PanelItem item, std::string name,
                     bool refresh_projects);
void spawn_move_job(DataPanel& panel, const WebState& web, PanelItem item, FolderRef target, std::string name,
                    bool refresh_projects);
void spawn_upload_file_job(DataPanel& panel, const WebState& web, FolderRef place, std::string name,
                           std::string content, bool refresh_projects);
void spawn_link_job(DataPanel& panel, const WebState& web, std::string file,
                    std::optional<std::uint64_t> version);
void spawn_download_job(DataPanel& panel, const WebState& web, DownloadRequest request);
void spawn_save_job(DataPanel& panel, const WebState& web, SaveRequest request);

// The reply of the job that cannot start its thread.
inline constexpr std::string_view kNoJobThread = "nelze spustit pracovní vlákno";

} // namespace kovra::app
