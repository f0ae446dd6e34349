#pragma once

// The stored forms of fresh step outputs, made beside the recompute instead of before its reply.
//
// Deflating a large output (a mesh of a million triangles is some 50 MB of entry text) was a third
// of the time between a command and the body on screen, and a preview's output is rarely saved at
// all. So the worker only takes from an output what has to be taken on the thread that owns its
// solids (evaluator_store_output_later) and leaves the rest to a PendingPack: queued to the
// document's StepPacker, which makes the forms one after another on a thread of its own, or kept
// back (a preview's) until a save or a later recompute asks for it. A save takes every pending form
// it writes: the ones nobody has started it makes itself, and it waits for the one being made.
//
// Only the pending forms are shared with the packer's thread; the step cache itself stays with
// whoever holds it (the document or its recompute worker), as before.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kovra-core/src/zip_writer.hpp"

namespace kovra::doc {

// Where a packer puts a large form's stored bytes: each in a private copy of its own in `folder`,
// deleted with the last holder of the form, so that a large output's form is not held in memory
// for as long as the document keeps it (a scanned mesh's form is most of the mesh's own size).
// The copy is read back only by the saves that write it, which fail with its Czech error when it
// has vanished, shrunk or changed meanwhile. No copies when `folder` is empty.
[[nodiscard]] core::PackedCopyMaker packed_copies_in(const std::filesystem::path& folder);

// One entry's stored form, still to be made or being made.
class PendingPack {
public:
  // Makes the form on `threads` threads, or null when it cannot be made (an output that turned
  // out not to be cacheable, no memory, `stop` set meanwhile).
  using Work = std::move_only_function<core::PackedPtr(std::size_t threads, const std::atomic<bool>& stop)>;

  explicit PendingPack(Work work) : work_(std::move(work)) {}
  PendingPack(const PendingPack&) = delete;
  PendingPack& operator=(const PendingPack&) = delete;

  // The form: made here when nobody has started it, else as the thread that did makes it (waited
  // for). Null when it could not be made.
  [[nodiscard]] core::PackedPtr take(std::size_t threads, const std::atomic<bool>& stop);
  // Makes the form here when nobody has started it; false when somebody had.
  bool make_if_waiting(std::size_t threads, const std::atomic<bool>& stop);
  [[nodiscard]] bool started() const;
  // True the first time only: the pack is put in a packer's queue once.
  [[nodiscard]] bool mark_queued();

private:
  enum class State : std::uint8_t { Waiting, Running, Done };
  // Runs the work the caller has just claimed and publishes its form.
  core::PackedPtr run_claimed(std::size_t threads, const std::atomic<bool>& stop);

  mutable std::mutex mutex_;
  std::condition_variable done_;
  State state_ = State::Waiting;
  bool queued_ = false;
  Work work_;
  core::PackedPtr form_;
};

// A document's packer: one thread, started when work is queued and ended when the queue is empty,
// that makes the queued forms in their order on half of the machine's threads (the other half is
// left to the program, which is busy showing the result meanwhile). A pack whose entry has left the
// step cache before its turn is skipped.
//
// While a hold lasts no form is begun: the one being made is finished, the thread ends and the
// queue waits for the last hold to end. A preview's recompute holds its document's packer, so the
// deflating of earlier outputs does not take the threads of the preview's boolean; the forms are
// only needed by the next save, which makes the ones not begun itself.
class StepPacker {
  struct Release {
    void operator()(StepPacker* packer) const { packer->release(); }
  };

public:
  using Hold = std::unique_ptr<StepPacker, Release>;

  StepPacker() = default;
  StepPacker(const StepPacker&) = delete;
  StepPacker& operator=(const StepPacker&) = delete;
  // Closing a document does not wait for its forms: the queue is dropped (nothing will save them),
  // the form being made stops at its next block and the thread is joined.
  ~StepPacker();

  // Puts the pack at the end of the queue unless it was queued before or has been started. When no
  // thread can be started the pack stays pending, and a save makes it.
  void queue(const std::shared_ptr<PendingPack>& pack);
  // Waits until the thread has ended: every queued form is made, or the packer is held (benchmarks,
  // and tests that look at the queue's end).
  void wait_idle();
  [[nodiscard]] Hold hold();
  // How many threads one of the packer's forms is made on.
  [[nodiscard]] static std::size_t threads();

private:
  void run();
  void release();
  // Starts the thread when there is work, none runs and nothing holds it; under the lock.
  void start_locked();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::weak_ptr<PendingPack>> queue_;
  bool running_ = false;
  std::size_t holds_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

} // namespace kovra::doc
