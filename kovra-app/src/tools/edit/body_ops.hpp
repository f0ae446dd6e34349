#pragma once

// Tools that work on whole bodies by their ids: splitting a body by a plane, a face or another
// body, combining a target with tool bodies (join, cut, intersect), and deleting bodies. Each only
// builds its step (`split_body`, `combine`, `delete`); the evaluation does the cutting.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::edit {

// Split body ------------------------------------------------------------------------------------

inline constexpr std::size_t kSplitBodySlot = 0;
inline constexpr std::size_t kSplitToolSlot = 1;

class SplitBodyTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::SplitKindChoice kind = ui::SplitKindChoice::selected;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] std::vector<ToolInput> split_body_slots();
void split_body_command(App& app);
[[nodiscard]] bool split_body_edit_handler(App& app, std::uint64_t step);

// Combine ---------------------------------------------------------------------------------------

inline constexpr std::size_t kCombineTargetSlot = 0;
inline constexpr std::size_t kCombineToolsSlot = 1;

class CombineTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  doc::CombineOperation operation = doc::CombineOperation::join;
  bool keep_tools = false;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] std::vector<ToolInput> combine_slots();
void combine_command(App& app);
[[nodiscard]] bool combine_edit_handler(App& app, std::uint64_t step);

// Delete ----------------------------------------------------------------------------------------

// No options and no editing: a stored `delete` step opens in the step-parameter editor.
class DeleteBodiesTool final : public Tool {
public:
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] std::vector<ToolInput> delete_bodies_slots();
void delete_bodies_command(App& app);

// One body pick per body of the list, in order.
[[nodiscard]] std::vector<SelectionItem> body_picks(std::span<const doc::BodyId> bodies);
// `keep_stored_refs` for one reference.
void keep_stored_ref(doc::TopoRef& built, const doc::TopoRef& stored);

// The step with that id of the real document's working recipe; none in the demo document.
[[nodiscard]] const doc::Step* real_step_by_id(const App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
