#pragma once

// The generic step editor: for a step kind without an editing tool of its own (or whose editor
// declines the step), the editable numbers of the step as labelled value rows; committing writes
// the texts into a copy of the step, which replaces it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app {

// One editable number of a step: its row label and the expression text it edits inside the kind.
struct StepValueItem {
  std::string label;
  doc::ExprText* expr = nullptr;
};

// The items of the kind in row order, empty for kinds without editable numbers. The pointers are
// valid while the kind lives unchanged.
[[nodiscard]] std::vector<StepValueItem> step_value_field_labels(doc::StepKind& kind);

// The painted icon of the editor when the registry has no edit entry for the step's kind.
inline constexpr std::uint8_t kStepValueFallbackIcon = 70;

class StepValueTool final : public Tool {
public:
  StepValueTool(std::uint64_t step, doc::StepKind kind, std::string name, std::string_view icon,
                std::uint8_t painted_icon);

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;

  [[nodiscard]] std::uint64_t step() const noexcept { return step_; }
  [[nodiscard]] std::string_view icon() const noexcept { return icon_; }
  [[nodiscard]] std::vector<ui::ValueField>& rows() noexcept { return rows_; }
  [[nodiscard]] const std::vector<ui::ValueField>& rows() const noexcept { return rows_; }

private:
  std::uint64_t step_;
  doc::StepKind kind_;
  std::string name_;
  std::string_view icon_;
  std::uint8_t painted_icon_;
  std::vector<ui::ValueField> rows_;
};

// Opens the editor for the step with that id of the active real document; nothing on the demo
// document or for an id it does not hold.
void open_step_value_tool(App& app, std::uint64_t step);

} // namespace kovra::app
