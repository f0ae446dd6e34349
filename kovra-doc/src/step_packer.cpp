/*
 * Packs forms on one background thread and can keep their bytes in private temporary files. The
 * queue holds packs weakly, so one that nobody else owns any more is skipped. Whoever first finds
 * a pack waiting, the thread or a caller of take, claims it and runs its work once; other takers
 * wait for that result. While holds exist the thread picks up no further pack, and releasing the
 * last one starts it again if packs are queued.
 */
#include "kovra-doc/src/step_packer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/stored_file.hpp"

namespace kovra::doc {

namespace {

// A form's stored bytes in a private file, with their size and checksum, so that reading them
// back tells a copy that is no longer what was written.
class FormCopy final : public core::PackedCopy {
public:
  std::expected<void, std::string> open(const std::filesystem::path& folder) {
    if (auto made = file_.create(folder, "forma.bin"); !made)
      return std::unexpected(fmt::format("Chyba souboru: dočasnou kopii nelze vytvořit v {} ({})",
                                         folder.string(), made.error()));
    return {};
  }
  std::expected<void, std::string> append(std::span<const std::uint8_t> bytes) override {
    if (auto ok = file_.append(bytes); !ok)
      return std::unexpected(write_error(ok.error()));
    // Size and checksum advance only after the file took the bytes. The running checksum does not
    // depend on how the data was split, so read_into can compute it in one pass.
    crc_ = crc32_z(crc_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return {};
  }
  std::expected<void, std::string> finish() override {
    if (auto ok = file_.finish(); !ok)
      return std::unexpected(write_error(ok.error()));
    return {};
  }
  [[nodiscard]] std::uint64_t size() const override { return size_; }
  std::expected<void, std::string> read_into(std::span<std::uint8_t> into) const override {
    struct Closer {
      void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(file_.path().c_str(), "rb"));
    // The order matters: the checksum needs a completely filled buffer, so it comes last. The
    // extra fgetc refuses a file that has grown, even if its first size_ bytes still match.
    if (!file || into.size() != size_ || std::fread(into.data(), 1, into.size(), file.get()) != into.size() ||
        std::fgetc(file.get()) != EOF || crc32_z(crc32_z(0, Z_NULL, 0), into.data(), into.size()) != crc_) {
      // Never cleared, so after one failed read intact() stays false.
      broken_.store(true, std::memory_order_relaxed);
      return std::unexpected(
          fmt::format("Chyba souboru: dočasná kopie {} zmizela nebo se změnila, soubor nebyl uložen "
                      "(další uložení výsledek zabalí znovu)",
                      file_.path()));
    }
    return {};
  }
  // Compares only the length and earlier read failures; changed bytes of the same length show up
  // first in read_into.
  [[nodiscard]] bool intact() const override {
    std::error_code error;
    const std::uintmax_t on_disk = std::filesystem::file_size(file_.path(), error);
    return !error && on_disk == size_ && !broken_.load(std::memory_order_relaxed);
  }

private:
  [[nodiscard]] std::string write_error(const std::string& why) const {
    return fmt::format("Chyba souboru: zápis do dočasné kopie {} selhal ({})", file_.path(), why);
  }
  PrivateTempFile file_;
  std::uint64_t size_ = 0;
  uLong crc_ = crc32_z(0, Z_NULL, 0);
  mutable std::atomic<bool> broken_{false};
};

} // namespace

core::PackedCopyMaker packed_copies_in(const std::filesystem::path& folder) {
  if (folder.empty())
    return {};
  return [folder]() -> std::expected<std::unique_ptr<core::PackedCopy>, std::string> {
    auto copy = std::make_unique<FormCopy>();
    if (auto ok = copy->open(folder); !ok)
      return std::unexpected(std::move(ok.error()));
    return copy;
  };
}

// The caller must have moved the state from Waiting to Running under the lock. That claim makes
// work_ this thread's alone, so it can run without the mutex.
core::PackedPtr PendingPack::run_claimed(std::size_t threads, const std::atomic<bool>& stop) {
  core::PackedPtr form;
  try {
    form = work_(threads, stop);
  } catch (...) {
    form = nullptr; // the save makes the form again from the output
  }
  std::lock_guard lock(mutex_);
  // The work and what it holds (the encoded entry) are let go once the form is there.
  Work().swap(work_);
  form_ = form;
  // Done is set after a failure too, with a null form, so waiting takers wake up instead of
  // blocking for good.
  state_ = State::Done;
  done_.notify_all();
  return form;
}

core::PackedPtr PendingPack::take(std::size_t threads, const std::atomic<bool>& stop) {
  {
    std::unique_lock lock(mutex_);
    if (state_ != State::Waiting) {
      done_.wait(lock, [&] { return state_ == State::Done; });
      return form_;
    }
    state_ = State::Running;
  }
  return run_claimed(threads, stop);
}

bool PendingPack::make_if_waiting(std::size_t threads, const std::atomic<bool>& stop) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting)
      return false;
    state_ = State::Running;
  }
  (void)run_claimed(threads, stop);
  return true;
}

bool PendingPack::started() const {
  std::lock_guard lock(mutex_);
  return state_ != State::Waiting;
}

// True for the first call only, which keeps a pack from being queued twice.
bool PendingPack::mark_queued() {
  std::lock_guard lock(mutex_);
  return !std::exchange(queued_, true);
}

StepPacker::~StepPacker() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
    queue_.clear();
    // Moved out so that the join happens without the mutex: run() needs it to leave its loop, and
    // joining under it would deadlock.
    thread = std::move(thread_);
  }
  if (thread.joinable())
    thread.join();
}

std::size_t StepPacker::threads() {
  // hardware_concurrency may return 0, and 1 / 2 is 0 as well; both give 1, while 8 gives 4.
  return std::max(1u, std::thread::hardware_concurrency() / 2);
}

void StepPacker::queue(const std::shared_ptr<PendingPack>& pack) {
  if (!pack || pack->started() || !pack->mark_queued())
    return;
  std::lock_guard lock(mutex_);
  if (stop_.load(std::memory_order_relaxed))
    return;
  queue_.push_back(pack);
  start_locked();
}

// The caller must hold mutex_.
void StepPacker::start_locked() {
  if (running_ || holds_ > 0 || queue_.empty() || stop_.load(std::memory_order_relaxed))
    return;
  // The previous thread has left its loop (it cleared `running_` under this lock) and only has to
  // be joined.
  std::thread finished = std::move(thread_);
  if (finished.joinable())
    finished.join();
  try {
    thread_ = std::thread([this] { run(); });
    // The new thread blocks on mutex_, still held here, so it cannot clear the flag before it is
    // set.
    running_ = true;
  } catch (const std::system_error&) {
    queue_.clear(); // the packs stay pending: a save makes them
  }
}

StepPacker::Hold StepPacker::hold() {
  std::lock_guard lock(mutex_);
  ++holds_;
  return Hold(this);
}

void StepPacker::release() {
  std::lock_guard lock(mutex_);
  --holds_;
  start_locked();
}

void StepPacker::run() {
  core::set_current_thread_name("kovra-baleni");
  for (;;) {
    std::shared_ptr<PendingPack> pack;
    {
      std::lock_guard lock(mutex_);
      // Expired entries lock to null and are dropped until a live pack turns up. With a hold in
      // place nothing is popped, and the thread ends with its queue kept.
      while (holds_ == 0 && !queue_.empty() && !pack) {
        pack = queue_.front().lock();
        queue_.pop_front();
      }
      if (!pack || stop_.load(std::memory_order_relaxed)) {
        // Cleared under the same lock that found no work, so a pack queued afterwards starts a new
        // thread and is not stranded.
        running_ = false;
        idle_.notify_all();
        return;
      }
    }
    (void)pack->make_if_waiting(threads(), stop_);
  }
}

// Waits for the thread to leave its loop, not for an empty queue: under a hold it can return with
// packs still queued.
void StepPacker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_; });
}

} // namespace kovra::doc
