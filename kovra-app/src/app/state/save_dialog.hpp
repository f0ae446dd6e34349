#pragma once

// The "Uložit" dialog: the name of a design and where it goes, a folder on this computer or a
// project folder in the cloud. It opens when a design without a file is saved, on save as, when
// the close question or save all needs a file for an untitled design, and from the cloud panel.
// A local save writes the chosen file (through the workspace's tab save); a cloud save writes the
// design into the cloud mirror's folder of the project first and then asks the cloud panel to
// upload that file. The dialog never waits: cloud listings arrive through the panel's replies.
// Everything runs on the UI thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-app/src/app/state/records.hpp"

namespace kovra::app {

class App;
namespace platform {
struct FrameContext;
}

struct SaveDialog {
  std::string name;             // as typed
  std::filesystem::path folder; // the folder on this computer
  CloudTarget cloud;            // the cloud place with its subfolders once listed
  std::uint64_t tab = 0;        // the id of the tab whose document is saved
  bool to_cloud = false;        // "Cloud" rather than "Tento počítač"
  bool save_as = false;         // a new file although the document has one
  std::uint8_t after_save = 0;  // 0 nothing, 1 close the tab, 2 go on with save all and quit
  friend bool operator==(const SaveDialog&, const SaveDialog&) = default;
};

inline constexpr std::string_view kCloudSaveRunning = "Ukládání do cloudu ještě probíhá";

// Opens the dialog for the active document (nothing while one is open; the demo document is
// refused with a warning). Origin 1 is the cloud panel (the cloud is chosen whenever somebody is
// signed in), 2 every other caller (the cloud only while the panel shows no error).
void save_dialog_open(App& app, std::uint8_t after_save, std::uint8_t origin, bool save_as);
// Shows the open dialog for one frame and does what the user chose.
void save_dialog_ui(App& app, platform::FrameContext& frame);
// Asks the cloud panel for the list the dialog's cloud place needs (projects or subfolders).
void refresh_save_dialog_listing(App& app);

// The file of a local save: the folder joined with the safe file name of the trimmed name and
// ".kovra".
[[nodiscard]] std::filesystem::path save_target_path(const SaveDialog& dialog);
// Documents/Kovra in the user's profile folder (USERPROFILE, else HOME); the current folder when
// neither is known. Never the temporary folder, which the system empties. Nothing is created.
[[nodiscard]] std::filesystem::path default_documents_folder();
// Whether saving would replace a file other than the document's own.
[[nodiscard]] bool save_target_taken(const SaveDialog& dialog,
                                     const std::optional<std::filesystem::path>& document_path);
// The local file of a cloud save into the project named `project_name`: the project's folder of
// the mirror, then the name's safe file name with ".kovra", or " (2).kovra", " (3).kovra" … when
// taken. None when the result would not lie inside the mirror (no mirror folder is known).
[[nodiscard]] std::optional<std::filesystem::path> cloud_mirror_save_path(const std::filesystem::path& mirror,
                                                                          std::string_view project_name,
                                                                          std::string_view name);

} // namespace kovra::app
