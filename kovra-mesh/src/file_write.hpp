#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kovra::mesh {

// Writes the bytes to a temporary sibling of the target and renames it over the target, so a
// failed write never destroys the previous file. The error is a Czech text.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes);

} // namespace kovra::mesh
