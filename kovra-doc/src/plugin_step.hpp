#pragma once

// A plugin's description as the document sees it (manifest, parameter definitions, version
// texts), and the evaluation of a plugin step: the installed plugin is found by id, its versions
// compared, its parameters evaluated in their units and checked, the plugin run and its solids
// turned into the step's bodies. The plugin subsystem (registry, run) and the engine's body
// making are reached through PluginServices.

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

// The command group a plugin's command is listed in.
enum class PluginGroup : std::uint8_t { create, modify, construct, inspect, insert };

// One parameter of a plugin step, as its manifest declares it.
struct ParamDef {
  std::string id;
  std::string label;
  ParamKind kind = ParamKind::number;
  std::string default_expr; // the manifest's "default"
  std::optional<double> min;
  std::optional<double> max;
  std::string help{};
  bool operator==(const ParamDef&) const = default;
};

// A plugin's description, read from its "plugin.toml" and kept as written.
struct Manifest {
  std::string id;
  std::string version;
  std::string name{};
  std::string description{};
  std::string api{};
  PluginGroup group = PluginGroup::create;
  std::optional<std::string> icon{}; // relative to the plugin folder
  std::string wasm = "plugin.wasm";  // relative to the plugin folder
  std::vector<ParamDef> param{};     // in file order, the order of a step's values
  bool operator==(const Manifest&) const = default;
};

// The fingerprint of a plugin step whose plugin is not installed. No plugin's content hash equals
// it, nor 0 (the fingerprint of a step that is not a plugin step).
inline constexpr std::uint64_t kMissingPluginFingerprint = 0x63687962695f706cULL;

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

using PluginVersion = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// (major, minor, patch) of a plugin version text, or none. White space at both ends is dropped;
// the rest is one to three parts split at ".", each an optional "+" and ASCII digits that fit 64
// bits unsigned (leading zeros allowed); a missing minor or patch is 0. So " 1.2 " is 1.2.0 and
// "01.+2.3" is 1.2.3, while "1.", "-1", "v1", "1.0.0-beta" and "1.2.3.4" are no versions.
// Versions order as their triples.
[[nodiscard]] std::optional<PluginVersion> parse_version(std::string_view text);

// The unit a parameter's expression is read in: millimetres for a length, degrees for an angle,
// none for the others.
[[nodiscard]] Unit plugin_param_unit(ParamKind kind) noexcept;

// The value as the definition's kind takes it (rounded, made 0 or 1), checked against the
// bounds; or the error text.
[[nodiscard]] std::expected<double, std::string> plugin_param_check_value(const ParamDef& def, double value);

[[nodiscard]] std::expected<COutPtr, std::string>
eval_plugin_step(PluginServices& services, double tolerance, const EvalContext& ctx, const PluginStep& step);

} // namespace kovra::doc
