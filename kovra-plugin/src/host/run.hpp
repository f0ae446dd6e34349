#pragma once

// One run of a plugin for one plugin step, and compiling its module once per process. A run is a
// fresh store with a fresh host state: nothing is carried from one run to the next. The bodies
// the plugin names in its answer are handed out; every other body of the run is released on the
// calling thread before the run returns, which is the thread that owns the solids.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-doc/src/plugin_step.hpp"
#include "kovra-occt/src/shape.hpp"
#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/src/host/host_geometry.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::plugin {

struct PluginRunOutput {
  std::vector<occt::ShapeHandle> bodies; // in the order of the indices the plugin returned
  std::vector<std::string> warnings;     // in the order of the `warn` calls
  std::uint64_t fuel_used = 0;           // of the run's budget, by the plugin's own code
};

// The plugin's module compiled from the one read of its file (plugin_module), or the error text:
// "<path>: <system message>", "modul pluginu: ·", "převod na komponentu: ·" or "překlad pluginu: ·".
[[nodiscard]] CompileOutcome compile_plugin_once(const LoadedPlugin& plugin);

// Instantiates the component in a fresh store under the run's limits, calls `build` once with
// `params` and checks its answer. Every failure is the step's Czech error text.
[[nodiscard]] std::expected<PluginRunOutput, std::string>
run_plugin(const component::CompiledComponent& component, std::string_view plugin_id,
           const doc::PluginArgs& params, const RunEnvironment& env = {});

// The registry's step entry: compiles the plugin at its first run (the outcome, a failure too, is
// kept in the plugin for the life of the process) and runs it.
[[nodiscard]] std::expected<PluginRunOutput, std::string>
eval_plugin_step_part(const LoadedPlugin& plugin, const doc::PluginArgs& params,
                      const RunEnvironment& env = {});

// How many runs this process has started (any plugin, any thread): lets a caller tell a step's
// output that came from the cache from one that ran.
[[nodiscard]] std::uint64_t plugin_runs_started() noexcept;

} // namespace kovra::plugin
