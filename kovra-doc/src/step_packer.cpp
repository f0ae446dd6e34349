#include "kovra-doc/src/step_packer.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "kovra-core/src/thread.hpp"

namespace kovra::doc {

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
    thread = std::move(thread_);
  }
  if (thread.joinable())
    thread.join();
}

std::size_t StepPacker::threads() {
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
      while (holds_ == 0 && !queue_.empty() && !pack) {
        pack = queue_.front().lock();
        queue_.pop_front();
      }
      if (!pack || stop_.load(std::memory_order_relaxed)) {
        running_ = false;
        idle_.notify_all();
        return;
      }
    }
    (void)pack->make_if_waiting(threads(), stop_);
  }
}

void StepPacker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_; });
}

} // namespace kovra::doc
