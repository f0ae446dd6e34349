// Selections and references: the identity of items, the lookups from picks to references on a
// real plate (10 × 20 × 10), the lookups from geometry to picks, and number fields on a real
// document (expressions over its parameters, in the field's unit) and on the demo document
// (plain numbers only).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-app/src/app/app.hpp"
#include "kovra-app/src/app/doc/selection.hpp"
#include "kovra-app/src/platform/fake_driver.hpp"
#include "kovra-app/tests/doc_fixture.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-doc/src/param_edit.hpp"

namespace kovra::app {
namespace {

using test::make_app;

using doc::Unit;

// Checks how typed text becomes a number, when two picks count as the same item, and how picks
// turn into stored references and back. The number tests run tables of cases through one checker,
// which expects either a value or an error from each row. The plate tests build a sketch and its
// extrusion afresh, look up a face or edge by direction or point, then use the found index to get
// a reference. The extrusion needs the sketch's id and the body id needs the extrusion's, so those
// steps must run in that order.
struct NumberCase {
  const char* text;
  Unit unit;
  std::optional<double> value; // none: the error below
  const char* error = "";      // the whole text, or a part of it when `error_is_part`
  bool error_is_part = false;
};

// ASSERT leaves only this function, so a failed row ends its own check and the caller's loop still
// goes on to the next row.
void check(const App& app, const NumberCase& c) {
  const auto got = parse_number_field(app, c.text, c.unit);
  if (c.value) {
    // The streamed message is built only on failure, so error() is read only when there is no
    // value.
    ASSERT_TRUE(got) << "'" << c.text << "': " << got.error();
    EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
  } else if (c.error_is_part) {
    // Has to stop here if a value came back, because the next line reads error().
    ASSERT_FALSE(got) << c.text;
    EXPECT_THAT(got.error(), ::testing::HasSubstr(c.error)) << c.text;
  } else {
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
}

TEST(NumberField, DemoDocumentTakesPlainNumbersOnly) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, true);
  // The rows below hold for the demo document alone; with a real one the text is read as an
  // expression, as the next test shows.
  ASSERT_NE(app->mock_document(), nullptr);
  // The first word must be a finite number as a whole: "12abc" and "d1 12" fail, while "12 abc
  // def" gives 12. The "mm" in "12.5 mm" is thus ignored, not converted. A leading plus, a decimal
  // comma, and 1e999, which is beyond the range of a double, are all refused.
  const NumberCase cases[] = {
      {"  12.5 ", Unit::mm, 12.5},
      {"\t12.5\n", Unit::mm, 12.5},
      {"\u00a012.5\u3000", Unit::mm, 12.5}, // no-break and ideographic spaces are white space too
      {"-3e2", Unit::deg, -300.0},
      {"0", Unit::none, 0.0},
      {"12,5", Unit::mm, std::nullopt, "neplatné číslo"},
      {"2*3", Unit::mm, std::nullopt, "neplatné číslo"},
      {"12.5 mm", Unit::mm, 12.5}, // only the first word is read
      {"12\u00a0mm", Unit::mm, 12.0},
      {"12 abc def", Unit::deg, 12.0},
      {"12abc", Unit::mm, std::nullopt, "neplatné číslo"},
      {"d1 12", Unit::mm, std::nullopt, "neplatné číslo"},
      {"", Unit::mm, std::nullopt, "neplatné číslo"},
      {"   ", Unit::mm, std::nullopt, "neplatné číslo"},
      {"+4", Unit::mm, std::nullopt, "neplatné číslo"},
      {"1e999", Unit::mm, std::nullopt, "neplatné číslo"},
      {"inf", Unit::mm, std::nullopt, "neplatné číslo"},
      {"nan", Unit::mm, std::nullopt, "neplatné číslo"},
  };
  for (const NumberCase& c : cases)
    check(*app, c);
}

TEST(NumberField, RealDocumentEvaluatesExpressionsInTheFieldsUnit) {
  platform::FakeFrameDriver driver;
  auto app = make_app(driver, false);
  doc::Document* d = app->real_document();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(doc::doc_add_param(*d, doc::UserParam{"sirka", Unit::mm, "40", ""}));
  ASSERT_TRUE(doc::doc_add_param(*d, doc::UserParam{"uhel", Unit::deg, "90", ""}));
  // Lets the recompute finish first, so that no row depends on its timing.
  doc::doc_wait_recompute(*d);
  // Results come back in the field's unit: sirka is 40 mm, so a cm field gets 4, and "2 cm" in a
  // mm field gives 20. The decimal comma is an error here too, but only part of the message is
  // compared.
  const NumberCase cases[] = {
      {"sirka / 4", Unit::mm, 10.0},
      {"  12.5 ", Unit::mm, 12.5},
      {"sirka", Unit::cm, 4.0},
      {"2 cm", Unit::mm, 20.0},
      {"uhel / 2", Unit::deg, 45.0},
      {"12,5", Unit::mm, std::nullopt, "Výraz '12,5'", true},
      {"sirka * hloubka", Unit::mm, std::nullopt, "Neznámý parametr 'hloubka'", true},
  };
  for (const NumberCase& c : cases)
    check(*app, c);
}

TEST(Selection, ItemsAreTheSameByTheirKindsIdentity) {
  struct Case {
    const char* what;
    SelectionItem a, b;
    bool same;
  };
  // Which fields count depends on the kind. Faces need both index and id to match, origin elements
  // only the second field, bodies only the id. A sketch line goes by its id and last field, so
  // indices 0 and 2 still mean the same line.
  const Case cases[] = {
      {"face 3 twice",
       {kSelectionFace, 0, 3, pack_body_id(2, 0), 0},
       {kSelectionFace, 0, 3, pack_body_id(2, 0), 0},
       true},
      {"face 3 of two bodies",
       {kSelectionFace, 0, 3, pack_body_id(2, 0), 0},
       {kSelectionFace, 0, 3, pack_body_id(2, 1), 0},
       false},
      {"face and edge 3", {kSelectionFace, 0, 3, 7, 0}, {kSelectionEdge, 0, 3, 7, 0}, false},
      {"origin X from the browser and the view",
       {kSelectionOrigin, 1, 0, 0, 0},
       {kSelectionOrigin, 1, 9, 44, 5},
       true},
      {"origin X and Y", {kSelectionOrigin, 1, 0, 0, 0}, {kSelectionOrigin, 2, 0, 0, 0}, false},
      {"a body whatever its index says", {kSelectionBody, 0, 0, 7, 0}, {kSelectionBody, 0, 4, 7, 1}, true},
      {"a sketch line of one sketch",
       {kSelectionSketchLine, 0, 0, 3, 11},
       {kSelectionSketchLine, 0, 2, 3, 11},
       true},
      {"two lines of one sketch",
       {kSelectionSketchLine, 0, 0, 3, 11},
       {kSelectionSketchLine, 0, 0, 3, 12},
       false},
      {"regions 1 and 2", {kSelectionRegion, 0, 1, 3, 0}, {kSelectionRegion, 0, 2, 3, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_same(c.a, c.b), c.same) << c.what;
    // Membership in a one-item list has to agree with the direct comparison, for the rows that
    // differ as well.
    const SelectionItem list[] = {c.a};
    EXPECT_EQ(selection_contains(list, c.b), c.same) << c.what;
  }
  const std::vector<SelectionItem> picks{{kSelectionEdge, 0, 1, pack_body_id(4, 1), 0},
                                         {kSelectionSketch, 0, 0, 9, 0},
                                         {kSelectionFace, 0, 0, pack_body_id(2, 0), 0},
                                         {kSelectionBody, 0, 0, pack_body_id(4, 1), 0},
                                         {kSelectionOrigin, 3, 0, 0, 0}};
  // Bodies come in order of first appearance, each once: the edge and the body pick both belong to
  // {4, 1}, which is listed a single time. The sketch and the origin pick add nothing.
  EXPECT_EQ(selection_body_ids(picks), (std::vector<doc::BodyId>{{4, 1}, {2, 0}}));
}

// Members are initialised in the order they are declared, and each id below is made from the ones
// above it, so the order must stay. GoogleTest makes a new fixture for each test, so one test's
// preview or steps don't reach another.
class PlateRefs : public ::testing::Test {
protected:
  platform::FakeFrameDriver driver;
  std::unique_ptr<App> app = test::make_app(driver);
  // A step that is refused leaves id 0 here instead of stopping the fixture.
  std::uint64_t sketch = doc_add_step(*app, "Náčrt", test::rect_sketch(10, 20)).value_or(0);
  std::uint64_t plate = doc_add_step(*app, "Vysunutí", test::extrude_of(sketch, "10 mm")).value_or(0);
  std::uint64_t body = pack_body_id(plate, 0);
  // Looks the body up on each call, so it needs the body to be present in the app at that moment.
  const doc::ElementMap& elements() const { return *doc_body_by_id(*app, body)->body.elements; }
};

TEST_F(PlateRefs, FacesByNormalAndEdgesByPoint) {
  struct Case {
    const char* what;
    std::array<double, 3> direction;
    bool same_height;
    double height;
    std::optional<double> z; // the hint height of the face found; none: no face
  };
  // Direction and height must both match when same_height is set: the face at z = 0 looks down, so
  // asking for "up" at height 0 finds nothing. With same_height off the height is ignored. The
  // direction's length doesn't matter, but a slanted one matches no face of the plate.
  const Case cases[] = {
      {"up", {0, 0, 1}, false, 0.0, 10.0},
      {"down", {0, 0, -1}, false, 0.0, 0.0},
      {"up at the top's height", {0, 0, 1}, true, 10.0, 10.0},
      {"up at the bottom's height", {0, 0, 1}, true, 0.0, std::nullopt},
      {"down at the bottom's height", {0, 0, -1}, true, 0.0, 0.0},
      {"a direction not normalised", {0, 0, 5}, false, 0.0, 10.0},
      {"slanted", {0.5, 0, 0.5}, false, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const SelectionItem found = doc_face_by_normal(*app, plate, 0, c.direction, c.same_height, c.height);
    if (!c.z) {
      EXPECT_EQ(found.kind, kSelectionNone) << c.what;
      // An empty result has no index to look up, so the checks below are skipped.
      continue;
    }
    ASSERT_EQ(found.kind, kSelectionFace) << c.what;
    EXPECT_EQ(found.id, body) << c.what;
    EXPECT_DOUBLE_EQ(elements().faces[found.index].hint->point[2], *c.z) << c.what;
  }
  EXPECT_EQ(doc_face_by_normal(*app, plate, 1, {0, 0, 1}, false, 0).kind, kSelectionNone); // no such body

  // The point lies 0.2 beyond the edge in x and 0.3 above it, about 0.36 away, so the lookup is
  // shown to take points that are not on the edge.
  const SelectionItem edge = doc_nearest_edge(*app, plate, 0, {10.2, 10.0, 10.3});
  ASSERT_EQ(edge.kind, kSelectionEdge);
  const auto& p = elements().edges[edge.index].hint->point;
  EXPECT_NEAR(p[0], 10.0, 1e-9); // the top edge along y at x = 10
  EXPECT_NEAR(p[2], 10.0, 1e-9);
  // The sketch step has no body, so there is no edge to be nearest.
  EXPECT_EQ(doc_nearest_edge(*app, sketch, 0, {0, 0, 0}).kind, kSelectionNone);
}

TEST_F(PlateRefs, AFaceAndOneOfItsEdgesGiveEachEdgeOnce) {
  const SelectionItem top = doc_face_by_normal(*app, plate, 0, {0, 0, 1}, false, 0);
  ASSERT_EQ(top.kind, kSelectionFace);
  const SelectionItem edge = doc_nearest_edge(*app, plate, 0, {10.0, 10.0, 10.0});
  // The top face stands for its four edges, one of which is already picked: 1 + 4 - 1 = 4
  // references. The origin pick has no edges and is passed over.
  const std::vector<SelectionItem> picks{edge, top, SelectionItem{kSelectionOrigin, 1, 0, 0, 0}};
  const std::vector<doc::TopoRef> refs = selection_edge_refs(*app, picks);
  ASSERT_EQ(refs.size(), 4u); // the top's four edges, the picked one first
  EXPECT_EQ(refs.front(), *doc_edge_ref(*app, body, edge.index));
  for (const doc::TopoRef& r : refs) {
    EXPECT_EQ(r.body, (doc::BodyId{plate, 0}));
    ASSERT_TRUE(r.hint);
    EXPECT_NEAR(r.hint->point[2], 10.0, 1e-9);
    // References compare by value, so a repeated edge would be counted twice here.
    EXPECT_EQ(std::ranges::count(refs, r), 1);
  }
  const auto face = doc_face_ref(*app, body, top.index);
  ASSERT_TRUE(face);
  EXPECT_TRUE(std::holds_alternative<doc::FaceName>(face->name));
  // The plate has six faces, so index 99 gives no reference; below, body 3 of the step does not
  // exist.
  EXPECT_FALSE(doc_face_ref(*app, body, 99));
  EXPECT_FALSE(doc_edge_ref(*app, pack_body_id(plate, 3), 0));
}

TEST_F(PlateRefs, DuringAPreviewReferencesComeFromTheCommittedBodies) {
  const SelectionItem top = doc_face_by_normal(*app, plate, 0, {0, 0, 1}, false, 0);
  // Taken before the preview starts, to be compared with the reference found while it is on.
  const auto before = doc_face_ref(*app, body, top.index);
  ASSERT_TRUE(before);
  // The preview deletes the very body that the pick points to, so the document's current results
  // lose it.
  doc::doc_set_preview(*app->real_document(),
                       doc::PreviewNew{doc::DeleteBodies{{doc::BodyId{plate, 0}}}, "Odstranit1"});
  // No frame runs in this test, so the caches are refreshed by hand.
  refresh_doc_caches(*app);
  ASSERT_TRUE(app->real_document()->preview_step);
  // The document no longer lists the body, yet the app's lookups by id below still find it. A pick
  // made before the preview therefore keeps giving the same reference.
  EXPECT_EQ(doc::doc_body_entry(*app->real_document(), doc::BodyId{plate, 0}), nullptr);
  EXPECT_EQ(doc_face_ref(*app, body, top.index), before);
  EXPECT_NE(doc_body_by_id(*app, body), nullptr);
  // The lookups by geometry see the document's current results.
  EXPECT_EQ(doc_face_by_normal(*app, plate, 0, {0, 0, 1}, false, 0).kind, kSelectionNone);
  doc::doc_end_preview(*app->real_document());
}

} // namespace
} // namespace kovra::app
