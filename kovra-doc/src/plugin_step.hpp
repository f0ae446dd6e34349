#pragma once

// Evaluation of a plugin step: the installed plugin is found by id, its versions compared, its
// parameters evaluated in their units and checked, the plugin run and its solids turned into
// the step's bodies. The plugin subsystem (registry, run) and the engine's body making are
// reached through PluginServices.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::doc {

// `boolean` is the kind written "bool" in a manifest.
enum class ParamKind : std::uint8_t { length, angle, number, integer, boolean };

struct ParamDef {
  std::string id;
  std::string label;
  ParamKind kind = ParamKind::number;
  std::string default_expr; // the manifest's "default"
  std::optional<double> min;
  std::optional<double> max;
};

struct Manifest {
  std::string id;
  std::string version;
  std::vector<ParamDef> param;
};

// An installed plugin as the document model sees it.
struct LoadedPlugin {
  Manifest manifest;
};

// An exact solid returned by a plugin run; opaque here.
struct PluginSolid {
  virtual ~PluginSolid() = default;
};

struct PluginRunResult {
  std::vector<std::unique_ptr<PluginSolid>> solids; // in the order the plugin produced them
  std::vector<std::string> warnings;
};

using PluginArgs = std::vector<std::pair<std::string, double>>;

// What plugin step evaluation needs of the plugin subsystem and of the evaluation engine.
class PluginServices {
public:
  virtual ~PluginServices() = default;
  // The installed plugins of the process-wide registry.
  [[nodiscard]] virtual std::vector<std::shared_ptr<const LoadedPlugin>> installed_plugins() const = 0;
  // Runs the plugin's build with the arguments on the calling thread.
  [[nodiscard]] virtual std::expected<PluginRunResult, std::string> build_run(const LoadedPlugin& plugin,
                                                                              const PluginArgs& args) = 0;
  // Names the fresh solid's elements (origin the step, role prefix "plugin") and makes it a body
  // keyed (step, index); or the error text about the solid.
  [[nodiscard]] virtual std::expected<CBody, std::string> make_body(double tolerance, StepId step,
                                                                    std::uint32_t index, std::string name,
                                                                    std::unique_ptr<PluginSolid> solid) = 0;
};

// The first installed plugin whose manifest id equals `id`, or null.
[[nodiscard]] std::shared_ptr<const LoadedPlugin>
plugin_by_id(const std::vector<std::shared_ptr<const LoadedPlugin>>& plugins, std::string_view id);

// (major, minor, patch) of a version text such as " 1.2.0 ", or none.
[[nodiscard]] std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
parse_plugin_version(std::string_view text);

// The value as the definition's kind takes it (rounded, made 0 or 1), checked against the
// bounds; or the error text.
[[nodiscard]] std::expected<double, std::string> plugin_param_check_value(const ParamDef& def, double value);

[[nodiscard]] std::expected<COutPtr, std::string>
eval_plugin_step(PluginServices& services, double tolerance, const EvalContext& ctx, const PluginStep& step);

} // namespace kovra::doc
