// The engine's plugin host over the process-wide registry.

#include "kovra-plugin/src/host/plugin_host_impl.hpp"

#include <string>
#include <utility>
#include <vector>

#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-plugin/src/host/run.hpp"

namespace kovra::plugin {

namespace {

// An exact solid a run handed out, on its way to becoming a body of the step.
struct RunSolid final : doc::PluginSolid {
  // Takes over the handle; build_run moves each shape of the run in here.
  explicit RunSolid(occt::ShapeHandle s) : shape(std::move(s)) {}
  // make_body moves this out, so one solid can become a body once.
  occt::ShapeHandle shape;
};

// Adapts the registry to the engine's interface. The engine holds plugins by their doc base type,
// and the calls that need the manifest, folder or cached module cast back to the registry's own
// type.
class RegistryPluginHost final : public eval::PluginHost {
public:
  RegistryPluginHost(std::shared_ptr<const PluginRegistry> registry, RunEnvironment env)
      : registry_(std::move(registry)), env_(std::move(env)) {
    // Goes through the member because the parameter was already moved from. Each pointer converts
    // to the base type and shares ownership with the registry.
    for (const auto& p : registry_->plugins)
      installed_.push_back(p);
  }

  std::vector<std::shared_ptr<const doc::LoadedPlugin>> installed_plugins() const override {
    return installed_;
  }

  std::expected<doc::PluginRunResult, std::string> build_run(const doc::LoadedPlugin& plugin,
                                                             const doc::PluginArgs& args) override {
    // Every plugin this host hands out is one of the registry's.
    auto run = eval_plugin_step_part(static_cast<const LoadedPlugin&>(plugin), args, env_);
    if (!run)
      return std::unexpected(std::move(run.error()));
    doc::PluginRunResult out;
    // The solids keep the order in which the run produced its bodies.
    for (occt::ShapeHandle& shape : run->bodies)
      out.solids.push_back(std::make_unique<RunSolid>(std::move(shape)));
    out.warnings = std::move(run->warnings);
    return out;
  }

  std::expected<doc::CBody, std::string> make_body(double tolerance, doc::StepId step, std::uint32_t index,
                                                   std::string name,
                                                   std::unique_ptr<doc::PluginSolid> solid) override {
    // The cast gives null for a null solid and for one of another class, so both end in the error
    // below, as does an empty shape.
    auto* run_solid = dynamic_cast<RunSolid*>(solid.get());
    if (!run_solid || !run_solid->shape)
      return std::unexpected(std::string("těleso pluginu nejde převzít"));
    // The names are computed from the shape before the next statement moves it away; swapping the
    // two would name an emptied handle.
    auto elements = std::make_shared<const doc::ElementMap>(
        eval::name_counted_elements(run_solid->shape, step, "plugin"));
    return eval::new_exact_body_from_shape(tolerance, std::move(run_solid->shape), doc::BodyId{step, index},
                                           std::move(name), std::move(elements));
  }

  // The plugin must come from this host's registry, since the static_cast checks nothing. The
  // result is cached in the plugin itself.
  std::uint64_t fingerprint(const doc::LoadedPlugin& plugin) override {
    return plugin_fingerprint_part(static_cast<const LoadedPlugin&>(plugin));
  }

private:
  // Keeps the registry alive for as long as the host exists.
  std::shared_ptr<const PluginRegistry> registry_;
  std::vector<std::shared_ptr<const doc::LoadedPlugin>> installed_;
  RunEnvironment env_;
};

} // namespace

std::shared_ptr<eval::PluginHost> registry_plugin_host(std::shared_ptr<const PluginRegistry> registry,
                                                       RunEnvironment env) {
  return std::make_shared<RegistryPluginHost>(std::move(registry), std::move(env));
}

} // namespace kovra::plugin
