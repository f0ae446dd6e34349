#pragma once

// The local cloud index "cloud-files.json": for each local copy of a cloud design, which cloud
// file (and version) it came from and the digest of what the program last wrote or sent there.
// Read once at start-up; any error makes the whole file unusable and the caller starts with an
// empty index. Written whole after every change, in one fixed layout.
//
// The keys are taken as the file holds them, without any check. Whoever turns a key into a file
// operation must first check that the path lies under the local cloud folder: the file is
// outside input, and a key such as "/etc/passwd" or "../../x" must never be opened or written.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace kovra::app {

struct FileLink {
  std::string file;
  std::string project;
  std::optional<std::uint64_t> version;
  bool old = false;
  std::optional<std::string> sha;
  friend bool operator==(const FileLink&, const FileLink&) = default;
};

// Ordered by path, compared component by component.
using CloudIndex = std::map<std::filesystem::path, FileLink>;

[[nodiscard]] std::expected<CloudIndex, std::string>
cloud_index_from_json(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<CloudIndex, std::string> cloud_index_from_json(std::string_view text);

// The index as the file holds it: "{}" when empty, else one entry per path in path order, each
// value with all five members in the order file, project, version, old, sha, indented by two
// spaces per level, no line break after the last brace. A path that is not UTF-8 text cannot be
// a JSON key and is left out (written, it would make the whole file unreadable).
[[nodiscard]] std::string cloud_index_to_json(const CloudIndex& index);

} // namespace kovra::app
