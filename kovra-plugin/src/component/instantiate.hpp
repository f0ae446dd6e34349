#pragma once

// Instantiating a plugin component against the host: every import looked up and its types
// checked against the geometry interface, the `build` export checked, then the component's core
// modules instantiated in one store under the run's limits, linked as the component says.
// Carrying values across (lifting and lowering) is the adapters' work; they are handed in as core
// host functions and see the guest memory and allocation function their canonical options name.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovra-plugin/src/component/reader.hpp"
#include "kovra-plugin/src/wasm/engine.hpp"

namespace kovra::plugin::component {

// At most this many core module instances per plugin; export bags do not count.
inline constexpr std::size_t kMaxModuleInstances = 4;

// The host side of the geometry interface: for each function it defines, by name, the core
// callback of its lowered form. A caller sees the guest memory of the import's options and can
// call "cabi_realloc" when the options name an allocation function.
using HostFunctions = std::vector<std::pair<std::string, wasm::HostCallback>>;
// The same, the callback made for the string encoding the import is lowered with: texts cross
// in whatever encoding the component declares for each function.
using HostAdapter = std::function<wasm::HostCallback(StringEncoding)>;
using HostAdapters = std::vector<std::pair<std::string, HostAdapter>>;

class PluginInstance {
public:
  // The core function `build` is lifted from, called with its core arguments.
  [[nodiscard]] std::expected<std::vector<wasm::Value>, wasm::Error>
  call_build(const std::vector<wasm::Value>& args);
  // Runs `build`'s post-return function, when it has one, on the results of call_build.
  [[nodiscard]] std::expected<void, wasm::Error> post_return(const std::vector<wasm::Value>& results);
  // The guest as `build`'s options name it: its memory and "cabi_realloc".
  wasm::Caller& guest() { return *guest_; }
  StringEncoding encoding() const { return encoding_; }
  std::uint64_t fuel_remaining() const { return store_->fuel_remaining(); }
  std::size_t module_instances() const { return store_->instance_count(); }

private:
  friend std::expected<PluginInstance, wasm::Error>
  instantiate_plugin(const CompiledComponent&, const HostAdapters&, const wasm::RunLimits&);
  std::unique_ptr<wasm::LinkedStore> store_;
  wasm::Caller* guest_ = nullptr;
  wasm::Extern build_;
  std::optional<wasm::Extern> post_return_;
  StringEncoding encoding_ = StringEncoding::Utf8;
};

// The first failure ends it, with its contexts chained; nothing of the component runs before
// its imports and `build` have been checked.
std::expected<PluginInstance, wasm::Error> instantiate_plugin(const CompiledComponent& component,
                                                              const HostFunctions& host,
                                                              const wasm::RunLimits& limits = {});
std::expected<PluginInstance, wasm::Error> instantiate_plugin(const CompiledComponent& component,
                                                              const HostAdapters& host,
                                                              const wasm::RunLimits& limits = {});

} // namespace kovra::plugin::component
