#pragma once

// Value fields: every numeric input of a tool panel. The user types a number ("25", "2,5"), a
// number with a unit ("25 mm"), or an expression over the document's user parameters
// ("sirka / 2", "max(1,2)"); a bare number means the document's length unit. The tool draws the
// field with value_row, reads its number with resolve_value_field when it builds, stores
// value_field_display_text in its step (a text that keeps its meaning when the document unit
// changes later) and puts dragged or measured numbers back with value_field_set_number.
//
// Texts only ever reach the parameter language's evaluator (through the document glue's
// parse_number_field); a text that does not evaluate stays in the field as typed, the box turns
// pale red and the evaluator's message is the tooltip and the tool's error.

#include <expected>
#include <string>
#include <string_view>

#include "kovra-doc/src/unit.hpp"

struct ImGuiInputTextCallbackData;

namespace kovra::app {
class App;
namespace platform {
struct Fonts;
}
} // namespace kovra::app

namespace kovra::app::ui {

inline constexpr float kValueBoxWidth = 150.0f;

struct ValueField {
  std::string label;
  std::string text;
  bool initialised = false;           // false until the row has been shown once
  doc::Unit unit = doc::Unit::mm;     // the unit the tool wants its number in; 0 to 4: a length field
  doc::Unit doc_unit = doc::Unit::mm; // the document length unit when the row was last shown

  ValueField() = default;
  // Tools give their defaults for millimetres and degrees ("10 mm", "0 deg", a bare 5).
  ValueField(std::string label, std::string default_text, doc::Unit unit);
  friend bool operator==(const ValueField&, const ValueField&) = default;
};

[[nodiscard]] bool is_length_field(const ValueField& field) noexcept;

// The unit word of a unit ("mm" … "rad"; empty for none).
[[nodiscard]] std::string_view unit_word(doc::Unit unit) noexcept;

// The document length unit the fields work in: the units of the real document's committed
// recipe (the preview base while a preview is shown), mm when that is no length unit, and mm in
// the demo document.
[[nodiscard]] doc::Unit live_doc_unit(const App& app);

// Gives a unit-less constant the document unit, so that the evaluator, which reads a bare
// number in the field's own unit, sees the document's: "25" → "25 cm", "2*5" → "(2*5) cm". A
// text in a mm document, of a field that is no length field, or naming a unit or a parameter
// is returned unchanged.
[[nodiscard]] std::string format_parse_units(std::string_view text, bool length, doc::Unit doc_unit);

// The field's number in its unit, or the evaluator's message.
[[nodiscard]] std::expected<double, std::string> resolve_value_field(const ValueField& field, const App& app);

// The text a tool stores in its step for the field.
[[nodiscard]] std::string value_field_display_text(const ValueField& field);

// Replaces the text by a number given in the field's unit: in the document unit with three
// decimals for a length field of a document not in mm ("0.5 in"), else with two decimals and
// " mm" or " deg" for those units, bare for the others.
void value_field_set_number(ValueField& field, double value);

// What a row does first each frame: a length field takes the document unit; on its first
// showing in a document not in mm, a plain default in millimetres ("10 mm", "10") is converted
// once into the document unit with six decimals ("0.393701 in"). Other texts stay.
void value_field_show(ValueField& field, doc::Unit live_unit);

// The edit callback of a text box bound to a value text: the box's own buffer follows the
// decimal comma rewrite as the user types (give it with ImGuiInputTextFlags_CallbackEdit).
int decimal_comma_edit_callback(ImGuiInputTextCallbackData* data);

// One row of the caller's two-column grid: the label, then a 150 px edit box bound to the text
// (pale red with the message as its tooltip while the text does not resolve). A typed "," becomes
// "." unless the text calls a function. Two rows of one grid need different labels.
void value_row(ValueField& field, const platform::Fonts* fonts, const App& app);

} // namespace kovra::app::ui
