#pragma once

// The lock file of a running program's recovery session: the file is opened for reading and
// writing (created with mode 0600 when asked), close-on-exec, and held under an exclusive
// non-blocking flock for as long as the lock object lives. The operating system drops the lock
// when the process ends in any way, so a crashed program's session is found unlocked.

#include <filesystem>
#include <optional>

namespace kovra::app::platform {

class SessionLock {
public:
  // Opens (and with `create` creates) the file and takes the lock; none when either fails or
  // another process holds the lock.
  [[nodiscard]] static std::optional<SessionLock> acquire(const std::filesystem::path& file, bool create);

  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ~SessionLock();

  // Closes the file, which drops the lock; a second call does nothing.
  void release() noexcept;
  [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }

private:
  explicit SessionLock(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

} // namespace kovra::app::platform
