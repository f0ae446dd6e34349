// Frame logic through the fake frame driver: consumed shortcuts, the latched close request,
// repaint requests, and the App's frame with its shortcuts, status and screenshot mode.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/job.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::FrameContext;
using platform::Key;
using platform::Modifiers;
using platform::Shortcut;
using ::testing::HasSubstr;

using test::kCtrl;

// Two handlers in frame order that both want Ctrl+Z, and a switch for confirming a close.
struct TwoHandlers final : platform::Application {
  int first = 0, second = 0;
  bool confirm_close = false;
  void update(FrameContext& f) override {
    ImGui::Begin("test");
    ImGui::TextUnformatted("Přepočet hotov");
    ImGui::End();
    const Shortcut undo{kCtrl, Key::Z};
    first += f.input->consume_shortcut(undo);
    second += f.input->consume_shortcut(undo);
    if (f.close->requested() && confirm_close)
      f.close->confirm();
  }
};

TEST(FakeDriver, ConsumedShortcutDoesNotReachTheSecondHandler) {
  FakeFrameDriver driver;
  TwoHandlers app;
  driver.press(Key::Z, kCtrl);
  driver.frame(app);
  EXPECT_EQ(app.first, 1);
  EXPECT_EQ(app.second, 0);
  ASSERT_EQ(driver.last_input().keys.size(), 1u);
  EXPECT_TRUE(driver.last_input().keys[0].consumed);
  // Two presses in one frame reach the first handler once and the second once.
  driver.press(Key::Z, kCtrl);
  driver.press(Key::Z, kCtrl);
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
  EXPECT_EQ(app.second, 1);
  // Events belong to their frame.
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
  EXPECT_EQ(app.second, 1);
  // Z without Ctrl is not the shortcut.
  driver.press(Key::Z);
  driver.frame(app);
  EXPECT_EQ(app.first, 2);
}

TEST(FakeDriver, CloseRequestStaysLatchedUntilConfirmed) {
  FakeFrameDriver driver;
  TwoHandlers app;
  driver.request_close();
  for (int i = 0; i < 5; ++i)
    driver.frame(app);
  EXPECT_FALSE(driver.closed());
  EXPECT_TRUE(driver.close_latch().requested());
  driver.close_latch().cancel();
  app.confirm_close = true;
  driver.frame(app);
  EXPECT_FALSE(driver.closed()); // a cancelled request is gone
  driver.request_close();
  driver.frame(app);
  EXPECT_TRUE(driver.closed());
}
} // namespace
} // namespace kovra::app

namespace kovra::app {
namespace {

TEST(JobProgress, Texts) {
  struct Case {
    JobProgressView view;
    const char* heading;
    const char* bar;
  };
  const Case cases[] = {
      {{"Kvádr", 0, 2, false, 0}, "Počítá se: Kvádr", "krok 1 z 2, 0 s"},
      {{"", 1, 2, false, 4}, "Přepočet...", "krok 2 z 2, 4 s"},
      {{"Pomalý", 2, 2, false, 31}, "Počítá se: Pomalý", "krok 2 z 2, 31 s"}, // never the total + 1
      {{"Pomalý", 1, 2, true, 5}, "Ruší se...", "krok 2 z 2, 5 s"},
      {{"", 0, 0, false, 0}, "Přepočet...", "krok 0 z 0, 0 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_progress_heading(c.view), c.heading);
    EXPECT_EQ(job_progress_bar_text(c.view), c.bar);
  }
}

TEST(JobProgress, ActivitySegmentSweepsOnceEveryOnePointFourThreeSeconds) {
  const double period = 1.0 / 0.7;
  struct Case {
    double time;
    float from, to;
  };
  const Case cases[] = {
      {0.0, 0.0f, 0.0f},             // entering: clamped to nothing
      {period * 0.5, 0.35f, 0.65f},  // the middle of the sweep
      {period * 0.1, 0.0f, 0.13f},   // partly in from the left
      {period * 0.99, 0.987f, 1.0f}, // leaving at the right
      {period * 3.5, 0.35f, 0.65f},  // periodic
  };
  for (const Case& c : cases) {
    const auto [from, to] = job_activity_segment(c.time);
    EXPECT_NEAR(from, c.from, 1e-3) << c.time;
    EXPECT_NEAR(to, c.to, 1e-3) << c.time;
  }
  const auto [a, b] = job_activity_segment(period * (1.0 - 1e-9));
  EXPECT_NEAR(b - a, 0.0f, 1e-3); // the last moment shows no segment
}

} // namespace
} // namespace kovra::app
