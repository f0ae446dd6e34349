// The quit signals' handler, its pipe and the watcher thread that turns a signal into a wake-up.

#include "kovra-app/src/platform/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

namespace kovra::app::platform {

namespace {

constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGHUP, SIGINT};

// Only what a signal handler may touch: lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_requested{0};
std::atomic<int> g_pipe_write{-1};

extern "C" void on_quit_signal(int signal) {
  // The write below may change errno, which the interrupted code could be about to read.
  const int saved_errno = errno;
  // The exchange succeeds only while nothing is recorded, so a later, different signal does not
  // replace the first.
  int none = 0;
  (void)g_requested.compare_exchange_strong(none, signal);
  if (const int fd = g_pipe_write.load(); fd >= 0) {
    const char byte = 1;
    // Non-blocking: a full pipe already holds a wake-up.
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

} // namespace

struct QuitSignals::State {
  int read_fd = -1;
  int write_fd = -1;
  std::array<struct sigaction, kQuitSignals.size()> previous{};
  std::atomic<bool> stopping{false};
  std::thread watcher;
};

std::unique_ptr<QuitSignals> QuitSignals::install(std::function<void()> wake) {
  auto state = std::make_unique<State>();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return nullptr;
  state->read_fd = fds[0];
  state->write_fd = fds[1];
  const auto close_pipe = [&] {
    ::close(state->read_fd);
    ::close(state->write_fd);
  };
  // Only the write end is non-blocking: the handler must not stall, while the watcher is meant to
  // sleep in its read.
  if (::fcntl(state->write_fd, F_SETFL, O_NONBLOCK) != 0) {
    close_pipe();
    return nullptr;
  }
  try {
    // The thread keeps a plain pointer to the State. Moving the unique_ptr later leaves the object
    // where it is, and the destructor joins the thread before the State goes.
    state->watcher = std::thread([s = state.get(), wake = std::move(wake)] {
      for (;;) {
        char byte = 0;
        const ssize_t got = ::read(s->read_fd, &byte, 1);
        if (got < 0 && errno == EINTR)
          continue;
        // A byte alone does not say why it was written; the stopping flag, checked after each
        // read, tells an ending from a signal.
        if (got <= 0 || s->stopping.load())
          return;
        if (wake)
          wake();
      }
    });
  } catch (...) {
    close_pipe();
    return nullptr;
  }
  // Both stores come before the handlers go in: a reset done later could erase a signal that had
  // just arrived, and the first signal needs the pipe's descriptor in place.
  g_requested.store(0);
  g_pipe_write.store(state->write_fd);
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
    (void)::sigaction(kQuitSignals[i], nullptr, &state->previous[i]);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (state->previous[i].sa_handler != SIG_IGN)
      (void)::sigaction(kQuitSignals[i], &action, nullptr);
  }
  return std::unique_ptr<QuitSignals>(new QuitSignals(std::move(state)));
}

QuitSignals::QuitSignals(std::unique_ptr<State> state) : state_(std::move(state)) {}

QuitSignals::~QuitSignals() {
  // The order matters: handlers are restored before the pipe is withdrawn, stopping is set before
  // the byte that wakes the watcher, and the descriptors close only after the join, when the
  // watcher no longer reads.
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
    (void)::sigaction(kQuitSignals[i], &state_->previous[i], nullptr);
  g_pipe_write.store(-1);
  state_->stopping.store(true);
  const char byte = 0;
  (void)!::write(state_->write_fd, &byte, 1);
  state_->watcher.join();
  ::close(state_->read_fd);
  ::close(state_->write_fd);
}

int QuitSignals::requested() const noexcept {
  return g_requested.load();
}

} // namespace kovra::app::platform
