#pragma once

// What the engine needs of the plugin subsystem: the document's plugin step services and the
// fingerprint of an installed plugin. The engine knows only this interface; the program installs
// the plugin runtime's host at start. Until it does (and in a process that never does), the
// engine's host has no plugins installed, so a plugin step evaluates to its "not installed"
// warning.

#include <cstdint>
#include <memory>
#include <string_view>

#include "kovra-doc/src/plugin_step.hpp"

namespace kovra::eval {

using doc::kMissingPluginFingerprint;

class PluginHost : public doc::PluginServices {
public:
  // The plugin's fingerprint, computed once per loaded plugin and kept by the host.
  [[nodiscard]] virtual std::uint64_t fingerprint(const doc::LoadedPlugin& plugin) = 0;
};

// The host of a process without a plugin runtime: nothing installed.
[[nodiscard]] std::shared_ptr<PluginHost> no_plugins_host();

// The host evaluators made from now on use when they are not given one; null puts back
// no_plugins_host(). Evaluators made before keep the host they were made with.
void install_plugin_host(std::shared_ptr<PluginHost> host);
[[nodiscard]] std::shared_ptr<PluginHost> installed_plugin_host();

// 0 for a step that is not a plugin step; the plugin's fingerprint, or
// kMissingPluginFingerprint when no installed plugin has the step's id.
[[nodiscard]] std::uint64_t plugin_step_fingerprint(PluginHost& host, const doc::StepKind& kind);

} // namespace kovra::eval
