#pragma once

// The generic step editor: for a step kind without an editing tool of its own (or whose editor
// declines the step), the step's name, its suppression and its editable numbers as labelled value
// rows. Committing writes the texts into a copy of the step, which replaces it when it differs,
// then renames and suppresses the step; each of the three is its own undo entry.

#include <cstdint>
#include <optional>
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
  // The unit a sketch dimension is stored in; none for the numbers of other kinds.
  std::optional<doc::Unit> unit;
};

// The items of the kind in row order, empty for kinds without editable numbers. The pointers are
// valid while the kind lives unchanged.
[[nodiscard]] std::vector<StepValueItem> step_value_field_labels(doc::StepKind& kind);

// The unit a row edits its number in: degrees for an angle dimension and for labels beginning
// "Úhel", millimetres (shown in the document unit) otherwise.
[[nodiscard]] doc::Unit step_value_row_unit(const StepValueItem& item);

// The painted icon of the editor when no command has the step's type tag as its id.
inline constexpr std::uint8_t kStepValueFallbackIcon = 70;

class StepValueTool final : public Tool {
public:
  // `command` and `painted_icon` are what `id` answers.
  StepValueTool(std::uint64_t step, doc::StepKind kind, std::string name, std::string_view command,
                std::uint8_t painted_icon, bool suppressed = false);

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  // After a commit: the rename, then the suppression; a refusal is a status warning.
  void finish(App& app, bool commit) override;

  [[nodiscard]] std::uint64_t step() const noexcept { return step_; }
  [[nodiscard]] std::vector<ui::ValueField>& rows() noexcept { return rows_; }
  [[nodiscard]] const std::vector<ui::ValueField>& rows() const noexcept { return rows_; }
  [[nodiscard]] std::string& name_edit() noexcept { return name_edit_; }
  [[nodiscard]] bool& suppressed_edit() noexcept { return suppressed_edit_; }

private:
  std::uint64_t step_;
  doc::StepKind kind_;
  std::string name_; // as it was when the editor opened: the title keeps it
  std::string name_edit_;
  std::string_view command_;
  std::uint8_t painted_icon_;
  bool suppressed_;
  bool suppressed_edit_;
  std::vector<ui::ValueField> rows_;
};

// Opens the editor for the step with that id of the active real document; nothing on the demo
// document or for an id it does not hold.
void open_step_value_tool(App& app, std::uint64_t step);

} // namespace kovra::app
