#pragma once

// The fillet and chamfer tool: edges (or faces, standing for all their edges) rounded or
// bevelled in sets, each set with its own value(s), so one step treats different edges by
// different amounts. One set is active at a time and its picks live in the tool's single input
// slot, where the 3D view's picks land; the other sets keep theirs in the tool. The tool only
// builds the `fillet` or `chamfer` step; the evaluation makes the geometry. It reopens stored
// steps, carrying the references that no longer name an edge so that nothing is lost.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-doc/src/steps.hpp"

namespace kovra::app::tools::edit {

// Chamfer kinds of a set, in the order of the "Typ" drop-down.
inline constexpr std::uint8_t kChamferEqual = 0;
inline constexpr std::uint8_t kChamferTwoDistances = 1;
inline constexpr std::uint8_t kChamferDistanceAngle = 2;

// One set of edges with its own values.
struct EdgeSet {
  // The picks of this set while it is not the active one (the active set's are in the slot).
  std::vector<SelectionItem> picks;
  // Stored references of a reopened step that name no current edge; kept and written back.
  std::vector<doc::TopoRef> carried;
  ui::ValueField value;
  // Chamfers only: the second distance or the angle, by `kind`.
  ui::ValueField value2;
  std::uint8_t kind = kChamferEqual;
  friend bool operator==(const EdgeSet&, const EdgeSet&) = default;
};

// A set with the defaults of the tool's kind: "Poloměr" "2 mm", or "Vzdálenost" "1 mm" with a
// second distance "Vzdálenost 2" "1 mm".
[[nodiscard]] EdgeSet new_edge_set(bool chamfer);

// Gives `value2` the label, default and unit of the set's chamfer kind when its unit does not
// fit the kind; a fitting field keeps what the user typed.
void chamfer_fit_value2(EdgeSet& set);

class EdgesTool final : public Tool {
public:
  std::optional<std::pair<std::uint64_t, doc::StepKind>> editing;
  std::vector<EdgeSet> sets;
  std::size_t active = 0;
  bool chamfer = false;
  bool tangent_chain = true;

  EdgesTool(bool chamfer, std::vector<EdgeSet> sets);

  [[nodiscard]] std::string title() const override;
  [[nodiscard]] ToolId id() const override;
  void options_ui(ToolPanel& panel, App& app) override;
  [[nodiscard]] ToolOutcome build(std::span<const ToolInput> inputs, const App& app) const override;
  [[nodiscard]] ValueAnchor value_anchor(std::span<const ToolInput> inputs) const override;
  [[nodiscard]] std::vector<ui::ValueField*> value_fields() override;
};

// The requests of the sets panel, on the tool and its input slot. "+ sada": the slot's picks
// go to the active set, a default set is appended and becomes active.
void edges_add_set(EdgesTool& tool, ToolInput& slot);
// The slot's picks go to the active set, set j's picks come into the slot.
void edges_make_active(EdgesTool& tool, ToolInput& slot, std::size_t set);
// Set j goes; the active set's picks stay in the slot, or, when set j was the active one, the
// now active set's picks come into it. The last set is never removed.
void edges_delete_set(EdgesTool& tool, ToolInput& slot, std::size_t set);
// The number the panel shows for a set: its picks (the slot's for the active set) and its
// carried references.
[[nodiscard]] std::size_t edges_set_count(const EdgesTool& tool, const ToolInput& slot, std::size_t set);

// The tool's build on its own, for callers that hold no session.
[[nodiscard]] ToolOutcome edges_build(const EdgesTool& tool, std::span<const ToolInput> inputs,
                                      const App& app);

[[nodiscard]] std::unique_ptr<EdgesTool> edges_tool_new(bool chamfer, std::vector<EdgeSet> sets);
// The one input slot "Hrany" (faces and edges, several).
[[nodiscard]] ToolInput edges_slot();

// Stored references that do not resolve to exactly one element of the current result; in the
// demo document all of them.
[[nodiscard]] std::vector<doc::TopoRef> topo_refs_unresolved(const App& app,
                                                             std::span<const doc::TopoRef> refs);
[[nodiscard]] std::vector<EdgeSet> fillet_sets_to_edge_sets(const App& app,
                                                            std::span<const doc::FilletSet> sets);
[[nodiscard]] std::vector<EdgeSet> chamfer_sets_to_edge_sets(const App& app,
                                                             std::span<const doc::ChamferSet> sets);

// The fillet (false) or chamfer (true) command: refuses the demo document, else starts the tool
// with one default set; the selection fills the slot.
void start_edges_tool(App& app, bool chamfer);
// Reopens a stored fillet or chamfer step; false for any other step or in the demo document.
[[nodiscard]] bool edit_edges_step(App& app, std::uint64_t step);

} // namespace kovra::app::tools::edit
