// The interface's memory between frames and the pinned areas: rectangles recorded when an area
// ends, pin points, the foreground order, shared values by key, and the store going with the App
// and with its GUI context.

#include "kovra-app/src/ui/memory.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"

namespace kovra::app::ui {
namespace {

const AreaFrame kFrame{premul(247, 247, 248, 240), 1.0f, opaque(200, 200, 200), 3.0f, ImVec2(8, 6)};

// A pinned area holding a 100 × 40 dummy; the store read before and after it in the same frame.
struct AreaProbe {
  Pin pin = Pin::TopLeft;
  ImVec2 at{300, 200};
  std::optional<AreaRect> before, after;
};

TEST(PinnedArea, RecordsItsRectangleWhenItEndsAtItsPinPoint) {
  struct Case {
    Pin pin;
    AreaRect rect; // 100 + 2 × 8 wide, 40 + 2 × 6 high
  };
  const Case cases[] = {
      {Pin::TopLeft, {300, 200, 416, 252}},    {Pin::TopRight, {184, 200, 300, 252}},
      {Pin::BottomLeft, {300, 148, 416, 200}}, {Pin::BottomRight, {184, 148, 300, 200}},
      {Pin::Centre, {242, 174, 358, 226}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pin));
    platform::FakeFrameDriver driver(800, 600);
    AreaProbe probe;
    probe.pin = c.pin;
    test::LambdaApplication app([&](platform::FrameContext&) {
      probe.before = ui_memory().area_rect("probe_area");
      pinned_area("probe_area", probe.at, probe.pin, false, kFrame, [] { ImGui::Dummy(ImVec2(100, 40)); });
      probe.after = ui_memory().area_rect("probe_area");
    });
    for (int i = 0; i < 3; ++i)
      driver.frame(app);
    ASSERT_TRUE(probe.after);
    EXPECT_EQ(*probe.after, c.rect);
    EXPECT_EQ(probe.before, probe.after); // from the previous frame, as it stays
    // The frame's fill and stroke are drawn: the straight-alpha form of the premultiplied fill.
    EXPECT_EQ(test::fill_at({(c.rect.min_x + c.rect.max_x) / 2, (c.rect.min_y + c.rect.max_y) / 2}),
              IM_COL32(255, 255, 255, 240));
  }
}

TEST(PinnedArea, ForegroundOrderDrawsOverWindowsMadeLater) {
  for (const bool foreground : {true, false}) {
    SCOPED_TRACE(foreground);
    platform::FakeFrameDriver driver(800, 600);
    const ImU32 other = opaque(10, 120, 10);
    test::LambdaApplication app([&](platform::FrameContext&) {
      pinned_area("front_area", ImVec2(100, 100), Pin::TopLeft, foreground,
                  AreaFrame{opaque(255, 255, 255), 1, opaque(184, 184, 184), 3, ImVec2(3, 3)},
                  [] { ImGui::Dummy(ImVec2(200, 100)); });
      ImGui::SetNextWindowPos(ImVec2(150, 150));
      ImGui::SetNextWindowSize(ImVec2(200, 200));
      ImGui::PushStyleColor(ImGuiCol_WindowBg, other);
      ImGui::Begin("later", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
      ImGui::PopStyleColor();
    });
    for (int i = 0; i < 3; ++i)
      driver.frame(app);
    EXPECT_EQ(test::fill_at({200, 180}), foreground ? opaque(255, 255, 255) : other);
  }
}

TEST(UiMemory, SharedValuesByKeyAndType) {
  platform::FakeFrameDriver driver;
  ImGui::SetCurrentContext(driver.gui());
  UiMemory& memory = ui_memory();
  EXPECT_EQ(&memory, &ui_memory(driver.gui()));
  EXPECT_EQ(memory.shared<int>("kovra_iconpack"), nullptr);
  memory.set_shared("kovra_iconpack", std::make_shared<int>(12));
  ASSERT_NE(memory.shared<int>("kovra_iconpack"), nullptr);
  EXPECT_EQ(*memory.shared<int>("kovra_iconpack"), 12);
  EXPECT_EQ(memory.shared<std::string>("kovra_iconpack"), nullptr); // another type is not it
  memory.set_shared("kovra_iconpack", std::make_shared<std::string>("sada"));
  EXPECT_EQ(memory.shared<int>("kovra_iconpack"), nullptr);
  EXPECT_EQ(*memory.shared<std::string>("kovra_iconpack"), "sada");
  memory.erase_shared("kovra_iconpack");
  EXPECT_EQ(memory.shared<std::string>("kovra_iconpack"), nullptr);

  // Each GUI context has its own store.
  platform::FakeFrameDriver other;
  EXPECT_NE(&ui_memory(other.gui()), &ui_memory(driver.gui()));
  drop_ui_memory(driver.gui());
}

TEST(UiMemory, GoesWithTheAppAndWithItsContext) {
  platform::FakeFrameDriver driver;
  auto shared = std::make_shared<int>(1);
  std::weak_ptr<int> seen = shared;
  {
    auto ctx = driver.creation_context();
    App app(ctx, StartupArgs{});
    ui_memory(driver.gui()).set_shared("kovra_plugin_icon", std::move(shared));
    EXPECT_FALSE(seen.expired());
  }
  EXPECT_TRUE(seen.expired());
  EXPECT_EQ(ui_memory(driver.gui()).shared<int>("kovra_plugin_icon"), nullptr);

  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  auto value = std::make_shared<int>(2);
  std::weak_ptr<int> held = value;
  ui_memory(context).set_shared("kovra_iconpack", std::move(value));
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
  EXPECT_TRUE(held.expired());
}

} // namespace
} // namespace kovra::app::ui
