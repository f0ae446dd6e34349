#pragma once

// The local mirror of cloud designs and the small operations the data panel's views and jobs
// share. A design opened from the cloud is downloaded into the mirror folder
// ("Documents/Kovra/Cloud/<project>/<name>.kovra") and opened from there like any local file.
//
// The mirror is the one place a download may write to. Project and file names come from the
// server, and index keys from a file on disk, so every path a job writes is built from names
// made safe by default_design_file_name and checked by path_inside_mirror before anything is
// written; an index entry outside the mirror (the user's own document saved to the cloud) is
// never a download target.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-services/src/web/errors.hpp"

namespace kovra::app {

class App;

// $USERPROFILE/Documents/Kovra/Cloud, else $HOME/Documents/Kovra/Cloud; an empty path when
// neither is set (nothing is then ever downloaded). Never the system's temporary folder, where
// other users could plant or read files.
[[nodiscard]] std::filesystem::path cloud_mirror_dir();
// The account folder of the sign-in files and "cloud-files.json": app_data_folder("Kovra") /
// "account"; none when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> account_folder();

// A name that is safe as a file name on every system: < > : " / \ | ? * and control characters
// (below 32, 127 to 159) become "_", white space is cut at both ends, then trailing full stops;
// an empty result is "navrh". Bytes that are not UTF-8 become "_" too.
[[nodiscard]] std::string default_design_file_name(std::string_view name);

// True when `path`, after resolving "." and ".." and every symbolic link that exists, lies
// strictly inside `mirror` (resolved the same way). An empty mirror contains nothing.
[[nodiscard]] bool path_inside_mirror(const std::filesystem::path& mirror, const std::filesystem::path& path);

// The state at start-up: the mirror folder, the index read from its file when allowed (never in
// screenshot mode), a new reply channel, nothing shown or listed, the counters at zero.
[[nodiscard]] DataPanel new_data_panel(bool index_ready);
// A fresh state for another account that keeps only `shown`, `file_index` and `index_ready`; the
// old reply channel goes with the old state, so replies of its jobs are never applied.
void reset_data_panel(DataPanel& panel);
// Makes the panel belong to the signed-in account (rebuilding it when the account changed) and
// answers that account's user id, none when nobody is signed in.
std::optional<std::string> data_panel_sync_account(DataPanel& panel, const std::optional<Me>& account);
std::optional<std::string> data_panel_sync_account(App& app);

// Where version `version` of `file` of the project named `project_name` is stored locally: the
// current copy recorded in the index for the newest version (whatever its name, if it lies in the
// mirror), else the first free name in the project's mirror folder: "Model.kovra",
// "Model (2).kovra" …, "Model (verze 3).kovra" for an older version. A name recorded for another
// cloud file or taken on disk is not free; one recorded for this file is reused.
[[nodiscard]] std::filesystem::path local_copy_path(const DataPanel& panel, std::string_view project_name,
                                                    const CloudFile& file, std::uint64_t version);

// The panel's current place, without a folder list: the save dialog starts from it.
[[nodiscard]] CloudTarget cloud_target_of_active_doc(const DataPanel& panel);

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// How long ago `then` was, seen at `now`: "právě teď" (also for the future), "před 5 min",
// "před 3 h", "před 2 d"; every division drops the remainder.
[[nodiscard]] std::string relative_time_text(std::chrono::system_clock::time_point then,
                                             std::chrono::system_clock::time_point now);
[[nodiscard]] std::string relative_time_text(std::chrono::system_clock::time_point then);

// The text a job reports for a failed service call.
[[nodiscard]] std::string job_error_text(services::WebError error);

// The entries shared by the context menus of folder and file rows, drawn into the open menu:
// "Přejmenovat" (the rename dialog with the name filled in), "Přesunout" (the move dialog
// starting at `place`), a separator and "Přesunout do koše". A click appends its one action.
void item_menu_entries(const PanelItem& item, std::string_view name, std::vector<DataPanelAction>& actions,
                       const CloudTarget& place);

// The PNG thumbnail of a cloud save: the 3D view's rectangle (in points, times the pixel scale)
// cut out of the window's screenshot at its edges, shrunk by area averaging to at most 320
// pixels on the longer side (never enlarged). None for a cut-out below 2 pixels either way.
[[nodiscard]] std::optional<std::vector<std::uint8_t>>
preview_png(const platform::Image& screenshot, const CaptureRect& capture, float pixel_scale);
// The RGBA image of preview bytes in any format the image decoder knows (within its size limit);
// none for anything else.
[[nodiscard]] std::optional<platform::Image> decode_preview(std::span<const std::uint8_t> bytes);

// Writes `bytes` to a new temporary sibling of `target`, flushes it and renames it over the
// target, so an interrupted write leaves the previous file whole. A failure removes the sibling.
// A private file is readable and writable by its owner only, from before its first byte.
enum class FileAccess : std::uint8_t { Shared, Private };
[[nodiscard]] std::error_code write_file_replacing(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   FileAccess access = FileAccess::Shared,
                                                   const doc::RenameAttempt& attempt = {});

} // namespace kovra::app
