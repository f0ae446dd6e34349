/*
 * Edits the flags of the selection filter in place, through five check boxes and two preset
 * buttons, in a window held at a fixed offset from the viewport's top right corner.
 */
#include "kovra-app/src/ui/selection_filter.hpp"

#include <iterator>

#include <imgui.h>

#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app::ui {

void selection_filter_presets(SelectionFilter& filter) {
  if (ImGui::Button("Vše"))
    filter = kSelectionFilterAll;
  ImGui::SameLine();
  if (ImGui::Button("Výchozí"))
    filter = kSelectionFilterDefault;
}

void selection_filter_ui(SelectionFilter& filter) {
  static constexpr const char* kNames[] = {"Plochy", "Hrany", "Vrcholy", "Tělesa", "Náčrty"};
  // Box i edits flag i, so the names must keep the order of the flags. Flags 5 to 7 change here
  // only through the presets.
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    ui::checkbox(kNames[i], &filter[i]);
  selection_filter_presets(filter);
}

void selection_filter_window(bool& shown, SelectionFilter& filter) {
  if (!shown)
    return;
  bool open = true;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 150.0f, vp->Pos.y + 150.0f), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  if (ImGui::Begin("FILTR VÝBĚRU###selection_filter", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings))
    selection_filter_ui(filter);
  // ImGui requires End even when Begin returned false.
  ImGui::End();
  if (!open)
    shown = false;
}

} // namespace kovra::app::ui
