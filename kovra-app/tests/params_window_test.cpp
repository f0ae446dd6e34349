// The parameters window and the document-settings window, used as a user does: the command opens
// the window, cells are clicked, text typed (with a decimal comma), Enter leaves the cell, and the
// real engine evaluates the box the parameters drive.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/platform/fonts.hpp"
#include "kovra-app/src/tools/files/params.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/support/modifiers.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-doc/src/components.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-occt/src/query.hpp"

namespace kovra::app::test {
namespace {

using test::kCtrl;

// A box 20 × `width expression` × 10 mm on XY.
doc::StepKind box_with_width(std::string width) {
  doc::StepKind kind = box_step(20, 1, 10);
  std::get<doc::PrimBox>(std::get<doc::Primitive>(kind).shape).width = std::move(width);
  return kind;
}

// The window used as a user does: clicks on what it shows, text typed into cells.
class ParamsUi : public ::testing::Test {
protected:
  void open_window() {
    t.command("change_parameters");
    t.frames(2);
  }

  void click(ImVec2 at) {
    t.driver().move_pointer(at.x, at.y);
    t.frames();
    t.driver().set_button(0, true);
    t.frames();
    t.driver().set_button(0, false);
    t.frames(2);
  }

  // Clicks the drawn text that reads exactly so (of several, the `nth` from the top).
  bool click_text(std::string_view text, std::size_t nth = 0) {
    t.frames();
    std::vector<DrawnText> hits;
    for (DrawnText& d : drawn_texts())
      if (d.text == text)
        hits.push_back(std::move(d));
    std::ranges::sort(hits, {}, [](const DrawnText& d) { return d.rect.min.y; });
    if (nth >= hits.size())
      return false;
    click(hits[nth].rect.centre());
    return true;
  }

  // Clicks the cell showing `text`, replaces its text with `typed` and leaves it with Enter.
  bool retype(std::string_view text, std::string_view typed) {
    if (!click_text(text))
      return false;
    t.driver().press(platform::Key::A, kCtrl);
    t.frames();
    t.driver().type(std::string(typed));
    t.frames();
    t.driver().press(platform::Key::Enter);
    t.frames(2);
    return true;
  }

  [[nodiscard]] const doc::UserParam* param(std::string_view name) {
    for (const doc::UserParam& p : t.document().recipe.params)
      if (p.name == name)
        return &p;
    return nullptr;
  }

  [[nodiscard]] std::string status() { return t.app().status ? t.app().status->text : ""; }

  ToolDriver t;
};

class ParamsWindowTest : public ParamsUi {
protected:
  void SetUp() override {
    ASSERT_TRUE(doc::doc_add_param(t.document(), doc::UserParam{"sirka", doc::Unit::mm, "40", ""}));
    box = t.add("Kvádr", box_with_width("sirka"));
    t.settle();
  }

  [[nodiscard]] double volume() {
    t.settle();
    return body_volume(t.document(), box);
  }

  doc::StepId box = 0;
};

TEST_F(ParamsWindowTest, TypedExpressionsDriveTheBodyAndUndoRestoresIt) {
  ASSERT_NEAR(volume(), 20.0 * 40.0 * 10.0, 1e-6);
  open_window();
  ASSERT_TRUE(find_text("ZMĚNIT PARAMETRY")) << all_drawn_text();

  ASSERT_TRUE(retype("40", "50")) << all_drawn_text();
  EXPECT_EQ(param("sirka")->expr.text, "50");
  EXPECT_NEAR(volume(), 20.0 * 50.0 * 10.0, 1e-6);
  EXPECT_EQ(status(), "Parametry změněny");

  // A decimal comma is read as a point when the whole text is a number.
  ASSERT_TRUE(retype("50", "12,5"));
  EXPECT_EQ(param("sirka")->expr.text, "12.5");
  EXPECT_NEAR(volume(), 20.0 * 12.5 * 10.0, 1e-6);
  t.frames(2);
  EXPECT_TRUE(find_text("12.5 mm")) << all_drawn_text();

  // Each edit is its own undo step.
  t.undo();
  EXPECT_EQ(param("sirka")->expr.text, "50");
  EXPECT_NEAR(volume(), 20.0 * 50.0 * 10.0, 1e-6);
}

TEST_F(ParamsWindowTest, LeavingACellUnchangedOrWithOnlyBlanksAddedRecordsNothing) {
  open_window();
  const std::size_t undo_before = t.document().undo.size();
  ASSERT_TRUE(retype("40", "40"));
  ASSERT_TRUE(retype("40", "  40 "));
  EXPECT_EQ(t.document().undo.size(), undo_before);
  EXPECT_EQ(param("sirka")->expr.text, "40");
}

TEST_F(ParamsWindowTest, AddRenameAndRemoveFromTheTable) {
  open_window();
  // The add row: name, expression, "Přidat".
  ASSERT_TRUE(click_text("nový název")) << all_drawn_text();
  t.driver().type("vyska");
  t.frames();
  ASSERT_TRUE(click_text("výraz"));
  t.driver().type("7");
  t.frames();
  ASSERT_TRUE(click_text("Přidat"));
  ASSERT_NE(param("vyska"), nullptr);
  EXPECT_EQ(param("vyska")->expr.text, "7");
  EXPECT_EQ(param("vyska")->unit, doc::Unit::mm);

  // A blank expression adds the parameter as "0".
  ASSERT_TRUE(click_text("nový název"));
  t.driver().type("nula");
  t.frames();
  ASSERT_TRUE(click_text("Přidat"));
  ASSERT_NE(param("nula"), nullptr);
  EXPECT_EQ(param("nula")->expr.text, "0");

  // Renaming the parameter the box uses keeps the box as it was.
  ASSERT_TRUE(retype("sirka", "b"));
  EXPECT_EQ(param("sirka"), nullptr);
  ASSERT_NE(param("b"), nullptr);
  EXPECT_NEAR(volume(), 20.0 * 40.0 * 10.0, 1e-6);

  // The box still uses "b": its removal is refused and the parameter stays.
  t.frames();
  const auto name_of_b = find_text("b");
  ASSERT_TRUE(name_of_b);
  std::optional<DrawnText> cross;
  for (DrawnText& d : drawn_texts())
    if (d.text == "x" && std::abs(d.rect.centre().y - name_of_b->rect.centre().y) < 4.0f)
      cross = d;
  ASSERT_TRUE(cross) << all_drawn_text();
  click(cross->rect.centre());
  EXPECT_NE(param("b"), nullptr);
  ASSERT_TRUE(t.app().status);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_TRUE(t.app().status->text.starts_with("Parametry: ")) << t.app().status->text;

  // An unused one goes.
  t.frames();
  const auto name_of_nula = find_text("nula");
  ASSERT_TRUE(name_of_nula);
  for (DrawnText& d : drawn_texts())
    if (d.text == "x" && std::abs(d.rect.centre().y - name_of_nula->rect.centre().y) < 4.0f)
      cross = d;
  click(cross->rect.centre());
  EXPECT_EQ(param("nula"), nullptr);
  EXPECT_EQ(t.app().status->text, "Parametry změněny");
}

TEST_F(ParamsWindowTest, TheSearchKeepsOnlyMatchingRows) {
  ASSERT_TRUE(doc::doc_add_param(t.document(), doc::UserParam{"d", doc::Unit::mm, "8", "průměr díry"}));
  t.settle();
  open_window();
  EXPECT_TRUE(find_text("průměr díry"));
  EXPECT_TRUE(find_text("sirka"));
  ASSERT_TRUE(click_text("název, výraz, komentář"));
  t.driver().type("PRŮ");
  t.frames(3);
  EXPECT_TRUE(find_text("průměr díry")) << all_drawn_text();
  EXPECT_FALSE(find_text("sirka")) << all_drawn_text();
}

TEST_F(ParamsWindowTest, TheDocumentUnitIsALengthUnit) {
  t.app().show_doc_settings = true;
  t.frames(2);
  ASSERT_TRUE(click_text("Milimetr (mm)")) << all_drawn_text();
  ASSERT_TRUE(click_text("Palec (in)", 0));
  EXPECT_EQ(t.document().recipe.units, doc::Unit::in);
  EXPECT_EQ(t.app().status->text, "Jednotky dokumentu: Palec (in)");

  ASSERT_TRUE(click_text("Palec (in)"));
  ASSERT_TRUE(click_text("Stupeň (deg)"));
  EXPECT_EQ(t.document().recipe.units, doc::Unit::in);
  EXPECT_TRUE(t.app().status->warning);
  EXPECT_EQ(t.app().status->text, "Jednotky: Jednotky dokumentu musí být délka");
}

TEST_F(ParamsWindowTest, TheAddRowKeepsItsUnitUntilTheNextAdd) {
  open_window();
  ASSERT_TRUE(find_text("Uživatelské parametry"));
  // The add row has shown the document's unit; a later change of the document unit does not move it.
  ASSERT_TRUE(doc::doc_set_units(t.document(), doc::Unit::cm));
  t.frames(2);
  ASSERT_TRUE(click_text("nový název"));
  t.driver().type("p1");
  t.frames();
  ASSERT_TRUE(click_text("Přidat"));
  ASSERT_NE(param("p1"), nullptr);
  EXPECT_EQ(param("p1")->unit, doc::Unit::mm);
  ASSERT_TRUE(click_text("nový název"));
  t.driver().type("p2");
  t.frames();
  ASSERT_TRUE(click_text("Přidat"));
  ASSERT_NE(param("p2"), nullptr);
  EXPECT_EQ(param("p2")->unit, doc::Unit::cm);
}

TEST_F(ParamsWindowTest, SectionTitlesAndTheSettingsNoteHaveTheirOwnSizes) {
  const platform::Fonts& fonts = t.driver().fonts();
  if (!fonts.dejavu)
    GTEST_SKIP() << "the interface fonts are not installed";
  ASSERT_TRUE(doc::doc_set_param_favorite(t.document(), "sirka", true));
  open_window();
  t.app().show_doc_settings = true;
  t.frames(2);
  const ImFont* title = fonts.get(platform::FontStyle::Bold, 12.5f);
  const ImFont* note = fonts.get(platform::FontStyle::Regular, 11.0f);
  ASSERT_EQ(title->FontSize, 12.5f);
  ASSERT_EQ(note->FontSize, 11.0f);
  const std::pair<const char*, const ImFont*> cases[] = {
      {"Oblíbené", title},
      {"Uživatelské parametry", title},
      {"Modelové parametry", title},
      {"Platí pro nové parametry a zobrazení hodnot.", note},
  };
  for (const auto& [text, font] : cases) {
    const auto drawn = find_text(text);
    ASSERT_TRUE(drawn) << text << "\n" << all_drawn_text();
    EXPECT_EQ(drawn->font, font) << text;
  }
  // The rows themselves keep the panels' own size.
  EXPECT_NE(find_text("Hledat")->font, title);
}

TEST_F(ParamsWindowTest, AFavouriteIsListedTwice) {
  ASSERT_TRUE(doc::doc_set_param_favorite(t.document(), "sirka", true));
  open_window();
  EXPECT_TRUE(find_text("Oblíbené")) << all_drawn_text();
  int shown = 0;
  for (const DrawnText& d : drawn_texts())
    shown += d.text == "sirka";
  // Its name under "Oblíbené" and under "Uživatelské parametry", and the box's width expression.
  EXPECT_EQ(shown, 3) << all_drawn_text();
}

// The height of the first body of the step (its tight box along z); −1 without a solid.
double body_height(const doc::Document& d, doc::StepId step) {
  const doc::BodyEntry* e = doc::doc_body_entry(d, doc::BodyId{step, 0});
  const eval::BodyGeom* g = e ? eval::body_geom_ref(e->body) : nullptr;
  const auto* solid = g ? std::get_if<eval::ExactSolid>(g) : nullptr;
  const std::vector<double> box =
      solid ? occt::shape_bounding_box_tight(solid->shape_unchecked()) : std::vector<double>{};
  return box.size() == 6 ? box[5] - box[2] : -1.0;
}

using ParamsEndToEnd = ParamsUi;

// The whole round as a user makes it: a parameter added in the window, typed into an extrude's
// distance, then changed in the table; the body follows, and Ctrl+Z takes the change back.
TEST_F(ParamsEndToEnd, AParameterAddedInTheWindowDrivesAnExtrudeThroughItsTableCell) {
  t.add("Náčrt1", rect_sketch(20, 10));
  open_window();
  ASSERT_TRUE(find_text("ZMĚNIT PARAMETRY")) << all_drawn_text();

  ASSERT_TRUE(click_text("nový název"));
  t.driver().type("a");
  t.frames();
  ASSERT_TRUE(click_text("výraz"));
  t.driver().type("12");
  t.frames();
  ASSERT_TRUE(click_text("Přidat"));
  ASSERT_NE(param("a"), nullptr);
  EXPECT_EQ(param("a")->expr.text, "12");
  EXPECT_EQ(param("a")->unit, doc::Unit::mm);

  // The window stays open while the extrude runs; its table waits for the tool.
  // A frame whose recompute still runs draws no workspace windows: the tool's first preview is
  // waited for (a slow build may not finish it within the frames the command takes).
  t.command("extrude");
  t.settle();
  ASSERT_TRUE(t.app().tool_session);
  EXPECT_TRUE(find_text("Nejdřív dokončete otevřený příkaz.")) << all_drawn_text();
  ASSERT_TRUE(t.type_into("Vzdálenost", "a")) << all_drawn_text();
  t.enter();
  t.settle();
  ASSERT_FALSE(t.app().tool_session);
  doc::Document& d = t.document();
  ASSERT_EQ(d.recipe.steps.size(), 2u);
  const doc::StepId extrusion = d.recipe.steps[1].id;
  EXPECT_EQ(std::get<doc::ExprText>(std::get<doc::Extrude>(d.recipe.steps[1].kind).extent).text, "a");
  EXPECT_NEAR(body_height(d, extrusion), 12.0, 1e-6);
  EXPECT_NEAR(body_volume(d, extrusion), 20.0 * 10.0 * 12.0, 1e-6);

  // The expression cell of "a" retyped and left by a click elsewhere in the window.
  ASSERT_TRUE(click_text("12")) << all_drawn_text();
  t.driver().press(platform::Key::A, kCtrl);
  t.frames();
  t.driver().type("15");
  t.frames();
  EXPECT_EQ(param("a")->expr.text, "12"); // nothing applied while the cell has the focus
  ASSERT_TRUE(click_text("Hledat"));
  EXPECT_EQ(param("a")->expr.text, "15");
  EXPECT_EQ(status(), "Parametry změněny");
  t.settle();
  EXPECT_NEAR(body_height(d, extrusion), 15.0, 1e-6);
  EXPECT_NEAR(body_volume(d, extrusion), 20.0 * 10.0 * 15.0, 1e-6);
  t.frames(2);
  EXPECT_TRUE(find_text("15 mm")) << all_drawn_text();

  t.undo();
  t.settle();
  EXPECT_EQ(param("a")->expr.text, "12");
  EXPECT_NEAR(body_height(d, extrusion), 12.0, 1e-6);
  EXPECT_NEAR(body_volume(d, extrusion), 20.0 * 10.0 * 12.0, 1e-6);
}

TEST(ParamsWindow, TheDemoDocumentHasNoParameters) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, true);
  start(driver, *app);
  app->panel_actions.push_back(RunCommand{"change_parameters"});
  for (int i = 0; i < 3; ++i)
    driver.frame(*app);
  EXPECT_FALSE(app->params_window.open);
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->warning);
  EXPECT_EQ(app->status->text, "Parametry: jen ve skutečném dokumentu");
}

TEST(ParamsWindow, ValuesAreShownInTheirUnit) {
  struct Case {
    double value;
    doc::Unit unit;
    const char* shown;
  };
  const Case cases[] = {
      {25.4 / 25.4, doc::Unit::in, "1 in"},
      {(std::numbers::pi / 2) / doc::unit_factor(doc::Unit::deg), doc::Unit::deg, "90 deg"},
      {3.0, doc::Unit::none, "3"},
      {-0.0, doc::Unit::mm, "0 mm"},
      {-0.0001, doc::Unit::none, "0"},
      {12.5, doc::Unit::mm, "12.5 mm"},
      {1.23456, doc::Unit::cm, "1.235 cm"},
      {100.0, doc::Unit::mm, "100 mm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(param_value_text(c.value, c.unit), c.shown) << c.value;
}

TEST(ParamsWindow, ADecimalCommaBecomesAPointOnlyInAPlainNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"1,5", "1.5"}, {"-12,25", "-12.25"}, {"max(1,5)", "max(1,5)"},
      {"a,b", "a,b"}, {"1,5 mm", "1,5 mm"}, {"1,2,3", "1,2,3"},
      {"40", "40"},   {",5", ",5"},         {"sirka / 2", "sirka / 2"},
  };
  for (const auto& [typed, recorded] : cases)
    EXPECT_EQ(param_expr_comma(typed), recorded) << typed;
}

TEST(ParamsWindow, TheSearchIgnoresCaseButNotDiacritics) {
  ParamRow row{ParamRowUser{}, "", "40", "průměr díry", "D", true, doc::Unit::mm};
  const std::pair<const char*, bool> cases[] = {
      {"", true}, {"PRŮ", true}, {"pru", false}, {"DÍR", true}, {"d", true}, {"40", true}, {"41", false},
  };
  for (const auto& [filter, passes] : cases)
    EXPECT_EQ(param_row_matches(row, filter), passes) << filter;
  ParamRow model{ParamRowModel{3, 0}, "Vzdálenost", "10 mm", "", std::nullopt, false, doc::Unit::mm};
  EXPECT_TRUE(param_row_matches(model, "VZDÁL"));
}

} // namespace
} // namespace kovra::app::test
