// The timeline: its geometry alone, then the strip drawn for real documents on the fake frame
// driver and used as a user would (the marker and the boxes dragged, the buttons pressed, boxes
// double-clicked and their menus opened). What the strip queues is read from a panel that draws
// only the timeline; what the App then does with it is read from the App's own frames.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/shell/commands/tables.hpp"
#include "kovra-app/src/ui/panel/value_field.hpp"
#include "kovra-app/src/ui/timeline.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/components.hpp"

namespace kovra::app {
namespace {

using ::testing::ElementsAre;
using Actions = std::vector<PanelAction>;

TEST(TimelineGeometry, StripBoxesAndSlots) {
  EXPECT_EQ(ui::timeline_strip_size(0).x, 16.0f);
  EXPECT_EQ(ui::timeline_strip_size(0).y, 30.0f);
  EXPECT_EQ(ui::timeline_strip_size(5).x, 156.0f);
  EXPECT_EQ(ui::timeline_slot_x(100.0f, 0), 108.0f);
  EXPECT_EQ(ui::timeline_slot_x(100.0f, 3), 192.0f);
  const float centres[] = {122.0f, 150.0f, 178.0f, 206.0f, 234.0f};
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_EQ(ui::timeline_box_centre_x(100.0f, j), centres[j]) << j;

  struct Case {
    float x;
    std::size_t k, slot;
  };
  const Case cases[] = {
      {108.0f, 5, 0}, {121.9f, 5, 0}, {122.0f, 5, 1}, // half a pitch rounds away from zero
      {94.0f, 5, 0},  {93.0f, 5, 0},  {-500.0f, 5, 0}, {178.0f, 5, 3}, {177.9f, 5, 2},
      {248.0f, 5, 5}, {262.0f, 5, 5}, {900.0f, 5, 5},  {108.0f, 0, 0}, {300.0f, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::timeline_slot_at(100.0f, c.x, c.k), c.slot) << c.x << " of " << c.k;
}

TEST(TimelineGeometry, MarkerSlotsAndDrops) {
  ui::TimelineModel five;
  five.listed = {0, 1, 2, 3, 4};
  five.marker = 5;
  EXPECT_EQ(five.marker_slot(), 5u);
  struct Drop {
    std::size_t from, slot;
    std::optional<std::pair<std::size_t, std::size_t>> move;
  };
  const Drop drops[] = {
      {2, 5, std::pair<std::size_t, std::size_t>{2, 4}},
      {2, 2, std::nullopt},
      {2, 3, std::nullopt},
      {2, 0, std::pair<std::size_t, std::size_t>{2, 0}},
      {0, 1, std::nullopt},
      {4, 3, std::pair<std::size_t, std::size_t>{4, 3}},
  };
  for (const Drop& d : drops)
    EXPECT_EQ(five.move_for_drop(d.from, d.slot), d.move) << d.from << " into " << d.slot;

  // A component's steps at 1, 4 and 7 of nine.
  ui::TimelineModel some;
  some.listed = {1, 4, 7};
  const std::size_t markers[] = {0, 1, 2, 5, 8, 9};
  const std::size_t slots[] = {0, 0, 1, 2, 3, 3};
  for (std::size_t i = 0; i < std::size(markers); ++i) {
    some.marker = markers[i];
    EXPECT_EQ(some.marker_slot(), slots[i]) << markers[i];
  }
  EXPECT_EQ(some.marker_for_slot(0), 1u);
  EXPECT_EQ(some.marker_for_slot(2), 7u);
  EXPECT_EQ(some.marker_for_slot(3), 8u);
  EXPECT_EQ(some.move_for_drop(0, 3), (std::pair<std::size_t, std::size_t>{1, 7}));
  EXPECT_EQ(some.move_for_drop(2, 0), (std::pair<std::size_t, std::size_t>{7, 1}));
}

TEST(TimelineGeometry, TooltipsAndFadedFills) {
  const std::string hint = "Dvojklik: upravit, pravý klik: další volby, tah: přesunout";
  struct Case {
    std::uint8_t status;
    std::optional<std::string> text;
    std::string tooltip;
  };
  const Case cases[] = {
      {0, std::nullopt, "Vysunutí1\n" + hint},
      {1, "Výsledek má 2 kusy", "Vysunutí1\nVarování: Výsledek má 2 kusy\n" + hint},
      {2, "Hrana nenalezena", "Vysunutí1\nChyba: Hrana nenalezena\n" + hint},
      {3, std::nullopt, "Vysunutí1\nPotlačeno\n" + hint},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::step_tooltip(doc::StepSummary{c.status, c.text, "extrude", "Vysunutí1", 2}), c.tooltip);

  EXPECT_EQ(ui::faded_fill(255, 255, 255), ui::premul(115, 115, 115, 115));
  EXPECT_EQ(ui::faded_fill(220, 232, 246), ui::premul(99, 104, 111, 115));
  EXPECT_EQ(ui::faded_fill(246, 196, 192), ui::premul(111, 88, 86, 115));

  CommandRegistry registry;
  register_commands(registry);
  EXPECT_EQ(ui::step_kind_icon(registry, "sketch").painted, static_cast<PaintedIcon>(33));
  EXPECT_EQ(ui::step_kind_icon(registry, "sketch").id, "sketch");
  EXPECT_EQ(ui::step_kind_icon(registry, "no_such_kind").painted, PaintedIcon::Plain);
  EXPECT_TRUE(ui::step_kind_icon(registry, "no_such_kind").id.empty());
}

// An App with a real document whose timeline is drawn alone in a panel at (40, 400), so that
// the actions it queues stay in the App's queue for the test to read.
class Timeline : public ::testing::Test {
protected:
  void SetUp() override {
    app = test::make_app(driver);
    test::start(driver, *app);
  }
  doc::Document& document() { return *app->real_document(); }
  // Blank sketches: quick to compute, and nothing depends on anything.
  void add_sketches(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(doc_add_step(*app, "Náčrt", test::rect_sketch(10 + i, 5)));
    settle();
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
  // The strip as drawn in the last frame: its left edge and vertical centre.
  // The solid part of a smoothed fill stops half a point inside its edge.
  ImVec2 strip() {
    const auto r = test::rect_of_fill(ui::kTimelineStripFill);
    EXPECT_TRUE(r);
    return r ? ImVec2(r->min.x - 0.5f, r->centre().y) : ImVec2(0, 0);
  }
  ImVec2 box(std::size_t j) { return {ui::timeline_box_centre_x(strip().x, j), strip().y}; }
  ImVec2 slot(std::size_t s) { return {ui::timeline_slot_x(strip().x, s), strip().y}; }
  // Whether the box is filled with `fill` between its outline and its icon.
  bool box_filled(std::size_t j, ImU32 fill) {
    const ImVec2 c = box(j);
    return test::fill_near(ImVec2(c.x - 10.0f, c.y), 1.5f, fill);
  }
  void press(ImVec2 p, int button = 0) {
    driver.move_pointer(p.x, p.y);
    frames();
    driver.set_button(button, true);
    frames();
  }
  void release(int button = 0) {
    driver.set_button(button, false);
    frames();
  }
  void click(ImVec2 p, int button = 0) {
    press(p, button);
    release(button);
    frames(2);
  }
  void move_to(ImVec2 p) {
    driver.move_pointer(p.x, p.y);
    frames();
  }
  // A drag from `from` that passes through each point in turn, released at the last one.
  void drag(ImVec2 from, std::initializer_list<ImVec2> through) {
    press(from);
    move_to(ImVec2(from.x, from.y + 8.0f)); // past the drag threshold without changing the slot
    for (const ImVec2& p : through)
      move_to(p);
    release();
    frames();
  }
  ImVec2 button(int i) {
    return {strip().x - 10.0f - 2.0f - 12.0f - 26.0f * static_cast<float>(3 - i), strip().y};
  }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  bool use_app = false; // frames of the whole App instead of the timeline alone
  test::LambdaApplication panel{[this](platform::FrameContext&) {
    ImGui::SetNextWindowPos(ImVec2(40, 400));
    ImGui::SetNextWindowSize(ImVec2(1500, 50));
    ImGui::Begin("timeline_alone", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::timeline_nav_buttons(*app);
    ImGui::End();
  }};
};

TEST_F(Timeline, AnEmptyRecipeIsTheMarkerAloneAndDraggingItQueuesNothing) {
  frames(2);
  const auto r = test::rect_of_fill(ui::kTimelineStripFill);
  ASSERT_TRUE(r);
  // Near, not equal: anti-aliasing offsets use the processor's approximate reciprocal square root.
  EXPECT_NEAR(r->max.x - r->min.x + 1.0f, 16.0f, 1e-3f);
  EXPECT_NEAR(r->max.y - r->min.y + 1.0f, 30.0f, 1e-3f);
  const auto marker = test::rect_of_fill(ui::kMarkerFill);
  ASSERT_TRUE(marker);
  EXPECT_NEAR(marker->centre().x, slot(0).x, 1e-3f);
  drag(slot(0), {ImVec2(slot(0).x + 60.0f, slot(0).y), ImVec2(slot(0).x - 60.0f, slot(0).y)});
  EXPECT_TRUE(take().empty());
}

TEST_F(Timeline, TheButtonsMoveTheMarkerEvenWhereItIs) {
  add_sketches(3);
  frames(2);
  struct Case {
    std::uint64_t marker;
    int button;
    std::size_t queued;
  };
  const Case cases[] = {{0, 1, 0}, {0, 0, 0}, {2, 1, 1}, {2, 2, 3}, {3, 2, 3}, {1, 3, 3}, {3, 0, 0}};
  for (const Case& c : cases) {
    document().recipe.marker = c.marker; // read afresh by the next frame; nothing recomputes here
    frames();
    click(button(c.button));
    EXPECT_THAT(take(), ElementsAre(PanelAction{SetMarker{c.queued}})) << c.marker << " " << c.button;
  }
  move_to(button(1));
  frames();
  EXPECT_TRUE(test::find_text("Krok zpět")) << test::all_drawn_text();
  move_to(button(3));
  frames();
  EXPECT_TRUE(test::find_text("Na konec")) << test::all_drawn_text();
}

TEST_F(Timeline, BoxesBeforeTheMarkerAreOpaqueAndAfterItFadedWithTintedIcons) {
  add_sketches(5);
  const ImU32 tint = ui::opaque(168, 168, 168);
  frames(2);
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_TRUE(box_filled(j, ui::opaque(255, 255, 255))) << j;
  EXPECT_FALSE(test::rect_of_fill(tint));

  document().recipe.marker = 0;
  frames(2);
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_TRUE(box_filled(j, ui::faded_fill(255, 255, 255))) << j;
  const auto tinted = test::rect_of_fill(tint);
  ASSERT_TRUE(tinted);
  EXPECT_GE(tinted->min.x, box(0).x - 9.0f);
  EXPECT_LE(tinted->max.x, box(4).x + 9.0f);
  const auto marker = test::rect_of_fill(ui::kMarkerFill);
  ASSERT_TRUE(marker);
  EXPECT_NEAR(marker->centre().x, slot(0).x, 1e-3f);
  EXPECT_TRUE(take().empty());

  // The hover fill of a box after the marker is faded too; before it, it is opaque.
  document().recipe.marker = 2;
  move_to(box(3));
  frames();
  EXPECT_TRUE(box_filled(3, ui::faded_fill(220, 232, 246)));
  move_to(box(1));
  frames();
  EXPECT_TRUE(box_filled(1, ui::opaque(220, 232, 246)));
  EXPECT_TRUE(test::find_text("Dvojklik: upravit, pravý klik: další volby, tah: přesunout"));
}

// A recipe far longer than the window: only the boxes in view are drawn, so the frame's draw
// data does not grow with the number of steps, and the last box in view is still drawn whole.
TEST_F(Timeline, AStripLongerThanTheWindowDrawsOnlyTheBoxesInView) {
  const auto vertices = [&] {
    frames(2);
    return ImGui::GetDrawData()->TotalVtxCount;
  };
  add_sketches(60); // 60 boxes already run past the 1500-point window
  const int sixty = vertices();
  add_sketches(120);
  const int one_eighty = vertices();
  EXPECT_LE(one_eighty, sixty + sixty / 10) << sixty << " " << one_eighty;
  // The box whose right edge is the last one inside the window (at 40 + 1500) is drawn.
  std::size_t last = 0;
  while (box(last + 1).x + 14.0f < 1540.0f)
    ++last;
  EXPECT_TRUE(box_filled(last, ui::opaque(255, 255, 255))) << last;
  EXPECT_TRUE(box_filled(0, ui::opaque(255, 255, 255)));
}

TEST_F(Timeline, DraggingABoxQueuesTheMoveThatLandsItInTheDroppedGap) {
  add_sketches(5);
  frames(2);
  struct Case {
    std::size_t box, slot;
    Actions queued;
  };
  const Case cases[] = {
      {2, 5, {MoveStep{2, 4}}}, {2, 2, {}}, {2, 3, {}}, {2, 0, {MoveStep{2, 0}}}, {4, 1, {MoveStep{4, 1}}},
  };
  for (const Case& c : cases) {
    driver.advance(1.0); // not a double click with the drag before
    drag(box(c.box), {slot(c.slot)});
    EXPECT_EQ(take(), c.queued) << c.box << " into " << c.slot;
  }
}

TEST_F(Timeline, DraggingTheMarkerQueuesOneMovePerSlotOfAComponentsSteps) {
  add_sketches(9);
  const auto comp = doc::doc_add_component(document(), "Víčko", std::nullopt);
  ASSERT_TRUE(comp);
  for (std::size_t i : {1u, 4u, 7u})
    document().recipe.steps[i].component = *comp;
  ASSERT_TRUE(doc::doc_set_active_component(document(), *comp));
  settle();
  document().recipe.marker = 0;
  frames(2);
  const auto r = test::rect_of_fill(ui::kTimelineStripFill);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->max.x - r->min.x + 1.0f, 28.0f * 3 + 16.0f, 1e-3f);
  for (std::size_t j = 0; j < 3; ++j)
    EXPECT_TRUE(box_filled(j, ui::faded_fill(255, 255, 255))) << j;

  // The document's marker stays where it was (nothing performs the queue), so each slot is
  // queued once however long the pointer stays in it.
  drag(slot(0), {slot(2), ImVec2(slot(2).x + 5.0f, slot(2).y), slot(3)});
  EXPECT_EQ(take(), (Actions{SetMarker{7}, SetMarker{8}}));

  document().recipe.marker = 9;
  move_to(ImVec2(10, 10));
  frames(2);
  const auto marker = test::rect_of_fill(ui::kMarkerFill);
  ASSERT_TRUE(marker);
  EXPECT_NEAR(marker->centre().x, slot(3).x, 1e-3f);
  drag(slot(3), {ImVec2(slot(3).x + 40.0f, slot(3).y)});
  EXPECT_TRUE(take().empty());
}

TEST_F(Timeline, DoubleClickEditsAndTheMenuSuppressesRenamesAndDeletes) {
  add_sketches(3);
  frames(2);
  press(box(1));
  release();
  press(box(1));
  release();
  EXPECT_THAT(take(), ElementsAre(PanelAction{EditStep{1}}));

  struct Case {
    const char* item;
    Actions queued;
  };
  const Case cases[] = {
      {"Upravit prvek", {EditStep{2}}},
      {"Potlačit prvek", {SetSuppressed{2, true}}},
      {"Smazat", {DeleteStep{2}}},
      {"Přejmenovat", {}},
  };
  for (const Case& c : cases) {
    click(box(2), 1);
    ASSERT_TRUE(test::find_text("Zrušit potlačení") || test::find_text("Potlačit prvek"))
        << test::all_drawn_text();
    const auto item = test::find_text(c.item);
    ASSERT_TRUE(item) << c.item << "\n" << test::all_drawn_text();
    click(item->rect.centre());
    EXPECT_EQ(take(), c.queued) << c.item;
    EXPECT_FALSE(test::find_text("Smazat")) << c.item; // the menu closed
  }
  EXPECT_EQ(app->step_rename, (StepRename{2, "Náčrt3"}));
}

TEST_F(Timeline, ASuppressedStepIsWhiteWithTheGreyDiagonalAndOffersToUnsuppress) {
  add_sketches(3);
  ASSERT_TRUE(doc::doc_set_step_suppressed(document(), document().recipe.steps[1].id, true));
  settle();
  frames(2);
  EXPECT_TRUE(box_filled(1, ui::opaque(255, 255, 255)));
  const auto diagonal = test::rect_of_fill(ui::opaque(128, 128, 128));
  ASSERT_TRUE(diagonal);
  EXPECT_NEAR(diagonal->centre().x, box(1).x, 1.5f);
  EXPECT_NEAR(diagonal->max.x - diagonal->min.x, 24.0f, 2.0f);
  EXPECT_TRUE(test::rect_of_fill(ui::opaque(168, 168, 168))); // its icon, though before the marker
  move_to(box(1));
  frames();
  EXPECT_TRUE(test::find_text("Potlačeno")) << test::all_drawn_text();
  click(box(1), 1);
  const auto item = test::find_text("Zrušit potlačení");
  ASSERT_TRUE(item) << test::all_drawn_text();
  EXPECT_FALSE(test::find_text("Potlačit prvek"));
  click(item->rect.centre());
  EXPECT_THAT(take(), ElementsAre(PanelAction{SetSuppressed{1, false}}));

  // Suppressed after the marker, where nothing evaluates it: the box and the menu still say so.
  ASSERT_TRUE(doc::doc_set_step_suppressed(document(), document().recipe.steps[1].id, false));
  doc::doc_set_marker(document(), 1);
  settle();
  ASSERT_TRUE(doc::doc_set_step_suppressed(document(), document().recipe.steps[2].id, true));
  settle();
  ASSERT_NE(doc::doc_step_status(document(), document().recipe.steps[2].id).kind,
            doc::StepStatus::Kind::Suppressed);
  frames(2);
  const auto late = test::rect_of_fill(ui::opaque(128, 128, 128));
  ASSERT_TRUE(late);
  EXPECT_NEAR(late->centre().x, box(2).x, 1.5f);
  click(box(2), 1);
  EXPECT_TRUE(test::find_text("Zrušit potlačení")) << test::all_drawn_text();
}

TEST(CheckedBodyId, PacksOnlyWhatFits) {
  struct Case {
    doc::BodyId body;
    std::optional<std::uint64_t> packed;
  };
  const Case cases[] = {
      {{7, 0}, 7u << 16},
      {{7, 65535}, (7u << 16) | 65535u},
      {{7, 65536}, std::nullopt},
      {{(std::uint64_t{1} << 48) - 1, 3}, (((std::uint64_t{1} << 48) - 1) << 16) | 3u},
      {{std::uint64_t{1} << 48, 3}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checked_body_id(c.body), c.packed) << c.body.step << "/" << c.body.index;
}

// A document whose steps wait at a gate: a recompute runs for as long as the test keeps it shut.
class SlowDocument : public Timeline {
protected:
  void SetUp() override {
    Timeline::SetUp();
    app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
    driver.frame(*app); // the wake-up hook
    gate->open = true;
    for (int i = 0; i < 5; ++i)
      doc::doc_insert_new_step(document(), "Náčrt", test::blank_sketch());
    settle();
    gate->open = false;
  }
  void open_gate_and_settle() {
    gate->open = true;
    settle();
  }
  std::shared_ptr<test::GateEvaluator::Gate> gate = std::make_shared<test::GateEvaluator::Gate>();
};

TEST_F(SlowDocument, ADeleteDuringTheRecomputeIsDroppedWithTheWarning) {
  doc::doc_insert_new_step(document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(app->recompute_running());
  app->panel_actions.push_back(DeleteStep{0});
  driver.frame(*app);
  EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true}));
  EXPECT_TRUE(app->panel_actions.empty());
  open_gate_and_settle();
  EXPECT_EQ(document().recipe.steps.size(), 6u);
}

TEST_F(SlowDocument, AComponentRenameWaitsForTheEndOfTheRecompute) {
  const auto comp = doc::doc_add_component(document(), "Víčko", std::nullopt);
  ASSERT_TRUE(comp);
  open_gate_and_settle();
  gate->open = false;
  doc::doc_insert_new_step(document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(app->recompute_running());
  app->status.reset();
  app->component_actions.push_back(RenameComponent{"Kryt", *comp});
  for (int i = 0; i < 3; ++i)
    driver.frame(*app);
  EXPECT_EQ(doc::doc_find_component(document(), *comp)->name, "Víčko");
  EXPECT_EQ(app->component_actions.size(), 1u);
  EXPECT_FALSE(app->status);
  gate->open = true;
  ASSERT_TRUE(
      kovra::test::step_until([&] { return !app->recompute_running(); }, [&] { driver.frame(*app); }));
  // The frame that took the result in was still one with the recompute; the next performs it.
  driver.frame(*app);
  EXPECT_EQ(doc::doc_find_component(document(), *comp)->name, "Kryt");
  EXPECT_TRUE(app->component_actions.empty());
}

// A double click on a step while the document recomputes opens nothing yet and says why; when the
// recompute has ended the step's editor opens, if the pointer still rests on the box.
TEST_F(SlowDocument, ADoubleClickDuringTheRecomputeSaysWhyAndOpensTheStepWhenItEnds) {
  use_app = true;
  gate->open = true;
  doc::doc_insert_new_step(document(), "Vysunutí", test::extrude_of(document().recipe.steps[0].id, "10 mm"));
  settle();
  const std::size_t extrude = 5;
  for (const bool moved_on : {true, false}) {
    gate->open = false;
    doc::doc_insert_new_step(document(), "Pomalý", test::blank_sketch());
    ASSERT_TRUE(app->recompute_running());
    app->status.reset();
    frames(2);
    driver.advance(1.0); // not part of an earlier double click
    const ImVec2 at = box(extrude);
    for (int i = 0; i < 2; ++i) {
      press(at);
      release();
    }
    EXPECT_EQ(app->status, (StatusLine{"Počkejte na dokončení přepočtu (nebo ho zrušte)", true})) << moved_on;
    EXPECT_FALSE(app->tool_session) << moved_on;
    if (moved_on)
      move_to(ImVec2(at.x + 200.0f, at.y - 300.0f));
    open_gate_and_settle();
    frames(2);
    EXPECT_EQ(app->tool_session.has_value(), !moved_on) << moved_on;
    EXPECT_FALSE(app->pending_edit) << moved_on;
  }
}

// The App's own timeline at the bottom of its window, dragged while a new last step waits at the
// gate: the drag only remembers where it wants the marker, and the first frame after the
// recompute moves it there.
TEST_F(SlowDocument, TheMarkerReleasedDuringARecomputeEndsOnTheReleasedSlot) {
  use_app = true;
  doc::doc_insert_new_step(document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(app->recompute_running());
  app->status.reset();
  frames(2);
  ASSERT_EQ(document().recipe.marker, 6u);
  drag(slot(6), {slot(4), slot(3), slot(1), slot(2)});
  EXPECT_TRUE(app->recompute_running());
  EXPECT_EQ(document().recipe.marker, 6u);
  EXPECT_EQ(app->marker_drag.wanted, 2u);
  EXPECT_FALSE(app->status) << app->status->text;
  open_gate_and_settle();
  EXPECT_EQ(document().recipe.marker, 2u);
  EXPECT_FALSE(app->marker_drag.wanted);
  EXPECT_FALSE(app->status && app->status->warning) << app->status->text;
}

// A 10 × 20 × 10 plate: sketched, extruded, its vertical edges filleted at 2 mm, and the sketch
// extruded once more by 5 mm, on the real evaluator, used through the App's own timeline.
class FourSteps : public Timeline {
protected:
  void SetUp() override {
    Timeline::SetUp();
    use_app = true;
    sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20)).value_or(0);
    plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "10 mm")).value_or(0);
    settle();
    std::vector<doc::TopoRef> edges;
    const doc::BodyEntry* body = doc_body_by_id(*app, pack_body_id(plate, 0));
    ASSERT_NE(body, nullptr);
    for (std::uint32_t i = 0; i < body->body.elements->edges.size(); ++i) {
      const auto& hint = body->body.elements->edges[i].hint;
      if (hint && std::abs(hint->point[2] - 5.0) < 1e-6)
        edges.push_back(*doc_edge_ref(*app, pack_body_id(plate, 0), i));
    }
    ASSERT_EQ(edges.size(), 4u);
    fillet = doc_add_step(*app, "Zaoblení", test::fillet_of(std::move(edges), "2 mm")).value_or(0);
    second = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "5 mm")).value_or(0);
    ASSERT_NE(second, 0u);
    settle();
    frames(2);
  }
  double volume() { return test::body_volume(document(), plate); }
  std::vector<doc::StepId> order() {
    std::vector<doc::StepId> ids;
    for (const doc::Step& s : document().recipe.steps)
      ids.push_back(s.id);
    return ids;
  }
  void choose(std::size_t j, const char* item) {
    click(box(j), 1);
    const auto found = test::find_text(item);
    ASSERT_TRUE(found) << item << "\n" << test::all_drawn_text();
    click(found->rect.centre());
  }
  doc::StepId sketch = 0, plate = 0, fillet = 0, second = 0;
};

// The plate less four corner squares of 2 × 2 plus four quarter discs of radius 2.
constexpr double kFilleted = (200.0 - 4.0 * (4.0 - 3.14159265358979323846)) * 10.0;
constexpr double kPlain = 2000.0;

TEST_F(FourSteps, SuppressingTheFilletLeavesThePlainPlate) {
  ASSERT_NEAR(volume(), kFilleted, 1e-3);
  choose(2, "Potlačit prvek");
  settle();
  EXPECT_EQ(doc::doc_step_status(document(), fillet).kind, doc::StepStatus::Kind::Suppressed);
  EXPECT_NEAR(volume(), kPlain, 1e-3);
  frames(2);
  EXPECT_TRUE(box_filled(2, ui::opaque(255, 255, 255)));
  EXPECT_TRUE(test::rect_of_fill(ui::opaque(128, 128, 128)));
  choose(2, "Zrušit potlačení");
  settle();
  EXPECT_NEAR(volume(), kFilleted, 1e-3);
}

TEST_F(FourSteps, AMoveAcrossADependencyIsRefusedAndAMoveIsOneUndo) {
  const std::vector<doc::StepId> before = order();
  const std::size_t undo = document().undo.size();
  drag(box(0), {slot(2)});
  settle();
  EXPECT_EQ(app->status,
            (StatusLine{"Krok 'Náčrt1' nelze přesunout za krok 'Vysunutí1', který na něm závisí", true}));
  EXPECT_EQ(order(), before);
  EXPECT_EQ(document().undo.size(), undo);

  // The second extrusion needs only the sketch: it may go before the fillet.
  drag(box(3), {slot(2)});
  settle();
  EXPECT_EQ(order(), (std::vector<doc::StepId>{sketch, plate, second, fillet}));
  EXPECT_NEAR(volume(), kFilleted, 1e-3);
  app->panel_actions.push_back(RunCommand{"undo"});
  settle();
  EXPECT_EQ(order(), before);
}

TEST_F(FourSteps, TheMarkerIsKeptThroughASaveAndAnOpen) {
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("kovra_timeline_{}.kovra", ::testing::UnitTest::GetInstance()->random_seed());
  drag(slot(4), {slot(2)});
  settle();
  ASSERT_EQ(document().recipe.marker, 2u);
  EXPECT_NEAR(volume(), kPlain, 1e-3);
  app_save_document(*app, path);
  platform::FakeFrameDriver other;
  auto reopened = test::make_app(other);
  test::start(other, *reopened);
  app_open_document(*reopened, path);
  ASSERT_TRUE(kovra::test::step_until([&] { return !reopened->recompute_running(); },
                                      [&] { other.frame(*reopened); }));
  ASSERT_NE(reopened->real_document(), nullptr);
  EXPECT_EQ(reopened->real_document()->recipe.marker, 2u);
  std::filesystem::remove(path);
}

// Clicks on the plate's box as the window system stamps them, each read only when the slow frame
// it came in ends (half a second a frame): a double click whose first click came late in one
// frame and its second early in the next opens the plate's tool; two clicks 0.4 s apart that one
// frame reads together open nothing. The system's clock starts just short of its wrap, so the
// stamps of each pair wrap between the clicks.
TEST_F(FourSteps, ADoubleClickAcrossSlowFramesGoesByTheSystemsStamps) {
  struct Case {
    const char* name;
    double first, second; // when each click came, after the start of the first slow frame
    bool opens;
  };
  const Case cases[] = {
      {"two clicks 0.4 s apart within one frame", 0.05, 0.45, false},
      {"a double click across two frames", 0.45, 0.60, true},
  };
  constexpr double kFrame = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.advance(1.0); // not part of an earlier double click
    const ImVec2 at = box(1);
    driver.move_pointer(at.x, at.y);
    const double start = driver.time();
    const auto stamp = [&](double t) {
      return static_cast<std::uint32_t>(0xFFFFFFFFu - 100u +
                                        static_cast<std::uint32_t>(std::lround((t - start) * 1000.0)));
    };
    // The move reaches the window as it comes, which ties the system's clock to the window's.
    driver.system_event(platform::StampedEvent{stamp(start), -1, false});
    driver.frame(*app);
    std::vector<double> presses{start + 0.2 + c.first, start + 0.2 + c.second};
    double frame_start = start + 0.2;
    driver.set_time(frame_start);
    driver.frame(*app);
    for (int k = 0; k < 6; ++k) {
      // What came while the frame ran reaches the next one.
      for (const double p : presses)
        if (p >= frame_start && p < frame_start + kFrame) {
          driver.system_event(platform::StampedEvent{stamp(p), 0, true});
          driver.system_event(platform::StampedEvent{stamp(p + 0.01), 0, false});
        }
      frame_start += kFrame;
      driver.set_time(frame_start);
      driver.frame(*app);
    }
    settle();
    frames(2);
    ASSERT_EQ(app->tool_session.has_value(), c.opens);
  }
  // The plate's own tool, with its distance.
  const auto fields = app->tool_session->tool->value_fields();
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields.front()->text, "10 mm");
}

// Component requests on a real document, each performed in one frame, and the refusals.
TEST_F(Timeline, ComponentActionsChangeTheTreeOrSayWhy) {
  const doc::StepId sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20)).value_or(0);
  const doc::StepId plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "10 mm")).value_or(0);
  settle();
  const doc::CompId lid = doc::doc_add_component(document(), "Víčko", std::nullopt).value_or(0);
  ASSERT_NE(lid, 0u);
  settle();
  const doc::BodyId body{plate, 0};
  struct Case {
    const char* what;
    ComponentAction action;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {"rename, trimmed", RenameComponent{"  Kryt ", lid}, std::nullopt},
      {"blank name", RenameComponent{"   ", lid}, "Komponenta: Komponenta musí mít jméno"},
      {"missing", RenameComponent{"X", 99}, "Komponenta: Komponenta neexistuje"},
      {"activate", ActivateComponent{lid}, std::nullopt},
      {"hide", ToggleComponentShown{lid}, std::nullopt},
      {"hide a missing one", ToggleComponentShown{99}, "Komponenta: Komponenta neexistuje"},
      {"body into it", MoveBodyToComponent{body, lid}, std::nullopt},
  };
  for (const Case& c : cases) {
    app->status.reset();
    app->component_actions.push_back(c.action);
    settle();
    EXPECT_TRUE(app->component_actions.empty()) << c.what;
    if (c.warning)
      EXPECT_EQ(app->status, (StatusLine{*c.warning, true})) << c.what;
    else
      EXPECT_FALSE(app->status && app->status->warning) << c.what << ": " << app->status->text;
  }
  EXPECT_EQ(doc::doc_find_component(document(), lid)->name, "Kryt");
  EXPECT_EQ(document().recipe.active, lid);
  EXPECT_FALSE(doc::doc_component_visible(document(), lid));
  EXPECT_EQ(doc::doc_find_body_comp(document(), body), lid);
  // The body left with its hidden component.
  EXPECT_TRUE(std::ranges::none_of(*app->caches.bodies, [](const BodyView& b) { return b.visible != 0; }));

  app->component_actions.push_back(ToggleComponentShown{lid});
  app->component_actions.push_back(ActivateComponent{std::nullopt});
  app->component_actions.push_back(DeleteComponent{lid});
  settle();
  EXPECT_FALSE(doc::doc_find_component(document(), lid));
  EXPECT_FALSE(document().recipe.active);
  EXPECT_EQ(doc::doc_find_body_comp(document(), body), std::nullopt);
  EXPECT_EQ(app->caches.bodies->front().visible, 1);

  // The demo document has no components: the requests are dropped without a word.
  app->set_mock_document(build_mock_document(std::filesystem::temp_directory_path() / "missing.stl"));
  app->status.reset();
  app->component_actions.push_back(RenameComponent{"X", lid});
  driver.frame(*app);
  EXPECT_TRUE(app->component_actions.empty());
  EXPECT_FALSE(app->status);
}

TEST_F(Timeline, TheDemoDocumentRefusesStepEditsInItsOwnWords) {
  app->set_mock_document(build_mock_document(std::filesystem::temp_directory_path() / "missing.stl"));
  const std::vector<MockFeature> steps = app->mock_document()->features;
  struct Case {
    PanelAction action;
    const char* warning;
  };
  const Case cases[] = {
      {EditStep{0}, "Upravit: kroky atrapy nejdou upravit"},
      {SetSuppressed{1, true}, "Atrapa dokumentu: kroky nejdou měnit"},
      {DeleteStep{1}, "Atrapa dokumentu: kroky nejdou měnit"},
      {RenameStep{"X", 1}, "Atrapa dokumentu: kroky nejdou měnit"},
      {MoveStep{1, 3}, "Atrapa dokumentu: kroky nejdou měnit"},
  };
  for (const Case& c : cases) {
    app->status.reset();
    app->panel_actions.push_back(c.action);
    driver.frame(*app);
    EXPECT_EQ(app->status, (StatusLine{c.warning, true})) << c.action.index();
    EXPECT_EQ(app->mock_document()->features, steps);
  }
}

// The App's rename dialog: Enter renames, Escape leaves the name.
TEST_F(Timeline, TheRenameDialogQueuesTheEditedName) {
  add_sketches(2);
  use_app = true;
  frames(2);
  click(box(1), 1);
  const auto item = test::find_text("Přejmenovat");
  ASSERT_TRUE(item) << test::all_drawn_text();
  click(item->rect.centre());
  ASSERT_TRUE(app->step_rename.buffer);
  frames(2);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the keyboard focus";
  driver.type("X");
  frames();
  driver.press(platform::Key::Enter);
  frames();
  EXPECT_FALSE(app->step_rename.buffer);
  // The field took the focus with its text selected: typing replaced it.
  EXPECT_EQ(document().recipe.steps[1].name, "X");

  app->step_rename = StepRename{0, "Bok"};
  frames(2);
  driver.type("Y");
  frames();
  driver.press(platform::Key::Escape);
  frames();
  EXPECT_FALSE(app->step_rename.buffer);
  EXPECT_EQ(document().recipe.steps[0].name, "Náčrt1");
}

} // namespace
} // namespace kovra::app
