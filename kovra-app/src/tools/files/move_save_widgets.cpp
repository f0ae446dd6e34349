// The message label, the name field and the button row of the saving and moving dialogs.

#include "kovra-app/src/tools/files/move_save_widgets.hpp"

#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-core/src/utf8.hpp"

namespace kovra::app {

namespace {

constexpr float kButtonGap = 8.0f;

} // namespace

bool text_is_blank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = core::utf8_decode(text, pos);
    if (!c || !core::is_unicode_white_space(c->code))
      return false;
    pos += c->length;
  }
  return true;
}

void save_dialog_heading(const platform::Fonts* fonts, std::string_view text) {
  ui::FontScope font(fonts, 14.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kTextColour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

bool dialog_text_field(const platform::Fonts* fonts, std::string& text) {
  ui::FontScope font(fonts, 14.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 6.0f));
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputText("##dialog_text", &text);
  ImGui::PopStyleVar();
  const bool lost = ImGui::IsItemDeactivated();
  if (!ImGui::IsItemActive() && !lost && ImGui::GetActiveID() == 0) {
    // Every dialog's field has this one identity: the editing state the last dialog left (its
    // cursor, no selection) would be taken up again, and the user's typing would land inside the
    // proposed name instead of replacing it. A fresh state takes the focus with the name selected.
    if (ImGuiInputTextState* kept = ImGui::GetInputTextState(ImGui::GetItemID()))
      kept->ID = 0;
    ImGui::SetKeyboardFocusHere(-1);
  }
  return lost && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && !text_is_blank(text);
}

std::optional<std::size_t> dialog_button_row(const platform::Fonts* fonts,
                                             std::initializer_list<std::string_view> labels,
                                             bool primary_enabled) {
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  const std::vector<std::string_view> list(labels);
  // The widths as the buttons will take them: at least 96 points, else the text and its padding.
  std::vector<float> widths;
  float total = 0.0f;
  {
    ui::FontScope font(fonts, 14.0f);
    for (std::string_view l : list) {
      const std::string label(l);
      const float w = std::max(96.0f, ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                                          2 * ImGui::GetStyle().FramePadding.x);
      widths.push_back(w);
      total += w;
    }
  }
  total += kButtonGap * static_cast<float>(list.empty() ? 0 : list.size() - 1);
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
  std::optional<std::size_t> clicked;
  // Drawn from the left: the last label first, the primary button last at the right end.
  for (std::size_t k = list.size(); k-- > 0;) {
    ImGui::PushID(static_cast<int>(k));
    const bool hit = k == 0 ? ui::row_primary_button(fonts, list[k], primary_enabled).clicked
                            : ui::row_secondary_button(fonts, list[k]).clicked;
    ImGui::PopID();
    if (hit)
      clicked = k;
    if (k > 0)
      ImGui::SameLine(0.0f, kButtonGap);
  }
  return clicked;
}

} // namespace kovra::app
