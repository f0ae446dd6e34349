// The plugin host of a process without a plugin runtime, the host the program installs, and
// plugin step fingerprints.

#include "kovra-eval/src/lib/plugin_host.hpp"

#include <mutex>
#include <string>
#include <variant>

namespace kovra::eval {

namespace {

class NoPluginsHost final : public PluginHost {
public:
  std::vector<std::shared_ptr<const doc::LoadedPlugin>> installed_plugins() const override { return {}; }
  std::expected<doc::PluginRunResult, std::string> build_run(const doc::LoadedPlugin& plugin,
                                                             const doc::PluginArgs&) override {
    return std::unexpected("plugin " + plugin.manifest.id + " nejde spustit");
  }
  std::expected<doc::CBody, std::string> make_body(double, doc::StepId, std::uint32_t, std::string,
                                                   std::unique_ptr<doc::PluginSolid>) override {
    return std::unexpected(std::string("těleso pluginu nejde převzít"));
  }
  std::uint64_t fingerprint(const doc::LoadedPlugin&) override { return kMissingPluginFingerprint; }
};

} // namespace

std::shared_ptr<PluginHost> no_plugins_host() {
  static const std::shared_ptr<PluginHost> host = std::make_shared<NoPluginsHost>();
  return host;
}

namespace {

std::mutex g_installed_mutex;
std::shared_ptr<PluginHost> g_installed;

} // namespace

void install_plugin_host(std::shared_ptr<PluginHost> host) {
  std::lock_guard lock(g_installed_mutex);
  g_installed = std::move(host);
}

std::shared_ptr<PluginHost> installed_plugin_host() {
  std::lock_guard lock(g_installed_mutex);
  return g_installed ? g_installed : no_plugins_host();
}

std::uint64_t plugin_step_fingerprint(PluginHost& host, const doc::StepKind& kind) {
  const auto* step = std::get_if<doc::PluginStep>(&kind);
  if (!step)
    return 0;
  const auto plugin = doc::plugin_by_id(host.installed_plugins(), step->id);
  return plugin ? host.fingerprint(*plugin) : kMissingPluginFingerprint;
}

} // namespace kovra::eval
