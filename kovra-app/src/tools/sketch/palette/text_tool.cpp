// The sketch text tool: its state kept in step with the active tool, the validation of height and
// angle, the live outline preview, the dialog and the commit.

#include "kovra-app/src/tools/sketch/palette/text_tool.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app::tools::sketch {

namespace {

namespace sk = kovra::sketch;

// Runs the text dialog on the optional state in session.tool.text, whose presence means that the
// dialog is open. Each frame first brings that state in step with the tool, then validates it and
// renews its preview, and then draws the dialog, which merely reports open, ok or cancel. The
// sketch itself changes in sketch_text_commit alone, which takes over the text stored with the
// preview, so what is committed is what was outlined. Closing drops the state on both ways out.
constexpr float kTextToolColumnWidth = 236.0f;
constexpr float kTextToolHeadingSize = 12.0f;
constexpr float kTextToolHintSize = 11.0f;

void coloured_text(std::string_view s, ImU32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
}

// One row of the dialog's grid: the label, then a field filling the right cell. Height and angle
// are values, so a decimal comma becomes a point as it is typed; the text itself is kept as typed.
struct RowEdit {
  bool changed = false;
  bool entered = false; // the field was left with Enter in this frame
};
RowEdit dialog_row(const platform::Fonts* fonts, std::string_view label, std::string_view id,
                   std::string& text, bool value, bool focus) {
  ui::grid_row_begin(fonts, label);
  // Aims the keyboard at the next widget, so it has to come before the input field.
  if (focus)
    ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-FLT_MIN);
  const std::string name = "##" + std::string(id);
  RowEdit edit;
  if (value) {
    edit.changed = ImGui::InputText(name.c_str(), &text, ImGuiInputTextFlags_CallbackEdit,
                                    ui::decimal_comma_edit_callback);
    // The callback works on ImGui's buffer during the edit; the string is normalized as well, so
    // "2,5" reaches the evaluation as "2.5".
    if (edit.changed)
      text = normalize_decimal_comma(text);
  } else {
    edit.changed = ImGui::InputText(name.c_str(), &text);
  }
  // A field is also deactivated by Tab or by a click elsewhere, so the Enter key is checked in the
  // same frame.
  edit.entered = ImGui::IsItemDeactivated() && ui::enter_key_pressed();
  return edit;
}

bool only_white_space(std::string_view text) {
  return doc::trim_white_space(text).empty();
}

} // namespace

// Blank text is refused before the evaluation. Afterwards 0 and negative results are refused too,
// as a text needs a height to be outlined.
std::optional<double> sketch_text_height_value(const SketchSession& session, std::string_view text) {
  if (only_white_space(text))
    return std::nullopt;
  const auto value = session_eval_value(session, text, doc::Unit::mm);
  if (!value || !std::isfinite(*value) || !(*value > 0.0))
    return std::nullopt;
  return *value;
}

// Unlike the height, the angle may be zero or negative, and no range is applied here.
std::optional<double> sketch_text_angle_value(const SketchSession& session, std::string_view text) {
  if (only_white_space(text))
    return std::nullopt;
  const auto value = session_eval_value(session, text, doc::Unit::deg);
  if (!value || !std::isfinite(*value))
    return std::nullopt;
  return *value;
}

void sketch_text_state_sync(SketchSession& session) {
  SketchToolState& tool = session.tool;
  const bool text_tool = tool.kind == SketchToolKind::Text;
  if (text_tool && !tool.text)
    tool.text = sketch_text_state_default();
  if (!tool.text)
    return;
  // An edit survives while another tool is active, because it can be started from the selection
  // without switching to the Text tool. It ends when its index no longer exists: with two texts
  // left, an edit of index 2 is dropped.
  if (!tool.text->editing && !text_tool)
    tool.text.reset();
  else if (tool.text->editing && *tool.text->editing >= session.data.texts.size())
    tool.text.reset();
}

TextToolCheck sketch_text_preview_update(SketchSession& session) {
  TextToolCheck check;
  if (!session.tool.text)
    return check;
  SketchTextState& state = *session.tool.text;
  const std::optional<double> height = sketch_text_height_value(session, state.height);
  const std::optional<double> angle = sketch_text_angle_value(session, state.angle);
  // Filled before the placement is looked at, so the dialog can report a bad value even when the
  // text has no anchor yet.
  check.height_valid = height.has_value();
  check.angle_valid = angle.has_value();
  if (!state.at || !height || !angle || only_white_space(state.body)) {
    state.preview.reset();
    return check;
  }
  sk::SkText candidate{*state.at, *height, *angle, state.body, state.font};
  // This runs in each frame, and the comparison avoids outlining the glyphs again while nothing
  // has changed.
  if (state.preview && state.preview->text == candidate)
    return check;
  std::vector<sk::TextLoop> loops =
      session_text_outline(session, candidate.at, candidate.height, candidate.angle, candidate.text);
  // A font that cannot be loaded outlines nothing: no preview, so nothing can be committed.
  if (loops.empty()) {
    state.preview.reset();
    return check;
  }
  state.preview = SketchTextPreview{std::move(loops), std::move(candidate)};
  return check;
}

TextDialogResult text_tool_panel(const platform::Fonts* fonts, SketchTextState& state,
                                 const TextToolCheck& check) {
  TextDialogResult result = TextDialogResult::open;
  {
    ui::FontScope font(fonts, kTextToolHeadingSize, true);
    coloured_text(state.editing ? "UPRAVIT TEXT" : "TEXT", ui::kTextColour);
  }
  // Reads the request and clears it in one step, so the text field takes the keyboard once and the
  // user can then move to other fields.
  const bool focus = std::exchange(state.focus_body, false);
  if (ImGui::BeginTable("sk_text_grid", 2, ImGuiTableFlags_None, ImVec2(kTextToolColumnWidth, 0.0f))) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
    const RowEdit body = dialog_row(fonts, "Text", "sk_text_text", state.body, false, focus);
    // Enter confirms from this row alone; the results of the height and angle rows are ignored.
    if (body.entered && state.preview)
      result = TextDialogResult::ok;
    (void)dialog_row(fonts, "Výška", "sk_text_height", state.height, true, false);
    (void)dialog_row(fonts, "Úhel", "sk_text_angle", state.angle, true, false);
    ui::grid_row_begin(fonts, "Písmo");
    {
      ui::FontScope font(fonts, ui::kRowLabelSize);
      ImGui::AlignTextToFramePadding();
      coloured_text(state.font, ui::kTextColour);
    }
    ImGui::EndTable();
  }
  if (!check.height_valid)
    coloured_text("Neplatná výška", ui::kErrorRed);
  if (!check.angle_valid)
    coloured_text("Neplatný úhel", ui::kErrorRed);
  {
    ui::FontScope font(fonts, kTextToolHintSize);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTextToolColumnWidth);
    coloured_text(state.at ? "Klik do náčrtu text přesune." : "Klikněte do náčrtu, kam text umístit.",
                  ui::kGreyText);
    ImGui::PopTextWrapPos();
  }
  // The disabled range ends before "Zrušit", so the dialog can be cancelled without a preview.
  // That button is tested last and therefore wins over an OK noted earlier.
  ImGui::BeginDisabled(!state.preview);
  if (ImGui::Button("OK") && state.preview)
    result = TextDialogResult::ok;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Zrušit"))
    result = TextDialogResult::cancel;
  return result;
}

void sketch_text_commit(SketchSession& session) {
  if (!session.tool.text || !session.tool.text->preview)
    return;
  const SketchTextState& state = *session.tool.text;
  // Taken before the texts change, since session_history compares it with the state afterwards.
  // Confirming an edit that altered nothing thus adds no undo step.
  SketchSnapshot snapshot = session_snapshot(session);
  sk::SkText text = state.preview->text;
  // Three cases: replace the text being edited, append a new one, or leave everything alone when
  // the edited text is gone. An edit is not turned into a new text.
  if (state.editing && *state.editing < session.data.texts.size())
    session.data.texts[*state.editing] = std::move(text);
  else if (!state.editing)
    session.data.texts.push_back(std::move(text));
  else
    return;
  session_update_text_outlines(session);
  session_history(session, std::move(snapshot));
  session.message.reset();
  session.message_is_error = false;
}

void sketch_text_close(SketchSession& session) {
  // The state goes in any case, but the tool changes only from Text. Staying in Text would make
  // the next sync open a fresh dialog, while an edit begun under another tool returns to that
  // tool.
  session.tool.text.reset();
  if (session.tool.kind == SketchToolKind::Text)
    sketch_select_tool(session, SketchToolKind::Select);
}

// `input` may be null, in which case the buttons and the fields still work but no key is consumed.
void sketch_text_tool_frame(const platform::Fonts* fonts, SketchSession& session, platform::InputFrame* input,
                            ImVec2 top_left, const ui::AreaFrame& frame) {
  sketch_text_state_sync(session);
  const TextToolCheck check = sketch_text_preview_update(session);
  if (!session.tool.text)
    return;
  TextDialogResult result = TextDialogResult::open;
  ImGui::SetNextWindowContentSize(ImVec2(kTextToolColumnWidth, 0.0f));
  ui::pinned_area("sk_text_dlg", top_left, ui::Pin::TopLeft, false, frame,
                  [&] { result = text_tool_panel(fonts, *session.tool.text, check); });
  // Takes the key out of the frame's input, so the Enter that confirmed the dialog does not also
  // reach a later reader of the same input.
  if (result == TextDialogResult::ok && input)
    (void)input->consume_key(platform::Key::Enter);
  // Escape is the dialog's while it is open, whether or not one of its fields has the keyboard.
  if (result == TextDialogResult::open && input && input->consume_key(platform::Key::Escape))
    result = TextDialogResult::cancel;
  switch (result) {
  case TextDialogResult::open:
    return;
  case TextDialogResult::ok:
    sketch_text_commit(session);
    break;
  case TextDialogResult::cancel:
    break;
  }
  sketch_text_close(session);
}

} // namespace kovra::app::tools::sketch
