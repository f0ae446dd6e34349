#pragma once

// The account folder: private to the user (folder 0700, files 0600), every file replaced whole
// through a temporary sibling that is synced before the rename, so a crash leaves the old file
// or the new one and never a torn one. The folder is given by the program; there is no fallback
// to a temporary folder, where other users could plant or read files.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-services/src/web/errors.hpp"

namespace kovra::services {

// Creates the folder (0700) and its missing parents. `File` with the system's text on failure.
[[nodiscard]] std::expected<void, WebError> ensure_private_folder(const std::filesystem::path& dir);

// Writes `bytes` to dir/temp_name (0600, created or truncated), syncs it, renames it over
// dir/name and syncs the folder. `File` on any failure; the old file then stays.
[[nodiscard]] std::expected<void, WebError> replace_private_file(const std::filesystem::path& dir,
                                                                 std::string_view name,
                                                                 std::string_view temp_name,
                                                                 std::string_view bytes);

// The whole file, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// Appends "<seconds> v<version> <message>\n" to dir/"ucet.log", first deleting a log above
// 64 KiB. Never fails visibly.
void append_account_log(const std::filesystem::path& dir, std::string_view version, std::string_view message,
                        std::chrono::system_clock::time_point now);

} // namespace kovra::services
