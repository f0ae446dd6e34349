/*
 * Checks how a body or a face gets its material and appearance, and how assignments are stored in
 * the recipe. A body without an entry of its own takes that of the body it was made from, and at
 * the end of the search steel. An appearance that is set explicitly goes before the one the
 * material brings. The fixture supplies a long chain of derived bodies for the inheritance tests
 * and one independent body with named faces for the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovra-doc/src/element_ops.hpp"
#include "kovra-doc/src/materials.hpp"
#include "kovra-doc/tests/model/fixture.hpp"

namespace kovra::doc {
namespace {

using test::sketch_with;

// Faces made by the same step differ here only in their role.
FaceName face(StepId origin, std::string role) {
  return FaceName{OriginId{origin}, std::move(role), {}, 0};
}

// Step 1 makes body (1,0) and a chain of bodies (1,k), each made from (1,k-1), k = 1..kChain;
// step 2 makes body (2,0) from nothing, with the faces "a" and "b".
struct Materials : test::ModelFixture {
  // More than the 64 bodies a lookup examines, so that the chain has bodies on both sides of that
  // limit.
  static constexpr std::uint32_t kChain = 70;
  void SetUp() override {
    ModelFixture::SetUp();
    COut chain;
    chain.bodies.push_back(test::fake_body(BodyId{1, 0}, "Těleso 1"));
    // The last argument names the source body; these links are what the material lookup follows
    // back to (1,0).
    for (std::uint32_t k = 1; k <= kChain; ++k)
      chain.bodies.push_back(test::fake_body(BodyId{1, k}, "T", BodyId{1, k - 1}));
    fake->prepare(1, std::move(chain));
    CBody plain = test::fake_body(BodyId{2, 0}, "Těleso 2");
    // The order gives the face indices used below: "a" is face 0 and "b" is face 1.
    plain.elements = std::make_shared<const ElementMap>(
        ElementMap{{NamedElem{face(2, "a"), {}}, NamedElem{face(2, "b"), {}}}, {}, {}});
    COut two;
    two.bodies.push_back(std::move(plain));
    fake->prepare(2, std::move(two));
    // Adding a step evaluates it, so both results had to be prepared by now.
    add("S1", sketch_with({}));
    add("S2", sketch_with({}));
    // The chain gives 71 bodies, (1,0) to (1,70), and step 2 one more: 72.
    ASSERT_EQ(doc->bodies.size(), kChain + 2);
  }
  static TopoRef face_ref(std::string role) { return TopoRef{BodyId{2, 0}, face(2, std::move(role)), {}}; }
};

TEST_F(Materials, DefaultsAreSteelAndItsAppearance) {
  EXPECT_EQ(doc_body_material(*doc, BodyId{2, 0}).key, "steel");
  EXPECT_EQ(doc_body_appearance(*doc, BodyId{2, 0}).key, "steel_satin");
  EXPECT_EQ(doc_body_appearance(*doc, BodyId{99, 0}).key, "steel_satin"); // no body at all
  // The name reports only an assignment; the fallback to steel does not show in it.
  EXPECT_EQ(doc_body_material_name(*doc, BodyId{2, 0}), std::nullopt);
}

TEST_F(Materials, MaterialGivesTheAppearanceUntilOneIsSet) {
  const BodyId b{2, 0};
  ASSERT_TRUE(doc_set_material(*doc, {b}, "pla"));
  EXPECT_EQ(doc_body_appearance(*doc, b).key, "plastic_matte_orange");
  // The explicit appearance hides the orange of the PLA. Setting it to nothing removes the entry,
  // and the material's appearance shows again.
  ASSERT_TRUE(doc_set_appearance(*doc, {b}, {}, "chrome"));
  EXPECT_EQ(doc_body_appearance(*doc, b).key, "chrome");
  EXPECT_EQ(doc_body_appearance_name(*doc, b), std::optional<std::string>{"chrome"});
  ASSERT_TRUE(doc_set_appearance(*doc, {b}, {}, std::nullopt));
  EXPECT_EQ(doc_body_appearance(*doc, b).key, "plastic_matte_orange");
}

TEST_F(Materials, LineageIsFollowedAtMost64Bodies) {
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 0}}, "brass"));
  // The search goes from (1,5) back to (1,0), six bodies, and finds brass on the last.
  EXPECT_EQ(doc_body_material(*doc, BodyId{1, 5}).key, "brass");
  EXPECT_EQ(doc_body_appearance(*doc, BodyId{1, 5}).key, "brass");
  EXPECT_EQ(doc_body_material(*doc, BodyId{1, 63}).key, "brass"); // 64 bodies examined
  EXPECT_EQ(doc_body_material(*doc, BodyId{1, 64}).key, "steel"); // the 65th is not
  EXPECT_EQ(doc_body_material(*doc, BodyId{1, kChain}).key, "steel");
  EXPECT_EQ(doc_body_appearance(*doc, BodyId{1, kChain}).key, "steel_satin");
}

TEST_F(Materials, KeysOutsideTheTables) {
  // Written straight into the recipe, since the setters refuse such keys. The lookups then fall
  // back to the defaults, while the name is returned as it is stored.
  doc->recipe.materials = {{BodyId{2, 0}, "wood"}};
  doc->recipe.appearances = {{BodyId{2, 0}, "neon"}};
  EXPECT_EQ(doc_body_material(*doc, BodyId{2, 0}).key, "steel");
  EXPECT_EQ(doc_body_material_name(*doc, BodyId{2, 0}), std::optional<std::string>{"wood"});
  EXPECT_EQ(doc_body_appearance(*doc, BodyId{2, 0}).key, "steel_satin");
  // "Steel" is refused like a key that does not exist, because keys are compared with regard to
  // case.
  for (const char* key : {"Steel", "wood"}) {
    auto r = doc_set_material(*doc, {BodyId{2, 0}}, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(doc_step_label(r.error()), std::string("Neznámý materiál '") + key + "'");
  }
  auto r = doc_set_appearance(*doc, {BodyId{2, 0}}, {}, "neon");
  ASSERT_FALSE(r);
  EXPECT_EQ(doc_step_label(r.error()), "Neznámý vzhled 'neon'");
}

TEST_F(Materials, SteelIsStoredOnlyWhereItChangesSomething) {
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{2, 0}}, "abs"));
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{2, 0}}, "steel")); // removes the earlier entry
  EXPECT_TRUE(doc->recipe.materials.empty());
  // A source body without an assignment of its own: the entry keeps the body steel whatever the
  // source gets later.
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 2}}, "steel"));
  EXPECT_EQ(doc->recipe.materials, (std::vector<std::pair<BodyId, std::string>>{{{1, 2}, "steel"}}));
  doc->recipe.materials.clear();
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 0}}, "pla"));
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 1}}, "steel")); // its source is of PLA
  EXPECT_EQ(doc->recipe.materials,
            (std::vector<std::pair<BodyId, std::string>>{{{1, 0}, "pla"}, {{1, 1}, "steel"}}));
  // The search from (1,2) meets the steel of (1,1) before the PLA of (1,0), which is why that
  // entry has to be stored.
  EXPECT_EQ(doc_body_material(*doc, BodyId{1, 2}).key, "steel");
  // Repeating the assignment changes nothing and must not add an undo entry.
  const std::size_t history = doc->undo.size();
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 1}}, "steel"));
  EXPECT_EQ(doc->undo.size(), history);
}

TEST_F(Materials, OneSortedEntryPerBody) {
  // (2,0) is selected twice but gets one entry, and the entries are ordered by body id, not by
  // selection.
  ASSERT_TRUE(doc_set_appearance(*doc, {BodyId{2, 0}, BodyId{1, 3}, BodyId{2, 0}}, {}, "rubber"));
  EXPECT_EQ(doc->recipe.appearances,
            (std::vector<std::pair<BodyId, std::string>>{{{1, 3}, "rubber"}, {{2, 0}, "rubber"}}));
  // A later entry is put in its place too: (1,0) comes before (1,3).
  ASSERT_TRUE(doc_set_appearance(*doc, {BodyId{1, 0}}, {}, "brass"));
  EXPECT_EQ(doc->recipe.appearances.front().first, (BodyId{1, 0}));
}

TEST_F(Materials, FaceAppearances) {
  const BodyId b{2, 0};
  ASSERT_TRUE(doc_set_material(*doc, {b}, "pla"));
  ASSERT_TRUE(doc_set_appearance(*doc, {}, {face_ref("b")}, "glass_clear"));
  ASSERT_TRUE(doc_set_appearance(*doc, {}, {face_ref("b")}, "chrome")); // replaces, never two
  ASSERT_EQ(doc->recipe.face_appearances.size(), 1u);
  EXPECT_EQ(doc_face_appearance(*doc, b, 1).key, "chrome");
  // Face "a" has no entry of its own and shows the appearance of its body, here that of PLA.
  EXPECT_EQ(doc_face_appearance(*doc, b, 0).key, "plastic_matte_orange");
  // A face of another body is not touched by a selection on this one.
  TopoRef foreign{BodyId{1, 0}, face(2, "b"), {}};
  ASSERT_TRUE(doc_set_appearance(*doc, {}, {foreign}, "rubber"));
  // Brass replaces the chrome on "b", so there are two entries and not three; the one on the other
  // body keeps its rubber.
  ASSERT_TRUE(doc_set_appearance(*doc, {}, {face_ref("b")}, "brass"));
  ASSERT_EQ(doc->recipe.face_appearances.size(), 2u);
  EXPECT_EQ(doc->recipe.face_appearances[0].second, "rubber");
  // Lost references and unknown keys are ignored.
  doc->recipe.face_appearances.emplace_back(face_ref("zmizelá"), "chrome");
  doc->recipe.face_appearances.insert(doc->recipe.face_appearances.begin(), {face_ref("a"), "neon"});
  // Of the four entries only the brass on "b" counts for this body: one belongs to another body,
  // one names a face that is not there and one has an unknown key.
  EXPECT_EQ(doc_body_face_appearances(*doc, b).size(), 1u);
  EXPECT_EQ(doc_face_appearance(*doc, b, 0).key, "plastic_matte_orange");
  // The rubber entry stays although its face name originates in step 2: the step of the body
  // decides, and that is step 1.
  face_assignments_drop_step(doc->recipe.face_appearances, 2);
  EXPECT_EQ(doc->recipe.face_appearances.size(), 1u);
}

TEST_F(Materials, DeletingAStepDropsItsAssignments) {
  // Step 2 gets an entry in each of the three lists, so that the deletion has to clean all of
  // them; the brass on step 1's body has to stay.
  ASSERT_TRUE(doc_set_material(*doc, {BodyId{1, 0}, BodyId{2, 0}}, "brass"));
  ASSERT_TRUE(doc_set_appearance(*doc, {BodyId{2, 0}}, {face_ref("a")}, "chrome"));
  ASSERT_TRUE(doc_delete_step(*doc, 2));
  EXPECT_EQ(doc->recipe.materials, (std::vector<std::pair<BodyId, std::string>>{{{1, 0}, "brass"}}));
  EXPECT_TRUE(doc->recipe.appearances.empty());
  EXPECT_TRUE(doc->recipe.face_appearances.empty());
}

TEST(Presets, TablesAndFallbacks) {
  // The sizes are fixed here, so a preset added to either table needs a change of these numbers.
  ASSERT_EQ(MATERIALS.size(), 8u);
  ASSERT_EQ(APPEARANCES.size(), 18u);
  EXPECT_EQ(material_default().key, "steel");
  EXPECT_EQ(material_preset_by_name("aluminum")->appearance, "aluminum_brushed");
  EXPECT_EQ(appearance_preset_by_name("glass_clear")->opacity, 0.25f);
  // An unknown key gives a null pointer, so a caller has to check before using the result, unless
  // the key is known to be in the table.
  EXPECT_EQ(material_preset_by_name("Steel"), nullptr);
}

} // namespace
} // namespace kovra::doc
