#include "kovra-app/src/view/central_panel.hpp"

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"

namespace kovra::app {

namespace {

ImVec4 rgb(int r, int g, int b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// The status line at the bottom left of the view: green for information, red for warnings.
void status_line(const App& app, const platform::FrameContext& frame, const PanelRect& rect) {
  if (!app.status)
    return;
  ImFont* font = frame.fonts ? frame.fonts->get(platform::FontStyle::Regular, 12.5f) : nullptr;
  const float line = font ? font->FontSize : ImGui::GetFontSize();
  ImGui::SetCursorScreenPos(ImVec2(rect.x + 8.0f, rect.y + rect.h - line - 8.0f));
  if (font)
    ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, app.status->warning ? rgb(192, 42, 34) : rgb(42, 106, 42));
  ImGui::TextUnformatted(app.status->text.c_str());
  ImGui::PopStyleColor();
  if (font)
    ImGui::PopFont();
}

} // namespace

void central_panel(App& app, platform::FrameContext& frame, const PanelRect& rect) {
  ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
  ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(250, 250, 251));
  ImGui::Begin("central", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
  status_line(app, frame, rect);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

} // namespace kovra::app
