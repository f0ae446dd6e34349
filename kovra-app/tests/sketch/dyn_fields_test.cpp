// The dynamic input fields of the drawing tools through the fake frame driver on a real document:
// where the fields stand beside the rubber band or at the cursor, their dimension lines, the
// keyboard among them (typing, Tab, Shift+Tab, Enter, Esc), what an empty field shows, and whole
// shapes made by typing their sizes, extruded through the real evaluator.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/panel_actions.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/tools/sketch/mod.hpp"
#include "kovra-app/src/tools/sketch/palette/dyn_fields.hpp"
#include "kovra-app/src/tools/sketch/session.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/src/ui/memory.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/gestures.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/support/text_keys.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/recipe.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/src/region/region.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::app::tools::sketch {
namespace {

namespace sk = kovra::sketch;
using platform::Key;
using platform::Modifiers;

using test::kShift;
constexpr ImU32 kDimLine = ui::opaque(112, 112, 112);

bool shown(const char* window) {
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  return w && w->Active;
}

std::vector<std::string> texts_of(const char* window) {
  std::vector<std::string> out;
  const ImGuiWindow* w = ImGui::FindWindowByName(window);
  if (!w || !w->Active)
    return out;
  for (const test::DrawnText& t : test::drawn_texts())
    if (t.list == w->DrawList)
      out.push_back(t.text);
  return out;
}

bool has_text(const char* window, std::string_view text) {
  const std::vector<std::string> texts = texts_of(window);
  return std::ranges::find(texts, text) != texts.end();
}

ui::AreaRect area(const char* window) {
  const auto r = ui::ui_memory().area_rect(window);
  EXPECT_TRUE(r) << window;
  return r.value_or(ui::AreaRect{});
}

class DynFields : public ::testing::Test {
protected:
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
  void SetUp() override { open(); }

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
  // The pointer rests there; the frames after it let the fields take the keyboard.
  void hover(ImVec2 p) {
    driver.move_pointer(p.x, p.y);
    frames(3);
  }
  void key(Key k, Modifiers m = {}) {
    driver.press(k, m);
    frames();
  }
  void type(std::string_view text) {
    driver.type(std::string(text));
    frames(2);
  }
  void command(std::string_view id) {
    app->panel_actions.push_back(RunCommand{std::string(id)});
    frames(2);
  }
  // Where the cursor's point (snapped as the tool takes it) stands on screen.
  ImVec2 cursor() { return screen(s().tool.hover_point.pos); }
  // The screen position of the first clicked point of the tool.
  ImVec2 first_point() {
    EXPECT_FALSE(s().tool.points.empty());
    return s().tool.points.empty() ? ImVec2{} : screen(s().tool.points.front().pos);
  }

  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app;
};

TEST_F(DynFields, ARectanglesSizesStandOutsideItsEdgesWithDimensionLines) {
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  ASSERT_TRUE(shown("sk_dyn_side0") && shown("sk_dyn_side1"));
  const ImVec2 c = cursor();
  ASSERT_NEAR(c.x - f.x, 100.0f, 4.0f);
  ASSERT_NEAR(f.y - c.y, 60.0f, 4.0f);

  // The width below the bottom edge, the height left of the left edge, each beyond its line
  // (windows stand on whole points).
  const ui::AreaRect w = area("sk_dyn_side0");
  const ui::AreaRect h = area("sk_dyn_side1");
  EXPECT_NEAR((w.min_x + w.max_x) / 2, (f.x + c.x) / 2, 1.5f);
  EXPECT_NEAR(w.min_y, f.y + 32.0f, 1.5f);
  EXPECT_NEAR((h.min_y + h.max_y) / 2, (f.y + c.y) / 2, 1.5f);
  EXPECT_NEAR(h.max_x, f.x - 32.0f, 1.5f);
  // Beside their edges the fields carry no label.
  EXPECT_FALSE(has_text("sk_dyn_side0", "Šířka"));
  EXPECT_FALSE(has_text("sk_dyn_side1", "Výška"));
  // What the cursor gives, as grey hints.
  const double width = std::abs(s().tool.hover_point.pos.x - s().tool.points.front().pos.x);
  EXPECT_TRUE(has_text("sk_dyn_side0", format_dimension_text(s(), std::round(width * 100.0) / 100.0, false)))
      << width;

  // The arrowheads of both lines: 26 points off the edges, 3 points to either side of them
  const ImGuiWindow* dims = ImGui::FindWindowByName("sk_dyn_dims");
  ASSERT_TRUE(dims && dims->Active);
  const auto heads = test::rect_of_fill_in(*dims->DrawList, kDimLine);
  ASSERT_TRUE(heads);
  // (anti-aliased: the fill reaches a little further)
  EXPECT_NEAR(heads->min.x, f.x - 26.0f - 3.0f, 1.5f);
  EXPECT_NEAR(heads->max.x, c.x, 1.5f);
  EXPECT_NEAR(heads->min.y, c.y, 1.5f);
  EXPECT_NEAR(heads->max.y, f.y + 26.0f + 3.0f, 1.5f);

  // The same band the other way round puts the fields on the other sides.
  hover(ImVec2(f.x - 100.0f, f.y + 60.0f));
  const ui::AreaRect w2 = area("sk_dyn_side0");
  const ui::AreaRect h2 = area("sk_dyn_side1");
  EXPECT_NEAR(w2.max_y, f.y - 32.0f, 1.5f);
  EXPECT_NEAR(h2.min_x, f.x + 32.0f, 1.5f);
}

TEST_F(DynFields, AShortBandMovesItsFieldToTheCursorWithItsLabel) {
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 20.0f, f.y - 15.0f));
  const ImVec2 c = cursor();
  const ui::AreaRect w = area("sk_dyn_side0");
  const ui::AreaRect h = area("sk_dyn_side1");
  EXPECT_NEAR(w.min_x, c.x + 18.0f, 1.0f);
  EXPECT_NEAR(w.min_y, c.y + 18.0f, 1.0f);
  EXPECT_NEAR(h.min_x, w.max_x + 4.0f, 1.0f);
  EXPECT_NEAR(h.min_y, w.min_y, 1.0f);
  EXPECT_TRUE(has_text("sk_dyn_side0", "Šířka"));
  EXPECT_TRUE(has_text("sk_dyn_side1", "Výška"));
  EXPECT_FALSE(shown("sk_dyn_dims"));
}

TEST_F(DynFields, ALineHasItsLengthAlongTheBandAndItsAngleAtTheCursor) {
  command("sk_line");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  const ImVec2 c = cursor();
  EXPECT_FALSE(has_text("sk_dyn_side0", "Délka"));
  EXPECT_TRUE(has_text("sk_dyn_side1", "Úhel"));
  EXPECT_NEAR(area("sk_dyn_side1").min_x, c.x + 18.0f, 1.0f);
  EXPECT_NEAR(area("sk_dyn_side1").min_y, c.y + 18.0f, 1.0f);
  // The band's direction in degrees with two decimals, as its grey hint.
  const Vec2 d = s().tool.hover_point.pos - s().tool.points.front().pos;
  const double degrees = std::round(std::atan2(d.y, d.x) * 180.0 / std::numbers::pi * 100.0) / 100.0;
  EXPECT_TRUE(has_text("sk_dyn_side1", fmt::format("{} deg", degrees))) << degrees;

  // The chain goes on from the new end: both fields at the cursor with their labels.
  click_screen(c);
  ASSERT_TRUE(s().tool.chain_active);
  ASSERT_TRUE(s().tool.points.empty());
  hover(ImVec2(c.x + 60.0f, c.y + 20.0f));
  const ImVec2 c2 = cursor();
  EXPECT_TRUE(has_text("sk_dyn_side0", "Délka"));
  EXPECT_TRUE(has_text("sk_dyn_side1", "Úhel"));
  EXPECT_NEAR(area("sk_dyn_side0").min_x, c2.x + 18.0f, 1.0f);
  EXPECT_NEAR(area("sk_dyn_side1").min_x, area("sk_dyn_side0").max_x + 4.0f, 1.0f);
}

TEST_F(DynFields, TheCursorBoxKeepsLeftOfThePaletteAndInsideTheView) {
  const ViewportRect view{100, 50, 1500, 850};
  const ui::AreaRect palette{1238, 200, 1490, 700};
  struct Case {
    ScreenPos cursor;
    std::optional<ui::AreaRect> palette;
    ImVec2 corner;
  };
  const Case cases[] = {
      {{400, 300}, palette, {418, 318}},
      {{400, 300}, std::nullopt, {418, 318}},
      // Reaching into the palette (or within 4 points of it): 6 points left of it.
      {{1100, 300}, palette, {1238 - 6 - 180, 318}},
      {{1036, 300}, palette, {1238 - 6 - 180, 318}},
      {{1035, 300}, palette, {1053, 318}},
      // Above the palette by more than 4 points: it stays.
      {{1100, 150}, palette, {1118, 168}},
      {{1100, 157}, palette, {1238 - 6 - 180, 175}},
      // Into the view at its right and bottom edges.
      {{1400, 840}, std::nullopt, {1500 - 180, 850 - 26}},
      {{60, 20}, std::nullopt, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cursor[0]) + ", " + std::to_string(c.cursor[1]));
    const ImVec2 got = dyn_field_cursor_box(c.cursor, c.palette, view);
    EXPECT_FLOAT_EQ(got.x, c.corner.x);
    EXPECT_FLOAT_EQ(got.y, c.corner.y);
  }

  // In the application: a cursor just left of the palette.
  command("sk_circle");
  click({10, 5});
  const ui::AreaRect p = area("sk_palette");
  hover(ImVec2(p.min_x - 100.0f, p.min_y + 50.0f));
  ASSERT_TRUE(shown("sk_dyn_side0"));
  EXPECT_NEAR(area("sk_dyn_side0").min_x, p.min_x - 6.0f - 180.0f, 1.0f);
  EXPECT_TRUE(has_text("sk_dyn_side0", "Průměr"));
}

TEST_F(DynFields, TypingGoesIntoTheFieldsAndTabMovesBetweenThem) {
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  // A decimal comma becomes a point; the letters do not switch the tool.
  type("12,5");
  EXPECT_EQ(s().tool.dyn_text[0], "12.5");
  EXPECT_EQ(s().tool.kind, SketchToolKind::Rect2);
  EXPECT_TRUE(has_text("sk_dyn_side0", "12.5"));

  key(Key::Tab);
  frames();
  type("7");
  EXPECT_EQ(s().tool.dyn_text[1], "7");
  EXPECT_EQ(s().tool.dyn_text[0], "12.5");
  // Tab in the second field goes back to the first.
  key(Key::Tab);
  frames();
  type("5");
  EXPECT_NE(s().tool.dyn_text[0], "12.5");
  EXPECT_EQ(s().tool.dyn_text[1], "7");
  const std::string first = s().tool.dyn_text[0];
  // Shift+Tab in the first goes to the second.
  key(Key::Tab, kShift);
  frames();
  type("1");
  EXPECT_EQ(s().tool.dyn_text[0], first);
  EXPECT_NE(s().tool.dyn_text[1], "7");

  // A text that is no value stays as typed and moves nothing.
  key(Key::Tab);
  frames();
  key(Key::A, Modifiers{false, true, false, false, true});
  type("abc");
  EXPECT_EQ(s().tool.dyn_text[0], "abc");
  EXPECT_EQ(s().tool.points.size(), 1u);
  EXPECT_TRUE(s().data.entities.empty());
}

// The field being typed into keeps the keyboard and its place: its typed width moves the
// rectangle's corner and so the place beside the edge the field would take, and the pointer leaving
// the view (the field is then shown nowhere else) takes neither the field nor its keys away.
TEST_F(DynFields, AFieldBeingTypedIntoKeepsTheKeyboardAndItsPlace) {
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  ASSERT_TRUE(shown("sk_dyn_side0"));
  const ui::AreaRect before = area("sk_dyn_side0");
  // A narrow width: the field would go to the cursor box with its label.
  type("2");
  ASSERT_EQ(s().tool.dyn_text[0], "2");
  frames(2);
  const ui::AreaRect typed = area("sk_dyn_side0");
  EXPECT_NEAR(typed.min_x, before.min_x, 1.0f);
  EXPECT_NEAR(typed.min_y, before.min_y, 1.0f);
  // Over the tool bar, off the view: the field stays, and the next keys reach it.
  driver.move_pointer(f.x, 40.0f);
  frames(3);
  ASSERT_FALSE(s().tool.hover_point.kind);
  EXPECT_TRUE(shown("sk_dyn_side0"));
  type("5");
  EXPECT_EQ(s().tool.dyn_text[0], "25");
  EXPECT_EQ(s().tool.kind, SketchToolKind::Rect2);
  EXPECT_NEAR(area("sk_dyn_side0").min_x, before.min_x, 1.0f);
}

TEST_F(DynFields, EscAbandonsThePointsAndTheTexts) {
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  type("30");
  ASSERT_EQ(s().tool.dyn_text[0], "30");
  key(Key::Escape);
  frames();
  EXPECT_TRUE(s().tool.points.empty());
  EXPECT_EQ(s().tool.dyn_text, (std::array<std::string, 2>{}));
  EXPECT_EQ(s().tool.kind, SketchToolKind::Rect2);
  EXPECT_FALSE(shown("sk_dyn_side0"));
  ASSERT_TRUE(app->sketch_session);
}

// A dynamic field and the dimension editor edit as a text field does (the shared table of
// editing keys); the sketch's own undo and the other shortcuts do not fire while either has the
// keyboard. A circle drawn first gives the sketch's undo something to take back.
TEST_F(DynFields, TextEditingKeysWorkInsideTheDynamicFieldAndTheDimensionEditor) {
  enum class Field { dynamic, dimension };
  for (const Field kind : {Field::dynamic, Field::dimension}) {
    for (const test::TextKeyCase& c : test::text_key_cases()) {
      open();
      command("sk_circle");
      click({0, 0});
      click({8, 0});
      ASSERT_EQ(s().undo.size(), 1u);
      if (kind == Field::dynamic) {
        command("sk_rect2");
        click({20, 5});
        const ImVec2 f = first_point();
        hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
        ASSERT_TRUE(shown("sk_dyn_side0"));
      } else {
        const auto line = sk::sketch_add_line_points(s().data, {0, -20}, {30, -20});
        ASSERT_TRUE(line);
        session_resolve(s());
        ASSERT_TRUE(
            session_add_measured_dimension(s(), sk::con::Length{line->line, sk::Val{0.0}}, {15, -24}).added);
        ASSERT_TRUE(s().dim_editor);
        s().dim_editor->text.clear();
        s().dim_editor->focus = true;
        frames(2);
        ASSERT_TRUE(shown("sk_dim_edit"));
      }
      const std::size_t undo_depth = s().undo.size();
      const std::size_t entities = s().data.entities.size();
      const std::string written = test::play_text_keys(
          c, [&](const std::string& t) { type(t); },
          [&](const test::TextKey& k) {
            driver.tap(k.key, k.mods);
            frames(2);
          });
      ASSERT_TRUE(kind == Field::dynamic || s().dim_editor) << written;
      const std::string& text = kind == Field::dynamic ? s().tool.dyn_text[0] : s().dim_editor->text;
      EXPECT_EQ(text, c.text) << written;
      EXPECT_EQ(s().undo.size(), undo_depth) << written;
      EXPECT_EQ(s().data.entities.size(), entities) << written;
      EXPECT_TRUE(s().selection.empty()) << written;
      EXPECT_TRUE(app->sketch_session) << written;
    }
  }
}

TEST_F(DynFields, NoFieldWhileTheDimensionEditorOrTheTextDialogIsOpen) {
  const auto line = sk::sketch_add_line_points(s().data, {0, -10}, {30, -10});
  ASSERT_TRUE(line);
  s().data.texts.push_back(sk::SkText{{0, 20}, 5.0, 0.0, "T", "Arial"});
  session_resolve(s());
  command("sk_rect2");
  click({10, 5});
  const ImVec2 f = first_point();
  hover(ImVec2(f.x + 100.0f, f.y - 60.0f));
  ASSERT_TRUE(shown("sk_dyn_side0"));

  const ConstraintAdded d =
      session_add_measured_dimension(s(), sk::con::Length{line->line, sk::Val{0.0}}, {15, -14});
  ASSERT_TRUE(d.added);
  ASSERT_TRUE(s().dim_editor);
  frames(2);
  EXPECT_TRUE(shown("sk_dim_edit"));
  EXPECT_FALSE(shown("sk_dyn_side0"));
  EXPECT_FALSE(shown("sk_dyn_side1"));

  s().dim_editor.reset();
  s().tool.text = sketch_text_state_from_entity(0, s().data.texts[0]);
  frames(2);
  EXPECT_TRUE(shown("sk_text_dlg"));
  EXPECT_FALSE(shown("sk_dyn_side0"));
  EXPECT_FALSE(shown("sk_dyn_side1"));
}

// What an empty field shows, in the document's unit with at most two decimals.
TEST_F(DynFields, EmptyFieldsShowTheMeasuredValue) {
  struct Case {
    doc::Unit unit;
    SketchToolKind tool;
    Vec2 to; // the cursor, from a first point at the origin
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {doc::Unit::mm, SketchToolKind::Line, {25, 0}, {"25 mm", "0 deg"}},
      {doc::Unit::in, SketchToolKind::Line, {25, 0}, {"0.98 in", "0 deg"}},
      {doc::Unit::cm, SketchToolKind::Line, {12.345, 0}, {"1.23 cm", "0 deg"}},
      {doc::Unit::m, SketchToolKind::Line, {0, 1234.5}, {"1.23 m", "90 deg"}},
      {doc::Unit::ft, SketchToolKind::Line, {-609.6, 0}, {"2 ft", "180 deg"}},
      {doc::Unit::mm, SketchToolKind::Line, {10, 10}, {"14.14 mm", "45 deg"}},
      {doc::Unit::mm, SketchToolKind::Line, {10, -5.7735}, {"11.55 mm", "-30 deg"}},
      {doc::Unit::mm, SketchToolKind::Rect2, {40, -20}, {"40 mm", "20 mm"}},
      {doc::Unit::cm, SketchToolKind::RectCenter, {20, 5}, {"4 cm", "1 cm"}},
      {doc::Unit::mm, SketchToolKind::Circle, {3, 4}, {"10 mm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to.x) + ", " + std::to_string(c.to.y));
    open(c.unit);
    sketch_select_tool(s(), c.tool);
    s().tool.points = {SketchSnap{SnapKind::free, 0, {0, 0}, AxisHint::none}};
    s().tool.hover_point = SketchSnap{SnapKind::free, 0, c.to, AxisHint::none};
    EXPECT_EQ(dyn_field_live_texts(s(), sketch_dynamic_fields(s().tool)), c.texts);
  }
}

// A line typed as 25 at 30° from the origin, with its length kept as a driving dimension "25".
TEST_F(DynFields, ALineTypedByLengthAndAngle) {
  struct Case {
    doc::Unit unit;
    double length_mm;
    const char* dimension; // the typed text in the document's unit
  };
  for (const Case c : {Case{doc::Unit::mm, 25.0, "25"}, Case{doc::Unit::cm, 250.0, "25 cm"}}) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    open(c.unit);
    command("sk_line");
    click({0, 0});
    hover(screen({20, 20}));
    type("25");
    key(Key::Tab);
    frames();
    type("30");
    key(Key::Enter);
    frames(2);
    const auto lines = [&] {
      std::vector<SkId> out;
      for (std::size_t i = 0; i < s().data.entities.size(); ++i)
        if (std::holds_alternative<sk::geom::Line>(s().data.entities[i].geom))
          out.push_back(static_cast<SkId>(i + 1));
      return out;
    }();
    ASSERT_EQ(lines.size(), 1u);
    const auto ends = sk::sketch_line_endpoints(s().data, lines[0]);
    ASSERT_TRUE(ends);
    const Vec2 d = ends->second - ends->first;
    EXPECT_NEAR(std::hypot(d.x, d.y), c.length_mm, 1e-6);
    EXPECT_NEAR(std::atan2(d.y, d.x) * 180.0 / std::numbers::pi, 30.0, 1e-6);
    EXPECT_NEAR(std::hypot(ends->first.x, ends->first.y), 0.0, 1e-9);
    std::vector<std::string> lengths;
    for (const sk::SkCon& con : s().data.constraints) {
      const auto* length = std::get_if<sk::con::Length>(&con.constraint);
      if (!length || con.driven)
        continue;
      const auto* name = std::get_if<std::string>(&length->value);
      ASSERT_TRUE(name);
      for (const sk::SketchDim& dim : s().dims)
        if (dim.name == *name)
          lengths.push_back(dim.expr);
    }
    EXPECT_EQ(lengths, (std::vector<std::string>{c.dimension}));
    // The chain goes on from the line's end, the fields ready for the next one.
    EXPECT_TRUE(s().tool.chain_active);
    EXPECT_EQ(s().tool.dyn_text, (std::array<std::string, 2>{}));
  }
}

// A 40 × 20 rectangle typed into its width and height fields, extruded by 10.
TEST_F(DynFields, ARectangleTypedByWidthAndHeightExtrudesTo8000) {
  const doc::StepId step = s().step;
  command("sk_rect2");
  click({5, 5});
  hover(screen({30, 20}));
  type("40");
  key(Key::Tab);
  frames();
  type("20");
  key(Key::Enter);
  frames(2);
  ASSERT_TRUE(s().tool.points.empty());
  std::size_t driving = 0;
  for (const sk::SkCon& con : s().data.constraints)
    driving += sk::is_dimension(con.constraint) && !con.driven;
  EXPECT_EQ(driving, 2u);
  EXPECT_EQ(s().dims.size(), 2u);

  app->panel_actions.push_back(RunCommand{"sketch_finish"});
  frames(2);
  ASSERT_FALSE(app->sketch_session);
  settle();
  const doc::COutPtr out = doc::doc_step_result(document(), step);
  const eval::CSketch* result = out ? eval::step_output_sketch(*out) : nullptr;
  ASSERT_TRUE(result);
  ASSERT_EQ(result->profiles.size(), 1u);
  EXPECT_NEAR(eval::region_area(eval::region_loops_polylines(result->profiles[0])), 800.0, 1e-9);
  doc::Extrude extrude = test::extrude_of(step, "10 mm");
  std::get<doc::ProfileSketch>(extrude.profile).regions = {eval::region_display_data(result->profiles[0])};
  const auto solid = doc_add_step(*app, "Vysunutí", std::move(extrude));
  ASSERT_TRUE(solid);
  settle();
  EXPECT_NEAR(test::body_volume(document(), *solid), 8000.0, 8000.0 * 1e-9);
}

// The picture of the typed-size scene is taken with the scene's cursor at (84, 16), however the
// display's pointer rests over the view; the band then runs 30 wide from (60, 0).
TEST(DynFieldsScene, AScreenshotKeepsTheScenesCursor) {
  for (const bool screenshot : {true, false}) {
    SCOPED_TRACE(screenshot);
    platform::FakeFrameDriver driver;
    StartupArgs args;
    args.demo = *demo_mode_from_word("skica-zadani");
    const auto png = std::filesystem::temp_directory_path() /
                     ("kovra_dyn_fields_scene_" + std::to_string(::getpid()) + ".png");
    if (screenshot)
      args.screenshot = png;
    auto ctx = driver.creation_context();
    App app(ctx, std::move(args));
    driver.move_pointer(700.0f, 500.0f);
    for (int i = 0; i < 100 && !app.sketch_session; ++i)
      test::run_frames(driver, app);
    ASSERT_TRUE(app.sketch_session);
    test::run_frames(driver, app, 2);
    ASSERT_TRUE(app.sketch_session);
    const SketchSnap& hover = app.sketch_session->tool.hover_point;
    ASSERT_TRUE(hover.kind);
    // (through the screen and back onto the plane: within a micrometre)
    const bool at_scene_cursor = std::abs(hover.pos.x - 90.0) < 1e-3 && std::abs(hover.pos.y - 16.0) < 1e-3;
    EXPECT_EQ(at_scene_cursor, screenshot) << hover.pos.x << ", " << hover.pos.y;
    std::filesystem::remove(png);
  }
}

} // namespace
} // namespace kovra::app::tools::sketch
