// The running tool's command panel: the card over the view, its three sections with the slot
// boxes and the build's status line, and the confirm row at its foot.

#include "kovra-app/src/view/command_panel.hpp"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/tool.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-doc/src/document.hpp"

namespace kovra::app {

namespace {

constexpr float kTitleMarginX = 8.0f, kTitleMarginY = 6.0f;
constexpr float kBodyMarginX = 10.0f, kBodyMarginY = 8.0f;
constexpr float kFootMarginBottom = 8.0f;
constexpr float kCornerRadius = 3.0f;
constexpr float kIconSize = 18.0f;
constexpr float kBoxIconSize = 16.0f;
constexpr float kBoxTextOffset = 26.0f;
constexpr float kGridMinColumn = 90.0f;
constexpr float kStatusGap = 4.0f;
// The picture of the selection command on the slot boxes.
constexpr ui::IconRef kSelectIcon{"select", static_cast<PaintedIcon>(52)};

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

// Text of a size and colour whose left end sits vertically centred on the point.
void text_at(const platform::Fonts* fonts, float size, ImVec2 left_centre, ImU32 colour,
             std::string_view text) {
  ui::FontScope font(fonts, size);
  const ImVec2 extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(left_centre.x, left_centre.y - extent.y / 2.0f), colour,
                                      text.data(), text.data() + text.size());
}

// The status line's text and colour, or none.
std::optional<std::pair<std::string, ImU32>> status_line(const App& app, const ToolSession& session) {
  if (const ToolError* error = last_error(session))
    return std::pair{error->text, ui::kGreyText};
  const doc::Document* d = app.real_document();
  if (!d || !d->preview_step)
    return std::nullopt;
  const doc::StepStatus status = doc::doc_step_status(*d, *d->preview_step);
  if (status.kind != doc::StepStatus::Kind::Error && status.kind != doc::StepStatus::Kind::Warning)
    return std::nullopt;
  return std::pair{fmt::format("Náhled: {}", status.text), ui::kErrorRed};
}

} // namespace

std::string_view pick_kind_word(std::uint8_t kind, std::uint8_t sub_kind) noexcept {
  switch (kind) {
  case kSelectionFace:
    return "plocha";
  case kSelectionEdge:
    return "hrana";
  case kSelectionVertex:
    return "vrchol";
  case kSelectionBody:
    return "těleso";
  case kSelectionSketch:
    return "náčrt";
  case kSelectionConstruction:
    return "konstrukce";
  case kSelectionRegion:
    return "profil";
  case kSelectionOrigin:
    if (sub_kind == 0)
      return "počátek";
    return sub_kind >= 4 && sub_kind <= 6 ? "rovina počátku" : "osa počátku";
  case kSelectionSketchLine:
    return "čára náčrtu";
  default:
    return "";
  }
}

std::string tool_input_summary(const ToolInput& input) {
  const std::size_t n = input.picks.size();
  const std::size_t c = input.carried.size();
  if (n == 0 && c == 0)
    return "Vyberte";
  if (n == 1 && c == 0)
    return fmt::format("1 {}", pick_kind_word(input.picks.front().kind, input.picks.front().sub_kind));
  return fmt::format("{} vybráno", n + c);
}

void tool_input_box(const platform::Fonts* fonts, ToolInput& input, bool is_active, bool& clicked) {
  if (ImGui::InvisibleButton("##box", ImVec2(kInputBoxWidth, kInputBoxHeight)))
    clicked = true;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (is_active) {
    dl->AddRectFilled(min, max, colour(kInputBoxActiveFill), 2.0f);
    dl->AddRect(min, max, colour(kInputBoxActiveOutline), 2.0f, 0, 1.5f);
  } else {
    dl->AddRectFilled(min, max, IM_COL32_WHITE, 2.0f);
    dl->AddRect(min, max, colour(kInputBoxIdleOutline), 2.0f, 0, 1.0f);
  }
  ui::icon_for_command(*dl, ImVec2(min.x + 4.0f, min.y + 3.0f),
                       ImVec2(min.x + 4.0f + kBoxIconSize, min.y + 3.0f + kBoxIconSize), kSelectIcon);
  const bool holds = !tool_input_empty(input);
  text_at(fonts, ui::kRowLabelSize, ImVec2(min.x + kBoxTextOffset, (min.y + max.y) / 2.0f),
          holds ? ui::kTextColour : ui::kGreyText, tool_input_summary(input));
  if (!holds)
    return;
  ImGui::SameLine();
  if (ImGui::SmallButton("x")) {
    input.picks.clear();
    input.carried.clear();
    input.filled_by_command = false;
    clicked = true;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Zrušit výběr");
}

bool tool_input_row(const platform::Fonts* fonts, ToolInput& input, bool is_active) {
  ui::grid_row_begin(fonts, input.label);
  bool clicked = false;
  ImGui::BeginGroup();
  tool_input_box(fonts, input, is_active, clicked);
  ImGui::EndGroup();
  return clicked;
}

void command_panel_header(const platform::Fonts* fonts, const Tool& tool) {
  const ToolId id = tool.id();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kIconSize, kIconSize));
  ui::icon_for_command(*ImGui::GetWindowDrawList(), start, ImVec2(start.x + kIconSize, start.y + kIconSize),
                       ui::IconRef{id.command, static_cast<PaintedIcon>(id.painted_icon)});
  ImGui::SameLine();
  {
    ui::FontScope font(fonts, ui::kPanelTitleSize, true);
    const std::string title = tool.title();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, start.y + (kIconSize - ImGui::GetTextLineHeight()) / 2.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::kTextColour);
    ImGui::TextUnformatted(title.c_str());
    ImGui::PopStyleColor();
  }
  // The rest of the minimum width, on the icon's line.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kIconSize));
  ImGui::Dummy(ImVec2(kCommandPanelHeaderMinWidth, 0.0f));
}

void command_panel_grid(App& app, const platform::Fonts* fonts, ToolSession& session) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f)); // 10 × 6 between cells
  if (ImGui::BeginTable("cmd_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    for (std::size_t i = 0; i < session.inputs.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (tool_input_row(fonts, session.inputs[i], i == session.active))
        session.active = i;
      ImGui::PopID();
    }
    ToolPanel panel{fonts, session.inputs};
    session.tool->options_ui(panel, app);
    // Both columns at least this wide, however narrow their rows.
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 0.0f);
    for (int column = 0; column < 2; ++column) {
      ImGui::TableSetColumnIndex(column);
      ImGui::Dummy(ImVec2(kGridMinColumn, 0.0f));
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (const auto line = status_line(app, session)) {
    ImGui::Dummy(ImVec2(0.0f, kStatusGap));
    ui::FontScope font(fonts, ui::kHintSize);
    ImGui::PushStyleColor(ImGuiCol_Text, line->second);
    ImGui::TextUnformatted(line->first.c_str());
    ImGui::PopStyleColor();
  }
}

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
  // The window's width of this frame (its content of the last one) less a scroll bar it shows, so
  // the fills span the card and the foot's buttons stay clear of the bar (laid out against the
  // window's whole width, they would widen the next frame's panel by the bar, frame after frame).
  const float width = std::max(kCommandPanelMinWidth, ImGui::GetWindowContentRegionMax().x);
  float needed = kCommandPanelMinWidth;

  // Title section.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + kTitleMarginX, origin.y + kTitleMarginY));
  ImGui::BeginGroup();
  command_panel_header(frame.fonts, *session.tool);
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
  command_panel_grid(app, frame.fonts, session);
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

CommandPanelPlace command_panel_place(const ViewportRect& view, ImVec2 wanted) {
  // At x2 − 336 while the panel ends before x2 − 16; a wider one goes left as far as it must, so
  // that the rows of a panel that fits never move when its width changes.
  const float right_edge = view.max_x - (kCommandPanelOffsetX - kCommandPanelMinWidth);
  const float room_w = std::max(0.0f, right_edge - (view.min_x + kCommandPanelMargin));
  const float left =
      std::max(view.min_x + kCommandPanelMargin,
               std::min(view.max_x - kCommandPanelOffsetX, right_edge - std::min(wanted.x, room_w)));
  // Down from y1 + 140 while the view leaves the panel room for a few rows below it; a shorter view
  // has it higher up. Its height does not move it: a panel taller than its room scrolls.
  const float top = std::max(
      view.min_y + kCommandPanelMargin,
      std::min(view.min_y + kCommandPanelOffsetY, view.max_y - kCommandPanelMargin - kCommandPanelLeastRoom));
  const float room_h = std::max(0.0f, view.max_y - kCommandPanelMargin - top);
  // As wide as the view's room: a panel that grew in this frame is drawn whole at once and moves
  // left in the next, when its new width is known.
  return CommandPanelPlace{left, top, ImVec2(std::min(kCommandPanelMinWidth, room_w), 0.0f),
                           ImVec2(room_w, room_h)};
}

void command_panel(App& app, platform::FrameContext& frame, ToolSession& session, bool& cancel,
                   bool& confirm) {
  // The largest size its rows have wanted since this tool opened, as the frames laid them out:
  // a panel that has to move from its place moves when it grows, never back and forth while its
  // rows change, so that a row does not slip from under the pointer.
  ImVec2 wanted(kCommandPanelMinWidth, 0.0f);
  if (ImGuiWindow* last = ImGui::FindWindowByName("command_panel")) {
    ImGuiStorage& kept = last->StateStorage;
    const ImGuiID of_tool = ImHashStr("extent_tool"), width = ImHashStr("extent_w"),
                  height = ImHashStr("extent_h");
    if (kept.GetVoidPtr(of_tool) != session.tool.get()) {
      kept.SetVoidPtr(of_tool, session.tool.get());
      kept.SetFloat(width, kCommandPanelMinWidth);
      kept.SetFloat(height, 0.0f);
    } else {
      kept.SetFloat(width, std::max(kept.GetFloat(width), last->ContentSizeIdeal.x));
      kept.SetFloat(height, std::max(kept.GetFloat(height), last->ContentSizeIdeal.y));
    }
    wanted = ImVec2(kept.GetFloat(width), kept.GetFloat(height));
  }
  const CommandPanelPlace place = command_panel_place(app.viewport, wanted);
  ImGui::SetNextWindowPos(ImVec2(place.left, place.top));
  ImGui::SetNextWindowSizeConstraints(place.min_size, place.max_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kCornerRadius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour4(kCommandPanelFill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour4(kCommandPanelOutline));
  // A panel larger than its room scrolls, with scroll bars that show it.
  ImGui::Begin("command_panel", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_HorizontalScrollbar);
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
