// Saving to the cloud, downloading a version into the mirror and opening a web link's file.

#include "kovra-app/src/tools/files/data_panel/open_web.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <system_error>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/demos/mock_doc.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/state/save_dialog.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/tools/files/data_panel/jobs.hpp"
#include "kovra-app/src/tools/files/data_panel/mirror.hpp"
#include "kovra-app/src/tools/files/data_panel/panel_frame.hpp"

namespace kovra::app {

namespace {

// The tab whose document file is the local copy, compared as the system resolves both paths; a
// copy that does not exist yet is open nowhere.
std::optional<std::size_t> tab_showing(const App& app, const std::filesystem::path& local) {
  std::error_code ec;
  const std::filesystem::path wanted = std::filesystem::canonical(local, ec);
  if (ec)
    return std::nullopt;
  for (std::size_t i = 0; i < tab_count(app); ++i) {
    const auto path = tab_path(app, i);
    if (!path)
      continue;
    const std::filesystem::path shown = std::filesystem::canonical(*path, ec);
    if (!ec && shown == wanted)
      return i;
  }
  return std::nullopt;
}

} // namespace

void save_to_cloud_action(App& app) {
  DataPanel& panel = app.files.cloud;
  if (!app.files.web.account) {
    doc_status_warn_str(app, "Pro uložení do cloudu se přihlaste");
    return;
  }
  if (!app.real_document()) {
    doc_status_warn_str(app, kMockNotSaved);
    return;
  }
  if (panel.pending_save || panel.upload_jobs > 0) {
    doc_status_warn_str(app, kCloudSaveRunning);
    return;
  }
  const auto entry = app.document_path ? panel.file_index.find(*app.document_path) : panel.file_index.end();
  if (entry == panel.file_index.end()) {
    save_dialog_open(app, 0, 1, false);
    return;
  }
  // Copied before the save: the save does not touch the index, but the link must be the one the
  // local file was last downloaded or saved as.
  const std::filesystem::path path = entry->first;
  const FileLink link = entry->second;
  if (save_tab_action(app, false))
    begin_cloud_upload(app, path, link, std::nullopt);
}

void download_and_open(App& app, const CloudFile& file, std::optional<std::uint64_t> version,
                       std::string_view project_name) {
  DataPanel& panel = app.files.cloud;
  const std::optional<std::uint64_t> wanted = version ? version : file.latest;
  if (!wanted) {
    doc_status_warn(app, fmt::format("{} zatím nemá žádnou verzi", file.name));
    return;
  }
  const std::filesystem::path path = local_copy_path(panel, project_name, file, *wanted);
  if (tab_showing(app, path)) {
    open_in_tab(app, path);
    return;
  }
  const FileLink link{file.id, file.project_id, *wanted, !file.latest || *file.latest != *wanted,
                      std::nullopt};
  std::optional<FileLink> recorded;
  if (const auto it = panel.file_index.find(path); it != panel.file_index.end())
    recorded = it->second;
  doc_status(app, fmt::format("Stahuji {}...", file.name));
  spawn_download_job(panel, app.files.web,
                     DownloadRequest{link, std::move(recorded), path, file.id, *wanted, panel.mirror_dir});
}

void open_from_web_link(App& app, const std::string& file, std::optional<std::uint64_t> version) {
  if (!app.files.web.account) {
    doc_status_warn_str(app, "Pro otevření souboru z webu se přihlaste");
    return;
  }
  // The reply is applied by the panel of the account that asked.
  (void)data_panel_sync_account(app);
  doc_status_str(app, "Hledám soubor v cloudu...");
  spawn_link_job(app.files.cloud, app.files.web, file, version);
}

} // namespace kovra::app
