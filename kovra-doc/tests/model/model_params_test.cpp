/*
 * Checks the listing of the expressions in a document's steps: which rows a step gives, in what
 * order, and with what label and unit. Labels and units come from the path of the field, except
 * for sketch dimensions, joint values and plugin parameters, whose unit depends on the step itself
 * or on a function passed in. The index of a row is also the handle for editing its expression, so
 * the listing and the edit have to count in the same way; the last test ties them together.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/model_params.hpp"
#include "kovra-doc/src/param_edit.hpp"
#include "kovra-doc/src/recompute.hpp"
#include "kovra-doc/tests/model/fixture.hpp"

namespace kovra::doc {
namespace {

using test::extrude_of;
using test::joint_of;
using test::sketch_with;

struct Listing : test::ModelFixture {
  struct Row {
    std::string label, expr;
    Unit unit;
    friend bool operator==(const Row&, const Row&) = default;
  };
  // Keeps the rows of one step and drops their step id, index and dimension name, so that an
  // expectation states just label, expression and unit. The function for plugin units is handed
  // on; by default there is none.
  std::vector<Row> rows_of(StepId id, const PluginParamUnit& plugin_unit = {}) {
    std::vector<Row> out;
    for (const auto& r : doc_model_params(*doc, plugin_unit))
      if (r.step == id)
        out.push_back(Row{r.label, r.expr, r.unit});
    return out;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace that
// encloses Listing. Without it a failed comparison would print the rows unreadably.
void PrintTo(const Listing::Row& r, std::ostream* os) {
  *os << "{" << r.label << ", " << r.expr << ", " << unit_name(r.unit) << "}";
}

TEST_F(Listing, SketchDimensionsOnly) {
  // The explicit plane holds six expressions of its own, yet only the two dimensions are listed.
  // Their rows have an empty label and carry the dimension's name instead.
  Sketch s;
  s.plane = PlaneExplicit{{"1", "2", "3"}, {"0", "0", "1"}};
  s.dims = {SketchDim{"a", Unit::mm, "5"}, SketchDim{"b", Unit::deg, "30"}};
  const StepId id = add("S", s);
  const auto rows = doc_model_params(*doc);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ModelParamRow{id, 0, "", "5", "a", Unit::mm}));
  EXPECT_EQ(rows[1], (ModelParamRow{id, 1, "", "30", "b", Unit::deg}));
  // A sketch without dimensions adds no row.
  add("Prázdná", sketch_with({}));
  EXPECT_EQ(doc_model_params(*doc).size(), 2u);
}

TEST_F(Listing, ExplicitPlaneAndOtherFields) {
  // The rows do not follow the order of the initialisers: the distance comes first and the normal
  // before the origin. Origin coordinates are lengths, while the components of the normal have no
  // unit.
  PlaneOffset p{PlaneExplicit{{"1", "2", "3"}, {"0", "0", "1"}}, "4"};
  const StepId plane = add("R", ConstructPlane{p});
  EXPECT_EQ(rows_of(plane), (std::vector<Row>{{"Vzdálenost", "4", Unit::mm},
                                              {"Normála X", "0", Unit::none},
                                              {"Normála Y", "0", Unit::none},
                                              {"Normála Z", "1", Unit::none},
                                              {"Počátek X", "1", Unit::mm},
                                              {"Počátek Y", "2", Unit::mm},
                                              {"Počátek Z", "3", Unit::mm}}));

  Chamfer ch;
  ch.sets = {ChamferSet{{}, ChamferTwoDistances{"1", "2"}}};
  const StepId chamfer = add("C", ch);
  EXPECT_EQ(rows_of(chamfer),
            (std::vector<Row>{{"Vzdálenost 1", "1", Unit::mm}, {"Vzdálenost 2", "2", Unit::mm}}));

  // The start offset is empty but still has a row. It takes index 1 and puts the taper at index 2.
  const StepId ex = add("E", extrude_of(1, "10", "3"));
  EXPECT_EQ(rows_of(ex), (std::vector<Row>{{"Vzdálenost", "10", Unit::mm},
                                           {"Odsazení začátku", "", Unit::mm},
                                           {"Úhel zkosení", "3", Unit::deg}}));
}

TEST(ListingFields, LabelsAndUnits) {
  struct Case {
    std::string path, label;
    Unit unit;
  };
  // The unit is derived from the path alone, with millimetres where nothing else applies, as for
  // "pitch" and the empty path. A name without a Czech label is shown as it is, and a trailing
  // ".x" becomes " X", so "factors.x" gives "factors X".
  const std::vector<Case> cases = {
      {"tip_angle", "Úhel špičky", Unit::deg},
      {"angle2", "angle2", Unit::deg},
      {"count", "count", Unit::none},
      {"origin.x", "Počátek X", Unit::mm},
      {"rotate.z", "Otočení Z", Unit::deg},
      {"translate.y", "Posun Y", Unit::mm},
      {"twist", "twist", Unit::deg},
      {"revolutions", "revolutions", Unit::none},
      {"factors.x", "factors X", Unit::none},
      {"factor", "factor", Unit::none},
      {"weight", "weight", Unit::none},
      {"partial", "partial", Unit::deg},
      {"position", "Poloha", Unit::none},
      {"", "", Unit::mm},
      {"pitch", "pitch", Unit::mm},
      {"dir.x", "Směr X", Unit::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expr_path_label(c.path), c.label) << c.path;
    EXPECT_EQ(expr_path_unit(c.path), c.unit) << c.path;
  }
  // The id counts the bodies of a step from 0, the label from 1.
  EXPECT_EQ(body_id_label(BodyId{12, 0}), "těleso 1 z kroku 12");
}

TEST_F(Listing, JointValuesFollowTheDegreesOfFreedom) {
  Joint j = std::get<Joint>(joint_of(1, 2));
  j.motion = JointMotion::planar;
  // For a planar joint about y the degrees of freedom are the rotation about y and the
  // translations along z and x. The first value and limit are therefore in degrees and the others
  // in millimetres. The X, Y, Z after "values" only number the list and are not axes.
  j.axis = JointAxis::y;
  j.angle = "15";
  j.values = {"30", "5", "6"};
  // Only bounds that are present give rows: two for the rotation, one for the first translation
  // and none for the second.
  j.limits = {JointLimit{ExprText{"-45"}, ExprText{"45"}}, JointLimit{std::nullopt, ExprText{"9"}}};
  const StepId id = add("J", j);
  EXPECT_EQ(rows_of(id), (std::vector<Row>{{"Úhel", "15", Unit::deg},
                                           {"max", "45", Unit::deg},
                                           {"min", "-45", Unit::deg},
                                           {"max", "9", Unit::mm},
                                           {"Odsazení X", "0", Unit::mm},
                                           {"Odsazení Y", "0", Unit::mm},
                                           {"Odsazení Z", "0", Unit::mm},
                                           {"values X", "30", Unit::deg},
                                           {"values Y", "5", Unit::mm},
                                           {"values Z", "6", Unit::mm}}));
}

TEST_F(Listing, PluginParametersTakeTheirDeclaredKind) {
  const StepId id = add("P", PluginStep{"ozubeni", "1.0.0", {{"zuby", "12"}, {"uhel", "20"}}});
  // Without a function for the kinds, both parameters are listed without a unit.
  EXPECT_EQ(rows_of(id), (std::vector<Row>{{"expr", "12", Unit::none}, {"expr", "20", Unit::none}}));
  auto kinds = [](std::string_view plugin, std::string_view param) -> std::optional<Unit> {
    if (plugin == "ozubeni" && param == "uhel")
      return Unit::deg;
    // No answer for a parameter leaves it without a unit, as for "zuby" below.
    return std::nullopt;
  };
  EXPECT_EQ(rows_of(id, kinds), (std::vector<Row>{{"expr", "12", Unit::none}, {"expr", "20", Unit::deg}}));
}

TEST_F(Listing, SuppressedLaterAndPreviewedSteps) {
  const StepId a = add("A", extrude_of(1, "1"));
  const StepId b = add("B", extrude_of(1, "2"));
  // Step A is suppressed and B lies behind the marker, and both are still listed, with three rows
  // for each extrude. The previewed extrude is not part of the recipe and adds none.
  ASSERT_TRUE(doc_set_step_suppressed(*doc, a, true));
  doc_set_marker(*doc, 1);
  doc_set_preview(*doc, PreviewNew{extrude_of(1, "3"), "Náhled"});
  std::vector<StepId> steps;
  for (const auto& r : doc_model_params(*doc))
    steps.push_back(r.step);
  EXPECT_EQ(steps, (std::vector<StepId>{a, a, a, b, b, b}));
}

TEST_F(Listing, RowIndexIsTheIndexOfTheStepExpressionEdit) {
  Hole h;
  h.face = PlaneRef{OriginPlane::xy};
  h.kind = HoleSimple{};
  h.diameter = "5";
  h.extent = Extent{ExprText{"8"}};
  h.tip_angle = "118";
  const StepId id = add("H", h);
  const auto before = doc_model_params(*doc);
  ASSERT_FALSE(before.empty());
  // Each row is edited through its own index, and exactly that row may change. The undo restores
  // the recipe, so that every pass compares with the same `before`. "77" differs from the
  // expressions set above, so an edit that did nothing would show.
  for (const auto& row : before) {
    ASSERT_TRUE(doc_set_step_expr(*doc, id, row.index, "77"));
    auto after = doc_model_params(*doc);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k)
      EXPECT_EQ(after[k].expr, k == row.index ? "77" : before[k].expr) << row.label;
    ASSERT_TRUE(doc_undo(*doc));
  }
  EXPECT_EQ(before.back().label, "Úhel špičky");
  EXPECT_EQ(before.back().unit, Unit::deg);
}

} // namespace
} // namespace kovra::doc
