/*
 * Pins down the value semantics and the compile-time descriptions of the recipe records. Static
 * assertions check unions, field counts and field roles while compiling; the tests then check
 * cloning, equality, defaults and name lookups at run time. The helper every_kind supplies one
 * payload per step kind in index order, and the copy tests draw their samples from it. Recipe
 * equality reaches down to leaves such as sketch data and analysis offsets, so the rule tested for
 * one leaf can decide the result for a whole recipe. The last tests visit the descriptions with
 * for_each_field, whose visiting order is itself a checked result.
 */
#include "kovra-doc/src/recipe.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kovra::doc {
namespace {

// Every union's description matches its alternatives (count and kind).
static_assert(union_desc_is_consistent<PlaneRef>());
static_assert(union_desc_is_consistent<AxisRef>());
static_assert(union_desc_is_consistent<PointRef>());
static_assert(union_desc_is_consistent<GeomRef>());
static_assert(union_desc_is_consistent<ProfileSel>());
static_assert(union_desc_is_consistent<PathRef>());
static_assert(union_desc_is_consistent<Extent>());
static_assert(union_desc_is_consistent<Direction>());
static_assert(union_desc_is_consistent<Transform>());
static_assert(union_desc_is_consistent<LoftSection>());
static_assert(union_desc_is_consistent<LoftEnd>());
static_assert(union_desc_is_consistent<SplitFaceTool>());
static_assert(union_desc_is_consistent<PatternObjects>());
static_assert(union_desc_is_consistent<RevolveExtent>());
static_assert(union_desc_is_consistent<HoleKind>());
static_assert(union_desc_is_consistent<PrimShape>());
static_assert(union_desc_is_consistent<RibExtent>());
static_assert(union_desc_is_consistent<ChamferKind>());
static_assert(union_desc_is_consistent<SplitTool>());
static_assert(union_desc_is_consistent<CircularExtent>());
static_assert(union_desc_is_consistent<PatternKind>());
static_assert(union_desc_is_consistent<ReplaceTarget>());
static_assert(union_desc_is_consistent<ConstructPlane>());
static_assert(union_desc_is_consistent<ConstructAxis>());
static_assert(union_desc_is_consistent<ConstructPoint>());
static_assert(union_desc_is_consistent<StlFeatureKind>());
static_assert(union_desc_is_consistent<StepKind>());
static_assert(union_desc_is_consistent<Source>());
static_assert(union_desc_is_consistent<ElemName>());
static_assert(union_desc_is_consistent<SectionPlaneData>());
static_assert(union_desc_is_consistent<Analysis>());

// These counts tie each listed description to a fixed number of fields, so adding or dropping a
// described field stops compilation here until the number is changed as well.
static_assert(field_count_v<Recipe> == 19);
static_assert(field_count_v<Step> == 5);
static_assert(field_count_v<Sweep> == 11);
static_assert(field_count_v<Coil> == 14);
static_assert(field_count_v<Joint> == 12);
static_assert(field_count_v<Web> == 8);
// A role follows from the C++ type alone. A vector of BodyId has the role body_ref, so a container
// of references is classed by what it holds.
static_assert(role_of_v<ExprVec3> == FieldRole::expr);
static_assert(role_of_v<std::vector<BodyId>> == FieldRole::body_ref);
static_assert(role_of_v<TopoRef> == FieldRole::record);
static_assert(role_of_v<PlaneRef> == FieldRole::union_);
static_assert(role_of_v<OriginPlane> == FieldRole::plain);

// The step serves twice, as the owner of body {step, 0} and as the origin in the face name. No
// hint is set, so the reference rests on its name.
TopoRef face_ref(StepId step, std::string role) {
  TopoRef r;
  r.body = {step, 0};
  r.name = FaceName{OriginId{step}, std::move(role), {}, 0};
  return r;
}

// A payload of every kind, built with some content.
std::vector<StepKind> every_kind() {
  // The push order is a rule: entry i must hold alternative i of StepKind, because the tests
  // compare index() with the position and use fixed subscripts such as 22 and 44. A new kind has
  // to be inserted at its own index, not simply appended.
  std::vector<StepKind> out;
  Sketch sk;
  sk.plane = OriginPlane::xz;
  sk.dims.push_back({"d1", Unit::mm, "10"});
  // CopiesAreDeepAndIndependent relies on this "n":5. It sets n to 6 in a clone and expects 5 to
  // remain in the original.
  sk.data = SketchJson{nlohmann::json::parse(R"({"entities":[{"type":"point","x":1.5}],"n":5})")};
  out.emplace_back(sk);
  Extrude ex;
  ex.profile = ProfileSketch{StepRef{1}, {RegionRef{{1, 2}, std::nullopt}}};
  ex.direction = DirectionTwo{Extent{ExprText{"5"}}};
  ex.extent = ExprText{"10 mm"};
  ex.taper = "0";
  ex.start_offset = "0";
  out.emplace_back(ex);
  Revolve rv;
  rv.axis = OriginAxis::y;
  rv.extent = RevolveFull{};
  out.emplace_back(rv);
  Hole h;
  h.points.push_back(PointRef{ExprVec3{"1", "2", "3"}});
  h.kind = HoleCountersink{"8", "90 deg"};
  out.emplace_back(h);
  Primitive pr;
  pr.shape = PrimCone{"10", "5", "20"};
  out.emplace_back(pr);
  Fillet fi;
  fi.sets.push_back({{face_ref(2, "side")}, "1"});
  out.emplace_back(fi);
  Chamfer ch;
  ch.sets.push_back({{face_ref(2, "end")}, ChamferTwoDistances{"1", "2"}});
  out.emplace_back(ch);
  out.emplace_back(Combine{{2, 0}, {{3, 0}}, CombineOperation::cut, false});
  out.emplace_back(SplitBody{{2, 0}, SplitTool{BodyId{3, 0}}});
  out.emplace_back(MoveCopy{{{2, 0}}, TransformRotate{OriginAxis::z, "45"}, true});
  out.emplace_back(DeleteBodies{{{2, 0}}});
  out.emplace_back(ConstructPlane{PlaneOffset{OriginPlane::xy, "5"}});
  out.emplace_back(ConstructAxis{AxisTwoPoints{PointOrigin{}, PointRef{StepRef{4}}}});
  out.emplace_back(ConstructPoint{PointThreePlanes{OriginPlane::xy, OriginPlane::xz, OriginPlane::yz}});
  out.emplace_back(ImportStl{"a.stl", Unit::cm, {true, false}});
  out.emplace_back(StlCut{{2, 0}, {3, 0}, StlCutMode::split, true});
  out.emplace_back(StlMoveRegion{{2, 0}, OriginPlane::xy, "3", StlMoveMethod::boolean});
  out.emplace_back(StlRotateRegion{{2, 0}, OriginPlane::xy, OriginAxis::x, "30"});
  out.emplace_back(Stick{face_ref(2, "a"), face_ref(3, "b"), "0", true, Point2{1.0, 2.0}});
  out.emplace_back(CombineStlSolid{Combine{{2, 0}, {{3, 0}}, CombineOperation::join, true}});
  out.emplace_back(StlFeature{{2, 0}, StlFeatureKind{StlMirror{OriginPlane::yz}}, "0.1"});
  out.emplace_back(ImportStep{"b.step", Unit::mm});
  out.emplace_back(Import3mf{"c.3mf", 2, Unit::in});
  Sweep sw;
  sw.path = std::vector<TopoRef>{face_ref(2, "e")};
  out.emplace_back(sw);
  Loft lo;
  lo.sections.push_back(LoftSection{PointRef{PointOrigin{}}});
  lo.end = LoftEndDirection{"2"};
  out.emplace_back(lo);
  Rib rib;
  rib.sketch = StepRef{1};
  rib.entities = {3, 4};
  rib.thickness = "2";
  rib.extent = ExprText{"5"};
  out.emplace_back(rib);
  // The web wraps the very rib pushed just before it, so entries 25 and 26 have equal content. The
  // pairwise comparison can tell them apart only by which alternative is held.
  out.emplace_back(Web{rib});
  Coil co;
  co.diameter = "20";
  out.emplace_back(co);
  Pipe pi;
  pi.size = "3";
  out.emplace_back(pi);
  Thread th;
  th.class_ = "6H";
  out.emplace_back(th);
  Emboss em;
  em.effect = EmbossEffect::deboss;
  out.emplace_back(em);
  out.emplace_back(Mirror{std::vector<StepRef>{StepRef{2}}, OriginPlane::yz, false, {}});
  Pattern pa;
  PatternCircular pc;
  pc.extent = circular_symmetric("90");
  pa.kind = pc;
  out.emplace_back(pa);
  out.emplace_back(Thicken{{face_ref(2, "x")}, "1", true, Operation::join, {{2, 0}}});
  Shell sh;
  sh.inside = "1";
  out.emplace_back(sh);
  Draft dr;
  dr.sides = DraftSides::symmetric;
  out.emplace_back(dr);
  Scale sc;
  sc.factor = "2";
  out.emplace_back(sc);
  out.emplace_back(ReplaceFace{{face_ref(2, "x")}, ReplaceTarget{OriginPlane::xy}});
  out.emplace_back(SplitFace{{face_ref(2, "x")}, SplitFaceSketch{StepRef{1}, {}}});
  Align al;
  al.to = GeomRef{PlaneRef{StepRef{5}}};
  out.emplace_back(al);
  out.emplace_back(OffsetFace{{face_ref(2, "x")}, "1"});
  out.emplace_back(PluginStep{"gear", "1.0.0", {{"teeth", "12"}}});
  Canvas ca;
  ca.image = "img.png";
  out.emplace_back(ca);
  out.emplace_back(Group{{{2, 0}}, {{3, 0}}});
  Joint jo;
  jo.limits.push_back({ExprText{"0"}, std::nullopt});
  out.emplace_back(jo);
  return out;
}

TEST(Records, EveryKindCopiesAndComparesAndHasItsIdentifier) {
  const auto kinds = every_kind();
  // An ASSERT rather than an EXPECT, since it leaves the test on failure and the fixed subscripts
  // below would read past the end of a shorter list.
  ASSERT_EQ(kinds.size(), kStepKindCount);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(kinds[i].index(), i) << i;
    StepKind copy = step_kind_clone(kinds[i]);
    EXPECT_TRUE(step_kind_equals(copy, kinds[i])) << i;
    // Visits each ordered pair, so both x != y and y != x are checked; 45 kinds give 45 * 44 =
    // 1980 comparisons.
    for (std::size_t j = 0; j < kinds.size(); ++j)
      if (j != i) {
        EXPECT_NE(kinds[i], kinds[j]) << i << " " << j;
      }
    EXPECT_FALSE(step_kind_identifier(kinds[i]).empty());
    // The tag must lead back to the same index, which also means that no two kinds may share a
    // tag.
    EXPECT_EQ(step_kind_index_from_tag(step_kind_tag(kinds[i])), i);
  }
  // Identifier and tag are separate names and may differ: kind 22 has the identifier "import_3mf"
  // but the tag "import3mf". Looking up the identifier as a tag therefore finds nothing, as the
  // last check of this test shows.
  EXPECT_EQ(step_kind_identifier(kinds[22]), "import_3mf");
  EXPECT_EQ(step_kind_tag(kinds[22]), "import3mf");
  EXPECT_EQ(step_kind_identifier(kinds[0]), "sketch");
  EXPECT_EQ(step_kind_identifier(kinds[44]), "joint");
  EXPECT_EQ(step_kind_tag(kinds[19]), "combine_stl_solid");
  EXPECT_EQ(step_kind_tag(kinds[10]), "delete");
  // Tag lookup is case-sensitive and reports an unknown tag with an empty result instead of an
  // index.
  EXPECT_FALSE(step_kind_index_from_tag("Sketch"));
  EXPECT_FALSE(step_kind_index_from_tag("import_3mf"));
}

TEST(Records, RibAndWebShareTheRecordButDiffer) {
  Rib rib;
  rib.thickness = "2";
  StepKind a{rib};
  StepKind b{Web{rib}};
  // Both sides hold the same rib, so this inequality comes from the alternative alone. Comparing
  // only the wrapped fields would make the two steps equal.
  EXPECT_NE(a, b);
  Combine c{{1, 0}, {{2, 0}}, CombineOperation::join, false};
  EXPECT_NE(StepKind{c}, StepKind{CombineStlSolid{c}});
  EXPECT_EQ(StepKind{c}, StepKind{c});
  // The web's description is the rib's.
  EXPECT_EQ(RecordDesc<Web>::name, "Rib");
}

TEST(Records, CopiesAreDeepAndIndependent) {
  Recipe r;
  r.steps.push_back({1, "Náčrt1", false, StepKind{every_kind()[0]}, std::nullopt});
  Recipe c = recipe_clone(r);
  EXPECT_TRUE(recipe_equals(r, c));
  // The edit goes through modify, which gives the clone a tree of its own. The original must still
  // read 5 afterwards, so a clone can be edited without touching its source.
  std::get<Sketch>(c.steps[0].kind).data.modify([](nlohmann::json& v) { v["n"] = 6; });
  EXPECT_FALSE(recipe_equals(r, c));
  EXPECT_EQ(std::get<Sketch>(r.steps[0].kind).data.value()["n"], 5);
}

TEST(Records, NewRecipesAndSets) {
  Recipe a, b;
  EXPECT_EQ(a.marker, 0u);
  EXPECT_EQ(a.next_id, 1u);
  EXPECT_EQ(a.units, Unit::mm);
  EXPECT_TRUE(recipe_equals(a, b));
  b.favorites.insert("x");
  EXPECT_FALSE(recipe_equals(a, b));
  b.favorites.erase("x");
  EXPECT_TRUE(recipe_equals(a, b));
  // The two sets are filled in opposite orders and must still compare equal, so insertion order is
  // not part of their value.
  a.hidden.insert({2, 0});
  a.hidden.insert({1, 3});
  b.hidden.insert({1, 3});
  b.hidden.insert({2, 0});
  EXPECT_TRUE(recipe_equals(a, b));
  // Unlike the sets above, materials keep their order as part of the value: the same two pairs
  // listed the other way round make the recipes unequal.
  a.materials = {{{1, 0}, "ocel"}, {{2, 0}, "hlinik"}};
  b.materials = {{{2, 0}, "hlinik"}, {{1, 0}, "ocel"}};
  EXPECT_FALSE(recipe_equals(a, b));
}

TEST(Records, FloatEqualityRules) {
  Recipe a;
  SectionAnalysis s;
  // One NaN deep inside an analysis is enough to make the whole recipe unequal to its clone, so an
  // unequal result does not prove that something was edited.
  s.offset = std::numeric_limits<float>::quiet_NaN();
  a.analyses.push_back(s);
  Recipe c = recipe_clone(a);
  EXPECT_FALSE(recipe_equals(a, c)); // NaN equals nothing, not even its copy
  Canvas x, y;
  // The two zeros differ in their sign bit but are equal as numbers. Comparing raw bytes would
  // break this check.
  x.opacity = 0.0;
  y.opacity = -0.0;
  EXPECT_EQ(x, y);
}

TEST(Records, SketchDataComparesKindsFirst) {
  SketchJson i{nlohmann::json(5)}, f{nlohmann::json(5.0)}, u{nlohmann::json(5u)};
  // The integer 5 and the float 5.0 count as different. The JSON library's own == converts between
  // number types and would call them equal, so the comparison can't simply be handed to it.
  EXPECT_NE(i, f);
  EXPECT_EQ(i, u); // signed and unsigned integers compare as integers
  // Converted to a signed 64-bit integer, the right side, 18446744073709551615, would become -1
  // and match the left. Mixed-sign comparison must therefore check the range before converting.
  EXPECT_NE(SketchJson{nlohmann::json(-1)}, SketchJson{nlohmann::json(std::uint64_t(-1))});
  EXPECT_EQ(SketchJson{nlohmann::json(0.0)}, SketchJson{nlohmann::json(-0.0)});
  SketchJson nan{nlohmann::json(std::nan(""))};
  // The same object stands on both sides, so equality may not answer true just because the
  // addresses match.
  EXPECT_NE(nan, nan);
  EXPECT_NE(SketchJson{nlohmann::json::parse("[1,2]")}, SketchJson{nlohmann::json::parse("[2,1]")});
  // Key order in the text does not matter for objects, while the array check above shows that
  // element order does.
  EXPECT_EQ(SketchJson{nlohmann::json::parse(R"({"a":1,"b":[true,null,"x"]})")},
            SketchJson{nlohmann::json::parse(R"({"b":[true,null,"x"],"a":1})")});
  // The strict split between integer and float also holds for nested values, not just at the top
  // level.
  EXPECT_NE(SketchJson{nlohmann::json::parse(R"({"a":1})")},
            SketchJson{nlohmann::json::parse(R"({"a":1.0})")});
  // Default-constructed sketch data holds JSON null, which is distinct from an empty object.
  EXPECT_EQ(SketchJson{}, SketchJson{nlohmann::json(nullptr)});
  EXPECT_NE(SketchJson{}, SketchJson{nlohmann::json::object()});
}

// Copies share the drawing; changing one copy leaves the others as they were.
TEST(Records, SketchDataIsSharedByCopiesUntilModified) {
  const SketchJson a{nlohmann::json::parse(R"({"entities":[{"x":1.5}]})")};
  SketchJson b = a;
  EXPECT_TRUE(b.shares_tree_with(a));
  // value() returns a reference into the shared tree, so equal addresses prove that the copy
  // duplicated nothing.
  EXPECT_EQ(&a.value(), &b.value());
  b.modify([](nlohmann::json& v) { v["entities"][0]["x"] = 2.5; });
  EXPECT_FALSE(b.shares_tree_with(a));
  EXPECT_EQ(a.value()["entities"][0]["x"], 1.5);
  EXPECT_EQ(b.value()["entities"][0]["x"], 2.5);
  EXPECT_NE(a, b);
  // This edit restores the old number in b's separate tree. Equality has to compare contents when
  // the trees differ, and can't take separate trees as a sign of inequality.
  b.modify([](nlohmann::json& v) { v["entities"][0]["x"] = 1.5; });
  EXPECT_EQ(a, b); // equal again by value

  // A shared tree holding a NaN still equals nothing, not even its own copy.
  const SketchJson nan{nlohmann::json::array({std::nan("")})};
  const SketchJson nan_copy = nan;
  EXPECT_NE(nan, nan_copy);
}

TEST(Records, DefaultsOfTheAbsentColumns) {
  Sweep sw;
  EXPECT_EQ(sw.distance, ExprText{"1"});
  EXPECT_EQ(sw.twist, ExprText{"0"});
  EXPECT_EQ(sw.scaling, SweepScaling::none);
  EXPECT_EQ(sw.orientation, SweepOrientation::perpendicular);
  EXPECT_FALSE(sw.guide);
  Coil co;
  EXPECT_EQ(co.kind, CoilKind::revolutions_height);
  EXPECT_EQ(co.section, CoilSection::circle);
  EXPECT_EQ(co.position, CoilPosition::center);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(co.center, (ExprVec2{"0", "0"}));
  Loft lo;
  // Index 0 is the alternative listed first in the union, so the order of that list decides how a
  // loft starts and ends by default.
  EXPECT_EQ(lo.start.index(), 0u);
  EXPECT_EQ(lo.end.index(), 0u);
  EXPECT_TRUE(Fillet{}.tangent_chain);
  EXPECT_TRUE(Chamfer{}.tangent_chain);
  Scale sc;
  EXPECT_TRUE(sc.uniform);
  EXPECT_EQ(sc.factors, (ExprVec3{"1", "1", "1"}));
  Joint jo;
  EXPECT_EQ(jo.motion, JointMotion::rigid);
  EXPECT_EQ(jo.axis, JointAxis::z);
  EXPECT_EQ(jo.offset, (ExprVec3{"0", "0", "0"}));
  Shell sh;
  EXPECT_EQ(sh.direction, ShellDirection::inside);
  EXPECT_EQ(sh.outside, ExprText{"0"});
  Canvas ca;
  EXPECT_EQ(ca.opacity, 1.0);
  EXPECT_EQ(StlMoveRegion{}.method, StlMoveMethod::warp);
  EXPECT_EQ(ImportStl{}.place, (MeshPlace{false, false}));
}

// A second direction that is set, even with a count of "1", is not equal to one that is unset.
// Equality looks at the stored fields, not at the pattern they would produce.
TEST(Records, PatternSecondDirectionNoneDiffersFromCountOne) {
  PatternRectangular a, b;
  b.second = PatternDir{};
  b.second->count = "1";
  EXPECT_NE(a, b);
}

TEST(Records, TextsCompareByteByByte) {
  PlaneExplicit a{{"1", "2", "3"}, {"0", "0", "1"}};
  // "1" and "1.0" would evaluate to the same number, yet they compare as different because
  // expressions are compared as text without being evaluated.
  PlaneExplicit b{{"1.0", "2", "3"}, {"0", "0", "1"}};
  EXPECT_NE(a, b);
  EXPECT_NE(PlaneRef{OriginPlane::xz}, PlaneRef{OriginPlane::yz});
}

TEST(Description, EnumNamesRoundTrip) {
  EXPECT_EQ(enum_name(Unit::in), "in");
  EXPECT_EQ(enum_from_name<Unit>("m"), Unit::m);
  // Names match by exact case: "m" gives Unit::m, while "M" gives an empty result.
  EXPECT_FALSE(enum_from_name<Unit>("M"));
  EXPECT_EQ(enum_name(OriginPlane::xz), "xz");
  EXPECT_EQ(enum_name(Operation::new_body), "new_body");
  EXPECT_EQ(enum_name(CombineOperation::join), "join");
  EXPECT_EQ(enum_count_v<JointMotion>, 6u);
  // Builds the message name by dropping underscores and capitalising each word, so "at_angle"
  // becomes "AtAngle".
  EXPECT_EQ(variant_message_name("at_angle"), "AtAngle");
  EXPECT_EQ(variant_message_name("explicit"), "Explicit");
}

TEST(Description, FieldKeysAndNeedsInDeclarationOrder) {
  std::vector<std::string> keys;
  std::vector<Need> needs;
  for_each_field<Sweep>([&](const auto& f) {
    keys.emplace_back(f.key);
    needs.push_back(f.need);
  });
  EXPECT_EQ(keys,
            (std::vector<std::string>{"profile", "path", "guide", "guide_surface", "scaling", "distance",
                                      "orientation", "twist", "taper", "operation", "targets"}));
  EXPECT_EQ(needs[0], Need::required);
  EXPECT_EQ(needs[5], Need::defaulted);
  EXPECT_EQ(needs[9], Need::required);
  // Without this clear, keys[3] would still be Sweep's "guide_surface" when the Thread check reads
  // it.
  keys.clear();
  for_each_field<Thread>([&](const auto& f) { keys.emplace_back(f.key); });
  // The member is called class_ because class is a C++ keyword, while the key has no underscore.
  // Keys therefore can't be assumed to equal member names.
  EXPECT_EQ(keys[3], "class");
  // Step::id is written as an element origin.
  std::vector<FieldRole> roles;
  for_each_field<Step>([&](const auto& f) { roles.push_back(f.role); });
  EXPECT_EQ(roles, (std::vector<FieldRole>{FieldRole::origin, FieldRole::plain, FieldRole::plain,
                                           FieldRole::union_, FieldRole::plain}));
}

TEST(Description, SkipRules) {
  FaceName f{OriginId{3}, "side", {}, 0};
  int skipped = 0;
  // skipped takes the whole record, not the field's value, and the visitor counts the fields that
  // report true. Setting nth to 2 below leaves only the empty from, so the count falls from 2 to
  // 1.
  for_each_field(f, [&](const auto& fd, const auto&) { skipped += fd.skipped(f) ? 1 : 0; });
  EXPECT_EQ(skipped, 2); // from empty, nth 0
  f.nth = 2;
  skipped = 0;
  for_each_field(f, [&](const auto& fd, const auto&) { skipped += fd.skipped(f) ? 1 : 0; });
  EXPECT_EQ(skipped, 1);
  ImportStl imp;
  // Starts as false so that the test also fails when no field has the key "place". The default
  // placement, with both flags false, must be skipped.
  bool place_skipped = false;
  for_each_field(imp, [&](const auto& fd, const auto&) {
    if (fd.key == "place")
      place_skipped = fd.skipped(imp);
  });
  EXPECT_TRUE(place_skipped);
}

} // namespace
} // namespace kovra::doc
