// Speed of the plugin sandbox: what the fuel meter costs a running plugin, how long compiling and
// instantiating a module take, and what one call from the guest into a host function costs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-plugin/src/wasm/engine.hpp"

namespace {

using namespace kovra::wasm;

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(KOVRA_WAT_DIR) + "/" + name + ".wasm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CompiledModule compile(const std::vector<std::uint8_t>& bytes, bool metered) {
  if (metered) {
    auto module = plugin_engine().compile(bytes);
    if (!module) {
      throw std::runtime_error(module.error().text());
    }
    return *module;
  }
  Error error;
  auto module = backend::compile_unmetered(bytes.data(), bytes.size(), error);
  if (!module) {
    throw std::runtime_error(error.text());
  }
  return CompiledModule(std::move(module));
}

Store host_store() {
  Store store;
  store.define<std::uint32_t(std::uint32_t)>(
      "kovra", "next", [](Caller&, std::uint32_t x) -> std::expected<std::uint32_t, Error> { return x + 1; });
  return store;
}

std::uint32_t call_i32(Instance& instance, const char* name, std::uint32_t arg) {
  auto result = instance.call(name, {Value::i32(arg)});
  if (!result) {
    throw std::runtime_error(result.error().text());
  }
  return result->front().as_i32();
}

// Instructions of the plugin as written, per second, metered and run by the interpreter's own
// loop.
void BM_ChecksumInstructions(benchmark::State& state) {
  const bool metered = state.range(0) != 0;
  const CompiledModule module = compile(fixture("checksum"), metered);
  auto instance = Store().instantiate(module);
  constexpr std::uint32_t kRounds = 20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(call_i32(*instance, "checksum", kRounds));
  }
  state.SetItemsProcessed(state.iterations() * kRounds * 16384 * 20);
  state.SetLabel(metered ? "metered, instructions" : "unmetered, instructions");
}
BENCHMARK(BM_ChecksumInstructions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Calls of a small function, the kind of work a meter charging every function entry pays most for.
void BM_FibCalls(benchmark::State& state) {
  const bool metered = state.range(0) != 0;
  const CompiledModule module = compile(fixture("calls"), metered);
  Store store = host_store();
  auto instance = store.instantiate(module);
  constexpr std::uint32_t kN = 22;
  constexpr std::int64_t kCalls = 57'313; // 2 fib(23) - 1
  for (auto _ : state) {
    benchmark::DoNotOptimize(call_i32(*instance, "fib", kN));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.SetLabel(metered ? "metered, calls" : "unmetered, calls");
}
BENCHMARK(BM_FibCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The processor time of the calling thread, on which the interpreter runs: on a shared machine
// the wall clock also counts the time the thread waits for a core.
std::chrono::nanoseconds thread_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// What the meter costs, from the same work run without and with it in turns, each taken at its
// fastest in the thread's processor time: the machine is shared, and the fastest run is the one
// least disturbed.
void BM_MeterCost(benchmark::State& state) {
  struct Work {
    const char* module;
    const char* function;
    std::uint32_t argument;
  };
  // A tight loop of 20 instructions, recursive calls of 9 to 13, a loop of 62 over points, and the
  // tight loop again in a module that also fills memory, whose instructions are each looked at.
  const Work works[] = {{"checksum", "checksum", 2},
                        {"calls", "fib", 18},
                        {"transform", "transform", 4},
                        {"checksum_fills", "checksum", 2}};
  const Work& work = works[state.range(0)];
  const std::vector<std::uint8_t> bytes = fixture(work.module);
  Store store = host_store();
  auto plain = store.instantiate(compile(bytes, false));
  auto metered = store.instantiate(compile(bytes, true));
  auto fastest_plain = std::chrono::nanoseconds::max(), fastest_metered = std::chrono::nanoseconds::max();
  for (auto _ : state) {
    const auto a = thread_time();
    benchmark::DoNotOptimize(call_i32(*plain, work.function, work.argument));
    const auto b = thread_time();
    benchmark::DoNotOptimize(call_i32(*metered, work.function, work.argument));
    fastest_plain = std::min(fastest_plain, b - a);
    fastest_metered = std::min(fastest_metered, thread_time() - b);
  }
  state.counters["meter_cost_percent"] = 100.0 * (std::chrono::duration<double>(fastest_metered).count() /
                                                      std::chrono::duration<double>(fastest_plain).count() -
                                                  1.0);
  state.SetLabel(work.module);
}
BENCHMARK(BM_MeterCost)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The same loop with and without a host call in it; the difference per iteration is what a
// call from the guest into a host function costs.
void BM_HostCallOverhead(benchmark::State& state) {
  const CompiledModule module = compile(fixture("calls"), true);
  Store store = host_store();
  auto instance = store.instantiate(module);
  constexpr std::uint32_t kN = 100'000;
  using clock = std::chrono::steady_clock;
  clock::duration with{}, without{};
  for (auto _ : state) {
    const auto a = clock::now();
    benchmark::DoNotOptimize(call_i32(*instance, "host_calls", kN));
    const auto b = clock::now();
    benchmark::DoNotOptimize(call_i32(*instance, "no_calls", kN));
    with += b - a;
    without += clock::now() - b;
  }
  const double calls = static_cast<double>(state.iterations()) * kN;
  state.counters["ns_per_host_call"] =
      std::chrono::duration<double, std::nano>(with - without).count() / calls;
}
BENCHMARK(BM_HostCallOverhead)->Unit(benchmark::kMillisecond);

// A module of about 1 MB of code as a compiler emits it: many functions of loops, blocks, memory
// access, arithmetic and calls to one another.
std::vector<std::uint8_t> big_module() {
  auto leb = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      const auto byte = static_cast<std::uint8_t>(v & 0x7f);
      v >>= 7;
      out.push_back(v != 0 ? (byte | 0x80) : byte);
    } while (v != 0);
  };
  auto section = [&](std::vector<std::uint8_t>& out, std::uint8_t id, const std::vector<std::uint8_t>& body) {
    out.push_back(id);
    leb(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  };
  constexpr std::uint32_t kFunctions = 1000;
  std::vector<std::uint8_t> code;
  leb(code, kFunctions);
  for (std::uint32_t f = 0; f < kFunctions; ++f) {
    std::vector<std::uint8_t> body = {0x01, 0x01, 0x7f}; // one i32 local
    while (body.size() < 1000) {
      // local1 = local0 + 7; block loop local1 -= 1; br_if 0 (local.tee) end end
      body.insert(body.end(), {0x20, 0x00, 0x41, 0x07, 0x6a, 0x21, 0x01, 0x02, 0x40, 0x03, 0x40,
                               0x20, 0x01, 0x41, 0x01, 0x6b, 0x22, 0x01, 0x0d, 0x00, 0x0b, 0x0b});
      // local1 = load(local1) ^ local0; store(local0, local1 * 3)
      body.insert(body.end(), {0x20, 0x01, 0x28, 0x02, 0x00, 0x20, 0x00, 0x73, 0x21, 0x01,
                               0x20, 0x00, 0x20, 0x01, 0x41, 0x03, 0x6c, 0x36, 0x02, 0x00});
      // local1 = call (f - 1)(local1), or an if on the first function
      if (f > 0) {
        body.insert(body.end(), {0x20, 0x01, 0x10});
        leb(body, f - 1);
        body.insert(body.end(), {0x21, 0x01});
      } else {
        body.insert(body.end(), {0x20, 0x01, 0x04, 0x40, 0x20, 0x00, 0x21, 0x01, 0x0b});
      }
    }
    body.insert(body.end(), {0x20, 0x01, 0x0b});
    leb(code, static_cast<std::uint32_t>(body.size()));
    code.insert(code.end(), body.begin(), body.end());
  }
  std::vector<std::uint8_t> functions;
  leb(functions, kFunctions);
  functions.insert(functions.end(), kFunctions, 0x00);
  std::vector<std::uint8_t> out = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  section(out, 1, {0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f}); // (i32) -> i32
  section(out, 3, functions);
  section(out, 5, {0x01, 0x00, 0x01}); // one page
  std::vector<std::uint8_t> exports = {0x01, 0x03, 'r', 'u', 'n', 0x00};
  leb(exports, kFunctions - 1);
  section(out, 7, exports);
  section(out, 10, code);
  return out;
}

void BM_Compile1MB(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = big_module();
  for (auto _ : state) {
    benchmark::DoNotOptimize(compile(bytes, true));
  }
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_Compile1MB)->Unit(benchmark::kMillisecond);

void BM_Instantiate(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const std::vector<std::uint8_t> bytes = big ? big_module() : fixture("checksum");
  const CompiledModule module = compile(bytes, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Store().instantiate(module));
  }
  state.SetLabel(big ? "1 MB module" : "small module");
}
BENCHMARK(BM_Instantiate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
