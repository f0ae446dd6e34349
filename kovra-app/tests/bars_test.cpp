// The application bar and the tool bar of a real App through the fake frame driver, as a user
// points and clicks: the tab widths, the featured buttons of each category, the caption menus
// with their groups, family submenus and shortcuts, the "Soubor" menu with its recent files, the
// application menu's rows, and the mode label that follows an open sketch.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/bars.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/icons.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/noting_registry.hpp"
#include "kovra-app/tests/support/test_assets.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;
using test::find_text;
using ::testing::ElementsAre;
using ui::AccountState;
using ui::AppMenuAction;
using ui::TabAction;

TEST(TabWidth, FollowsTheShareOfTheWidth) {
  struct Case {
    float available;
    std::size_t tabs;
    float width;
  };
  for (const Case& c : {Case{400, 1, 94}, Case{400, 10, 24}, Case{400, 0, 94}, Case{2000, 1, 220},
                        Case{1000, 4, 116.5f}, Case{100, 1, 24}}) {
    EXPECT_FLOAT_EQ(ui::tab_width(c.available, c.tabs), c.width) << c.available << " / " << c.tabs;
  }
}

TEST(TabAction, NewDesignReplacesTheTabsRequestAndTheLastTabWins) {
  struct Case {
    std::vector<std::optional<TabAction>> reports;
    bool new_design;
    std::optional<TabAction> result;
  };
  const TabAction close0{TabAction::Kind::Close, 0}, switch1{TabAction::Kind::Switch, 1};
  const TabAction fresh{TabAction::Kind::NewDesign, 0};
  for (const Case& c : {
           Case{{close0}, true, fresh},
           Case{{close0, switch1}, false, switch1},
           Case{{switch1, std::nullopt}, false, switch1},
           Case{{std::nullopt}, false, std::nullopt},
           Case{{}, true, fresh},
       })
    EXPECT_EQ(ui::bar_tab_action(c.reports, c.new_design), c.result);
}

TEST(RecentFiles, LabelIsTheLastComponentAsText) {
  struct Case {
    std::string path, label, tooltip;
  };
  for (const Case& c : {
           Case{"/home/jana/Držák.kovra", "Držák.kovra", "/home/jana/Držák.kovra"},
           Case{"/data/a\xff"
                "b.kovra",
                "a\xEF\xBF\xBD"
                "b.kovra",
                "/data/a\xEF\xBF\xBD"
                "b.kovra"},
           Case{"/", "", "/"},
       }) {
    EXPECT_EQ(ui::recent_file_label(c.path), c.label) << c.path;
    EXPECT_EQ(ui::recent_file_tooltip(c.path), c.tooltip) << c.path;
  }
}

// The App with a noting registry, driven a frame at a time.
class Bars : public ::testing::Test {
protected:
  FakeFrameDriver driver;
  std::unique_ptr<App> app;

  void SetUp() override {
    test::clear_test_assets();
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    ASSERT_TRUE(app->startup_finished());
    test::use_noting_registry(*app);
  }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  void hover(ImVec2 p) { test::hover_at(driver, *app, p, 2); }
  void click(ImVec2 p) { test::click_at(driver, *app, p, 2); }
  test::DrawnText text(std::string_view t) {
    const auto found = find_text(t);
    EXPECT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    return found.value_or(test::DrawnText{});
  }
  void click_text(std::string_view t) {
    const auto found = find_text(t);
    ASSERT_TRUE(found) << "no \"" << t << "\" in:\n" << test::all_drawn_text();
    click(found->rect.centre());
  }
  // A registry of the given entries only (with a noting handler), for menus of known content.
  void use_entries(std::vector<CommandEntry> entries) {
    auto r = std::make_shared<CommandRegistry>();
    for (CommandEntry& e : entries) {
      e.run = test::note_command;
      command_registry_insert(*r, e);
    }
    app->commands = std::move(r);
    test::commands_run().clear();
  }
  // The texts drawn inside the open popup windows, top to bottom.
  std::vector<std::string> popup_texts() {
    std::vector<std::pair<float, std::string>> out;
    for (const test::DrawnText& t : test::drawn_texts()) {
      for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
        if (p.Window && t.list == p.Window->DrawList)
          out.emplace_back(t.rect.min.y, t.text);
    }
    std::ranges::stable_sort(out, {}, &std::pair<float, std::string>::first);
    std::vector<std::string> texts;
    for (auto& [y, s] : out)
      texts.push_back(s);
    return texts;
  }
  std::size_t open_popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
  // The distinct rows (vertex heights, rounded) where the open popups drew in this colour.
  std::vector<float> popup_colour_rows(ImU32 colour) {
    std::set<float> rows;
    for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
      if (p.Window)
        for (const ImDrawVert& v : p.Window->DrawList->VtxBuffer)
          if (v.col == colour)
            rows.insert(std::round(v.pos.y / 4) * 4);
    std::vector<float> out;
    for (float y : rows)
      if (out.empty() || y - out.back() > 4)
        out.push_back(y);
    return out;
  }
  // A click on the empty end of the timeline closes what is open.
  void close_menus() {
    const PanelRect& t = app->layout.timeline;
    click(ImVec2(t.x + t.w - 20, t.y + t.h / 2));
    ASSERT_EQ(open_popups(), 0u);
  }
};

CommandEntry entry(std::string_view id, std::string_view label, CommandGroup group, std::uint8_t section,
                   std::optional<std::string_view> family = std::nullopt,
                   std::optional<platform::Shortcut> shortcut = std::nullopt, bool primary = false) {
  return CommandEntry{family, id, label, nullptr, "", 37, shortcut, section, group, primary};
}

TEST_F(Bars, FeaturedRowsHoldOnlyPrimaryCommandsAndShowTheActiveOne) {
  // Every featured button of the tool bar, by its hover text, sweeping the bar's row.
  const PanelRect bar = app->layout.toolbar;
  const float y = bar.y + bar.h / 2;
  std::set<std::string> shown;
  for (float x = bar.x + 2; x < bar.x + bar.w; x += 8) {
    hover(ImVec2(x, y));
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    for (const test::DrawnText& t : test::drawn_texts())
      if (tooltip && tooltip->Active && t.list == tooltip->DrawList)
        shown.insert(t.text);
  }
  std::set<std::string> primary;
  for (const CommandGroup g : ui::toolbar_categories(false))
    for (const auto& [section, entries] : commands_by_section(*app->commands, g))
      for (const CommandEntry* e : entries)
        if (e->primary)
          primary.emplace(e->label);
  ASSERT_FALSE(primary.empty());
  for (const std::string& label : primary)
    EXPECT_TRUE(shown.contains(label)) << label;
  for (const CommandEntry& e : app->commands->commands) {
    if (!e.primary) {
      EXPECT_FALSE(shown.contains(std::string(e.label))) << e.label;
    }
  }
  EXPECT_FALSE(shown.contains("Díra do STL"));

  // A running mode draws its button selected.
  app->commands = std::make_shared<CommandRegistry>(CommandRegistry{
      {entry("section_analysis", "Analýza řezu", CommandGroup::Inspect, 0, std::nullopt, std::nullopt, true)},
      {}});
  driver.move_pointer(-10, -10);
  frames(2);
  // The button's right margin, left of the caption's button: the icon leaves it free.
  const test::DrawnText caption = text("KONTROLA");
  const ImVec2 margin(caption.rect.min.x - ImGui::GetStyle().FramePadding.x - 2 - 1.5f, bar.y + bar.h / 2);
  EXPECT_FALSE(test::fill_near(margin, 1.5f, ui::kIconButtonSelected));
  app->section.enabled = true;
  frames(2);
  EXPECT_TRUE(test::fill_near(margin, 1.5f, ui::kIconButtonSelected));
}

TEST_F(Bars, ClickingAFeaturedButtonQueuesItsCommandForTheFrameEnd) {
  use_entries({entry("joint", "Kloub", CommandGroup::Assemble, 0, std::nullopt, std::nullopt, true)});
  frames(2);
  const PanelRect bar = app->layout.toolbar;
  // The only featured button stands left of the "SESTAVIT" caption.
  const test::DrawnText caption = text("SESTAVIT");
  click(ImVec2(caption.rect.min.x - 22, bar.y + bar.h / 2));
  EXPECT_THAT(test::commands_run(), ElementsAre("joint"));
}

TEST_F(Bars, DataPanelSwitchTellsWhatAClickWillDo) {
  const PanelRect bar = app->layout.appbar;
  const ImVec2 at(bar.x + 6 + 13, bar.y + bar.h / 2);
  hover(at);
  EXPECT_TRUE(find_text("Zobrazit datový panel")) << test::all_drawn_text();
  click(at);
  EXPECT_TRUE(app->show_data_panel);
  hover(at);
  EXPECT_TRUE(find_text("Skrýt datový panel")) << test::all_drawn_text();
  EXPECT_FALSE(find_text("Zobrazit datový panel"));
}

TEST_F(Bars, CategoryMenuSeparatesGroupsAndFoldsFamiliesPerGroup) {
  using platform::Key;
  const platform::Shortcut e_key{platform::Modifiers{}, Key::E};
  use_entries({
      entry("c_box", "Kvádr", CommandGroup::Create, 0),
      entry("c_rect2", "Dva body", CommandGroup::Create, 0, "Obdélník"),
      entry("c_extrude", "Vysunutí", CommandGroup::Create, 1, std::nullopt, e_key),
      entry("c_rect3", "Tři body", CommandGroup::Create, 0, "Obdélník"),
      entry("c_rect_centre", "Střed", CommandGroup::Create, 1, "Obdélník"),
      entry("c_cyl", "Válec", CommandGroup::Create, 0),
      entry("m_one", "Posunout", CommandGroup::Modify, 3),
  });
  frames(2);
  click_text("VYTVOŘIT");
  ASSERT_EQ(open_popups(), 1u);
  // Group 0: the plain entry, the submenu in place of its first member, the next plain entry;
  // group 1: the same family name again as a submenu of its own, and the entry with its keys.
  EXPECT_THAT(popup_texts(), ElementsAre("Kvádr", "Obdélník", "Válec", "Vysunutí", "E", "Obdélník"));
  // The submenu's caption row is as tall as the command rows around it: the labels lie one pitch
  // apart, and its icon stays inside its row.
  const float pitch = text("Obdélník").rect.centre().y - text("Kvádr").rect.centre().y;
  EXPECT_GE(pitch, ui::kMenuRowHeight);
  EXPECT_NEAR(text("Válec").rect.centre().y - text("Obdélník").rect.centre().y, pitch, 1.0f);
  const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
  const std::vector<float> lines = popup_colour_rows(separator);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0], text("Válec").rect.max.y);
  EXPECT_LT(lines[0], text("Vysunutí").rect.min.y);

  // The first submenu holds both members of group 0, in registry order.
  hover(text("Obdélník").rect.centre());
  ASSERT_EQ(open_popups(), 2u);
  const auto texts = popup_texts();
  EXPECT_NE(std::ranges::find(texts, "Dva body"), texts.end());
  EXPECT_NE(std::ranges::find(texts, "Tři body"), texts.end());
  EXPECT_EQ(std::ranges::find(texts, "Střed"), texts.end());
  EXPECT_LT(text("Dva body").rect.min.y, text("Tři body").rect.min.y);
  click_text("Tři body");
  EXPECT_EQ(open_popups(), 0u);
  EXPECT_THAT(test::commands_run(), ElementsAre("c_rect3"));

  // A category of one group has no separator.
  click_text("UPRAVIT");
  EXPECT_THAT(popup_texts(), ElementsAre("Posunout"));
  EXPECT_TRUE(popup_colour_rows(separator).empty());
  close_menus();
  // A category without commands opens an empty menu.
  click_text("KONTROLA");
  EXPECT_EQ(open_popups(), 1u);
  EXPECT_TRUE(popup_texts().empty());
}

TEST_F(Bars, FileMenuPutsTheRecentFilesAfterTheFirstGroup) {
  const platform::Shortcut ctrl_s{platform::Modifiers{false, false, false, false, true}, platform::Key::S};
  use_entries({
      entry("new_design", "Nový návrh", CommandGroup::File, 0),
      entry("open", "Otevřít...", CommandGroup::File, 0),
      entry("save", "Uložit", CommandGroup::File, 1, std::nullopt, ctrl_s),
      entry("close", "Zavřít", CommandGroup::File, 3),
  });
  frames(2);
  click_text("Soubor");
  EXPECT_THAT(popup_texts(),
              ElementsAre("Nový návrh", "Otevřít...", "Poslední soubory", "Uložit", "Ctrl+S", "Zavřít"));
  // With no recent files the submenu is greyed and does not open.
  const ImU32 greyed = text("Poslední soubory").colour;
  EXPECT_NE(greyed, text("Nový návrh").colour);
  hover(text("Poslední soubory").rect.centre());
  EXPECT_EQ(open_popups(), 1u);
  close_menus();

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kovra_bars_recent_" + std::to_string(::getpid()));
  app->files.workspace.recent = {dir / "Držák.kovra", dir / "Víko.kovra"};
  click_text("Soubor");
  EXPECT_NE(text("Poslední soubory").colour, greyed);
  hover(text("Poslední soubory").rect.centre());
  ASSERT_EQ(open_popups(), 2u);
  EXPECT_LT(text("Držák.kovra").rect.min.y, text("Víko.kovra").rect.min.y);
  hover(text("Víko.kovra").rect.centre());
  EXPECT_TRUE(find_text((dir / "Víko.kovra").string())) << test::all_drawn_text();
  // A click opens the file after the bar (it does not exist: the open says so).
  click_text("Víko.kovra");
  EXPECT_EQ(open_popups(), 0u);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, ::testing::HasSubstr("Víko.kovra"));
}

TEST_F(Bars, ModeLabelAndCategoriesFollowTheOpenSketch) {
  app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
  const auto sketch = doc_add_step(*app, "Náčrt", doc::Sketch{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}});
  ASSERT_TRUE(sketch);
  doc::doc_wait_recompute(*app->real_document());
  refresh_doc_caches(*app);
  frames(2);
  EXPECT_EQ(text("3D MODEL").colour, ui::kAccent);
  EXPECT_TRUE(find_text("KONSTRUKCE"));
  EXPECT_FALSE(find_text("NÁČRT"));
  EXPECT_FALSE(find_text("VAZBY"));
  ASSERT_TRUE(tools::sketch::open_sketch_session(*app, *sketch));
  frames();
  EXPECT_EQ(text("NÁČRT").colour, ui::kAccent);
  for (const char* caption : {"VYTVOŘIT", "UPRAVIT", "VAZBY", "DOKONČIT NÁČRT"})
    EXPECT_TRUE(find_text(caption)) << caption;
  EXPECT_FALSE(find_text("KONSTRUKCE"));
  EXPECT_FALSE(find_text("3D MODEL"));
  tools::sketch::close_sketch_session(*app);
  frames();
  EXPECT_TRUE(find_text("3D MODEL"));
  EXPECT_TRUE(find_text("KONSTRUKCE"));
  EXPECT_FALSE(find_text("VAZBY"));
  // The mode label's underline: 2 points of accent blue 4 points inside the label's box.
  // (The tool bar's own: the model browser marks the active document in the same blue.)
  const ImGuiWindow* toolbar = ImGui::FindWindowByName("toolbar");
  ASSERT_TRUE(toolbar);
  const auto line = test::rect_of_fill_in(*toolbar->DrawList, ui::kAccent);
  ASSERT_TRUE(line);
  EXPECT_FLOAT_EQ(line->max.y - line->min.y, 2.0f);
  EXPECT_FLOAT_EQ(line->max.x - line->min.x, 72.0f);
  EXPECT_NEAR((line->min.x + line->max.x) / 2, text("3D MODEL").rect.centre().x, 1.0f);
  EXPECT_GT(line->min.y, text("3D MODEL").rect.max.y);
}

TEST_F(Bars, TabShowsTheDocumentAndPlusOpensANewDesign) {
  // A tab's caption and its close button's "x" are read as one line.
  const auto tab = [](std::string_view caption) {
    for (const test::DrawnText& t : test::drawn_texts())
      if (t.text.starts_with(caption) && t.text.ends_with(" x") &&
          t.text.find_first_not_of(' ', caption.size()) == t.text.size() - 1)
        return t;
    ADD_FAILURE() << "no tab \"" << caption << "\" in:\n" << test::all_drawn_text();
    return test::DrawnText{};
  };
  frames(2);
  EXPECT_GE(tab("Bez názvu").rect.min.y, app->layout.appbar.y);
  click_text("+");
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->text, "Nový návrh");
  frames();
  // The new tab follows the first one in the row.
  EXPECT_GT(tab("Bez názvu 2").rect.min.x, tab("Bez názvu").rect.max.x);
  // The status line would show the same words as the hover text.
  app->status.reset();
  hover(text("+").rect.centre());
  EXPECT_TRUE(find_text("Nový návrh"));
}

// The application menu in a plain window: which rows show, which are greyed, what a click records.
TEST(AppMenu, RowsFollowTheAccountAndTheUpdates) {
  struct Case {
    AccountState account;
    std::vector<std::string> rows;       // in order
    std::vector<std::string> greyed;     // of those
    std::string click;                   // a row to click
    std::optional<AppMenuAction> chosen; // what the click records
  };
  AccountState signed_in{true, std::nullopt, std::nullopt, false, false};
  AccountState newer{false, "2.1", std::nullopt, false, true};
  AccountState ready{false, "2.1", "2.2", false, true};
  AccountState browser{true, std::nullopt, std::nullopt, true, false};
  AccountState checking{false, std::nullopt, std::nullopt, false, true};
  const std::vector<Case> cases = {
      {AccountState{},
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Zkontrolovat aktualizace",
        "Přihlásit se"},
       {"Uložit do cloudu", "Otevřít z cloudu..."},
       "Zkontrolovat aktualizace",
       AppMenuAction::CheckForUpdates},
      {signed_in,
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Zkontrolovat aktualizace", "Odhlásit se"},
       {},
       "Odhlásit se",
       AppMenuAction::SignOut},
      {newer,
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Stáhnout verzi 2.1", "Přihlásit se"},
       {"Uložit do cloudu", "Otevřít z cloudu...", "Stáhnout verzi 2.1"},
       "Stáhnout verzi 2.1",
       std::nullopt},
      {ready,
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Nainstalovat verzi 2.2 a restartovat",
        "Přihlásit se"},
       {"Uložit do cloudu", "Otevřít z cloudu..."},
       "Nainstalovat verzi 2.2 a restartovat",
       AppMenuAction::InstallUpdate},
      {checking,
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Zkontrolovat aktualizace",
        "Přihlásit se"},
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zkontrolovat aktualizace"},
       "Zóna na webu",
       AppMenuAction::OpenWebZone},
      {browser,
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Zkontrolovat aktualizace", "Odhlásit se"},
       {"Uložit do cloudu", "Otevřít z cloudu...", "Zóna na webu", "Zkontrolovat aktualizace", "Odhlásit se"},
       "Zóna na webu",
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<AppMenuAction> chosen;
    FakeFrameDriver driver(800, 600);
    test::LambdaApplication menu([&](platform::FrameContext&) {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      if (const auto a = ui::app_menu_ui(c.account))
        chosen.push_back(*a);
      ImGui::End();
    });
    driver.frame(menu);
    driver.frame(menu);
    std::vector<std::string> rows;
    for (const test::DrawnText& t : test::drawn_texts())
      rows.push_back(t.text);
    EXPECT_EQ(rows, c.rows) << c.click;
    const ImU32 enabled_colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (const test::DrawnText& t : test::drawn_texts()) {
      const bool greyed = std::ranges::find(c.greyed, t.text) != c.greyed.end();
      EXPECT_EQ(t.colour != enabled_colour, greyed) << t.text;
    }
    const auto target = find_text(c.click);
    ASSERT_TRUE(target) << c.click;
    driver.move_pointer(target->rect.centre().x, target->rect.centre().y);
    driver.frame(menu);
    driver.set_button(0, true);
    driver.frame(menu);
    driver.set_button(0, false);
    driver.frame(menu);
    if (c.chosen)
      EXPECT_THAT(chosen, ElementsAre(*c.chosen)) << c.click;
    else
      EXPECT_TRUE(chosen.empty()) << c.click;
  }
}

} // namespace
} // namespace kovra::app
