#pragma once

// The pointer gestures of the widget tests on the fake frame driver: frames at 60 per second, a
// hover and a press-and-release click, each followed by the frames the GUI needs to settle
// (tooltips and popups appear a frame or two later).

#include <imgui.h>

#include "kovra-app/src/platform/fake_driver.hpp"

namespace kovra::app::test {

template <class Application> void run_frames(platform::FakeFrameDriver& driver, Application& app, int n = 1) {
  for (int i = 0; i < n; ++i) {
    driver.frame(app);
    driver.advance(1.0 / 60.0);
  }
}

template <class Application>
void hover_at(platform::FakeFrameDriver& driver, Application& app, ImVec2 p, int settle) {
  driver.move_pointer(p.x, p.y);
  run_frames(driver, app, settle);
}

template <class Application>
void click_at(platform::FakeFrameDriver& driver, Application& app, ImVec2 p, int settle) {
  driver.move_pointer(p.x, p.y);
  run_frames(driver, app);
  driver.set_button(0, true);
  run_frames(driver, app);
  driver.set_button(0, false);
  run_frames(driver, app, settle);
}

} // namespace kovra::app::test
