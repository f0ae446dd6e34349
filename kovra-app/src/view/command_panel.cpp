// The running tool's command panel: the card over the view, its three sections and the confirm
// row at its foot.

#include "kovra-app/src/view/command_panel.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/draw.hpp"

namespace kovra::app {

namespace {

constexpr float kTitleMarginX = 8.0f, kTitleMarginY = 6.0f;
constexpr float kBodyMarginX = 10.0f, kBodyMarginY = 8.0f;
constexpr float kFootMarginBottom = 8.0f;
constexpr float kCornerRadius = 3.0f;
constexpr float kTitleSize = 13.5f;
constexpr float kErrorSize = 11.5f;

ImU32 colour(std::uint32_t rgb, int alpha = 255) {
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

ImVec4 colour4(std::uint32_t rgb) {
  return ImGui::ColorConvertU32ToFloat4(colour(rgb));
}

// The drop shadow under the card: offset (0, 2), blurred over 8 points, black at 40/255 in all,
// as rings of falling alpha behind the windows.
void drop_shadow(const ImVec2& min, const ImVec2& max) {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  constexpr int kRings = 8;
  for (int i = kRings; i >= 1; --i) {
    const float grow = static_cast<float>(i);
    const int alpha = 40 * (kRings + 1 - i) / (kRings * (kRings + 1) / 2);
    dl->AddRectFilled(ImVec2(min.x - grow, min.y + 2.0f - grow), ImVec2(max.x + grow, max.y + 2.0f + grow),
                      IM_COL32(0, 0, 0, std::max(1, alpha)), kCornerRadius + grow);
  }
}

const ToolError* last_error(const ToolSession& session) {
  return session.last_outcome ? std::get_if<ToolError>(&*session.last_outcome) : nullptr;
}

} // namespace

void ok_cancel_buttons(float right, bool& cancel, bool& confirm) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float y = ImGui::GetCursorScreenPos().y;
  const float cancel_w =
      std::max(kConfirmButtonWidth, ImGui::CalcTextSize("Zrušit").x + 2 * style.FramePadding.x);
  const float ok_w = std::max(kConfirmButtonWidth, ImGui::CalcTextSize("OK").x + 2 * style.FramePadding.x);

  ImGui::SetCursorScreenPos(ImVec2(right - cancel_w, y));
  if (ImGui::Button("Zrušit", ImVec2(cancel_w, kConfirmButtonHeight)))
    cancel = true;

  ImGui::SetCursorScreenPos(ImVec2(right - cancel_w - style.ItemSpacing.x - ok_w, y));
  ImGui::PushStyleColor(ImGuiCol_Button, colour4(kConfirmButtonFill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour4(0x2C7DD6));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour4(0x1A5FAA));
  ImGui::PushStyleColor(ImGuiCol_Text, colour4(0xFFFFFF));
  if (ImGui::Button("OK", ImVec2(ok_w, kConfirmButtonHeight)))
    confirm = true;
  ImGui::PopStyleColor(4);
}

void command_panel_sections(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                            bool& confirm) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The window's width of this frame (its content of the last one), so the fills span the card.
  const float width = std::max(kCommandPanelMinWidth, ImGui::GetWindowWidth());
  float needed = kCommandPanelMinWidth;

  // Title section.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + kTitleMarginX, origin.y + kTitleMarginY));
  ImGui::BeginGroup();
  {
    ui::FontScope font(frame.fonts, kTitleSize, true);
    const std::string title = session.tool->title();
    ImGui::TextUnformatted(title.c_str());
  }
  ImGui::EndGroup();
  const float title_bottom = ImGui::GetItemRectMax().y + kTitleMarginY;
  needed = std::max(needed, ImGui::GetItemRectMax().x + kTitleMarginX - origin.x);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(origin, ImVec2(origin.x + width, title_bottom), colour(kCommandPanelTitleFill),
                    kCornerRadius, ImDrawFlags_RoundCornersTop);
  dl->ChannelsMerge();

  // Body section: the tool's rows, then what is wrong with its current outcome.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + kBodyMarginX, title_bottom + kBodyMarginY));
  ImGui::BeginGroup();
  ToolPanel panel{frame.fonts};
  if (ImGui::BeginTable("command_panel_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    session.tool->options_ui(panel, app);
    ImGui::EndTable();
  }
  if (const ToolError* error = last_error(session)) {
    ui::FontScope font(frame.fonts, kErrorSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour4(0x70747A));
    ImGui::TextUnformatted(error->text.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::EndGroup();
  const float body_bottom = ImGui::GetItemRectMax().y + kBodyMarginY;
  needed = std::max(needed, ImGui::GetItemRectMax().x + kBodyMarginX - origin.x);

  // Separator, then the foot with the confirm row against the right margin.
  dl->AddLine(ImVec2(origin.x, body_bottom), ImVec2(origin.x + width, body_bottom),
              ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::SetCursorScreenPos(ImVec2(origin.x, body_bottom));
  ok_cancel_buttons(origin.x + width - kBodyMarginX, cancel, confirm);
  const float buttons = 2 * kConfirmButtonWidth + style.ItemSpacing.x;
  needed = std::max(needed, buttons + 2 * kBodyMarginX);

  // The card's size: as wide as its widest section, down to the foot's bottom margin.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, body_bottom + kConfirmButtonHeight + kFootMarginBottom));
  ImGui::Dummy(ImVec2(needed, 0.0f));
}

void command_panel(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                   bool& confirm) {
  ImGui::SetNextWindowPos(
      ImVec2(app.viewport.max_x - kCommandPanelOffsetX, app.viewport.min_y + kCommandPanelOffsetY));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kCommandPanelMinWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kCornerRadius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour4(kCommandPanelFill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour4(kCommandPanelOutline));
  ImGui::Begin("command_panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  // In the foreground of the view's areas, without taking the keyboard from where it is; an open
  // menu or other popup stays above it.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  drop_shadow(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                            ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
  command_panel_sections(app, frame, session, cancel, confirm);
  ImGui::End();
}

} // namespace kovra::app
