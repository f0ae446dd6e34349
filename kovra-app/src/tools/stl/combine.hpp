#pragma once

// Two small tools that put mesh bodies together with other bodies: the group tool, which reopens
// `group` steps (solid bodies merged, hole-marked bodies subtracted from them), and the combine
// tool for meshes, which makes `combine_stl_solid` steps (a target joined with, cut by or
// intersected with tool bodies, at least one of them a mesh). Also the scripted step that puts a
// box over a mesh body and groups it as a hole or cuts the mesh with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app::tools::stl {

inline constexpr std::size_t kGroupSolidsSlot = 0;
inline constexpr std::size_t kGroupHolesSlot = 1;

class GroupTool final : public Tool {
public:
  edit::EditedStep editing;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::optional<std::pair<std::uint64_t, doc::StepKind>> preview_step() const override;
};

// "Plná tělesa" and "Díry", several bodies each, empty.
[[nodiscard]] std::vector<ToolInput> group_slots();
// Reopens a `group` step; false in the demo document and for any other step.
[[nodiscard]] bool edit_group_step(App& app, std::uint64_t step);

inline constexpr std::size_t kStlCombineTargetSlot = 0;
inline constexpr std::size_t kStlCombineToolsSlot = 1;

class StlCombineTool final : public Tool {
public:
  doc::CombineOperation operation = doc::CombineOperation::join;
  bool keep_tools = false;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// "Cíl", one body, and "Nástroje", several, empty.
[[nodiscard]] std::vector<ToolInput> stl_combine_slots();
void combine_stl_solid_command(App& app);

// A box over the mesh body B whose bounding box is (lo, hi): 8 mm wide about B's X centre, 5 mm
// beyond B on both Y sides, from 55 % of B's height to 5 mm above its top. Variant 2 cuts the
// inside out of B with it and opens the cut; variants 0 and 1 mark it as a hole, 1 then groups B
// with it, 0 selects it. The new box step's id, none when the box was not added.
std::optional<std::uint64_t> scenario_box_group_or_stlcut(App& app, int variant, doc::BodyId body,
                                                          const mesh::Vec3& lo, const mesh::Vec3& hi);

} // namespace kovra::app::tools::stl
