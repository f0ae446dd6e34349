// The sketch text tool through the fake frame driver on a real document, as a user works it: the
// tool chosen, a click in the view for the anchor, the text, height and angle typed into the
// dialog (decimal commas too), OK, Enter, Esc and "Zrušit", editing an existing text from the
// palette or by a double click, undo; then the letters extruded and the document saved and
// opened again.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/files.hpp"
#include "kovra-app/src/app/panel_actions.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette/text_tool.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_json.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
using platform::Key;
using platform::Modifiers;

using test::kCommand;

std::vector<test::DrawnText> texts_of(const char* window) {
  std::vector<test::DrawnText> out;
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w || !w->Active)
    return out;
  for (test::DrawnText& t : test::drawn_texts())
    if (t.list == w->DrawList)
      out.push_back(std::move(t));
  return out;
}

std::optional<test::DrawnText> text_of(const char* window, std::string_view text) {
  for (test::DrawnText& t : texts_of(window))
    if (t.text == text)
      return std::move(t);
  return std::nullopt;
}

std::string joined(const char* window) {
  std::string out;
  for (const test::DrawnText& t : texts_of(window))
    out += (out.empty() ? "" : " | ") + t.text;
  return out;
}

class TextTool : public ::testing::Test {
protected:
  // A new real document in `unit` with a sketch open on XY, seen from above around (20, 10).
  void open(doc::Unit unit = doc::Unit::mm) {
    app = test::make_app(driver);
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    test::start(driver, *app);
    if (unit != doc::Unit::mm) {
      ASSERT_TRUE(doc::doc_set_units(document(), unit));
    }
    create_sketch_on_plane(*app, doc::PlaneRef{doc::OriginPlane::xy});
    ASSERT_TRUE(app->sketch_session);
    OrbitCamera goal = app->view.transition ? app->view.transition->to : app->view.camera;
    goal.target = Vec3f{20.0f, 10.0f, 0.0f};
    goal.distance = 110.0f;
    camera_move_to(app->view.camera, app->view.transition, goal, false);
    frames(2);
  }

  doc::Document& document() { return *app->real_document(); }
  SketchSession& s() { return *app->sketch_session; }
  void frames(int n = 1) { test::run_frames(driver, *app, n); }
  void settle() {
    doc::doc_wait_recompute(document());
    refresh_doc_caches(*app);
    frames();
  }

  ImVec2 screen(Vec2 p) const {
    const Mat4 vp = camera_view_proj(app->view.camera, viewport_aspect(app->viewport));
    const auto at = sketch_to_screen(vp, app->viewport, app->sketch_session->plane, p);
    EXPECT_TRUE(at);
    return at ? ImVec2{(*at)[0], (*at)[1]} : ImVec2{};
  }
  void click_screen(ImVec2 p) {
    test::click_at(driver, *app, p, 1);
    driver.advance(1.0);
    frames();
  }
  void click(Vec2 p) { click_screen(screen(p)); }
  void key(Key k, Modifiers m = {}) {
    driver.press(k, m);
    frames();
  }
  // Run as the tool bar runs it; the frames after it let a new dialog's text field take the keyboard.
  void command(std::string_view id) {
    app->panel_actions.push_back(RunCommand{std::string(id)});
    frames(3);
  }
  void click_in(const char* window, std::string_view text) {
    const auto t = text_of(window, text);
    ASSERT_TRUE(t) << text << " in: " << joined(window);
    click_screen(t->rect.centre());
  }
  // Clicks the dialog's field on the row of `label`, replaces its text and lets the frame take it.
  void type_into(std::string_view label, std::string_view text) {
    const auto row = text_of("sk_text_dlg", label);
    const auto area = ui::ui_memory().area_rect("sk_text_dlg");
    ASSERT_TRUE(row && area) << label << " in: " << joined("sk_text_dlg");
    click_screen(ImVec2(area->max_x - 30.0f, row->rect.centre().y));
    key(Key::A, kCommand);
    if (text.empty())
      key(Key::Backspace);
    else
      driver.type(std::string(text));
    frames(2);
  }
  bool shows(std::string_view text) { return text_of("sk_text_dlg", text).has_value(); }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(TextTool, ChoosingTheToolOpensAnEmptyDialogAndClicksPlaceTheAnchor) {
  open();
  command("sk_text");
  ASSERT_EQ(s().tool.kind, SketchToolKind::Text);
  EXPECT_TRUE(shows("TEXT")) << joined("sk_text_dlg");
  EXPECT_TRUE(shows("Klikněte do náčrtu, kam text umístit."));
  EXPECT_TRUE(shows("Arial"));
  // The dialog stands 520 points left of the view's right edge and 150 below its top.
  const auto area = ui::ui_memory().area_rect("sk_text_dlg");
  ASSERT_TRUE(area);
  EXPECT_FLOAT_EQ(area->min_x, app->viewport.max_x - 520.0f);
  EXPECT_FLOAT_EQ(area->min_y, app->viewport.min_y + 150.0f);

  // The text field has the keyboard: typing goes into the text, not into the sketch's shortcuts.
  driver.type("Lx");
  frames(2);
  ASSERT_TRUE(s().tool.text);
  EXPECT_EQ(s().tool.text->body, "Lx");
  EXPECT_EQ(s().tool.kind, SketchToolKind::Text);
  // Not placed yet: OK does nothing.
  click_in("sk_text_dlg", "OK");
  EXPECT_TRUE(s().data.texts.empty());
  ASSERT_TRUE(s().tool.text);
  EXPECT_FALSE(s().tool.text->preview);

  click({10, 5});
  ASSERT_TRUE(s().tool.text && s().tool.text->at);
  EXPECT_NEAR(s().tool.text->at->x, 10.0, 0.3);
  EXPECT_NEAR(s().tool.text->at->y, 5.0, 0.3);
  frames();
  EXPECT_TRUE(shows("Klik do náčrtu text přesune.")) << joined("sk_text_dlg");
  EXPECT_TRUE(s().tool.text->preview);
  click({30, 12});
  EXPECT_NEAR(s().tool.text->at->x, 30.0, 0.3);
  EXPECT_NEAR(s().tool.text->at->y, 12.0, 0.3);
  EXPECT_TRUE(s().data.texts.empty()) << "a click only moves the anchor";
}

TEST_F(TextTool, HeightAndAngleAreCheckedAsTyped) {
  struct Case {
    doc::Unit unit;
    const char* height;
    const char* angle;
    std::optional<double> height_mm; // none: "Neplatná výška"
    std::optional<double> angle_deg; // none: "Neplatný úhel"
  };
  const Case cases[] = {
      {doc::Unit::mm, "10", "0", 10.0, 0.0},
      {doc::Unit::mm, "0", "0", std::nullopt, 0.0},
      {doc::Unit::mm, "-5", "0", std::nullopt, 0.0},
      {doc::Unit::mm, "abc", "0", std::nullopt, 0.0},
      {doc::Unit::mm, "", "0", std::nullopt, 0.0},
      {doc::Unit::cm, "2", "0", 20.0, 0.0},
      {doc::Unit::cm, "15 mm", "0", 15.0, 0.0},
      {doc::Unit::mm, "2,5", "90", 2.5, 90.0},
      {doc::Unit::mm, "10", "abc", 10.0, std::nullopt},
      {doc::Unit::mm, "10", "720", 10.0, 720.0},
      {doc::Unit::mm, "10", "12,5", 10.0, 12.5},
      {doc::Unit::mm, "10", "-30 deg", 10.0, -30.0},
      {doc::Unit::mm, "abc", "abc", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.height) + " / " + c.angle);
    open(c.unit);
    command("sk_text");
    driver.type("Ab");
    frames(2);
    click({5, 5});
    type_into("Výška", c.height);
    type_into("Úhel", c.angle);
    frames();
    ASSERT_TRUE(s().tool.text);
    const SketchTextState& t = *s().tool.text;
    EXPECT_EQ(shows("Neplatná výška"), !c.height_mm) << joined("sk_text_dlg");
    EXPECT_EQ(shows("Neplatný úhel"), !c.angle_deg) << joined("sk_text_dlg");
    for (const char* message : {"Neplatná výška", "Neplatný úhel"}) {
      if (const auto m = text_of("sk_text_dlg", message)) {
        EXPECT_EQ(m->colour, ui::kErrorRed);
      }
    }
    ASSERT_EQ(t.preview.has_value(), c.height_mm && c.angle_deg);
    if (t.preview) {
      EXPECT_DOUBLE_EQ(t.preview->text.height, *c.height_mm);
      EXPECT_DOUBLE_EQ(t.preview->text.angle, *c.angle_deg);
      EXPECT_FALSE(t.preview->loops.empty());
    }
    // OK takes only a previewed text.
    const bool previewed = t.preview.has_value();
    click_in("sk_text_dlg", "OK");
    ASSERT_EQ(s().data.texts.size(), previewed ? 1u : 0u);
    app.reset();
  }
}

TEST_F(TextTool, BlanksNeverMakeATextButAreKeptAroundOne) {
  open();
  command("sk_text");
  click({5, 5});
  type_into("Text", "   ");
  ASSERT_TRUE(s().tool.text);
  EXPECT_FALSE(s().tool.text->preview);
  click_in("sk_text_dlg", "OK");
  EXPECT_TRUE(s().data.texts.empty());
  type_into("Text", " a ");
  ASSERT_TRUE(s().tool.text && s().tool.text->preview);
  click_in("sk_text_dlg", "OK");
  ASSERT_EQ(s().data.texts.size(), 1u);
  EXPECT_EQ(s().data.texts[0].text, " a ");
  EXPECT_EQ(s().data.texts[0].height, 5.0);
  EXPECT_EQ(s().data.texts[0].font, "Arial");
  // The dialog closes and the tool hands over to Select.
  EXPECT_FALSE(s().tool.text);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  ASSERT_EQ(s().text_outlines.size(), 1u);
  EXPECT_FALSE(s().text_outlines[0].empty());
}

TEST_F(TextTool, AFontThatCannotBeLoadedGivesNoPreviewAndNoText) {
  open();
  s().text_font = FontUnavailable{};
  command("sk_text");
  click({5, 5});
  type_into("Text", "Ahoj");
  ASSERT_TRUE(s().tool.text);
  EXPECT_FALSE(s().tool.text->preview);
  // The values themselves are fine: no message, only OK does nothing.
  EXPECT_FALSE(shows("Neplatná výška"));
  EXPECT_FALSE(shows("Neplatný úhel"));
  click_in("sk_text_dlg", "OK");
  key(Key::Enter);
  frames();
  EXPECT_TRUE(s().data.texts.empty());
  ASSERT_TRUE(s().tool.text) << "the dialog stays open";
  EXPECT_EQ(s().tool.text->body, "Ahoj");
}

TEST_F(TextTool, EnterInTheTextFieldCommitsAPreviewedText) {
  open();
  command("sk_text");
  click({5, 5});
  // Enter before there is a preview commits nothing.
  type_into("Text", "");
  key(Key::Enter);
  frames();
  EXPECT_TRUE(s().data.texts.empty());
  type_into("Text", "Kovra");
  ASSERT_TRUE(s().tool.text && s().tool.text->preview);
  key(Key::Enter);
  frames();
  ASSERT_EQ(s().data.texts.size(), 1u);
  EXPECT_EQ(s().data.texts[0].text, "Kovra");
  EXPECT_FALSE(s().tool.text);
}

TEST_F(TextTool, EscAndCancelLeaveTheSketchAsItWas) {
  open();
  command("sk_text");
  click({5, 5});
  driver.type("Ab");
  frames(2);
  key(Key::Escape);
  frames();
  EXPECT_FALSE(s().tool.text);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  EXPECT_TRUE(s().data.texts.empty());
  ASSERT_TRUE(app->sketch_session) << "Escape stays with the dialog";

  // With the keyboard elsewhere (the anchor just clicked), Escape is still the dialog's.
  command("sk_text");
  click({5, 5});
  ImGui::ClearActiveID();
  frames(2);
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  key(Key::Escape);
  frames();
  EXPECT_FALSE(s().tool.text);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);

  command("sk_text");
  click({5, 5});
  click_in("sk_text_dlg", "Zrušit");
  EXPECT_FALSE(s().tool.text);
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
  EXPECT_TRUE(s().data.texts.empty());

  // Another tool drops a new text that was not confirmed.
  command("sk_text");
  click({5, 5});
  command("sk_line");
  EXPECT_FALSE(s().tool.text);
  EXPECT_FALSE(ImGui::FindWindowByName("sk_text_dlg")->Active);
}

TEST_F(TextTool, OneUndoTakesTheNewTextAway) {
  open();
  command("sk_text");
  click({5, 5});
  type_into("Text", "Ahoj");
  click_in("sk_text_dlg", "OK");
  ASSERT_EQ(s().data.texts.size(), 1u);
  frames();
  key(Key::Z, kCommand);
  frames();
  EXPECT_TRUE(s().data.texts.empty());
  EXPECT_TRUE(s().text_outlines.empty());
}

// Editing a text of height 2.5 at angle 0 shows its values, and OK puts the new text in its place.
class TextEditing : public TextTool {
protected:
  void SetUp() override {
    open();
    s().data.texts.push_back(sk::SkText{{2, 4}, 2.5, 0.0, "Prvni", "Arial"});
    s().data.texts.push_back(sk::SkText{{2, 20}, 4.0, 0.0, "Druhy", "Arial"});
    session_update_text_outlines(s());
    frames(2);
  }
  void check_editing_dialog() {
    ASSERT_TRUE(s().tool.text);
    EXPECT_EQ(s().tool.text->editing, 0u);
    EXPECT_TRUE(shows("UPRAVIT TEXT")) << joined("sk_text_dlg");
    EXPECT_TRUE(shows("2.5 mm"));
    EXPECT_TRUE(shows("0 deg"));
    EXPECT_TRUE(shows("Prvni"));
  }
  void change_and_confirm() {
    type_into("Výška", "3");
    type_into("Text", "Nove");
    click_in("sk_text_dlg", "OK");
    ASSERT_EQ(s().data.texts.size(), 2u);
    EXPECT_EQ(s().data.texts[0], (sk::SkText{{2, 4}, 3.0, 0.0, "Nove", "Arial"}));
    EXPECT_EQ(s().data.texts[1].text, "Druhy");
    EXPECT_FALSE(s().tool.text);
  }
};

TEST_F(TextEditing, FromThePalettesButton) {
  s().selection = {SketchItemRef{2, 0, 0}};
  frames(2);
  click_in("sk_palette", "Upravit text");
  frames();
  check_editing_dialog();
  change_and_confirm();
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
}

TEST_F(TextEditing, TheButtonIsOfferedForOneTextOnly) {
  s().selection = {SketchItemRef{2, 0, 0}, SketchItemRef{2, 0, 1}};
  frames(2);
  EXPECT_FALSE(text_of("sk_palette", "Upravit text"));
  s().selection = {SketchItemRef{2, 0, 1}};
  frames(2);
  EXPECT_TRUE(text_of("sk_palette", "Upravit text")) << joined("sk_palette");
}

TEST_F(TextEditing, ByADoubleClickOnTheText) {
  // The middle of the first text's letters.
  const ImVec2 at = screen({2.0 + 3.0, 4.0 + 1.0});
  driver.move_pointer(at.x, at.y);
  frames();
  for (int i = 0; i < 2; ++i) {
    driver.set_button(0, true);
    frames();
    driver.set_button(0, false);
    frames();
  }
  frames();
  check_editing_dialog();
  change_and_confirm();
}

TEST_F(TextEditing, EscClosesAnEditOpenedFromSelect) {
  s().selection = {SketchItemRef{2, 0, 0}};
  frames(2);
  click_in("sk_palette", "Upravit text");
  frames();
  ASSERT_TRUE(s().tool.text);
  type_into("Text", "Jinak");
  key(Key::Escape);
  frames();
  EXPECT_FALSE(s().tool.text);
  EXPECT_EQ(s().data.texts[0].text, "Prvni");
  EXPECT_EQ(s().tool.kind, SketchToolKind::Select);
}

TEST_F(TextEditing, AnEditWhoseTextWentIsDropped) {
  s().tool.text = sketch_text_state_from_entity(1, s().data.texts[1]);
  frames();
  ASSERT_TRUE(s().tool.text);
  s().data.texts.pop_back();
  session_update_text_outlines(s());
  frames();
  EXPECT_FALSE(s().tool.text);
}

// The letters of a typed text become regions of the evaluated sketch, and their extrusion holds
// exactly their area times its height; the file keeps the text.
TEST_F(TextTool, TypedLettersExtrudeAndSurviveSaving) {
  open();
  const doc::StepId step = s().step;
  command("sk_text");
  click({4, 6});
  type_into("Text", "Ahoj");
  type_into("Výška", "10");
  type_into("Úhel", "12,5");
  click_in("sk_text_dlg", "OK");
  ASSERT_EQ(s().data.texts.size(), 1u);
  const sk::SkText typed = s().data.texts[0];
  EXPECT_EQ(typed.text, "Ahoj");
  EXPECT_EQ(typed.height, 10.0);
  EXPECT_EQ(typed.angle, 12.5);
  click_in("sk_palette", "Dokončit náčrt");
  ASSERT_FALSE(app->sketch_session);
  settle();

  const doc::COutPtr out = doc::doc_step_result(document(), step);
  const eval::CSketch* result = out ? eval::step_output_sketch(*out) : nullptr;
  ASSERT_TRUE(result);
  // A, h, o, j and the dot of the j; the A and the o keep their counters as holes.
  ASSERT_GE(result->profiles.size(), 4u);
  double area = 0.0;
  std::size_t holes = 0;
  doc::Extrude extrude = test::extrude_of(step, "5 mm");
  auto& regions = std::get<doc::ProfileSketch>(extrude.profile).regions;
  for (const sk::CProfile& p : result->profiles) {
    area += eval::region_area(eval::region_loops_polylines(p));
    holes += p.loops.size() - 1;
    regions.push_back(eval::region_display_data(p));
  }
  EXPECT_GE(holes, 2u);
  // Capital A 10 mm high and three small letters: well above 10 mm², well below the box.
  EXPECT_GT(area, 40.0);
  EXPECT_LT(area, 4.0 * 10.0 * 10.0);
  const auto solid = doc_add_step(*app, "Vysunutí", std::move(extrude));
  ASSERT_TRUE(solid);
  settle();
  const double volume = test::body_volume(document(), *solid);
  EXPECT_GT(volume, 0.0);
  EXPECT_NEAR(volume, area * 5.0, area * 5.0 * 1e-6);

  const auto path = std::filesystem::temp_directory_path() /
                    ("kovra_text_tool_" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".kovra");
  ASSERT_TRUE(save_document_file(document(), path));
  auto reopened = open_document_file(path, eval::make_step_evaluator(0.05));
  std::filesystem::remove(path);
  ASSERT_TRUE(reopened) << reopened.error();
  const doc::Step* saved = doc::recipe_step_by_id(doc::doc_committed_recipe(**reopened), step);
  ASSERT_TRUE(saved);
  const auto data = sk::sketch_data_from_json(std::get<doc::Sketch>(saved->kind).data.value());
  ASSERT_TRUE(data);
  ASSERT_EQ(data->texts.size(), 1u);
  EXPECT_EQ(data->texts[0], typed);
}

} // namespace
} // namespace kovra::app::tools::sketch
