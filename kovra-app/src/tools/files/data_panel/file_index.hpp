#pragma once

// The file of the local cloud index, "cloud-files.json" in the account folder: read once when the
// panel is made, rewritten whole after every change of the index. Its failures are silent: an
// unreadable file is an empty index (the file stays until the next change overwrites it), and a
// write that fails leaves the file as it was and the index in memory for the next write. The file
// is replaced by a flushed temporary sibling and a rename, so a crash mid-write keeps the old one.

#include <filesystem>

#include "kovra-app/src/app/state/records.hpp"
#include "kovra-doc/src/doc_zip.hpp"

namespace kovra::app {

inline constexpr std::string_view kCloudIndexFileName = "cloud-files.json";

// "cloud-files.json" in the account folder; an empty index when anything goes wrong.
[[nodiscard]] CloudIndex read_cloud_index();
[[nodiscard]] CloudIndex read_cloud_index_file(const std::filesystem::path& file);

// Writes the panel's index into the account folder (made when missing); nothing when the panel
// may not touch the file (screenshot mode).
void write_cloud_index(const DataPanel& panel);
// The same into a given folder, with the rename supplied (tests); answers whether it was written.
bool write_cloud_index_to(const std::filesystem::path& folder, const CloudIndex& index,
                          const doc::RenameAttempt& attempt = {});

} // namespace kovra::app
