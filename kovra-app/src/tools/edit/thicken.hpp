#pragma once

// The thicken tool: picked faces grown into a solid of a thickness, to one side or about the
// faces, as a new body or joined with, cut from or intersected with target bodies. The tool builds
// the `thicken` step; the evaluation makes the solid. It reopens stored `thicken` steps.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"

namespace kovra::app::tools::edit {

class ThickenTool final : public Tool {
public:
  EditedStep editing;
  ui::ValueField thickness{"Tloušťka", "2 mm", doc::Unit::mm};
  bool symmetric = false;
  doc::Operation operation = doc::Operation::new_body;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The slots "Plochy" (faces, several) and "Cílová tělesa" (bodies, several).
[[nodiscard]] std::vector<ToolInput> thicken_slots();
void thicken_command(App& app);
// Reopens a stored thicken step; false in the demo document or for any other step.
[[nodiscard]] bool thicken_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
