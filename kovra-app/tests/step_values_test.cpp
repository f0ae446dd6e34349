// The generic step editor: which numbers each step kind offers, under which labels and units,
// that each label edits the right expression, and that a kind without numbers still opens; then
// as a user runs it through the tool driver: a cone reopened from the timeline, its height and
// name changed, each undone on its own, suppressed and shown again; a step without numbers
// renamed and suppressed; blanks, an unchanged Enter, a name-only change and a bad number.

#include <numbers>

#include <gtest/gtest.h>

#include "kovra-app/src/tools/edit/step_values.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-app/tests/support/box_design.hpp"
#include "kovra-app/tests/support/draw_data.hpp"
#include "kovra-app/tests/tool_driver.hpp"
#include "kovra-core/src/angles.hpp"

namespace kovra::app {
namespace {

using platform::FakeFrameDriver;

// Holds copies of the label and the text, so a row stays valid after the step it was read from is
// gone.
struct Row {
  std::string label;
  std::string expr; // the text the item points at
  friend bool operator==(const Row&, const Row&) = default;
};

// Takes the step by value because the items hold pointers into it. The texts are copied out before
// this local copy is destroyed.
std::vector<Row> rows_of(doc::StepKind kind) {
  std::vector<Row> out;
  for (const StepValueItem& item : step_value_field_labels(kind))
    out.push_back(Row{item.label, item.expr->text});
  return out;
}

// The taper and the start offset get the marker texts "t" and "o". They need not be valid numbers,
// since these tests only check which text a label leads to.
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
  // Each dimension is given as its name, its unit and its expression; the name becomes part of the
  // label.
  sketch.dims = {{"d1", doc::Unit::mm, "a"}, {"d2", doc::Unit::mm, "b"}, {"d3", doc::Unit::deg, "c"}};
  doc::Primitive box;
  box.shape = doc::PrimBox{"l", "w", "h"};
  box.offset = {doc::ExprText{"x"}, doc::ExprText{"y"}, doc::ExprText{"z"}};
  // Copied from the box after its offset was set, so the cone shares the three position rows and
  // differs only in its shape.
  doc::Primitive cone = box;
  cone.shape = doc::PrimCone{"bd", "td", "h"};
  doc::Fillet fillet;
  fillet.sets = {doc::FilletSet{{}, "r1"}, doc::FilletSet{{}, "r2"}};
  doc::Chamfer chamfer;
  chamfer.sets = {chamfer_set(doc::ChamferEqual{"e"}), chamfer_set(doc::ChamferDistanceAngle{"d", "a"})};
  doc::Chamfer two;
  // The set number moves into brackets here, because the plain number already tells the two
  // distances apart: "Vzdálenost 2 (1)" is the second distance of set 1, while "Vzdálenost 2" in
  // the case before is the one distance of set 2.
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
  // A side of an extrusion gives a row only when its extent is an expression. One that runs to an
  // object or a plane has no number, so its row is left out and the others move up.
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
  // The vectors are compared as a whole, so the order of the rows counts as well as their content.
  for (const Case& c : cases)
    EXPECT_EQ(rows_of(c.kind), c.want) << c.what;
}

TEST(StepValueFields, WritingThroughAnItemChangesThatFieldOnly) {
  // The items point into this variable, so it has to stay in place and keep its alternative for as
  // long as they are used.
  doc::StepKind kind = extrusion(doc::ExprText{"10"}, doc::DirectionOne{});
  const auto items = step_value_field_labels(kind);
  ASSERT_EQ(items.size(), 3u);
  // Item 1 is the taper, after the distance and before the start offset.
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
  // The equal set gives one row and the set with distance and angle gives two; only the last of
  // the three is an angle.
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
  // The cast gives null when the session runs some other tool, so the assertion below checks the
  // type as well as the presence.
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

// The editor stands for the command whose id is the step's type tag; without one, for none.
TEST(StepValueTool, ItsIdIsTheCommandOfTheStepsTypeTag) {
  struct Case {
    doc::StepKind kind;
    std::string_view command;
    std::uint8_t painted;
  };
  FakeFrameDriver driver;
  auto app = test::make_app(driver);
  // The cases share one app. A step kind without a command of its own gets an empty command and
  // the fallback icon.
  for (const Case& c : {
           Case{doc::MoveCopy{}, "", kStepValueFallbackIcon},
           Case{doc::OffsetFace{}, "offset_face", 40},
           Case{doc::SplitFace{}, "split_face", 42},
           Case{doc::Primitive{}, "", kStepValueFallbackIcon},
       }) {
    // The tag is used only to name the case in failure messages.
    const std::string_view tag = doc::step_kind_identifier(c.kind);
    const doc::StepId step = doc::doc_insert_new_step(*app->real_document(), "Krok", c.kind);
    open_step_value_tool(*app, step);
    ASSERT_TRUE(app->tool_session) << tag;
    EXPECT_EQ(app->tool_session->tool->id().command, c.command) << tag;
    EXPECT_EQ(app->tool_session->tool->id().painted_icon, c.painted) << tag;
    end_tool_session(*app, false);
  }
}

// As the user runs it ----------------------------------------------------------------------------

using kovra::core::kPi;

// A cone of bottom diameter 20, top diameter 10 and height 30 on XY: π·h·(R² + R·r + r²)/3.
doc::Primitive cone_step(const char* height) {
  // Only the height varies; the diameters 20 and 10 are the ones cone_volume is written for.
  doc::Primitive p;
  p.shape = doc::PrimCone{"20", "10", height};
  p.plane = doc::PlaneRef{doc::OriginPlane::xy};
  p.offset = {doc::ExprText{"0"}, doc::ExprText{"0"}, doc::ExprText{"0"}};
  p.operation = doc::Operation::new_body;
  return p;
}

double cone_volume(double h) {
  // The radii are 10 and 5, so the bracket is 100 + 50 + 25 = 175. A height of 30 gives 1750π, and
  // 60 gives 3500π.
  return kPi * h * (100.0 + 50.0 + 25.0) / 3.0;
}

// Gives null when no session is open and also when another tool runs. The session owns the tool,
// so the pointer must be fetched again after a commit or a cancel.
const StepValueTool* open_editor(test::ToolDriver& t) {
  return t.app().tool_session ? dynamic_cast<const StepValueTool*>(t.app().tool_session->tool.get())
                              : nullptr;
}

TEST(StepValueEditor, AConeGetsItsHeightAndNameUndoneOneByOneThenSuppressedAndShownAgain) {
  test::ToolDriver t;
  t.add("Primitivum1", cone_step("30"));
  doc::Document& d = t.document();
  // The tolerance is relative, one millionth of the volume, which is about 0.0055 for this cone.
  ASSERT_NEAR(test::total_volume(d), cone_volume(30), cone_volume(30) * 1e-6);
  // Checks the helper against a value worked out by hand, since the later volumes are compared
  // through it.
  EXPECT_NEAR(cone_volume(30), 1750 * kPi, 1e-9);

  ASSERT_TRUE(t.double_click_timeline(0));
  ASSERT_TRUE(open_editor(t));
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit: Primitivum1");
  // The labels are searched in what was drawn, so frames have to run after the editor opens.
  t.frames(2);
  for (const char* label : {"Upravit: Primitivum1", "Název", "Dolní průměr", "Horní průměr", "Výška",
                            "Poloha X", "Poloha Y", "Poloha Z", "Potlačit"})
    EXPECT_TRUE(test::find_text(label)) << label << "\n" << test::all_drawn_text();
  EXPECT_FALSE(test::find_text("Krok nemá číselné parametry."));

  ASSERT_TRUE(t.type_into("Výška", "60"));
  ASSERT_TRUE(t.type_into("Název", "Kužel"));
  // The heading keeps the name the step has until the commit.
  EXPECT_EQ(t.app().tool_session->tool->title(), "Upravit: Primitivum1");
  // Taken just before Enter, so the difference below counts only what the commit adds.
  const std::size_t undo_before = d.undo.size();
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  EXPECT_EQ(d.recipe.steps[0].name, "Kužel");
  EXPECT_EQ(std::get<doc::PrimCone>(std::get<doc::Primitive>(d.recipe.steps[0].kind).shape).height.text,
            "60");
  EXPECT_NEAR(test::total_volume(d), 3500 * kPi, cone_volume(60) * 1e-6);
  // The commit makes two entries, the height first and the name second. Undo goes backwards, so
  // the first one restores the name and leaves the cone at height 60.
  EXPECT_EQ(d.undo.size(), undo_before + 2);

  // The rename first, then the height.
  t.undo();
  t.settle();
  EXPECT_EQ(d.recipe.steps[0].name, "Primitivum1");
  EXPECT_NEAR(test::total_volume(d), cone_volume(60), cone_volume(60) * 1e-6);
  t.undo();
  t.settle();
  EXPECT_NEAR(test::total_volume(d), cone_volume(30), cone_volume(30) * 1e-6);

  // Suppressed the body goes; Ctrl+Z brings it back.
  ASSERT_TRUE(t.double_click_timeline(0));
  ASSERT_TRUE(open_editor(t));
  ASSERT_TRUE(t.tick("Potlačit"));
  t.enter();
  t.settle();
  EXPECT_TRUE(d.recipe.steps[0].suppressed);
  // The cone is the only step, so suppressing it leaves the document without bodies.
  EXPECT_TRUE(d.bodies.empty());
  t.undo();
  t.settle();
  EXPECT_FALSE(d.recipe.steps[0].suppressed);
  EXPECT_NEAR(test::total_volume(d), cone_volume(30), cone_volume(30) * 1e-6);
}

TEST(StepValueEditor, AStepWithoutNumbersIsStillRenamedAndSuppressed) {
  test::ToolDriver t;
  const doc::StepId cone = t.add("Primitivum1", cone_step("30"));
  // The delete step names body 0 of the cone step, so its effect shows as an empty document while
  // it runs.
  t.add("Smazání1", doc::DeleteBodies{{doc::BodyId{cone, 0}}});
  doc::Document& d = t.document();
  EXPECT_TRUE(d.bodies.empty());

  ASSERT_TRUE(t.double_click_timeline(1));
  ASSERT_TRUE(open_editor(t));
  EXPECT_TRUE(open_editor(t)->rows().empty());
  t.frames(2);
  // With no rows to show, the editor draws this line in their place, while the name field and the
  // suppress box remain usable.
  EXPECT_TRUE(test::find_text("Krok nemá číselné parametry.")) << test::all_drawn_text();
  ASSERT_TRUE(t.type_into("Název", "Bez kužele"));
  ASSERT_TRUE(t.tick("Potlačit"));
  t.enter();
  t.settle();
  EXPECT_EQ(d.recipe.steps[1].name, "Bez kužele");
  EXPECT_TRUE(d.recipe.steps[1].suppressed);
  // The delete no longer runs: the cone is back.
  EXPECT_NEAR(test::total_volume(d), cone_volume(30), cone_volume(30) * 1e-6);
}

TEST(StepValueEditor, BlanksUnchangedNameOnlyAndABadNumber) {
  test::ToolDriver t;
  t.add("Primitivum1", cone_step("30"));
  doc::Document& d = t.document();
  // A copy of the payload taken before the first case. No case may change it, not even the one
  // that renames the step.
  const doc::StepKind stored = d.recipe.steps[0].kind;

  struct Case {
    const char* what;
    std::function<void()> edit;
    std::string name;    // the step's name after Enter
    std::size_t entries; // undo entries the Enter adds
    bool stays_open;
  };
  // The cases run in order on one document and build on each other: the third renames the step to
  // "Kužel", and the fourth expects to find that name.
  const Case cases[] = {
      {"nothing changed", [] {}, "Primitivum1", 0, false},
      {"a name of blanks", [&] { ASSERT_TRUE(t.type_into("Název", "   ")); }, "Primitivum1", 0, false},
      {"only the name, trimmed", [&] { ASSERT_TRUE(t.type_into("Název", "  Kužel ")); }, "Kužel", 1, false},
      {"a number that does not resolve", [&] { ASSERT_TRUE(t.type_into("Výška", "abc")); }, "Kužel", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(t.double_click_timeline(0));
    ASSERT_TRUE(open_editor(t));
    // A failed assertion inside the edit returns only from the lambda, so the checks below still
    // run for that case.
    c.edit();
    t.settle();
    // Only a changed payload is previewed; the name waits for the commit.
    if (!c.stays_open) {
      const auto* tool = open_editor(t);
      ASSERT_TRUE(tool);
      // The payload equals the stored one, so there is nothing to preview, even when the name
      // field has been changed.
      EXPECT_EQ(tool->build({}, t.app()), ToolOutcome{ToolNothing{}});
    }
    // Both values are read after the typing has settled, so that they measure the Enter alone.
    const std::uint64_t generation = d.generation;
    const std::size_t undo_depth = d.undo.size();
    t.enter();
    t.settle();
    EXPECT_EQ(d.recipe.steps[0].name, c.name);
    EXPECT_EQ(d.undo.size(), undo_depth + c.entries);
    EXPECT_EQ(d.recipe.steps[0].kind, stored);
    if (c.entries == 0) {
      // A commit without entries must leave the document's generation as it was.
      EXPECT_EQ(d.generation, generation);
    }
    if (c.stays_open) {
      ASSERT_TRUE(open_editor(t));
      ASSERT_TRUE(t.app().status);
      EXPECT_TRUE(t.app().status->warning);
      // The message starts with the heading and the label of the field at fault. The reason after
      // it is left open, so its wording may change.
      EXPECT_TRUE(t.app().status->text.starts_with("Upravit: Kužel: Výška: ")) << t.app().status->text;
      // The refused Enter keeps the editor open, so it is cancelled here; the check below and the
      // next case need it closed.
      t.escape();
    }
    EXPECT_FALSE(t.app().tool_session);
  }
}

TEST(StepValueEditor, SketchDimensionsEditInTheirOwnUnitInACentimetreDocument) {
  test::ToolDriver t;
  doc::Document& d = t.document();
  // Set before the editor opens, so that a number typed without a unit is taken in centimetres.
  d.recipe.units = doc::Unit::cm;
  doc::Sketch sketch = test::rect_sketch(10, 10);
  // The length is a millimetre dimension whose text is in centimetres, so the unit of the
  // dimension, of its text and of the document can be told apart.
  sketch.dims = {{"uhel", doc::Unit::deg, "30"}, {"delka", doc::Unit::mm, "2 cm"}};
  const doc::StepId step = t.add("Náčrt1", sketch);

  // A sketch reopens in its own session; the dimensions are what this editor shows of it.
  open_step_value_tool(t.app(), step);
  const auto* tool = open_editor(t);
  ASSERT_TRUE(tool);
  ASSERT_EQ(tool->rows().size(), 2u);
  EXPECT_EQ(tool->rows()[0].unit, doc::Unit::deg);
  // The row reports the unit of the dimension, mm, and not the cm of the document or of the text.
  EXPECT_EQ(tool->rows()[1].unit, doc::Unit::mm);
  t.frames(2);
  ASSERT_TRUE(t.type_into("Kóta uhel", "45"));
  ASSERT_TRUE(t.type_into("Kóta delka", "3"));
  t.enter();
  t.settle();
  EXPECT_FALSE(t.app().tool_session);
  const auto& dims = std::get<doc::Sketch>(d.recipe.steps[0].kind).dims;
  ASSERT_EQ(dims.size(), 2u);
  EXPECT_EQ(dims[0].expr.text, "45");
  // The bare 3 is stored with the document's unit, so it means 30 mm and not 3 mm. The angle above
  // keeps its bare 45, as a length unit does not apply to it.
  EXPECT_EQ(dims[1].expr.text, "3 cm");
}

} // namespace
} // namespace kovra::app
