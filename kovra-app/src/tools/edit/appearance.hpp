#pragma once

// The appearance tool ("Vzhled", A): one of the 18 appearance presets, or no override, for the
// picked bodies and faces. The choice shows on the picks in the view while the tool is open;
// confirming writes the overrides into the recipe in one undoable change, no timeline step. The
// look preview and the preset rows are shared with the physical material tool.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/look_preview.hpp"
#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app {
class App;
}

namespace kovra::app::tools::edit {

// The bodies of the body items, in order (items of transient preview bodies left out).
[[nodiscard]] std::vector<doc::BodyId> body_ids_of_body_picks(std::span<const SelectionItem> items);
// The face items as face picks, with the same filter.
[[nodiscard]] std::vector<FacePick> face_picks_of_items(std::span<const SelectionItem> items);

// Stores the App's look preview; an equal one changes nothing, so the view is not rebuilt every
// frame.
void set_look_preview(App& app, LookPreview preview);

// "průhledné" for see-through presets, "kov" for metals, else empty.
[[nodiscard]] std::string_view appearance_preset_hint(const doc::AppearancePreset& preset) noexcept;

// One clickable row of a preset list, 210 × 22 points: the swatch of `look` (none: the "no
// override" swatch), the label and the right-aligned hint. Answers whether it was clicked.
bool preset_row(const platform::Fonts* fonts, std::string_view id, const doc::AppearancePreset* look,
                std::string_view label, std::string_view hint, bool selected);

class AppearanceTool final : public Tool {
public:
  explicit AppearanceTool(std::optional<std::string> preset) : preset(std::move(preset)) {}

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  void finish(App& app, bool commit) override;

  std::vector<doc::BodyId> bodies;
  std::vector<FacePick> faces;
  std::optional<std::string> preset; // none: remove the override
};

// The preset the tool starts on: the look of the first selected face, else of the first selected
// body, else the glossy white plastic.
[[nodiscard]] std::optional<std::string> appearance_initial_preset(const App& app,
                                                                   std::span<const SelectionItem> selection);
void appearance_command(App& app);

} // namespace kovra::app::tools::edit
