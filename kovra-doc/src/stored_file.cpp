/*
 * Keeps a byte content either in a shared memory buffer or in a private temporary file, chosen by
 * size, and lets callers read or compare it the same way in both cases. Content enters through a
 * chunk source, which from_chunks drains into a vector or appends to the file. Reading the disk
 * form goes through read_chunks, except that head opens the copy itself and comparing two copies
 * opens the second one alongside. Temporary files follow the order create, append, finish, and
 * their destructor removes whatever exists at that point, so error paths simply return.
 */
#include "kovra-doc/src/stored_file.hpp"
#include "kovra-doc/src/stored_file_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kovra::doc {

namespace {

// Bounds the buffer for one disk transfer, 1048576 bytes, however large the content is.
constexpr std::size_t kStoredFileChunkBytes = std::size_t{1} << 20;

std::string copy_error(std::string_view why) {
  return fmt::format("Dočasnou kopii souboru nelze vytvořit: {}", why);
}

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

} // namespace

std::filesystem::path stored_file_folder() {
  // The error_code overload reports failure here instead of throwing, which lets /tmp serve as the
  // fallback.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

// memory_ is declared before size_ and so initialised first; size_ reads the moved-in vector
// through it.
StoredFile::StoredFile(FileBytes bytes)
    : memory_(std::make_shared<const FileBytes>(std::move(bytes))), size_(memory_->size()) {}

PrivateTempFile::~PrivateTempFile() {
  if (fd_ >= 0)
    ::close(fd_);
  // The file has to go before the folder, because rmdir removes only an empty directory.
  if (!file_.empty())
    ::unlink(file_.c_str());
  if (!folder_.empty())
    ::rmdir(folder_.c_str());
}

std::expected<void, std::string> PrivateTempFile::create(const std::filesystem::path& parent,
                                                         const std::string& name) {
  // mkdtemp overwrites the six X characters in place, so the string must be writable and
  // afterwards holds the real folder name.
  std::string pattern = (parent / "kovra-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(system_text(errno));
  // Recorded before the file is opened, so that the destructor removes the folder even when open
  // fails.
  folder_ = pattern;
  const std::string path = folder_ + "/" + name;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0)
    return std::unexpected(system_text(errno));
  // Set only after open succeeded; an empty file_ tells the destructor there is nothing to unlink.
  file_ = path;
  return {};
}

// write may accept fewer bytes than asked: with 100 bytes and a first result of 60, the next call
// offers the 40 from offset 60. A call interrupted by a signal is repeated.
std::expected<void, std::string> PrivateTempFile::append(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    // A result of 0 sets no errno and would loop forever, so it is reported as EIO.
    if (n <= 0)
      return std::unexpected(system_text(n < 0 ? errno : EIO));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> PrivateTempFile::finish() {
  // The descriptor is forgotten before close, so the destructor cannot close it again even when
  // close reports an error.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0)
    return std::unexpected(system_text(errno));
  return {};
}

std::expected<void, std::string> PrivateTempFile::write(const std::filesystem::path& parent,
                                                        const std::string& name,
                                                        std::span<const std::uint8_t> bytes) {
  if (auto made = create(parent, name); !made)
    return made;
  if (auto written = append(bytes); !written)
    return written;
  return finish();
}

std::expected<std::shared_ptr<const StoredFile>, std::string>
StoredFile::keep(FileBytes bytes, const std::filesystem::path& folder) {
  // The limit is exclusive: 1048575 bytes stay in memory, 1048576 go to disk.
  if (bytes.size() < kStoredFileMemoryBytes)
    return std::make_shared<const StoredFile>(std::move(bytes));
  auto stored = stored_file_copy(bytes, folder);
  // Swapping with an empty temporary releases the buffer itself; clear() would keep its capacity.
  if (stored)
    FileBytes().swap(bytes);
  return stored;
}

// Presents the span as a chunk source. `at` lives in this frame, which is enough because
// from_chunks calls the source only before it returns.
std::expected<std::shared_ptr<const StoredFile>, std::string>
stored_file_copy(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  std::size_t at = 0;
  return StoredFile::from_chunks(
      bytes.size(),
      [&](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
        const std::size_t n = std::min(into.size(), bytes.size() - at);
        std::memcpy(into.data(), bytes.data() + at, n);
        at += n;
        return n;
      },
      folder);
}

std::expected<std::shared_ptr<const StoredFile>, std::string>
StoredFile::from_chunks(std::uint64_t size, const ChunkSource& source, const std::filesystem::path& folder) {
  const auto short_text = [] { return std::string("obsah souboru je kratší, než se čekalo"); };
  if (size < kStoredFileMemoryBytes) {
    FileBytes bytes(static_cast<std::size_t>(size));
    std::size_t at = 0;
    // The source may fill less than the span offered, so the rest is offered again until the size
    // is reached. A size of 0 never calls the source.
    while (at < bytes.size()) {
      auto n = source(std::span(bytes).subspan(at));
      if (!n)
        return std::unexpected(std::move(n.error()));
      if (*n == 0)
        return std::unexpected(short_text());
      at += *n;
    }
    return std::make_shared<const StoredFile>(std::move(bytes));
  }
  // From here on the copy is deleted with `out` unless it is complete.
  std::shared_ptr<StoredFile> out(new StoredFile());
  out->copy_ = std::make_unique<PrivateTempFile>();
  if (auto made = out->copy_->create(folder, "obsah.bin"); !made)
    return std::unexpected(copy_error(fmt::format("{} ({})", folder.string(), made.error())));
  std::vector<std::uint8_t> chunk;
  try {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kStoredFileChunkBytes)));
  } catch (const std::bad_alloc&) {
    return std::unexpected(copy_error("nedostatek paměti"));
  }
  std::uint64_t written = 0;
  while (written < size) {
    // For 2621440 bytes the requests are 1048576, 1048576 and 524288; capping at the remainder
    // keeps the copy from exceeding `size`. The source must not report more bytes than its span
    // holds.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - written, chunk.size()));
    auto n = source(std::span(chunk).first(want));
    if (!n)
      return std::unexpected(std::move(n.error()));
    if (*n == 0)
      return std::unexpected(short_text());
    if (auto ok = out->copy_->append(std::span(chunk).first(*n)); !ok)
      return std::unexpected(
          copy_error(fmt::format("zápis do {} selhal ({})", out->copy_->path(), ok.error())));
    written += *n;
  }
  if (auto ok = out->copy_->finish(); !ok)
    return std::unexpected(
        copy_error(fmt::format("zápis do {} selhal ({})", out->copy_->path(), ok.error())));
  // The size is set last, once the file is closed with all its bytes written.
  out->size_ = size;
  return std::shared_ptr<const StoredFile>(std::move(out));
}

std::shared_ptr<const FileBytes> StoredFile::bytes() const {
  if (memory_)
    return memory_;
  try {
    auto out = std::make_shared<FileBytes>();
    out->reserve(static_cast<std::size_t>(size_));
    // Parts collected before a failed read are dropped, so a caller gets the whole content or
    // null.
    if (!read_chunks(kStoredFileChunkBytes, [&](std::span<const std::uint8_t> part) {
          out->insert(out->end(), part.begin(), part.end());
        }))
      return nullptr;
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::optional<FileBytes> StoredFile::head(std::size_t count) const {
  // Clamping first makes a short fread below mean a real failure, not merely a short content.
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_));
  if (memory_)
    return FileBytes(memory_->begin(), memory_->begin() + static_cast<std::ptrdiff_t>(count));
  FilePtr file(std::fopen(copy_->path().c_str(), "rb"));
  FileBytes out(count);
  if (!file || std::fread(out.data(), 1, count, file.get()) != count)
    return std::nullopt;
  return out;
}

bool StoredFile::read_chunks(std::size_t chunk,
                             const std::function<void(std::span<const std::uint8_t>)>& each) const {
  // A chunk of 0 would never advance the loops below.
  chunk = std::max<std::size_t>(chunk, 1);
  if (memory_) {
    const std::span<const std::uint8_t> all(*memory_);
    for (std::size_t at = 0; at < all.size(); at += chunk)
      each(all.subspan(at, std::min(chunk, all.size() - at)));
    return true;
  }
  FilePtr file(std::fopen(copy_->path().c_str(), "rb"));
  if (!file)
    return false;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size_, chunk)));
  std::uint64_t read = 0;
  while (read < size_) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - read, buffer.size()));
    const std::size_t n = std::fread(buffer.data(), 1, want, file.get());
    if (n != want)
      return false;
    // Parts are handed out before the end is verified, so callers must discard what they gathered
    // when the result is false.
    each(std::span<const std::uint8_t>(buffer).first(n));
    read += n;
  }
  // A copy that grew meanwhile is no longer the content that was stored.
  return std::fgetc(file.get()) == EOF;
}

bool StoredFile::same_content(std::span<const std::uint8_t> other) const {
  if (other.size() != size_)
    return false;
  if (memory_)
    return std::ranges::equal(*memory_, other);
  std::size_t at = 0;
  bool same = true;
  const bool read = read_chunks(kStoredFileChunkBytes, [&](std::span<const std::uint8_t> part) {
    // The subspan stays in range because the sizes are equal and read_chunks hands out at most
    // size_ bytes. After a mismatch the remaining parts are read but not compared.
    same = same && std::ranges::equal(part, other.subspan(at, part.size()));
    at += part.size();
  });
  return read && same;
}

bool StoredFile::same_content(const StoredFile& other) const {
  if (other.size_ != size_)
    return false;
  // With either side in memory, the span overload does the work, reading the other side from disk
  // if needed. Only two disk copies go on to the paired read.
  if (other.memory_)
    return same_content(*other.memory_);
  if (memory_)
    return other.same_content(*memory_);
  FilePtr theirs(std::fopen(other.copy_->path().c_str(), "rb"));
  if (!theirs)
    return false;
  std::vector<std::uint8_t> buffer;
  bool same = true;
  const bool read = read_chunks(kStoredFileChunkBytes, [&](std::span<const std::uint8_t> part) {
    if (!same)
      return;
    buffer.resize(part.size());
    // Each part advances both files by the same length, so after a full match `theirs` stands
    // exactly at its expected end for the final check.
    same = std::fread(buffer.data(), 1, part.size(), theirs.get()) == part.size() &&
           std::ranges::equal(part, buffer);
  });
  // The other copy that grew meanwhile is no longer the content that was stored.
  return read && same && std::fgetc(theirs.get()) == EOF;
}

} // namespace kovra::doc
