#pragma once

// The extrude tool: a profile (sketch regions, a whole sketch or a planar face) pushed along its
// normal by a distance, up to a face or plane, or through everything; to one side, symmetrically
// or to two sides; tapered and offset; combined with target bodies. The tool only builds the
// `extrude` step; the evaluation makes the solid. It reopens stored extrusions for editing and
// offers one drag handle along the profile normal.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the command and the edit handler make them.
inline constexpr std::size_t kExtrudeProfileSlot = 0;
inline constexpr std::size_t kExtrudeTargetSlot = 1;
inline constexpr std::size_t kExtrudeObjectSlot = 2;
inline constexpr std::size_t kExtrudeObject2Slot = 3;

class ExtrudeTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::ValueField distance;
  ui::ValueField distance2{"Vzdálenost 2", "10 mm", doc::Unit::mm};
  ui::ValueField taper{"Zkosení", "0 deg", doc::Unit::deg};
  ui::ValueField start_offset{"Posunutí začátku", "0 mm", doc::Unit::mm};
  ui::ExtrudeDirectionChoice direction = ui::ExtrudeDirectionChoice::one_side;
  ui::ExtentChoice extent = ui::ExtentChoice::distance;
  ui::ExtentChoice extent2 = ui::ExtentChoice::distance;
  doc::Operation operation = doc::Operation::new_body;

  ExtrudeTool(std::string distance_text, doc::Operation op);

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

[[nodiscard]] std::unique_ptr<ExtrudeTool> extrude_tool_new(std::string distance_text, doc::Operation op);
// The four slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> extrude_slots();

void extrude_command(App& app);
[[nodiscard]] bool extrude_edit_handler(App& app, std::uint64_t step);
// Swaps the running session's tool for a new one with the distance; the slots, the active slot
// and the preview stay, the old tool ends without its finish. Nothing without a session.
void extrude_tool_with_distance(App& app, std::string distance_text, doc::Operation op);

} // namespace kovra::app::tools::model
