// The quick command box: the ranking of the program's own commands for typed texts, and the
// palette driven through the fake frame driver as the user drives it (S, typing, arrows, Enter,
// Escape, a press outside).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/actions.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/noting_registry.hpp"
#include "kovra-core/src/text_rules.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using platform::Key;
using Ids = std::vector<std::string_view>;

class Palette : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
    test::use_noting_registry(*app);
  }
  // The ids the quick search lists for the App's table.
  Ids search(const std::vector<std::string>& recent, bool sketch, std::string_view text) const {
    std::vector<core::QuickCommand> rows;
    for (const CommandEntry& e : app->commands->commands)
      rows.push_back({e.id, e.label, static_cast<std::uint8_t>(e.toolbar_group)});
    Ids out;
    for (std::size_t i : core::quick_search_top10(rows, recent, sketch, text))
      out.push_back(app->commands->commands[i].id);
    return out;
  }
  void open_box() {
    driver.move_pointer(400.0f, 300.0f);
    driver.press(Key::S);
    driver.frame(*app);
    ASSERT_TRUE(app->quick_box);
  }
  FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(Palette, RanksTheProgramsCommands) {
  struct Case {
    std::vector<std::string> recent;
    bool sketch;
    std::string_view text;
    Ids want; // the first rows
  };
  const Case cases[] = {
      {{}, false, "vys", {"extrude", "stl_extrude"}},
      {{}, true, "vysun", {}},
      {{}, false, "zaobleni", {"fillet"}},
      {{}, false, "ZAOBLENÍ", {"fillet"}},
      {{}, true, "zaobleni", {"sk_fillet"}},
      {{}, false, "plochu", {"offset_face", "replace_face", "split_face"}},
      {{"replace_face"}, false, "plochu", {"replace_face", "offset_face", "split_face"}},
      {{}, false, "face", {"offset_face", "replace_face", "split_face"}},
      {{},
       false,
       "osa",
       {"axis_cylinder", "axis_perp_face", "axis_two_planes", "axis_two_points", "axis_edge"}},
  };
  for (const Case& c : cases) {
    const Ids got = search(c.recent, c.sketch, c.text);
    const Ids head(got.begin(),
                   got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), c.want.size())));
    EXPECT_EQ(head, c.want) << c.text;
    if (c.want.size() < 3) {
      EXPECT_EQ(got.size(), c.want.size()) << c.text;
    }
  }
  // "plochu" finds exactly the three, "osa" exactly the five.
  EXPECT_EQ(search({}, false, "plochu").size(), 3u);
  EXPECT_EQ(search({}, false, "osa").size(), 5u);

  // Empty query: the mode's recent commands newest first, then registration order, ten rows;
  // a sketch command in the recent list is not in model mode's rows.
  const Ids empty = search({"fillet", "sk_line", "plane_angle"}, false, "");
  EXPECT_EQ(empty, (Ids{"fillet", "plane_angle", "select", "selection_filter", "new_document", "open", "save",
                        "save_as", "export_stl", "close_document"}));
  const Ids sketch_empty = search({"fillet", "sk_c_fix"}, true, "");
  ASSERT_EQ(sketch_empty.size(), 10u);
  EXPECT_EQ(sketch_empty[0], "sk_c_fix");
  EXPECT_EQ(sketch_empty[1], "sk_line");

  // Category 8 is never offered, whatever the query.
  for (std::string_view q :
       {"undo", "redo", "zpet", "znovu", "settings", "predvolby", "data", "datovy panel"})
    for (bool sketch : {false, true})
      for (std::string_view id : search({"undo", "data_panel"}, sketch, q))
        EXPECT_TRUE(id != "undo" && id != "redo" && id != "settings" && id != "data_panel") << q << " " << id;
}

TEST_F(Palette, ArrowsMoveWithinTheMatchesAndEnterRunsAtFrameEnd) {
  open_box();
  driver.type("osa");
  driver.frame(*app);
  ASSERT_EQ(app->quick_box->query, "osa");
  for (int i = 0; i < 12; ++i)
    driver.press(Key::Down);
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->selected, 4u); // five matches: the fifth row
  driver.press(Key::Up);
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->selected, 3u);
  driver.press(Key::Down);
  driver.frame(*app);
  EXPECT_TRUE(test::commands_run().empty());
  driver.press(Key::Enter);
  driver.frame(*app);
  EXPECT_FALSE(app->quick_box);
  EXPECT_EQ(test::commands_run(), (std::vector<std::string>{"axis_edge"}));
  EXPECT_EQ(app->user_settings.recent_cmds.front(), "axis_edge");
}

TEST_F(Palette, UpStopsAtTheTopAndNoMatchKeepsRowZero) {
  open_box();
  driver.press(Key::Up);
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->selected, 0u);
  driver.type("qqq");
  driver.frame(*app);
  driver.press(Key::Down);
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->selected, 0u);
}

TEST_F(Palette, EscapeAndEnterWithoutMatchesCloseWithoutRunning) {
  open_box();
  driver.type("vys");
  driver.frame(*app);
  driver.frame(*app); // the field has the focus now
  EXPECT_NE(ImGui::GetActiveID(), 0u);
  driver.press(Key::Escape);
  driver.frame(*app);
  EXPECT_FALSE(app->quick_box);
  EXPECT_TRUE(test::commands_run().empty());
  driver.frame(*app);

  open_box();
  EXPECT_EQ(app->quick_box->query, ""); // a new opening starts afresh
  driver.type("qqq");
  driver.frame(*app);
  driver.press(Key::Enter);
  driver.frame(*app);
  EXPECT_FALSE(app->quick_box);
  EXPECT_TRUE(test::commands_run().empty());
}

TEST_F(Palette, TypingBeforeAndAfterTheFieldHasTheFocus) {
  open_box();
  driver.type("za"); // the first frame of the box: the field asks for the focus only now
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->query, "za");
  driver.type("ob");
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->query, "zaob"); // once, not twice
  // S typed into the focused field is a letter, not the shortcut that would open the box anew.
  driver.press(Key::S);
  driver.type("s");
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->query, "zaobs");
  EXPECT_FALSE(driver.last_input().keys[0].consumed);
  driver.press(Key::Backspace);
  driver.frame(*app);
  EXPECT_EQ(app->quick_box->query, "zaob");
  driver.press(Key::Enter);
  driver.frame(*app);
  EXPECT_EQ(test::commands_run(), (std::vector<std::string>{"fillet"}));
  EXPECT_EQ(app->status, (StatusLine{"Zaoblení: spuštěno", true}));
}

TEST_F(Palette, APressOutsideClosesAndOneInsideDoesNot) {
  open_box();
  driver.type("plochu");
  driver.frame(*app);
  const ImGuiWindow* box = ImGui::FindWindowByName("quick_box");
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->Pos.x, 400.0f);
  EXPECT_FLOAT_EQ(box->Pos.y, 300.0f);
  // Inside on the heading: the box stays.
  driver.move_pointer(box->Pos.x + 20.0f, box->Pos.y + 8.0f);
  driver.set_button(0, true);
  driver.frame(*app);
  driver.set_button(0, false);
  driver.frame(*app);
  ASSERT_TRUE(app->quick_box);
  driver.move_pointer(40.0f, 800.0f);
  driver.set_button(0, true);
  driver.frame(*app);
  driver.set_button(0, false);
  EXPECT_FALSE(app->quick_box);
  EXPECT_TRUE(test::commands_run().empty());
}

} // namespace
} // namespace kovra::app
