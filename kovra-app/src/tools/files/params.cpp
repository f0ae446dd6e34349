/*
 * Shows the document's parameters as a searchable table and its units in a small settings window,
 * and turns what the user changes into document edits. In each frame param_inputs copies the
 * parameters into rows, params_table draws them and collects ParamEdit values, and
 * apply_param_edits carries these out after the window has ended. The document thus stays
 * unchanged while its rows are being drawn. Text being typed is kept in the window's cell_edits
 * between frames and becomes an edit only when its field loses the keyboard.
 */
#include "kovra-app/src/tools/files/params.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/caches.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/state/workspace.hpp"
#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-core/src/log.hpp"
#include "kovra-core/src/overloaded.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/model_params.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/params.hpp"

namespace kovra::app {

namespace {

constexpr std::string_view kParamsLog = "kovra_app::tools::files::params";

const ImVec4 kStrong = ui::rgb_vec(48, 51, 56);
const ImVec4 kParamsGrey = ui::rgb_vec(112, 116, 122);
const ImVec4 kRed = ui::rgb_vec(192, 42, 34);
const ImVec4 kBlue = ui::rgb_vec(31, 111, 197);
const ImVec4 kInvalidCell = ui::rgb_vec(251, 228, 226);

// Text sizes of the two windows (GUI points): the table's section titles and the settings note.
constexpr float kSectionTitleSize = 12.5f;
constexpr float kNoteSize = 11.0f;

struct UnitTexts {
  doc::Unit unit;
  std::string_view short_text;
  std::string_view long_text;
};
// The order is the one the unit lists show. Lookups go by the `unit` field and not by the
// position, and a unit missing here cannot be chosen and is shown as "?".
constexpr std::array<UnitTexts, 8> kUnits{{
    {doc::Unit::mm, "mm", "Milimetr (mm)"},
    {doc::Unit::cm, "cm", "Centimetr (cm)"},
    {doc::Unit::m, "m", "Metr (m)"},
    {doc::Unit::in, "in", "Palec (in)"},
    {doc::Unit::ft, "ft", "Stopa (ft)"},
    {doc::Unit::deg, "deg", "Stupeň (deg)"},
    {doc::Unit::rad, "rad", "Radian (rad)"},
    {doc::Unit::none, "-", "Bez jednotky"},
}};

std::string in_quotes(std::string_view s) {
  return fmt::format("\"{}\"", s);
}

// One code point lowered: ASCII, Latin-1 and Latin Extended-A capitals (every Czech one among
// them); anything else stays.
char32_t lower_code_point(char32_t c) {
  if (c >= U'A' && c <= U'Z')
    return c + 32;
  // In Latin-1 a capital and its small letter lie 32 apart; 0xD7 is the multiplication sign in the
  // middle of the capitals and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return c + 32;
  // In Latin Extended-A the pairs are neighbours, but which of the two is the capital changes by
  // range. Here it is the even one: Č is 0x10C and becomes 0x10D. In the ranges below it is the
  // odd one: Ž is 0x17D and becomes 0x17E. 0x138 and 0x149 lie between the ranges because they
  // belong to no such pair.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return (c % 2 == 1) ? c + 1 : c;
  return c;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(lower_code_point(b)));
      ++i;
      continue;
    }
    // Two-byte sequences hold every letter lowered here; longer ones are copied.
    if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
      // Č is stored as the bytes C4 8C: 4 shifted by 6 plus 0x0C gives 0x10C, lowered to 0x10D and
      // written back as C4 8D. The lowered letter still fits two bytes, so the text keeps its
      // length.
      const char32_t c =
          (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      const char32_t l = lower_code_point(c);
      out.push_back(static_cast<char>(0xC0 | (l >> 6)));
      out.push_back(static_cast<char>(0x80 | (l & 0x3F)));
      i += 2;
      continue;
    }
    // Bytes of longer sequences, and a lead byte at the very end of the text, pass through one at
    // a time.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Only the searched text is lowered here; the needle has to come lowered already, or a capital in
// it would never match.
bool contains_lower(std::string_view hay, std::string_view lowered_needle) {
  return lower_text(hay).find(lowered_needle) != std::string::npos;
}

// What one frame of the window works from.
struct ParamInputs {
  // Borrowed, not owned. The rows are copies, but values and favourite marks are still read from
  // this document while the table is drawn, so it must not change before the table is finished.
  const doc::Document* doc = nullptr;
  const platform::Fonts* fonts = nullptr;
  bool tool_open = false;
  doc::Unit doc_unit = doc::Unit::mm;
  std::vector<ParamRow> user_rows;
  std::vector<ParamRow> model_rows;
  std::map<doc::StepId, std::pair<std::string, doc::CompId>> steps; // name, component (0: top level)
  std::vector<std::pair<doc::CompId, std::string>> groups;
};

ParamInputs param_inputs(const App& app, const doc::Document& d) {
  ParamInputs in;
  in.doc = &d;
  in.tool_open = app.tool_session.has_value();
  // The settings window picks its current unit by the same test, so both windows agree on the
  // document's unit.
  in.doc_unit = d.preview_base ? d.preview_base->units : d.recipe.units;
  for (const doc::UserParam& p : d.recipe.params)
    in.user_rows.push_back(ParamRow{ParamRowUser{}, "", p.expr.text, p.comment, p.name, true, p.unit});
  for (const doc::ModelParamRow& m : doc::doc_model_params(d)) {
    ParamRow row{ParamRowModel{m.step, m.index}, m.label, m.expr, "", m.name, false, m.unit};
    if (m.name)
      row.comment = doc::doc_param_comment(d, *m.name);
    in.model_rows.push_back(std::move(row));
  }
  // Component 0 stands for a step outside any component, and the first group, named after the
  // tab's document, has the same number. That is how top-level parameters land under the
  // document's name.
  for (const doc::Step& s : d.recipe.steps)
    in.steps[s.id] = {s.name, s.component.value_or(0)};
  in.groups.emplace_back(0, tab_document_name(app, app.files.workspace.active_tab));
  for (const doc::Component& c : d.recipe.components)
    in.groups.emplace_back(c.id, c.name);
  return in;
}

// The value text of a row, or the error text (second: true).
std::pair<std::string, bool> row_value(const doc::Document& d, const ParamRow& row) {
  // A named parameter has its result stored already. One without a name, or with a name not yet
  // among the values, is evaluated from its expression further down.
  if (row.key) {
    const auto v = d.params.values.find(*row.key);
    if (v != d.params.values.end()) {
      if (!v->second)
        return {v->second.error(), true};
      // The stored value is not in the parameter's own unit, so it is divided by the unit's
      // factor: with a factor of 10 a stored 25 is shown as 2.5. The unit of the definition goes
      // before that of the row.
      const auto def = d.params.defs.find(*row.key);
      const doc::Unit unit = def != d.params.defs.end() ? def->second.unit : row.unit;
      return {param_value_text(v->second->value / doc::unit_factor(unit), unit), false};
    }
  }
  // This evaluation already answers in the row's unit, so there is no division here.
  const doc::Result<double> v = doc::eval_param_expr_in_unit(d.params, row.expr, row.unit);
  if (!v)
    return {v.error(), true};
  return {param_value_text(*v, row.unit), false};
}

// The editable cell: the new trimmed text in the frame the field loses the keyboard, when it
// differs from the current one.
std::optional<std::string> param_cell_edit(std::map<std::string, std::string, std::less<>>& cell_edits,
                                           const std::string& cell_id, std::string_view current, float width,
                                           bool flagged) {
  // `current` comes fresh from the document in each frame, so text in the middle of typing is
  // taken from the map instead. The cell id must therefore be unique in the whole window, not just
  // within its row.
  const auto stored = cell_edits.find(cell_id);
  std::string text = stored != cell_edits.end() ? stored->second : std::string(current);
  if (flagged)
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kInvalidCell);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(fmt::format("##{}", cell_id).c_str(), &text);
  if (flagged)
    ImGui::PopStyleColor();
  // Leaving the field ends the edit either way. With "25" in the document, " 30 " is returned as
  // "30", while "25 " is equal after trimming and returns nothing.
  if (ImGui::IsItemDeactivated()) {
    cell_edits.erase(cell_id);
    std::string t = std::string(doc::trim_white_space(text));
    if (t != current)
      return t;
    return std::nullopt;
  }
  // Only the field being typed in keeps an entry. The others follow the document, so after a
  // refused edit the cell shows the old text again.
  if (ImGui::IsItemActive())
    cell_edits[cell_id] = text;
  else
    cell_edits.erase(cell_id);
  return std::nullopt;
}

// A five-pointed star, first point up.
void draw_star(ImDrawList& dl, ImVec2 c, bool filled, ImU32 colour) {
  std::array<ImVec2, 10> pts{};
  for (int i = 0; i < 10; ++i) {
    const float r = (i % 2 == 0) ? 7.0f : 3.0f;
    // The first angle points straight up, as y grows downwards on the screen, and each step is 36
    // degrees. Even points lie on the outer radius of 7 and odd ones on the inner radius of 3.
    const float a = -1.5707963f + static_cast<float>(i) * 0.62831853f;
    pts[static_cast<std::size_t>(i)] = ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  if (filled) {
    // A concave outline: filled as five triangles around the centre plus the inner pentagon.
    for (int i = 0; i < 10; ++i)
      dl.AddTriangleFilled(c, pts[static_cast<std::size_t>(i)], pts[static_cast<std::size_t>((i + 1) % 10)],
                           colour);
  } else {
    dl.AddPolyline(pts.data(), 10, colour, ImDrawFlags_Closed, 1.0f);
  }
}

void section_row(const platform::Fonts* fonts, std::string_view title) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(1);
  const ui::FontScope font(fonts, kSectionTitleSize, true);
  ImGui::PushStyleColor(ImGuiCol_Text, kBlue);
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
}

// Draws one row and adds an edit for each cell the user changed; it alters nothing in the document
// itself. What a row offers depends on its kind: the star, the name field and the comment need a
// key, while the unit list and the delete button are for user parameters only.
void params_panel(ParamsWindow& state, const ParamInputs& in, const ParamRow& row, std::string_view prefix,
                  std::vector<ParamEdit>& edits) {
  const auto* model = std::get_if<ParamRowModel>(&row.source);
  // A favourite is drawn twice in one frame, in its own section and again in its group. The prefix
  // keeps the two apart, both for ImGui and in cell_edits. Examples are "u/width" for a user
  // parameter and "m/#4:1" for the unnamed second value of step 4.
  const std::string row_id = row.key || !model ? fmt::format("{}/{}", prefix, row.key.value_or(""))
                                               : fmt::format("{}/#{}:{}", prefix, model->step, model->index);
  ImGui::PushID(row_id.c_str());
  ImGui::TableNextRow();
  // Worked out before the cells because an error also colours the expression field, which comes
  // before the value column.
  const auto [value, error] = row_value(*in.doc, row);

  // Star.
  ImGui::TableSetColumnIndex(0);
  if (row.key) {
    const bool fav = doc::doc_param_is_favorite(*in.doc, *row.key);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The button only takes the click. The star is painted over it afterwards, since its colour
    // depends on the hover state, and its centre is the middle of the 16 by 16 area.
    if (ImGui::InvisibleButton("star", ImVec2(16, 16)))
      edits.emplace_back(ParamFav{*row.key, !fav});
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
      ImGui::SetTooltip("%s", fav ? "Odebrat z oblíbených" : "Přidat do oblíbených");
    const ImU32 colour = fav       ? ui::opaque(232, 163, 23)
                         : hovered ? ui::opaque(48, 51, 56)
                                   : ui::opaque(160, 160, 160);
    draw_star(*ImGui::GetWindowDrawList(), ImVec2(at.x + 8, at.y + 8), fav, colour);
  }
  // Name.
  ImGui::TableSetColumnIndex(1);
  if (row.key) {
    if (auto n = param_cell_edit(state.cell_edits, row_id + "/n", *row.key, 90, false))
      edits.emplace_back(ParamRename{*row.key, std::move(*n)});
  } else {
    ImGui::TextColored(kParamsGrey, "%s", row.label.c_str());
  }
  // Unit.
  ImGui::TableSetColumnIndex(2);
  if (row.user && row.key) {
    ImGui::SetNextItemWidth(60);
    const std::string id = fmt::format("##{}/unit", row_id);
    if (ImGui::BeginCombo(id.c_str(), std::string(param_unit_short(row.unit)).c_str())) {
      // Selectable stands first in the condition so that each unit is drawn; choosing the unit
      // already set then gives no edit.
      for (const UnitTexts& u : kUnits)
        if (ImGui::Selectable(std::string(u.short_text).c_str(), u.unit == row.unit) && u.unit != row.unit)
          edits.emplace_back(ParamUserUnit{*row.key, u.unit});
      ImGui::EndCombo();
    }
  } else {
    ImGui::TextUnformatted(std::string(param_unit_short(row.unit)).c_str());
  }
  // Expression.
  ImGui::TableSetColumnIndex(3);
  if (auto e = param_cell_edit(state.cell_edits, row_id + "/e", row.expr, 140, error)) {
    std::string text = param_expr_comma(*e);
    // Compared once more after the comma has become a dot: "2,5" typed over "2.5" is the same
    // expression and must not count as a change.
    if (text != row.expr) {
      // A user parameter and a named dimension are addressed by name, and a value without a name
      // by its step and its index in that step. User rows always have a key, since param_inputs
      // fills it from the parameter's name.
      if (row.user)
        edits.emplace_back(ParamUserExpr{*row.key, std::move(text)});
      else if (row.key)
        edits.emplace_back(ParamDimExpr{*row.key, std::move(text)});
      else if (model)
        edits.emplace_back(ParamStepExpr{model->step, model->index, std::move(text)});
    }
  }
  // Value.
  ImGui::TableSetColumnIndex(4);
  if (error)
    ImGui::TextColored(kRed, "chyba: %s", value.c_str());
  else
    ImGui::TextColored(kStrong, "%s", value.c_str());
  // Comment.
  ImGui::TableSetColumnIndex(5);
  if (row.key) {
    if (auto c = param_cell_edit(state.cell_edits, row_id + "/c", row.comment, 160, false))
      edits.emplace_back(ParamComment{*row.key, std::move(*c)});
  }
  // Delete.
  ImGui::TableSetColumnIndex(6);
  if (row.user && row.key) {
    if (ImGui::SmallButton("x"))
      edits.emplace_back(ParamRemove{*row.key});
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Odstranit parametr");
  }
  ImGui::PopID();
}

void param_add_form(ParamsWindow& state, doc::Unit doc_unit, std::vector<ParamEdit>& edits) {
  // The marker value means that no unit has been chosen yet. It is replaced by the document's unit
  // when the form is drawn and set again after an addition, so the next parameter starts from the
  // document's unit as it is then.
  if (state.new_unit == kParamUnitOfDocument)
    state.new_unit = static_cast<std::uint8_t>(doc_unit);
  ImGui::PushID("param_add");
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("+");
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(90);
  ImGui::InputTextWithHint("##new_name", "nový název", &state.new_name);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetNextItemWidth(60);
  const auto shown = static_cast<doc::Unit>(std::min<std::uint8_t>(state.new_unit, 7));
  if (ImGui::BeginCombo("##param_new_unit", std::string(param_unit_short(shown)).c_str())) {
    for (const UnitTexts& u : kUnits)
      if (ImGui::Selectable(std::string(u.short_text).c_str(), u.unit == shown))
        state.new_unit = static_cast<std::uint8_t>(u.unit);
    ImGui::EndCombo();
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetNextItemWidth(140);
  ImGui::InputTextWithHint("##new_expr", "výraz", &state.new_expr);
  ImGui::TableSetColumnIndex(4);
  const std::string name = std::string(doc::trim_white_space(state.new_name));
  // A name of white space alone counts as empty, and the button stays disabled for it.
  ImGui::BeginDisabled(name.empty());
  const bool add = ImGui::Button("Přidat");
  ImGui::EndDisabled();
  ImGui::TableSetColumnIndex(5);
  ImGui::SetNextItemWidth(160);
  ImGui::InputTextWithHint("##new_comment", "komentář", &state.new_comment);
  ImGui::PopID();
  if (add && !name.empty()) {
    std::string expr = std::string(doc::trim_white_space(state.new_expr));
    // An expression left empty becomes "0", so a name alone is enough to add a parameter.
    if (expr.empty())
      expr = "0";
    edits.emplace_back(ParamAdd{doc::UserParam{name, static_cast<doc::Unit>(state.new_unit), std::move(expr),
                                               std::string(doc::trim_white_space(state.new_comment))}});
    state.new_name.clear();
    state.new_expr.clear();
    state.new_comment.clear();
    state.new_unit = kParamUnitOfDocument;
  }
}

void params_table(ParamsWindow& state, const ParamInputs& in, std::vector<ParamEdit>& edits) {
  ImGui::TableNextRow();
  // The headings form an ordinary table row, so they scroll with the rest. The seven columns must
  // agree with the count given to BeginTable and with the column numbers in params_panel and
  // param_add_form.
  for (int c = 0; c < 7; ++c) {
    static constexpr std::array<const char*, 7> kHeads{"",        "Název",    "Jednotka", "Výraz",
                                                       "Hodnota", "Komentář", ""};
    ImGui::TableSetColumnIndex(c);
    const ui::FontScope font(in.fonts, platform::kDefaultFontSize, true);
    ImGui::TextColored(kStrong, "%s", kHeads[static_cast<std::size_t>(c)]);
  }
  const std::string filter = std::string(doc::trim_white_space(state.search));
  const auto passes = [&](const ParamRow& r) { return param_row_matches(r, filter); };
  const auto favourite = [&](const ParamRow& r) {
    return r.key && doc::doc_param_is_favorite(*in.doc, *r.key);
  };

  // Pointers into the rows of `in`, which is const here, so they stay valid while the table is
  // drawn. Favourites pass the same search filter as the other rows, with user parameters ahead of
  // model ones.
  std::vector<const ParamRow*> favs;
  for (const auto* rows : {&in.user_rows, &in.model_rows})
    for (const ParamRow& r : *rows)
      if (passes(r) && favourite(r))
        favs.push_back(&r);
  if (!favs.empty()) {
    section_row(in.fonts, "Oblíbené");
    for (const ParamRow* r : favs)
      params_panel(state, in, *r, "fav", edits);
  }

  section_row(in.fonts, "Uživatelské parametry");
  for (const ParamRow& r : in.user_rows)
    if (passes(r))
      params_panel(state, in, r, "u", edits);
  param_add_form(state, in.doc_unit, edits);

  section_row(in.fonts, "Modelové parametry");
  for (const auto& [group, group_name] : in.groups) {
    std::vector<const ParamRow*> rows;
    for (const ParamRow& r : in.model_rows) {
      // Model rows are built with this source only, so the std::get cannot fail; putting another
      // kind of row into model_rows would make it throw.
      const auto& m = std::get<ParamRowModel>(r.source);
      const auto step = in.steps.find(m.step);
      const doc::CompId comp = step != in.steps.end() ? step->second.second : 0;
      if (passes(r) && comp == group)
        rows.push_back(&r);
    }
    // A group with no row left after the filter gets no heading either.
    if (rows.empty())
      continue;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(1);
    {
      const ui::FontScope font(in.fonts, platform::kDefaultFontSize, true);
      ImGui::TextColored(kStrong, "%s", group_name.c_str());
    }
    std::optional<doc::StepId> last;
    for (const ParamRow* r : rows) {
      const doc::StepId s = std::get<ParamRowModel>(r->source).step;
      // The step's name is written whenever the step changes from one row to the next: rows of
      // steps 3, 3, 5 give two names. This relies on the rows of one step standing together.
      if (last != s) {
        last = s;
        const auto step = in.steps.find(s);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(1);
        ImGui::TextColored(kParamsGrey, "  %s", step != in.steps.end() ? step->second.first.c_str() : "?");
      }
      params_panel(state, in, *r, "m", edits);
    }
  }
}

bool showable(const App& app) {
  return app.real_document() != nullptr;
}

} // namespace

std::string_view param_unit_short(doc::Unit unit) noexcept {
  for (const UnitTexts& u : kUnits)
    if (u.unit == unit)
      return u.short_text;
  return "?";
}

std::string_view param_unit_long(doc::Unit unit) noexcept {
  for (const UnitTexts& u : kUnits)
    if (u.unit == unit)
      return u.long_text;
  return "?";
}

// Three decimals at most, without trailing zeros: 2.5 gives "2.5" and 10 gives "10", followed by
// the unit unless there is none.
std::string param_value_text(double value, doc::Unit unit) {
  std::string text = fmt::format("{:.3f}", value);
  // Zeros are stripped only when there is a decimal point, and the loop stops at it, so "100.000"
  // ends as "100" and not "1". Infinity and NaN print without a point and are left alone.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  // A small negative value such as -0.0001 is rounded to "-0.000" and stripped to "-0"; the sign
  // is dropped for display.
  if (text == "-0")
    text = "0";
  if (unit == doc::Unit::none)
    return text;
  return fmt::format("{} {}", text, param_unit_short(unit));
}

std::string param_expr_comma(std::string_view text) {
  // Accepts a decimal comma only where the whole text is one number: "2,5" becomes "2.5". In
  // "max(1,2)" the comma separates arguments, the rest does not parse as a number, and the text is
  // returned untouched, as is "1,2,3" with its two commas.
  if (std::ranges::count(text, ',') != 1)
    return std::string(text);
  std::string dotted(text);
  std::ranges::replace(dotted, ',', '.');
  // The sign is set aside for the check because from_chars does not take a leading plus; the text
  // returned still has it.
  std::string_view digits = dotted;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
    digits.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The number must reach to the end of the text, so "2,5 mm" stays as typed, and so does ",5"
  // without a digit before the comma.
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() || digits.front() == '.')
    return std::string(text);
  return dotted;
}

bool param_row_matches(const ParamRow& row, std::string_view filter) {
  if (filter.empty())
    return true;
  // The filter is lowered once for all four fields. The computed value is not searched, only the
  // name, label, expression and comment.
  const std::string f = lower_text(filter);
  return (row.key && contains_lower(*row.key, f)) || contains_lower(row.label, f) ||
         contains_lower(row.expr, f) || contains_lower(row.comment, f);
}

// There is one handler for each alternative and no catch-all, so a new kind of edit does not
// compile until it is added here and in apply_param_edits.
std::string param_edit_debug(const ParamEdit& edit) {
  return std::visit(core::Overloaded{
                        [](const ParamUserExpr& e) {
                          return fmt::format("UserExpr({}, {})", in_quotes(e.name), in_quotes(e.expr));
                        },
                        [](const ParamUserUnit& e) {
                          return fmt::format("UserUnit({}, {})", in_quotes(e.name),
                                             in_quotes(param_unit_short(e.unit)));
                        },
                        [](const ParamDimExpr& e) {
                          return fmt::format("DimExpr({}, {})", in_quotes(e.name), in_quotes(e.expr));
                        },
                        [](const ParamStepExpr& e) {
                          return fmt::format("StepExpr({}, {}, {})", e.step, e.index, in_quotes(e.expr));
                        },
                        [](const ParamRename& e) {
                          return fmt::format("Rename({}, {})", in_quotes(e.old_name), in_quotes(e.new_name));
                        },
                        [](const ParamComment& e) {
                          return fmt::format("Comment({}, {})", in_quotes(e.name), in_quotes(e.comment));
                        },
                        [](const ParamFav& e) { return fmt::format("Fav({}, {})", in_quotes(e.name), e.on); },
                        [](const ParamRemove& e) { return fmt::format("Remove({})", in_quotes(e.name)); },
                        [](const ParamAdd& e) {
                          return fmt::format("Add({}, {}, {}, {})", in_quotes(e.param.name),
                                             in_quotes(param_unit_short(e.param.unit)),
                                             in_quotes(e.param.expr.text), in_quotes(e.param.comment));
                        },
                    },
                    edit);
}

void open_params_command(App& app) {
  if (!app.real_document()) {
    doc_status_warn_str(app, "Parametry: jen ve skutečném dokumentu");
    return;
  }
  // An open tool would leave the table disabled, so its session is ended before the window is
  // shown.
  end_tool_session(app, false);
  app.params_window.open = true;
}

void apply_param_edits(App& app, std::vector<ParamEdit> edits) {
  doc::Document* d = app.real_document();
  if (!d || edits.empty())
    return;
  // Remembered before the edits, so that the view is fitted only when they bring the first bodies
  // into an empty model, and not after each change of a parameter.
  const bool had_bodies = !d->bodies.empty();
  std::optional<std::string> first_error;
  for (ParamEdit& edit : edits) {
    // Taken before the edit is carried out, because the handlers below move strings out of it and
    // a failure would otherwise be logged with empty texts.
    const std::string debug = param_edit_debug(edit);
    const std::expected<void, doc::DocError> done = std::visit(
        core::Overloaded{
            [&](ParamUserExpr& e) { return doc::doc_set_param_expr(*d, e.name, std::move(e.expr)); },
            [&](ParamUserUnit& e) { return doc::doc_set_param_unit(*d, e.name, e.unit); },
            [&](ParamDimExpr& e) { return doc::doc_set_dim_expr(*d, e.name, e.expr); },
            [&](ParamStepExpr& e) { return doc::doc_set_step_expr(*d, e.step, e.index, e.expr); },
            [&](ParamRename& e) { return doc::doc_rename_param(*d, e.old_name, e.new_name); },
            [&](ParamComment& e) { return doc::doc_set_param_comment(*d, e.name, std::move(e.comment)); },
            [&](ParamFav& e) { return doc::doc_set_param_favorite(*d, e.name, e.on); },
            [&](ParamRemove& e) { return doc::doc_remove_param(*d, e.name); },
            [&](ParamAdd& e) { return doc::doc_add_param(*d, std::move(e.param)); },
        },
        edit);
    // A refused edit does not stop the ones after it. Each failure goes to the log, but the status
    // line has room for one, and that is the first.
    if (!done) {
      const std::string text = doc::doc_step_label(done.error());
      core::log_info(kParamsLog, "parametry {}: {}", debug, text);
      if (!first_error)
        first_error = text;
    }
  }
  // Once for the whole batch, and also when some edits failed, since the others may have changed
  // the document.
  refresh_doc_caches(app);
  if (!had_bodies && !d->bodies.empty())
    app.view.fit_request = true;
  if (first_error)
    doc_status_warn(app, fmt::format("Parametry: {}", *first_error));
  else
    doc_status_str(app, "Parametry změněny");
}

namespace {

ui::AreaRect view_area(const App& app) {
  const ViewportRect& v = app.viewport;
  return ui::AreaRect{v.min_x, v.min_y, v.max_x, v.max_y};
}

} // namespace

void params_window_ui(App& app, const platform::Fonts* fonts) {
  ParamsWindow& state = app.params_window;
  if (!state.open)
    return;
  // The window closes itself when the real document is gone. From here on the document can be
  // dereferenced without another test.
  if (!showable(app)) {
    state.open = false;
    return;
  }
  ParamInputs in = param_inputs(app, *app.real_document());
  in.fonts = fonts;
  std::vector<ParamEdit> edits;
  bool open = true;
  // Beside the model browser and below the status line, inside the view: never over the tool
  // bar or the browser while the view has the room.
  ui::next_window_in_view(view_area(app), ImVec2(760, 460), ImVec2(360, 170));
  if (ImGui::Begin("ZMĚNIT PARAMETRY", &open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Hledat");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##params_search", "název, výraz, komentář", &state.search);
    if (in.tool_open) {
      ImGui::SameLine();
      ImGui::TextColored(kRed, "Nejdřív dokončete otevřený příkaz.");
    }
    ImGui::Dummy(ImVec2(0, 4));
    // While a tool is open only the table is disabled; the search field above stays usable.
    // EndChild, EndDisabled and End must run whatever their Begin calls returned, unlike EndTable,
    // which belongs only to a table that was begun.
    ImGui::BeginDisabled(in.tool_open);
    if (ImGui::BeginChild("params_scroll", ImVec2(0, -4))) {
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
      if (ImGui::BeginTable("params_grid", 7, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        params_table(state, in, edits);
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::EndDisabled();
  }
  ImGui::End();
  // The local flag turns false when the user closes the window with its title bar button.
  state.open = open && state.open;
  // Carried out only now, when the window is complete: the rows in `in` are copies of the old
  // state and are not used again.
  if (!edits.empty())
    apply_param_edits(app, std::move(edits));
}

void doc_settings_window_ui(App& app, const platform::Fonts* fonts) {
  if (!app.show_doc_settings)
    return;
  doc::Document* d = app.real_document();
  if (!d) {
    app.show_doc_settings = false;
    return;
  }
  const doc::Unit current = d->preview_base ? d->preview_base->units : d->recipe.units;
  // The choice is only noted inside the combo and applied after End, so the whole window is drawn
  // with one unit.
  std::optional<doc::Unit> chosen;
  bool open = true;
  ui::next_window_in_view(view_area(app), ImVec2(0, 0), ImVec2(0, 0));
  if (ImGui::Begin("NASTAVENÍ DOKUMENTU", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    if (ImGui::BeginTable("doc_units", 2)) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Jednotky");
      ImGui::TableSetColumnIndex(1);
      ImGui::SetNextItemWidth(150);
      if (ImGui::BeginCombo("##doc_units_combo", std::string(param_unit_long(current)).c_str())) {
        for (const UnitTexts& u : kUnits)
          if (ImGui::Selectable(std::string(u.long_text).c_str(), u.unit == current))
            chosen = u.unit;
        ImGui::EndCombo();
      }
      ImGui::EndTable();
    }
    // The small font holds until the end of this block and is thus restored before End.
    const ui::FontScope font(fonts, kNoteSize);
    ImGui::TextColored(kParamsGrey, "Platí pro nové parametry a zobrazení hodnot.");
  }
  ImGui::End();
  app.show_doc_settings = open && app.show_doc_settings;
  // Choosing the unit already set does nothing, which spares a refresh of the caches and a status
  // message.
  if (chosen && *chosen != current) {
    if (const auto done = doc::doc_set_units(*d, *chosen); done) {
      refresh_doc_caches(app);
      doc_status(app, fmt::format("Jednotky dokumentu: {}", param_unit_long(*chosen)));
    } else {
      doc_status_warn(app, fmt::format("Jednotky: {}", doc::doc_step_label(done.error())));
    }
  }
}

} // namespace kovra::app
