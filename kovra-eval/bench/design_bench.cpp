// Whole designs through the Document with the engine's evaluator (the real kernel, mesh kernel
// and solver), as a designer meets them:
//
//   - a recompute of a 1000-step recipe in which nothing changed: every step a cache hit
//     (target ≤ 20 ms);
//   - an edit of one step in the middle of a 200-step recipe, in a chain where every later step
//     works on the edited step's body and in a recipe where no step uses another: the time
//     follows the steps that depend on the edit, not the length of the recipe;
//   - reopening the flange's file and a 200-step design from their caches (no step evaluated),
//     beside unzipping the same file and parsing its records and entries alone (target: within
//     twice that);
//   - saving the flange with every entry packed at the save, and with its packed forms kept
//     (target ≤ 100 ms);
//   - a cold evaluation of each design of the tests (tests/designs, the table of saved designs),
//     with the share of the time spent inside the modelling and mesh kernels;
//   - a 100 × 100 × 10 plate with rounded corners, 100 holes cut from one sketch of circles in one
//     step and 100 more from one hole step, cold and after an edit of its width; and a block with
//     25, 50 or 100 pockets, each cut from its own sketch, cold and after an edit of the pocket
//     half way and nine tenths of the way along: the cost of many results that each change a
//     little of a body, and of an edit, which should cost what the steps after it cost.
//
// The share is sampled: a profiling timer interrupts the thread that is running every millisecond
// of CPU time (in practice every tick of the system's clock, which may be coarser) and the
// sample's call stack is walked. A sample whose stack passes through the modelling
// kernel's libraries (or the exact number libraries the mesh kernel computes with) is kernel
// time, and so is one that passes through the mesh kernel (kovra::mesh and the geometry library
// it is built on, linked into the program and found in its symbol table); one that sits in the
// task scheduler's library alone is a worker waiting for work.

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "kovra-doc/src/doc_zip.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/read/read.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/src/step_packer.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/tests/designs/design_files.hpp"
#include "kovra-eval/tests/designs/design_fixture.hpp"
#include "kovra-eval/tests/designs/plate_design.hpp"
#include "kovra-eval/tests/modify_fixture.hpp"
#include "kovra-eval/tests/sketch_fixture.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace {

using namespace kovra;
using Kind = doc::StepStatus::Kind;

// Kernel time sampling -----------------------------------------------------------------------

enum class Code : std::uint8_t { other, modelling, mesh, scheduler };

struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  Code code = Code::other;
};

// Sorted by start, filled before the timer is first armed and never changed after, so the
// handler reads it freely.
std::vector<CodeRange> g_ranges;
std::atomic<bool> g_sampling{false};
std::atomic<std::uint64_t> g_samples{0}, g_kernel_samples{0}, g_mesh_samples{0}, g_waiting_samples{0};

bool name_has(const char* name, std::string_view part) {
  return name != nullptr && std::string_view(name).find(part) != std::string_view::npos;
}

// The mesh kernel is linked into the program: its functions are found by their mangled names in
// the program's own symbol table (kovra::mesh and the geometry library's namespace).
void collect_mesh_kernel(std::uintptr_t bias) {
  const int fd = open("/proc/self/exe", O_RDONLY);
  if (fd < 0)
    return;
  struct stat st {};
  void* map = fstat(fd, &st) == 0
                  ? mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                  : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED)
    return;
  const auto* base = static_cast<const std::uint8_t*>(map);
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
  if (size >= sizeof(ElfW(Ehdr)) && std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 &&
      eh->e_shoff + std::size_t{eh->e_shnum} * sizeof(ElfW(Shdr)) <= size) {
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
      const ElfW(Shdr)& symtab = sections[i];
      if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= eh->e_shnum)
        continue;
      const ElfW(Shdr)& strtab = sections[symtab.sh_link];
      if (symtab.sh_offset + symtab.sh_size > size || strtab.sh_offset + strtab.sh_size > size)
        continue;
      const auto* syms = reinterpret_cast<const ElfW(Sym)*>(base + symtab.sh_offset);
      const char* names = reinterpret_cast<const char*>(base + strtab.sh_offset);
      for (std::size_t k = 0; k < symtab.sh_size / sizeof(ElfW(Sym)); ++k) {
        const ElfW(Sym)& sym = syms[k];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_size == 0 || sym.st_name >= strtab.sh_size)
          continue;
        const std::string_view name(names + sym.st_name);
        for (const std::string_view prefix : {"_ZN5kovra4mesh", "_ZNK5kovra4mesh", "_ZZN5kovra4mesh",
                                              "_ZZNK5kovra4mesh", "_ZN4CGAL", "_ZNK4CGAL"})
          if (name.starts_with(prefix)) {
            g_ranges.push_back({bias + sym.st_value, bias + sym.st_value + sym.st_size, Code::mesh});
            break;
          }
      }
    }
  }
  munmap(map, size);
}

int collect_library(dl_phdr_info* info, std::size_t, void*) {
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
    collect_mesh_kernel(info->dlpi_addr); // the program itself
    return 0;
  }
  Code code = Code::other;
  if (name_has(info->dlpi_name, "/libTK") || name_has(info->dlpi_name, "/libgmp") ||
      name_has(info->dlpi_name, "/libmpfr"))
    code = Code::modelling;
  else if (name_has(info->dlpi_name, "/libtbb"))
    code = Code::scheduler;
  else
    return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    if (h.p_type == PT_LOAD && (h.p_flags & PF_X) != 0) {
      const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
      g_ranges.push_back({begin, begin + h.p_memsz, code});
    }
  }
  return 0;
}

Code code_at(std::uintptr_t pc) {
  auto after = std::upper_bound(g_ranges.begin(), g_ranges.end(), pc,
                                [](std::uintptr_t p, const CodeRange& r) { return p < r.begin; });
  if (after == g_ranges.begin())
    return Code::other;
  --after;
  return pc < after->end ? after->code : Code::other;
}

void on_profile_tick(int, siginfo_t*, void* context) {
  if (!g_sampling.load(std::memory_order_relaxed))
    return;
  const int saved_errno = errno;
  bool modelling = false, mesh = false, scheduler = false, other = false;
  auto see = [&](std::uintptr_t pc) {
    switch (code_at(pc)) {
    case Code::modelling:
      modelling = true;
      break;
    case Code::mesh:
      mesh = true;
      break;
    case Code::scheduler:
      scheduler = true;
      break;
    case Code::other:
      other = true;
    }
  };
  see(static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]));
  void* frames[128];
  const int n = backtrace(frames, 128);
  // The first frames are this handler and the signal return trampoline.
  for (int i = 2; i < n; ++i)
    see(reinterpret_cast<std::uintptr_t>(frames[i]));
  g_samples.fetch_add(1, std::memory_order_relaxed);
  if (modelling || mesh)
    g_kernel_samples.fetch_add(1, std::memory_order_relaxed);
  if (mesh)
    g_mesh_samples.fetch_add(1, std::memory_order_relaxed);
  if (scheduler && !other && !modelling && !mesh)
    g_waiting_samples.fetch_add(1, std::memory_order_relaxed);
  errno = saved_errno;
}

// Samples taken between start and stop: all of them, those inside either kernel, those inside
// the mesh kernel, those of idle workers.
struct Samples {
  std::uint64_t all = 0, kernel = 0, mesh = 0, waiting = 0;
};

class KernelSampler {
public:
  KernelSampler() {
    static const bool installed = [] {
      dl_iterate_phdr(collect_library, nullptr);
      std::ranges::sort(g_ranges, {}, &CodeRange::begin);
      void* warm[4];
      (void)backtrace(warm, 4); // loads the unwinder before a signal needs it
      struct sigaction action {};
      action.sa_sigaction = on_profile_tick;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      return sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    if (!installed)
      return;
    g_samples = g_kernel_samples = g_mesh_samples = g_waiting_samples = 0;
    g_sampling = true;
    const itimerval every_ms{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_PROF, &every_ms, nullptr);
  }
  KernelSampler(const KernelSampler&) = delete;
  KernelSampler& operator=(const KernelSampler&) = delete;
  ~KernelSampler() { (void)stop(); }

  // Disarms the timer; the handler stays, a tick still on its way finds sampling off.
  Samples stop() {
    if (g_sampling.exchange(false)) {
      const itimerval off{};
      setitimer(ITIMER_PROF, &off, nullptr);
      taken_ = {g_samples.load(), g_kernel_samples.load(), g_mesh_samples.load(), g_waiting_samples.load()};
    }
    return taken_;
  }

private:
  Samples taken_;
};

// Recipes built in code --------------------------------------------------------------------------

doc::StepKind box_on(doc::PlaneRef plane, doc::ExprVec3 offset, std::string length = "8") {
  doc::Primitive p;
  p.shape = doc::PrimBox{std::move(length), "8", "4"};
  p.plane = std::move(plane);
  p.offset = std::move(offset);
  return p;
}

doc::StepKind moved(doc::BodyId body, doc::ExprText dx) {
  doc::MoveCopy m;
  m.bodies = {body};
  m.transform = doc::TransformFree{{std::move(dx), "0", "0.5"}, {"0", "0", "0"}};
  return m;
}

// Groups of four steps as a part is laid out: a construction plane offset from the previous
// one, a block on it, a bore cut into the block, the block moved into place.
doc::Recipe layout_recipe(std::size_t steps) {
  std::vector<doc::Step> out;
  doc::StepId id = 1, plane = 0;
  for (std::size_t group = 0; out.size() < steps; ++group) {
    const std::string x = std::to_string(12 * (group % 20)), y = std::to_string(12 * (group / 20));
    doc::PlaneRef base =
        plane == 0 ? doc::PlaneRef{doc::OriginPlane::xy} : doc::PlaneRef{doc::StepRef{plane}};
    plane = id;
    out.push_back(doc::test::make_step(id++, doc::ConstructPlane{doc::PlaneOffset{std::move(base), "0.1"}}));
    const doc::StepId block = id;
    out.push_back(doc::test::make_step(id++, box_on(doc::StepRef{plane}, {x, y, "0"})));
    doc::Primitive bore;
    bore.shape = doc::PrimCylinder{"3", "4"};
    bore.plane = doc::StepRef{plane};
    bore.offset = {std::to_string(12 * (group % 20) + 4), std::to_string(12 * (group / 20) + 4), "0"};
    bore.operation = doc::Operation::cut;
    bore.targets = {{block, 0}};
    out.push_back(doc::test::make_step(id++, std::move(bore)));
    out.push_back(doc::test::make_step(id++, moved({block, 0}, "0")));
  }
  out.resize(steps);
  return doc::test::make_recipe(std::move(out), {doc::test::mm_param("w", "8")});
}

// One block moved again and again: every step after the first depends on the one before it.
doc::Recipe chain_recipe(std::size_t steps) {
  std::vector<doc::Step> out;
  out.push_back(doc::test::make_step(1, box_on(doc::OriginPlane::xy, {"0", "0", "0"})));
  for (doc::StepId id = 2; id <= steps; ++id)
    out.push_back(doc::test::make_step(id, moved({1, 0}, "0.25")));
  return doc::test::make_recipe(std::move(out));
}

// Blocks side by side: no step uses another.
doc::Recipe independent_recipe(std::size_t steps) {
  std::vector<doc::Step> out;
  for (doc::StepId id = 1; id <= steps; ++id)
    out.push_back(doc::test::make_step(
        id,
        box_on(doc::OriginPlane::xy, {std::to_string(12 * (id % 20)), std::to_string(12 * (id / 20)), "0"})));
  return doc::test::make_recipe(std::move(out));
}

// How the stored forms of fresh outputs are made: beside the recompute (the document's packer), or
// before its reply, as they were before it had one (benchmarks with an argument run both in turn).
enum class Forms : std::uint8_t { BeforeReply = 0, Beside = 1 };

// Both ways twice, in turn, so that a change of the machine's load meets both alike.
void forms_in_turn(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Arg(0)->Arg(1)->ArgNames({"beside"});
}

const char* forms_label(const benchmark::State& state) {
  return state.range(0) == 0 ? "forms made before the reply" : "forms made beside";
}

// A document of the recipe, evaluated cold; null (with the reason in the state) when a step failed.
std::unique_ptr<doc::Document> evaluated(doc::Recipe recipe, doc::FileStore files, benchmark::State& state,
                                         Forms forms = Forms::Beside,
                                         std::unique_ptr<doc::StepEvaluator> evaluator = nullptr) {
  auto d =
      std::make_unique<doc::Document>(evaluator ? std::move(evaluator) : eval::make_step_evaluator(0.05));
  d->recipe = std::move(recipe);
  d->files = std::move(files);
  if (forms == Forms::BeforeReply)
    d->packer.reset();
  doc::start_background_recompute(*d);
  doc::doc_wait_recompute(*d);
  for (const doc::Step& s : d->recipe.steps)
    if (const doc::StepStatus st = doc::doc_step_status(*d, s.id); st.kind == Kind::Error) {
      state.SkipWithError((s.name + ": " + st.text).c_str());
      return nullptr;
    }
  return d;
}

// No-change recompute --------------------------------------------------------------------------

void BM_NoChangeRecompute1000(benchmark::State& state) {
  auto d = evaluated(layout_recipe(1000), {}, state);
  if (!d)
    return;
  std::size_t evaluated_steps = 0;
  for (auto _ : state) {
    doc::start_background_recompute(*d);
    doc::doc_wait_recompute(*d);
    evaluated_steps += d->evaluated_steps.size();
  }
  state.counters["steps"] = static_cast<double>(d->recipe.steps.size());
  state.counters["bodies"] = static_cast<double>(d->bodies.size());
  state.counters["evaluated"] =
      static_cast<double>(evaluated_steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NoChangeRecompute1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Edit in the middle ---------------------------------------------------------------------------

// With KOVRA_PERF_CTL naming the control FIFO of `perf record --control fifo:CTL,ACK -D -1` (and
// KOVRA_PERF_ACK its acknowledgement FIFO), the profile covers the timed edits alone, not the
// cold evaluation before them.
void perf_ctl(const char* what) {
  if (const char* path = std::getenv("KOVRA_PERF_CTL")) {
    const int fd = open(path, O_WRONLY);
    if (fd >= 0) {
      (void)!write(fd, what, std::strlen(what));
      close(fd);
    }
    if (const char* ack = std::getenv("KOVRA_PERF_ACK")) {
      const int a = open(ack, O_RDONLY);
      char buf[8];
      if (a >= 0) {
        (void)!read(a, buf, sizeof buf);
        close(a);
      }
    }
  }
}

// The time of each step's evaluation, by step, as the evaluator was asked for it (shared by an
// evaluator and its forks). An edit that costs what it changes spends on each step it evaluates
// again about what the cold evaluation spent on it. Beside the wall time, the processor time of
// the thread that evaluates: on a machine shared with other work (a load average of 20-40) the
// wall time of the same steps moved by up to a third from run to run, their processor time by
// about a tenth, so whether an edit does more work in a step than the cold evaluation did shows
// there rather than in the wall time.
//
// With KOVRA_PERF_COLD_FROM naming a step id (and KOVRA_PERF_CTL as above), the cold evaluation's
// steps from that one on are profiled too, each while it is evaluated: the same steps as an edit
// of that step evaluates again, to hold the two profiles side by side.
struct StepTime {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct StepTimes {
  std::mutex mutex;
  std::vector<std::pair<doc::StepId, StepTime>> ms;
  std::atomic<bool> cold{true};
  const char* profile_cold_from = std::getenv("KOVRA_PERF_COLD_FROM");

  template <class Evaluate> auto around(const doc::EvalContext& ctx, Evaluate&& evaluate) {
    const bool profiled =
        cold && profile_cold_from != nullptr && ctx.step.id >= std::strtoull(profile_cold_from, nullptr, 10);
    if (profiled)
      perf_ctl("enable\n");
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    auto result = evaluate();
    const double cpu = thread_cpu_ms() - cpu_start;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (profiled)
      perf_ctl("disable\n");
    std::scoped_lock lock(mutex);
    ms.emplace_back(ctx.step.id, StepTime{took.count(), cpu});
    return result;
  }

  // The times recorded since the last call; the record is emptied.
  [[nodiscard]] std::map<doc::StepId, StepTime> take() {
    std::scoped_lock lock(mutex);
    std::map<doc::StepId, StepTime> out;
    for (const auto& [id, t] : ms) {
      out[id].wall_ms += t.wall_ms;
      out[id].cpu_ms += t.cpu_ms;
    }
    ms.clear();
    return out;
  }
};

// Replaces the edited step's kind by a new value each iteration (never one the cache holds) and
// commits it as the user does; the recompute runs before the replace returns.
template <class MakeKind>
//
// The edit's steps are timed as the cold evaluation's were: "edit_steps_ms" is the time the edit
// spent evaluating steps, "cold_steps_ms" what the cold evaluation spent on the same steps and
// "cold_steps_share" that time's share of all the cold evaluation's steps; the counters ending in
// "_cpu" are the same in the evaluating thread's processor time. With KOVRA_STEP_TIMES set, each
// step's times in both are written to the error stream.
void edit_benchmark(benchmark::State& state, doc::Recipe recipe, doc::StepId edited, MakeKind make_kind,
                    Forms forms = Forms::Beside) {
  const auto times = std::make_shared<StepTimes>();
  auto d = evaluated(
      std::move(recipe), {}, state, forms,
      std::make_unique<eval::test::WatchedEvaluator<StepTimes>>(eval::make_step_evaluator(0.05), times));
  if (!d)
    return;
  const std::map<doc::StepId, StepTime> cold = times->take();
  times->cold = false;
  std::map<doc::StepId, StepTime> edit;
  // The forms of the steps built before (or edited in the round before) are made first: an edit
  // the user makes meets a packer that has long finished, and a cold evaluation, too, is timed
  // without the forms it leaves to make.
  const auto packed = [&] {
    if (d->packer)
      d->packer->wait_idle();
  };
  packed();
  // The edits are profiled unless the cold evaluation's steps are.
  const auto edit_ctl = [&](const char* what) {
    if (times->profile_cold_from == nullptr)
      perf_ctl(what);
  };
  std::size_t evaluated_steps = 0;
  int round = 0;
  edit_ctl("enable\n");
  for (auto _ : state) {
    if (!doc::doc_replace_step_kind(*d, edited, make_kind(++round))) {
      state.SkipWithError("the step could not be replaced");
      return;
    }
    doc::doc_wait_recompute(*d);
    evaluated_steps += d->evaluated_steps.size();
    state.PauseTiming();
    edit_ctl("disable\n");
    for (const auto& [id, t] : times->take()) {
      edit[id].wall_ms += t.wall_ms;
      edit[id].cpu_ms += t.cpu_ms;
    }
    packed();
    edit_ctl("enable\n");
    state.ResumeTiming();
  }
  edit_ctl("disable\n");
  const auto rounds = static_cast<double>(state.iterations());
  StepTime edit_sum, cold_sum;
  const bool listed = std::getenv("KOVRA_STEP_TIMES") != nullptr;
  for (const auto& [id, t] : edit) {
    const auto c = cold.find(id);
    const StepTime cold_t = c == cold.end() ? StepTime{} : c->second;
    edit_sum.wall_ms += t.wall_ms / rounds;
    edit_sum.cpu_ms += t.cpu_ms / rounds;
    cold_sum.wall_ms += cold_t.wall_ms;
    cold_sum.cpu_ms += cold_t.cpu_ms;
    if (listed)
      std::fprintf(stderr,
                   "edit of step %llu, step %llu: cold %.1f ms (processor %.1f ms), edit %.1f ms "
                   "(processor %.1f ms)\n",
                   static_cast<unsigned long long>(edited), static_cast<unsigned long long>(id),
                   cold_t.wall_ms, cold_t.cpu_ms, t.wall_ms / rounds, t.cpu_ms / rounds);
  }
  state.counters["steps"] = static_cast<double>(d->recipe.steps.size());
  state.counters["evaluated"] = static_cast<double>(evaluated_steps) / rounds;
  state.counters["edit_steps_ms"] = edit_sum.wall_ms;
  state.counters["cold_steps_ms"] = cold_sum.wall_ms;
  state.counters["edit_steps_ms_cpu"] = edit_sum.cpu_ms;
  state.counters["cold_steps_ms_cpu"] = cold_sum.cpu_ms;
  // What an edit that costs what its steps cost can reach: their share of the cold evaluation's
  // time in steps. Where the steps after a body grow slower, no edit of a late step gets below it.
  StepTime cold_all;
  for (const auto& [id, t] : cold) {
    cold_all.wall_ms += t.wall_ms;
    cold_all.cpu_ms += t.cpu_ms;
  }
  state.counters["cold_steps_share"] = cold_all.wall_ms > 0 ? cold_sum.wall_ms / cold_all.wall_ms : 0.0;
  state.counters["cold_steps_share_cpu"] = cold_all.cpu_ms > 0 ? cold_sum.cpu_ms / cold_all.cpu_ms : 0.0;
}

// The block moved by step `edited` of a chain of 200 moves; the steps after it move it further.
void BM_EditChain200(benchmark::State& state) {
  const auto edited = static_cast<doc::StepId>(state.range(0));
  edit_benchmark(state, chain_recipe(200), edited, [](int round) {
    return moved({1, 0}, "0.25 + " + std::to_string(round) + " * 0.001");
  });
}
BENCHMARK(BM_EditChain200)->Arg(100)->Arg(150)->Arg(190)->Unit(benchmark::kMillisecond);

// One block among independent ones, in recipes of 200 and 1000 steps.
void BM_EditIndependent(benchmark::State& state) {
  const auto steps = static_cast<std::size_t>(state.range(0));
  const auto edited = static_cast<doc::StepId>(steps / 2);
  edit_benchmark(state, independent_recipe(steps), edited, [edited](int round) {
    return box_on(doc::OriginPlane::xy,
                  {std::to_string(12 * (edited % 20)), std::to_string(12 * (edited / 20)), "0"},
                  "8 + " + std::to_string(round) + " * 0.001");
  });
}
BENCHMARK(BM_EditIndependent)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reopen ------------------------------------------------------------------------------------------------

const doc::FileBytes& flange_file() {
  static const doc::FileBytes bytes = [] {
    const std::vector<std::uint8_t> b = eval::test::design_file_bytes("flange.kovra");
    return doc::FileBytes(b.begin(), b.end());
  }();
  return bytes;
}

const doc::FileBytes& layout_file() {
  static const doc::FileBytes bytes = [] {
    auto d = doc::doc_from_parts(layout_recipe(200), {}, eval::make_step_evaluator(0.05), {});
    doc::doc_wait_recompute(*d);
    auto saved = doc::save_document(*d, 1);
    return saved ? *saved : doc::FileBytes{};
  }();
  return bytes;
}

const doc::FileBytes& file_of(std::int64_t which) {
  return which == 0 ? flange_file() : layout_file();
}

const char* file_name_of(std::int64_t which) {
  return which == 0 ? "flange" : "layout200";
}

// Opening as the user opens, up to the design on screen: the document record read, the cache
// decoded, the recompute that takes every step from the cache installed, as the program opens it
// (recomputing in the background). The checks of the solids read from the file follow outside the
// timing; "checks_ms" is their wall time, "evaluated" counts what they evaluated too.
void BM_Reopen(benchmark::State& state) {
  const doc::FileBytes& bytes = file_of(state.range(0));
  state.SetLabel(file_name_of(state.range(0)));
  if (bytes.empty()) {
    state.SkipWithError("no file");
    return;
  }
  std::size_t evaluated_steps = 0, steps = 0;
  double checks_seconds = 0;
  const std::uint64_t tessellated_before = eval::exact_display_tessellations();
  const auto hook = std::make_shared<const doc::RecomputeHook>([] {});
  for (auto _ : state) {
    auto opened = doc::open_document(bytes, eval::make_step_evaluator(0.05), hook);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    doc::Document& d = **opened;
    // Shown once the first results are installed (within the open's own wait, or here).
    while (d.step_status.empty() && d.job->job)
      (void)doc::recompute_poll(d, *d.job, doc::kWaitForever);
    state.PauseTiming();
    const auto checks_start = std::chrono::steady_clock::now();
    doc::doc_wait_recompute(d);
    checks_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - checks_start).count();
    evaluated_steps += d.evaluated_steps.size();
    steps = d.recipe.steps.size();
    opened->reset();
    state.ResumeTiming();
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["checks_ms"] = 1e3 * checks_seconds / static_cast<double>(state.iterations());
  state.counters["evaluated"] =
      static_cast<double>(evaluated_steps) / static_cast<double>(state.iterations());
  state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1e3;
  state.counters["tessellated"] =
      static_cast<double>(eval::exact_display_tessellations() - tessellated_before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_Reopen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same file unzipped entry by entry (state.range(1) == 0), or unzipped and parsed: the
// document record read into the recipe, the cache index read, every cache entry parsed into its
// value tree (range(1) == 1).
void BM_UnzipAndParse(benchmark::State& state) {
  const doc::FileBytes& bytes = file_of(state.range(0));
  const bool parse = state.range(1) != 0;
  state.SetLabel(std::string(file_name_of(state.range(0))) + (parse ? " unzip+parse" : " unzip"));
  if (bytes.empty()) {
    state.SkipWithError("no file");
    return;
  }
  for (auto _ : state) {
    auto archive = doc::OpenedZip::open(bytes);
    if (!archive) {
      state.SkipWithError(archive.error().c_str());
      return;
    }
    for (const std::string& name : doc::zip_entry_names(*archive)) {
      auto entry = doc::read_zip_entry(*archive, name);
      if (!entry || !*entry) {
        state.SkipWithError(("entry " + name).c_str());
        return;
      }
      if (!parse)
        continue;
      const std::string_view text(reinterpret_cast<const char*>((*entry)->data()), (*entry)->size());
      bool ok = true;
      if (name == "document.json") {
        auto tree = doc::parse_doc_file_json_text(text);
        ok = tree && doc::json_value_to_doc_file(std::move(*tree)).has_value();
      } else if (name == "cache/index.json") {
        ok = doc::cache_index_from_bytes(text).has_value();
      } else if (name.starts_with("cache/")) {
        auto tree = doc::parse_json_text(text);
        ok = tree.has_value();
        benchmark::DoNotOptimize(tree);
      }
      if (!ok) {
        state.SkipWithError(("parse " + name).c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_UnzipAndParse)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// Saving the flange: as a save after an edit meets it, every entry packed at the save (its
// packed forms dropped first, state.range(0) == 1), and as a save of the unchanged file, which
// copies the forms the document keeps (range(0) == 0). Every entry is deflated at level 6, the
// large ones in blocks side by side (target ≤ 100 ms).
void BM_SaveFlange(benchmark::State& state) {
  const bool pack = state.range(0) != 0;
  state.SetLabel(pack ? "flange, every entry packed" : "flange, packed forms kept");
  auto opened = doc::open_document(flange_file(), eval::make_step_evaluator(0.05));
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  doc::Document& d = **opened;
  doc::doc_wait_recompute(d);
  std::size_t size = 0;
  for (auto _ : state) {
    if (pack) {
      state.PauseTiming();
      for (auto& [fingerprint, entry] : d.step_cache)
        entry.packed.reset();
      d.packed_files.clear();
      state.ResumeTiming();
    }
    auto bytes = doc::save_document(d, 1);
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["file_kB"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_SaveFlange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Cold evaluation of the designs ---------------------------------------------------------------------

struct DesignParts {
  doc::Recipe recipe;
  doc::FileStore files;
  bool built = false;
};

// The design as its builder makes it (step by step, with its own checks), kept as the recipe and
// the embedded files.
const DesignParts& design_parts(const eval::test::SavedDesign& saved) {
  static std::map<const char*, DesignParts> built;
  DesignParts& parts = built[saved.file];
  if (!parts.built) {
    eval::test::BuiltDesign design = saved.build();
    parts.built = true;
    if (design.doc && !testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
      parts.recipe = doc::doc_committed_recipe(*design.doc);
      parts.files = design.doc->files;
    }
  }
  return parts;
}

// Each iteration evaluates the recipe in a new document with an empty cache, sampled.
void cold_evaluation(benchmark::State& state, const doc::Recipe& recipe, const doc::FileStore& files,
                     Forms forms = Forms::Beside) {
  Samples total;
  std::size_t evaluated_steps = 0;
  features::feature_forget_made_verdicts();
  for (auto _ : state) {
    KernelSampler sampler;
    auto d = evaluated(recipe, files, state, forms);
    const Samples s = sampler.stop();
    if (!d)
      return;
    total.all += s.all;
    total.kernel += s.kernel;
    total.mesh += s.mesh;
    total.waiting += s.waiting;
    evaluated_steps += d->evaluated_steps.size();
    state.PauseTiming();
    d.reset();
    // A cold evaluation knows no verdict of an earlier one.
    features::feature_forget_made_verdicts();
    state.ResumeTiming();
  }
  const double all = static_cast<double>(std::max<std::uint64_t>(total.all, 1));
  state.counters["steps"] = static_cast<double>(recipe.steps.size());
  state.counters["evaluated"] =
      static_cast<double>(evaluated_steps) / static_cast<double>(state.iterations());
  state.counters["samples"] = static_cast<double>(total.all) / static_cast<double>(state.iterations());
  state.counters["kernel_pct"] = 100.0 * static_cast<double>(total.kernel) / all;
  state.counters["mesh_kernel_pct"] = 100.0 * static_cast<double>(total.mesh) / all;
  state.counters["idle_pct"] = 100.0 * static_cast<double>(total.waiting) / all;
}

void BM_ColdEvaluation(benchmark::State& state, const eval::test::SavedDesign* saved) {
  const DesignParts& parts = design_parts(*saved);
  if (parts.recipe.steps.empty()) {
    state.SkipWithError("the design's builder failed its checks");
    return;
  }
  cold_evaluation(state, parts.recipe, parts.files);
}

const bool registered_designs = [] {
  for (const eval::test::SavedDesign& saved : eval::test::kSavedDesigns) {
    std::string name = "BM_ColdEvaluation/";
    name += std::string_view(saved.file).substr(0, std::string_view(saved.file).find('.'));
    benchmark::RegisterBenchmark(name.c_str(), BM_ColdEvaluation, &saved)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  return true;
}();

// The 200-step layout, whose blocks and bores are the kernel's simplest work: how much the engine
// adds around many small steps.
void BM_ColdEvaluationLayout200(benchmark::State& state) {
  cold_evaluation(state, layout_recipe(200), {});
}
BENCHMARK(BM_ColdEvaluationLayout200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Plates and pockets ---------------------------------------------------------------------------------

// The plate of "sirka" × 100 × 10 with its four upright edges rounded r 5; one sketch of 100
// circles d 2 cut through it in one step, and one hole step of 100 points d 2 beside them.
DesignParts plate_parts() {
  DesignParts parts;
  const auto d = eval::test::plate_design({});
  if (d && !testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    parts.recipe = doc::doc_committed_recipe(*d);
    parts.files = d->files;
  }
  parts.built = true;
  return parts;
}

const DesignParts& plate() {
  static const DesignParts parts = plate_parts();
  return parts;
}

void BM_PlateHundredHolesCold(benchmark::State& state) {
  if (plate().recipe.steps.empty()) {
    state.SkipWithError("the plate's builder failed its checks");
    return;
  }
  state.SetLabel(forms_label(state));
  cold_evaluation(state, plate().recipe, plate().files, static_cast<Forms>(state.range(0)));
}
BENCHMARK(BM_PlateHundredHolesCold)->Apply(forms_in_turn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The width set to a new value each iteration (never one the cache holds); every step follows it.
void BM_PlateHundredHolesWidthEdit(benchmark::State& state) {
  if (plate().recipe.steps.empty()) {
    state.SkipWithError("the plate's builder failed its checks");
    return;
  }
  state.SetLabel(forms_label(state));
  auto d = evaluated(plate().recipe, plate().files, state, static_cast<Forms>(state.range(0)));
  if (!d)
    return;
  std::size_t evaluated_steps = 0;
  int round = 0;
  for (auto _ : state) {
    if (!doc::doc_set_param_expr(*d, "sirka", "100 + " + std::to_string(++round) + " * 0.001")) {
      state.SkipWithError("the width could not be set");
      return;
    }
    doc::doc_wait_recompute(*d);
    evaluated_steps += d->evaluated_steps.size();
  }
  for (const doc::Step& s : d->recipe.steps)
    if (doc::doc_step_status(*d, s.id).kind == Kind::Error)
      state.SkipWithError(s.name.c_str());
  state.counters["evaluated"] =
      static_cast<double>(evaluated_steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlateHundredHolesWidthEdit)->Apply(forms_in_turn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The pocket block of state.range(0) pockets, cold.
void BM_PocketsCold(benchmark::State& state) {
  cold_evaluation(state, eval::test::pocket_recipe(static_cast<int>(state.range(0))), {});
}
// The processor time of every thread (the packer's and the kernel's workers' too) beside the wall
// time: on a shared machine it moves less with the load than the wall time does.
BENCHMARK(BM_PocketsCold)
    ->ArgName("pockets")
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The depth of pocket state.range(1) of state.range(0) set to a new value each iteration: it and
// the cuts after it again, against the block built cold once before.
void BM_PocketsEdit(benchmark::State& state) {
  const int pockets = static_cast<int>(state.range(0));
  const int edited = static_cast<int>(state.range(1));
  edit_benchmark(state, eval::test::pocket_recipe(pockets), eval::test::pocket_cut(edited),
                 [edited](int round) {
                   return eval::test::pocket_extrude(edited, "5 + " + std::to_string(round) + " * 0.001");
                 });
}
BENCHMARK(BM_PocketsEdit)
    ->ArgNames({"pockets", "edited"})
    ->Args({25, 13})
    ->Args({25, 23})
    ->Args({50, 25})
    ->Args({50, 45})
    ->Args({100, 50})
    ->Args({100, 90})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
