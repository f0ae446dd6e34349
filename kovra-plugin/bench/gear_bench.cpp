// One run of the shipped bevel gear plugin with 24 teeth on the real kernel, split into the time
// of the plugin's own code in the sandbox (the fuel it used at the interpreter's measured rate)
// and the rest, which is the kernel's loft and bore and the crossings between them.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovra-plugin/src/host/registry.hpp"
#include "kovra-plugin/src/host/run.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Gear {
  std::shared_ptr<const kovra::plugin::LoadedPlugin> plugin;
  std::shared_ptr<const kovra::plugin::component::CompiledComponent> compiled;
};

const Gear& gear() {
  static const Gear g = [] {
    const auto registry = kovra::plugin::scan_plugins({KOVRA_SHIPPED_PLUGINS_DIR});
    auto plugin = kovra::plugin::plugin_by_id(registry, "kovra.sikme_kolo");
    if (!plugin)
      throw std::runtime_error("kovra.sikme_kolo is not built in " KOVRA_SHIPPED_PLUGINS_DIR);
    auto compiled = kovra::plugin::compile_plugin_once(*plugin);
    if (!compiled)
      throw std::runtime_error(compiled.error());
    return Gear{plugin, *compiled};
  }();
  return g;
}

// Fuel the interpreter burns per second of a plain loop (the checksum module of the engine's
// tests), measured in this process, so that a run's fuel turns into its time in the sandbox.
double fuel_per_second() {
  static const double rate = [] {
    std::ifstream in(std::string(KOVRA_WAT_DIR) + "/checksum.wasm", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    auto module = kovra::wasm::plugin_engine().compile(bytes);
    if (!module)
      throw std::runtime_error(module.error().text());
    auto instance = kovra::wasm::Store().instantiate(*module);
    if (!instance)
      throw std::runtime_error(instance.error().text());
    const std::uint64_t before = instance->fuel_remaining();
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i)
      if (!instance->call("checksum", {kovra::wasm::Value::i32(20)}))
        throw std::runtime_error("checksum failed");
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(before - instance->fuel_remaining()) / secs;
  }();
  return rate;
}

void BM_GearRun24Teeth(benchmark::State& state) {
  const Gear& g = gear();
  const double rate = fuel_per_second();
  const kovra::doc::PluginArgs args = {{"zuby", 24}, {"modul", 2}, {"sirka", 8}, {"uhel", 45}, {"otvor", 8}};
  double total = 0, sandbox = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto run = kovra::plugin::run_plugin(*g.compiled, g.plugin->manifest.id, args);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run) {
      state.SkipWithError(run.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(run->bodies.data());
    total += secs;
    sandbox += static_cast<double>(run->fuel_used) / rate;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sandbox_ms"] = 1e3 * sandbox / n;
  state.counters["kernel_ms"] = 1e3 * (total - sandbox) / n;
}
BENCHMARK(BM_GearRun24Teeth)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
