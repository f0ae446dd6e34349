#pragma once

// The physical material tool ("Fyzikální materiál"): one of the eight material presets for the
// picked bodies. The density drives mass and centre of mass; the material's look shows unless the
// body has an appearance of its own. Previewed on the picks while open; confirming writes the
// recipe's `materials` in one undoable change, no timeline step.

#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app::tools::edit {

// The density as the list shows it: two decimals with a decimal comma, then " g/cm3".
[[nodiscard]] std::string material_density_hint(const doc::MaterialPreset& material);

class PhysicalMaterialTool final : public Tool {
public:
  explicit PhysicalMaterialTool(std::string material) : material(std::move(material)) {}

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  void finish(App& app, bool commit) override;

  std::vector<doc::BodyId> bodies;
  std::string material;
};

void physical_material_command(App& app);

} // namespace kovra::app::tools::edit
