#pragma once

// The recompute of a recipe and the background job that runs it.
//
// recompute_steps evaluates a recipe up to its marker, taking unchanged steps from the step
// cache. A background job runs it on a thread of its own ("kovra-prepocet"): the starter moves
// a forked evaluator and the document's step cache through a hand-over slot to the worker,
// the worker sends both back with the result over a one-message channel and calls the
// document's recompute hook, and the UI thread takes the reply and installs it. The worker
// thread is joined once its reply has been taken (it ends right after sending), so no worker
// outlives its document.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

inline constexpr std::string_view kCancelledText = "Přepočet zrušen";
inline constexpr std::string_view kInternalErrorText = "vnitřní chyba výpočtu";

// Step id -> position (start + index in the slice); a repeated id keeps its later position.
[[nodiscard]] std::unordered_map<StepId, std::size_t> step_index_map(std::span<const Step> steps,
                                                                     std::size_t start = 0);

// "těleso · z kroku ·": the body index plus 1 and the producing step.
[[nodiscard]] std::string body_id_label(BodyId id);

// Where the stored forms of fresh outputs are made. Without a packer each is made before the next
// step is evaluated; with one, the entry's form is left pending and queued to it, except the
// preview step's, which waits until a save asks for it or a later recompute reuses it as a step
// of the recipe.
struct PackPlan {
  StepPacker* packer = nullptr;
  std::optional<StepId> preview;
  std::filesystem::path copies_folder{}; // where large forms are kept (packed_copies_in)
};

// How many steps after its own an evaluated output whose bodies no step has changed since gives
// its working data back (StepEvaluator::release_working_data): a step works mostly on a body made
// or changed a few steps before it. Outputs whose bodies a later step changed, and those of the
// last steps, keep it: an edit re-evaluates from them and reuses what they hold.
inline constexpr std::size_t kWorkingDataSteps = 64;

// Evaluates the recipe up to its marker. Never fails as a whole: every problem ends in a step's
// status. The cache is used and updated in place; `progress`, when given, receives the
// progress and carries the cancel flag. An exception thrown by the evaluator leaves it.
// An unchecked cache entry is checked before it is reused (a refused one is evaluated again),
// unless `unchecked` is SolidChecks::later: then it is reused as it is, to be checked after.
[[nodiscard]] RecomputeOutput
recompute_steps(const Recipe& recipe, const FileStore& files, StepCache& step_cache, StepEvaluator& evaluator,
                std::uint64_t generation, const std::shared_ptr<RecomputeProgress>& progress,
                const PackPlan& plan = {}, SolidChecks unchecked = SolidChecks::now);

// What a job of the document's worker does: a recompute; an opened design's first recompute,
// which shows the solids decoded from its file before they have been checked; or the checks of
// those solids that follow it, with a recompute only when one of them is refused.
enum class JobKind : std::uint8_t { recompute, first_of_opened, checks };

// The checks of the unchecked cache entries that the results of the last recompute use
// (`fingerprints` are those results'), side by side: the evaluator's check_output is called for
// different outputs from several threads at once, each holding the calling thread's binding. A
// refused entry is removed; true when one was. Stops when the progress's cancel flag is set; `left`
// then tells whether some were not checked.
bool check_reused_entries(const Recipe& recipe, const std::map<StepId, std::uint64_t>& fingerprints,
                          StepCache& step_cache, StepEvaluator& evaluator,
                          const std::shared_ptr<RecomputeProgress>& progress, bool& left);

// The result installed when a worker's recompute ended abnormally: the recipe's parameter
// table and "vnitřní chyba výpočtu" for every step of the recipe.
[[nodiscard]] RecomputeOutput recompute_failed_output(const Recipe& recipe);

// One-message channel ---------------------------------------------------------------------------

// Carries at most one message and tells a channel without a message yet from one whose
// sending end is gone without sending.
template <class T> class OneShotChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> message;
    bool sender_alive = true;
    bool receiver_alive = true;
  };

public:
  enum class Status : std::uint8_t { Message, Empty, SenderGone };

  class Sender {
  public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() {
      if (!state_)
        return;
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      state_->cv.notify_all();
    }
    // Returns false (the message is dropped) when the receiving end is gone.
    bool send(T message) {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->message)
        return false;
      state_->message.emplace(std::move(message));
      state_->cv.notify_all();
      return true;
    }

  private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
  public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    ~Receiver() {
      if (!state_)
        return;
      std::optional<T> dropped;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped = std::move(state_->message);
      state_->message.reset();
    }
    // Waits at most `timeout` (none: without limit) for the message.
    Status receive(std::optional<T>& out, std::optional<std::chrono::nanoseconds> timeout) {
      std::unique_lock lock(state_->mutex);
      auto ready = [&] { return state_->message.has_value() || !state_->sender_alive; };
      if (!timeout)
        state_->cv.wait(lock, ready);
      else if (timeout->count() > 0)
        state_->cv.wait_for(lock, *timeout, ready);
      if (state_->message) {
        out = std::move(state_->message);
        state_->message.reset();
        return Status::Message;
      }
      return state_->sender_alive ? Status::Empty : Status::SenderGone;
    }

  private:
    std::shared_ptr<State> state_;
  };

  [[nodiscard]] static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

// Background job ---------------------------------------------------------------------------------

// The only message of a job's channel.
struct RecomputeReply {
  std::optional<RecomputeOutput> output; // none: the recompute ended abnormally
  StepCache step_cache;
  std::unique_ptr<StepEvaluator> evaluator;
  // A checks job whose checks refused nothing (or were cancelled): nothing to install. `left`:
  // some entry was removed or left unchecked by a cancel, so the results shown need a recompute.
  bool checks_only = false;
  bool left = false;
};
using ReplyChannel = OneShotChannel<RecomputeReply>;

// The slot through which the forked evaluator and the step cache travel to the worker, so that
// the starter can take them back when the thread cannot be started.
struct JobHandoff {
  std::mutex mutex;
  std::optional<std::pair<std::unique_ptr<StepEvaluator>, StepCache>> pair;
};

// What the worker thread owns.
struct RecomputeTask {
  ReplyChannel::Sender reply_tx;
  Recipe recipe;
  std::shared_ptr<JobHandoff> handoff;
  std::shared_ptr<const RecomputeHook> hook;
  std::shared_ptr<RecomputeProgress> progress;
  FileStore files;
  std::uint64_t generation = 0;
  std::shared_ptr<StepPacker> packer;
  std::optional<StepId> preview;
  JobKind kind = JobKind::recompute;
  std::filesystem::path copies_folder{};
  std::map<StepId, std::uint64_t> fingerprints{}; // a checks job's: those of the results shown
};

// The body of the worker thread.
void recompute_thread_main(RecomputeTask task);

// A running job.
struct RecomputeJob {
  ReplyChannel::Receiver reply_rx;
  std::shared_ptr<RecomputeProgress> progress;
  std::thread thread;
  std::shared_ptr<JobHandoff> handoff; // holds the token until the worker takes it
  JobKind kind = JobKind::recompute;
};

// Starts a thread running the given body, or throws std::system_error.
using ThreadSpawner = std::function<std::thread(std::move_only_function<void()>)>;

// The document's job, at most one. Destroying it with a job running cancels the job and
// joins the worker (the reply is dropped; its evaluator token is adopted on the calling thread).
//
// The calling thread lends its exact-solid id to at most one running job: starting a recompute
// of a document while another document's job holds the id first cancels that job and installs
// its reply (its unfinished steps read "Přepočet zrušen" and the document is marked
// `recompute_interrupted`, see doc_resume_recompute).
struct RecomputeJobSlot {
  RecomputeJobSlot() = default;
  RecomputeJobSlot(const RecomputeJobSlot&) = delete;
  RecomputeJobSlot& operator=(const RecomputeJobSlot&) = delete;
  ~RecomputeJobSlot();

  std::optional<RecomputeJob> job;
  ThreadSpawner spawn; // empty: std::thread
};

struct JobProgressSnapshot {
  std::string step_name;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  bool cancelled = false;
};

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

// Starts a recompute of the working recipe: in the background when a hook is installed, the
// evaluator can be forked and a thread starts (a short job is installed before this returns);
// otherwise on the calling thread, installed before this returns.
void start_background_recompute(Document& doc, RecomputeJobSlot& slot);
// Takes the running job's reply and installs it. Waits at most `timeout_ns` (0: only looks,
// kWaitForever: without limit). True when results were installed. Once an opened design's first
// recompute is installed (and was not cancelled), the checks of its solids start as the next job;
// their reply installs nothing unless a refused solid made steps evaluate again.
[[nodiscard]] bool recompute_poll(Document& doc, RecomputeJobSlot& slot, std::uint32_t timeout_ns);
// Asks the running job to stop (its reply is still installed by a later poll).
void recompute_cancel(RecomputeJobSlot& slot);
// Cancels the running job and installs its reply.
void recompute_cancel_and_wait(Document& doc, RecomputeJobSlot& slot);
[[nodiscard]] std::optional<JobProgressSnapshot> doc_job_progress(const RecomputeJobSlot& slot);
// True while the running job only checks the solids of the results installed: they are the ones
// shown, and stay so unless a solid is refused.
[[nodiscard]] inline bool recompute_job_checks_only(const RecomputeJobSlot& slot) {
  return slot.job && slot.job->kind == JobKind::checks;
}

} // namespace kovra::doc
