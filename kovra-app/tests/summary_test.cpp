// The selection summary and the hover label: counting forms, the owner names of hovered items,
// missing owners, and an App whose running tool's picks replace the selection in the count.

#include <gtest/gtest.h>

#include "kovra-app/src/view/summary.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/tool_fixture.hpp"

namespace kovra::app {
namespace {

// The id of the one body in Lists and the default id of item(); kBody1 + 1 therefore stands for a
// body that the list lacks.
constexpr std::uint64_t kBody1 = 3 << 16;
// Passed as the hover where the expected text carries no label.
constexpr SelectionItem kNothing{};

// The parameters follow how often the cases need them, not the field order of SelectionItem:
// item(7, 0, 0, 5) is kind 7, id 0, index 0, sub-kind 5.
SelectionItem item(std::uint8_t kind, std::uint64_t id = kBody1, std::uint32_t index = 0,
                   std::uint8_t sub_kind = 0) {
  return SelectionItem{kind, sub_kind, index, id, 0};
}

// The items differ only in their index, so they are n distinct picks on the same body; n = 0 gives
// an empty selection.
std::vector<SelectionItem> many(std::uint8_t kind, int n) {
  std::vector<SelectionItem> out;
  for (int i = 0; i < n; ++i)
    out.push_back(item(kind, kBody1, static_cast<std::uint32_t>(i)));
  return out;
}

// Holds steps 40 and 50 only, so the cases use ids 41 and 51 for owners that cannot be found.
struct Lists {
  std::vector<BodyView> bodies;
  std::vector<MockFeature> steps;
  Lists() {
    BodyView b;
    b.id = kBody1;
    b.name = "Těleso 1";
    bodies.push_back(b);
    steps.push_back(MockFeature{{}, "sketch", "Náčrt3", 40});
    steps.push_back(MockFeature{{}, "plane", "Rovina1", 50});
  }
};

TEST(Summary, TheLineCountsByKindAndEndsWithTheHoverLabel) {
  struct Case {
    const char* what;
    std::vector<SelectionItem> items;
    SelectionItem hover;
    std::string text;
  };
  std::vector<SelectionItem> faces_and_edge = many(0, 2);
  faces_and_edge.push_back(item(1));
  // Origin elements and sketch lines add no count, yet the selection is not empty: the prefix and
  // the three separating spaces still appear, with nothing between them.
  std::vector<SelectionItem> origins{item(7, 0, 0, 0), item(7, 0, 0, 5), item(8, 40)};
  // Picked out of table order, with the two profiles of step 40 apart, so the expected line shows
  // both the sorting by kind and the summing to "2 profily".
  std::vector<SelectionItem> mixed{item(6, 40), item(3), item(4, 40), item(6, 40, 1), item(0)};
  // Czech nouns take one form for 1, another for 2 to 4 and a third from 5 up, hence the cases at
  // 1, 4 and 5 vertices. The three spaces after the counts stay even without a hover label.
  const Case cases[] = {
      {"nothing at all", {}, kNothing, ""},
      {"nothing selected: the label alone", {}, item(1), "Těleso 1 - hrana"},
      {"the example", faces_and_edge, item(2), "Vybráno: 2 plochy, 1 hrana   Těleso 1 - vrchol"},
      {"one vertex", many(2, 1), kNothing, "Vybráno: 1 vrchol   "},
      {"four vertices", many(2, 4), kNothing, "Vybráno: 4 vrcholy   "},
      {"five vertices", many(2, 5), kNothing, "Vybráno: 5 vrcholů   "},
      {"three constructions", many(5, 3), kNothing, "Vybráno: 3 konstrukce   "},
      {"seven constructions", many(5, 7), kNothing, "Vybráno: 7 konstrukcí   "},
      {"five bodies", many(3, 5), kNothing, "Vybráno: 5 těles   "},
      {"only origin elements and a sketch line", origins, item(7, 0, 0, 4), "Vybráno:    Počátek - XY"},
      {"rows in table order", mixed, kNothing, "Vybráno: 1 plocha, 1 těleso, 1 náčrt, 2 profily   "},
  };
  Lists l;
  for (const Case& c : cases) {
    // Names the failing case, since EXPECT_EQ lets the loop run on.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(selection_summary(c.items, c.hover, l.bodies, l.steps), c.text);
  }
}

TEST(Summary, HoverLabelsNameTheOwner) {
  struct Case {
    SelectionItem hover;
    std::string label;
  };
  // A missing body or construction step leaves the owner empty before the dash, while a missing
  // sketch falls back to the plain word "Náčrt". For origin items the sub-kind picks the name, and
  // 9 gives the same one as 6.
  const Case cases[] = {
      {item(0), "Těleso 1 - plocha"},
      {item(3), "Těleso 1 - těleso"},
      {item(0, kBody1 + 1), " - plocha"}, // a body missing from the list
      {item(4, 40), "Náčrt3"},
      {item(4, 41), "Náčrt"}, // its step is gone
      {item(6, 40), "Náčrt3 - profil"},
      {item(8, 41), "Náčrt - čára náčrtu"},
      {item(7, 0, 0, 0), "Počátek - O"},
      {item(7, 0, 0, 3), "Počátek - Z"},
      {item(7, 0, 0, 6), "Počátek - YZ"},
      {item(7, 0, 0, 9), "Počátek - YZ"},
      {item(5, 50), "Rovina1 - konstrukce"},
      {item(5, 51), " - konstrukce"},
  };
  Lists l;
  for (const Case& c : cases)
    EXPECT_EQ(hover_label(c.hover, l.bodies, l.steps), c.label) << int(c.hover.kind);
}

TEST(Summary, OriginWordsBySubKind) {
  // Sub-kind 0 is the point, 2 an axis, 4 and 6 planes; 7, past the planes, gets the axis word.
  EXPECT_EQ(summary_kind_word(7, 0), "počátek");
  EXPECT_EQ(summary_kind_word(7, 2), "osa počátku");
  EXPECT_EQ(summary_kind_word(7, 4), "rovina počátku");
  EXPECT_EQ(summary_kind_word(7, 6), "rovina počátku");
  EXPECT_EQ(summary_kind_word(7, 7), "osa počátku");
}

TEST(Summary, ARunningToolCountsThePicksOfAllItsSlotsInsteadOfTheSelection) {
  // Declared before the App, so it is destroyed after it.
  platform::FakeFrameDriver driver;
  auto app = test::make_app(driver);
  test::start(driver, *app);
  app->selection = many(0, 3);
  EXPECT_EQ(selection_summary_text(*app), "Vybráno: 3 plochy   ");
  std::vector<ToolInput> inputs{tool_input("Profil", {PickClass::Face}, true),
                                tool_input("Hrana", {PickClass::Edge}, true)};
  start_tool(*app, std::make_unique<test::ScriptedTool>(std::make_shared<test::ToolScript>()), inputs);
  // An ASSERT, because the lines below dereference the session.
  ASSERT_TRUE(app->tool_session);
  // Picks are put straight into the two slots; the faces of one and the edges of the other must
  // merge into a single line.
  app->tool_session->inputs[0].picks = many(0, 1);
  app->tool_session->inputs[1].picks = many(1, 2);
  app->selection = many(2, 4); // not counted while the tool runs
  EXPECT_EQ(selection_summary_text(*app), "Vybráno: 1 plocha, 2 hrany   ");
}

} // namespace
} // namespace kovra::app
