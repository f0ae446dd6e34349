#pragma once

// The rib tool: a thin wall grown from the open curves of one sketch until it meets one body
// ("Žebro"), or a network of such walls from a sketch's lines and arcs ("Síť žeber"). Both build
// the same payload under the `rib` or `web` step kind; the walls themselves are the evaluation's.
// The tool reopens stored ribs and webs, and a reopened web stays a web.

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

inline constexpr std::size_t kRibSketchSlot = 0;
inline constexpr std::size_t kRibBodySlot = 1;

class RibTool final : public Tool {
public:
  explicit RibTool(bool web_mode);

  ui::ValueField thickness{"Tloušťka", "2 mm", doc::Unit::mm};
  ui::ValueField depth{"Hloubka", "10 mm", doc::Unit::mm};
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  bool web = false; // fixed for the tool's life
  bool to_next = true;
  bool flip = false;
  bool extend = true;
  doc::RibSide side = doc::RibSide::symmetric;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The two slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> rib_slots();

// Pre-picks the selected sketch (else the last sketch before the marker) and starts the tool.
void start_rib_tool(App& app, bool web);
void rib_command(App& app);
void web_command(App& app);
[[nodiscard]] bool edit_rib_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
