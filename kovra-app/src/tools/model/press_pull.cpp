// The offset-face tool: its one row, its build, its handle on the first face, its start in
// either mode and the editor of stored offset_face steps.

#include "kovra-app/src/tools/model/press_pull.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app::tools::model {

namespace {

// The picked faces and the text of the distance field meet in build, which returns a new
// offset_face step or, when editing holds a step id and payload, a replacement for that step. The
// drag handle reads the same field as a number and writes back into it, so the panel row and the
// handle share one value. Either way of starting prepares the slot and the tool first and then
// hands both to start_tool; the edit handler also loads the stored faces, distance text and
// payload.
constexpr std::string_view kPressPullLabel = "Odsadit plochu";

std::array<float, 3> normalised_from_double(const std::array<double, 3>& v) {
  const std::array<float, 3> f{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // The negated test also catches NaN, for which each comparison is false, so the divisions below
  // run only with a positive, finite length. Other vectors give +Z.
  if (!(length > 0.0f) || !std::isfinite(length))
    return {0.0f, 0.0f, 1.0f};
  return {f[0] / length, f[1] / length, f[2] / length};
}

} // namespace

std::string PressPullTool::title() const {
  if (editing)
    return "Upravit: Odsadit plochu";
  return press_pull ? "Tlačit/táhnout: Odsadit plochu" : std::string(kPressPullLabel);
}

ToolId PressPullTool::id() const {
  return ToolId{"press_pull", 40};
}

void PressPullTool::options_ui(ToolPanel& panel, App& app) {
  ui::value_row(distance, panel.fonts, app);
}

ToolOutcome PressPullTool::build(std::span<const ToolInput> inputs, const App& app) const {
  std::vector<doc::TopoRef> faces =
      inputs.empty() ? std::vector<doc::TopoRef>() : face_slot_to_refs(app, inputs[0]);
  if (faces.empty())
    return ToolError{"Vyberte plochy"};
  if (auto error = value_field_error_text(app, distance))
    return ToolError{std::move(*error)};
  // This has to come before the payload is built, because the comparison with the stored step
  // below includes the face references.
  if (const auto* stored = editing ? std::get_if<doc::OffsetFace>(&editing->second) : nullptr)
    keep_stored_refs(faces, stored->faces);
  doc::StepKind kind{
      doc::OffsetFace{std::move(faces), doc::ExprText{ui::value_field_display_text(distance)}}};
  if (!editing)
    return ToolNewStep{std::move(kind), std::string(kPressPullLabel)};
  // An edit that changed nothing ends without a replacement.
  if (kind == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, std::move(kind)};
}

std::vector<ToolHandle> PressPullTool::handles(std::span<const ToolInput> inputs, const App& app) const {
  if (inputs.empty() || inputs[0].picks.empty())
    return {};
  const SelectionItem& first = inputs[0].picks.front();
  if (first.kind != kSelectionFace)
    return {};
  const auto ref = doc_face_ref(app, first.id, first.index);
  // The handle needs a point and a direction, so a face whose reference carries no hint or no
  // normal gets none, though build can still use it.
  if (!ref || !ref->hint || !ref->hint->normal)
    return {};
  const auto& p = ref->hint->point;
  // An unresolvable distance draws the handle at 0; build reports the error.
  const auto value = ui::resolve_value_field(distance, app);
  return {ToolHandle{value ? *value : 0.0,
                     {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])},
                     normalised_from_double(*ref->hint->normal)}};
}

// The index is ignored because handles returns at most one handle.
void PressPullTool::set_handle_value(std::size_t, double value) {
  ui::value_field_set_number(distance, value);
}

ValueAnchor PressPullTool::value_anchor(std::span<const ToolInput> inputs) const {
  if (inputs.empty() || inputs[0].picks.empty())
    return {};
  return HandleAnchor{0};
}

std::vector<ui::ValueField*> PressPullTool::value_fields() {
  return {&distance};
}

ToolInput offset_face_slot() {
  return tool_input("Plochy", {PickClass::Face}, true);
}

void offset_face_tool_start(App& app, bool press_pull) {
  if (refused_on_demo(app, kPressPullLabel))
    return;
  std::vector<ToolInput> slots;
  slots.push_back(offset_face_slot());
  start_tool(app, std::make_unique<PressPullTool>(press_pull), std::move(slots));
}

void offset_face_command(App& app) {
  offset_face_tool_start(app, false);
}

bool press_pull_edit_handler(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  if (!d)
    return false;
  const auto it = std::ranges::find(d->recipe.steps, step_id, &doc::Step::id);
  if (it == d->recipe.steps.end())
    return false;
  const auto* stored = std::get_if<doc::OffsetFace>(&it->kind);
  if (!stored)
    return false;
  // Copies: starting the tool may change the document.
  const doc::StepKind kind = it->kind;
  const doc::OffsetFace offset = *stored;
  std::vector<ToolInput> slots;
  slots.push_back(offset_face_slot());
  face_slot_load_refs(app, slots[0], offset.faces);
  auto tool = std::make_unique<PressPullTool>(false);
  // The stored text goes back in, not a number, so an expression stays editable.
  tool->distance = ui::ValueField("Vzdálenost", offset.distance.text, doc::Unit::mm);
  tool->editing = std::pair{step_id, kind};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
