#include "kovra-app/src/platform/wake.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "kovra-core/src/log.hpp"

namespace kovra::app::platform {

namespace {

// The pipe lives as long as the process: a signal handler may hold the write end's number while
// a frame loop ends, so the descriptor is never closed and never reused for something else.
int g_pipe[2] = {-1, -1};
std::once_flag g_pipe_once;
// The write end while a listener reads the pipe, else -1.
std::atomic<int> g_wake_fd{-1};

bool open_pipe() {
  std::call_once(g_pipe_once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      core::log_warn("kovra_app::platform", "probouzeci roura nejde vytvorit: errno {}", errno);
      g_pipe[0] = g_pipe[1] = -1;
    }
  });
  return g_pipe[0] >= 0;
}

// Set by a wake that asks for a frame; read by the listener after the byte that came with it.
std::atomic<bool> g_frame_wanted{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void write_byte(int fd) noexcept {
  const char byte = 0;
  // A full pipe holds wakes that the listener has not read yet: one more adds nothing.
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void wake(bool frame) noexcept {
  const int saved = errno;
  if (const int fd = g_wake_fd.load(std::memory_order_acquire); fd >= 0) {
    if (frame)
      g_frame_wanted.store(true, std::memory_order_release);
    write_byte(fd);
  }
  errno = saved;
}

} // namespace

void wake_ui() noexcept {
  wake(true);
}

void wake_ui_for_deadline() noexcept {
  wake(false);
}

WakeListener::WakeListener(std::function<void()> on_wake) : on_wake_(std::move(on_wake)) {
  if (!open_pipe())
    return;
  thread_ = std::thread([this] { listen(); });
  g_wake_fd.store(g_pipe[1], std::memory_order_release);
}

WakeListener::~WakeListener() {
  g_wake_fd.store(-1, std::memory_order_release);
  if (!thread_.joinable())
    return;
  stopping_.store(true, std::memory_order_release);
  write_byte(g_pipe[1]);
  thread_.join();
}

void WakeListener::listen() {
  for (;;) {
    pollfd p{g_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR)
      return;
    char buffer[64];
    bool got = false;
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0)
      got = true;
    if (stopping_.load(std::memory_order_acquire))
      return;
    if (g_frame_wanted.exchange(false, std::memory_order_acq_rel))
      woken_.store(true, std::memory_order_release);
    if (got && on_wake_)
      on_wake_();
  }
}

} // namespace kovra::app::platform
