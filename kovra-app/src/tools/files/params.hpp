#pragma once

// The parameters window "ZMĚNIT PARAMETRY" (user parameters and the model's dimensions in one
// table, a search filter, an add row, renames, removals, favourites) and the document-settings
// window "NASTAVENÍ DOKUMENTU" (the document unit).
//
// The window never changes the document while it draws: every change the user makes becomes a
// ParamEdit, and once the window has been drawn the edits of the frame are applied in the order
// they were recorded, each through its own document edit (one undo step each), so that the first
// refusal neither stops the others nor goes unreported.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-app/src/app/state/params_state.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-doc/src/unit.hpp"

namespace kovra::app {

namespace platform {
struct Fonts;
}

class App;

struct ParamUserExpr {
  std::string name, expr;
};
struct ParamUserUnit {
  std::string name;
  doc::Unit unit = doc::Unit::mm;
};
struct ParamDimExpr {
  std::string name, expr;
};
struct ParamStepExpr {
  doc::StepId step = 0;
  std::size_t index = 0;
  std::string expr;
};
struct ParamRename {
  std::string old_name, new_name;
};
struct ParamComment {
  std::string name, comment;
};
struct ParamFav {
  std::string name;
  bool on = false;
};
struct ParamRemove {
  std::string name;
};
struct ParamAdd {
  doc::UserParam param;
};
using ParamEdit = std::variant<ParamUserExpr, ParamUserUnit, ParamDimExpr, ParamStepExpr, ParamRename,
                               ParamComment, ParamFav, ParamRemove, ParamAdd>;

// The edit as the log names it: the variant's name and its fields, texts in double quotes.
[[nodiscard]] std::string param_edit_debug(const ParamEdit& edit);

struct ParamRowUser {};
struct ParamRowModel {
  doc::StepId step = 0;
  std::size_t index = 0;
};

// One row of the table, built every frame.
struct ParamRow {
  std::variant<ParamRowUser, ParamRowModel> source;
  std::string label; // empty for user parameters
  std::string expr;
  std::string comment;
  std::optional<std::string> key; // the parameter's name; none for an unnamed step field
  bool user = false;
  doc::Unit unit = doc::Unit::mm;
};

// The short text ("mm", "deg", "-") and the long label ("Milimetr (mm)") of a unit.
[[nodiscard]] std::string_view param_unit_short(doc::Unit unit) noexcept;
[[nodiscard]] std::string_view param_unit_long(doc::Unit unit) noexcept;

// A value in a unit as the table shows it: three decimals at most, no trailing zeros, no "-0",
// then the unit's short text (none for a unitless value).
[[nodiscard]] std::string param_value_text(double value, doc::Unit unit);

// A typed expression as it is recorded: a decimal comma becomes a point only when the whole text
// is one number ("1,5" → "1.5"); anything else ("max(1,5)", "a,b") is kept as typed.
[[nodiscard]] std::string param_expr_comma(std::string_view text);

// The search filter: an empty filter passes every row; otherwise the lower-cased filter must occur
// in the lower-cased name, label, expression or comment (letters with diacritics are lowered too
// but never folded to plain ones).
[[nodiscard]] bool param_row_matches(const ParamRow& row, std::string_view filter);

// The command "change_parameters": refused on the demo document, else any running tool ends
// without committing and the window opens.
void open_params_command(App& app);

// Per frame while the window is open: draws it (in the interface fonts; without them in the
// current font), then applies the edits of the frame.
void params_window_ui(App& app, const platform::Fonts* fonts);
// Applies the edits in order on the real document (none: dropped) and reports on the status line.
void apply_param_edits(App& app, std::vector<ParamEdit> edits);

// Per frame while the document-settings window is open: draws it and applies a unit change.
void doc_settings_window_ui(App& app, const platform::Fonts* fonts);

} // namespace kovra::app
