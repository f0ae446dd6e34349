// The emboss tool: its panel rows, its build (checks in a fixed order, the first failure is what
// the user reads), its command and the editor of stored embossings.

#include "kovra-app/src/tools/model/emboss.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/state/profiles.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

constexpr std::string_view kEmbossLabel = "Vytlačení";
constexpr std::string_view kEmbossEditTitle = "Upravit vytlačení";
constexpr std::string_view kEmbossPickProfile = "Vyberte náčrt s profilem nebo textem";
constexpr std::string_view kEmbossPickFace = "Vyberte rovinnou nebo válcovou plochu";

// The stored face while the pick is still the face it names: the step's own result may have
// split that face (letters raised on it leave the inside of an "o" apart), and the name rebuilt
// from the pick would then differ from the stored one without the user changing anything.
std::optional<doc::TopoRef> stored_face_if_picked(const App& app, const doc::Emboss* stored,
                                                  const SelectionItem& pick) {
  if (!stored)
    return std::nullopt;
  const auto again = topo_ref_to_selection(app, stored->face);
  if (!again || *again != pick)
    return std::nullopt;
  return stored->face;
}

} // namespace

std::string EmbossTool::title() const {
  return std::string(editing ? kEmbossEditTitle : kEmbossLabel);
}

ToolId EmbossTool::id() const {
  return ToolId{"emboss", 34};
}

void EmbossTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::option_combo(fonts, "em_eff", "Efekt", effect, std::span(ui::kEmbossEffectRows));
  ui::value_row(depth, fonts, app);
  ui::value_row(h_distance, fonts, app);
  ui::value_row(v_distance, fonts, app);
  ui::value_row(angle, fonts, app);
  checkbox_row(fonts, "Obrátit normálu", flip_normal);
}

ToolOutcome EmbossTool::build(std::span<const ToolInput> inputs, const App& app) const {
  ProfileInput profile = resolve_profile_input(app, tool_input_picks(inputs, kEmbossProfileSlot));
  if (auto* error = std::get_if<ProfileError>(&profile))
    return ToolError{std::move(error->text)};
  auto* sketch = std::get_if<SketchProfile>(&profile);
  if (!sketch)
    return ToolError{std::string(kEmbossPickProfile)};

  const auto* stored = editing ? std::get_if<doc::Emboss>(&editing->second) : nullptr;
  const std::span<const SelectionItem> faces = tool_input_picks(inputs, kEmbossFaceSlot);
  std::optional<doc::TopoRef> face;
  if (faces.empty() && stored) {
    // The stored face that names nothing now stays the face until the user picks another.
    face = stored->face;
  } else if (!faces.empty() && faces.front().kind == kSelectionFace) {
    face = stored_face_if_picked(app, stored, faces.front());
    if (!face)
      face = doc_face_ref(app, faces.front().id, faces.front().index);
  }
  if (!face)
    return ToolError{std::string(kEmbossPickFace)};

  for (const ui::ValueField* field : {&depth, &h_distance, &v_distance, &angle})
    if (auto error = value_field_error_text(app, *field))
      return ToolError{std::move(*error)};

  doc::Emboss payload;
  payload.profile = doc::ProfileSketch{doc::StepRef{sketch->sketch}, std::move(sketch->regions)};
  payload.face = std::move(*face);
  payload.effect = effect;
  payload.depth = ui::value_field_display_text(depth);
  payload.h_distance = ui::value_field_display_text(h_distance);
  payload.v_distance = ui::value_field_display_text(v_distance);
  payload.angle = ui::value_field_display_text(angle);
  payload.flip_normal = flip_normal;

  doc::StepKind kind{std::move(payload)};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kEmbossLabel)};
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::unique_ptr<EmbossTool> emboss_tool_new() {
  return std::make_unique<EmbossTool>();
}

std::vector<ToolInput> emboss_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(
      tool_input("Profil nebo text (náčrt)", {PickClass::Sketch, PickClass::SketchRegion}, false));
  slots.push_back(tool_input("Plocha", {PickClass::Face}, false));
  return slots;
}

void emboss_command(App& app) {
  if (refused_on_demo(app, kEmbossLabel))
    return;
  start_tool(app, emboss_tool_new(), emboss_slots());
}

bool emboss_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Emboss>(&step->kind) : nullptr;
  const auto* profile = stored ? std::get_if<doc::ProfileSketch>(&stored->profile) : nullptr;
  if (!profile)
    return false;
  // Copies: starting the tool may change the document.
  const doc::Emboss e = *stored;
  const doc::ProfileSketch sel = *profile;
  const doc::StepKind kind = step->kind;

  std::vector<ToolInput> slots = emboss_slots();
  slots[kEmbossProfileSlot].picks = profile_sel_to_picks(app, sel.sketch.id, sel.regions);
  if (auto pick = topo_ref_to_selection(app, e.face))
    slots[kEmbossFaceSlot].picks.push_back(*pick);

  auto tool = emboss_tool_new();
  tool->effect = e.effect;
  tool->flip_normal = e.flip_normal;
  tool->depth = ui::ValueField(tool->depth.label, e.depth.text, tool->depth.unit);
  tool->h_distance = ui::ValueField(tool->h_distance.label, e.h_distance.text, tool->h_distance.unit);
  tool->v_distance = ui::ValueField(tool->v_distance.label, e.v_distance.text, tool->v_distance.unit);
  tool->angle = ui::ValueField(tool->angle.label, e.angle.text, tool->angle.unit);
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
