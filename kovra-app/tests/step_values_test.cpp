// The generic step editor: which numbers each step kind offers, under which labels and units,
// that each label edits the right expression, and that a kind without numbers still opens.

#include <gtest/gtest.h>

#include "kovra-app/src/app/doc/step_values.hpp"
#include "kovra-app/tests/doc_fixture.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

struct Row {
  std::string label;
  std::string expr; // the text the item points at
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows_of(doc::StepKind kind) {
  std::vector<Row> out;
  for (const StepValueItem& item : step_value_field_labels(kind))
    out.push_back(Row{item.label, item.expr->text});
  return out;
}

doc::Extrude extrusion(doc::Extent extent, doc::Direction direction) {
  doc::Extrude e;
  e.extent = std::move(extent);
  e.direction = std::move(direction);
  e.taper = "t";
  e.start_offset = "o";
  return e;
}

doc::ChamferSet chamfer_set(doc::ChamferKind kind) {
  return doc::ChamferSet{{}, std::move(kind)};
}

TEST(StepValueFields, LabelsAndTheTextsTheyEditPerKind) {
  doc::Sketch sketch{doc::PlaneRef{doc::OriginPlane::xy}, {}, {}};
  sketch.dims = {{"d1", doc::Unit::mm, "a"}, {"d2", doc::Unit::mm, "b"}, {"d3", doc::Unit::deg, "c"}};
  doc::Primitive box;
  box.shape = doc::PrimBox{"l", "w", "h"};
  box.offset = {doc::ExprText{"x"}, doc::ExprText{"y"}, doc::ExprText{"z"}};
  doc::Primitive cone = box;
  cone.shape = doc::PrimCone{"bd", "td", "h"};
  doc::Fillet fillet;
  fillet.sets = {doc::FilletSet{{}, "r1"}, doc::FilletSet{{}, "r2"}};
  doc::Chamfer chamfer;
  chamfer.sets = {chamfer_set(doc::ChamferEqual{"e"}), chamfer_set(doc::ChamferDistanceAngle{"d", "a"})};
  doc::Chamfer two;
  two.sets = {chamfer_set(doc::ChamferTwoDistances{"p", "q"})};
  doc::StlMoveRegion move;
  move.distance = "m";
  doc::Stick stick;
  stick.overlap = "v";

  struct Case {
    const char* what;
    doc::StepKind kind;
    std::vector<Row> want;
  };
  const Case cases[] = {
      {"sketch", sketch, {{"Kóta d1", "a"}, {"Kóta d2", "b"}, {"Kóta d3", "c"}}},
      {"extrusion by a distance",
       extrusion(doc::ExprText{"10"}, doc::DirectionOne{}),
       {{"Vzdálenost", "10"}, {"Úhel zkosení", "t"}, {"Odsazení začátku", "o"}}},
      {"extrusion to an object, symmetric",
       extrusion(doc::TopoRef{}, doc::DirectionSymmetric{}),
       {{"Úhel zkosení", "t"}, {"Odsazení začátku", "o"}}},
      {"two-sided extrusion",
       extrusion(doc::ExprText{"10"}, doc::DirectionTwo{doc::ExprText{"4"}}),
       {{"Vzdálenost", "10"}, {"Druhá vzdálenost", "4"}, {"Úhel zkosení", "t"}, {"Odsazení začátku", "o"}}},
      {"two-sided extrusion whose second side runs to a plane",
       extrusion(doc::ExprText{"10"}, doc::DirectionTwo{doc::PlaneRef{doc::OriginPlane::xz}}),
       {{"Vzdálenost", "10"}, {"Úhel zkosení", "t"}, {"Odsazení začátku", "o"}}},
      {"box",
       box,
       {{"Délka", "l"},
        {"Šířka", "w"},
        {"Výška", "h"},
        {"Poloha X", "x"},
        {"Poloha Y", "y"},
        {"Poloha Z", "z"}}},
      {"cone",
       cone,
       {{"Dolní průměr", "bd"},
        {"Horní průměr", "td"},
        {"Výška", "h"},
        {"Poloha X", "x"},
        {"Poloha Y", "y"},
        {"Poloha Z", "z"}}},
      {"fillet sets", fillet, {{"Poloměr 1", "r1"}, {"Poloměr 2", "r2"}}},
      {"chamfer equal, then distance and angle",
       chamfer,
       {{"Vzdálenost 1", "e"}, {"Vzdálenost 2", "d"}, {"Úhel 2", "a"}}},
      {"chamfer with two distances", two, {{"Vzdálenost 1 (1)", "p"}, {"Vzdálenost 2 (1)", "q"}}},
      {"mesh region move", move, {{"Vzdálenost", "m"}}},
      {"stick", stick, {{"Zanoření", "v"}}},
      {"revolve", doc::Revolve{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(c.kind), c.want) << c.what;
}

TEST(StepValueFields, WritingThroughAnItemChangesThatFieldOnly) {
  doc::StepKind kind = extrusion(doc::ExprText{"10"}, doc::DirectionOne{});
  const auto items = step_value_field_labels(kind);
  ASSERT_EQ(items.size(), 3u);
  items[1].expr->text = "5 deg";
  const auto& e = std::get<doc::Extrude>(kind);
  EXPECT_EQ(e.taper.text, "5 deg");
  EXPECT_EQ(std::get<doc::ExprText>(e.extent).text, "10");
  EXPECT_EQ(e.start_offset.text, "o");
}

TEST(StepValueTool, AnglesEditInDegreesAndAKindWithoutNumbersStillOpens) {
  doc::Chamfer chamfer;
  chamfer.sets = {chamfer_set(doc::ChamferEqual{"1"}), chamfer_set(doc::ChamferDistanceAngle{"1", "45"})};
  const StepValueTool tool(7, chamfer, "Zkosení1", "chamfer", 40);
  ASSERT_EQ(tool.rows().size(), 3u);
  EXPECT_EQ(tool.rows()[0].unit, doc::Unit::mm);
  EXPECT_EQ(tool.rows()[1].unit, doc::Unit::mm);
  EXPECT_EQ(tool.rows()[2].unit, doc::Unit::deg);
  EXPECT_EQ(tool.title(), "Upravit: Zkosení1");

  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  const doc::StepId revolve = doc::doc_insert_new_step(*app->real_document(), "Rotace1", doc::Revolve{});
  open_step_value_tool(*app, revolve);
  ASSERT_TRUE(app->tool_session);
  const auto* opened = dynamic_cast<const StepValueTool*>(app->tool_session->tool.get());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->rows().empty());
  EXPECT_EQ(opened->title(), "Upravit: Rotace1");
  EXPECT_TRUE(app->tool_session->inputs.empty());

  // An id the document does not hold opens nothing.
  end_tool_session(*app, false);
  open_step_value_tool(*app, revolve + 100);
  EXPECT_FALSE(app->tool_session);
}

} // namespace
} // namespace kovra::app
