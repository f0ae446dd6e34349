// The split body, combine and delete tools: their panels, their builds (checks in a fixed order,
// the first failure is what the user reads), their commands and the editors of stored steps.

#include "kovra-app/src/tools/edit/body_ops.hpp"

#include <algorithm>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::edit {

namespace {

// Turns body picks into split, combine and delete steps, and turns stored split and combine steps
// back into picks. A command starts a tool with empty slots, or for delete with the selected
// bodies; `build` then reads the slots by position and returns an error text, a step or nothing.
// An edit handler fills the same slots from the stored step and puts a copy of it into `editing`,
// which `build` compares with its own result. Slot order, enum offset and reference forms must
// therefore agree in both directions, or an untouched edit would count as a change.
constexpr std::string_view kSplitLabel = "Rozdělit těleso";
constexpr std::string_view kCombineLabel = "Kombinovat";

// Only the first pick counts: if it is not a body the result is none, even when a body follows it.
std::optional<doc::BodyId> first_body(std::span<const SelectionItem> picks) {
  if (picks.empty() || picks.front().kind != kSelectionBody)
    return std::nullopt;
  return unpack_body_id(picks.front().id);
}

// A new step, or the replacement of the edited one unless nothing changed.
ToolOutcome new_or_replaced(const std::optional<std::pair<std::uint64_t, doc::StepKind>>& editing,
                            doc::StepKind kind, std::string_view label) {
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(label)};
  // The whole step value is compared, options such as `keep_tools` included, so confirming an
  // untouched edit yields no replacement.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::expected<doc::SplitTool, std::string> split_tool_of(const App& app, ui::SplitKindChoice kind,
                                                         std::span<const SelectionItem> picks) {
  using K = ui::SplitKindChoice;
  // Each choice other than `selected` lies one above its `OriginPlane` value: choice 1 becomes
  // plane 0, choice 2 plane 1. The picks are not read then. The edit handler adds the 1 back, so
  // both enums must keep the same order.
  if (kind != K::selected)
    return doc::SplitTool{doc::PlaneRef{static_cast<doc::OriginPlane>(static_cast<int>(kind) - 1)}};
  if (picks.empty())
    return std::unexpected(std::string("Vyberte dělicí plochu, rovinu nebo těleso"));
  const SelectionItem& item = picks.front();
  switch (item.kind) {
  case kSelectionFace:
    // A face enters the step as a reference, not as the pick's id and index; when none can be
    // made, the build ends with this message.
    if (auto ref = doc_face_ref(app, item.id, item.index))
      return doc::SplitTool{std::move(*ref)};
    return std::unexpected(std::string("Plocha nemá jméno"));
  case kSelectionBody:
    return doc::SplitTool{unpack_body_id(item.id)};
  case kSelectionConstruction:
  case kSelectionOrigin:
    // Construction and origin picks are accepted only when they resolve to a plane.
    if (auto plane = model::plane_ref_from_selection(app, item))
      return doc::SplitTool{std::move(*plane)};
    return std::unexpected(std::string("Konstrukční prvek musí být rovina"));
  default:
    return std::unexpected(std::string("Vyberte dělicí plochu, rovinu nebo těleso"));
  }
}

} // namespace

std::vector<SelectionItem> body_picks(std::span<const doc::BodyId> bodies) {
  std::vector<SelectionItem> out;
  out.reserve(bodies.size());
  for (const doc::BodyId& b : bodies)
    out.push_back(
        SelectionItem{kSelectionBody, 0, 0, pack_body_id(b.step, static_cast<std::uint16_t>(b.index)), 0});
  return out;
}

void keep_stored_ref(doc::TopoRef& built, const doc::TopoRef& stored) {
  std::vector<doc::TopoRef> one{std::move(built)};
  // The list version does the work on a list of one. `built` is moved from until the last line
  // puts the result back.
  model::keep_stored_refs(one, std::span(&stored, 1));
  built = std::move(one.front());
}

// The pointer leads into the document's own recipe, so the edit handlers copy the step's contents
// before they start a tool. A missing document and an unknown id both give null.
const doc::Step* real_step_by_id(const App& app, std::uint64_t step) {
  const doc::Document* d = app.real_document();
  return d ? doc::recipe_step_by_id(d->recipe, step) : nullptr;
}

// Split body ------------------------------------------------------------------------------------

std::string SplitBodyTool::title() const {
  return editing ? "Upravit rozdělení" : std::string(kSplitLabel);
}

ToolId SplitBodyTool::id() const {
  return ToolId{"split", 42};
}

void SplitBodyTool::options_ui(ToolPanel& panel, App&) {
  ui::option_combo(panel.fonts, "sp_kind", "Dělicí nástroj", kind, std::span(ui::kSplitKindRows));
}

ToolOutcome SplitBodyTool::build(std::span<const ToolInput> inputs, const App& app) const {
  // The body is checked before the cutter, so with both slots empty the user reads "Vyberte
  // těleso".
  const auto body = first_body(tool_input_picks(inputs, kSplitBodySlot));
  if (!body)
    return ToolError{"Vyberte těleso"};
  auto tool = split_tool_of(app, kind, tool_input_picks(inputs, kSplitToolSlot));
  if (!tool)
    return ToolError{std::move(tool.error())};
  // An older step may keep its face as a plane; the same face picked again is no change.
  if (auto* face = std::get_if<doc::TopoRef>(&*tool); face && editing) {
    // `editing` must hold a split step here, otherwise `std::get` throws; the edit handler stores
    // nothing else in it.
    const auto& stored = std::get<doc::SplitBody>(editing->second).tool;
    const auto* plane = std::get_if<doc::PlaneRef>(&stored);
    // Looks for the stored face in both forms, wrapped in a plane or bare. A stored origin plane,
    // construction plane or body gives null, and the picked face stays as built.
    const doc::TopoRef* stored_face =
        plane ? std::get_if<doc::TopoRef>(plane) : std::get_if<doc::TopoRef>(&stored);
    if (stored_face) {
      keep_stored_ref(*face, *stored_face);
      // The two forms are different variant alternatives and never compare equal, so without
      // restoring the stored one the same face would produce a replacement. `face` points into
      // `tool` and must not be used after this assignment.
      if (plane && *face == *stored_face)
        tool = stored;
    }
  }
  return new_or_replaced(editing, doc::SplitBody{*body, std::move(*tool)}, "Rozdělení");
}

std::vector<ToolInput> split_body_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Těleso", {PickClass::Body}, false));
  // The slot admits every pick class that `split_tool_of` can handle; a new class here needs a
  // case there.
  slots.push_back(tool_input("Nástroj (plocha, rovina, těleso)",
                             {PickClass::Face, PickClass::Body, PickClass::Construction}, false));
  return slots;
}

void split_body_command(App& app) {
  if (refused_on_demo(app, kSplitLabel))
    return;
  start_tool(app, std::make_unique<SplitBodyTool>(), split_body_slots());
}

bool split_body_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Step* step = real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::SplitBody>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // Copied because the step lives in the recipe, while this value also goes into the tool.
  const doc::SplitBody split = *stored;
  auto tool = std::make_unique<SplitBodyTool>();
  std::vector<ToolInput> slots = split_body_slots();
  slots[kSplitBodySlot].picks = body_picks(std::span(&split.body, 1));
  ToolInput& second = slots[kSplitToolSlot];
  if (const auto* plane = std::get_if<doc::PlaneRef>(&split.tool)) {
    if (const auto* origin = std::get_if<doc::OriginPlane>(plane)) {
      // The reverse of the offset in `split_tool_of`: plane 0 becomes choice 1. The tool slot
      // stays empty, as the build does not read it for these choices.
      tool->kind = static_cast<ui::SplitKindChoice>(1 + static_cast<int>(*origin));
    } else if (const auto* construction = std::get_if<doc::StepRef>(plane)) {
      second.picks.push_back(SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0});
    } else if (const auto* face = std::get_if<doc::TopoRef>(plane)) {
      // A face that cannot be shown as a selection leaves the slot empty; the tool still opens,
      // and its build asks for a cutter until one is picked.
      if (auto item = model::topo_ref_to_selection(app, *face))
        second.picks.push_back(*item);
    } else {
      // An explicit plane or a plane at a face point: no pick can show it.
      return false;
    }
  } else if (const auto* face = std::get_if<doc::TopoRef>(&split.tool)) {
    if (auto item = model::topo_ref_to_selection(app, *face))
      second.picks.push_back(*item);
  } else {
    second.picks = body_picks(std::span(&std::get<doc::BodyId>(split.tool), 1));
  }
  // This makes the next build a replacement of the step instead of a new one.
  tool->editing = std::pair{step_id, doc::StepKind{split}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// Combine ---------------------------------------------------------------------------------------

std::string CombineTool::title() const {
  return editing ? "Upravit kombinování" : std::string(kCombineLabel);
}

ToolId CombineTool::id() const {
  return ToolId{"combine", 41};
}

void CombineTool::options_ui(ToolPanel& panel, App&) {
  ui::option_combo(panel.fonts, "cb_op", "Operace", operation, std::span(ui::kCombineOperationRows));
  model::checkbox_row(panel.fonts, "Ponechat nástroje", keep_tools);
}

ToolOutcome CombineTool::build(std::span<const ToolInput> inputs, const App&) const {
  const auto target = first_body(tool_input_picks(inputs, kCombineTargetSlot));
  if (!target)
    return ToolError{"Vyberte cílové těleso"};
  std::vector<doc::BodyId> tools = selection_body_ids(tool_input_picks(inputs, kCombineToolsSlot));
  // A body cannot be combined with itself, so the target is dropped from the tools: target A with
  // tools A and B leaves B, and with A alone the error below follows.
  std::erase(tools, *target);
  if (tools.empty())
    return ToolError{"Vyberte nástroje"};
  return new_or_replaced(editing, doc::Combine{*target, std::move(tools), operation, keep_tools},
                         kCombineLabel);
}

std::vector<ToolInput> combine_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Cílové těleso", {PickClass::Body}, false));
  slots.push_back(tool_input("Nástroje", {PickClass::Body}, true));
  return slots;
}

void combine_command(App& app) {
  if (refused_on_demo(app, kCombineLabel))
    return;
  start_tool(app, std::make_unique<CombineTool>(), combine_slots());
}

bool combine_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Step* step = real_step_by_id(app, step_id);
  const auto* stored = step ? std::get_if<doc::Combine>(&step->kind) : nullptr;
  if (!stored)
    return false;
  const doc::Combine combine = *stored;
  std::vector<ToolInput> slots = combine_slots();
  slots[kCombineTargetSlot].picks = body_picks(std::span(&combine.target, 1));
  // `body_picks` keeps the stored order, which matters because the tool lists are later compared
  // element by element.
  slots[kCombineToolsSlot].picks = body_picks(combine.tools);
  auto tool = std::make_unique<CombineTool>();
  // The options must be loaded too; left at their defaults, they would make an untouched edit
  // differ from the stored step.
  tool->operation = combine.operation;
  tool->keep_tools = combine.keep_tools;
  tool->editing = std::pair{step_id, doc::StepKind{combine}};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

// Delete ----------------------------------------------------------------------------------------

std::string DeleteBodiesTool::title() const {
  return "Smazat tělesa";
}

ToolId DeleteBodiesTool::id() const {
  return ToolId{"delete", 70};
}

// There is no `editing` to compare with, so each successful build is a new step.
ToolOutcome DeleteBodiesTool::build(std::span<const ToolInput> inputs, const App&) const {
  std::vector<doc::BodyId> bodies = selection_body_ids(tool_input_picks(inputs, 0));
  if (bodies.empty())
    return ToolError{"Vyberte tělesa"};
  return ToolNewStep{doc::DeleteBodies{std::move(bodies)}, "Smazání"};
}

std::vector<ToolInput> delete_bodies_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  return slots;
}

void delete_bodies_command(App& app) {
  if (refused_on_demo(app, "Smazat"))
    return;
  std::vector<ToolInput> slots = delete_bodies_slots();
  // The selection is reduced to body ids and rebuilt as plain body picks, so the slot starts with
  // bodies only; with none selected it starts empty.
  slots[0].picks = body_picks(selection_body_ids(app.selection));
  start_tool(app, std::make_unique<DeleteBodiesTool>(), std::move(slots));
}

} // namespace kovra::app::tools::edit
