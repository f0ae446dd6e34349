#pragma once

// A stored file made from bytes the caller keeps reading: its copy can be written on one thread
// while another still works on the same bytes (a large import's copy beside its reading).

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "kovra-doc/src/stored_file.hpp"

namespace kovra::doc {

// What StoredFile::keep makes of these bytes (in memory when small, else a copy in `folder`),
// leaving the bytes to the caller.
[[nodiscard]] std::expected<std::shared_ptr<const StoredFile>, std::string>
stored_file_copy(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

} // namespace kovra::doc
