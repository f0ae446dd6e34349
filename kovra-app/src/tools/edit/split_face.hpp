#pragma once

// The split face tool: faces of a solid split along a plane (an origin plane, a construction
// plane or a planar face), another body, a sketch or a face. The tool builds the `split_face`
// step; the evaluation splits. It reopens stored `split_face` steps whose splitting tool it can
// show; a stored sketch keeps its entities while that sketch stays picked.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/tools/edit/step_outcome.hpp"

namespace kovra::app::tools::edit {

class FaceSplitTool final : public Tool {
public:
  EditedStep editing;
  std::uint8_t plane_choice = 0; // the picked splitting tool, or an origin plane

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
};

// The slots "Plochy k rozdělení" (faces, several) and "Dělicí nástroj" (one face, body, sketch
// or construction or origin element).
[[nodiscard]] std::vector<ToolInput> split_face_slots();
void split_face_command(App& app);
// Reopens a stored split_face step; false when its plane cannot be shown (the step-parameter
// editor opens it then), for any other step or in the demo document.
[[nodiscard]] bool split_face_edit_handler(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
