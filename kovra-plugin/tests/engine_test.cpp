#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovra-core/tests/timing.hpp"
#include "kovra-plugin/src/host/registry.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"
#include "kovra-plugin/src/wasm/fuel.hpp"

namespace kovra::wasm {
namespace {

// How long a budget of fuel may take: the interpreter runs on the calling thread, so that thread's
// processor time, widened by a sanitizer or unoptimised build's slowdown. Cancel latencies are the
// same processor time but not widened: the interpreter looks at the flag between slices in any
// build.
using kovra::test::kBuildSlowdown;
using kovra::test::thread_cpu_seconds;

// An editor who sets the cancel flag 200 ms after it was made (when `cancel` is true), noting the
// processor time the calling thread (the one running the plugin) had used by then; the run's own
// processor time after that is what the cancel cost, however long a loaded machine kept either
// thread waiting for a core.
class CancelAfter {
public:
  CancelAfter(std::atomic<std::uint8_t>& flag, bool cancel)
      : runner_clock_(kovra::test::thread_cpu_clock(pthread_self())) {
    if (!cancel)
      return;
    editor_ = std::thread([this, &flag] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      set_at_ = runner_clock_ ? kovra::test::cpu_seconds(*runner_clock_).value_or(0) : 0;
      flag.store(1);
    });
  }
  ~CancelAfter() {
    if (editor_.joinable())
      editor_.join();
  }
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  // The runner's processor time when the flag was set; waits for the editor first.
  [[nodiscard]] double set_at() {
    if (editor_.joinable())
      editor_.join();
    return set_at_;
  }

private:
  std::optional<clockid_t> runner_clock_;
  double set_at_ = 0;
  std::thread editor_;
};

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(KOVRA_WAT_DIR) + "/" + name + ".wasm", std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CompiledModule compiled(const std::string& name) {
  auto module = plugin_engine().compile(fixture(name));
  EXPECT_TRUE(module) << name << ": " << (module ? "" : module.error().text());
  return *module;
}

Instance instantiated(const std::string& name, const Store& store = Store()) {
  auto instance = store.instantiate(compiled(name));
  EXPECT_TRUE(instance) << name << ": " << (instance ? "" : instance.error().text());
  return std::move(*instance);
}

std::uint32_t call_i32(Instance& instance, const std::string& name, std::vector<Value> args = {}) {
  auto results = instance.call(name, args);
  EXPECT_TRUE(results) << name << ": " << (results ? "" : results.error().text());
  EXPECT_EQ(results->size(), 1u);
  return results->front().as_i32();
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

constexpr std::uint32_t kRefused = 0xFFFFFFFFu; // -1 as the guest sees it

TEST(WasmCompile, RefusesWhatPluginsMayNotUse) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* what;
  };
  const Case cases[] = {
      {fixture("two_memories"), "a second memory"},
      {fixture("shared_memory"), "shared memory of threads"},
      {fixture("memory64"), "64-bit memory"},
      {{'h', 'e', 'l', 'l', 'o'}, "bytes that are not WebAssembly"},
      {{}, "no bytes"},
      {{0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01}, "a module cut short"},
  };
  for (const auto& c : cases) {
    auto module = plugin_engine().compile(c.bytes);
    ASSERT_FALSE(module) << c.what;
    EXPECT_FALSE(module.error().text().empty()) << c.what;
    EXPECT_FALSE(module.error().trap) << c.what;
  }
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Damaged modules the fuzz test below found that the interpreter's reader takes although they are
// no sound module; the engine's own walk over each body and expression refuses them.
TEST(WasmCompile, RefusesWhatTheInterpretersReaderLetsThrough) {
  struct Case {
    const char* what;
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"recursion's body goes on after its end",
       "0061736d0100000001060160017f017f0302010007090105646570746800000a17011500200045047f41000541010b0041016"
       "b1000"
       "6a0b0b",
       "modul nelze přečíst: kód za koncem těla funkce"},
      {"recursion's body ends with the end of its if",
       "0061736d0100000001060160017f017f0302010007090105646570746800000a17011500200045047f41ce000541012000410"
       "16b10"
       "006a0b",
       "modul nelze přečíst: tělo funkce nekončí instrukcí end"},
      {"realloc's global initialiser ends with its section",
       "0061736d01000000010d026000017f60047f7f7f7f017f020e01056b6f7672610474657874000003030201000503010001060"
       "7017f"
       "014180870b071f03066d656d6f727902000c636162695f7265616c6c6f6300010372756e00020a2e021101017f23002104230"
       "02003"
       "6a240020040b1a01017f10002100200041e8076c20002d000020002d00026a6a0b",
       "modul nelze přečíst: výraz nekončí instrukcí end"},
  };
  for (const auto& c : cases) {
    auto module = plugin_engine().compile(from_hex(c.hex));
    ASSERT_FALSE(module) << c.what;
    EXPECT_EQ(module.error().text(), c.text) << c.what;
  }
}

TEST(WasmCompile, KeepsTheFeaturesPluginsMayUse) {
  // 40 + 2 (multi-value) + 22 (SIMD lane) + -1 (sign extension) + INT32_MAX (saturation), modulo 2^32.
  Instance instance = instantiated("simd");
  EXPECT_EQ(call_i32(instance, "run"), static_cast<std::uint32_t>(63 + 2147483647u));
}

TEST(WasmCompile, AFailureKeptOnceIsHandedOutAgainWithoutRecompiling) {
  plugin::OnceSlot<std::expected<CompiledModule, Error>> slot;
  int compiles = 0;
  auto compile = [&](const std::string& name) {
    return [&, name] {
      ++compiles;
      return plugin_engine().compile(fixture(name));
    };
  };
  const auto& first = slot.get(compile("two_memories"));
  const auto& again = slot.get(compile("unreachable"));
  EXPECT_EQ(compiles, 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), first.error().text());
}

TEST(WasmCompile, OneCompiledModuleRunsInManyStoresAtOnce) {
  const CompiledModule module = compiled("recursion");
  std::vector<std::thread> threads;
  std::vector<std::uint32_t> got(4);
  for (std::uint32_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      auto instance = Store().instantiate(module);
      if (instance) {
        auto r = instance->call("depth", {Value::i32(100 + t)});
        got[t] = r ? r->front().as_i32() : 0;
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  for (std::uint32_t t = 0; t < got.size(); ++t) {
    EXPECT_EQ(got[t], 100 + t);
  }
}

TEST(WasmLink, OnlyTheHostsFunctionsAreLinked) {
  Store store;
  store.define<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>(
      "kovra", "fd_write", [](Caller&, auto...) -> std::expected<std::uint32_t, Error> { return 0; });
  struct Case {
    const char* fixture;
    const char* text;
  };
  const Case cases[] = {
      {"wasi", "spuštění pluginu: hostitel nenabízí import „wasi_snapshot_preview1.fd_write“"},
      {"import_memory", "spuštění pluginu: hostitel nenabízí import „kovra.memory“"},
      {"import_global", "spuštění pluginu: hostitel nenabízí import „kovra.scale“"},
      {"import_table", "spuštění pluginu: hostitel nenabízí import „kovra.table“"},
      {"huge_memory",
       "spuštění pluginu: paměť modulu začíná na 9000 stránkách, víc než povolených 8192 (512 MiB)"},
      {"huge_table",
       "spuštění pluginu: tabulka modulu začíná na 1000001 prvcích, víc než povolených 1000000"},
      {"start_trap", "spuštění pluginu: unreachable executed"},
      // The budget is kept by the host alone: there is no function of the meter to import.
      {"fuel_import", "spuštění pluginu: hostitel nenabízí import „kovra_fuel.refuel“"},
  };
  for (const auto& c : cases) {
    auto instance = store.instantiate(compiled(c.fixture));
    ASSERT_FALSE(instance) << c.fixture;
    EXPECT_EQ(instantiate_failure_text(instance.error()), c.text);
  }
}

// A module of `count` empty function tables, written out by hand: too many to write as text.
std::vector<std::uint8_t> tables_module(std::uint32_t count) {
  auto leb = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      const auto byte = static_cast<std::uint8_t>(v & 0x7f);
      v >>= 7;
      out.push_back(v != 0 ? (byte | 0x80) : byte);
    } while (v != 0);
  };
  std::vector<std::uint8_t> section;
  leb(section, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    section.insert(section.end(), {0x70, 0x00, 0x00}); // funcref, no maximum, 0 elements
  }
  std::vector<std::uint8_t> out = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x04};
  leb(out, static_cast<std::uint32_t>(section.size()));
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

TEST(WasmLink, AModuleMayHoldTenThousandTablesAndNoMore) {
  auto allowed = plugin_engine().compile(tables_module(10'000));
  ASSERT_TRUE(allowed) << allowed.error().text();
  EXPECT_TRUE(Store().instantiate(*allowed));
  auto refused = plugin_engine().compile(tables_module(10'001));
  ASSERT_TRUE(refused) << refused.error().text();
  auto instance = Store().instantiate(*refused);
  ASSERT_FALSE(instance);
  EXPECT_EQ(instantiate_failure_text(instance.error()),
            "spuštění pluginu: modul má 10001 tabulek, víc než povolených 10000");
}

TEST(WasmLink, AHostFunctionOfOtherTypesDoesNotLink) {
  Store store;
  store.define<double(std::uint32_t, std::uint64_t, float)>(
      "kovra", "mix",
      [](Caller&, std::uint32_t, std::uint64_t, float) -> std::expected<double, Error> { return 0; });
  auto instance = store.instantiate(compiled("host_types"));
  ASSERT_FALSE(instance);
  EXPECT_EQ(instantiate_failure_text(instance.error()),
            "spuštění pluginu: import „kovra.mix“ má jiné typy, než hostitel nabízí");
}

TEST(WasmHost, ArgumentsAndResultsKeepTheirTypes) {
  Store store;
  store.define<double(std::int32_t, std::uint64_t, float, double)>(
      "kovra", "mix",
      [](Caller&, std::int32_t a, std::uint64_t b, float c, double d) -> std::expected<double, Error> {
        return a + static_cast<double>(b) + c + d;
      });
  Instance instance = instantiated("host_types", store);
  auto result = instance.call("run", {});
  ASSERT_TRUE(result);
  EXPECT_EQ(std::bit_cast<double>(result->front().as_i64()), -2 + 5e9 + 0.5 + 0.25);
}

TEST(WasmHost, AHostFunctionMayCallTheGuestsAllocator) {
  Store store;
  store.define<std::uint32_t()>("kovra", "text", [](Caller& caller) -> std::expected<std::uint32_t, Error> {
    std::vector<Value> results;
    Error error;
    if (!caller.call("cabi_realloc", {Value::i32(0), Value::i32(0), Value::i32(1), Value::i32(3)}, results,
                     error)) {
      return std::unexpected(error);
    }
    const std::uint32_t at = results.front().as_i32();
    if (!caller.write(at, "abc", 3)) {
      return std::unexpected(Error::failure("mimo paměť"));
    }
    return at;
  });
  Instance instance = instantiated("realloc", store);
  EXPECT_EQ(call_i32(instance, "run"), 1024u * 1000 + 'a' + 'c');
}

TEST(WasmHost, GuestMemoryIsSeenOnlyWithinItsBounds) {
  std::vector<bool> seen;
  Store store;
  store.define<std::uint32_t()>("kovra", "text", [&](Caller& caller) -> std::expected<std::uint32_t, Error> {
    char byte = 0;
    const std::uint64_t size = caller.memory_size();
    seen = {caller.read(size - 1, &byte, 1), caller.read(size, &byte, 1),  caller.read(size - 1, &byte, 2),
            caller.read(~0ull, &byte, 2),    caller.write(size, &byte, 0), caller.write(size + 1, &byte, 0),
            caller.write(0, &byte, 1)};
    return 0;
  });
  Instance instance = instantiated("realloc", store);
  EXPECT_EQ(instance.memory_size(), 65536u);
  call_i32(instance, "run");
  EXPECT_EQ(seen, (std::vector<bool>{true, false, false, false, true, false, true}));
}

TEST(WasmHost, AHostFailureEndsTheCallWithItsText) {
  Store store;
  store.define<std::uint32_t()>("kovra", "text", [](Caller&) -> std::expected<std::uint32_t, Error> {
    return std::unexpected(Error::failure("těleso nelze vytvořit").context("kvádr"));
  });
  Instance instance = instantiated("realloc", store);
  auto result = instance.call("run", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(call_failure_text(result.error()), "plugin spadl: kvádr: těleso nelze vytvořit");
}

TEST(WasmLimits, GrowthPastTheCapsIsRefusedAndTheGuestCarriesOn) {
  struct Case {
    const char* fixture;
    const char* function;
    std::uint32_t argument;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"grow_memory", "grow", 9600, kRefused},    // 600 MiB
      {"grow_memory", "grow", 8192, kRefused},    // one page past the cap
      {"grow_memory", "grow", 8191, 1},           // exactly the cap: the old size comes back
      {"grow_memory", "grow_and_carry_on", 0, 6}, // -1 + the 7 it stored afterwards
      {"declared_max", "grow", 3, kRefused},      // its own maximum still holds
      {"declared_max", "grow", 2, 1},
      {"grow_table", "grow", 0x80000000u, kRefused}, // 2^31 elements
      {"grow_table", "grow", 1'000'001, kRefused},
      {"grow_table", "grow", 10, 0},
  };
  for (const auto& c : cases) {
    Instance instance = instantiated(c.fixture);
    std::vector<Value> args;
    if (std::string(c.function) == "grow") {
      args.push_back(Value::i32(c.argument));
    }
    EXPECT_EQ(call_i32(instance, c.function, args), c.expected) << c.fixture << " " << c.argument;
  }
}

TEST(WasmTraps, TrapsAreToldApartFromOtherFailures) {
  struct Case {
    const char* fixture;
    const char* function;
    std::vector<Value> args;
    const char* text;
  };
  const Case cases[] = {
      {"unreachable", "run", {}, "plugin spadl (unreachable executed)"},
      {"recursion", "depth", {Value::i32(100'000)}, "plugin spadl (call stack exhausted)"},
      {"recursion", "nothing", {}, "plugin spadl: modul nemá funkci „nothing“"},
      {"recursion", "depth", {}, "plugin spadl: funkce čeká 1 argumentů, dostala 0"},
      {"recursion", "depth", {Value::i64(1)}, "plugin spadl: argument 0 má jiný typ, než funkce čeká"},
  };
  for (const auto& c : cases) {
    Instance instance = instantiated(c.fixture);
    auto result = instance.call(c.function, c.args);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(call_failure_text(result.error()), c.text);
  }
}

TEST(WasmTraps, AnInstanceThatTrappedCanBeCalledAgain) {
  Instance instance = instantiated("recursion");
  ASSERT_FALSE(instance.call("depth", {Value::i32(100'000)}));
  EXPECT_EQ(call_i32(instance, "depth", {Value::i32(1000)}), 1000u);
}

TEST(WasmFuel, AnEndlessLoopEndsWhenItsFuelIsGone) {
  struct Case {
    const char* fixture;
    const char* function; // none: the start code loops
  };
  // Without calls, calling on every turn, and looping without calls in a function entered with
  // fuel already on the counter.
  const Case cases[] = {
      {"endless", "run"}, {"endless_start", nullptr}, {"endless_calls", "run"}, {"endless_calls", "spin"}};
  for (const auto& c : cases) {
    const bool in_start = c.function == nullptr;
    Store store;
    store.set_fuel(50'000'000);
    const double begin = thread_cpu_seconds();
    if (in_start) {
      auto instance = store.instantiate(compiled(c.fixture));
      ASSERT_FALSE(instance);
      EXPECT_EQ(instantiate_failure_text(instance.error()), "spuštění pluginu: došel limit výpočtu");
    } else {
      Instance instance = instantiated(c.fixture, store);
      auto result = instance.call(c.function, {});
      ASSERT_FALSE(result);
      EXPECT_EQ(call_failure_text(result.error()),
                "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven");
      EXPECT_EQ(instance.fuel_remaining(), 0u);
    }
    EXPECT_LT(thread_cpu_seconds() - begin, 1.0 * kBuildSlowdown) << c.fixture;
  }
}

TEST(WasmFuel, WorkUsesFuelInProportionToItsInstructions) {
  // depth(n) runs the function body n + 1 times; each run pays for the instructions it runs:
  // the test (local.get, i32.eqz and its branch) and the taken arm's.
  Store store;
  store.set_fuel(kDefaultFuel);
  Instance instance = instantiated("recursion", store);
  const std::uint64_t before = instance.fuel_remaining();
  EXPECT_EQ(call_i32(instance, "depth", {Value::i32(0)}), 0u);
  const std::uint64_t one = before - instance.fuel_remaining();
  EXPECT_EQ(call_i32(instance, "depth", {Value::i32(1000)}), 1000u);
  const std::uint64_t many = before - one - instance.fuel_remaining();
  EXPECT_GT(one, 0u);
  EXPECT_GT(many, 1000 * one);
  EXPECT_LT(many, 1001 * 3 * one);
}

// An instruction that fills or copies is paid for what it moves: loops of them end on the test
// budget as a loop of small instructions does, and a cancel is seen after the instruction running.
TEST(WasmFuel, InstructionsThatMoveMuchArePaidForWhatTheyMove) {
  struct Case {
    const char* function;
    bool cancel; // set after 200 ms instead of the fuel ending it
  };
  const Case cases[] = {{"fill", false},    {"copy", false}, {"table_fill", false},
                        {"nothing", false}, {"fill", true},  {"copy", true}};
  for (const auto& c : cases) {
    std::atomic<std::uint8_t> cancel{0};
    Store store;
    if (c.cancel) {
      store.set_cancel(&cancel);
    } else {
      store.set_fuel(50'000'000);
    }
    Instance instance = instantiated("bulk_endless", store);
    CancelAfter editor(cancel, c.cancel);
    const double begin = thread_cpu_seconds();
    auto result = instance.call(c.function, {});
    const double ended_at = thread_cpu_seconds();
    ASSERT_FALSE(result) << c.function;
    if (c.cancel) {
      EXPECT_EQ(call_failure_text(result.error()), "zrušeno") << c.function;
      EXPECT_LT(ended_at - editor.set_at(), 0.1) << c.function;
    } else {
      EXPECT_EQ(call_failure_text(result.error()),
                "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven")
          << c.function;
      EXPECT_EQ(instance.fuel_remaining(), 0u) << c.function;
      EXPECT_LT(ended_at - begin, 1.0 * kBuildSlowdown) << c.function;
    }
  }
}

// Fuel is the count of the interpreter's instructions run: every turn of a loop is paid in full,
// the same for the same work.
TEST(WasmFuel, ALoopWithoutCallsIsChargedForEveryInstructionOfEveryTurn) {
  Store store;
  store.set_fuel(kDefaultFuel);
  Instance instance = instantiated("checksum", store);
  std::uint64_t used[4] = {};
  for (std::uint32_t rounds = 1; rounds <= 3; ++rounds) {
    const std::uint64_t before = instance.fuel_remaining();
    (void)call_i32(instance, "checksum", {Value::i32(rounds)});
    used[rounds] = before - instance.fuel_remaining();
  }
  const std::uint64_t round = used[2] - used[1];
  EXPECT_EQ(used[3] - used[2], round);
  // 16,384 turns of the inner loop, and the few instructions of the round around it. The
  // interpreter runs the loop's 20 instructions as 21: its closing br_if becomes a branch out
  // past a jump back to the loop's head.
  constexpr std::uint64_t inner = 16384 * 21 * backend::kFuelPerInstruction;
  EXPECT_GE(round, inner);
  EXPECT_LT(round, inner + 21 * backend::kFuelPerInstruction);
  EXPECT_GT(used[1], round);
  const std::uint64_t before = instance.fuel_remaining();
  (void)call_i32(instance, "checksum", {Value::i32(2)});
  EXPECT_EQ(before - instance.fuel_remaining(), used[2]);
}

// A host function that calls back into the guest `calls` times, as bindings ask its allocator for
// room; the cancel flag, when given, is set before the first call back, as an edit would.
Store reentering_store(int calls, std::atomic<std::uint8_t>* cancel = nullptr) {
  Store store;
  store.set_fuel(50'000'000);
  store.set_cancel(cancel);
  store.define<std::uint32_t()>("kovra", "text", [=](Caller& caller) -> std::expected<std::uint32_t, Error> {
    if (cancel != nullptr) {
      cancel->store(1);
    }
    std::uint32_t at = 0;
    for (int i = 0; i < calls; ++i) {
      std::vector<Value> results;
      Error error;
      if (!caller.call("cabi_realloc", {Value::i32(0), Value::i32(0), Value::i32(1), Value::i32(3)}, results,
                       error)) {
        return std::unexpected(error);
      }
      at = results.front().as_i32();
    }
    return at;
  });
  return store;
}

TEST(WasmFuel, CallsBackIntoTheGuestDrawOnTheSameBudget) {
  std::uint64_t used[3] = {};
  const int calls[3] = {0, 1, 10};
  for (int i = 0; i < 3; ++i) {
    Instance instance = instantiated("realloc", reentering_store(calls[i]));
    const std::uint64_t before = instance.fuel_remaining();
    (void)call_i32(instance, "run");
    used[i] = before - instance.fuel_remaining();
  }
  // Each call back costs the allocator's instructions, the same every time, and nothing more.
  const std::uint64_t one = used[1] - used[0];
  EXPECT_GT(one, 0u);
  EXPECT_EQ(used[2] - used[0], 10 * one);
  EXPECT_LT(one, 20 * backend::kFuelPerInstruction);
}

TEST(WasmFuel, ACallBackThatLoopsEndsTheWholeRun) {
  struct Case {
    bool cancel;
    const char* text;
  };
  const Case cases[] = {{false, "plugin bezel příliš dlouho (došel limit výpočtu), krok zastaven"},
                        {true, "zrušeno"}};
  for (const auto& c : cases) {
    std::atomic<std::uint8_t> cancel{0};
    Instance instance = instantiated("reenter_endless", reentering_store(1, c.cancel ? &cancel : nullptr));
    const double begin = thread_cpu_seconds();
    auto result = instance.call("run", {});
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(call_failure_text(result.error()), c.text);
    EXPECT_EQ(result.error().stop, c.cancel ? Stop::Cancelled : Stop::OutOfFuel);
    if (!c.cancel) {
      EXPECT_EQ(instance.fuel_remaining(), 0u);
    }
    EXPECT_LT(thread_cpu_seconds() - begin, 1.0 * kBuildSlowdown) << c.text;
  }
}

TEST(WasmFuel, MeteringKeepsEveryFunctionReferencePointingAtItsFunction) {
  Instance instance = instantiated("indirect");
  EXPECT_EQ(call_i32(instance, "from_table"), 10u + 20 + 20);
  EXPECT_EQ(call_i32(instance, "from_code"), 20u - 10);
}

TEST(WasmFuel, ACancelSetWhileThePluginLoopsEndsTheRunAtOnce) {
  std::atomic<std::uint8_t> cancel{0};
  Store store;
  store.set_cancel(&cancel);
  Instance instance = instantiated("endless", store);
  CancelAfter editor(cancel, true);
  auto result = instance.call("run", {});
  const double ended_at = thread_cpu_seconds();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().stop, Stop::Cancelled);
  EXPECT_EQ(call_failure_text(result.error()), "zrušeno");
  EXPECT_LT(ended_at - editor.set_at(), 0.1);
}

// Modules of binaryen's generator (wasm-opt --translate-to-fuzz), each made from seeded random
// bytes with the features plugins may use; every other one uses SIMD too, and so imports a
// logger of v128 values, which no host function can take. None where wasm-opt is not installed.
struct Generated {
  std::vector<std::uint8_t> bytes;
  bool simd = false;
};

const std::vector<Generated>& generated_modules() {
  static const std::vector<Generated> modules = [] {
    std::vector<Generated> out;
    const std::string tool = KOVRA_WASM_OPT;
    if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
      return out;
    }
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("kovra_wasm_generated_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(61);
    for (int i = 0; i < 32; ++i) {
      const bool simd = i % 2 == 1;
      const std::string entropy = (dir / ("entropy" + std::to_string(i))).string();
      const std::string module = (dir / ("module" + std::to_string(i) + ".wasm")).string();
      {
        std::ofstream file(entropy, std::ios::binary);
        const std::size_t size = 1000 + random() % 15000;
        for (std::size_t k = 0; k < size; ++k) {
          file.put(static_cast<char>(random()));
        }
      }
      std::vector<std::string> args = {tool,
                                       entropy,
                                       "--translate-to-fuzz",
                                       "--enable-bulk-memory",
                                       "--enable-sign-ext",
                                       "--enable-nontrapping-float-to-int",
                                       "--enable-multivalue",
                                       "--enable-mutable-globals",
                                       "-o",
                                       module};
      if (simd) {
        args.push_back("--enable-simd");
      }
      std::vector<char*> argv;
      for (auto& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      pid_t pid = 0;
      int status = 0;
      if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
          waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "wasm-opt did not make module " << i;
        continue;
      }
      std::ifstream in(module, std::ios::binary);
      out.push_back({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, simd});
    }
    std::filesystem::remove_all(dir);
    return out;
  }();
  return modules;
}

// The generator's modules import loggers of their values: kept in `log`, so that runs can be
// compared.
void define_loggers(Store& store, std::vector<std::uint64_t>& log) {
  auto keep = [&log](auto value) {
    log.push_back(static_cast<std::uint64_t>(value));
    return std::expected<void, Error>();
  };
  store.define<void(std::uint32_t)>("fuzzing-support", "log-i32",
                                    [keep](Caller&, std::uint32_t v) { return keep(v); });
  store.define<void(std::uint64_t)>("fuzzing-support", "log-i64",
                                    [keep](Caller&, std::uint64_t v) { return keep(v); });
  store.define<void(float)>("fuzzing-support", "log-f32",
                            [keep](Caller&, float v) { return keep(std::bit_cast<std::uint32_t>(v)); });
  store.define<void(double)>("fuzzing-support", "log-f64",
                             [keep](Caller&, double v) { return keep(std::bit_cast<std::uint64_t>(v)); });
}

// The exports the generator names, each called without arguments (those that take some fail
// alike), with its hang limit reset first as its own harness does.
std::vector<std::string> run_generated(Instance& instance) {
  std::vector<std::string> names = {"hashMemory", "func"};
  for (int i = 0; i < 64; ++i) {
    names.push_back("func_" + std::to_string(i));
    names.push_back("func_" + std::to_string(i) + "_invoker");
  }
  std::vector<std::string> outcomes;
  for (const auto& name : names) {
    (void)instance.call("hangLimitInitializer", {});
    auto result = instance.call(name, {});
    std::string outcome = name + ":";
    if (!result) {
      outcome += " " + call_failure_text(result.error());
    } else {
      for (const Value& v : *result) {
        outcome += " " + std::to_string(v.bits);
      }
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

// The metered run must neither refuse a valid module nor change what it computes: every generated
// module compiles, and runs to the same results, traps and logged values metered as it does by the
// interpreter's own loop.
TEST(WasmFuzz, GeneratedModulesRunAlikeWithAndWithoutTheMeter) {
  const auto& modules = generated_modules();
  if (modules.empty()) {
    GTEST_SKIP() << "wasm-opt (binaryen) is not installed";
  }
  int compared = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const Generated& m = modules[i];
    auto metered = plugin_engine().compile(m.bytes);
    ASSERT_TRUE(metered) << "module " << i << ": " << metered.error().text();
    Error error;
    auto plain = backend::compile_unmetered(m.bytes.data(), m.bytes.size(), error);
    ASSERT_TRUE(plain) << "module " << i << ": " << error.text();
    if (m.simd) {
      continue;
    }
    std::vector<std::uint64_t> metered_log, plain_log;
    Store metered_store, plain_store;
    define_loggers(metered_store, metered_log);
    define_loggers(plain_store, plain_log);
    auto a = metered_store.instantiate(*metered);
    auto b = plain_store.instantiate(CompiledModule(plain));
    ASSERT_EQ(a.has_value(), b.has_value()) << "module " << i;
    if (!a) {
      EXPECT_EQ(instantiate_failure_text(a.error()), instantiate_failure_text(b.error())) << "module " << i;
      continue;
    }
    EXPECT_EQ(run_generated(*a), run_generated(*b)) << "module " << i;
    EXPECT_EQ(metered_log, plain_log) << "module " << i;
    EXPECT_LT(a->fuel_remaining(), kDefaultFuel) << "module " << i;
    ++compared;
  }
  EXPECT_GE(compared, 8);
}

// Damaged modules must be refused or run within their limits, never crash the program, and a
// module that passes validation is refused afterwards only for what the interpreter's reader lets
// through. Seeded, so a failure repeats; KOVRA_WASM_FUZZ_SECONDS runs it longer.
TEST(WasmFuzz, DamagedModulesAreRefusedOrRunWithinTheirLimits) {
  const char* seeds[] = {"simd",     "grow_memory", "grow_table", "recursion",  "realloc",
                         "indirect", "endless",     "host_types", "start_trap", "unreachable",
                         "checksum", "calls",       "transform"};
  const char* seconds_env = std::getenv("KOVRA_WASM_FUZZ_SECONDS");
  const auto budget = std::chrono::duration<double>(seconds_env != nullptr ? std::atof(seconds_env) : 2.0);
  std::mt19937 random(20261218);
  std::vector<std::uint64_t> log;
  Store store;
  store.set_fuel(2'000'000);
  store.define<std::uint32_t()>("kovra", "text",
                                [](Caller&) -> std::expected<std::uint32_t, Error> { return 0; });
  store.define<double(std::int32_t, std::uint64_t, float, double)>(
      "kovra", "mix",
      [](Caller&, std::int32_t, std::uint64_t, float, double) -> std::expected<double, Error> { return 0; });
  store.define<std::uint32_t(std::uint32_t)>(
      "kovra", "next", [](Caller&, std::uint32_t x) -> std::expected<std::uint32_t, Error> { return x + 1; });
  define_loggers(store, log);
  std::vector<std::vector<std::uint8_t>> modules;
  for (const char* seed : seeds) {
    modules.push_back(fixture(seed));
  }
  for (const Generated& m : generated_modules()) {
    modules.push_back(m.bytes);
  }
  const auto begin = std::chrono::steady_clock::now();
  int runs = 0;
  while (std::chrono::steady_clock::now() - begin < budget) {
    std::vector<std::uint8_t> bytes = modules[random() % modules.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
      case 0:
        bytes[at] = static_cast<std::uint8_t>(random());
        break;
      case 1:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        break;
      }
    }
    auto module = plugin_engine().compile(bytes);
    if (!module) {
      const std::string text = module.error().text();
      // The engine's walk refuses the malformed bodies and expressions the interpreter's reader
      // lets through (see RefusesWhatTheInterpretersReaderLetsThrough); any other refusal of it
      // is the walk's fault.
      const bool walk_refused = text.starts_with("modul nelze přečíst") &&
                                text != "modul nelze přečíst: kód za koncem těla funkce" &&
                                text != "modul nelze přečíst: tělo funkce nekončí instrukcí end" &&
                                text != "modul nelze přečíst: výraz nekončí instrukcí end";
      EXPECT_FALSE(walk_refused) << text << "; the damaged module as hex: " << hex(bytes);
      continue;
    }
    auto instance = store.instantiate(*module);
    if (!instance) {
      continue;
    }
    for (const char* name :
         {"run", "from_table", "from_code", "grow_and_carry_on", "size", "hashMemory", "func", "func_0",
          "func_1", "func_0_invoker", "func_1_invoker", "func_2_invoker"}) {
      (void)instance->call(name, {});
    }
    for (const char* name : {"grow", "depth", "checksum", "fib", "host_calls", "transform"}) {
      (void)instance->call(name, {Value::i32(static_cast<std::uint32_t>(random() % 200))});
    }
    log.clear();
    ++runs;
  }
  EXPECT_GT(runs, 0);
}

} // namespace
} // namespace kovra::wasm
