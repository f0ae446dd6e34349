#pragma once

// Starting a helper program and collecting what it answers: the one place below the program's
// window layer that starts processes, so every component (and its tests) can hand work that must
// not run in its own process to a helper. A program is started from an argument list, never
// through a shell, with nothing on its input, its standard output collected, and bounds on its
// running time, its memory and how much it may answer; a helper that passes one is killed.
// The implementation is per system (process_posix.cpp here); the interface is portable.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::core::platform {

struct ChildLimits {
  // From the start until the child has ended.
  std::chrono::milliseconds time{60'000};
  // Resident memory of the child, watched while it runs.
  std::uint64_t memory_bytes = std::uint64_t{4} << 30;
  // Bytes of standard output kept; a child that writes more is killed.
  std::size_t output_bytes = std::size_t{256} << 20;
};

struct ChildRun {
  enum class End : std::uint8_t {
    exited,      // ended by itself with `code`
    signalled,   // ended by the signal `code` (a crash, or killed from outside)
    over_time,   // killed: still running at the time limit
    over_memory, // killed: resident memory past the limit
    over_output, // killed: more output than the limit
    not_started, // the program could not be started (`code` is the system's error number)
  };
  End end = End::not_started;
  int code = 0;
  std::string output; // standard output, up to the limit
};

// Runs argv[0] (a path, not looked up on PATH) with the arguments and waits for it within the
// limits. Blocks the calling thread; safe to call from several threads at once.
[[nodiscard]] ChildRun run_child(const std::vector<std::string>& argv, const ChildLimits& limits);

// For a helper program: its standard output kept for its answer alone, and standard output
// itself pointed at the null device, so that what a library prints to the console cannot mix
// into the answer. Take it once, before anything else runs.
class AnswerChannel {
public:
  // None when standard output cannot be taken over.
  [[nodiscard]] static std::optional<AnswerChannel> take_standard_output();
  AnswerChannel(AnswerChannel&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  AnswerChannel(const AnswerChannel&) = delete;
  AnswerChannel& operator=(const AnswerChannel&) = delete;
  AnswerChannel& operator=(AnswerChannel&&) = delete;
  ~AnswerChannel();
  // Writes all of the bytes; false when they could not be written.
  [[nodiscard]] bool write(std::string_view bytes);

private:
  explicit AnswerChannel(int handle) : handle_(handle) {}
  int handle_;
};

// Writes all of the bytes to an open file handle of the system, again after an interrupted
// write; false when they could not be written.
[[nodiscard]] bool write_all(int handle, std::string_view bytes);

// The running program's file; none when the system does not say.
[[nodiscard]] std::optional<std::filesystem::path> program_path();

} // namespace kovra::core::platform
