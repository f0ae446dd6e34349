// The model browser on the fake frame driver, used as a user would: rows clicked, eyes clicked,
// menus opened with a right click, bodies dragged onto component rows, a component renamed in
// place. What the browser queues is read from a window that draws only the browser (nothing
// performs the queues there); what the App then does with it is read from the App's own frames
// on a real document. The pure rules (the Tělesa eye, the section requests, the icons) are
// tables.

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/src/ui/panel/browser.hpp"
#include "kovra-app/src/ui/panel/widgets.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/browser_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/joints.hpp"

namespace kovra::app {
namespace {

using ::testing::ElementsAre;
using Actions = std::vector<PanelAction>;
using CompActions = std::vector<ComponentAction>;

ui::BodySummary summary(std::uint64_t id, bool visible) {
  ui::BodySummary b;
  b.id = id;
  b.visible = visible;
  return b;
}

TEST(BrowserRules, TheBodiesEyeShowsWhetherAllAreShownAndTogglesTheOnesThatAgree) {
  struct Case {
    std::vector<bool> visible;
    bool all;
    Actions toggles;
  };
  const Case cases[] = {
      {{}, true, {}},
      {{true, true, true}, true, {ToggleBody{1}, ToggleBody{2}, ToggleBody{3}}},
      {{true, false, true}, false, {ToggleBody{2}}},
      {{false, false, true}, false, {ToggleBody{1}, ToggleBody{2}}},
      {{false, false}, false, {ToggleBody{1}, ToggleBody{2}}},
  };
  for (const Case& c : cases) {
    std::vector<ui::BodySummary> bodies;
    for (std::size_t i = 0; i < c.visible.size(); ++i)
      bodies.push_back(summary(i + 1, c.visible[i]));
    EXPECT_EQ(ui::all_bodies_visible(bodies), c.all) << c.visible.size();
    EXPECT_EQ(ui::bodies_eye_toggles(bodies), c.toggles) << c.visible.size();
  }
}

TEST(BrowserRules, IconsAndLabelsOfTheRows) {
  struct Icon {
    std::string_view name;
    std::string_view id;
    int painted;
  };
  const Icon origin[] = {{"O", "axis", 47}, {"X", "axis", 47}, {"Y", "axis", 47}, {"Z", "axis", 47},
                         {"XY", "", 46},    {"XZ", "", 46},    {"YZ", "", 46}};
  for (const Icon& c : origin) {
    EXPECT_EQ(ui::origin_icon(c.name).id, c.id) << c.name;
    EXPECT_EQ(static_cast<int>(ui::origin_icon(c.name).painted), c.painted) << c.name;
  }
  const Icon construct[] = {{"construct_point", "point", 48},
                            {"construct_axis", "axis", 47},
                            {"construct_plane", "plane_offset", 46}};
  for (const Icon& c : construct) {
    EXPECT_EQ(ui::construct_icon(c.name).id, c.id) << c.name;
    EXPECT_EQ(static_cast<int>(ui::construct_icon(c.name).painted), c.painted) << c.name;
  }
  const std::pair<doc::JointMotion, std::string_view> motions[] = {
      {doc::JointMotion::rigid, "Pevný"},    {doc::JointMotion::revolute, "Otočný"},
      {doc::JointMotion::slider, "Posuvný"}, {doc::JointMotion::cylindrical, "Válcový"},
      {doc::JointMotion::planar, "Rovinný"}, {doc::JointMotion::ball, "Kulový"},
  };
  for (const auto& [motion, label] : motions)
    EXPECT_EQ(ui::joint_motion_label(motion), label);
}

SectionEntry entry(std::string name, float offset, bool enabled) {
  SectionEntry e;
  e.name = std::move(name);
  e.plane = doc::SectionXz{};
  e.offset = offset;
  e.enabled = enabled;
  e.hatch = true;
  return e;
}

TEST(BrowserRules, AtMostOneSectionIsShownAndTheViewFollowsIt) {
  struct Case {
    std::vector<bool> enabled;
    ui::SectionRequests request;
    std::vector<bool> after;
    bool view_on;
    float view_offset; // the view keeps its settings when switched off
    std::optional<std::size_t> edit;
  };
  const Case cases[] = {
      {{false, false, false},
       {std::nullopt, 1, std::nullopt},
       {false, true, false},
       true,
       2.0f,
       std::nullopt},
      {{true, false, false}, {std::nullopt, 2, std::nullopt}, {false, false, true}, true, 3.0f, std::nullopt},
      {{false, true, false},
       {std::nullopt, 1, std::nullopt},
       {false, false, false},
       false,
       7.0f,
       std::nullopt},
      {{false, true, false}, {std::nullopt, std::nullopt, 1}, {false, false}, false, 7.0f, std::nullopt},
      {{false, true, false}, {std::nullopt, std::nullopt, 0}, {true, false}, true, 7.0f, std::nullopt},
      {{false, false}, {std::nullopt, 5, 9}, {false, false}, true, 7.0f, std::nullopt},
      {{false, false}, {1, std::nullopt, std::nullopt}, {false, false}, true, 7.0f, 1},
      {{false, false}, {4, std::nullopt, std::nullopt}, {false, false}, true, 7.0f, std::nullopt},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    std::vector<SectionEntry> entries;
    for (std::size_t i = 0; i < c.enabled.size(); ++i)
      entries.push_back(entry(fmt::format("Řez{}", i + 1), static_cast<float>(i + 1), c.enabled[i]));
    SectionView view;
    view.plane = doc::SectionXy{};
    view.offset = 7.0f;
    view.enabled = true;
    view.hatch = false;
    EXPECT_EQ(ui::apply_section_requests(entries, view, c.request), c.edit) << n;
    std::vector<bool> after;
    for (const SectionEntry& e : entries)
      after.push_back(e.enabled);
    EXPECT_EQ(after, c.after) << n;
    EXPECT_EQ(view.enabled, c.view_on) << n;
    EXPECT_EQ(view.offset, c.view_offset) << n;
    // A shown entry hands over its plane and options too.
    if (c.view_offset != 7.0f) {
      EXPECT_TRUE(std::holds_alternative<doc::SectionXz>(view.plane)) << n;
      EXPECT_TRUE(view.hatch) << n;
    }
  }
}

// An App with a real document; its browser drawn alone in a window (the queues stay for the test
// to read) or inside the App's own frames.
class Browser : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
  }
  doc::Document& document() { return *app->real_document(); }

  void build_design() {
    const test::BrowserDesign d = test::build_browser_design(*app);
    vicko = d.vicko;
    sroub = d.sroub;
    podlozka = d.podlozka;
    cube1 = d.cube1;
    cube2 = d.cube2;
    cube3 = d.cube3;
    sketch1 = d.sketch1;
    plane = d.plane;
    joint_step = d.joint;
    sketch2 = d.sketch2;
    ASSERT_EQ(app->caches.bodies->size(), 3u);
  }

  // App frames until the recompute the document runs has been taken in.
  void settle() {
    driver.frame(*app);
    ASSERT_TRUE(
        kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
    ASSERT_FALSE(app->recompute_running());
    driver.frame(*app);
  }
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      driver.advance(1.0 / 60.0);
      if (use_app)
        driver.frame(*app);
      else
        driver.frame(panel);
    }
  }
  Actions take() { return std::exchange(app->panel_actions, {}); }
  CompActions take_comp() { return std::exchange(app->component_actions, {}); }

  test::DrawnText text(std::string_view s) {
    const auto t = test::find_text(s);
    EXPECT_TRUE(t) << "no \"" << s << "\" in:\n" << test::all_drawn_text();
    return t.value_or(test::DrawnText{});
  }
  bool shows(std::string_view s) { return test::find_text(s).has_value(); }
  // The eye before a row's icon, and the arrow before a header without an eye.
  ImVec2 eye(std::string_view s) {
    const auto t = text(s);
    return {t.rect.min.x - 34.0f, t.rect.centre().y};
  }
  ImVec2 arrow(std::string_view s) {
    const auto t = text(s);
    return {t.rect.min.x - 32.0f, t.rect.centre().y};
  }
  ImVec2 at(std::string_view s) { return text(s).rect.centre(); }
  // Left of a component row's label: its activate marker and where the drop outline runs; and
  // the arrow of a header with an eye.
  ImVec2 marker(std::string_view s) {
    const auto t = text(s);
    return {t.rect.min.x - 50.0f, t.rect.centre().y};
  }
  // Whether the drop outline runs down the row's left end. Its left edge is a 1.5-point line whose
  // solid core is half a point wide (about 59.5 to 59 points left of the label here), and the
  // processor's approximate square root moves that core's edges: it is looked for in a box around
  // it, which stays clear of the activate marker's ring 3 points to its right.
  bool outlined(std::string_view s) {
    const auto t = text(s);
    return test::fill_near({t.rect.min.x - 59.25f, t.rect.centre().y}, 1.5f, ui::kDropOutline);
  }
  ImVec2 eye_arrow(std::string_view s) {
    const auto t = text(s);
    return {t.rect.min.x - 50.0f, t.rect.centre().y};
  }
  // The eye's tooltip says what a click would do.
  std::string eye_tooltip(std::string_view s) {
    move_to(eye(s));
    frames(2);
    if (shows("Skrýt"))
      return "Skrýt";
    return shows("Zobrazit") ? "Zobrazit" : "";
  }
  void move_to(ImVec2 p) {
    driver.move_pointer(p.x, p.y);
    frames();
  }
  void click(ImVec2 p, int button = 0) {
    driver.advance(1.0); // never a double click with the click before
    move_to(p);
    driver.set_button(button, true);
    frames();
    driver.set_button(button, false);
    frames(3);
  }
  void right_click(std::string_view s) { click(at(s), 1); }
  void drag(ImVec2 from, ImVec2 to) {
    driver.advance(1.0);
    move_to(from);
    driver.set_button(0, true);
    frames();
    move_to(ImVec2(from.x + 4.0f, from.y + 8.0f));
    move_to(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    move_to(to);
    frames();
  }
  // The items of the move submenu, opened from the body menu: the texts right of the menu.
  std::vector<std::string> submenu() {
    const ImVec2 item = at("Přesunout do komponenty");
    move_to(item);
    frames(3);
    std::vector<std::string> out;
    for (const test::DrawnText& t : test::drawn_texts())
      if (t.rect.min.x > item.x + 40.0f)
        out.push_back(t.text);
    return out;
  }
  void drop() {
    driver.set_button(0, false);
    frames(2);
  }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  bool use_app = false;
  test::LambdaApplication panel{
      [this](platform::FrameContext& f) { ui::browser_area(*app, f.fonts, ImVec2(0.0f, 40.0f)); }};
  doc::CompId vicko = 0, sroub = 0, podlozka = 0;
  doc::StepId cube1 = 0, cube2 = 0, cube3 = 0, sketch1 = 0, plane = 0, joint_step = 0, sketch2 = 0;
};

// The texts of the browser window in the order drawn.
std::vector<std::string> browser_texts() {
  std::vector<std::string> out;
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.rect.min.x < 260.0f)
      out.push_back(t.text);
  return out;
}

TEST_F(Browser, AnEmptyDocumentShowsTheBodiesHeaderWithItsEyeShownAndClickingItQueuesNothing) {
  frames(3);
  EXPECT_THAT(browser_texts(), ElementsAre("PROHLÍŽEČ", "Bez názvu", "Nastavení dokumentu",
                                           "Pojmenované pohledy", "Počátek", "Tělesa"));
  EXPECT_EQ(eye_tooltip("Tělesa"), "Skrýt");
  click(eye("Tělesa"));
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(take_comp().empty());
}

TEST_F(Browser, TheTreeListsEachComponentsOwnBodiesAndSketchesAndLeavesOutEmptyParts) {
  build_design();
  frames(3);
  EXPECT_THAT(browser_texts(),
              ElementsAre("PROHLÍŽEČ", "Bez názvu", "Nastavení dokumentu", "Pojmenované pohledy", "Počátek",
                          "Konstrukce", "Rovina1", "Tělesa", "Těleso1", "Těleso3", "Náčrty", "Náčrt1",
                          "Náčrt2", "Víčko:1", "Tělesa", "Těleso2", "Šroub:1", "Podložka:1", "Klouby",
                          "Kloub1 (Otočný)"));
  // The units row and the origin rows are inside sections closed by default.
  click(arrow("Nastavení dokumentu"));
  EXPECT_TRUE(shows("Jednotky: mm")) << test::all_drawn_text();
  move_to(at("Jednotky: mm"));
  frames(2);
  EXPECT_TRUE(shows("Změnit jednotky dokumentu"));
  document().recipe.units = doc::Unit::none;
  frames(2);
  EXPECT_TRUE(shows("Jednotky:")) << test::all_drawn_text(); // nothing after the blank
  click(eye_arrow("Počátek"));
  for (const char* label : {"O", "X", "Y", "Z", "XY", "XZ", "YZ"})
    EXPECT_TRUE(shows(label)) << label;
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(app->show_doc_settings);
  click(at("Jednotky:"));
  EXPECT_TRUE(app->show_doc_settings);
}

TEST_F(Browser, ClickingRowsPicksTheirItemsAndShiftAddsThem) {
  build_design();
  frames(3);
  click(eye_arrow("Počátek"));
  const auto item = [](std::uint8_t kind, std::uint64_t id, std::uint8_t sub = 0) {
    SelectionItem s;
    s.kind = kind;
    s.id = id;
    s.sub_kind = sub;
    return s;
  };
  struct Case {
    std::string_view row;
    bool shift;
    std::vector<SelectionItem> selection;
  };
  const SelectionItem body3 = item(kSelectionBody, pack_body_id(cube3, 0));
  const SelectionItem sk1 = item(kSelectionSketch, sketch1);
  const SelectionItem pl = item(kSelectionConstruction, plane);
  const SelectionItem xz = item(kSelectionOrigin, 0, 5);
  const Case cases[] = {
      {"Těleso3", false, {body3}}, {"Náčrt1", false, {sk1}},   {"Rovina1", true, {sk1, pl}},
      {"XZ", true, {sk1, pl, xz}}, {"Náčrt1", true, {pl, xz}}, {"Kloub1 (Otočný)", false, {pl, xz}},
  };
  for (const Case& c : cases) {
    driver.hold(platform::Modifiers{false, c.shift, false, false, false});
    click(at(c.row));
    driver.hold({});
    EXPECT_EQ(app->selection, c.selection) << c.row;
  }
  // The rows of the selection are highlighted: accent text on the hover fill.
  frames(2);
  EXPECT_EQ(test::fill_at(at("Rovina1")), ui::kHoverFill);
  EXPECT_EQ(text("Rovina1").colour, ui::kHighlightText);
  EXPECT_NE(test::fill_at(at("Těleso3")), ui::kHoverFill);

  // In the App's frames the click stays the browser's: the view under the area takes none.
  use_app = true;
  frames(3);
  click(at("Těleso3"));
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{body3});
}

TEST_F(Browser, WithAToolRunningTheRowsOfItsInputsAreHighlightedAndClicksGoIntoItsSlots) {
  build_design();
  const std::uint64_t body1 = pack_body_id(cube1, 0), body3 = pack_body_id(cube3, 0);
  app->selection = {SelectionItem{kSelectionBody, 0, 0, body3, 0}};
  app->tool_session.emplace();
  app->tool_session->inputs.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  app->tool_session->inputs[0].picks.push_back(SelectionItem{kSelectionBody, 0, 0, body1, 0});
  frames(3);
  EXPECT_EQ(test::fill_at(at("Těleso1")), ui::kHoverFill);
  EXPECT_NE(test::fill_at(at("Těleso3")), ui::kHoverFill);
  click(at("Těleso3"));
  click(at("Náčrt1")); // the slot takes no sketches
  EXPECT_EQ(app->tool_session->inputs[0].picks,
            (std::vector<SelectionItem>{{kSelectionBody, 0, 0, body1, 0}, {kSelectionBody, 0, 0, body3, 0}}));
  EXPECT_EQ(app->selection.size(), 1u);
  app->tool_session.reset();
}

TEST_F(Browser, EyesQueueTheTogglesOfBodiesStepsAndComponentsAndTheOriginSwitchesAtOnce) {
  build_design();
  doc::doc_set_body_visible(document(), doc::BodyId{cube3, 0}, false);
  refresh_doc_caches(*app);
  frames(3);
  const std::uint64_t body1 = pack_body_id(cube1, 0), body3 = pack_body_id(cube3, 0);
  EXPECT_EQ(eye_tooltip("Těleso3"), "Zobrazit");
  click(eye("Tělesa"));
  EXPECT_EQ(take(), (Actions{ToggleBody{body3}}));
  click(eye("Těleso1"));
  EXPECT_EQ(take(), (Actions{ToggleBody{body1}}));
  // Each component's Tělesa eye is its own: the one under "Víčko" hides "Víčko"'s body alone.
  std::optional<test::DrawnText> vicko_bodies;
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.text == "Tělesa" && t.rect.min.y > at("Víčko:1").y)
      vicko_bodies = t;
  ASSERT_TRUE(vicko_bodies);
  click(ImVec2(vicko_bodies->rect.min.x - 34.0f, vicko_bodies->rect.centre().y));
  EXPECT_EQ(take(), (Actions{ToggleBody{pack_body_id(cube2, 0)}}));
  // A sketch after the marker shows hidden, though the view does not hide it.
  EXPECT_EQ(eye_tooltip("Náčrt1"), "Skrýt");
  EXPECT_EQ(eye_tooltip("Náčrt2"), "Zobrazit");
  EXPECT_FALSE(app->hidden_overlays.contains(sketch2));
  click(eye("Náčrt2"));
  click(eye("Rovina1"));
  EXPECT_EQ(take(), (Actions{ToggleStepShown{sketch2}, ToggleStepShown{plane}}));
  click(eye("Podložka:1"));
  EXPECT_EQ(take_comp(), (CompActions{ToggleComponentShown{podlozka}}));
  EXPECT_FALSE(app->origin_shown);
  app->caches.scene_dirty = false;
  click(eye("Počátek"));
  EXPECT_TRUE(app->origin_shown);
  EXPECT_TRUE(app->caches.scene_dirty);
  EXPECT_TRUE(take().empty());

  // All shown: the Tělesa eye hides all three, in the App's frames without an undo entry.
  doc::doc_set_body_visible(document(), doc::BodyId{cube3, 0}, true);
  refresh_doc_caches(*app);
  use_app = true;
  frames(3);
  const std::size_t undo = document().undo.size();
  click(eye("Tělesa"));
  EXPECT_EQ(document().recipe.hidden.size(), 2u); // the root's two; Kvádr2 is in "Víčko"
  click(eye("Náčrt1"));
  EXPECT_TRUE(app->hidden_overlays.contains(sketch1));
  EXPECT_EQ(document().undo.size(), undo);
}

TEST_F(Browser, DoubleClicksAndTheStepMenusQueueEditsAndToggles) {
  build_design();
  frames(3);
  right_click("Náčrt1");
  EXPECT_TRUE(shows("Upravit náčrt"));
  EXPECT_TRUE(shows("Skrýt"));
  click(at("Upravit náčrt"));
  EXPECT_FALSE(shows("Upravit náčrt")); // the item closed the menu
  right_click("Náčrt2");
  click(at("Zobrazit"));
  right_click("Rovina1");
  click(at("Upravit prvek"));
  right_click("Kloub1 (Otočný)");
  EXPECT_TRUE(shows("Upravit kloub"));
  EXPECT_TRUE(shows("Pohnout kloubem"));
  click(at("Upravit kloub"));
  EXPECT_EQ(take(), (Actions{EditStep{3}, ToggleStepShown{sketch2}, EditStep{4}, EditStep{5}}));

  for (const char* row : {"Rovina1", "Kloub1 (Otočný)", "Náčrt1"}) {
    driver.advance(1.0);
    move_to(at(row));
    for (int i = 0; i < 2; ++i) {
      driver.set_button(0, true);
      frames();
      driver.set_button(0, false);
      frames();
    }
  }
  EXPECT_EQ(take(), (Actions{EditStep{4}, EditStep{5}})); // sketches have no double-click action

  // "Pohnout kloubem" opens the drive-joints tool on that joint.
  right_click("Kloub1 (Otočný)");
  click(at("Pohnout kloubem"));
  ASSERT_TRUE(app->tool_session);
  EXPECT_EQ(app->tool_session->tool->title(), "Pohnout kloubem");
}

TEST_F(Browser, BodyMenusOfferTheMoveWithoutTheBodysOwnComponent) {
  build_design();
  frames(3);
  right_click("Těleso2");
  for (const char* item : {"Skrýt", "Vybrat", "Přesunout do komponenty", "Vytvořit komponentu z tělesa",
                           "Exportovat jako STL..."})
    EXPECT_TRUE(shows(item)) << item;
  EXPECT_THAT(submenu(), ElementsAre("Bez názvu", "Šroub", "Podložka"));
  const auto podlozka_item = test::find_text("Podložka");
  ASSERT_TRUE(podlozka_item);
  click(podlozka_item->rect.centre());
  EXPECT_EQ(take_comp(), (CompActions{MoveBodyToComponent{doc::BodyId{cube2, 0}, podlozka}}));

  // A body of the root: the document is left out.
  right_click("Těleso1");
  EXPECT_THAT(submenu(), ElementsAre("Víčko", "Šroub", "Podložka"));
  click(at("Šroub"));
  EXPECT_EQ(take_comp(), (CompActions{MoveBodyToComponent{doc::BodyId{cube1, 0}, sroub}}));
}

TEST_F(Browser, WithoutComponentsTheBodyMenuHasNoMoveButMakesAComponent) {
  const doc::StepId cube = test::add_step_and_wait(*app, "Těleso1", test::cube_step(10, 0));
  frames(3);
  right_click("Těleso1");
  EXPECT_FALSE(shows("Přesunout do komponenty"));
  EXPECT_TRUE(shows("Vytvořit komponentu z tělesa"));
  // With a tool running the body goes into the selection directly, not into the tool's slots.
  app->tool_session.emplace();
  app->tool_session->inputs.push_back(tool_input("Tělesa", {PickClass::Body}, true));
  click(at("Vytvořit komponentu z tělesa"));
  const SelectionItem body{kSelectionBody, 0, 0, pack_body_id(cube, 0), 0};
  EXPECT_EQ(app->selection, std::vector<SelectionItem>{body});
  EXPECT_TRUE(app->tool_session->inputs[0].picks.empty());
  EXPECT_EQ(take(), (Actions{RunCommand{"new_component"}}));
  right_click("Těleso1");
  click(at("Vybrat"));
  EXPECT_EQ(app->tool_session->inputs[0].picks, std::vector<SelectionItem>{body});
  right_click("Těleso1");
  click(at("Exportovat jako STL..."));
  EXPECT_EQ(take(), (Actions{RunCommand{"export_stl"}}));
  app->tool_session.reset();
}

TEST_F(Browser, ComponentMenusOfferActivationWhereTheRowIsNotActive) {
  build_design();
  frames(3);
  right_click("Bez názvu");
  EXPECT_FALSE(shows("Aktivovat komponentu")); // the document is active
  EXPECT_TRUE(shows("Nová komponenta"));
  EXPECT_TRUE(shows("Nastavení dokumentu..."));
  EXPECT_FALSE(shows("Přejmenovat"));
  click(at("Nová komponenta"));
  EXPECT_EQ(take_comp(), (CompActions{NewChildComponent{std::nullopt}}));

  ASSERT_TRUE(doc::doc_set_active_component(document(), vicko));
  frames(2);
  right_click("Bez názvu");
  click(at("Aktivovat komponentu"));
  EXPECT_EQ(take_comp(), (CompActions{ActivateComponent{std::nullopt}}));
  right_click("Víčko:1");
  EXPECT_FALSE(shows("Aktivovat komponentu"));
  for (const char* item : {"Nová komponenta", "Přejmenovat", "Skrýt", "Odstranit", "Ukotvit"})
    EXPECT_TRUE(shows(item)) << item;
  EXPECT_FALSE(shows("Nastavení dokumentu..."));
  click(at("Odstranit"));
  right_click("Podložka:1");
  click(at("Aktivovat komponentu"));
  EXPECT_EQ(take_comp(), (CompActions{DeleteComponent{vicko}, ActivateComponent{podlozka}}));
  // The marker before a row activates it too, unless it is the active one.
  click(marker("Šroub:1"));
  click(marker("Víčko:1"));
  EXPECT_EQ(take_comp(), (CompActions{ActivateComponent{sroub}}));

  // Grounding acts at once: a refusal is a warning (the joint moves "Víčko" and what lies below
  // it), a success one undoable edit.
  right_click("Šroub:1");
  click(at("Ukotvit"));
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_THAT(app->status->text, ::testing::StartsWith("Komponentu Šroub pohybuje kloub"));
  EXPECT_FALSE(doc::is_component_grounded(document(), sroub));
  const std::size_t undo = document().undo.size();
  right_click("Podložka:1");
  click(at("Ukotvit"));
  EXPECT_TRUE(doc::is_component_grounded(document(), podlozka));
  EXPECT_EQ(document().undo.size(), undo + 1);
  test::wait_and_refresh(*app);
  right_click("Podložka:1");
  click(at("Uvolnit (zrušit ukotvení)"));
  EXPECT_FALSE(doc::is_component_grounded(document(), podlozka));
  test::wait_and_refresh(*app);
  right_click("Bez názvu");
  click(at("Nastavení dokumentu..."));
  EXPECT_TRUE(app->show_doc_settings);
}

TEST_F(Browser, RenamingInPlaceQueuesTheTypedNameOnFocusLossAndNothingOnEscape) {
  build_design();
  frames(3);
  right_click("Podložka:1");
  click(at("Přejmenovat"));
  EXPECT_EQ(app->component_rename, (ComponentRename{podlozka, "Podložka"}));
  frames(2);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  driver.type("Kryt");
  frames();
  EXPECT_TRUE(take_comp().empty());
  click(ImVec2(900.0f, 600.0f));
  EXPECT_EQ(take_comp(), (CompActions{RenameComponent{"Kryt", podlozka}}));
  EXPECT_FALSE(app->component_rename.buffer);
  EXPECT_TRUE(shows("Podložka:1"));

  right_click("Víčko:1");
  click(at("Přejmenovat"));
  frames(2);
  driver.type("Jiné");
  frames();
  driver.press(platform::Key::Escape);
  frames(2);
  EXPECT_FALSE(app->component_rename.buffer);
  EXPECT_TRUE(take_comp().empty());
  EXPECT_TRUE(shows("Víčko:1"));
}

TEST_F(Browser, RenamingThroughTheAppRenamesAndABlankNameIsRefused) {
  build_design();
  use_app = true;
  frames(3);
  right_click("Podložka:1");
  click(at("Přejmenovat"));
  frames(2);
  driver.type("Kryt");
  frames();
  click(ImVec2(900.0f, 600.0f));
  settle();
  EXPECT_EQ(doc::doc_find_component(document(), podlozka)->name, "Kryt");
  EXPECT_TRUE(shows("Kryt:1")) << test::all_drawn_text();

  right_click("Kryt:1");
  click(at("Přejmenovat"));
  frames(2);
  driver.type("   ");
  frames();
  driver.press(platform::Key::Enter);
  frames(2);
  EXPECT_EQ(app->status, (StatusLine{"Komponenta: Komponenta musí mít jméno", true}));
  EXPECT_EQ(doc::doc_find_component(document(), podlozka)->name, "Kryt");
}

TEST_F(Browser, DraggingABodyOntoAComponentOutlinesTheRowAndQueuesTheMove) {
  build_design();
  frames(3);
  drag(at("Těleso1"), at("Podložka:1"));
  EXPECT_TRUE(outlined("Podložka:1"));
  drop();
  EXPECT_FALSE(outlined("Podložka:1"));
  // Its own component, the document row and a Tělesa header are targets too.
  drag(at("Těleso2"), at("Víčko:1"));
  drop();
  drag(at("Těleso3"), at("Bez názvu"));
  drop();
  const auto vicko_bodies = test::find_text("Těleso2");
  ASSERT_TRUE(vicko_bodies);
  std::optional<ImVec2> second_header;
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.text == "Tělesa" && t.rect.min.y > at("Víčko:1").y)
      second_header = t.rect.centre();
  ASSERT_TRUE(second_header);
  drag(at("Těleso1"), *second_header);
  drop();
  EXPECT_EQ(take_comp(), (CompActions{MoveBodyToComponent{doc::BodyId{cube1, 0}, podlozka},
                                      MoveBodyToComponent{doc::BodyId{cube2, 0}, vicko},
                                      MoveBodyToComponent{doc::BodyId{cube3, 0}, std::nullopt},
                                      MoveBodyToComponent{doc::BodyId{cube1, 0}, vicko}}));
}

TEST_F(Browser, ADroppedBodyMovesInTheAppsFrameAndOneUndoMovesItBack) {
  build_design();
  use_app = true;
  frames(3);
  const std::size_t undo = document().undo.size();
  drag(at("Těleso2"), at("Víčko:1"));
  drop();
  settle();
  EXPECT_EQ(document().undo.size(), undo); // its own component: nothing changes
  drag(at("Těleso1"), at("Podložka:1"));
  drop();
  settle();
  EXPECT_EQ(doc::doc_find_body_comp(document(), doc::BodyId{cube1, 0}), podlozka);
  EXPECT_EQ(document().undo.size(), undo + 1);
  // The tree follows: "Podložka" has its Tělesa now, with the cube.
  std::vector<std::string> texts = browser_texts();
  const auto at_podlozka = std::ranges::find(texts, "Podložka:1");
  ASSERT_NE(at_podlozka, texts.end());
  EXPECT_THAT(std::vector<std::string>(at_podlozka, texts.end()),
              ElementsAre("Podložka:1", "Tělesa", "Těleso1", "Klouby", "Kloub1 (Otočný)"));
  app->panel_actions.emplace_back(RunCommand{"undo"});
  settle();
  EXPECT_EQ(doc::doc_find_body_comp(document(), doc::BodyId{cube1, 0}), std::nullopt);
}

TEST_F(Browser, AnchoringWhileTheDocumentRecomputesChangesNothing) {
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app); // the wake-up hook
  gate->open = true;
  const doc::CompId comp = *doc::doc_add_component(document(), "Víčko", std::nullopt);
  settle();
  gate->open = false;
  doc::doc_insert_new_step(document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(app->recompute_running());
  frames(3);
  right_click("Víčko:1");
  click(at("Ukotvit"));
  EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu", true}));
  EXPECT_FALSE(doc::is_component_grounded(document(), comp));
  gate->open = true;
  settle();
}

TEST_F(Browser, ATreeTallerThanTheViewStaysInsideItAndScrolls) {
  // Five hundred bodies straight into the App's list: more rows than one draw list could hold
  // if every one were drawn.
  auto bodies = std::make_shared<BodyList>();
  for (std::uint64_t i = 1; i <= 500; ++i) {
    BodyView v;
    v.name = fmt::format("Těleso{}", i);
    v.id = pack_body_id(i, 0);
    bodies->push_back(std::move(v));
  }
  app->caches.bodies = bodies;
  frames(3);
  const auto area = ui::ui_memory().area_rect("browser");
  ASSERT_TRUE(area);
  EXPECT_LE(area->max_y, app->viewport.max_y - 8.0f + 0.5f);
  EXPECT_TRUE(shows("Těleso1"));
  EXPECT_FALSE(shows("Těleso500"));
  move_to(ImVec2(100.0f, 300.0f));
  for (int i = 0; i < 400 && !shows("Těleso500"); ++i) {
    driver.scroll(0.0f, -5.0f);
    frames();
  }
  EXPECT_TRUE(shows("Těleso500"));
  EXPECT_FALSE(shows("PROHLÍŽEČ"));
  click(eye("Těleso500"));
  EXPECT_EQ(take(), (Actions{ToggleBody{pack_body_id(500, 0)}}));
}

TEST_F(Browser, TheDemoDocumentHasNoComponentsJointsSettingsOrDragging) {
  app = test::make_app(driver, true);
  test::start(driver, *app);
  frames(3);
  EXPECT_THAT(browser_texts(),
              ElementsAre("PROHLÍŽEČ", "Bez názvu", "Nastavení dokumentu", "Pojmenované pohledy", "Počátek",
                          "Tělesa", "Těleso1", "Těleso2", "Náčrty", "Náčrt1", "Náčrt2"));
  // The settings row is plain: no arrow opens a units row.
  click(arrow("Nastavení dokumentu"));
  EXPECT_FALSE(shows("Jednotky: mm"));
  right_click("Bez názvu");
  EXPECT_FALSE(shows("Nová komponenta"));
  const ImVec2 row = at("Těleso1");
  click(row, 1);
  std::vector<std::string> items; // the menu opens at the pointer
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.rect.min.x > row.x && t.rect.min.y > row.y)
      items.push_back(t.text);
  EXPECT_THAT(items, ElementsAre("Skrýt", "Vybrat", "Exportovat jako STL..."));
  click(at("Skrýt"));
  const std::uint64_t first = app->caches.bodies->at(0).id;
  EXPECT_EQ(take(), (Actions{ToggleBody{first}}));
  drag(at("Těleso1"), at("Tělesa"));
  drop();
  drag(at("Těleso1"), at("Bez názvu"));
  drop();
  EXPECT_TRUE(take_comp().empty());
  // Hidden in the view only: the row's eye follows the App's list.
  app->view_hidden.push_back(first);
  frames(2);
  EXPECT_EQ(eye_tooltip("Těleso1"), "Zobrazit");
}

} // namespace
} // namespace kovra::app
