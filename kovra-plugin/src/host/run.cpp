// Running a plugin's build in the sandbox and turning its answer into bodies or an error text.

#include "kovra-plugin/src/host/run.hpp"

#include <algorithm>

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kovra-occt/src/cancel.hpp"
#include "kovra-plugin/src/component/core_to_component.hpp"
#include "kovra-plugin/src/component/instantiate.hpp"

namespace kovra::plugin {

namespace {

std::atomic<std::uint64_t> g_runs{0};

} // namespace

CompileOutcome compile_plugin_once(const LoadedPlugin& plugin) {
  const ModuleRead& module = plugin_module(plugin);
  if (!module.bytes)
    return std::unexpected(module.bytes.error());
  auto loaded = component::load_plugin_component(*module.bytes);
  if (!loaded)
    return std::unexpected(std::move(loaded.error()));
  return std::make_shared<const component::CompiledComponent>(std::move(*loaded));
}

std::expected<PluginRunOutput, std::string> run_plugin(const component::CompiledComponent& compiled,
                                                       std::string_view plugin_id,
                                                       const doc::PluginArgs& params,
                                                       const RunEnvironment& env) {
  g_runs.fetch_add(1, std::memory_order_relaxed);
  // Declared before the instance: the store goes first, and the bodies, those not handed out,
  // go with the state when this function returns.
  PluginHostState state{std::string(plugin_id), env};
  // The recompute's cancel flag, which the evaluator lends the kernel around every step: a
  // cancelled recompute stops the plugin's own code as it stops the kernel work it started.
  state.limits.cancel = occt::occt_cancel_flag_get();
  std::vector<std::uint32_t> indices;
  std::uint64_t fuel_used = 0;
  {
    auto instance =
        component::instantiate_plugin(compiled, component::geometry_adapters(state), state.limits);
    if (!instance)
      return std::unexpected(wasm::instantiate_failure_text(instance.error()));
    std::vector<component::Param> args;
    args.reserve(params.size());
    for (const auto& [name, value] : params)
      args.push_back({name, value});
    auto answer = component::call_build(*instance, args);
    if (!answer) {
      wasm::Error error = std::move(answer.error());
      if (instance->fuel_remaining() == 0)
        error.stop = wasm::Stop::OutOfFuel;
      return std::unexpected(wasm::call_failure_text(error));
    }
    if (!*answer)
      return std::unexpected("plugin: " + answer->error());
    indices = std::move(**answer);
    fuel_used = env.fuel - std::min(env.fuel, instance->fuel_remaining());
  }
  PluginRunOutput out;
  for (std::uint32_t index : indices) {
    if (index >= state.bodies.size())
      return std::unexpected(fmt::format("plugin vrátil neexistující těleso {}", index));
    if (!state.bodies[index])
      return std::unexpected(fmt::format("plugin vrátil těleso {} víckrát", index));
    out.bodies.push_back(std::move(state.bodies[index]));
  }
  if (out.bodies.empty())
    return std::unexpected(std::string("plugin nevrátil žádné těleso"));
  out.warnings = std::move(state.warnings);
  out.fuel_used = fuel_used;
  return out;
}

std::expected<PluginRunOutput, std::string>
eval_plugin_step_part(const LoadedPlugin& plugin, const doc::PluginArgs& params, const RunEnvironment& env) {
  const CompileOutcome& compiled = plugin.compiled.get([&] { return compile_plugin_once(plugin); });
  if (!compiled)
    return std::unexpected(compiled.error());
  return run_plugin(**compiled, plugin.manifest.id, params, env);
}

std::uint64_t plugin_runs_started() noexcept {
  return g_runs.load(std::memory_order_relaxed);
}

} // namespace kovra::plugin
