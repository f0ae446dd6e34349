// Value fields: the unit rule over documents in mm, cm, inches and the demo document, the
// one-time conversion of defaults, the numbers written back; then a real document with a user
// parameter whose unit changes; then the row as a user meets it (pale red box with the
// evaluator's message, a typed decimal comma).

#include "kovra-app/src/ui/panel/value_field.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-app/tests/support/panel_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"

namespace kovra::app::ui {
namespace {

using doc::Unit;

// The document the fields are shown in: a real one in a length unit, or the demo document.
std::unique_ptr<App> make_app(platform::FakeFrameDriver& driver, std::optional<Unit> units) {
  StartupArgs args;
  if (!units) {
    args.demo = *demo_mode_from_word("vyber");
    args.stl = std::filesystem::temp_directory_path() / "kovra_value_field_test_missing.stl";
  }
  auto ctx = driver.creation_context();
  auto app = std::make_unique<App>(ctx, std::move(args));
  if (units) {
    app->set_document(doc::doc_new(eval::make_step_evaluator(0.05)));
    doc::Document& d = *app->real_document();
    if (*units != Unit::mm) {
      EXPECT_TRUE(doc::doc_set_units(d, *units));
    }
    doc::doc_wait_recompute(d);
  }
  return app;
}

TEST(ValueFieldText, UnitlessConstantsTakeTheDocumentUnit) {
  struct Case {
    const char* text;
    bool length;
    Unit doc_unit;
    const char* result;
  };
  const Case cases[] = {
      {"25", true, Unit::cm, "25 cm"},
      {"2*5", true, Unit::cm, "(2*5) cm"},
      {"2*5+1", true, Unit::in, "(2*5+1) in"},
      {"-2.5", true, Unit::m, "-2.5 m"},
      {"max(1,2)", true, Unit::ft, "(max(1,2)) ft"},
      {"25 mm", true, Unit::cm, "25 mm"},         // names its unit
      {"sirka", true, Unit::cm, "sirka"},         // names a parameter
      {"sirka / 2", true, Unit::cm, "sirka / 2"}, //
      {"25", true, Unit::mm, "25"},               // the document is in mm
      {"25", false, Unit::cm, "25"},              // no length field
      {"12abc", true, Unit::cm, "12abc"},         // does not evaluate
      {"", true, Unit::cm, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_parse_units(c.text, c.length, c.doc_unit), c.result) << c.text;
}

// The first showing converts a plain default given in millimetres once; later ones only follow
// the document unit.
TEST(ValueFieldText, FirstShowingConvertsPlainDefaults) {
  struct Case {
    const char* text;
    Unit unit;
    Unit doc_unit;
    const char* shown;
    Unit doc_unit_after;
  };
  const Case cases[] = {
      {"10 mm", Unit::mm, Unit::in, "0.393701 in", Unit::in},
      {"10", Unit::mm, Unit::in, "0.393701 in", Unit::in},
      {" 25.4mm ", Unit::mm, Unit::in, "1 in", Unit::in},
      {"10 mm", Unit::cm, Unit::m, "0.01 m", Unit::m}, // defaults are millimetres whatever the field's unit
      {"width/2", Unit::mm, Unit::in, "width/2", Unit::in},
      {"10 cm", Unit::mm, Unit::in, "10 cm", Unit::in},
      {"mm", Unit::mm, Unit::in, "mm", Unit::in}, // cut to nothing, which is no number
      {"10 mm", Unit::mm, Unit::mm, "10 mm", Unit::mm},
      {"30", Unit::deg, Unit::in, "30", Unit::mm}, // an angle field is left alone
      {"30", Unit::none, Unit::in, "30", Unit::mm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValueField f("Vzdálenost", c.text, c.unit);
    value_field_show(f, c.doc_unit);
    EXPECT_EQ(f.text, c.shown);
    EXPECT_EQ(f.doc_unit, c.doc_unit_after);
    // Shown again in another unit: the text stays, a length field's unit follows.
    value_field_show(f, Unit::ft);
    EXPECT_EQ(f.text, c.shown);
    EXPECT_EQ(f.doc_unit, is_length_field(f) ? Unit::ft : Unit::mm);
  }
}

TEST(ValueFieldText, NumbersWrittenBack) {
  struct Case {
    Unit unit;
    Unit doc_unit;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {Unit::mm, Unit::mm, 12.3456, "12.35 mm"},
      {Unit::mm, Unit::cm, 12.3456, "1.235 cm"},
      {Unit::mm, Unit::in, 12.7, "0.5 in"},
      {Unit::cm, Unit::in, 2.54, "1 in"},
      {Unit::mm, Unit::mm, -7.125, "-7.13 mm"}, // half away from zero
      {Unit::mm, Unit::mm, 40.0, "40 mm"},
      {Unit::deg, Unit::in, 30.0, "30 deg"},
      {Unit::deg, Unit::mm, 7.125, "7.13 deg"},
      {Unit::none, Unit::mm, 7.125, "7.13"},
      {Unit::rad, Unit::mm, 1.5, "1.5"},
      {Unit::cm, Unit::mm, 12.3456, "12.35"}, // bare: read in the field's unit
      {Unit::mm, Unit::mm, 1e21, "1000000000000000000000 mm"},
  };
  for (const Case& c : cases) {
    ValueField f("Hodnota", "", c.unit);
    value_field_show(f, c.doc_unit);
    value_field_set_number(f, c.value);
    EXPECT_EQ(f.text, c.text) << c.value;
  }
}

// What the fields resolve to in documents of each unit, with the text a step would store.
TEST(ValueFieldResolve, AcrossDocumentUnits) {
  struct Case {
    std::optional<Unit> doc; // none: the demo document
    Unit unit;
    const char* text;
    std::optional<double> value;
    const char* error = ""; // when there is no value
    const char* stored = nullptr;
  };
  const Case cases[] = {
      {Unit::mm, Unit::mm, "25", 25.0, "", "25"},
      {Unit::mm, Unit::mm, " 2.5 ", 2.5, "", "2.5"},
      {Unit::cm, Unit::mm, "25", 250.0, "", "25 cm"},
      {Unit::cm, Unit::mm, "2*5", 100.0, "", "(2*5) cm"},
      {Unit::cm, Unit::mm, "25 mm", 25.0, "", "25 mm"},
      {Unit::cm, Unit::cm, "3", 3.0, "", "3 cm"},
      {Unit::cm, Unit::mm, "sirka", std::nullopt, "Výraz 'sirka': Neznámý parametr 'sirka'", "sirka"},
      {Unit::in, Unit::mm, "1", 25.4, "", "1 in"},
      {Unit::in, Unit::deg, "30", 30.0, "", "30"},
      {Unit::in, Unit::deg, "30 deg", 30.0, "", "30 deg"},
      {Unit::mm, Unit::mm, "max(1,2)", 2.0, "", "max(1,2)"},
      {std::nullopt, Unit::mm, "12abc", std::nullopt, "neplatné číslo", "12abc"},
      {std::nullopt, Unit::mm, "d1", std::nullopt, "neplatné číslo", "d1"},
      {std::nullopt, Unit::mm, "12", 12.0, "", "12"},
  };
  platform::FakeFrameDriver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto app = make_app(driver, c.doc);
    ValueField f("Vzdálenost", c.text, c.unit);
    f.initialised = true; // as typed: no conversion of a default
    value_field_show(f, live_doc_unit(*app));
    const auto got = resolve_value_field(f, *app);
    if (c.value) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_NEAR(*got, *c.value, 1e-12);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(f.text, c.text); // resolving never changes the text
    EXPECT_EQ(value_field_display_text(f), c.stored);
  }
}

// The demo document reads a field's first word as its number.
// parse_number_field of the document glue refuses "12 mm" on the demo document today, while a
// field there is meant to read the first word (12); enable once it does.
TEST(ValueFieldResolve, DemoDocumentReadsTheFirstWord) {
  platform::FakeFrameDriver driver;
  const auto app = make_app(driver, std::nullopt);
  const ValueField f("Vzdálenost", "12 mm", Unit::mm);
  const auto got = resolve_value_field(f, *app);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, 12.0);
}

// A real document in cm with a user parameter: expressions evaluate over it, and the stored text
// of a typed number keeps its length when the document unit changes.
TEST(ValueFieldResolve, RealDocumentKeepsStoredTextsAcrossAUnitChange) {
  platform::FakeFrameDriver driver;
  const auto app = make_app(driver, Unit::cm);
  doc::Document& d = *app->real_document();
  ASSERT_TRUE(doc::doc_add_param(d, doc::UserParam{"sirka", Unit::cm, "4 cm", ""}));
  doc::doc_wait_recompute(d);

  ValueField half("Šířka", "sirka / 2", Unit::mm);
  value_field_show(half, live_doc_unit(*app));
  EXPECT_EQ(half.text, "sirka / 2");
  EXPECT_NEAR(*resolve_value_field(half, *app), 20.0, 1e-12);

  ValueField typed("Hloubka", "", Unit::mm);
  value_field_show(typed, live_doc_unit(*app));
  typed.text = "25";
  EXPECT_NEAR(*resolve_value_field(typed, *app), 250.0, 1e-12);
  const std::string stored = value_field_display_text(typed);
  EXPECT_EQ(stored, "25 cm");

  ASSERT_TRUE(doc::doc_set_units(d, Unit::mm));
  doc::doc_wait_recompute(d);
  EXPECT_EQ(live_doc_unit(*app), Unit::mm);
  const auto later = parse_number_field(*app, stored, Unit::mm);
  ASSERT_TRUE(later) << later.error();
  EXPECT_NEAR(*later, 250.0, 1e-12);
  // The field itself now reads a bare number in millimetres.
  value_field_show(typed, live_doc_unit(*app));
  EXPECT_NEAR(*resolve_value_field(typed, *app), 25.0, 1e-12);

  typed.text = "hloubka * 2";
  const auto unknown = resolve_value_field(typed, *app);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Výraz 'hloubka * 2': Neznámý parametr 'hloubka'");
  EXPECT_EQ(typed.text, "hloubka * 2"); // the field keeps what was typed
}

// The row as a user meets it: a text that does not resolve turns the 150 px box pale red and its
// tooltip is the evaluator's message; a valid text keeps the theme's box; typing "2,5" leaves 2.5.
TEST(ValueRow, InvalidTextIsPaleRedWithTheMessageAndCommasBecomePoints) {
  std::unique_ptr<App> app;
  ValueField bad("Hloubka", "sirka * 2", Unit::mm);
  ValueField good("Šířka", "", Unit::mm);
  test::PanelDriver* self = nullptr;
  test::PanelDriver panel([&] {
    value_row(bad, self ? self->fonts() : nullptr, *app);
    value_row(good, self ? self->fonts() : nullptr, *app);
  });
  self = &panel;
  app = make_app(panel.driver(), Unit::mm);
  panel.frames(3);

  // Both fields fail at first (the second is empty): two pale red boxes, 150 px wide, one in each
  // label's row.
  const auto red = test::rect_of_fill(kInvalidFieldFill);
  ASSERT_TRUE(red);
  EXPECT_NEAR(red->max.x - red->min.x, kValueBoxWidth, 0.5f);
  const auto label = test::find_text("Hloubka");
  ASSERT_TRUE(label);
  const ImVec2 first{red->centre().x, label->rect.centre().y};
  EXPECT_EQ(test::fill_at(first), kInvalidFieldFill);
  EXPECT_FALSE(test::fill_near({red->min.x - 3, first.y}, 1.5f, kInvalidFieldFill)); // the label's side
  EXPECT_TRUE(test::fill_near({red->min.x - 3, first.y}, 1.5f, ImGui::GetColorU32(ImGuiCol_WindowBg)));
  EXPECT_FALSE(test::find_text("Výraz 'sirka * 2': Neznámý parametr 'sirka'")); // not before hovering

  panel.hover(first);
  const auto tip = test::find_text("Výraz 'sirka * 2': Neznámý parametr 'sirka'");
  ASSERT_TRUE(tip) << test::all_drawn_text();

  // The second field is empty (it fails too); typing "2,5" into it makes it valid.
  const auto second_label = test::find_text("Šířka");
  ASSERT_TRUE(second_label);
  const ImVec2 box{red->centre().x, second_label->rect.centre().y};
  EXPECT_EQ(test::fill_at(box), kInvalidFieldFill);
  panel.click(box);
  panel.type("2,5");
  EXPECT_EQ(good.text, "2.5");
  panel.frames(2);
  EXPECT_TRUE(test::find_text("2.5")) << test::all_drawn_text();       // the box shows what the field holds
  EXPECT_EQ(test::fill_at(box), ImGui::GetColorU32(ImGuiCol_FrameBg)); // the theme's box again

  // A function call keeps its commas.
  panel.click(box);
  panel.driver().press(platform::Key::A, platform::Modifiers{false, true, false, false, true});
  panel.frames(); // all of the text selected, to be typed over
  panel.type("max(1,2)");
  EXPECT_EQ(good.text, "max(1,2)");
  EXPECT_EQ(bad.text, "sirka * 2"); // the failing field keeps its text
}

// A default in millimetres is shown converted in an inch document from the first frame on.
TEST(ValueRow, FirstFrameShowsTheConvertedDefault) {
  std::unique_ptr<App> app;
  ValueField f("Vzdálenost", "10 mm", Unit::mm);
  test::PanelDriver panel([&] { value_row(f, nullptr, *app); });
  app = make_app(panel.driver(), Unit::in);
  panel.frames(2);
  EXPECT_EQ(f.text, "0.393701 in");
  EXPECT_TRUE(test::find_text("0.393701 in")) << test::all_drawn_text();
  EXPECT_FALSE(test::rect_of_fill(kInvalidFieldFill));
}

} // namespace
} // namespace kovra::app::ui
