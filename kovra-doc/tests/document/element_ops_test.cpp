/*
 * Checks the helpers that work on bodies, element names and parameters against small hand-made
 * inputs. The tests on `Bodies` insert steps through the document calls, then write to the
 * recipe's fields directly and query again, so the queries have to follow the recipe as it stands
 * at that moment. Step outputs come from a scripted evaluator, which gives a step without a script
 * one body with index 0. The element name tests need no document and pass their lists straight to
 * the migration and canonical-form functions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kovra-doc/src/element_ops.hpp"
#include "kovra-doc/tests/document/doc_fixture.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"

namespace kovra::doc {
namespace {

using test::fake_body;
using test::FakeEvaluator;

TEST(DefaultBodyNumber, PrefixDirectlyFollowedByAnUnsigned32BitNumber) {
  // One plus sign before the digits is accepted, while a minus sign, a space or trailing text
  // makes the whole name give no number. 4294967295 is the largest 32-bit value, so 4294967296
  // gives none instead of wrapping to 0.
  const std::vector<std::tuple<std::string, std::optional<std::uint32_t>>> cases = {
      {"Těleso12", 12},
      {"Teleso12", 12},
      {"Těleso+7", 7},
      {"Těleso", std::nullopt},
      {"Těleso+", std::nullopt},
      {"Těleso-1", std::nullopt},
      {"Těleso 3", std::nullopt},
      {"Těleso4294967296", std::nullopt},
      {"Těleso4294967295", 4294967295u},
      {"Těleso1a", std::nullopt},
      {"těleso1", std::nullopt},
      {"Body1", std::nullopt},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(parse_default_body_number(name), want) << name;
}

struct Bodies : test::DocFixture {};

TEST_F(Bodies, VisibilityFollowsHiddenBodiesAndComponentAncestors) {
  doc->recipe.components = {Component{1, "A", std::nullopt}, Component{2, "B", 1}, Component{3, "C", 2}};
  // The component active at insertion is the one a step belongs to: S goes under 3, which nests in
  // 2 and then 1, and T, inserted after the reset, under none.
  doc->recipe.active = 3;
  const StepId s = doc_insert_new_step(*doc, "S", Sketch{});
  doc->recipe.active.reset();
  const StepId t = doc_insert_new_step(*doc, "T", Sketch{});
  EXPECT_TRUE(body_is_visible(*doc, BodyId{s, 0}));
  doc->recipe.hidden_comps = {1}; // the grandparent of step S's component
  EXPECT_FALSE(body_is_visible(*doc, BodyId{s, 0}));
  EXPECT_TRUE(body_is_visible(*doc, BodyId{t, 0}));
  doc->recipe.hidden = {BodyId{t, 0}};
  EXPECT_FALSE(body_is_visible(*doc, BodyId{t, 0}));
  // An assignment to a component that does not exist counts as none.
  doc->recipe.body_comp = {{BodyId{s, 0}, 9}};
  // Component 1 is still hidden, so S shows again only because its entry in `body_comp` outranks
  // the component its step was inserted under.
  EXPECT_TRUE(body_is_visible(*doc, BodyId{s, 0}));

  const auto entries = body_list_entries(*doc);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Těleso 1");
  // The step sits above the low 16 bits and the body index within them, so step 1 with index 0
  // gives 65536.
  EXPECT_EQ(entries[0].id, (std::uint64_t{s} << 16) | 0);
  EXPECT_TRUE(entries[0].visible);
  EXPECT_FALSE(entries[1].visible);
  EXPECT_NE(entries[0].geom, nullptr);
}

TEST_F(Bodies, SteelIsOnlyAssignedWhereItChangesSomething) {
  const StepId a = doc_insert_new_step(*doc, "A", Sketch{});
  const StepId b = doc_insert_new_step(*doc, "B", Sketch{});
  const StepId c = doc_insert_new_step(*doc, "C", Sketch{});
  const StepId d = doc_insert_new_step(*doc, "D", Sketch{});
  // B and C derive from A, and D derives from B, so D reaches A's material only through B.
  fake->prepare(b, COut{{fake_body(BodyId{b, 0}, "Těleso 2", BodyId{a, 0})}, {}});
  fake->prepare(c, COut{{fake_body(BodyId{c, 0}, "Těleso 3", BodyId{a, 0})}, {}});
  fake->prepare(d, COut{{fake_body(BodyId{d, 0}, "Těleso 4", BodyId{b, 0})}, {}});
  doc->recipe.materials = {{BodyId{a, 0}, "pla"}, {BodyId{c, 0}, "steel"}};
  // The insertions ran before the scripts existed, so outputs cached from them would keep the
  // scripted source links out of the recompute.
  doc->step_cache.clear();
  ASSERT_TRUE(doc_rename_step(*doc, d, "D2")); // recompute with the scripts
  ASSERT_EQ(doc->recipe.materials.size(), 2u);

  // A's own `pla` entry does not count here: what matters is the material the body would get from
  // its sources.
  EXPECT_FALSE(material_assignment_needed(BodyId{a, 0}, "steel", *doc)); // derives from nothing
  EXPECT_TRUE(material_assignment_needed(BodyId{b, 0}, "steel", *doc));  // would inherit pla
  EXPECT_TRUE(material_assignment_needed(BodyId{d, 0}, "steel", *doc));  // pla two links up
  EXPECT_EQ(doc_body_material_name(*doc, BodyId{d, 0}), std::optional<std::string>{"pla"});
  // The shortcut for steel does not extend to `pla`, which needs an entry even on B and D, where
  // it would be inherited anyway.
  for (StepId s : {a, b, c, d})
    EXPECT_TRUE(material_assignment_needed(BodyId{s, 0}, "pla", *doc));
  doc->recipe.materials = {{BodyId{a, 0}, "steel"}};
  EXPECT_FALSE(material_assignment_needed(BodyId{b, 0}, "steel", *doc)); // derived from a steel body
}

TEST_F(Bodies, SummariesCarryStatusKindAndName) {
  const StepId a = doc_insert_new_step(*doc, "Síť", ImportStl{"stl/x.stl", Unit::mm, {}});
  const StepId b = doc_insert_new_step(*doc, "3MF", Import3mf{"stl/y.3mf"});
  ASSERT_TRUE(doc_set_step_suppressed(*doc, b, true));
  const auto sums = doc_step_summaries(*doc);
  ASSERT_EQ(sums.size(), 2u);
  // Status 2 is an error and 3 a suppressed step, in the numbering of the step status kinds.
  EXPECT_EQ(sums[0].status, 2);
  EXPECT_EQ(sums[0].text, std::optional<std::string>{"V dokumentu chybí soubor stl/x.stl"});
  EXPECT_EQ(sums[0].kind, "import_stl");
  EXPECT_EQ(sums[0].name, "Síť");
  EXPECT_EQ(sums[0].id, a);
  EXPECT_EQ(sums[1].status, 3);
  EXPECT_EQ(sums[1].text, std::nullopt);
  EXPECT_EQ(sums[1].kind, "import_3mf");
}

// An `nth` of 0 is what canonical names carry, so the default lets a short call serve as an
// expected value.
FaceName face(StepId origin, std::string role, std::vector<Source> from = {}, std::uint32_t nth = 0) {
  return FaceName{OriginId{origin}, std::move(role), std::move(from), nth};
}

TEST(ElementNames, MigrationOfSourceLists) {
  const std::vector<Source> plain = {SourceSketch{OriginId{1}, 4},
                                     Source{Box<ElemName>{ElemName{face(2, "side")}}}};
  bool changed = false;
  EXPECT_EQ(source_list_migrate(plain, changed), plain);
  EXPECT_FALSE(changed);

  // The old form kept the box face number in `nth`. Migration moves it into the role, so
  // `prim_box` with 3 becomes `prim_box_f3` with 0.
  const std::vector<Source> old = {SourceSketch{OriginId{1}, 4},
                                   Source{Box<ElemName>{ElemName{face(2, "prim_box", {}, 3)}}}};
  const auto migrated = source_list_migrate(old, changed);
  EXPECT_TRUE(changed);
  ASSERT_EQ(migrated.size(), 2u);
  EXPECT_EQ(migrated[0], old[0]);
  EXPECT_EQ(*std::get<Box<ElemName>>(migrated[1]), ElemName{face(2, "prim_box_f3")});
}

TEST(ElementNames, OrdinalFreeFormReachesEveryDepth) {
  // Ordinals sit at three depths: 7 on the outer face, 3 on the edge and 2 and 1 on the edge's own
  // faces.
  const ElemName edge = EdgeName{{face(4, "start", {}, 2), face(4, "side", {}, 1)}, 3};
  const std::vector<FaceName> faces = {face(5, "side", {Source{Box<ElemName>{edge}}}, 7)};
  const auto canon = face_name_list_canonical(faces);
  ASSERT_EQ(canon.size(), 1u);
  EXPECT_EQ(canon[0].nth, 0u);
  EXPECT_EQ(canon[0].role, "side");
  const auto& inner = std::get<EdgeName>(*std::get<Box<ElemName>>(canon[0].from[0]));
  EXPECT_EQ(inner.nth, 0u);
  ASSERT_EQ(inner.faces.size(), 2u);
  // The edge's faces come back sorted, `side` before `start`, though the input had them the other
  // way round.
  EXPECT_EQ(inner.faces[0], face(4, "side"));
  EXPECT_EQ(inner.faces[1], face(4, "start"));
  const std::vector<Source> sk = {SourceSketch{OriginId{1}, 9}};
  EXPECT_EQ(source_list_canonical(sk), sk);
}

TEST(ElementNames, DisplayTextsInListOrder) {
  const std::vector<FaceName> faces = {face(2, "end"), face(3, "side")};
  EXPECT_EQ(face_name_list_texts(faces),
            (std::vector<std::string>{face_name_display(faces[0]), face_name_display(faces[1])}));
}

TEST(ParamAdaptor, EvaluatesThroughTheTable) {
  // `a` is listed before the `b` it uses, so the result 2 * 3 = 6 cannot depend on the order of
  // the inputs.
  ParamTable table = eval_params_table({ParamInput{ParamSourceUser{}, "a", "2 * b", Unit::mm},
                                        ParamInput{ParamSourceUser{}, "b", "3", Unit::mm}});
  auto eval = param_eval_adaptor(table);
  auto a = eval("a");
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->value, 6.0);
  EXPECT_EQ(eval("zz").error(), "Neznámý parametr 'zz'");
}

} // namespace
} // namespace kovra::doc
