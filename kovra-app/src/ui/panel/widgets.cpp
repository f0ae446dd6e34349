/*
 * Draws browser rows, menu rows and arrows. A row lays invisible ImGui buttons for the interaction
 * and paints over their rectangles in the window's draw list. Rectangle and hover state belong to
 * the item submitted last, so they are read before the next item is added. A row's label doubles
 * as its ImGui ID, so two rows under one parent ID need different labels. Clicks are only
 * reported; acting on them is left to the caller.
 */
#include "kovra-app/src/ui/panel/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kovra::app::ui {

namespace {

constexpr float kIconBox = 18.0f;

} // namespace

ToggleRowResponse hide_show_toggle(const platform::Fonts* fonts, int visibility, IconRef icon,
                                   std::string_view label, bool highlighted) {
  ToggleRowResponse out;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  ImGui::PushID(label.data(), label.data() + label.size());
  if (visibility != kNotSwitchable) {
    out.toggle_clicked = ImGui::InvisibleButton("##eye", ImVec2(kIconBox, kIconBox));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
      dl.AddRectFilled(min, max, kHoverFill, 2.0f);
    const auto eye = visibility == kShown ? PaintedIcon::Visible : PaintedIcon::Hidden;
    icon_for_command(dl, ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), IconRef{{}, eye});
    // The tooltip names what a click will do, not the present state.
    if (hovered)
      ImGui::SetTooltip("%s", visibility == kShown ? "Skrýt" : "Zobrazit");
    ImGui::SameLine(0.0f, 0.0f);
  }
  ImGui::Dummy(ImVec2(kIconBox, kIconBox));
  {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    icon_for_command(dl, ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), icon);
  }
  ImGui::SameLine(0.0f, 4.0f);
  // The font has to be in force before CalcTextSize, so that the button is as wide as the text
  // drawn later.
  FontScope font(fonts, kRowLabelSize);
  const std::string text(label);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 pad(3.0f, 0.0f);
  // The padding also keeps the width at 6 for an empty label; ImGui does not accept an invisible
  // button of zero width.
  ImGui::InvisibleButton("##label", ImVec2(size.x + 2 * pad.x, kIconBox));
  ItemResponse& r = out.label;
  // IsItemClicked reports the press, while the eye's button reports the release. The second press
  // of a double click sets both clicked and double_clicked.
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  r.hovered = ImGui::IsItemHovered();
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  if (highlighted)
    dl.AddRectFilled(r.min, r.max, kHoverFill, 2.0f);
  dl.AddText(ImVec2(r.min.x + pad.x, (r.min.y + r.max.y - size.y) / 2),
             highlighted ? kHighlightText : kTextColour, text.c_str());
  ImGui::PopID();
  return out;
}

bool menu_item_with_shortcut(const platform::Fonts* fonts, std::string_view label, IconRef icon,
                             std::optional<std::string_view> shortcut) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 200.0f);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##menu_row", ImVec2(width, kMenuRowHeight));
  ImGui::PopID();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered())
    dl.AddRectFilled(min, max, kHoverFill, 2.0f);
  // 3 + 18 + 3 fills the row height of 24, so the icon sits in the middle. It ends at 22, which
  // leaves 8 before the label at 30.
  icon_for_command(dl, ImVec2(min.x + 4, min.y + kMenuIconInset),
                   ImVec2(min.x + 4 + kMenuIconSize, min.y + kMenuIconInset + kMenuIconSize), icon);
  const float mid = (min.y + max.y) / 2;
  {
    FontScope font(fonts, kMenuLabelSize);
    const std::string text(label);
    const float h = ImGui::CalcTextSize(text.c_str()).y;
    dl.AddText(ImVec2(min.x + 30, mid - h / 2), kTextColour, text.c_str());
  }
  if (shortcut) {
    FontScope font(fonts, kHintSize);
    const std::string text(*shortcut);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    dl.AddText(ImVec2(max.x - 6 - size.x, mid - size.y / 2), kGreyText, text.c_str());
  }
  return clicked;
}

// Example: from (0, 0) to (10, 0) gives h = 2.8, base (7.2, 0) and the corners (7.2, 1.68) and
// (7.2, -1.68). From a length of 14 on, h stays at 3.92.
std::array<Point, 3> arrow_head(Point from, Point to) {
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  const float len = std::hypot(dx, dy);
  const float h = 0.28f * std::min(len, 14.0f);
  // For equal points this avoids 0 / 0; h is 0 as well, so all three corners fall on `to`.
  const float ux = len > 0.0f ? dx / len : dx, uy = len > 0.0f ? dy / len : dy;
  const Point base{to[0] - h * ux, to[1] - h * uy};
  const float wx = 0.6f * h * -uy, wy = 0.6f * h * ux;
  return {to, Point{base[0] + wx, base[1] + wy}, Point{base[0] - wx, base[1] - wy}};
}

void draw_arrow(ImDrawList& painter, Point from, Point to, Stroke stroke) {
  painter.AddLine(im_vec(from), im_vec(to), stroke.colour, stroke.width);
  const auto head = arrow_head(from, to);
  painter.AddTriangleFilled(im_vec(head[0]), im_vec(head[1]), im_vec(head[2]), stroke.colour);
}

} // namespace kovra::app::ui
