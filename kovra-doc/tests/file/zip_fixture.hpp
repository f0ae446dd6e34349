#pragma once

// What the document file tests share: byte and file helpers, an archive made entry by entry, a
// rewrite of an entry's stated size, and a sample design with meshes, a sketch and a box.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/doc_zip.hpp"

namespace kovra::doc::test {

inline constexpr std::string_view kNotADocument =
    "soubor není dokument Kovru nebo je poškozený (STL, 3MF a STEP otevřete stejně, podle přípony)";

[[nodiscard]] FileBytes bytes_of(std::string_view text);
[[nodiscard]] std::string text_of(const FileBytes& bytes);
[[nodiscard]] std::string stl_key(char digit);
[[nodiscard]] StepKind import_stl(std::string key);

// A real temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
};

void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes);
[[nodiscard]] FileBytes read_file(const std::filesystem::path& p);
// The regular files in a folder and its subfolders.
[[nodiscard]] std::vector<std::filesystem::path> regular_files_under(const std::filesystem::path& folder);
// The entry names in archive order, as the command line tool lists them.
[[nodiscard]] std::vector<std::string> unzip_names(const std::filesystem::path& p);
// An archive made here entry by entry (deflated, as the program writes them).
[[nodiscard]] FileBytes make_zip(const std::vector<std::pair<std::string, std::string>>& entries);
[[nodiscard]] std::uint32_t get32(const FileBytes& b, std::size_t at);
void put32(FileBytes& b, std::size_t at, std::uint32_t v);
// Rewrites the uncompressed size that the local header and the central directory give for one
// entry, leaving the compressed data as it is.
void patch_uncompressed_size(FileBytes& b, std::string_view name, std::uint32_t size);
// The opened document, or none with a test failure.
[[nodiscard]] std::unique_ptr<Document> open_or_fail(const FileBytes& bytes);
// A design with two imported meshes (one referenced twice, one missing from the store), a
// sketch and a box, evaluated once so that its cache holds outputs.
[[nodiscard]] std::unique_ptr<Document> sample_document();

} // namespace kovra::doc::test
