// The command's file read on a thread of its own, and its hand-over to the frame.

#include "kovra-app/src/app/file_read.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/application.hpp"

namespace kovra::app {

struct FileRead::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable ended;
  bool done = false;
  std::optional<FileReadThen> then;
};

FileRead::FileRead(std::string name, FileReadWork work, std::shared_ptr<platform::RepaintSignal> wake)
    : name_(std::move(name)), shared_(std::make_shared<Shared>()) {
  thread_ = std::jthread(
      [shared = shared_, work = std::move(work), wake = std::move(wake)](std::stop_token stop) mutable {
        std::optional<FileReadThen> then = work(stop);
        // Whatever a work hands back after a stop is dropped here, so the works need not look at
        // the token once more at their end.
        if (stop.stop_requested())
          then.reset();
        // The work's own buffers go here, on this thread, not in the frame that takes the result.
        work = nullptr;
        {
          const std::lock_guard lock(shared->mutex);
          shared->then = std::move(then);
          shared->done = true;
        }
        shared->ended.notify_all();
        if (wake)
          wake->request_repaint();
      });
}

FileRead::~FileRead() {
  thread_.request_stop();
}

bool FileRead::done() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

void FileRead::wait() const {
  std::unique_lock lock(shared_->mutex);
  shared_->ended.wait(lock, [&] { return shared_->done; });
}

std::optional<FileReadThen> FileRead::take() {
  const std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->then, std::nullopt);
}

void start_file_read(App& app, std::string name, FileReadWork work) {
  if (app.screenshot_mode() || app.automation) {
    if (auto then = work(std::stop_token{}))
      (*then)(app);
    return;
  }
  file_read_stop(app);
  app.file_reads.running = std::make_unique<FileRead>(std::move(name), std::move(work), app.repaint);
}

bool file_read_running(const App& app) noexcept {
  return app.file_reads.running != nullptr;
}

namespace {

void finish_running(App& app) {
  std::unique_ptr<FileRead> read = std::move(app.file_reads.running);
  app.file_reads.started.reset();
  if (auto then = read->take())
    (*then)(app);
}

} // namespace

bool file_read_intake(App& app) {
  std::erase_if(app.file_reads.ended, [](const auto& read) { return read->done(); });
  if (!app.file_reads.running)
    return false;
  if (!app.file_reads.running->done())
    return true;
  finish_running(app);
  return false;
}

void file_read_stop(App& app) {
  if (!app.file_reads.running)
    return;
  app.file_reads.running->stop();
  app.file_reads.ended.push_back(std::move(app.file_reads.running));
  app.file_reads.started.reset();
}

void file_read_wait(App& app) {
  if (!app.file_reads.running)
    return;
  app.file_reads.running->wait();
  finish_running(app);
}

} // namespace kovra::app
