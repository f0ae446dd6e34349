// The dialogs' shared widgets, the release notes view and the selection filter through the fake
// frame driver: what the user sees of a disabled button, a selected row under the pointer, a
// file row waiting for its preview, the notes' headings and bullets, and the filter's presets.

#include <array>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/dialog_widgets.hpp"
#include "kovra-app/src/ui/release_notes.hpp"
#include "kovra-app/src/ui/selection_filter.hpp"
#include "kovra-app/tests/gate_evaluator.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/lambda_application.hpp"
#include "kovra-app/tests/support/test_assets.hpp"
#include "kovra-core/tests/timing.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recompute.hpp"

namespace kovra::app::ui {
namespace {

using test::find_text;
using ::testing::ElementsAre;

const ImVec2 kOrigin(40, 40);

// Whether any vertex of the last frame has the colour (strokes are drawn with the font texture).
bool drew_colour(ImU32 colour) {
  // ImGui has no draw data before its first rendered frame; the null test in the loop condition
  // then makes the answer false. The comparison takes in alpha too, so a faded version of the
  // colour does not count.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour)
        return true;
  return false;
}

// One window at kOrigin, the widgets drawn inside it each frame.
class Widgets {
public:
  // The callback moves into the application and runs again in every frame. The tests capture their
  // locals by reference, so those locals are declared before the Widgets object and outlive it.
  explicit Widgets(std::function<void(const platform::Fonts*)> draw)
      : app_([draw = std::move(draw)](platform::FrameContext& f) {
          ImGui::SetNextWindowPos(kOrigin);
          ImGui::SetNextWindowSize(ImVec2(500, 400));
          // Begin reads the window padding, so it has to be pushed before that call. The pop comes
          // after End to keep the style stack balanced from frame to frame.
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
          ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          draw(f.fonts);
          ImGui::End();
          ImGui::PopStyleVar();
        }) {}
  void frames(int n = 1) { test::run_frames(driver_, app_, n); }
  void hover(ImVec2 p) { test::hover_at(driver_, app_, p, 2); }
  void click(ImVec2 p) { test::click_at(driver_, app_, p, 2); }

private:
  // Declared before app_, so the driver is built first and destroyed last. Its 800 × 600 area
  // leaves room outside the test window, which spans (40, 40) to (540, 440).
  platform::FakeFrameDriver driver_{800, 600};
  test::LambdaApplication app_;
};

TEST(DialogWidgets, PrimaryButtonShowsWhetherItIsEnabledAndOnlyAnEnabledOneClicks) {
  for (const bool enabled : {true, false}) {
    int clicks = 0;
    // Overwritten in every frame, so the checks read the geometry of the latest one. The click
    // count next to it adds up over the frames instead, so a click reported twice would fail the
    // test.
    ItemResponse last;
    Widgets w([&](const platform::Fonts* fonts) {
      last = primary_button(fonts, "Nainstalovat", enabled);
      clicks += last.clicked ? 1 : 0;
    });
    w.frames(2);
    EXPECT_FLOAT_EQ(last.max.x - last.min.x, 320.0f);
    EXPECT_FLOAT_EQ(last.max.y - last.min.y, 38.0f);
    const ImVec2 corner(last.min.x + 10, last.min.y + 6);
    EXPECT_EQ(test::fill_at(corner), enabled ? kAccent : kAccentDisabled);
    w.hover(corner);
    // Checked again with the pointer on the button: neither state may change its fill. The label
    // is white in both, which leaves the fill as the sign of a disabled button.
    EXPECT_EQ(test::fill_at(corner), enabled ? kAccent : kAccentDisabled); // no hover colour
    EXPECT_EQ(find_text("Nainstalovat")->colour, opaque(255, 255, 255));
    w.click(corner);
    EXPECT_EQ(clicks, enabled ? 1 : 0);
  }
}

TEST(DialogWidgets, SecondaryButtonIsWhiteWithItsBorder) {
  ItemResponse last;
  Widgets w([&](const platform::Fonts* fonts) { last = secondary_button(fonts, "Později"); });
  w.frames(2);
  EXPECT_FLOAT_EQ(last.max.y - last.min.y, 34.0f);
  EXPECT_EQ(test::fill_at(ImVec2(last.min.x + 40, last.min.y + 10)), opaque(255, 255, 255));
  EXPECT_TRUE(drew_colour(kSecondaryBorder));
  EXPECT_EQ(find_text("Později")->colour, kTextColour);
}

TEST(DialogWidgets, RowBackgroundSelectedWinsOverHovered) {
  struct Case {
    bool selected, hovered;
    std::optional<ImU32> fill;
  };
  // Covers the four combinations of the two flags. When both are set the selected colour is
  // expected, so hovering must not hide which row is chosen.
  for (const Case& c : {Case{true, true, kSelectedRow}, Case{true, false, kSelectedRow},
                        Case{false, true, kHoveredRow}, Case{false, false, std::nullopt}}) {
    ItemResponse last;
    Widgets w([&](const platform::Fonts* fonts) {
      last = icon_list_row(fonts, "Projekty", std::nullopt, c.selected, 34.0f);
    });
    w.frames(2);
    const ImVec2 inside(last.max.x - 20, last.min.y + 4);
    if (c.hovered)
      w.hover(inside);
    else
      w.hover(ImVec2(700, 500));
    const auto fill = test::fill_at(inside);
    if (c.fill) {
      EXPECT_EQ(fill, c.fill) << c.selected << c.hovered;
    } else {
      // A plain row has no fill of its own and what lies behind it may have any colour, so just
      // the two row colours are ruled out.
      EXPECT_NE(fill, kSelectedRow);
      EXPECT_NE(fill, kHoveredRow);
    }
    if (c.selected) {
      // Searches the whole frame instead of one point, so a hover fill painted beneath the
      // selected one, or elsewhere in the row, is also caught.
      EXPECT_FALSE(test::rect_of_fill(kHoveredRow));
    }
  }
}

TEST(DialogWidgets, RowPictureBoxFollowsTheSecondLine) {
  // A single-line row of height 34 gets a square of 34 − 12 = 22 centred at (25, 117), so it spans
  // x 14 to 36 and y 106 to 128.
  const RowBox one = icon_list_row_box(ImVec2(10, 100), ImVec2(300, 134), false);
  EXPECT_FLOAT_EQ(one.max.x - one.min.x, 22.0f); // 34 − 12
  EXPECT_FLOAT_EQ((one.min.x + one.max.x) / 2, 10 + 3 + 12.0f);
  EXPECT_FLOAT_EQ((one.min.y + one.max.y) / 2, 117.0f);
  // With a second line the row is 48 high and the box becomes 56 × 42, 3 in from the left edge and
  // centred on the row: x 13 to 69, y 103 to 145.
  const RowBox two = icon_list_row_box(ImVec2(10, 100), ImVec2(300, 148), true);
  EXPECT_FLOAT_EQ(two.min.x, 13.0f);
  EXPECT_FLOAT_EQ(two.max.x - two.min.x, 56.0f);
  EXPECT_FLOAT_EQ(two.max.y - two.min.y, 42.0f);
  EXPECT_FLOAT_EQ((two.min.y + two.max.y) / 2, 124.0f);
}

TEST(DialogWidgets, TallRowShowsThePlaceholderUntilThePreviewArrivesAndKeepsItsSize) {
  // Empty at first, so the row is passed a null picture. The callback looks at it again in every
  // frame, so filling it later in the test is how the preview arrives.
  std::optional<PreviewImage> preview;
  ItemResponse last;
  Widgets w([&](const platform::Fonts* fonts) {
    last = icon_list_row_tall(fonts, "Držák", "Verze 3", false, 48.0f, preview ? &*preview : nullptr);
  });
  w.frames(2);
  const ItemResponse before = last;
  const RowBox box = icon_list_row_box(before.min, before.max, true);
  const auto placeholder = test::rect_of_fill(kPreviewPlaceholder);
  ASSERT_TRUE(placeholder);
  EXPECT_NEAR(placeholder->min.x, box.min.x, 1.0f);
  EXPECT_NEAR(placeholder->max.y, box.max.y, 1.0f);
  // The component picture sits in a 22 × 22 square at the box's centre.
  const ImVec2 centre((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
  EXPECT_NE(test::fill_at(centre), kPreviewPlaceholder);
  // The centre picture reaches 11 to each side, and the box 28. A point 14 to the left is
  // therefore past the picture but still inside the box, where the placeholder must show.
  EXPECT_TRUE(test::fill_near(ImVec2(centre.x - 14, centre.y), 1.5f, kPreviewPlaceholder));
  EXPECT_LT(find_text("Držák")->rect.max.y, (before.min.y + before.max.y) / 2 + 1);
  EXPECT_EQ(find_text("Verze 3")->colour, kGreyText);

  // The picture is twice as wide as high. Fitted whole into the 56 × 42 box it would be 56 × 28,
  // leaving bands of 7 above and below; the white checked 4 below the box's top lies in the upper
  // band.
  preview = PreviewImage{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 200, 100};
  w.frames(2);
  // The edges are compared exactly: a row that changed height when its preview arrived would shift
  // the rows below it under the pointer.
  EXPECT_EQ(last.min.y, before.min.y);
  EXPECT_EQ(last.max.y, before.max.y);
  EXPECT_FALSE(test::rect_of_fill(kPreviewPlaceholder));
  EXPECT_TRUE(drew_colour(kPreviewBorder));
  EXPECT_TRUE(test::fill_near(ImVec2(box.min.x + 4, box.min.y + 4), 2.0f, opaque(255, 255, 255)));
}

TEST(DialogWidgets, CloseButtonReportsOnlyTheFrameOfItsClick) {
  std::vector<bool> reports;
  Widgets w([&](const platform::Fonts* fonts) {
    bool clicked = true; // overwritten in every frame
    close_x_button(fonts, clicked);
    reports.push_back(clicked);
  });
  w.frames(2);
  const auto x = find_text("x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->colour, kGreyText);
  w.hover(x->rect.centre());
  EXPECT_TRUE(find_text("Zavřít"));
  // Drops the frames recorded before the click, so the count covers the click's own frames.
  // Exactly one may report it; a second would make a dialog handle the same click twice.
  reports.clear();
  w.click(x->rect.centre());
  EXPECT_EQ(std::ranges::count(reports, true), 1);
}

TEST(DialogWidgets, BackdropFadesInTowardsTheBottomEdge) {
  Widgets w([&](const platform::Fonts*) {
    paint_gradient_backdrop(*ImGui::GetWindowDrawList(), ImVec2(40, 40), ImVec2(440, 340));
  });
  w.frames(2);
  const ImDrawData* data = ImGui::GetDrawData();
  int opaque_bottom = 0, clear_top = 0;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // The rectangle ends at y = 340 and the fade starts 28 higher, at 312, with alpha zero. Two
      // matching vertices at each height are the left and right corners of one gradient quad.
      // Alpha is the top byte of the packed colour, so the shift alone isolates it.
      opaque_bottom += v.pos.y == 340.0f && v.col == kBackdropBottom;
      clear_top += v.pos.y == 312.0f && (v.col >> IM_COL32_A_SHIFT) == 0;
    }
  EXPECT_EQ(opaque_bottom, 2);
  EXPECT_EQ(clear_top, 2);
}

TEST(ReleaseNotes, LinesAsTheyAreShown) {
  using K = NoteLine::Kind;
  struct Case {
    std::string notes;
    std::vector<NoteLine> lines;
  };
  // The cases fix the parsing rules: a "# " title and blank lines are dropped, "##" without a
  // following space stays text, and "**" goes even when unpaired. Indentation before a marker is
  // ignored, but the marker takes just one space with it, so three spaces after "##" leave two in
  // the heading.
  for (const Case& c : {
           Case{"# Verze 2.0\n## Nové\n", {{K::Heading, "Nové"}}},
           Case{"- **Vzhled** (klávesa A): barva a povrch těles i ploch.",
                {{K::Bullet, "Vzhled (klávesa A): barva a povrch těles i ploch."}}},
           Case{"a**b", {{K::Text, "ab"}}},
           Case{"    \n\n", {}},
           Case{"##\n#", {{K::Text, "##"}, {K::Text, "#"}}},
           Case{"Opravy chyb\r\n- Rychlejší ukládání\r\n",
                {{K::Text, "Opravy chyb"}, {K::Bullet, "Rychlejší ukládání"}}},
           Case{"x", {{K::Text, "x"}}},
           Case{"  ##   Oprava  ", {{K::Heading, "  Oprava"}}},
       })
    EXPECT_EQ(release_note_lines(c.notes), c.lines) << c.notes;
}

TEST(ReleaseNotes, HeadingIsDarkBulletHasABlueDotAndTextIsGrey) {
  Widgets w([&](const platform::Fonts* fonts) {
    release_notes_ui(fonts, "# Verze 2.0\r\n## Nové\r\n- **Vzhled**: barvy\r\nDrobné opravy\r\n");
  });
  w.frames(2);
  const auto heading = find_text("Nové");
  const auto bullet = find_text("Vzhled: barvy");
  const auto text = find_text("Drobné opravy");
  ASSERT_TRUE(heading && bullet && text) << test::all_drawn_text();
  EXPECT_FALSE(find_text("Verze 2.0"));
  EXPECT_EQ(heading->colour, kTextColour);
  EXPECT_EQ(bullet->colour, kTextColour);
  EXPECT_EQ(text->colour, kGreyText);
  // The heading starts 4 points lower than a first line would.
  EXPECT_GE(heading->rect.min.y, kOrigin.y + 4);
  // The dot: centred in the 10-point box before the text, 9 below the box's top.
  const auto dot = test::rect_of_fill(kAccent);
  ASSERT_TRUE(dot);
  EXPECT_NEAR((dot->min.x + dot->max.x) / 2, kOrigin.x + 5, 0.6f);
  EXPECT_NEAR(dot->max.x - dot->min.x, 5.0f, 1.5f);
  EXPECT_GE(bullet->rect.min.x, kOrigin.x + 9);
}

TEST(RichLabel, RunsKeepTheirColoursAndBreakBetweenWordsOnlyWhereTheAreaIsTooNarrow) {
  const ImU32 grey = IM_COL32(120, 120, 120, 255), blue = IM_COL32(31, 111, 197, 255);
  // The spaces belong to the runs, so the joined text reads "Verze 0.1.0 → 0.2.0" with no gaps
  // added by the label.
  const std::array runs{TextRun{"Verze 0.1.0 ", grey}, TextRun{"→ ", blue}, TextRun{"0.2.0", kTextColour}};
  // At 480 the label fits on one line. At 70 it has to break, and the arrow must move down
  // together with the version after it although the two are separate runs.
  for (const float width : {480.0f, 70.0f}) {
    Widgets w([&](const platform::Fonts*) {
      ImGui::BeginChild("area", ImVec2(width, 200));
      add_rich_label(runs);
      ImGui::EndChild();
    });
    w.frames(2);
    EXPECT_TRUE(drew_colour(grey) && drew_colour(blue) && drew_colour(kTextColour));
    if (width > 100) {
      EXPECT_TRUE(find_text("Verze 0.1.0 → 0.2.0")) << test::all_drawn_text();
    } else {
      // Too narrow for the whole label: the words after the first line start a lower one at the area's left
      // edge.
      const auto first = find_text("Verze 0.1.0");
      const auto last = find_text("→ 0.2.0");
      ASSERT_TRUE(first && last) << test::all_drawn_text();
      EXPECT_GT(last->rect.min.y, first->rect.min.y);
      EXPECT_NEAR(last->rect.min.x, first->rect.min.x, 1.0f);
      EXPECT_LE(last->rect.max.x, kOrigin.x + width + 1.0f);
    }
  }
}

TEST(SelectionFilterPresets, EachButtonWritesItsColumn) {
  struct Case {
    const char* button;
    SelectionFilter start, result;
  };
  const SelectionFilter none{};
  const SelectionFilter every{true, true, true, true, true, true, true, true};
  // Each preset is pressed from an all-off and an all-on filter. Reaching the same result from
  // both shows that the button clears entries as well as setting them.
  for (const Case& c : {Case{"Výchozí", none, {true, true, true, false, true, true, true, false}},
                        Case{"Výchozí", every, {true, true, true, false, true, true, true, false}},
                        Case{"Vše", none, {true, true, true, true, true, true, false, false}},
                        Case{"Vše", every, {true, true, true, true, true, true, false, false}}}) {
    SelectionFilter filter = c.start;
    Widgets w([&](const platform::Fonts*) { selection_filter_ui(filter); });
    w.frames(2);
    w.click(find_text(c.button)->rect.centre());
    EXPECT_EQ(filter, c.result) << c.button;
  }
}

class SelectionFilterWindow : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
  void SetUp() override {
    test::clear_test_assets();
    auto ctx = driver.creation_context();
    app = std::make_unique<App>(ctx, StartupArgs{});
    // Startup is spread over frames. The limit of 100 turns a startup that never finishes into a
    // failed assertion instead of an endless loop.
    for (int i = 0; i < 100 && !app->startup_finished(); ++i)
      driver.frame(*app);
    ASSERT_TRUE(app->startup_finished());
  }
  bool window_drawn() {
    // ImGui keeps a window's record after it stops being drawn, so finding it is not enough;
    // Active tells whether the last frame submitted it. The part of the name from "###" on
    // determines the window's identity.
    const ImGuiWindow* w = ImGui::FindWindowByName("FILTR VÝBĚRU###selection_filter");
    return w && w->Active;
  }
};

TEST_F(SelectionFilterWindow, CommandTogglesItKeepingTheValuesAndARecomputeHidesIt) {
  EXPECT_EQ(app->selection_filter, kSelectionFilterDefault);
  run_command(*app, "selection_filter");
  driver.frame(*app);
  driver.frame(*app); // a window that sizes itself shows from its second frame
  ASSERT_TRUE(window_drawn());
  // The window's own "Tělesa" (the model browser has a header of that name too).
  std::optional<test::DrawnText> bodies;
  for (const test::DrawnText& t :
       test::drawn_texts_in(*ImGui::FindWindowByName("FILTR VÝBĚRU###selection_filter")->DrawList))
    if (t.text == "Tělesa")
      bodies = t;
  ASSERT_TRUE(bodies);
  // Move, press and release get a frame each, so ImGui sees the pointer over the item before the
  // button goes down and the release as a separate step.
  driver.move_pointer(bodies->rect.centre().x, bodies->rect.centre().y);
  driver.frame(*app);
  driver.set_button(0, true);
  driver.frame(*app);
  driver.set_button(0, false);
  driver.frame(*app);
  // Entry 3 is one that the "Výchozí" preset leaves off. Having it on marks the filter as changed
  // by hand, and the later checks follow that mark through closing, reopening and a recompute.
  EXPECT_TRUE(app->selection_filter[3]);
  run_command(*app, "selection_filter");
  driver.frame(*app);
  EXPECT_FALSE(window_drawn());
  run_command(*app, "selection_filter");
  driver.frame(*app);
  EXPECT_TRUE(window_drawn());
  EXPECT_TRUE(app->selection_filter[3]);

  // While the document recomputes the window is not drawn; it returns with its values.
  auto gate = std::make_shared<test::GateEvaluator::Gate>();
  // The test keeps its own share of the gate, so it can still open it after the evaluator has
  // moved into the document. Until then the inserted step's job stays in progress, which holds the
  // hidden state long enough to check.
  app->set_document(doc::doc_new(std::make_unique<test::GateEvaluator>(gate)));
  driver.frame(*app);
  doc::doc_insert_new_step(*app->real_document(), "Pomalý", test::blank_sketch());
  ASSERT_TRUE(doc::doc_job_progress(*app->real_document()));
  driver.frame(*app);
  EXPECT_FALSE(window_drawn());
  gate->open = true;
  ASSERT_TRUE(kovra::test::step_until([&] { return !doc::doc_job_progress(*app->real_document()); },
                                      [&] { driver.frame(*app); }));
  // The frame that finished the job may have been drawn while the window was still hidden, so one
  // more is run before looking for it.
  driver.frame(*app);
  EXPECT_TRUE(window_drawn());
  // The recompute suppresses the drawing but leaves the user's toggle on, which is why the window
  // returns without another command.
  EXPECT_TRUE(app->show_selection_filter);
  EXPECT_TRUE(app->selection_filter[3]);
}

} // namespace
} // namespace kovra::app::ui
