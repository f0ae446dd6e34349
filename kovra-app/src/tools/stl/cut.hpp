#pragma once

// The cut tool of mesh bodies: a mesh body cut by a second body, the shape (exact or mesh),
// either split along the shape's surface or with the part inside the shape removed. It builds
// and reopens `stl_cut` steps; the evaluation does the mesh boolean.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::stl {

inline constexpr std::size_t kCutBodySlot = 0;
inline constexpr std::size_t kCutShapeSlot = 1;

class StlCutTool final : public Tool {
public:
  edit::EditedStep editing;
  doc::StlCutMode mode = doc::StlCutMode::split;
  bool keep_tool = false;
  // While set, a shape marked as a hole turns the mode to removing the inside; the first click on
  // a mode button clears it for good, and a reopened step starts without it.
  bool auto_mode = true;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const override;
};

// "Těleso (STL)" and "Tvar", one body each, empty.
[[nodiscard]] std::vector<ToolInput> stl_cut_slots();
void stl_cut_command(App& app);
// Reopens an `stl_cut` step; false in the demo document and for any other step.
[[nodiscard]] bool edit_stl_cut_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::stl
