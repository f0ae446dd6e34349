#pragma once

// The tool of a plugin command: one row per parameter of the plugin's manifest (value rows in
// millimetres, degrees or without a unit, a check box for a yes/no parameter, the parameter's help
// under its row) and a build that checks every value as the step's evaluation will and makes the
// plugin step. It has no picks; it reopens stored plugin steps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/plugin_step.hpp"

namespace kovra::app::tools::plugins {

class PluginTool final : public Tool {
public:
  // A new step from the manifest's defaults, or the stored step's values by name (defaults where
  // it has none); a stored parameter the manifest no longer declares gets no field.
  PluginTool(doc::Manifest manifest, std::optional<std::pair<std::uint64_t, doc::PluginStep>> editing);

  doc::Manifest manifest;
  std::vector<ui::ValueField> fields; // one per manifest parameter, in its order
  std::optional<std::pair<std::uint64_t, doc::PluginStep>> editing;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;

private:
  std::string icon_command_; // the command id when the plugin has an icon, else empty
};

} // namespace kovra::app::tools::plugins
