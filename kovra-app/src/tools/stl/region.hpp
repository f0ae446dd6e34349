#pragma once

// The region tool of mesh bodies: a plane normal to a coordinate axis cuts the body, and the step
// moves the region on one side of it along the normal (stretching the mesh or cutting and
// shifting it) or turns that region about an axis through the centroid of the cross-section. One
// tool builds and reopens both step kinds and can turn one into the other. The tool computes the
// centroid itself, for the rotation axis and for the handle of the move distance.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::app::tools::stl {

enum class RegionMode : std::uint8_t { move, rotate };

class StlRegionTool final : public Tool {
public:
  // The section of one body at one plane: the key of the last centroid asked for and its answer.
  struct CentroidEntry {
    std::uint64_t step = 0;
    std::uint32_t index = 0;
    std::uint8_t axis = 0;
    std::int64_t position = 0; // the position in millimetres × 1e6, rounded and saturated
    std::optional<mesh::Vec3> centroid;
  };

  edit::EditedStep editing;
  ui::ValueField position{"Poloha roviny", "10 mm", doc::Unit::mm};
  ui::ValueField distance{"Vzdálenost", "5 mm", doc::Unit::mm};
  ui::ValueField angle{"Úhel", "180 deg", doc::Unit::deg};
  std::uint8_t axis = 2; // 0 X, 1 Y, 2 Z
  bool flip = false;     // the normal points along the negative axis
  RegionMode mode = RegionMode::move;
  doc::StlMoveMethod method = doc::StlMoveMethod::warp;
  // Built every frame by the build and the handles; the section does not depend on the normal's
  // sign, so the flip is no part of the key.
  mutable std::optional<CentroidEntry> centroid_cache;
  mutable std::uint64_t centroid_sections = 0; // sections computed (cache misses)

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  [[nodiscard]] HandleInfo handle_info(std::size_t handle) const override;

  // The centroid of the body's cross-section by the tool's plane at the position (mm); none when
  // the plane misses the body.
  [[nodiscard]] std::optional<mesh::Vec3> region_section_centroid(const App& app, doc::BodyId body,
                                                                  double position_mm) const;
};

// A tool with the defaults in the given mode.
[[nodiscard]] std::unique_ptr<StlRegionTool> stl_region_tool_new(RegionMode mode);
// The scripted runs' setter of the axis, the texts of position, distance and angle, and the method.
void stl_region_tool_set_values(StlRegionTool& tool, std::uint8_t axis, std::string_view position,
                                std::string_view distance, std::string_view angle, doc::StlMoveMethod method);
// The one slot "Těleso (STL)", empty.
[[nodiscard]] std::vector<ToolInput> stl_region_slots();

void stl_move_region_command(App& app);
// Reopens a `stl_move_region` or `stl_rotate_region` step; false in the demo document, for any
// other step and for a plane that is not an explicit one along an axis with plain-number normal
// texts (the generic step editor opens then).
[[nodiscard]] bool edit_stl_region_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::stl
