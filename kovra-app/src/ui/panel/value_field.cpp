/*
 * Turns the text of a panel's numeric inputs into numbers and back while the length unit of the
 * document may change. In each frame value_row stores the live unit in the field, resolves the
 * text, draws the box in a colour chosen by that result and only then takes the edit. On the way
 * to the evaluator a unit-less constant gets the word of the document unit; on the way back a
 * number is converted from the field's unit into the stored document unit, so value_field_show has
 * to run before either is used.
 */
#include "kovra-app/src/ui/panel/value_field.hpp"

#include <cmath>
#include <cstring>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"
#include "kovra-core/src/number_text.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/expr.hpp"

namespace kovra::app::ui {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Rounds half away from zero to `decimals` places. A value too large to have such places left
// stays as it is (scaling it up and down again would move it).
double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // From 2^52 on a double has no fractional part, so there is nothing left to round. The negated
  // test also lets NaN through unchanged.
  if (!(std::abs(scaled) < 0x1p52))
    return value;
  return std::round(scaled) / scale;
}

std::string number_with_unit(double value, doc::Unit unit) {
  return core::format_decimal_shortest(value) + " " + std::string(unit_word(unit));
}

} // namespace

// Keeps the box's own text in step with the field while it is edited, so what the user sees is
// what the field holds (the rewrite keeps the length of the text).
int decimal_comma_edit_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit)
    return 0;
  const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const std::string normalised = normalize_decimal_comma(text);
  if (normalised != text) {
    // The equal length is what allows this plain overwrite: BufTextLen and the terminator stay
    // valid. BufDirty makes ImGui take over the changed buffer.
    std::memcpy(data->Buf, normalised.data(), normalised.size());
    data->BufDirty = true;
  }
  return 0;
}

ValueField::ValueField(std::string label_, std::string default_text, doc::Unit unit_)
    : label(std::move(label_)), text(std::move(default_text)), unit(unit_) {}

bool is_length_field(const ValueField& field) noexcept {
  return doc::unit_kind(field.unit) == doc::UnitKind::length;
}

std::string_view unit_word(doc::Unit unit) noexcept {
  return unit == doc::Unit::none ? std::string_view() : doc::unit_name(unit);
}

doc::Unit live_doc_unit(const App& app) {
  const doc::Document* doc = app.real_document();
  if (!doc)
    return doc::Unit::mm;
  const doc::Unit unit = doc::doc_committed_recipe(*doc).units;
  return doc::unit_kind(unit) == doc::UnitKind::length ? unit : doc::Unit::mm;
}

std::string format_parse_units(std::string_view text, bool length, doc::Unit doc_unit) {
  if (doc_unit == doc::Unit::mm || !length || !doc::expr_is_unitless_constant(text))
    return std::string(text);
  const std::string word(unit_word(doc_unit));
  if (core::parse_plain_decimal(text))
    return std::string(text) + " " + word;
  // Without the parentheses the unit would bind to the last operand only: "2+5" must become "(2+5)
  // cm", not "2+5 cm".
  return "(" + std::string(text) + ") " + word;
}

std::expected<double, std::string> resolve_value_field(const ValueField& field, const App& app) {
  const std::string text = format_parse_units(trim(field.text), is_length_field(field), live_doc_unit(app));
  return parse_number_field(app, text, field.unit);
}

// Uses the unit stored at the last showing, not the live one. Before the first showing that is mm,
// and the trimmed text comes back unchanged.
std::string value_field_display_text(const ValueField& field) {
  return format_parse_units(trim(field.text), is_length_field(field), field.doc_unit);
}

void value_field_set_number(ValueField& field, double value) {
  if (is_length_field(field) && field.doc_unit != doc::Unit::mm) {
    // Converts through the unit factors: 12.7 in a mm field becomes 12.7 * 1 / 25.4 = 0.5 for a
    // document in inches, written as "0.5 in".
    const double in_doc_unit = value * doc::unit_factor(field.unit) / doc::unit_factor(field.doc_unit);
    field.text = number_with_unit(round_to(in_doc_unit, 3), field.doc_unit);
    return;
  }
  const double rounded = round_to(value, 2);
  if (field.unit == doc::Unit::mm || field.unit == doc::Unit::deg)
    field.text = number_with_unit(rounded, field.unit);
  else
    field.text = core::format_decimal_shortest(rounded);
}

void value_field_show(ValueField& field, doc::Unit live_unit) {
  if (!is_length_field(field))
    return;
  field.doc_unit = doc::unit_kind(live_unit) == doc::UnitKind::length ? live_unit : doc::Unit::mm;
  if (field.initialised)
    return;
  // Set before the mm check, so a field first shown in a mm document is not converted when the
  // unit changes later.
  field.initialised = true;
  if (field.doc_unit == doc::Unit::mm)
    return;
  std::string_view rest = trim(field.text);
  if (rest.size() >= 2 && rest.ends_with("mm"))
    rest.remove_suffix(2);
  // The second trim takes away the blank between number and unit: "10 mm" becomes "10 " and then
  // "10". A text such as "a / 2" fails the plain decimal test below and stays.
  rest = trim(rest);
  if (const auto mm = core::parse_plain_decimal(rest))
    field.text = number_with_unit(round_to(*mm / doc::unit_factor(field.doc_unit), 6), field.doc_unit);
}

void value_row(ValueField& field, const platform::Fonts* fonts, const App& app) {
  grid_row_begin(fonts, field.label);
  value_field_show(field, live_doc_unit(app));
  // The colour and the tooltip of this frame describe the text as it stood when the frame began.
  const auto resolved = resolve_value_field(field, app);
  ImGui::PushID(field.label.data(), field.label.data() + field.label.size());
  ImGui::SetNextItemWidth(kValueBoxWidth);
  if (!resolved) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kInvalidFieldFill);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, kInvalidFieldFill);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, kInvalidFieldFill);
  }
  const bool edited =
      ImGui::InputText("##value", &field.text, ImGuiInputTextFlags_CallbackEdit, decimal_comma_edit_callback);
  // Tests the result from before the edit, as the push did, so pushes and pops match even if this
  // frame's typing changed the text.
  if (!resolved)
    ImGui::PopStyleColor(3);
  if (edited)
    field.text = normalize_decimal_comma(field.text);
  if (!resolved && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", resolved.error().c_str());
  ImGui::PopID();
}

} // namespace kovra::app::ui
