#pragma once

// The offset-face tool: picked faces of solid bodies moved along their normals by a distance,
// one `offset_face` step. It also serves press/pull when that context command finds nothing more
// specific under the first selected item; the mode only changes the title. The tool builds the
// step; the evaluation moves the faces and heals the solid. One drag handle sits on the first
// face along its normal.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

class PressPullTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::ValueField distance{"Vzdálenost", "5 mm", doc::Unit::mm};
  bool press_pull = false;

  explicit PressPullTool(bool press_pull_mode) : press_pull(press_pull_mode) {}

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  [[nodiscard]] ValueAnchor value_anchor(std::span<const ToolInput> inputs) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The one input slot "Plochy" (faces, several).
[[nodiscard]] ToolInput offset_face_slot();

// Refuses the demo document with the mode's word, else starts the tool with its defaults; the
// selected faces go into the slot.
void offset_face_tool_start(App& app, bool press_pull);
// The offset_face command.
void offset_face_command(App& app);
// Reopens a stored offset_face step; false in the demo document or for any other step.
[[nodiscard]] bool press_pull_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
