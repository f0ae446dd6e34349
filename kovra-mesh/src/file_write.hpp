#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kovra::mesh {

// Writes the bytes to a temporary sibling of the target and renames it over the target, so a
// failed write never destroys the previous file. A symbolic link is written through to the file
// it names; the sibling has a name of its own, created exclusively. The error is a Czech text
// that names the target as given.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes);

} // namespace kovra::mesh
