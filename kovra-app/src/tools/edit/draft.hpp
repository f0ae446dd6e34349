#pragma once

// The draft tool: faces tilted by an angle measured from a fixed plane that gives the pull
// direction, on one side, two sides with their own angles, or symmetrically; the direction can be
// flipped. The tool builds the `draft` step; the evaluation tilts the faces. It reopens stored
// `draft` steps whose plane it can show.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"

namespace kovra::app::tools::edit {

class DraftTool final : public Tool {
public:
  EditedStep editing;
  ui::ValueField angle{"Úhel", "5 deg", doc::Unit::deg};
  ui::ValueField angle2{"Úhel 2", "5 deg", doc::Unit::deg};
  bool flip = false;
  doc::DraftSides sides = doc::DraftSides::one;
  std::uint8_t plane_choice = 0; // the picked plane, or an origin plane

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The slots "Pevná rovina (směr tahu)" (one face or construction or origin element) and "Plochy"
// (faces, several).
[[nodiscard]] std::vector<ToolInput> draft_slots();
void draft_command(App& app);
// Reopens a stored draft step; false when its plane cannot be shown (the step-parameter editor
// opens it then), for any other step or in the demo document.
[[nodiscard]] bool draft_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
