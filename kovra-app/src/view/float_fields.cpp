// The floating value fields of the running tool: where the box goes, which field takes the
// keyboard, the box itself and the confirm by Enter.

#include "kovra-app/src/view/float_fields.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/edits.hpp"
#include "kovra-app/src/app/view_state/pointer.hpp"
#include "kovra-app/src/app/view_state/snap.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"

namespace kovra::app {

namespace {

constexpr float kFloatFieldWidth = 84.0f;
constexpr float kFloatLabelSize = 12.0f;
constexpr float kLabelGap = 4.0f;

// The keyboard target of this frame, from the widget that has the keyboard.
std::optional<std::size_t> focus_target(App& app, platform::FrameContext& frame,
                                        std::span<const ImGuiID> ids) {
  const std::size_t n = ids.size();
  const ImGuiID focused = ImGui::GetActiveID();
  const auto own = std::ranges::find(ids, focused);
  const auto consume = [&](bool shift) {
    return frame.input &&
           frame.input->consume_shortcut(platform::Shortcut{{.shift = shift}, platform::Key::Tab});
  };
  if (focused != 0 && own != ids.end()) {
    const auto i = static_cast<std::size_t>(own - ids.begin());
    if (!app.float_fields_shown)
      return 0;
    const bool back = consume(true);
    const bool forth = consume(false);
    app.float_field_last = i;
    if (back)
      return (i + n - 1) % n;
    if (forth)
      return (i + 1) % n;
    return std::nullopt;
  }
  if (!app.float_fields_shown)
    return 0;
  const ImGuiIO& io = ImGui::GetIO();
  const bool held = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
  // An open drop-down (a row of the command panel) keeps the keyboard: taking it would close the
  // drop-down before its entry can be clicked.
  const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if ((focused == 0 && !held && !popup) || consume(false))
    return std::min(app.float_field_last, n - 1);
  return std::nullopt;
}

bool enter_pressed(const platform::FrameContext& frame) {
  return frame.input && std::ranges::any_of(frame.input->keys, [](const platform::KeyPress& k) {
           return k.key == platform::Key::Enter;
         });
}

} // namespace

std::optional<ScreenPoint> float_field_anchor(const App& app, const ValueAnchor& anchor,
                                              std::span<const ToolHandle> handles,
                                              std::span<const HandleInfo> infos) {
  const ViewportMatrices m = viewport_camera_matrices(app.view.camera, app.viewport);
  if (const auto* h = std::get_if<HandleAnchor>(&anchor)) {
    if (h->handle >= handles.size() || h->handle >= infos.size())
      return std::nullopt;
    const auto grip = handle_grip(m, handles[h->handle], infos[h->handle]);
    if (!grip)
      return std::nullopt;
    return ScreenPoint{grip->grip[0] + 26.0f * grip->direction[0] + 8.0f,
                       grip->grip[1] + 26.0f * grip->direction[1] - 11.0f};
  }
  if (const auto* item = std::get_if<SelectionItem>(&anchor)) {
    std::vector<const BodyView*> bodies;
    for (const BodyView& b : *app.caches.pick_bodies)
      bodies.push_back(&b);
    const EdgeShape feature = pick_feature_point(bodies, *app.caches.view_cache, *item);
    if (feature.kind == kSnapNone)
      return std::nullopt;
    const auto at = project_to_screen(m, feature.point);
    if (!at)
      return std::nullopt;
    return ScreenPoint{(*at)[0] + 16.0f, (*at)[1] + 6.0f};
  }
  return std::nullopt;
}

void float_fields(App& app, platform::FrameContext& frame, std::span<const ToolHandle> handles,
                  std::span<const HandleInfo> infos) {
  if (!app.tool_session) {
    app.float_fields_shown = false;
    return;
  }
  Tool& tool = *app.tool_session->tool;
  const auto anchor = float_field_anchor(app, tool.value_anchor(app.tool_session->inputs), handles, infos);
  std::vector<std::string> labels, texts;
  for (const ui::ValueField* f : tool.value_fields()) {
    labels.push_back(f->label);
    texts.push_back(f->text);
  }
  if (!anchor || texts.empty()) {
    app.float_fields_shown = false;
    return;
  }

  ImGui::SetNextWindowPos(ImVec2((*anchor)[0], (*anchor)[1]));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(ui::premul(240, 240, 240, 240)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(ui::opaque(184, 184, 184)));
  ImGui::Begin("float_field_area", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  std::vector<ImGuiID> ids;
  ImGui::PushID("float_field");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    ids.push_back(ImGui::GetID("##edit"));
    ImGui::PopID();
  }
  const std::optional<std::size_t> target = focus_target(app, frame, ids);
  app.float_fields_shown = true;

  bool confirm = false;
  // Tab is the box's own: the toolkit's tabbing would move the keyboard a second time.
  ImGui::PushAllowKeyboardFocus(false);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (texts.size() >= 2) {
      if (i > 0)
        ImGui::Dummy(ImVec2(0, kLabelGap));
      ui::FontScope font(frame.fonts, kFloatLabelSize);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ui::kTextColour));
      ImGui::TextUnformatted(labels[i].c_str());
      ImGui::PopStyleColor();
    }
    if (target == i) {
      ImGui::SetKeyboardFocusHere();
      app.float_field_last = i;
      if (ImGuiInputTextState* state = ImGui::GetInputTextState(ids[i])) {
        state->Stb.select_start = 0;
        state->Stb.select_end = state->CurLenW;
        state->Stb.cursor = state->CurLenW;
      }
    }
    ImGui::SetNextItemWidth(kFloatFieldWidth);
    if (ImGui::InputText("##edit", &texts[i],
                         ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_AutoSelectAll,
                         ui::decimal_comma_edit_callback))
      texts[i] = normalize_decimal_comma(texts[i]);
    if (ImGui::IsItemDeactivated() && enter_pressed(frame))
      confirm = true;
    ImGui::PopID();
  }
  ImGui::PopAllowKeyboardFocus();
  ImGui::PopID();
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  const std::vector<ui::ValueField*> fields = tool.value_fields();
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i)
    fields[i]->text = texts[i];

  if (!confirm)
    return;
  // A commit now would build on the caches of the design being recomputed.
  if (app.recompute_running()) {
    doc_status_warn_str(app, kWaitForRecompute);
    return;
  }
  end_tool_session(app, true);
}

} // namespace kovra::app
