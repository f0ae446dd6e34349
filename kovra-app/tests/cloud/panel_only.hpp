#pragma once

// Only the cloud data panel's views, in a 290-point side window of their own, for the views'
// tests and benchmark: the App holds the state they read, nothing applies what they queue.

#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/application.hpp"
#include "kovra-app/src/tools/files/data_panel/views.hpp"

namespace kovra::app::testing {

struct PanelOnly : platform::Application {
  App& app;
  explicit PanelOnly(App& a) : app(a) {}
  void update(platform::FrameContext& frame) override {
    ImGui::SetNextWindowPos(ImVec2(0, 40));
    ImGui::SetNextWindowSize(ImVec2(290, 860));
    ImGui::Begin("data_panel", nullptr, ImGuiWindowFlags_NoDecoration);
    data_panel_body(app, frame.fonts);
    ImGui::End();
  }
};

} // namespace kovra::app::testing
