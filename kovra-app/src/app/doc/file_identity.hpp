#pragma once

// What a document file held when this program last read or wrote it. A save over a file that has
// changed since (the design saved by another program, another design copied over it) would
// destroy that work without a word, so a plain save compares the file with this first. A design
// restored after a crash carries the identity its tab knew into its recovery record, so its save
// is compared the same way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::app {

struct FileIdentity {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  // FNV-1a 64 of the whole file; none when what the file held is not known (a design restored
  // from a recovery record that did not say), which any file still there differs from.
  std::optional<std::uint64_t> fingerprint;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity as one line of a recovery record: size, modification time (the file clock's
// ticks) and fingerprint in 16 hexadecimal digits, separated by spaces; empty for an unknown one.
[[nodiscard]] std::string file_identity_text(const FileIdentity& identity);
// The identity of `path` from such a line; none for an empty or malformed line.
[[nodiscard]] std::optional<FileIdentity> parse_file_identity(const std::filesystem::path& path,
                                                              std::string_view text);

} // namespace kovra::app
