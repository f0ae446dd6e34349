#pragma once

// The section analysis tool: a cutting plane (an origin plane, or a picked planar face or
// construction plane) moved along its normal by a distance, optionally flipped and hatched. The
// view shows the cut live while the tool runs; confirming records it as a named section analysis
// in the App's list, which the view's synchronisation writes into the document (no step, no undo
// entry), and cancelling shows again what was shown before. The browser's analysis rows reopen
// an entry here.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/app/view_state/scene.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"

namespace kovra::app::tools::edit {

class SectionTool final : public Tool {
public:
  // The index of the App's entry being edited; none for a new section.
  std::optional<std::size_t> editing;
  ui::ValueField offset_field{"Vzdálenost", "0 mm", doc::Unit::mm};
  // The section being edited, holding the last valid plane and offset.
  SectionView section;
  // What the view showed when the tool started.
  SectionView saved;
  // The face or construction plane the custom plane comes from, or the empty item.
  SelectionItem picked;
  // The plane's or the distance's error of the last frame; empty without one.
  std::string error;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] std::vector<ToolHandle> handles(std::span<const ToolInput> inputs,
                                                const App& app) const override;
  void set_handle_value(std::size_t handle, double value) override;
  void finish(App& app, bool commit) override;

  // The frame's work without drawing: the plane from the slot's pick, the distance resolved and,
  // when both are valid, the section handed to the view. Gives the error text, empty for none.
  std::string update(std::span<ToolInput> inputs, App& app);
};

// The plane of a custom section from a pick: a planar face of a body or a construction plane;
// else the Czech reason ("plocha není rovinná" ...).
[[nodiscard]] std::expected<doc::SectionCustom, std::string>
section_plane_from_pick(const App& app, const SelectionItem& item);

// Where the distance handle sits: on the section's plane at offset 0, below the centre of the
// box around all displayed bodies (−50 … 50 mm on every axis when there are none).
[[nodiscard]] ToolHandle section_handle(const App& app, const SectionView& section);

// The name of a new entry: "Řez" and the number of entries plus one.
[[nodiscard]] std::string section_new_name(std::span<const SectionEntry> entries);

// The one slot "Rovina": a face or a construction or origin element.
[[nodiscard]] ToolInput section_slot();
// Starts a new section from the view's current plane kind (works on the demo document too).
void section_analysis_command(App& app);
// Reopens entry `index` of the App's list; an index beyond it does nothing.
void edit_section_analysis(App& app, std::size_t index);

} // namespace kovra::app::tools::edit
