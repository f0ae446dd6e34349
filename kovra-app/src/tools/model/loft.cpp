// The loft tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), its command and the editor of stored lofts.

#include "kovra-app/src/tools/model/loft.hpp"

#include <algorithm>
#include <memory>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// Converts the loft panel and its slots into a doc::Loft step, and a stored step back into panel
// and slots. build resolves the section picks one by one, puts the carried sections back at their
// places, then takes the centre line, the two ends and the targets. loft_edit_handler runs the
// other way and leaves a copy of the stored step in editing. build compares its payload with that
// copy, so every reference it rebuilds has to come out equal to the stored one when the user
// changed nothing. Both directions rely on the slot order of loft_slots.
constexpr std::string_view kLoftLabel = "Šablonování";
constexpr std::string_view kLoftEditTitle = "Upravit šablonování";
constexpr std::string_view kLoftFaceNotFound = "Plocha průřezu nenalezena";
constexpr std::string_view kNotASection = "Průřez musí být náčrt, rovinná plocha nebo bod";
constexpr std::string_view kTwoSections = "Vyberte aspoň dva průřezy";
constexpr std::string_view kPickCenterline = "Vyberte středovou čáru";

// The stored reference for the same element of the same body, so that a hint the step's own
// result has moved does not count as a change.
void keep_stored_section_ref(doc::TopoRef& ref, const doc::Loft* stored) {
  // A new loft has no stored step, so the fresh reference stays as it is.
  if (!stored)
    return;
  for (const doc::LoftSection& s : stored->sections) {
    const doc::TopoRef* old = std::get_if<doc::TopoRef>(&s);
    // A vertex section is a TopoRef nested inside a PointRef, while a face section holds its
    // TopoRef directly. A point that is no vertex leaves old null and is passed over.
    if (const auto* point = std::get_if<doc::PointRef>(&s))
      old = std::get_if<doc::TopoRef>(point);
    // Only body and name are compared. Comparing whole references would include the hint, and the
    // moved pick would then never match its stored form.
    if (old && old->body == ref.body && old->name == ref.name) {
      ref = *old;
      return;
    }
  }
}

// Maps one pick to one section by its kind. stored is the loft being edited, or null for a new
// one, and is used only to recover details that a pick cannot carry.
std::expected<doc::LoftSection, std::string> section_of_pick(const App& app, const SelectionItem& item,
                                                             const doc::Loft* stored) {
  switch (item.kind) {
  case kSelectionFace: {
    auto ref = doc_face_ref(app, item.id, item.index);
    if (!ref)
      return std::unexpected(std::string(kLoftFaceNotFound));
    keep_stored_section_ref(*ref, stored);
    return doc::LoftSection{std::move(*ref)};
  }
  case kSelectionSketch: {
    // The empty region list is what a newly picked sketch is stored with.
    doc::LoftSectionSketch sketch{doc::StepRef{item.id}, {}};
    // A section of several regions reopens as its whole sketch and gets its regions back here.
    if (stored)
      for (const doc::LoftSection& s : stored->sections)
        if (const auto* old = std::get_if<doc::LoftSectionSketch>(&s); old && old->sketch.id == item.id) {
          sketch.regions = old->regions;
          break;
        }
    return doc::LoftSection{std::move(sketch)};
  }
  case kSelectionRegion: {
    // The region is checked again through a span over this single item, so a region that is no
    // longer valid ends the build with that check's own message.
    auto regions = profile_region_still_valid(app, item.id, std::span(&item, 1));
    if (!regions)
      return std::unexpected(std::move(regions.error()));
    return doc::LoftSection{doc::LoftSectionSketch{doc::StepRef{item.id}, std::move(*regions)}};
  }
  default: {
    // Vertices, construction elements and all remaining kinds land here. Whatever gives no point
    // reference is refused as a section.
    auto point = point_ref_from_selection_or_xyz(app, item);
    if (!point)
      return std::unexpected(std::string(kNotASection));
    if (auto* vertex = std::get_if<doc::TopoRef>(&*point))
      keep_stored_section_ref(*vertex, stored);
    return doc::LoftSection{std::move(*point)};
  }
  }
}

// A free end ignores the weight field, so a bad weight left there does not block the build. For a
// directed end the field is resolved only to find errors; the step stores its text, not the
// number.
std::expected<doc::LoftEnd, std::string> loft_end(const App& app, bool direction,
                                                  const ui::ValueField& weight) {
  if (!direction)
    return doc::LoftEnd{doc::LoftEndFree{}};
  if (auto error = value_field_error_text(app, weight))
    return std::unexpected(std::move(*error));
  return doc::LoftEnd{doc::LoftEndDirection{doc::ExprText{ui::value_field_display_text(weight)}}};
}

} // namespace

std::string LoftTool::title() const {
  return std::string(editing ? kLoftEditTitle : kLoftLabel);
}

ToolId LoftTool::id() const {
  return ToolId{"loft", 34};
}

void LoftTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, ui::kLoftGuide, centerline);
  checkbox_row(fonts, "Uzavřené", closed);
  ui::option_combo(fonts, ui::kLoftStart, start_direction);
  // The weight row is shown only while it has an effect, which matches loft_end skipping the
  // weight of a free end.
  if (start_direction)
    ui::value_row(start_weight, fonts, app);
  ui::option_combo(fonts, ui::kLoftEnd, end_direction);
  if (end_direction)
    ui::value_row(end_weight, fonts, app);
  ui::operation_combo(fonts, "lo_op", operation);
}

ToolOutcome LoftTool::build(std::span<const ToolInput> inputs, const App& app) const {
  const doc::Loft* stored = editing ? &editing->second : nullptr;

  std::vector<doc::LoftSection> sections;
  for (const SelectionItem& item : tool_input_or_empty(inputs, kLoftSectionSlot).picks) {
    auto section = section_of_pick(app, item, stored);
    if (!section)
      return ToolError{std::move(section.error())};
    sections.push_back(std::move(*section));
  }
  // Positions refer to the full stored list and ascend, so inserting in this order restores it:
  // with A, B, C stored and B carried as 1, the picks A, C become A, B, C. The min keeps the
  // iterator in range when picks were removed: position 3 with one section left inserts at the
  // end.
  for (const auto& [position, section] : carried_sections) {
    const auto at = sections.begin() + static_cast<std::ptrdiff_t>(std::min(position, sections.size()));
    sections.insert(at, section);
  }
  // Counted after the carried sections are back, so one pick plus one carried section is enough.
  if (sections.size() < 2)
    return ToolError{std::string(kTwoSections)};

  std::optional<doc::PathRef> line;
  // With the centre line switched off its slot is not read, and picks left in it do not reach the
  // step.
  if (centerline) {
    const doc::PathRef* stored_line = stored && stored->centerline ? &*stored->centerline : nullptr;
    auto path = path_ref_from_slot(app, tool_input_or_empty(inputs, kLoftCenterlineSlot),
                                   stored_line ? std::get_if<doc::PathSketch>(stored_line) : nullptr);
    // The path's own error is replaced by the request to pick a centre line.
    if (!path)
      return ToolError{std::string(kPickCenterline)};
    keep_stored_path(*path, stored_line);
    line = std::move(*path);
  }

  auto start = loft_end(app, start_direction, start_weight);
  if (!start)
    return ToolError{std::move(start.error())};
  auto end = loft_end(app, end_direction, end_weight);
  if (!end)
    return ToolError{std::move(end.error())};

  // A new body needs no target; every other operation fails here without one.
  auto targets = target_bodies_from_slot(tool_input_or_empty(inputs, kLoftTargetSlot).picks,
                                         operation != doc::Operation::new_body);
  if (!targets)
    return ToolError{std::move(targets.error())};

  doc::Loft payload;
  payload.sections = std::move(sections);
  payload.start = std::move(*start);
  payload.end = std::move(*end);
  payload.centerline = std::move(line);
  payload.closed = closed;
  payload.operation = operation;
  payload.targets = std::move(*targets);

  if (!editing)
    return ToolNewStep{doc::StepKind{std::move(payload)}, std::string(kLoftLabel)};
  // An edit that changes nothing must not replace the step. This equality is the reason for
  // keeping stored references above.
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, doc::StepKind{std::move(payload)}};
}

std::vector<ToolInput> loft_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Průřezy",
                             {PickClass::Face, PickClass::Vertex, PickClass::Sketch, PickClass::Construction,
                              PickClass::SketchRegion},
                             true));
  slots.push_back(tool_input("Středová čára", {PickClass::Edge, PickClass::Sketch}, true));
  slots.push_back(tool_input("Cílová tělesa", {PickClass::Body}, true));
  return slots;
}

void loft_command(App& app) {
  if (refused_on_demo(app, kLoftLabel))
    return;
  start_tool(app, std::make_unique<LoftTool>(), loft_slots());
}

// Returns false without starting the tool when there is no real document, the step is not found,
// or it is not a loft.
bool loft_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* found = step ? std::get_if<doc::Loft>(&step->kind) : nullptr;
  if (!found)
    return false;
  // A copy: starting the tool may change the document.
  const doc::Loft l = *found;

  std::vector<ToolInput> slots = loft_slots();
  auto tool = std::make_unique<LoftTool>();
  ToolInput& picks = slots[kLoftSectionSlot];
  for (std::size_t i = 0; i < l.sections.size(); ++i) {
    const doc::LoftSection& section = l.sections[i];
    std::optional<SelectionItem> pick;
    if (const auto* sketch = std::get_if<doc::LoftSectionSketch>(&section)) {
      // One pick can show a whole sketch or one region. If the stored regions do not come back as
      // exactly one pick, the sketch itself is picked: three regions give one sketch pick, and
      // section_of_pick copies the three back from the stored step.
      const std::vector<SelectionItem> found_picks =
          profile_sel_to_picks(app, sketch->sketch.id, sketch->regions);
      pick = found_picks.size() == 1 ? found_picks.front()
                                     : SelectionItem{kSelectionSketch, 0, 0, sketch->sketch.id, 0};
    } else if (const auto* face = std::get_if<doc::TopoRef>(&section)) {
      pick = topo_ref_to_selection(app, *face);
    } else if (const auto* point = std::get_if<doc::PointRef>(&section)) {
      if (const auto* vertex = std::get_if<doc::TopoRef>(point))
        pick = topo_ref_to_selection(app, *vertex);
      else if (const auto* construction = std::get_if<doc::StepRef>(point))
        pick = SelectionItem{kSelectionConstruction, 0, 0, construction->id, 0};
    }
    // The index i is the place in the stored list, not among the picks, because build inserts by
    // it.
    if (pick)
      picks.picks.push_back(*pick);
    else
      tool->carried_sections.emplace_back(i, section);
  }
  if (l.centerline)
    path_slot_load_ref(app, *l.centerline, slots[kLoftCenterlineSlot]);
  for (const doc::BodyId& body : l.targets)
    slots[kLoftTargetSlot].picks.push_back(SelectionItem{
        kSelectionBody, 0, 0, pack_body_id(body.step, static_cast<std::uint16_t>(body.index)), 0});

  const auto weight_of = [](const doc::LoftEnd& end) -> const doc::LoftEndDirection* {
    return std::get_if<doc::LoftEndDirection>(&end);
  };
  // A free end leaves the tool's default weight text in place, ready if the user switches to a
  // direction.
  if (const auto* w = weight_of(l.start)) {
    tool->start_direction = true;
    tool->start_weight.text = w->weight.text;
  }
  if (const auto* w = weight_of(l.end)) {
    tool->end_direction = true;
    tool->end_weight.text = w->weight.text;
  }
  tool->centerline = l.centerline.has_value();
  tool->closed = l.closed;
  tool->operation = l.operation;
  // Setting editing makes build return a replacement of step_id instead of a new step.
  tool->editing = std::pair{step_id, l};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
