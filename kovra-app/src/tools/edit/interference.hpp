#pragma once

// The interference tool ("Kolize"): which of the picked bodies (or, with none picked, of all
// visible bodies) overlap and by how much. A click on "Vypočítat" tests every pair once, in the
// frame of the click; the overlap volumes go to the App, where the view draws them in colour for
// as long as the tool's panel renews their stamp. The tool makes no step and changes nothing in
// the document.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/evaluator.hpp"

namespace kovra::app::tools::edit {

// Exact solids of a pair are triangulated at this deflection (mm).
inline constexpr double kInterferenceTolerance = 0.05;

// The panel's colour of overlap i (i mod 4): the view's colour without its alpha.
[[nodiscard]] std::array<std::uint8_t, 3> overlap_panel_rgb(std::size_t i) noexcept;

struct InterferenceResult {
  unsigned tested = 0;
  std::vector<std::string> messages;
};

class InterferenceTool final : public Tool {
public:
  std::vector<std::string> messages;
  unsigned tested = 0;
  bool computed = false;

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  void finish(App& app, bool commit) override;
};

// The bodies among the picks, in pick order, duplicates kept.
[[nodiscard]] std::vector<doc::BodyId> body_ids_of_picks(std::span<const SelectionItem> picks);
// The evaluated bodies of the ids, in order; ids without a body are left out.
[[nodiscard]] std::vector<doc::CBody> body_entries_of_ids(const doc::Document& doc,
                                                          std::span<const doc::BodyId> ids);

// Tests the picked bodies, or every visible one without picks, and replaces the App's overlap
// volumes. Nothing in the demo document; while a recompute runs it tests nothing and keeps the
// old volumes.
[[nodiscard]] InterferenceResult interference_compute(App& app, std::span<const SelectionItem> picks);
// Empties the App's overlap volumes.
void interference_clear(App& app);

// The one input slot "Tělesa" (bodies, several).
[[nodiscard]] ToolInput interference_slot();
// The command: refuses the demo document, else opens the tool without volumes; the selection's
// bodies fill the slot.
void interference_command(App& app);
// For a scripted run: the running tool is cancelled, all visible bodies are tested and the tool
// opens with that result.
void start_interference_scripted(App& app);

} // namespace kovra::app::tools::edit
