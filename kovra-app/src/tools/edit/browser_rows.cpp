// The browser's heading rows and the origin-plane buttons of the sketch plane choice.

#include "kovra-app/src/tools/edit/browser_rows.hpp"

#include <array>

#include <imgui.h>

namespace kovra::app::tools::edit {

namespace {
constexpr float kEyeSpace = 18.0f;
}

ui::ToggleRowResponse browser_heading_row(const platform::Fonts* fonts, const ui::IconRef& icon,
                                          std::string_view text) {
  ImGui::Dummy(ImVec2(kEyeSpace, kEyeSpace));
  ImGui::SameLine(0.0f, 0.0f);
  ui::ToggleRowResponse r = ui::hide_show_toggle(fonts, ui::kNotSwitchable, icon, text, false);
  r.toggle_clicked = false;
  return r;
}

void origin_plane_choice_rows(std::uint8_t& choice) {
  static constexpr std::array<const char*, 3> kPlanes = {"XY", "XZ", "YZ"};
  for (std::uint8_t i = 0; i < kPlanes.size(); ++i) {
    if (i > 0)
      ImGui::SameLine();
    const ImVec2 size(ImGui::CalcTextSize(kPlanes[i]).x, 0.0f);
    // The selected button's click is no change: nothing is written.
    if (ImGui::Selectable(kPlanes[i], choice == i, ImGuiSelectableFlags_None, size) && choice != i)
      choice = i;
  }
}

} // namespace kovra::app::tools::edit
