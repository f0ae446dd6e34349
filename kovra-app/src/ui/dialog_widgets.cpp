/*
 * Draws the buttons, list rows and bottom gradient that dialogs share. The framed buttons go
 * through `dialog_button` and the rows through `list_row`; the public functions around them only
 * choose sizes, colours and the kind of picture. Buttons and rows are submitted as ImGui items
 * first, and their rectangle and pointer state are read back at once into the returned
 * `ItemResponse`. Rows use an invisible button for input and paint their look over its rectangle.
 * Nothing is remembered here between frames.
 */
#include "kovra-app/src/ui/dialog_widgets.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

namespace kovra::app::ui {

namespace {

// Reads ImGui's record of the last submitted item, so it must run before another widget is
// submitted. The click fields are left for the caller to fill.
ItemResponse last_item() {
  ItemResponse r;
  r.hovered = ImGui::IsItemHovered();
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  return r;
}

// A framed dialog button: its fill, optional border, corner radius 6 and minimum size.
ItemResponse dialog_button(const platform::Fonts* fonts, std::string_view text, float font_size,
                           ImU32 text_colour, ImU32 fill, std::optional<ImU32> border, ImVec2 min_size,
                           bool enabled) {
  // Pushed before the text is measured, so that the size is computed in the font the button is
  // drawn with.
  FontScope font(fonts, font_size);
  const std::string label(text);
  ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(text_colour));
  // The fill does not change with the pointer, and a disabled button keeps its own colours.
  ImGui::PushStyleColor(ImGuiCol_Button, colour_vec(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour_vec(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour_vec(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour_vec(border.value_or(fill)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, border ? 1.0f : 0.0f);
  // Must be set before BeginDisabled, which applies the alpha at the moment it is called; 1 means
  // no fading.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  // The minimum size only applies to short texts: a text 340 wide with a padding of 4 makes a
  // button 348 wide, not 320. Passing true leaves out a "##" suffix, as the button does when it
  // draws its label.
  const ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec2 size(std::max(min_size.x, text_size.x + 2 * pad.x),
                    std::max(min_size.y, text_size.y + 2 * pad.y));
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str(), size);
  ImGui::EndDisabled();
  // ImGui does not count a disabled item as hovered, so a disabled button reports `hovered` as
  // false here.
  ItemResponse r = last_item();
  r.clicked = clicked && enabled;
  // These counts must match the pushes above: three style variables and five colours.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(5);
  return r;
}

// What goes into a row's picture box; only `Preview` reads the image passed to `list_row`.
enum class RowPicture : std::uint8_t { Folder, FolderTinted, Preview };

ItemResponse list_row(const platform::Fonts* fonts, std::string_view label,
                      std::optional<std::string_view> second, bool selected, float height, RowPicture picture,
                      const PreviewImage* preview) {
  // InvisibleButton does not accept a zero size, hence the minimum of 1 here and for the height.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const std::string id(label);
  // The label is the row's identity, so rows in one ID scope need different labels; a caller
  // listing equal names has to push an ID of its own around each.
  ImGui::PushID(id.c_str());
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, std::max(1.0f, height)));
  ImGui::PopID();
  ItemResponse r = last_item();
  r.clicked = clicked;
  // Left clicks come from the button, which fires on release, while double and right clicks are
  // read from the mouse on the press and count only over this row.
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.secondary_clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The draw list paints in order, so the background has to come before the picture and the text.
  // Selection takes precedence over hover.
  if (selected)
    dl.AddRectFilled(r.min, r.max, kSelectedRow, 3.0f);
  else if (r.hovered)
    dl.AddRectFilled(r.min, r.max, kHoveredRow, 3.0f);

  const RowBox box = icon_list_row_box(r.min, r.max, second.has_value());
  switch (picture) {
  case RowPicture::Folder:
    icon_for_command(dl, box.min, box.max, IconRef{{}, PaintedIcon::Folder});
    break;
  case RowPicture::FolderTinted:
    icon_for_command(dl, box.min, box.max, IconRef{{}, PaintedIcon::Folder}, Rgba{31, 111, 197, 255});
    break;
  case RowPicture::Preview:
    // The size checks also protect the divisions below. The image is fitted whole and centred: in
    // a 56 × 56 box a 112 × 56 image gets scale 0.5, becomes 56 × 28 and starts 14 below the box's
    // top.
    if (preview && preview->texture && preview->width > 0.0f && preview->height > 0.0f) {
      dl.AddRectFilled(box.min, box.max, opaque(255, 255, 255), 3.0f);
      const float bw = box.max.x - box.min.x, bh = box.max.y - box.min.y;
      const float scale = std::min(bw / preview->width, bh / preview->height);
      const float w = preview->width * scale, h = preview->height * scale;
      const ImVec2 at(box.min.x + (bw - w) / 2, box.min.y + (bh - h) / 2);
      dl.AddImage(preview->texture, at, ImVec2(at.x + w, at.y + h));
      dl.AddRect(box.min, box.max, kPreviewBorder, 3.0f, 0, 1.0f);
    } else {
      dl.AddRectFilled(box.min, box.max, kPreviewPlaceholder, 3.0f);
      const ImVec2 c((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
      icon_for_command(dl, ImVec2(c.x - 11, c.y - 11), ImVec2(c.x + 11, c.y + 11),
                       IconRef{{}, PaintedIcon::Component});
    }
    break;
  }

  const float text_x = box.max.x + 8.0f;
  // Kept at 1 or more because a wrap width of 0 turns wrapping off.
  const float wrap = std::max(1.0f, r.max.x - 4.0f - text_x);
  const float mid = (r.min.y + r.max.y) / 2;
  {
    FontScope font(fonts, kMenuLabelSize);
    const ImVec2 size = ImGui::CalcTextSize(id.c_str(), nullptr, false, wrap);
    // With a second line the label ends at the row's middle and the second line starts 2 below it;
    // alone, the label is centred. In a row from 0 to 40 a label 15 tall starts at 5 or at 12.5.
    const float y = second ? mid - size.y : mid - size.y / 2;
    dl.AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(text_x, y), kTextColour, id.c_str(), nullptr,
               wrap);
  }
  if (second) {
    FontScope font(fonts, 11.0f);
    const std::string text(*second);
    dl.AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(text_x, mid + 2.0f), kGreyText, text.c_str(),
               nullptr, wrap);
  }
  return r;
}

} // namespace

// The lighter fill is chosen here because `dialog_button` does not change its colours for a
// disabled button.
ItemResponse primary_button(const platform::Fonts* fonts, std::string_view text, bool enabled) {
  return dialog_button(fonts, text, 15.0f, opaque(255, 255, 255), enabled ? kAccent : kAccentDisabled,
                       std::nullopt, ImVec2(320, 38), enabled);
}

ItemResponse secondary_button(const platform::Fonts* fonts, std::string_view text) {
  return dialog_button(fonts, text, 14.0f, kTextColour, opaque(255, 255, 255), kSecondaryBorder,
                       ImVec2(320, 34), true);
}

ItemResponse row_primary_button(const platform::Fonts* fonts, std::string_view text, bool enabled) {
  return dialog_button(fonts, text, 14.0f, opaque(255, 255, 255), enabled ? kAccent : kAccentDisabled,
                       std::nullopt, ImVec2(96, 32), enabled);
}

ItemResponse row_secondary_button(const platform::Fonts* fonts, std::string_view text) {
  return dialog_button(fonts, text, 14.0f, kTextColour, opaque(255, 255, 255), kSecondaryBorder,
                       ImVec2(96, 32), true);
}

// Uses whatever font is current, unlike the framed buttons, and removes the fill in all three
// button states so that only the text shows.
ItemResponse link_button(std::string_view text, ImU32 colour) {
  const std::string label(text);
  ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(colour));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleColor(4);
  ItemResponse r = last_item();
  r.clicked = clicked;
  if (r.hovered)
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

void close_x_button(const platform::Fonts* fonts, bool& clicked) {
  FontScope font(fonts, 14.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(kGreyText));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  // `clicked` is overwritten on every call, also with false. The part after "##" is not displayed
  // but counts towards the ID, keeping this button apart from others labelled "x".
  clicked = ImGui::Button("x##close_x");
  ImGui::PopStyleColor(2);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Zavřít");
}

// For a row 62 high with a second line the box is 56 × 56, starting 3 from the left. For one 40
// high without it the side is 28 and the centre lies at 3 + 15 = 18, so the box spans 4 to 32
// across and 6 to 34 down. The single-line form needs a height above 12 to have any area.
RowBox icon_list_row_box(ImVec2 row_min, ImVec2 row_max, bool second_line) noexcept {
  const float h = row_max.y - row_min.y;
  const float mid = (row_min.y + row_max.y) / 2;
  if (second_line) {
    const float bh = h - 6.0f;
    return {ImVec2(row_min.x + 3.0f, mid - bh / 2), ImVec2(row_min.x + 59.0f, mid + bh / 2)};
  }
  const float side = h - 12.0f;
  const float cx = row_min.x + 3.0f + (h - 10.0f) / 2;
  return {ImVec2(cx - side / 2, mid - side / 2), ImVec2(cx + side / 2, mid + side / 2)};
}

ItemResponse icon_list_row(const platform::Fonts* fonts, std::string_view label,
                           std::optional<std::string_view> second_line, bool selected, float height) {
  return list_row(fonts, label, second_line, selected, height, RowPicture::Folder, nullptr);
}

ItemResponse icon_list_row_compact(const platform::Fonts* fonts, std::string_view label,
                                   std::optional<std::string_view> second_line, bool selected, float height) {
  return list_row(fonts, label, second_line, selected, height, RowPicture::FolderTinted, nullptr);
}

ItemResponse icon_list_row_tall(const platform::Fonts* fonts, std::string_view label,
                                std::optional<std::string_view> second_line, bool selected, float height,
                                const PreviewImage* preview) {
  return list_row(fonts, label, second_line, selected, height, RowPicture::Preview, preview);
}

void paint_gradient_backdrop(ImDrawList& painter, ImVec2 min, ImVec2 max) {
  const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();
  // Nothing is added to the draw list when the rectangle lies wholly outside the clip area;
  // touching edges count as outside.
  if (max.x <= clip_min.x || min.x >= clip_max.x || max.y <= clip_min.y || min.y >= clip_max.y)
    return;
  const float top = max.y - 28.0f;
  // The same colour as the bottom edge with zero alpha, so that only the opacity changes along the
  // band. Transparent black would blend through darker shades.
  const ImU32 clear = IM_COL32(242, 246, 250, 0);
  const MeshVertex v[] = {{{min.x, top}, clear},
                          {{max.x, top}, clear},
                          {{max.x, max.y}, kBackdropBottom},
                          {{min.x, max.y}, kBackdropBottom}};
  const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
  draw_mesh(painter, v, idx);
}

} // namespace kovra::app::ui
