// The recovery session's lock file over open(2) and flock(2).

#include "kovra-app/src/platform/session_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace kovra::app::platform {

std::optional<SessionLock> SessionLock::acquire(const std::filesystem::path& file, bool create) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0)
    return std::nullopt;
  // The lock belongs to this opening of the file, so a second acquire within the same process is
  // refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return SessionLock(fd);
}

SessionLock::SessionLock(SessionLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is dropped before the other's descriptor replaces it, which would
    // otherwise leak.
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SessionLock::~SessionLock() {
  release();
}

void SessionLock::release() noexcept {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
}

} // namespace kovra::app::platform
