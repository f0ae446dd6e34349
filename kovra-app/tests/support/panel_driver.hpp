#pragma once

// Drives a panel of widgets as a user would: a window with the command panel's two-column grid
// at the top left of the fake frame driver's display, frames with the pointer moved, clicked or
// typing, and the drawn texts to aim at.

#include <functional>
#include <string_view>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app::test {

class PanelDriver {
public:
  // `rows` draws the grid's rows each frame.
  explicit PanelDriver(std::function<void()> rows)
      : rows_(std::move(rows)), app_([this](platform::FrameContext& f) {
          frame_ = &f;
          ImGui::SetNextWindowPos(ImVec2(20, 20));
          ImGui::SetNextWindowSize(ImVec2(420, 500));
          ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3));
          if (ImGui::BeginTable("cmd_grid", 2)) {
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 120);
            ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
            rows_();
            ImGui::EndTable();
          }
          ImGui::PopStyleVar();
          ImGui::End();
          frame_ = nullptr;
        }) {}

  platform::FakeFrameDriver& driver() { return driver_; }
  [[nodiscard]] const platform::Fonts* fonts() const { return &driver_.fonts(); }

  void frames(int n = 1) { test::run_frames(driver_, app_, n); }
  void hover(ImVec2 p) { test::hover_at(driver_, app_, p, 2); }
  // Press and release at the point, then let the GUI settle (popups appear a frame later).
  void click(ImVec2 p) { test::click_at(driver_, app_, p, 3); }
  void click_text(std::string_view text) {
    const auto t = find_text(text);
    ASSERT_TRUE(t) << "no \"" << text << "\" in:\n" << all_drawn_text();
    click(t->rect.centre());
  }
  void type(std::string_view text) {
    driver_.type(std::string(text));
    frames();
  }

private:
  platform::FakeFrameDriver driver_{1000, 700};
  std::function<void()> rows_;
  LambdaApplication app_;
  platform::FrameContext* frame_ = nullptr;
};

} // namespace kovra::app::test
