#pragma once

// A file that a command reads before it changes the document, read on a thread of its own: a large
// mesh takes seconds to read, check and hash, and the window keeps drawing meanwhile. While the
// read runs the frame shows the job progress window under the file's name and refuses what the
// panels queue, as during a recompute; Esc, its "Zrušit" or closing the window ends the read and
// nothing reaches the document. The command's own continuation runs on the UI thread in the first
// frame that finds the read done.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kovra::app {

class App;

namespace platform {
class RepaintSignal;
}

// The rest of the command, run on the UI thread with what the reader thread made.
using FileReadThen = std::move_only_function<void(App&)>;
// The reading itself, on the reader thread; it looks at the stop token between its stages and
// hands back no continuation once asked to stop.
using FileReadWork = std::move_only_function<std::optional<FileReadThen>(std::stop_token)>;

class FileRead {
public:
  FileRead(std::string name, FileReadWork work, std::shared_ptr<platform::RepaintSignal> wake);
  // Asks the reader to stop and waits for it: at most the stage it is in.
  ~FileRead();
  FileRead(const FileRead&) = delete;
  FileRead& operator=(const FileRead&) = delete;

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] bool done() const;
  // Blocks until the reader has handed back its result.
  void wait() const;
  // The continuation of a done read (none after a stop or when taken before).
  [[nodiscard]] std::optional<FileReadThen> take();
  void stop() noexcept { thread_.request_stop(); }

private:
  struct Shared;
  std::string name_;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

// The App's reads: the one the frame waits for, and the ones ended by the user whose threads are
// still finishing their stage (dropped once done, joined when the App goes).
struct FileReads {
  std::unique_ptr<FileRead> running;
  std::vector<std::unique_ptr<FileRead>> ended;
  std::optional<double> started; // frame time when the frame first saw the running read
};

// Starts the command's read under `name` (the file's name, shown while it runs). In screenshot
// mode and scripted runs, whose frames must not wait on other threads, the work runs here and its
// continuation at once.
void start_file_read(App& app, std::string name, FileReadWork work);
[[nodiscard]] bool file_read_running(const App& app) noexcept;
// Runs the continuation of the running read when it has ended and answers whether one still runs.
bool file_read_intake(App& app);
// Ends the running read: nothing of it reaches the document.
void file_read_stop(App& app);
// Waits for the running read and runs its continuation.
void file_read_wait(App& app);

} // namespace kovra::app
