// The browser's heading row and the origin-plane buttons through the fake frame driver, pointed
// at and clicked as a user does; and the sketch's construction toggle command.

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/src/app/commands.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/edit/browser_rows.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/tool_driver.hpp"

namespace kovra::app {
namespace {

using test::find_text;
namespace e = tools::edit;

const ImVec2 kOrigin(40, 40);

class RowDriver {
public:
  explicit RowDriver(std::function<void(const platform::Fonts*)> draw)
      : app_([draw = std::move(draw)](platform::FrameContext& f) {
          ImGui::SetNextWindowPos(kOrigin);
          ImGui::SetNextWindowSize(ImVec2(400, 200));
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
          ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          draw(f.fonts);
          ImGui::End();
          ImGui::PopStyleVar();
        }) {}
  void frames(int n) { test::run_frames(driver_, app_, n); }
  void click(ImVec2 p) { test::click_at(driver_, app_, p, 2); }

private:
  platform::FakeFrameDriver driver_{800, 600};
  test::LambdaApplication app_;
};

TEST(BrowserHeadingRow, NoEyeAndNeverAToggle) {
  int toggles = 0, clicks = 0;
  RowDriver w([&](const platform::Fonts* fonts) {
    const auto r =
        e::browser_heading_row(fonts, ui::IconRef{{}, static_cast<PaintedIcon>(66)}, "Pojmenované pohledy");
    toggles += r.toggle_clicked ? 1 : 0;
    clicks += r.label.clicked ? 1 : 0;
  });
  w.frames(2);
  const auto label = find_text("Pojmenované pohledy");
  ASSERT_TRUE(label) << test::all_drawn_text();
  // 18 points of space where an eye would be, then the icon's 18: the text starts after both,
  // as the rows with an eye do, though no eye is drawn there.
  EXPECT_GE(label->rect.min.x, kOrigin.x + 36);
  EXPECT_LT(label->rect.min.x, kOrigin.x + 44);
  // Clicks where an eye would be and where the icon is toggle nothing.
  w.click(ImVec2(kOrigin.x + 9, label->rect.centre().y));
  w.click(ImVec2(kOrigin.x + 27, label->rect.centre().y));
  w.click(label->rect.centre());
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(clicks, 1);
}

TEST(OriginPlaneButtons, TheSelectedOneChangesNothingAnotherSetsItsValue) {
  std::uint8_t choice = 1;
  std::vector<std::uint8_t> seen;
  RowDriver w([&](const platform::Fonts*) {
    e::origin_plane_choice_rows(choice);
    seen.push_back(choice);
  });
  w.frames(2);
  // The three labels read as one line of text (split where a fill lies under one); each button
  // takes about a third of it.
  float left = 1e9f, right = -1e9f, y = 0.0f;
  for (const test::DrawnText& t : test::drawn_texts()) {
    if (t.text.find("XY") == std::string::npos && t.text.find("YZ") == std::string::npos)
      continue;
    left = std::min(left, t.rect.min.x);
    right = std::max(right, t.rect.max.x);
    y = t.rect.centre().y;
  }
  ASSERT_LT(left, right) << test::all_drawn_text();
  const float third = (right - left) / 3.0f;
  const auto button = [&](int i) { return ImVec2(left + third * (static_cast<float>(i) + 0.5f), y); };
  // The selected button is drawn on the header fill; the others on the window's.
  const auto selected = test::fill_at(button(1));
  ASSERT_TRUE(selected);
  EXPECT_NE(selected, test::fill_at(button(0)));
  EXPECT_EQ(test::fill_at(button(0)), test::fill_at(button(2)));

  w.click(button(1));
  EXPECT_EQ(choice, 1);
  w.click(button(2));
  EXPECT_EQ(choice, 2);
  w.frames(1);
  EXPECT_NE(test::fill_at(button(2)), test::fill_at(button(0))); // selected now (and hovered)
  w.click(button(0));
  EXPECT_EQ(choice, 0);
  for (std::uint8_t c : seen)
    EXPECT_LE(c, 2);
}

TEST(SketchConstructionCommand, SilentWithoutASketchTogglesTheSelectionOrElseTheMode) {
  test::ToolDriver t;
  App& app = t.app();
  run_command(app, "sk_construction");
  EXPECT_FALSE(app.status);
  EXPECT_FALSE(app.sketch_session);
  EXPECT_FALSE(command_is_active(app, "sk_construction"));

  const doc::StepId step = t.add("Náčrt1", test::rect_sketch(40, 20));
  ASSERT_TRUE(tools::sketch::open_sketch_session(app, step));
  auto& s = *app.sketch_session;
  // Two lines selected, the first construction geometry already: both become it, then neither.
  std::vector<sketch::SkId> lines;
  for (std::size_t i = 0; i < s.data.entities.size(); ++i)
    if (lines.size() < 2 && std::holds_alternative<sketch::geom::Line>(s.data.entities[i].geom))
      lines.push_back(static_cast<sketch::SkId>(i + 1));
  ASSERT_EQ(lines.size(), 2u);
  const auto entity = [&](sketch::SkId id) -> const sketch::SkEntity& { return s.data.entities[id - 1]; };
  s.data.entities[lines[0] - 1].construction = true;
  s.selection = {tools::sketch::SketchItemRef{0, lines[0], 0}, tools::sketch::SketchItemRef{0, lines[1], 0}};
  run_command(app, "sk_construction");
  EXPECT_TRUE(entity(lines[0]).construction);
  EXPECT_TRUE(entity(lines[1]).construction);
  run_command(app, "sk_construction");
  EXPECT_FALSE(entity(lines[0]).construction);
  EXPECT_FALSE(entity(lines[1]).construction);
  EXPECT_FALSE(s.display.construction);

  // Nothing selected: the mode of new geometry flips, and the tool bar shows the command active.
  s.selection.clear();
  run_command(app, "sk_construction");
  EXPECT_TRUE(app.sketch_session->display.construction);
  EXPECT_TRUE(command_is_active(app, "sk_construction"));
  EXPECT_FALSE(app.status);
}

} // namespace
} // namespace kovra::app
