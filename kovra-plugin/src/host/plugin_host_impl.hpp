#pragma once

// The plugin runtime as the evaluation engine sees it: the installed plugins of the registry,
// their content hashes as step fingerprints, and plugin runs whose solids become the step's
// bodies. The program installs it at start (eval::install_plugin_host).

#include <memory>

#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-plugin/src/host/host_geometry.hpp"
#include "kovra-plugin/src/host/registry.hpp"

namespace kovra::plugin {

// The engine's host over `registry`; runs are set up with `env` (the program passes none).
[[nodiscard]] std::shared_ptr<eval::PluginHost>
registry_plugin_host(std::shared_ptr<const PluginRegistry> registry, RunEnvironment env = {});

} // namespace kovra::plugin
