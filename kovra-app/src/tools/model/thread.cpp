// The thread tool: its panel rows (the size and pitch lists follow the picked face frame by
// frame), its build, its command, the editor of stored threads, and the cosmetic thread lines the
// view draws.

#include "kovra-app/src/tools/model/thread.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/tools/model/inputs.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/option_rows.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-eval/src/steps/thread.hpp"
#include "kovra-features/src/modify/thread.hpp"
#include "kovra-occt/src/modify/modify.hpp"

namespace kovra::app::tools::model {

namespace {

// Builds thread steps from one cylindrical face and the panel's values, reopens stored ones, and
// computes points on a helix for drawing. The picked face is looked up again on each panel pass,
// and its diameter and side decide what the size list offers and what its closed text says. In the
// size and pitch members 0 means automatic, and that zero passes unchanged through the panel, the
// payload and the reading back. A reopened thread keeps a copy of its stored step, from which
// `build` takes the face when the slot is empty and against which it compares the result.
constexpr std::string_view kThreadLabel = "Závit";
constexpr std::string_view kThreadEditTitle = "Upravit závit";
constexpr std::string_view kThreadPickFace = "Vyberte válcovou plochu";
constexpr std::string_view kModeledHover =
    "Zapnuto = závit má geometrii (drážku), vypnuto = kosmetický, jen se kreslí";

std::string_view trimmed_ascii_space(std::string_view s) {
  // The cast is needed because `std::isspace` is undefined for negative values, which a plain char
  // may hold for bytes outside ASCII.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

// A stored size or pitch read back: a plain decimal number, optionally followed by "mm"; 0 when
// it is anything else (the face's size, the coarse pitch).
double stored_number(std::string_view text) {
  // Trimmed twice, before and after the unit is cut off: " 2.5 mm " becomes "2.5 mm", then "2.5 "
  // and finally "2.5".
  std::string_view s = trimmed_ascii_space(text);
  if (s.ends_with("mm"))
    s = trimmed_ascii_space(s.substr(0, s.size() - 2));
  // `std::from_chars` does not accept a leading plus sign, so it is removed here.
  if (s.starts_with('+'))
    s.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The number must use up the whole text. For "12/2" parsing stops at the slash, the end does not
  // match and the result is 0, the automatic choice. The finite test is there because
  // `std::from_chars` also reads "inf" and "nan".
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value))
    return 0.0;
  return value;
}

std::optional<doc::TopoRef> stored_face(const ThreadTool& tool) {
  if (tool.editing)
    return tool.editing->second.face;
  return std::nullopt;
}

} // namespace

std::string ThreadTool::title() const {
  return std::string(editing ? kThreadEditTitle : kThreadLabel);
}

ToolId ThreadTool::id() const {
  return ToolId{"thread", 36};
}

void ThreadTool::options_ui(ToolPanel& panel, App& app) {
  const platform::Fonts* fonts = panel.fonts;
  ui::grid_row_begin(fonts, "Profil");
  ImGui::TextUnformatted("ISO metrický");
  ui::grid_row_begin(fonts, "Modelovaný");
  ui::checkbox("##th_modeled", &modeled);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(kModeledHover).c_str());
  checkbox_row(fonts, "Plná délka", full_length);
  if (!full_length) {
    ui::value_row(offset, fonts, app);
    ui::value_row(length, fonts, app);
    checkbox_row(fonts, "Od druhého konce", flip);
  }

  // Empty when there is no slot, no pick, or a pick that is not on a usable cylinder. The size row
  // then works without a face.
  const std::optional<std::pair<double, bool>> face =
      panel.inputs.empty() ? std::nullopt : face_cylinder_info(app, panel.inputs[kThreadFaceSlot]);
  // Size 0 is passed on purpose, to get the wording of the automatic entry even while a fixed size
  // is chosen. With M10 chosen on a face nearest to M8, this is "Podle plochy (M8)" while the
  // closed box shows "M10".
  const std::string automatic = thread_size_closed_text(0.0, face);
  const std::string closed = thread_size_closed_text(size, face);
  // The order is swapped here: the pair holds diameter then side, while `ThreadFace` takes side
  // then diameter.
  const std::optional<ui::ThreadFace> fitted =
      face ? std::optional(ui::ThreadFace{face->second, face->first}) : std::nullopt;
  ui::grid_row_begin(fonts, "Velikost");
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  // `EndCombo` may be called only when `BeginCombo` returned true, so it stays inside the branch;
  // the pitch list follows the same rule.
  if (ImGui::BeginCombo("##th_size", closed.c_str())) {
    ui::thread_size_choice_items(size, pitch, automatic, fitted);
    ImGui::EndCombo();
  }
  ui::grid_row_begin(fonts, "Stoupání");
  const std::string pitch_text = pitch > 0.0 ? ui::thread_format_number(pitch) + " mm" : std::string("Hrubé");
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  if (ImGui::BeginCombo("##th_pitch", pitch_text.c_str())) {
    ui::thread_pitch_choice_items(pitch, size);
    ImGui::EndCombo();
  }
  ui::grid_row_begin(fonts, "Třída");
  ImGui::SetNextItemWidth(ui::kValueBoxWidth);
  ImGui::InputTextWithHint("##th_class", "6g / 6H", &thread_class);
  ui::option_combo(fonts, ui::kThreadDir, left_hand);

  // The designation is read from the document's result for the edited step, not composed from the
  // fields above. With no result, or one without thread data, the row is left out.
  if (editing) {
    const doc::Document* d = app.real_document();
    const doc::COutPtr out = d ? doc::doc_step_result(*d, editing->first) : nullptr;
    if (const eval::ThreadInfo* info = out ? eval::step_output_thread_info(*out) : nullptr) {
      ui::grid_row_begin(fonts, "Označení");
      ImGui::TextUnformatted(info->designation.c_str());
    }
  }
}

ToolOutcome ThreadTool::build(std::span<const ToolInput> inputs, const App& app) const {
  std::optional<doc::TopoRef> face;
  const ToolInput* slot = inputs.empty() ? nullptr : &inputs[kThreadFaceSlot];
  if (slot && !slot->picks.empty()) {
    const SelectionItem& pick = slot->picks.front();
    // A pick that is not a face, or that gives no reference, leaves `face` empty and ends in the
    // prompt below, even while editing. The stored face is used only when the slot is empty.
    if (pick.kind == kSelectionFace)
      face = doc_face_ref(app, pick.id, pick.index);
    if (face) {
      // Offers the stored reference to `keep_stored_refs`, so that picking the same face again
      // need not count as a change.
      if (const auto stored = stored_face(*this)) {
        std::vector<doc::TopoRef> one{std::move(*face)};
        keep_stored_refs(one, std::span(&*stored, 1));
        face = std::move(one.front());
      }
    }
  } else {
    // A reopened thread whose face no longer resolves keeps its stored face.
    face = stored_face(*this);
  }
  if (!face)
    return ToolError{std::string(kThreadPickFace)};
  // Offset and length are checked only when they are shown, so a bad text left in a hidden field
  // does not block a full-length thread.
  if (!full_length) {
    if (auto error = value_field_error_text(app, offset))
      return ToolError{std::move(*error)};
    if (auto error = value_field_error_text(app, length))
      return ToolError{std::move(*error)};
  }

  doc::Thread payload;
  payload.face = std::move(*face);
  // Size and pitch are written as bare numbers, without a unit, which `stored_number` reads back
  // when the step is reopened.
  payload.size = doc::ExprText{ui::thread_format_number(size)};
  payload.pitch = doc::ExprText{ui::thread_format_number(pitch)};
  payload.class_ = std::string(trimmed_ascii_space(thread_class));
  payload.modeled = modeled;
  payload.full_length = full_length;
  // Full length stores fixed zeros and clears the flip. A length of "25 mm" typed before full
  // length was ticked thus leaves no trace in the step.
  payload.offset = doc::ExprText{full_length ? std::string("0") : ui::value_field_display_text(offset)};
  payload.length = doc::ExprText{full_length ? std::string("0") : ui::value_field_display_text(length)};
  payload.left_hand = left_hand;
  payload.flip = flip && !full_length;

  if (!editing)
    return ToolNewStep{doc::StepKind{std::move(payload)}, std::string(kThreadLabel)};
  if (payload == editing->second)
    return ToolNothing{};
  return ToolReplace{editing->first, doc::StepKind{std::move(payload)}};
}

std::vector<ToolInput> thread_input_slots() {
  std::vector<ToolInput> slots;
  slots.push_back(tool_input("Válcová plocha", {PickClass::Face}, false));
  return slots;
}

std::optional<std::pair<double, bool>> face_cylinder_info(const App& app, const ToolInput& slot) {
  if (!app.real_document() || slot.picks.empty() || slot.picks.front().kind != kSelectionFace)
    return std::nullopt;
  const SelectionItem& pick = slot.picks.front();
  const doc::BodyEntry* entry = doc_body_by_id(app, pick.id);
  const eval::BodyGeom* geom = entry ? eval::body_geom_ref(entry->body) : nullptr;
  const eval::ExactSolid* solid = geom ? eval::geom_as_exact_on_thread(*geom) : nullptr;
  if (!solid)
    return std::nullopt;
  // The pick counts faces from 0 while this call counts from 1, so pick index 0 asks for face 1.
  const auto params =
      occt::shape_cylinder_face_params(solid->shape_unchecked(), static_cast<std::int32_t>(pick.index) + 1);
  if (!params)
    return std::nullopt;
  // Element 9 is used as the radius and doubled: 4 there gives a diameter of 8, the measure the
  // size table is searched by.
  return std::pair{2.0 * params->numbers[9], params->internal};
}

std::string thread_size_closed_text(double size, std::optional<std::pair<double, bool>> face) {
  // A chosen size wins and the face is not looked at. The nearest table row is needed only for the
  // automatic case.
  if (size > 0.0)
    return "M" + ui::thread_format_number(size);
  if (!face)
    return "Podle plochy";
  const features::ThreadSize& nearest = features::thread_table_nearest(face->first, face->second);
  return "Podle plochy (M" + ui::thread_format_number(nearest.diameter) + ")";
}

std::array<double, 3> thread_helix_point(const std::array<double, 3>& origin,
                                         const std::array<double, 3>& axis, double position, double radius,
                                         double angle, const std::array<double, 3>& v,
                                         const std::array<double, 3>& u) {
  // The angle starts at v and turns towards u. With the origin at zero, axis z, v along x, u along
  // y, radius 4, position 2 and a quarter turn, the point is (0, 4, 2). The vectors are not
  // normalised here, so the radius and position are true lengths only for unit vectors, with v and
  // u perpendicular to the axis and each other.
  const double c = std::cos(angle), s = std::sin(angle);
  std::array<double, 3> p{};
  for (std::size_t i = 0; i < 3; ++i)
    p[i] = origin[i] + axis[i] * position + radius * (v[i] * c + u[i] * s);
  return p;
}

void thread_command(App& app) {
  if (refused_on_demo(app, kThreadLabel))
    return;
  start_tool(app, std::make_unique<ThreadTool>(), thread_input_slots());
}

bool edit_thread_step(App& app, std::uint64_t step_id) {
  const doc::Document* d = app.real_document();
  const doc::Step* step = d ? doc::recipe_step_by_id(*d, step_id) : nullptr;
  const auto* stored = step ? std::get_if<doc::Thread>(&step->kind) : nullptr;
  if (!stored)
    return false;
  // A copy, because `stored` points into the document, which starting a tool may change.
  const doc::Thread t = *stored;
  std::vector<ToolInput> slots = thread_input_slots();
  // If the face no longer resolves, the slot stays empty. `build` then falls back to the face in
  // `editing`, so the other values can still be changed.
  if (auto face = topo_ref_to_selection(app, t.face); face && face->kind == kSelectionFace)
    slots[kThreadFaceSlot].picks.push_back(*face);

  auto tool = std::make_unique<ThreadTool>();
  tool->offset.text = t.offset.text;
  tool->length.text = t.length.text;
  // An expression that is not a plain number opens as 0, the automatic choice, whereas offset and
  // length above keep their text as it is.
  tool->size = stored_number(t.size.text);
  tool->pitch = stored_number(t.pitch.text);
  tool->thread_class = t.class_;
  tool->modeled = t.modeled;
  tool->full_length = t.full_length;
  tool->left_hand = t.left_hand;
  tool->flip = t.flip;
  tool->editing = std::pair{step_id, t};
  start_tool(app, std::move(tool), std::move(slots));
  return true;
}

} // namespace kovra::app::tools::model
