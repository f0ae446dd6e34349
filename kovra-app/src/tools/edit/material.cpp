// The physical material tool: the material list drawn with the appearance tool's preset rows,
// its look previewed on the picked bodies, the assignment written when confirmed.

#include "kovra-app/src/tools/edit/material.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/tools/edit/appearance.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-doc/src/materials.hpp"

namespace kovra::app::tools::edit {

// Lets the user give one preset material to all picked bodies. The command seeds the tool with the
// material of the first selected body, or the default one. Each options pass stores the current
// bodies and key in the tool and publishes them as a look preview. `build` only checks that a body
// is picked, since no step results; the document is written in `finish`, which gets no inputs and
// so relies on what the last options pass stored.
std::string material_density_hint(const doc::MaterialPreset& material) {
  std::string text = fmt::format("{:.2f}", material.density);
  // The default fmt format writes a point whatever the locale: 1.2 gives "1.20", then "1,20".
  std::ranges::replace(text, '.', ',');
  return text + " g/cm3";
}

std::string PhysicalMaterialTool::title() const {
  return "Fyzikální materiál";
}

ToolId PhysicalMaterialTool::id() const {
  return ToolId{"physical_material", 64};
}

void PhysicalMaterialTool::options_ui(ToolPanel& panel, App& app) {
  if (panel.inputs.empty())
    return;
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kGreyText));
  ImGui::TextUnformatted("Materiál");
  ImGui::PopStyleColor();
  for (const doc::MaterialPreset& m : doc::MATERIALS)
    if (preset_row(panel.fonts, m.key, &doc::appearance_or_default(m), m.label, material_density_hint(m),
                   material == m.key))
      material = std::string(m.key);
  // Read after the rows, so that the preview shows a material clicked in this same frame.
  bodies = body_ids_of_body_picks(panel.inputs[0].picks);
  set_look_preview(app, MaterialLookPreview{bodies, material});
}

ToolOutcome PhysicalMaterialTool::build(std::span<const ToolInput> inputs, const App&) const {
  if (inputs.empty() || body_ids_of_body_picks(inputs[0].picks).empty())
    return ToolError{"Vyberte tělesa"};
  return ToolNothing{};
}

void PhysicalMaterialTool::finish(App& app, bool commit) {
  // Comes before the early return, so cancelling and a failed write both drop the preview.
  set_look_preview(app, std::monostate{});
  doc::Document* d = app.real_document();
  if (!commit || !d)
    return;
  if (const auto done = doc::doc_set_material(*d, bodies, material); !done) {
    doc_status_warn(app, fmt::format("Fyzikální materiál: {}", doc::doc_step_label(done.error())));
    return;
  }
  refresh_doc_caches_and_fit(app);
  const doc::MaterialPreset* chosen = doc::material_preset_by_name(material);
  doc_status(app, fmt::format("Fyzikální materiál: {}", chosen ? chosen->label : std::string_view()));
}

void physical_material_command(App& app) {
  if (refused_on_demo(app, "Fyzikální materiál"))
    return;
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  for (const SelectionItem& item : app.selection)
    if (item.kind == kSelectionBody)
      slots[0].picks.push_back(item);
  const std::vector<doc::BodyId> bodies = body_ids_of_body_picks(slots[0].picks);
  const doc::Document* d = app.real_document();
  // With bodies of differing materials the first decides the starting key, and confirming writes
  // that one key to them all.
  std::string material(bodies.empty() || !d ? doc::material_default().key
                                            : doc::doc_body_material(*d, bodies.front()).key);
  start_tool(app, std::make_unique<PhysicalMaterialTool>(std::move(material)), std::move(slots));
}

} // namespace kovra::app::tools::edit
