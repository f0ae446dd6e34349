// The view's interaction record, filled once a frame: clicks and double clicks, the secondary
// click, primary drags from their start past the drag threshold to their stop, and where the
// pointer interacts; presses that begin elsewhere are none of the view's.

#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/view/central_panel.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app {
namespace {

// A view over the display with a small window above its top-left corner, recording each frame.
class ViewInput : public ::testing::Test {
protected:
  // The display is exactly as large as the view's rectangle below, so view positions and pointer
  // positions are the same numbers.
  platform::FakeFrameDriver driver{800, 600};
  // One record per frame, newest last: back() is the frame just stepped, and count() looks over
  // the whole gesture.
  std::vector<NavInput> frames;
  test::LambdaApplication app{[this](platform::FrameContext& f) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    // The flag against coming to the front matters here: without it a press on the view would
    // raise it over the small window drawn after it.
    ImGui::Begin("view", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    // Called between Begin and End, so "view" is ImGui's current window while the record is
    // filled.
    frames.push_back(viewport_input(f, PanelRect{0, 0, 800, 600}, false));
    ImGui::End();
    // Covers 10 to 110 on both axes: a press at (50, 50) lands on it, while (200, 200) and (300,
    // 250) are over the view.
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("above", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::End();
  }};

  void SetUp() override {
    driver.move_pointer(400, 300);
    // ImGui finds the hovered window from the windows of earlier frames, so both must have been
    // drawn before a press can reach the right one. The records of these warm-up frames are then
    // dropped, so counts start from zero.
    step();
    step();
    frames.clear();
  }
  void step() {
    driver.frame(app);
    // Time moves after the frame, so successive steps lie 1/60 s apart; a press, release and
    // second press span only 2/60 s, quick enough for a double click.
    driver.advance(1.0 / 60.0);
  }
  void press(int button, float x, float y) {
    driver.move_pointer(x, y);
    driver.set_button(button, true);
    step();
  }
  void release(int button) {
    driver.set_button(button, false);
    step();
  }
  void move(float x, float y) {
    driver.move_pointer(x, y);
    step();
  }
  // Takes a pointer to a bool member, so one helper serves every flag; each frame with the flag
  // set adds 1.
  [[nodiscard]] int count(bool NavInput::*flag) const {
    int n = 0;
    for (const NavInput& in : frames)
      n += in.*flag;
    return n;
  }
};

TEST_F(ViewInput, AClickIsReportedWhenTheButtonComesUpWithoutADrag) {
  press(0, 400, 300);
  EXPECT_FALSE(frames.back().clicked);
  ASSERT_TRUE(frames.back().interact_pos);
  EXPECT_EQ(*frames.back().interact_pos, (std::array<float, 2>{400, 300}));
  move(402, 301); // within the drag threshold
  release(0);
  EXPECT_TRUE(frames.back().clicked);
  EXPECT_FALSE(frames.back().double_clicked);
  EXPECT_EQ(*frames.back().interact_pos, (std::array<float, 2>{402, 301}));
  EXPECT_EQ(count(&NavInput::clicked), 1);
  EXPECT_EQ(count(&NavInput::primary_drag_started), 0);
  step();
  EXPECT_FALSE(frames.back().clicked);
  EXPECT_FALSE(frames.back().interact_pos); // hovering is no interaction
  EXPECT_TRUE(frames.back().hover_pos);
}

TEST_F(ViewInput, TheSecondClickOfADoubleClickIsADoubleClick) {
  press(0, 400, 300);
  release(0);
  press(0, 400, 300);
  release(0);
  // The second release sets both flags, hence two clicks but one double click in the counts.
  EXPECT_TRUE(frames.back().clicked);
  EXPECT_TRUE(frames.back().double_clicked);
  EXPECT_EQ(count(&NavInput::clicked), 2);
  EXPECT_EQ(count(&NavInput::double_clicked), 1);
  // A third click soon after starts over.
  press(0, 400, 300);
  release(0);
  EXPECT_TRUE(frames.back().clicked);
  EXPECT_FALSE(frames.back().double_clicked);
}

TEST_F(ViewInput, APressAndReleaseWithinOneFrameIsAClick) {
  // A touchpad tap: both events arrive before the frame begins.
  driver.move_pointer(400, 300);
  driver.set_button(0, true);
  driver.set_button(0, false);
  // The count is read after two frames, so the click may show in either of them.
  step();
  step();
  EXPECT_EQ(count(&NavInput::clicked), 1);
  EXPECT_EQ(count(&NavInput::primary_drag_started), 0);
  step();
  EXPECT_EQ(count(&NavInput::clicked), 1); // and only once
}

TEST_F(ViewInput, OneWheelNotchIsFiftyPoints) {
  driver.scroll(0.5f, -1.0f);
  step();
  // Sign and fraction carry through: -1 notch gives -50, half a notch gives 25.
  EXPECT_FLOAT_EQ(frames.back().scroll_y, -50.0f);
  EXPECT_FLOAT_EQ(frames.back().scroll_x, 25.0f);
}

TEST_F(ViewInput, PrimaryDragStartsPastTheThresholdAndStopsWithTheButton) {
  press(0, 400, 300);
  move(403, 300);
  EXPECT_FALSE(frames.back().primary_drag_started);
  // (20, 10) from the press is about 22.4 points, where the step before was 3; the threshold lies
  // between them.
  move(420, 310);
  EXPECT_TRUE(frames.back().primary_drag_started);
  EXPECT_TRUE(frames.back().primary_dragging);
  ASSERT_TRUE(frames.back().press_origin);
  // The origin stays at the press although the pointer is already at (420, 310).
  EXPECT_EQ(*frames.back().press_origin, (std::array<float, 2>{400, 300}));
  move(450, 320);
  EXPECT_FALSE(frames.back().primary_drag_started);
  EXPECT_TRUE(frames.back().primary_dragging);
  EXPECT_EQ(*frames.back().interact_pos, (std::array<float, 2>{450, 320}));
  release(0);
  EXPECT_TRUE(frames.back().primary_drag_stopped);
  EXPECT_FALSE(frames.back().primary_dragging);
  EXPECT_FALSE(frames.back().clicked); // a drag is no click
  EXPECT_EQ(count(&NavInput::primary_drag_started), 1);
  EXPECT_EQ(count(&NavInput::primary_drag_stopped), 1);
}

TEST_F(ViewInput, SecondaryClickButNotASecondaryDrag) {
  press(1, 400, 300);
  release(1);
  EXPECT_TRUE(frames.back().secondary_clicked);
  EXPECT_FALSE(frames.back().clicked);
  press(1, 400, 300);
  move(460, 330); // an orbit under some mouse presets
  release(1);
  // The pointer went about 67 points between press and release, so the count below stays at the
  // one click of the first pair.
  EXPECT_FALSE(frames.back().secondary_clicked);
  EXPECT_EQ(count(&NavInput::secondary_clicked), 1);
  EXPECT_EQ(count(&NavInput::primary_drag_started), 0);
}

TEST_F(ViewInput, PressesOnAWindowAboveTheViewAreNotTheViews) {
  press(0, 50, 50);
  // The button is still held as the pointer crosses onto the view, and it comes up there; what
  // decides is where the press began.
  move(200, 200);
  move(300, 250);
  release(0);
  press(1, 50, 50);
  release(1);
  // Counting over all frames also catches a flag raised briefly in the middle of either gesture.
  EXPECT_EQ(count(&NavInput::clicked), 0);
  EXPECT_EQ(count(&NavInput::primary_drag_started), 0);
  EXPECT_EQ(count(&NavInput::primary_drag_stopped), 0);
  EXPECT_EQ(count(&NavInput::secondary_clicked), 0);
}

} // namespace
} // namespace kovra::app
