/*
 * Draws command icons and the square buttons that carry them. icon_button lays out an invisible
 * item, reads its mouse state, paints the fill and hands the inset rectangle to icon_for_command.
 * That tries the loaded pack, then a plugin command's own file, and falls back to the painted
 * picture. The crop by id applies to pack images alone.
 */
#include "kovra-app/src/ui/icons.hpp"

#include <array>
#include <string>

#include "kovra-app/src/iconpack/iconpack.hpp"
#include "kovra-app/src/tools/plugins/commands.hpp"
#include "kovra-app/src/tools/plugins/icons.hpp"

namespace kovra::app::ui {

bool icon_uses_central_part(std::string_view id) noexcept {
  static constexpr std::array<std::string_view, 6> kWhole{"c_equal",    "c_smooth",    "sk_finish",
                                                          "sk_project", "c_symmetric", "sk_construction"};
  if (!id.starts_with("sk_") && !id.starts_with("c_"))
    return false;
  // Ids are compared in full, so c_equal keeps its margin while a longer id that begins with it is
  // still cropped.
  for (std::string_view w : kWhole)
    if (id == w)
      return false;
  return true;
}

ImU32 icon_image_tint(bool tinted) noexcept {
  // Each tinted channel becomes 110 × 255 / 110 = 255, so the image keeps its colours and only
  // fades to alpha 110. The tint's own colour reaches the painted picture alone.
  return tinted ? premul(110, 110, 110, 110) : IM_COL32_WHITE;
}

void icon_for_command(ImDrawList& painter, ImVec2 min, ImVec2 max, IconRef icon, std::optional<Rgba> tint) {
  if (!icon.id.empty()) {
    // The lookup holds the pack while it draws, so a pack replaced meanwhile stays valid.
    if (const auto pack = icon_pack_from_memory()) {
      // A pack entry whose texture has no GUI id counts as missing and falls through to the next
      // source.
      if (const platform::Texture* texture = pack->find(icon.id); texture && texture->id()) {
        const bool central = icon_uses_central_part(icon.id);
        const ImVec2 uv0 = central ? ImVec2(0.2f, 0.2f) : ImVec2(0.0f, 0.0f);
        const ImVec2 uv1 = central ? ImVec2(0.8f, 0.8f) : ImVec2(1.0f, 1.0f);
        painter.AddImage(texture->id(), min, max, uv0, uv1, icon_image_tint(tint.has_value()));
        return;
      }
    }
    // A plugin command's own icon file; its painted picture when it has none that shows.
    if (icon.id.starts_with(tools::plugins::kPluginCommandPrefix) &&
        tools::plugins::draw_plugin_icon(painter, min, max, icon.id, icon_image_tint(tint.has_value())))
      return;
  }
  draw_command_icon(painter, min, max, icon.painted, tint);
}

ItemResponse icon_button(std::string_view id, IconRef icon, float size, bool selected,
                         std::string_view hover_text) {
  // Passed with an explicit end, as a string view need not be null-terminated.
  ImGui::PushID(id.data(), id.data() + id.size());
  ItemResponse r;
  r.clicked = ImGui::InvisibleButton("##icon_button", ImVec2(size, size));
  r.hovered = ImGui::IsItemHovered();
  r.secondary_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  ImGui::PopID();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (selected)
    dl.AddRectFilled(r.min, r.max, kIconButtonSelected, 3.0f);
  else if (r.hovered)
    dl.AddRectFilled(r.min, r.max, kIconButtonHovered, 3.0f);
  // A size of 30 gives an inset of 3 and an icon 24 wide.
  const float inset = size / 10.0f;
  icon_for_command(dl, ImVec2(r.min.x + inset, r.min.y + inset), ImVec2(r.max.x - inset, r.max.y - inset),
                   icon);
  if (r.hovered && !hover_text.empty())
    ImGui::SetTooltip("%.*s", static_cast<int>(hover_text.size()), hover_text.data());
  return r;
}

} // namespace kovra::app::ui
