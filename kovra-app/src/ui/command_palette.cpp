/*
 * Draws the quick command box for one frame and reports what the user asked for, running no
 * command itself. The order of the steps carries the keyboard handling: arrow keys are consumed
 * and early text is added to the query before the search field is submitted, then Escape and Enter
 * are read, then the rows are drawn. The query, the highlighted row and whether focus was
 * requested live in the `QuickBox` between frames. The matches come ready-made from the caller, so
 * an edit made here does not change the rows drawn in the same call.
 */
#include "kovra-app/src/ui/command_palette.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"

namespace kovra::app::ui {

namespace {

constexpr float kRecentButton = 28.0f;
constexpr float kRowIcon = 18.0f;
constexpr float kCommandPaletteHeadingSize = 11.0f;
constexpr float kCategorySize = 10.0f;

// The search field edits the query in place, growing it as the user types. When the field takes
// the focus it asked for, the GUI selects its whole text, and the next letter would replace what
// was typed before the focus arrived: the caret goes to the end instead.
int grow_query(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && GImGui->ActiveIdIsJustActivated) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    // The length excludes the terminator. Resizing may move the string's storage, so the field
    // must be given the new pointer or it would go on writing into the old buffer.
    auto* query = static_cast<std::string*>(data->UserData);
    query->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = query->data();
  }
  return 0;
}

// Drains the waiting arrow presses and stops at both ends instead of wrapping: with 3 matches Down
// halts at row 2. The test is `selected + 1 < matches`, because `matches - 1` would wrap around
// for an empty list.
void move_selection(QuickBox& box, std::size_t matches, platform::InputFrame* input) {
  if (!input)
    return;
  while (input->consume_key(platform::Key::Down))
    if (box.selected + 1 < matches)
      ++box.selected;
  while (input->consume_key(platform::Key::Up))
    if (box.selected > 0)
      --box.selected;
}

} // namespace

PaletteOutcome command_palette(const platform::Fonts* fonts, QuickBox& box,
                               std::span<const CommandEntry* const> recent,
                               std::span<const std::string_view> matches, const CommandRegistry& registry,
                               platform::InputFrame* input) {
  PaletteOutcome out;
  ImGui::PushID("command_palette");
  ImGui::Dummy(ImVec2(kPaletteWidth, 0.0f)); // the column's width
  {
    const FontScope heading(fonts, kCommandPaletteHeadingSize, true);
    ImGui::PushStyleColor(ImGuiCol_Text, kGreyText);
    ImGui::TextUnformatted(kPaletteHeading.data(), kPaletteHeading.data() + kPaletteHeading.size());
    ImGui::PopStyleColor();
  }

  if (!recent.empty()) {
    bool first = true;
    for (const CommandEntry* e : recent) {
      if (!first)
        ImGui::SameLine();
      first = false;
      if (icon_button(e->id, IconRef{e->icon, static_cast<PaintedIcon>(e->painted_icon)}, kRecentButton,
                      false, e->label)
              .clicked)
        out.chosen = e->id;
    }
  }

  move_selection(box, matches.size(), input);

  // Computed under the same ID stack as the field below, so both hash to the same ID; moving this
  // outside the PushID would break the comparison.
  const ImGuiID field_id = ImGui::GetID("##quick_query");
  if (ImGui::GetActiveID() != field_id && input && !input->text.empty()) {
    // Typing works at once: what was typed before the field took the focus goes into the query
    // (the field reads typed characters only once it is active).
    box.query += input->text;
    box.selected = 0;
  }
  // The request applies to the next widget, so nothing may be submitted between it and the field.
  // The flag limits it to once per box, which lets the focus move elsewhere later.
  if (!box.focus_requested) {
    ImGui::SetKeyboardFocusHere();
    box.focus_requested = true;
  }
  ImGui::SetNextItemWidth(kPaletteWidth);
  // The size passed counts the terminator, for which a string keeps room beyond its capacity.
  if (ImGui::InputTextWithHint("##quick_query", "Hledat příkaz", box.query.data(), box.query.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways,
                               grow_query, &box.query))
    box.selected = 0;

  if (input && input->consume_key(platform::Key::Escape)) {
    out.close = true;
  } else if (input && input->consume_key(platform::Key::Enter)) {
    // A list that has shrunk can leave the highlight past its end, so the index is clamped: row 7
    // of 3 matches chooses index 2.
    if (matches.empty())
      out.close = true;
    else
      out.chosen = matches[std::min(box.selected, matches.size() - 1)];
  }

  ImGui::Separator();
  if (matches.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kGreyText);
    ImGui::TextUnformatted(kPaletteNoMatch.data(), kPaletteNoMatch.data() + kPaletteNoMatch.size());
    ImGui::PopStyleColor();
  }
  ImGui::PushStyleColor(ImGuiCol_Header, kSelectedRow);
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, kHoverFill);
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, kSelectedRow);
  for (std::size_t row = 0; row < matches.size(); ++row) {
    // An id the registry does not know is skipped, but `row` still counts it, so the highlight
    // stays in step with `matches`.
    const CommandEntry* e = registry.find(matches[row]);
    if (!e)
      continue;
    ImGui::PushID(e->id.data(), e->id.data() + e->id.size());
    ImGui::Dummy(ImVec2(kRowIcon, kRowIcon));
    icon_for_command(*ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                     IconRef{e->icon, static_cast<PaintedIcon>(e->painted_icon)});
    ImGui::SameLine();
    const std::string_view title = command_group_caption(e->toolbar_group);
    float title_w = 0.0f;
    {
      // Measured in the font the caption is drawn with below; the two sizes must stay equal or the
      // caption would not fit its space.
      const FontScope small(fonts, kCategorySize);
      title_w = ImGui::CalcTextSize(title.data(), title.data() + title.size()).x;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // With 230 left after the icon, a caption of 40 and a spacing of 8, the label gets 182. The
    // minimum of 1 matters because a Selectable takes width 0 as "use all the remaining width".
    const float label_w = std::max(1.0f, ImGui::GetContentRegionAvail().x - title_w - spacing);
    const std::string label(e->label);
    if (ImGui::Selectable(label.c_str(), row == box.selected, 0, ImVec2(label_w, 0.0f)))
      out.chosen = e->id;
    ImGui::SameLine();
    {
      const FontScope small(fonts, kCategorySize);
      ImGui::PushStyleColor(ImGuiCol_Text, kGreyText);
      ImGui::TextUnformatted(title.data(), title.data() + title.size());
      ImGui::PopStyleColor();
    }
    ImGui::PopID();
  }
  ImGui::PopStyleColor(3);
  ImGui::PopID();
  return out;
}

} // namespace kovra::app::ui
