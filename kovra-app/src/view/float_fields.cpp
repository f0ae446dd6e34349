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
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/view/decimal_comma.hpp"
#include "kovra-app/src/view/fit_area.hpp"

namespace kovra::app {

namespace {

constexpr float kFloatFieldWidth = 84.0f;
constexpr float kFloatLabelSize = 12.0f;
constexpr float kLabelGap = 4.0f;
// The size of a box not drawn yet: one field with its margins.
constexpr std::array<float, 2> kBoxFallback{96.0f, 26.0f};

// Where the box stood while one of its fields had the keyboard, and whether the user has typed
// into it since: from the first key on the box stays where it was, whatever the preview does with
// its anchor, and it is shown as long as the keyboard stays in it.
struct FloatFieldPlace {
  std::uint64_t session = 0; // the box of the tool session of this serial
  ScreenPoint at{};
  bool typed = false;
  bool returning = false; // an Enter the tool refused: the field takes the keyboard back
  // An Enter while the document recomputed: the commit follows once it is done, unless the user
  // types on or leaves the field first.
  bool commit_pending = false;
};
constexpr std::string_view kPlaceKey = "float_field_place";

std::optional<FloatFieldPlace> kept_place() {
  if (const auto p = ui::ui_memory().shared<FloatFieldPlace>(kPlaceKey))
    return *p;
  return std::nullopt;
}
void keep_place(std::optional<FloatFieldPlace> place) {
  if (place)
    ui::ui_memory().set_shared(kPlaceKey, std::make_shared<FloatFieldPlace>(*place));
  else
    ui::ui_memory().erase_shared(kPlaceKey);
}

// The identifiers of field i's text edit, the same whichever window holds it, so that the field
// that has the keyboard is known before the box is placed.
ImGuiID field_id_base(std::size_t i) {
  const int n = static_cast<int>(i);
  return ImHashData(&n, sizeof(n), ImHashStr("float_field"));
}
constexpr const char* kEditLabel = "##edit";
ImGuiID field_id(std::size_t i) {
  return ImHashStr(kEditLabel, 0, field_id_base(i));
}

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
    keep_place(std::nullopt);
    return;
  }
  Tool& tool = *app.tool_session->tool;
  const auto anchor = float_field_anchor(app, tool.value_anchor(app.tool_session->inputs), handles, infos);
  std::vector<std::string> labels, texts;
  for (const ui::ValueField* f : tool.value_fields()) {
    labels.push_back(f->label);
    texts.push_back(f->text);
  }
  std::vector<ImGuiID> ids;
  for (std::size_t i = 0; i < texts.size(); ++i)
    ids.push_back(field_id(i));

  // The box that has the keyboard (or takes it back in this frame) stays shown: the toolkit drops
  // the keyboard of a field that is not drawn, and the next keys would reach the shortcuts.
  const bool keyboard =
      std::ranges::find(ids, ImGui::GetActiveID()) != ids.end() && ImGui::GetActiveID() != 0;
  std::optional<FloatFieldPlace> place = kept_place();
  if (place && (place->session != app.tool_session->serial || (!keyboard && !place->returning)))
    place.reset();
  if (place && place->commit_pending && !app.recompute_running()) {
    place->commit_pending = false;
    end_tool_session(app, true);
    if (!app.tool_session || app.tool_session->tool.get() != &tool) {
      app.float_fields_shown = false;
      keep_place(std::nullopt);
      return;
    }
  }
  std::optional<ScreenPoint> at = anchor;
  if (place && (place->typed || !at))
    at = place->at;
  if (!at || texts.empty()) {
    app.float_fields_shown = false;
    keep_place(std::nullopt);
    return;
  }
  // A box kept where it was is kept in sight.
  if (place && (place->typed || !anchor)) {
    const ImGuiWindow* shown = ImGui::FindWindowByName("float_field_area");
    const std::array<float, 2> size =
        shown && shown->WasActive ? std::array{shown->Size.x, shown->Size.y} : kBoxFallback;
    at = box_in_free_view(app.viewport, *at, size);
  }

  ImGui::SetNextWindowPos(ImVec2((*at)[0], (*at)[1]));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(ui::premul(240, 240, 240, 240)));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(ui::opaque(184, 184, 184)));
  ImGui::Begin("float_field_area", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  const std::optional<std::size_t> target = focus_target(app, frame, ids);
  app.float_fields_shown = true;

  const bool typed_before = place && place->typed;
  bool typed = false, has_keyboard = false, returning = false, ended = false;
  bool commit_later = place && place->commit_pending;
  // Tab is the box's own: the toolkit's tabbing would move the keyboard a second time.
  ImGui::PushAllowKeyboardFocus(false);
  for (std::size_t i = 0; i < texts.size() && !ended; ++i) {
    ImGui::PushOverrideID(field_id_base(i));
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
    if (ImGui::InputText(kEditLabel, &texts[i],
                         ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_AutoSelectAll,
                         ui::decimal_comma_edit_callback)) {
      texts[i] = normalize_decimal_comma(texts[i]);
      // (A field that takes the keyboard back may put back its own last text: no key of the user's.)
      if (!ImGui::IsItemActivated()) {
        typed = true;
        // Typing on after an Enter that waits for the recompute takes that Enter back.
        commit_later = false;
      }
    }
    has_keyboard = has_keyboard || ImGui::IsItemActive();
    if (ImGui::IsItemDeactivated() && enter_pressed(frame)) {
      // The Enter is the field's: the tool's panel confirms on an Enter nobody took, and would
      // ask the tool a second time (and warn twice when it refuses).
      (void)frame.input->consume_key(platform::Key::Enter);
      // The commit takes the whole text as it stands after this frame's keys.
      const std::vector<ui::ValueField*> fields = tool.value_fields();
      for (std::size_t k = 0; k < fields.size() && k < texts.size(); ++k)
        fields[k]->text = texts[k];
      if (app.recompute_running()) {
        // A commit now would build on the caches of the design being recomputed: it follows
        // when the recompute is done.
        doc_status_warn_str(app, kWaitForRecompute);
        commit_later = true;
      } else {
        end_tool_session(app, true);
        ended = !app.tool_session || app.tool_session->tool.get() != &tool;
      }
      if (!ended) {
        // The tool stays open (its build refused the text): the field keeps the keyboard, with no
        // frame in between whose keys would go elsewhere.
        ImGui::SetKeyboardFocusHere(-1);
        app.float_field_last = i;
        returning = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::PopAllowKeyboardFocus();
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  if (ended) {
    app.float_fields_shown = false;
    keep_place(std::nullopt);
    return;
  }
  const std::vector<ui::ValueField*> fields = tool.value_fields();
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i)
    fields[i]->text = texts[i];
  if (has_keyboard || returning)
    keep_place(
        FloatFieldPlace{app.tool_session->serial, *at, typed_before || typed, returning, commit_later});
  else
    keep_place(std::nullopt);
}

} // namespace kovra::app
