/*
 * Keeps small private files and a log in one folder, using POSIX calls where rights, links and
 * syncing matter. Both writers go through ensure_private_folder first, so a missing folder appears
 * on first use. replace_private_file reports each failure that leaves the old file in place, while
 * append_account_log gives up silently. No state is held between calls.
 */
#include "kovra-services/src/web/account_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "kovra-core/src/platform/process.hpp"

namespace kovra::services {

namespace {

constexpr std::uintmax_t kLogLimit = 65536;

WebError file_error(int code) {
  return {WebError::File{std::strerror(code)}};
}

} // namespace

std::expected<void, WebError> ensure_private_folder(const std::filesystem::path& dir) {
  if (dir.empty())
    return std::unexpected(WebError{WebError::File{"není známá složka účtu"}});
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec))
    return {};
  // Missing parents get the default rights; only the last folder is made with 0700. A single
  // relative name has no parent and skips this step.
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec)
      return std::unexpected(WebError{WebError::File{ec.message()}});
  }
  // EEXIST is accepted because another process may have made the folder since the check above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(file_error(errno));
  return {};
}

std::expected<void, WebError> replace_private_file(const std::filesystem::path& dir, std::string_view name,
                                                   std::string_view temp_name, std::string_view bytes) {
  if (auto made = ensure_private_folder(dir); !made)
    return made;
  const auto temp = dir / temp_name;
  const auto target = dir / name;
  // The temporary file sits in the same folder because rename cannot cross file systems.
  // O_NOFOLLOW makes the open fail when that name is a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(file_error(errno));
  // A temporary file left by an earlier failure may have other rights: these are the ones.
  const bool ok = ::fchmod(fd, 0600) == 0 && core::platform::write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno.
  const int code = errno;
  ::close(fd);
  if (!ok)
    return std::unexpected(file_error(code));
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return std::unexpected(file_error(errno));
  if (const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    ::fsync(folder); // the rename itself lasts
    ::close(folder);
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // Only `in` is tested: streaming an empty file sets failbit on `out`, yet the right result is an
  // empty string.
  if (in.bad())
    return std::nullopt;
  return std::move(out).str();
}

void append_account_log(const std::filesystem::path& dir, std::string_view version, std::string_view message,
                        std::chrono::system_clock::time_point now) {
  if (!ensure_private_folder(dir))
    return;
  const auto file = dir / "ucet.log";
  std::error_code ec;
  // A log of exactly 65536 bytes stays, one of 65537 goes. A missing log sets `ec` and is left to
  // the open below.
  if (const auto size = std::filesystem::file_size(file, ec); !ec && size > kLogLimit)
    std::filesystem::remove(file, ec);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const auto line = fmt::format("{} v{} {}\n", seconds < 0 ? 0 : seconds, version, message);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  (void)core::platform::write_all(fd, line);
  ::close(fd);
}

} // namespace kovra::services
