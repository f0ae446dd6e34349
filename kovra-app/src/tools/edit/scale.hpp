#pragma once

// The scale tool: bodies scaled about a point (the origin when none is picked), by one factor or
// by one per axis. Factors are plain numbers. The tool builds the `scale` step, storing the
// uniform factor and the three axis factors whichever is shown; the evaluation scales. It reopens
// stored `scale` steps whose point it can show.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"

namespace kovra::app::tools::edit {

class ScaleTool final : public Tool {
public:
  EditedStep editing;
  bool uniform = true;
  ui::ValueField factor{"Faktor", "2", doc::Unit::none};
  std::array<ui::ValueField, 3> factors{ui::ValueField{"Faktor X", "1", doc::Unit::none},
                                        ui::ValueField{"Faktor Y", "1", doc::Unit::none},
                                        ui::ValueField{"Faktor Z", "1", doc::Unit::none}};

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The slots "Tělesa" (bodies, several) and "Bod (prázdné = počátek)" (a vertex or a construction
// or origin element).
[[nodiscard]] std::vector<ToolInput> scale_slots();
// The scale command: the bodies of the selection (a face, edge or vertex standing for its body),
// each once, become the picked bodies.
void scale_command(App& app);
// Reopens a stored scale step about the origin or a construction point; false for any other
// point (the step-parameter editor shows those), any other step or in the demo document.
[[nodiscard]] bool scale_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
