#pragma once

// The loft tool: a solid through two or more sections (sketch profiles, planar faces or points)
// in pick order, optionally along a centre line, with free or directed ends, open or closed,
// combined with target bodies. The tool only builds the `loft` step; the evaluation decides
// whether the sections can be lofted. It reopens stored lofts; sections it cannot show as picks
// keep their places in the list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::model {

// Slots, in the order the command and the edit handler make them.
inline constexpr std::size_t kLoftSectionSlot = 0;
inline constexpr std::size_t kLoftCenterlineSlot = 1;
inline constexpr std::size_t kLoftTargetSlot = 2;

class LoftTool final : public Tool {
public:
  // Sections of the edited step that are not picks, each with its index in the stored list.
  std::vector<std::pair<std::size_t, doc::LoftSection>> carried_sections;
  ui::ValueField start_weight{"Váha začátku", "1", doc::Unit::none};
  ui::ValueField end_weight{"Váha konce", "1", doc::Unit::none};
  std::optional<std::pair<std::uint64_t, doc::Loft>> editing;
  bool start_direction = false; // "Směr"; "Volné" otherwise
  bool end_direction = false;
  bool centerline = false; // "Středová čára"; "Žádné" otherwise
  bool closed = false;
  doc::Operation operation = doc::Operation::new_body;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The three slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> loft_slots();

void loft_command(App& app);
[[nodiscard]] bool loft_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
