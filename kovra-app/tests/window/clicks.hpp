#pragma once

// Real X clicks on what the App drew, for window tests that run the App in a real window: the
// texts of the last frame, and xdotool sent to the centre of one of them.

#include <sys/types.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/window/probes.hpp"
#include "kovra-app/tests/window/x11_probe.hpp"

namespace kovra::app::test {

// What the windows drew in the last frame: inside a frame, before a window is drawn again, its
// list still holds its last frame's content.
inline std::vector<DrawnText> last_frame_texts() {
  std::vector<DrawnText> out;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && !w->Hidden)
      for (auto& t : drawn_texts_in(*w->DrawList))
        out.push_back(std::move(t));
  return out;
}

// The last drawn text that reads `t` (a dialog's button rather than its title).
inline std::optional<DrawnText> last_text(std::string_view t) {
  std::optional<DrawnText> out;
  for (auto& d : last_frame_texts())
    if (d.text == t)
      out = d;
  return out;
}

inline std::string window_id() {
  return std::to_string(x11_window_id(glfwGetCurrentContext()));
}

// One step of the user's script: when the text is on the screen, xdotool clicks it (then does
// the rest of `after`). True when the click was sent.
inline bool click_when_shown(std::vector<pid_t>& started, std::string_view text,
                             std::vector<std::string> after = {}) {
  const auto t = last_text(text);
  if (!t)
    return false;
  const ImVec2 c = t->rect.centre();
  std::vector<std::string> args{"mousemove",
                                "--window",
                                window_id(),
                                std::to_string(static_cast<int>(c.x)),
                                std::to_string(static_cast<int>(c.y)),
                                "sleep",
                                "0.3",
                                "click",
                                "1"};
  args.insert(args.end(), after.begin(), after.end());
  started.push_back(xdotool(args));
  return true;
}

// The text field that has the keyboard holds all of its text selected, as a dialog's field does
// once it has taken the focus: what the user types replaces the proposed name. A field that asks
// for the focus in one frame takes it in a later one, however long that frame takes.
inline bool focused_field_all_selected() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiInputTextState& s = g.InputTextState;
  return g.ActiveId != 0 && s.ID == g.ActiveId && s.CurLenW > 0 &&
         std::min(s.Stb.select_start, s.Stb.select_end) == 0 &&
         std::max(s.Stb.select_start, s.Stb.select_end) == s.CurLenW;
}

// One step of the user's script: once the focused field holds its text selected, xdotool types
// `text` over it. True when the typing was sent.
inline bool type_when_field_ready(std::vector<pid_t>& started, const std::string& text) {
  if (!focused_field_all_selected())
    return false;
  started.push_back(xdotool({"type", "--delay", "80", text}));
  return true;
}

} // namespace kovra::app::test
