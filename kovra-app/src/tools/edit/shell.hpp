#pragma once

// The shell tool: solids hollowed to a wall inside, outside or on both sides, opened at the
// picked faces; a picked body is hollowed closed. Faces and bodies share one slot and the step
// keeps both lists; the evaluation makes the walls. It reopens stored `shell` steps, carrying the
// faces that no longer exist.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"

namespace kovra::app::tools::edit {

class ShellTool final : public Tool {
public:
  EditedStep editing;
  ui::ValueField inside{"Tloušťka dovnitř", "2 mm", doc::Unit::mm};
  ui::ValueField outside{"Tloušťka ven", "2 mm", doc::Unit::mm};
  bool rounded = false;
  doc::ShellDirection direction = doc::ShellDirection::inside;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The one slot "Plochy k odebrání nebo těleso" (faces and bodies, several).
[[nodiscard]] ToolInput shell_slot();
// The shell command: refuses the demo document, else the tool with its defaults; the selection
// fills the slot.
void shell_command(App& app);
// Reopens a stored shell step; false in the demo document or for any other step.
[[nodiscard]] bool shell_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
