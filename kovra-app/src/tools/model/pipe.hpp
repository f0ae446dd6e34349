#pragma once

// The pipe tool: a round, square or triangular section of a given size run along a path of
// sketch curves or model edges, over the whole path or a fraction of it, solid or hollow, and
// combined with target bodies. The tool only builds the `pipe` step; the evaluation makes the
// solid and checks the numbers' ranges. It reopens stored pipes for editing.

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
inline constexpr std::size_t kPipePathSlot = 0;
inline constexpr std::size_t kPipeTargetSlot = 1;

class PipeTool final : public Tool {
public:
  ui::ValueField distance{"Vzdálenost", "1", doc::Unit::none};
  ui::ValueField size{"Velikost průřezu", "10 mm", doc::Unit::mm};
  ui::ValueField thickness{"Tloušťka stěny", "1 mm", doc::Unit::mm};
  std::optional<std::pair<std::uint64_t, doc::Pipe>> editing;
  bool hollow = false;
  doc::PipeSection section = doc::PipeSection::circle;
  doc::Operation operation = doc::Operation::new_body;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

[[nodiscard]] PipeTool new_pipe_tool_state();
// The two slots of the tool, empty.
[[nodiscard]] std::vector<ToolInput> pipe_slots();

void pipe_command(App& app);
[[nodiscard]] bool edit_pipe_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::model
