// The fillet and chamfer tool: the edge sets and their panel requests, the build (sets in order,
// the first empty set or unresolved value is what the user reads), the command and the editor of
// stored fillet and chamfer steps.

#include "kovra-app/src/tools/edit/edges.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Gathers edges into sets, each with its own radius or chamfer values, and builds one fillet or
// chamfer step from all of them. There is a single pick slot, and it belongs to the active set:
// switching, adding or deleting sets moves picks between the slot and the sets, so the active
// set's own pick list stays empty meanwhile. Stored edges that cannot be shown as picks travel
// beside them as carried references. An edited step is compared with its stored form at the end,
// and an unchanged one is not replaced.
constexpr std::string_view kFilletLabel = "Zaoblení";
constexpr std::string_view kChamferLabel = "Zkosení";
constexpr std::string_view kRefusalWord = "Hrany";
constexpr std::string_view kPickSingle = "Vyberte hrany nebo plochy přesného tělesa";

const std::array<ui::OptionRow<std::uint8_t>, 3> kChamferKindRows{{
    {kChamferEqual, "Stejná vzdálenost"},
    {kChamferTwoDistances, "Dvě vzdálenosti"},
    {kChamferDistanceAngle, "Vzdálenost a úhel"},
}};

ui::ValueField second_distance(std::string text) {
  return ui::ValueField("Vzdálenost 2", std::move(text), doc::Unit::mm);
}
ui::ValueField angle_field(std::string text) {
  return ui::ValueField("Úhel", std::move(text), doc::Unit::deg);
}

// The picks of a set: the slot's for the active one.
std::span<const SelectionItem> set_picks(const EdgesTool& tool, const ToolInput* slot, std::size_t i) {
  // The active set's own list is empty while its picks are in the slot, so reading it there would
  // make the set look unpicked.
  if (i == tool.active)
    return slot ? std::span<const SelectionItem>(slot->picks) : std::span<const SelectionItem>();
  return tool.sets[i].picks;
}

// The stored edges of set i of the edited step stand for the picks that name them.
void keep_stored_edges(std::vector<doc::TopoRef>& edges, const doc::StepKind& stored, std::size_t i) {
  // Sets are paired with stored ones by position. A set past the end of the stored list keeps the
  // references made from its picks.
  if (const auto* f = std::get_if<doc::Fillet>(&stored); f && i < f->sets.size())
    model::keep_stored_refs(edges, f->sets[i].edges);
  else if (const auto* c = std::get_if<doc::Chamfer>(&stored); c && i < c->sets.size())
    model::keep_stored_refs(edges, c->sets[i].edges);
}

// A stored set's edges split into picks of the current result and carried references.
EdgeSet loaded_set(const App& app, bool chamfer, std::span<const doc::TopoRef> edges) {
  // References that do not resolve in the current result are kept apart instead of dropped; the
  // build writes them back, so reopening and confirming a step does not lose edges.
  EdgeSet set = new_edge_set(chamfer);
  for (const doc::TopoRef& ref : edges) {
    if (auto item = model::topo_ref_to_selection(app, ref))
      set.picks.push_back(*item);
    else
      set.carried.push_back(ref);
  }
  return set;
}

} // namespace

EdgeSet new_edge_set(bool chamfer) {
  EdgeSet set;
  if (chamfer) {
    set.value = ui::ValueField("Vzdálenost", "1 mm", doc::Unit::mm);
    set.value2 = second_distance("1 mm");
  } else {
    set.value = ui::ValueField("Poloměr", "2 mm", doc::Unit::mm);
    // The fillet has no second value: this field gets no label, is not drawn, and the build does
    // not read it.
    set.value2 = ui::ValueField("", "0 mm", doc::Unit::mm);
  }
  return set;
}

// The unit of the second field tells which kind it was made for, and only a mismatch replaces it,
// so typed text survives as long as the unit fits. Going from two distances with "3 mm" to
// distance and angle gives "45 deg"; going back gives "1 mm", not the earlier 3. The equal kind
// leaves the field alone.
void chamfer_fit_value2(EdgeSet& set) {
  if (set.kind == kChamferDistanceAngle && set.value2.unit != doc::Unit::deg)
    set.value2 = angle_field("45 deg");
  else if (set.kind == kChamferTwoDistances && set.value2.unit != doc::Unit::mm)
    set.value2 = second_distance("1 mm");
}

EdgesTool::EdgesTool(bool is_chamfer, std::vector<EdgeSet> initial)
    : sets(std::move(initial)), chamfer(is_chamfer) {
  // At least one set exists from here on. The active index 0 and the access to sets[0] when a
  // stored step is reopened rely on this.
  if (sets.empty())
    sets.push_back(new_edge_set(chamfer));
}

std::string EdgesTool::title() const {
  if (editing)
    return chamfer ? "Upravit zkosení" : "Upravit zaoblení";
  return std::string(chamfer ? kChamferLabel : kFilletLabel);
}

ToolId EdgesTool::id() const {
  return chamfer ? ToolId{"chamfer", 39} : ToolId{"fillet", 38};
}

void EdgesTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ToolInput* slot = panel.inputs.empty() ? nullptr : &panel.inputs[0];
  // Clicks are only noted inside the loop and carried out after it, because adding or deleting a
  // set changes the vector while the loop holds a reference into it.
  std::optional<std::size_t> make_active, remove;
  bool add = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EdgeSet& set = sets[i];
    // The "x" button has the same label in each set, so the index keeps the ImGui identifiers
    // apart.
    ImGui::PushID(static_cast<int>(i));
    ui::grid_row_begin(fonts, fmt::format("Sada {}", i + 1));
    const std::size_t count = slot ? edges_set_count(*this, *slot, i) : set.picks.size() + set.carried.size();
    const std::string text =
        i == active ? fmt::format("{} prvků (aktivní)", count) : fmt::format("{} prvků", count);
    {
      ui::FontScope font(fonts, ui::kRowLabelSize);
      ImGui::AlignTextToFramePadding();
      const ImVec2 size = ImGui::CalcTextSize(text.c_str());
      // The width is limited to the text, which leaves room for the "x" button on the same line.
      if (ImGui::Selectable(text.c_str(), i == active, ImGuiSelectableFlags_None, ImVec2(size.x, 0.0f)) &&
          i != active)
        make_active = i;
    }
    // The last remaining set gets no delete button, matching the refusal in edges_delete_set.
    if (sets.size() >= 2) {
      ImGui::SameLine();
      if (ImGui::SmallButton("x"))
        remove = i;
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Odebrat sadu");
    }
    if (chamfer) {
      ui::option_combo<std::uint8_t>(fonts, fmt::format("ch_kind{}", i), "Typ", set.kind,
                                     std::span(kChamferKindRows));
      ui::value_row(set.value, fonts, app);
      if (set.kind != kChamferEqual) {
        // Fitted before the row is drawn, so a kind chosen in this frame already shows a field
        // with the right unit.
        chamfer_fit_value2(set);
        ui::value_row(set.value2, fonts, app);
      }
    } else {
      ui::value_row(set.value, fonts, app);
    }
    ImGui::PopID();
  }
  ui::grid_row_begin(fonts, "");
  if (ImGui::Button("+ sada"))
    add = true;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Přidat sadu hran s vlastní hodnotou");
  model::checkbox_row(fonts, "Tečný řetěz", tangent_chain);

  if (!slot)
    return;
  // At most one request is carried out per frame, since the noted indices hold only for the sets
  // as they were drawn.
  if (add)
    edges_add_set(*this, *slot);
  else if (make_active)
    edges_make_active(*this, *slot, *make_active);
  else if (remove)
    edges_delete_set(*this, *slot, *remove);
}

ToolOutcome EdgesTool::build(std::span<const ToolInput> inputs, const App& app) const {
  return edges_build(*this, inputs, app);
}

ValueAnchor EdgesTool::value_anchor(std::span<const ToolInput> inputs) const {
  if (inputs.empty() || inputs[0].picks.empty())
    return {};
  // The slot holds the active set's picks, so the anchor is the latest pick of that set.
  return inputs[0].picks.back();
}

// Returns the fields of the active set only, although the panel draws the rows of all sets.
std::vector<ui::ValueField*> EdgesTool::value_fields() {
  if (active >= sets.size())
    return {};
  EdgeSet& set = sets[active];
  if (chamfer && set.kind != kChamferEqual)
    return {&set.value, &set.value2};
  return {&set.value};
}

void edges_add_set(EdgesTool& tool, ToolInput& slot) {
  // The slot's picks are parked in the set that was active before the index moves; the exchange
  // also leaves the slot empty for the new set.
  if (tool.active < tool.sets.size())
    tool.sets[tool.active].picks = std::exchange(slot.picks, {});
  slot.filled_by_command = false;
  tool.sets.push_back(new_edge_set(tool.chamfer));
  tool.active = tool.sets.size() - 1;
}

// Parks the slot's picks in the old set, then takes those of the new one. With set 0 active, a and
// b in the slot and c in set 1, switching to 1 leaves a and b in set 0, c in the slot and set 1's
// own list empty. An index out of range or already active changes nothing.
void edges_make_active(EdgesTool& tool, ToolInput& slot, std::size_t set) {
  if (set >= tool.sets.size() || set == tool.active)
    return;
  if (tool.active < tool.sets.size())
    tool.sets[tool.active].picks = std::exchange(slot.picks, {});
  tool.active = set;
  slot.picks = std::exchange(tool.sets[set].picks, {});
  slot.filled_by_command = false;
}

void edges_delete_set(EdgesTool& tool, ToolInput& slot, std::size_t set) {
  if (set >= tool.sets.size() || tool.sets.size() < 2)
    return;
  // Must be noted before the erase and the index correction, after which the comparison would mean
  // another set.
  const bool was_active = set == tool.active;
  tool.sets.erase(tool.sets.begin() + static_cast<std::ptrdiff_t>(set));
  // Keeps the index on the same set, or on a valid one if the active set goes. Of three sets with
  // 2 active, deleting 0 moves the index to 1, still the same set; deleting 2 also gives 1, now
  // the previous set. With 0 active, deleting 0 keeps 0, which is then the next set.
  if ((set < tool.active || tool.active >= tool.sets.size()) && tool.active > 0)
    --tool.active;
  if (was_active) {
    // The deleted set's picks were in the slot and are overwritten here. When an inactive set is
    // deleted, the slot already holds the right picks and is left alone.
    slot.picks = std::exchange(tool.sets[tool.active].picks, {});
    slot.filled_by_command = false;
  }
}

std::size_t edges_set_count(const EdgesTool& tool, const ToolInput& slot, std::size_t set) {
  if (set >= tool.sets.size())
    return 0;
  const std::size_t picks = set == tool.active ? slot.picks.size() : tool.sets[set].picks.size();
  // Counts picks and carried references, not resulting edges, so a picked face adds one.
  return picks + tool.sets[set].carried.size();
}

ToolOutcome edges_build(const EdgesTool& tool, std::span<const ToolInput> inputs, const App& app) {
  const ToolInput* slot = inputs.empty() ? nullptr : &inputs[0];
  doc::Fillet fillet;
  doc::Chamfer chamfer;
  fillet.tangent_chain = chamfer.tangent_chain = tool.tangent_chain;
  for (std::size_t i = 0; i < tool.sets.size(); ++i) {
    const EdgeSet& set = tool.sets[i];
    std::vector<doc::TopoRef> edges = selection_edge_refs(app, set_picks(tool, slot, i));
    // Runs before the carried references are merged, so the equality test below compares stored
    // references with stored ones.
    if (tool.editing)
      keep_stored_edges(edges, tool.editing->second, i);
    for (const doc::TopoRef& ref : set.carried)
      if (std::ranges::find(edges, ref) == edges.end())
        edges.push_back(ref);
    // A set without picks still passes if it carries stored references. The set number appears in
    // the message only when there are several sets.
    if (edges.empty()) {
      if (tool.sets.size() < 2)
        return ToolError{std::string(kPickSingle)};
      return ToolError{fmt::format("Sada {}: vyberte hrany nebo plochy", i + 1)};
    }
    if (auto error = model::value_field_error_text(app, set.value))
      return ToolError{std::move(*error)};
    // The second value is checked only for the kinds that use it, so a leftover text cannot block
    // an equal chamfer.
    const bool two_values = tool.chamfer && set.kind != kChamferEqual;
    if (two_values) {
      if (auto error = model::value_field_error_text(app, set.value2))
        return ToolError{std::move(*error)};
    }
    doc::ExprText value{ui::value_field_display_text(set.value)};
    if (!tool.chamfer) {
      fillet.sets.push_back(doc::FilletSet{std::move(edges), std::move(value)});
      continue;
    }
    // The first distance is moved into the equal form at once; the other two kinds then copy it
    // from there, because the value itself has already been moved from.
    doc::ChamferKind kind = doc::ChamferEqual{std::move(value)};
    if (set.kind == kChamferTwoDistances)
      kind = doc::ChamferTwoDistances{std::get<doc::ChamferEqual>(kind).distance,
                                      doc::ExprText{ui::value_field_display_text(set.value2)}};
    else if (set.kind == kChamferDistanceAngle)
      kind = doc::ChamferDistanceAngle{std::get<doc::ChamferEqual>(kind).distance,
                                       doc::ExprText{ui::value_field_display_text(set.value2)}};
    chamfer.sets.push_back(doc::ChamferSet{std::move(edges), std::move(kind)});
  }
  doc::StepKind payload = tool.chamfer ? doc::StepKind{std::move(chamfer)} : doc::StepKind{std::move(fillet)};
  if (!tool.editing)
    return ToolNewStep{std::move(payload), std::string(tool.chamfer ? kChamferLabel : kFilletLabel)};
  // Keeping the stored and carried references above is what lets an untouched step compare equal
  // here.
  if (payload == tool.editing->second)
    return ToolNothing{};
  return ToolReplace{tool.editing->first, std::move(payload)};
}

std::unique_ptr<EdgesTool> edges_tool_new(bool chamfer, std::vector<EdgeSet> sets) {
  return std::make_unique<EdgesTool>(chamfer, std::move(sets));
}

ToolInput edges_slot() {
  return tool_input("Hrany", {PickClass::Face, PickClass::Edge}, true);
}

// Applies the same test by which loaded_set separates carried references from picks.
std::vector<doc::TopoRef> topo_refs_unresolved(const App& app, std::span<const doc::TopoRef> refs) {
  std::vector<doc::TopoRef> out;
  for (const doc::TopoRef& ref : refs)
    if (!model::topo_ref_to_selection(app, ref))
      out.push_back(ref);
  return out;
}

std::vector<EdgeSet> fillet_sets_to_edge_sets(const App& app, std::span<const doc::FilletSet> sets) {
  std::vector<EdgeSet> out;
  for (const doc::FilletSet& stored : sets) {
    EdgeSet set = loaded_set(app, false, stored.edges);
    // The stored expression text is loaded, not a computed number, so a formula comes back as it
    // was entered.
    set.value = ui::ValueField("Poloměr", stored.radius.text, doc::Unit::mm);
    out.push_back(std::move(set));
  }
  return out;
}

std::vector<EdgeSet> chamfer_sets_to_edge_sets(const App& app, std::span<const doc::ChamferSet> sets) {
  std::vector<EdgeSet> out;
  for (const doc::ChamferSet& stored : sets) {
    EdgeSet set = loaded_set(app, true, stored.edges);
    if (const auto* equal = std::get_if<doc::ChamferEqual>(&stored.kind)) {
      // The equal kind sets only the first value; the second stays at the default of a new set,
      // ready for a change of kind.
      set.value = ui::ValueField("Vzdálenost", equal->distance.text, doc::Unit::mm);
    } else if (const auto* two = std::get_if<doc::ChamferTwoDistances>(&stored.kind)) {
      set.kind = kChamferTwoDistances;
      set.value = ui::ValueField("Vzdálenost", two->d1.text, doc::Unit::mm);
      set.value2 = second_distance(two->d2.text);
    } else {
      // The last kind is fetched without a test. A further kind added to the variant would throw
      // here until it gets its own branch.
      const auto& angle = std::get<doc::ChamferDistanceAngle>(stored.kind);
      set.kind = kChamferDistanceAngle;
      set.value = ui::ValueField("Vzdálenost", angle.distance.text, doc::Unit::mm);
      set.value2 = angle_field(angle.angle.text);
    }
    out.push_back(std::move(set));
  }
  return out;
}

void start_edges_tool(App& app, bool chamfer) {
  if (refused_on_demo(app, kRefusalWord))
    return;
  std::vector<ToolInput> slots;
  slots.push_back(edges_slot());
  // The empty list makes the constructor supply one default set.
  start_tool(app, edges_tool_new(chamfer, {}), std::move(slots));
}

bool edit_edges_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  if (!step)
    return false;
  // Copies: starting the tool may change the document.
  const doc::StepKind stored = step->kind;
  std::unique_ptr<EdgesTool> tool;
  if (const auto* fillet = std::get_if<doc::Fillet>(&stored)) {
    tool = edges_tool_new(false, fillet_sets_to_edge_sets(app, fillet->sets));
    tool->tangent_chain = fillet->tangent_chain;
  } else if (const auto* chamfer = std::get_if<doc::Chamfer>(&stored)) {
    tool = edges_tool_new(true, chamfer_sets_to_edge_sets(app, chamfer->sets));
    tool->tangent_chain = chamfer->tangent_chain;
  } else {
    return false;
  }
  tool->editing = std::pair{step_id, stored};
  tool->active = 0;
  std::vector<ToolInput> slots;
  slots.push_back(edges_slot());
  // Set 0 is active, so its picks move into the slot, while the other sets keep theirs until they
  // are made active.
  slots[0].picks = std::exchange(tool->sets[0].picks, {});
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::edit
