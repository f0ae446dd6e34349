#pragma once

// The content of a file embedded in a document. A small one is held in memory; a large one (an
// imported mesh of millions of triangles is a gigabyte) lives in a private copy in the program's
// own temporary folder, read back only while a reader, a save or a comparison needs it, and
// deleted with the last holder. The copy is the program's own: the user's file may change or
// vanish after it was imported.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kovra::doc {

using FileBytes = std::vector<std::uint8_t>;

// Contents below this many bytes stay in memory.
inline constexpr std::uint64_t kStoredFileMemoryBytes = std::uint64_t{1} << 20;

// The folder the copies go to: the system's temporary folder.
[[nodiscard]] std::filesystem::path stored_file_folder();

// A private folder ("kovra-XXXXXX", mode 0700, made with mkdtemp under a parent) and one file in
// it, created exclusively with mode 0600 without following a symbolic link; both are removed when
// this goes out of scope. Errors are the system's text.
class PrivateTempFile {
public:
  PrivateTempFile() = default;
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;
  ~PrivateTempFile();

  // Creates the folder and the empty file `name` inside it, open for append.
  [[nodiscard]] std::expected<void, std::string> create(const std::filesystem::path& parent,
                                                        const std::string& name);
  [[nodiscard]] std::expected<void, std::string> append(std::span<const std::uint8_t> bytes);
  // Closes the file; its content is complete once this succeeds.
  [[nodiscard]] std::expected<void, std::string> finish();
  // create, append and finish in one.
  [[nodiscard]] std::expected<void, std::string>
  write(const std::filesystem::path& parent, const std::string& name, std::span<const std::uint8_t> bytes);

  [[nodiscard]] const std::string& path() const noexcept { return file_; }

private:
  std::string folder_;
  std::string file_;
  int fd_ = -1;
};

class StoredFile {
public:
  // Held in memory whatever its size.
  explicit StoredFile(FileBytes bytes);
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  // The content kept in memory when small, else written to a new copy in `folder` (made when
  // missing) and let go; or the Czech text of why the copy could not be made (nothing is left
  // behind then).
  [[nodiscard]] static std::expected<std::shared_ptr<const StoredFile>, std::string>
  keep(FileBytes bytes, const std::filesystem::path& folder);

  // Fills a function that writes the next chunk of the content into its argument and gives the
  // number of bytes written (0 at the end) or an error text.
  using ChunkSource = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;
  // A content of `size` bytes produced chunk by chunk: into memory when small, else straight into a
  // copy in `folder`, so a large content is never whole in memory. A source that ends early or
  // fails gives its error.
  [[nodiscard]] static std::expected<std::shared_ptr<const StoredFile>, std::string>
  from_chunks(std::uint64_t size, const ChunkSource& source, const std::filesystem::path& folder);

  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  // Whether the content lives in a copy on disk.
  [[nodiscard]] bool on_disk() const noexcept { return copy_ != nullptr; }
  // The path of the copy (empty when in memory).
  [[nodiscard]] std::filesystem::path copy_path() const { return copy_ ? copy_->path() : std::string(); }

  // The whole content, for as long as the caller holds it: the memory's own buffer, or the copy read
  // back into a buffer of its own. Null when the copy can no longer be read (deleted by a temp
  // cleaner) or memory runs out.
  [[nodiscard]] std::shared_ptr<const FileBytes> bytes() const;
  // The first `count` bytes of the content (all of it when shorter); none when the copy cannot be
  // read.
  [[nodiscard]] std::optional<FileBytes> head(std::size_t count) const;
  // Hands the content to `each` in order, in chunks of at most `chunk` bytes; false when the copy
  // could not be read to its end.
  [[nodiscard]] bool read_chunks(std::size_t chunk,
                                 const std::function<void(std::span<const std::uint8_t>)>& each) const;
  // Whether the content is exactly these bytes.
  [[nodiscard]] bool same_content(std::span<const std::uint8_t> other) const;
  // Whether the content is exactly the other's, both read chunk by chunk side by side; false when
  // either cannot be read to its end.
  [[nodiscard]] bool same_content(const StoredFile& other) const;

private:
  StoredFile() = default;
  std::shared_ptr<const FileBytes> memory_;
  std::unique_ptr<PrivateTempFile> copy_;
  std::uint64_t size_ = 0;
};

} // namespace kovra::doc
