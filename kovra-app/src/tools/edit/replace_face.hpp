#pragma once

// The replace face tool: source faces of a solid replaced by a target face or plane, one
// `replace_face` step; the evaluation makes the new faces. It reopens stored steps whose target
// it can show, and writes a stored plane back unchanged while its face stays the target.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"

namespace kovra::app::tools::edit {

class ReplaceFaceTool final : public Tool {
public:
  EditedStep editing;
  // The target pick a reopened step's stored target loaded, with that target: while the pick
  // stays, the stored target is written back as it was.
  std::optional<std::pair<SelectionItem, doc::ReplaceTarget>> loaded_target;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The slots "Zdrojové plochy" (faces, several) and "Cílová plocha nebo rovina" (one face or
// construction or origin element).
[[nodiscard]] std::vector<ToolInput> replace_face_slots();
void replace_face_command(App& app);
// Reopens a stored replace_face step; false for a target it cannot show (the step-parameter
// editor opens it then), any other step or in the demo document.
[[nodiscard]] bool replace_face_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
