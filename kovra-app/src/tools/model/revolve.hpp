#pragma once

// The revolve tool: sketch regions (or a whole sketch) swept about an axis by a full turn or by an
// angle, to one side or symmetrically, combined with target bodies. The axis is a picked straight
// edge, construction axis, origin axis or sketch line, an origin axis chosen in the list, or a
// line of the profile's own sketch. The tool only builds the `revolve` step; the evaluation
// makes the solid. It reopens stored revolutions for editing, except those about an explicit axis.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the command and the edit handler make them.
inline constexpr std::size_t kRevolveProfileSlot = 0;
inline constexpr std::size_t kRevolveAxisSlot = 1;
inline constexpr std::size_t kRevolveTargetSlot = 2;

class RevolveTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  ui::RevolveAxisChoice axis;
  ui::ValueField angle{"Úhel", "180 deg", doc::Unit::deg};
  bool full_turn = true;
  bool symmetric = false;
  doc::Operation operation = doc::Operation::new_body;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;

private:
  // Rebuilt every frame from the profile's sketch; the combo's texts point into it.
  ui::RevolveAxisRows axis_rows_;
};

// The three slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> revolve_slots();
// The line entity ids of the evaluated sketch the first profile pick belongs to, in the sketch's
// order; empty in the demo document, without a pick, or for a sketch without a result.
[[nodiscard]] std::vector<std::uint64_t> revolve_profile_sketch_lines(const App& app,
                                                                      std::span<const SelectionItem> profile);

void revolve_command(App& app);
[[nodiscard]] bool revolve_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
