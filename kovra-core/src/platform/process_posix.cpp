// The helper processes on POSIX systems: fork and exec (between them only calls that are safe in
// the child of a threaded process), the child's output read through a pipe while the parent
// watches the clock and, on Linux, the child's resident memory.

#include "kovra-core/src/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace kovra::core::platform {

namespace {

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// The child's resident memory in bytes; none when the system does not say (the child has just
// ended, or this is not Linux).
std::optional<std::uint64_t> resident_bytes(pid_t pid) {
#if defined(__linux__)
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "re");
  if (!file)
    return std::nullopt;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  if (read != 2)
    return std::nullopt;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#else
  (void)pid;
  return std::nullopt;
#endif
}

// Waits for a child that has been killed or has ended.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ChildRun ended(int status, std::string output) {
  ChildRun run;
  if (WIFEXITED(status)) {
    run.end = ChildRun::End::exited;
    run.code = WEXITSTATUS(status);
  } else {
    run.end = ChildRun::End::signalled;
    run.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  run.output = std::move(output);
  return run;
}

ChildRun killed(pid_t pid, ChildRun::End why) {
  ::kill(pid, SIGKILL);
  (void)reap(pid);
  ChildRun run;
  run.end = why;
  return run;
}

} // namespace

ChildRun run_child(const std::vector<std::string>& argv, const ChildLimits& limits) {
  ChildRun failed;
  if (argv.empty()) {
    failed.code = ENOENT;
    return failed;
  }
  // Everything the child uses is made before the fork: after it, the child of a threaded process
  // may only make calls that take no lock.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  Fd out_read, out_write, exec_read, exec_write;
  if (null.get() < 0 || !make_pipe(out_read, out_write) || !make_pipe(exec_read, exec_write)) {
    failed.code = errno;
    return failed;
  }
  const pid_t parent = ::getpid();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    failed.code = errno;
    return failed;
  }
  if (pid == 0) {
#if defined(__linux__)
    // A helper outlives no program that started it, and a crashing one leaves no core file.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::dup2(null.get(), STDIN_FILENO) < 0 || ::dup2(out_write.get(), STDOUT_FILENO) < 0) {
      const int error = errno;
      (void)!::write(exec_write.get(), &error, sizeof error);
      ::_exit(127);
    }
    ::execv(args[0], args.data());
    const int error = errno;
    (void)!::write(exec_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  out_write.reset();
  exec_write.reset();
  // The exec pipe closes without a word when the program has started.
  int exec_error = 0;
  ssize_t got = 0;
  while ((got = ::read(exec_read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    (void)reap(pid);
    failed.code = exec_error;
    return failed;
  }

  const auto deadline = start + limits.time;
  std::string output;
  std::array<char, 1 << 16> buffer{};
  bool open = true;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return killed(pid, ChildRun::End::over_time);
    if (const auto resident = resident_bytes(pid); resident && *resident > limits.memory_bytes)
      return killed(pid, ChildRun::End::over_memory);
    if (!open) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid)
        return ended(status, std::move(output));
      if (done < 0 && errno != EINTR)
        return killed(pid, ChildRun::End::signalled);
    }
    // Short waits: the memory is looked at between them.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int wait = static_cast<int>(std::clamp<long long>(left, 1, open ? 20 : 2));
    pollfd watched{out_read.get(), POLLIN, 0};
    const int ready = ::poll(&watched, open ? 1 : 0, wait);
    if (ready < 0 && errno != EINTR)
      return killed(pid, ChildRun::End::signalled);
    if (ready <= 0 || !open)
      continue;
    const ssize_t n = ::read(out_read.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      open = false;
    } else if (n == 0) {
      open = false;
    } else {
      if (output.size() + static_cast<std::size_t>(n) > limits.output_bytes)
        return killed(pid, ChildRun::End::over_output);
      output.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
}

std::optional<AnswerChannel> AnswerChannel::take_standard_output() {
  const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0)
    return std::nullopt;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
    if (null >= 0)
      ::close(null);
    ::close(kept);
    return std::nullopt;
  }
  ::close(null);
  return AnswerChannel(kept);
}

AnswerChannel::~AnswerChannel() {
  if (handle_ >= 0)
    ::close(handle_);
}

bool write_all(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool AnswerChannel::write(std::string_view bytes) {
  return write_all(handle_, bytes);
}

std::optional<std::filesystem::path> program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty())
    return std::nullopt;
  return p;
}

} // namespace kovra::core::platform
