// The selection's buttons in the sketch palette.

#include "kovra-app/src/tools/sketch/palette/selection_actions.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::tools::sketch {

namespace {

// Draws the buttons that fit the current selection and runs the chosen one once they are all
// drawn. The selection's items are told apart by `kind`: 0 is an entity known by its id, 1 an
// index into the constraints and 2 an index into the texts. The two lookup helpers decide which
// buttons appear, and the index they return is used again when the action runs.
constexpr float kSelectionActionsRowWidth = 236.0f;

enum class Action { toggle_driven, edit_value, edit_text, construction, remove };

// A button of a row that wraps at the palette's width.
class WrappedRow {
public:
  // Takes the left edge in screen coordinates, to match GetItemRectMax, so the row has to be
  // created while the cursor stands at its start.
  WrappedRow() : left_(ImGui::GetCursorScreenPos().x) {}
  bool button(std::string_view label) {
    const std::string text(label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcTextSize(text.c_str()).x + 2.0f * style.FramePadding.x;
    if (any_) {
      // Predicts where the button would end. With the left edge at 100 the limit is 336: after a
      // button ending at 200, with spacing 8, a width of 90 ends at 298 and stays, while 140 ends
      // at 348 and wraps.
      const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
      if (right <= left_ + kSelectionActionsRowWidth)
        ImGui::SameLine();
    }
    any_ = true;
    return ImGui::Button(text.c_str());
  }

private:
  float left_;
  bool any_ = false;
};

// The dimension constraint that is the whole selection, if it is one.
std::optional<std::size_t> single_dimension(const SketchSession& session) {
  if (session.selection.size() != 1)
    return std::nullopt;
  const SketchItemRef& item = session.selection.front();
  // The index is checked before it is used, so a reference past the end of the constraints counts
  // as no dimension.
  if (item.kind != 1 || item.index >= session.data.constraints.size() ||
      !kovra::sketch::is_dimension(session.data.constraints[item.index].constraint))
    return std::nullopt;
  return item.index;
}

// The text that is the whole selection, if it is one.
std::optional<std::size_t> single_text(const SketchSession& session) {
  if (session.selection.size() != 1)
    return std::nullopt;
  const SketchItemRef& item = session.selection.front();
  if (item.kind != 2 || item.index >= session.data.texts.size())
    return std::nullopt;
  return item.index;
}

} // namespace

void sketch_selection_actions(const platform::Fonts*, SketchSession& session) {
  // A click is just noted here, because the operations may change the constraints and the
  // selection that the remaining buttons still read.
  std::optional<Action> action;
  WrappedRow row;
  const std::optional<std::size_t> dimension = single_dimension(session);
  if (dimension) {
    const bool driven = session.data.constraints[*dimension].driven;
    if (row.button(driven ? "Změnit na řídicí" : "Změnit na řízenou"))
      action = Action::toggle_driven;
    if (row.button("Upravit hodnotu"))
      action = Action::edit_value;
  }
  const std::optional<std::size_t> text = single_text(session);
  if (text && row.button("Upravit text"))
    action = Action::edit_text;
  // The button stands last in the condition, since calling it is what draws it.
  if (std::ranges::any_of(session.selection, [](const SketchItemRef& item) { return item.kind == 0; }) &&
      row.button("Konstrukční (X)"))
    action = Action::construction;
  if (row.button("Smazat (Delete)"))
    action = Action::remove;

  if (!action)
    return;
  switch (*action) {
  case Action::toggle_driven:
    // `dimension` holds a value here: this action and edit_value are noted solely inside its
    // branch above.
    session_toggle_driven(session, *dimension);
    break;
  case Action::edit_value:
    session.dim_editor = DimEditorRequest{dimension_value_text(session, *dimension), *dimension, true};
    break;
  case Action::edit_text:
    session.tool.text = sketch_text_state_from_entity(*text, session.data.texts[*text]);
    break;
  case Action::construction:
    sketch_toggle_construction(session);
    break;
  case Action::remove:
    session_delete_selection(session);
    break;
  }
}

void sketch_selection_section(const platform::Fonts* fonts, SketchSession& session) {
  if (session.selection.empty())
    return;
  ImGui::Separator();
  {
    ui::FontScope font(fonts, ui::kRowLabelSize);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
    ImGui::TextUnformatted(fmt::format("Vybráno: {}", session.selection.size()).c_str());
    ImGui::PopStyleColor();
  }
  // Buttons take their ids from their labels, so the scope sets them apart from equal labels
  // elsewhere in the window.
  ImGui::PushID("sk_selection");
  sketch_selection_actions(fonts, session);
  ImGui::PopID();
}

} // namespace kovra::app::tools::sketch
