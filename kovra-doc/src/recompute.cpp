#include "kovra-doc/src/recompute.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "kovra-core/src/thread.hpp"
#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/fingerprint.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/step_cache.hpp"
#include "kovra-doc/src/step_packer.hpp"

namespace kovra::doc {

std::unordered_map<StepId, std::size_t> step_index_map(std::span<const Step> steps, std::size_t start) {
  std::unordered_map<StepId, std::size_t> map;
  map.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
    map.insert_or_assign(steps[i].id, start + i);
  return map;
}

std::string body_id_label(BodyId id) {
  return fmt::format("těleso {} z kroku {}", std::uint64_t{id.index} + 1, id.step);
}

namespace {

bool cancelled(const std::shared_ptr<RecomputeProgress>& progress) {
  return progress && progress->cancel.load(std::memory_order_relaxed) != 0;
}

std::string join_warnings(const std::vector<std::string>& w) {
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i)
      out += "; ";
    out += w[i];
  }
  return out;
}

// The input checks of one step, all made in order; the first failure is the step's error.
std::optional<std::string> check_inputs(const RecomputeOutput& out, const Recipe& recipe,
                                        const FileStore& files,
                                        const std::unordered_map<StepId, std::size_t>& index_of,
                                        std::size_t i, const CollectedRefs& refs,
                                        std::vector<std::string>& identifiers) {
  std::optional<std::string> failure;
  auto fail = [&](std::string text) {
    if (!failure)
      failure = std::move(text);
  };
  for (StepId id : refs.step_refs)
    if (!out.step_fingerprints.contains(id) || !out.step_outputs.contains(id))
      fail(input_step_error_text(index_of, recipe.steps, id, i, out.step_status));
  for (BodyId b : refs.body_refs) {
    if (out.bodies.contains(b))
      continue;
    auto it = index_of.find(b.step);
    if (it != index_of.end() && it->second < i && out.step_outputs.contains(b.step))
      fail(body_id_label(b) + " už neexistuje (smazáno nebo sloučeno)");
    else
      fail(input_step_error_text(index_of, recipe.steps, b.step, i, out.step_status));
  }
  for (const std::string& text : refs.expr_texts()) {
    auto ids = expr_identifiers(text);
    if (!ids) {
      fail(fmt::format("Výraz '{}': {}", text, ids.error()));
      continue;
    }
    identifiers.insert(identifiers.end(), std::make_move_iterator(ids->begin()),
                       std::make_move_iterator(ids->end()));
  }
  std::sort(identifiers.begin(), identifiers.end());
  identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
  for (const std::string& name : identifiers) {
    auto it = out.params.values.find(name);
    if (it == out.params.values.end())
      fail(fmt::format("Neznámý parametr '{}'", name));
    else if (!it->second)
      fail(fmt::format("Parametr '{}' má chybu ({})", name, it->second.error()));
  }
  for (const std::string& name : refs.file_names())
    if (!files.contains(name))
      fail(fmt::format("V dokumentu chybí soubor {}", name));
  return failure;
}

// True when every body of the output is still the one the recompute holds under its key.
bool bodies_current(const RecomputeOutput& out, const COut& o) {
  return std::all_of(o.bodies.begin(), o.bodies.end(), [&](const CBody& b) {
    auto it = out.bodies.find(b.key);
    return it != out.bodies.end() && it->second.body.geom == b.geom;
  });
}

// The checks of a fresh output against the step's declared inputs.
std::optional<std::string> check_output(const COut& o, StepId step, const std::set<BodyId>& inputs) {
  for (const CBody& b : o.bodies)
    if (b.key.step != step && !inputs.contains(b.key))
      return "Výpočet vrátil těleso, které krok nemá jako vstup: " + body_id_label(b.key);
  for (BodyId b : o.removed)
    if (!inputs.contains(b))
      return "Výpočet odstranil těleso, které krok nemá jako vstup: " + body_id_label(b);
  return std::nullopt;
}

} // namespace

RecomputeOutput recompute_steps(const Recipe& recipe, const FileStore& files, StepCache& step_cache,
                                StepEvaluator& evaluator, std::uint64_t generation,
                                const std::shared_ptr<RecomputeProgress>& progress, const PackPlan& plan,
                                SolidChecks unchecked) {
  // A preview's recompute is what the user waits for: the packer begins no form until it ends.
  const StepPacker::Hold hold = plan.packer && plan.preview ? plan.packer->hold() : StepPacker::Hold{};
  RecomputeOutput out;
  out.params = eval_params_table(recipe_param_inputs(recipe));
  const auto index_of = step_index_map(recipe.steps);
  const std::uint64_t version = evaluator_cache_version(evaluator);
  const std::uint64_t total = std::min<std::uint64_t>(recipe.steps.size(), recipe.marker);
  if (progress)
    progress->total.store(total, std::memory_order_relaxed);

  std::vector<std::string> identifiers;
  // Evaluated outputs by the position of their step, oldest first, until they give their working
  // data back: a body no step has touched for kWorkingDataSteps steps (a later step that reads it
  // makes again what it needs). A body a later step changed keeps it: its newer form shares the
  // kernel's faces with it, and the next edit of a step that works on it reuses their meshes.
  std::deque<std::pair<std::size_t, COutPtr>> working;
  for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
    const Step& step = recipe.steps[i];
    while (!working.empty() && working.front().first + kWorkingDataSteps <= i) {
      if (bodies_current(out, *working.front().second))
        evaluator_release_working_data(evaluator, std::span(&working.front().second, 1));
      working.pop_front();
    }
    if (i >= total) {
      out.step_status[step.id] = StepStatus::done();
      continue;
    }
    if (progress)
      progress->current.store(i, std::memory_order_relaxed);
    if (step.suppressed) {
      out.step_status[step.id] = StepStatus::suppressed();
      continue;
    }

    const CollectedRefs refs = step_collect_refs(step);
    identifiers.clear();
    if (auto failure = check_inputs(out, recipe, files, index_of, i, refs, identifiers)) {
      out.step_status[step.id] = StepStatus::error(std::move(*failure));
      continue;
    }
    const std::uint64_t fp = step_fingerprint(
        FingerprintInputs{version, step, refs, plugin_fingerprint(evaluator, step.kind),
                          out.step_fingerprints, out.step_outputs, out.bodies, out.params, identifiers});

    std::vector<std::string> warnings;
    std::variant<COutPtr, std::string> outcome;
    if (unchecked == SolidChecks::now)
      (void)step_cache_check(step_cache, fp, evaluator);
    if (const StepCacheEntry* hit = step_cache_reuse(step_cache, fp, generation)) {
      out.reused_steps.push_back(step.id);
      warnings = hit->warnings;
      outcome = hit->outcome;
      // A preview's form kept back is made once its step is one of the recipe's.
      if (plan.packer && hit->pending && step.id != plan.preview)
        plan.packer->queue(hit->pending);
    } else {
      if (cancelled(progress)) {
        out.step_status[step.id] = StepStatus::error(std::string(kCancelledText));
        continue;
      }
      if (progress) {
        std::lock_guard lock(progress->step_name_mutex);
        progress->step_name = step.name;
      }
      EvalContext ctx{step, out.params, out.step_outputs, out.bodies, files, {}, {}, {}, progress.get()};
      ctx.input_steps.insert(refs.step_refs.begin(), refs.step_refs.end());
      ctx.input_steps.insert(refs.origin_steps().begin(), refs.origin_steps().end());
      ctx.input_bodies.insert(refs.body_refs.begin(), refs.body_refs.end());
      auto result = evaluator_evaluate(evaluator, ctx);
      if (!result)
        outcome = std::move(result.error());
      else if (!*result)
        outcome = std::string(kInternalErrorText);
      else if (auto bad = check_output(**result, step.id, ctx.input_bodies))
        outcome = std::move(*bad);
      else
        outcome = std::move(*result);
      warnings = std::move(ctx.warnings);
      out.evaluated_steps.push_back(step.id);
      if (cancelled(progress)) {
        out.step_status[step.id] = StepStatus::error(std::string(kCancelledText));
        continue;
      }
      // What has to be read of the output's solids is read here, on the thread that owns them and
      // before a later step can touch them, so that a save has at most the deflating left to do.
      StepCacheEntry entry{warnings, outcome, generation};
      if (auto* made = std::get_if<COutPtr>(&outcome)) {
        working.emplace_back(i, *made);
        if (!plan.packer) {
          entry.packed = pack_step_output(evaluator, *made, plan.copies_folder);
        } else {
          entry.pending = pack_step_output_later(evaluator, *made, plan.copies_folder);
          if (step.id != plan.preview)
            plan.packer->queue(entry.pending);
        }
      }
      step_cache_insert(step_cache, fp, std::move(entry));
    }

    if (auto* text = std::get_if<std::string>(&outcome)) {
      out.step_status[step.id] = StepStatus::error(std::move(*text));
      continue;
    }
    COutPtr o = std::get<COutPtr>(std::move(outcome));
    for (BodyId b : o->removed)
      out.bodies.erase(b);
    for (const CBody& b : o->bodies)
      out.bodies.insert_or_assign(b.key, BodyEntry{b, step.id, fp});
    out.step_status[step.id] =
        warnings.empty() ? StepStatus::done() : StepStatus::warning(join_warnings(warnings));
    out.step_outputs.insert_or_assign(step.id, std::move(o));
    out.step_fingerprints.insert_or_assign(step.id, fp);
  }

  step_cache_evict(step_cache, generation);
  if (progress)
    progress->current.store(total, std::memory_order_relaxed);
  return out;
}

bool check_reused_entries(const Recipe& recipe, const std::map<StepId, std::uint64_t>& fingerprints,
                          StepCache& step_cache, StepEvaluator& evaluator,
                          const std::shared_ptr<RecomputeProgress>& progress, bool& left) {
  struct Due {
    const Step* step;
    std::uint64_t fp;
    COutPtr out;
  };
  std::vector<Due> due;
  std::vector<std::size_t> sizes;
  const std::uint64_t total = std::min<std::uint64_t>(recipe.steps.size(), recipe.marker);
  for (std::size_t i = 0; i < total; ++i) {
    const auto fp = fingerprints.find(recipe.steps[i].id);
    if (fp == fingerprints.end())
      continue;
    const auto entry = step_cache.find(fp->second);
    if (entry == step_cache.end() || !entry->second.unchecked)
      continue;
    const auto* out = std::get_if<COutPtr>(&entry->second.outcome);
    due.push_back(Due{&recipe.steps[i], fp->second, out ? *out : nullptr});
    // The stored size stands for the work: the largest entries are checked first.
    sizes.push_back(entry->second.packed ? static_cast<std::size_t>(entry->second.packed->size) : 1);
  }
  if (progress)
    progress->total.store(due.size(), std::memory_order_relaxed);
  // Each output is checked on its own, side by side, by threads holding this thread's binding while
  // it waits for them and touches none of the solids, as the decoding of the entries does.
  const core::SolidOwnerId owner = core::solid_owner_id_slot();
  std::vector<std::uint8_t> verdicts(due.size(), 0); // 0 not checked, 1 accepted, 2 refused
  std::atomic<std::uint64_t> checked{0};
  core::share_out_largest_first(
      sizes, std::thread::hardware_concurrency(), [&](std::size_t worker, std::size_t k) {
        if (worker != 0)
          core::adopt_solid_owner_id(owner);
        if (cancelled(progress))
          return;
        if (progress) {
          std::lock_guard lock(progress->step_name_mutex);
          progress->step_name = due[k].step->name;
        }
        verdicts[k] = !due[k].out || evaluator_check_output(evaluator, due[k].out) ? 1 : 2;
        if (progress)
          progress->current.store(checked.fetch_add(1, std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
      });
  bool refused = false;
  left = false;
  for (std::size_t k = 0; k < due.size(); ++k) {
    if (verdicts[k] == 0) {
      left = true;
    } else if (verdicts[k] == 1) {
      if (const auto entry = step_cache.find(due[k].fp); entry != step_cache.end())
        entry->second.unchecked = false;
    } else {
      step_cache.erase(due[k].fp);
      refused = true;
    }
  }
  return refused;
}

RecomputeOutput recompute_failed_output(const Recipe& recipe) {
  RecomputeOutput out;
  out.params = eval_params_table(recipe_param_inputs(recipe));
  for (const Step& s : recipe.steps)
    out.step_status[s.id] = StepStatus::error(std::string(kInternalErrorText));
  return out;
}

// Worker ------------------------------------------------------------------------------------------

namespace {

// The reply under preparation. Its destructor sends it and calls the hook, so a reply leaves
// whenever the evaluator was taken over, also when the worker's scope unwinds.
struct ReplyGuard {
  ReplyChannel::Sender& tx;
  std::shared_ptr<const RecomputeHook> hook;
  std::optional<RecomputeOutput> output;
  StepCache cache;
  std::unique_ptr<StepEvaluator> evaluator;
  bool binding_installed = true;
  bool checks_only = false;
  bool left = false;

  ~ReplyGuard() {
    if (evaluator) {
      if (binding_installed)
        evaluator_release_thread_id(*evaluator);
      (void)tx.send(
          RecomputeReply{std::move(output), std::move(cache), std::move(evaluator), checks_only, left});
    }
    if (hook && *hook)
      (*hook)();
  }
};

void write_stderr_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

} // namespace

void recompute_thread_main(RecomputeTask task) {
  core::set_current_thread_name("kovra-prepocet");
  std::optional<std::pair<std::unique_ptr<StepEvaluator>, StepCache>> pair;
  {
    std::lock_guard lock(task.handoff->mutex);
    pair = std::move(task.handoff->pair);
    task.handoff->pair.reset();
  }
  if (!pair || !pair->first)
    return; // the sending end closes unused: the poll finds the worker gone
  ReplyGuard reply{task.reply_tx,          task.hook, std::nullopt, std::move(pair->second),
                   std::move(pair->first), true};
  evaluator_adopt_thread_id(*reply.evaluator);
  try {
    bool recompute = true;
    if (task.kind == JobKind::checks) {
      // Only a refused solid needs its step evaluated again (and what follows it, fingerprinted
      // as before, is reused): otherwise the results shown stay as they are.
      const bool refused = check_reused_entries(task.recipe, task.fingerprints, reply.cache, *reply.evaluator,
                                                task.progress, reply.left);
      recompute = refused && !reply.left;
      reply.checks_only = !recompute;
    }
    if (recompute) {
      reply.output =
          recompute_steps(task.recipe, task.files, reply.cache, *reply.evaluator, task.generation,
                          task.progress, PackPlan{task.packer.get(), task.preview, task.copies_folder},
                          task.kind == JobKind::first_of_opened ? SolidChecks::later : SolidChecks::now);
      reply.left = false;
    }
  } catch (...) {
    reply.output.reset();
    reply.checks_only = false;
  }
  evaluator_release_thread_id(*reply.evaluator);
  reply.binding_installed = false;
}

// Job ----------------------------------------------------------------------------------------------

namespace {

// The job that holds the calling (UI) thread's exact-solid id, if any: at most one per thread,
// so that a second document never forks from a lent slot.
struct Lender {
  Document* doc = nullptr;
  RecomputeJobSlot* slot = nullptr;
};
thread_local Lender t_lender;

void forget_lender(const RecomputeJobSlot& slot) {
  if (t_lender.slot == &slot)
    t_lender = {};
}

// Adopts the token that a worker never took from the hand-over slot.
void adopt_unsent_token(JobHandoff* handoff) {
  if (!handoff)
    return;
  std::optional<std::pair<std::unique_ptr<StepEvaluator>, StepCache>> back;
  {
    std::lock_guard lock(handoff->mutex);
    back = std::move(handoff->pair);
    handoff->pair.reset();
  }
  if (back && back->first)
    evaluator_adopt_thread_id(*back->first);
}

// Takes the calling thread's id back from another running job (another document's): that job is
// cancelled and its reply installed; the document is marked to recompute when it is resumed.
void take_back_lent_id(const RecomputeJobSlot& slot) {
  if (!t_lender.slot || t_lender.slot == &slot)
    return;
  Document& other = *t_lender.doc;
  recompute_cancel_and_wait(other, *t_lender.slot);
  for (const auto& [id, status] : other.step_status)
    if (status.kind == StepStatus::Kind::Error && status.text == kCancelledText)
      other.recompute_interrupted = true;
}

} // namespace

RecomputeJobSlot::~RecomputeJobSlot() {
  if (!job)
    return;
  job->progress->cancel.store(1, std::memory_order_relaxed);
  if (job->thread.joinable())
    job->thread.join();
  // The reply is dropped, but its token goes back to this thread.
  std::optional<RecomputeReply> reply;
  (void)job->reply_rx.receive(reply, std::chrono::nanoseconds(0));
  if (reply && reply->evaluator)
    evaluator_adopt_thread_id(*reply->evaluator);
  adopt_unsent_token(job->handoff.get());
  forget_lender(*this);
}

namespace {

void recompute_here(Document& doc) {
  doc_install_results(
      doc, recompute_steps(doc.recipe, doc.files, doc.step_cache, *doc.evaluator, doc.generation, nullptr,
                           PackPlan{doc.packer.get(), doc.preview_step, doc.file_copies_folder}));
}

// Starts a job of the given kind on the document's worker, or recomputes here (checking every entry
// it reuses) when there is no worker. A recompute that ends within 150 ms is installed at once; the
// checks are not waited for, since the design is shown meanwhile.
void start_job(Document& doc, RecomputeJobSlot& slot, JobKind kind) {
  ++doc.generation;
  if (!doc.recompute_hook || !*doc.recompute_hook || !doc.evaluator) {
    recompute_here(doc);
    return;
  }
  std::shared_ptr<const RecomputeHook> hook = *doc.recompute_hook;
  std::unique_ptr<StepEvaluator> forked = evaluator_fork_for_thread(*doc.evaluator);
  if (!forked) {
    recompute_here(doc);
    return;
  }
  auto progress = std::make_shared<RecomputeProgress>();
  auto [tx, rx] = ReplyChannel::make();
  auto handoff = std::make_shared<JobHandoff>();
  handoff->pair.emplace(std::move(forked), std::exchange(doc.step_cache, StepCache{}));
  RecomputeTask task{std::move(tx), doc.recipe,     handoff,    std::move(hook),  progress,
                     doc.files,     doc.generation, doc.packer, doc.preview_step, kind};
  task.copies_folder = doc.file_copies_folder;
  if (kind == JobKind::checks)
    task.fingerprints = doc.step_fingerprints;

  std::thread thread;
  try {
    std::move_only_function<void()> body = [t = std::move(task)]() mutable {
      recompute_thread_main(std::move(t));
    };
    thread = slot.spawn ? slot.spawn(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    write_stderr_line("prepocet na pozadi nejde spustit: " + e.code().message());
    std::optional<std::pair<std::unique_ptr<StepEvaluator>, StepCache>> back;
    {
      std::lock_guard lock(handoff->mutex);
      back = std::move(handoff->pair);
      handoff->pair.reset();
    }
    if (back) {
      if (back->first)
        evaluator_adopt_thread_id(*back->first);
      doc.step_cache = std::move(back->second);
    }
    recompute_here(doc);
    return;
  }
  slot.job.emplace(
      RecomputeJob{std::move(rx), std::move(progress), std::move(thread), std::move(handoff), kind});
  t_lender = Lender{&doc, &slot};
  if (kind != JobKind::checks)
    (void)recompute_poll(doc, slot, 150'000'000u);
}

} // namespace

void start_background_recompute(Document& doc, RecomputeJobSlot& slot) {
  if (slot.job) {
    slot.job->progress->cancel.store(1, std::memory_order_relaxed);
    (void)recompute_poll(doc, slot, kWaitForever);
  }
  take_back_lent_id(slot);
  doc.recompute_interrupted = false;
  start_job(doc, slot,
            std::exchange(doc.checks_after_next_recompute, false) ? JobKind::first_of_opened
                                                                  : JobKind::recompute);
}

bool recompute_poll(Document& doc, RecomputeJobSlot& slot, std::uint32_t timeout_ns) {
  if (!slot.job)
    return false;
  std::optional<RecomputeReply> reply;
  std::optional<std::chrono::nanoseconds> wait;
  if (timeout_ns != kWaitForever)
    wait = std::chrono::nanoseconds(timeout_ns);
  const auto status = slot.job->reply_rx.receive(reply, wait);
  if (status == ReplyChannel::Status::Empty)
    return false;
  const JobKind kind = slot.job->kind;
  const bool cancelled_job = slot.job->progress->cancel.load(std::memory_order_relaxed) != 0;
  // The worker ends right after sending (or without sending), so this join is short.
  if (slot.job->thread.joinable())
    slot.job->thread.join();
  if (status == ReplyChannel::Status::SenderGone)
    adopt_unsent_token(slot.job->handoff.get());
  slot.job.reset();
  forget_lender(slot);
  if (status == ReplyChannel::Status::SenderGone) {
    write_stderr_line("prepocet na pozadi skoncil bez vysledku");
    recompute_here(doc);
    return true;
  }
  if (reply->evaluator)
    evaluator_adopt_thread_id(*reply->evaluator);
  reply->evaluator.reset();
  doc.step_cache = std::move(reply->step_cache);
  if (reply->checks_only) {
    // Cancelled checks leave the results shown to a recompute, when the document is resumed.
    if (reply->left)
      doc.recompute_interrupted = true;
    return false;
  }
  doc_install_results(doc, reply->output ? std::move(*reply->output) : recompute_failed_output(doc.recipe));
  if (kind == JobKind::first_of_opened && !cancelled_job)
    start_job(doc, slot, JobKind::checks);
  else if (kind == JobKind::first_of_opened)
    doc.recompute_interrupted = true; // its reused entries are checked by the next recompute
  return true;
}

void recompute_cancel(RecomputeJobSlot& slot) {
  if (slot.job)
    slot.job->progress->cancel.store(1, std::memory_order_relaxed);
}

void recompute_cancel_and_wait(Document& doc, RecomputeJobSlot& slot) {
  recompute_cancel(slot);
  (void)recompute_poll(doc, slot, kWaitForever);
}

std::optional<JobProgressSnapshot> doc_job_progress(const RecomputeJobSlot& slot) {
  if (!slot.job)
    return std::nullopt;
  RecomputeProgress& p = *slot.job->progress;
  JobProgressSnapshot s;
  s.current = p.current.load(std::memory_order_relaxed);
  s.total = p.total.load(std::memory_order_relaxed);
  {
    std::lock_guard lock(p.step_name_mutex);
    s.step_name = p.step_name;
  }
  s.cancelled = p.cancel.load(std::memory_order_relaxed) != 0;
  return s;
}

} // namespace kovra::doc
