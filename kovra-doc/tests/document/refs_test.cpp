/*
 * Checks how references and expression texts are collected from step payloads, and how a callback
 * rewrites the expressions. Collecting lists expressions in write order, while rewriting hands
 * them to the callback in reading order, by ascending key, and returns a new payload. The two
 * orders can differ, so an index for a replacement has to be counted in reading order. The
 * collector and the callback each live in a slot that outlasts a single call. Nested work must
 * therefore restore what it found there, and a test that fills a slot empties it before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kovra-doc/src/expr.hpp"
#include "kovra-doc/src/refs.hpp"
#include "kovra-doc/src/rewrite.hpp"
#include "kovra-doc/tests/write/samples.hpp"

namespace kovra::doc {
namespace {

Step step_of(StepId id, StepKind kind) {
  return Step{id, "K" + std::to_string(id), false, std::move(kind), {}};
}

// The expression texts of a payload in reading order (through the listing callback).
std::vector<std::string> read_order(const StepKind& kind) {
  auto list = std::make_shared<std::vector<std::string>>();
  // The listing callback swaps each text for a numbered placeholder, so the rewritten payload is
  // dropped and only the list is used.
  auto r = rewrite_step_kind_exprs(kind, collect_exprs_callback(list));
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return *list;
}

TEST(Collect, EveryKindGivesItsNormalisedLists) {
  const auto& samples = test::step_samples();
  // The count ties the samples to the number of step kinds, so a kind added without a sample fails
  // here.
  ASSERT_EQ(samples.size(), kStepKindCount);
  for (const auto& s : samples) {
    // The sample's lists are brought to the sorted form the collector returns. Expressions keep
    // their order, so these must match as written.
    CollectedRefs want = s.refs;
    normalise_collected_refs(want);
    EXPECT_EQ(step_kind_collect_refs(s.kind), want) << step_kind_tag(s.kind);
  }
}

TEST(Collect, NormalisingSortsAndDropsRepeatsButKeepsExpressions) {
  // `{5, 1}` repeats within one list and `{2, 0}` occurs in both. Each comes out once, ordered by
  // step and then by index.
  Group g{{BodyId{5, 1}, BodyId{2, 0}, BodyId{5, 1}, BodyId{2, 3}}, {BodyId{2, 0}}};
  const CollectedRefs r = step_collect_refs(step_of(9, g));
  EXPECT_EQ(r.body_refs, (std::vector<BodyId>{{2, 0}, {2, 3}, {5, 1}}));
  EXPECT_TRUE(r.step_refs.empty());
  EXPECT_TRUE(r.idents.empty()); // the step's own id is not written

  PrimBox box{"a", "a", "b"};
  const CollectedRefs p = step_kind_collect_refs(
      Primitive{box, PlaneRef{OriginPlane::xy}, {"0", "0", "a"}, Operation::new_body, {}, false});
  // The three `a` and two `0` all stay, because each entry stands for a place in the payload, not
  // for a distinct text.
  EXPECT_EQ(p.exprs, (std::vector<std::string>{"a", "a", "b", "0", "0", "a"}));
  EXPECT_EQ(step_kind_collect_refs(Sketch{PlaneRef{OriginPlane::xy}, {}, SketchJson{}}), CollectedRefs{});
}

TEST(Collect, RecipeListsEveryStepAndEachFileOnce) {
  Recipe r;
  r.steps = {step_of(1, ImportStl{"stl/b.stl", Unit::mm, {}}), step_of(2, ImportStep{"stl/a.step"}),
             step_of(3, ImportStl{"stl/b.stl", Unit::mm, {}})};
  // Step 2 is suppressed and the marker stands at 1, yet all three ids and both files are
  // expected: neither setting leaves a step out.
  r.steps[1].suppressed = true;
  r.marker = 1;
  const CollectedRefs c = recipe_collect_refs(r);
  // Collecting from a whole recipe does list the step ids, unlike collecting from a single step.
  EXPECT_EQ(c.idents, (std::vector<StepId>{1, 2, 3}));
  EXPECT_EQ(c.files, (std::vector<std::string>{"stl/a.step", "stl/b.stl"}));
  EXPECT_EQ(recipe_file_names(r), c.files);
}

TEST(Collect, FileNamesOfARecipeLongerThanABatch) {
  Recipe r;
  // `id % 3` gives 0, 1 or 2, so 2500 steps share three file names and the repeats are spread over
  // the whole recipe.
  for (StepId id = 1; id <= 2500; ++id)
    r.steps.push_back(step_of(id, ImportStl{fmt::format("stl/{}.stl", id % 3), Unit::mm, {}}));
  // This file is met last but must be listed first, which holds only if the names are sorted over
  // the whole recipe and not batch by batch.
  r.steps.push_back(step_of(2501, ImportStep{"step/z.step"}));
  EXPECT_EQ(recipe_file_names(r),
            (std::vector<std::string>{"step/z.step", "stl/0.stl", "stl/1.stl", "stl/2.stl"}));
  EXPECT_EQ(recipe_file_names(r), recipe_collect_refs(r).files);
}

TEST(Collect, ANestedCollectionLeavesTheOuterListsAlone) {
  // The empty result shows that no collector was in place before this one.
  ASSERT_FALSE(refs_swap_collector(CollectedRefs{}).has_value());
  refs_note_string("outer");
  // The inner collection uses the same slot, so it has to set the outer collector aside and put it
  // back. Otherwise `outer 2` would not join `outer` below.
  const CollectedRefs inner = step_kind_collect_refs(Group{{{4, 0}}, {}});
  EXPECT_EQ(inner.body_refs, (std::vector<BodyId>{{4, 0}}));
  refs_note_string("outer 2");
  // Taking the collector out also leaves the slot empty for the tests that follow.
  auto outer = refs_swap_collector(std::nullopt);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->exprs, (std::vector<std::string>{"outer", "outer 2"}));
  EXPECT_TRUE(outer->body_refs.empty());
}

TEST(Rewrite, IdentityGivesTheSamePayloadForEveryKind) {
  for (const auto& s : test::step_samples()) {
    // A callback that returns its input leaves only the writing and reading back of the payload,
    // so a difference means that a field was lost or altered on the way.
    auto r = rewrite_step_kind_exprs(s.kind, [](std::string t) { return t; });
    ASSERT_TRUE(r) << step_kind_tag(s.kind) << ": " << r.error();
    EXPECT_EQ(*r, s.kind) << step_kind_tag(s.kind);
  }
}

TEST(Rewrite, ReplaceOneCountsInReadingOrder) {
  Extrude e;
  e.direction = DirectionTwo{Extent{ExprText{"s2"}}};
  e.extent = Extent{ExprText{"e"}};
  e.taper = "t";
  e.start_offset = "";
  // Write order puts the taper before the start offset; reading order (keys ascending) the
  // other way round.
  EXPECT_EQ(step_kind_collect_refs(e).exprs, (std::vector<std::string>{"s2", "e", "t", ""}));
  const auto read = read_order(e);
  EXPECT_EQ(read, (std::vector<std::string>{"s2", "e", "", "t"}));

  // Index 0 is the extent inside `direction`, which is read before `extent`, so the main extent
  // has to keep its `e`.
  auto first = rewrite_step_kind_exprs(e, replace_nth_expr_callback("x", 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<DirectionTwo>(std::get<Extrude>(*first).direction).second, Extent{ExprText{"x"}});
  EXPECT_EQ(std::get<Extrude>(*first).extent, Extent{ExprText{"e"}});
  // The empty start offset counts: index 3 is the taper.
  auto fourth = rewrite_step_kind_exprs(e, replace_nth_expr_callback("1 deg", 3));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(std::get<Extrude>(*fourth).taper.text, "1 deg");
  EXPECT_EQ(std::get<Extrude>(*fourth).start_offset.text, "");
  // There are four expressions, with indices 0 to 3. Index 4 matches none, which gives the payload
  // back unchanged and is not an error.
  auto beyond = rewrite_step_kind_exprs(e, replace_nth_expr_callback("x", read.size()));
  ASSERT_TRUE(beyond);
  EXPECT_EQ(*beyond, StepKind{e});
}

TEST(Rewrite, CoilAngleIsReadBeforeItsDiameter) {
  Coil c;
  c.diameter = "d";
  c.angle = "w";
  c.revolutions = "5";
  c.height = "h";
  c.pitch = "p";
  c.size = "s";
  c.center = {"cx", "cy"};
  const auto written = step_kind_collect_refs(c).exprs;
  EXPECT_LT(std::find(written.begin(), written.end(), "d"), std::find(written.begin(), written.end(), "w"));
  // The fields are read alphabetically: angle, center, diameter, height, pitch, revolutions, size.
  EXPECT_EQ(read_order(c), (std::vector<std::string>{"w", "cx", "cy", "d", "h", "p", "5", "s"}));
  auto first = rewrite_step_kind_exprs(c, replace_nth_expr_callback("45 deg", 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<Coil>(*first).angle.text, "45 deg");
  EXPECT_EQ(std::get<Coil>(*first).diameter.text, "d");
}

TEST(Rewrite, ListingNumbersTheTextsAndPutsPlaceholders) {
  const StepKind sketch = Sketch{PlaneRef{PlaneExplicit{{"ox", "oy", "oz"}, {"nx", "ny", "nz"}}},
                                 {SketchDim{"d", Unit::mm, "dim"}},
                                 SketchJson{}};
  auto list = std::make_shared<std::vector<std::string>>();
  auto r = rewrite_step_kind_exprs(sketch, collect_exprs_callback(list));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*list, (std::vector<std::string>{"dim", "nx", "ny", "nz", "ox", "oy", "oz"}));
  const auto& sk = std::get<Sketch>(*r);
  // A placeholder is the byte 1 followed by the text's index. The literal is split because a hex
  // escape takes in every hex digit after it, so `\x010` would be a single character.
  EXPECT_EQ(sk.dims[0].expr.text, "\x01"
                                  "0");
  const auto& ex = std::get<PlaneExplicit>(sk.plane);
  EXPECT_EQ(ex.normal[0].text, "\x01"
                               "1");
  EXPECT_EQ(ex.origin[2].text, "\x01"
                               "6");
  // The list holds 7 texts, and 11 more make 18, the index of the next one. A new callback on the
  // same list thus counts on from its length instead of starting at 0.
  for (int i = 0; i < 11; ++i)
    list->push_back("x");
  auto cb = collect_exprs_callback(list);
  EXPECT_EQ(cb("y"), "\x01"
                     "18");
  EXPECT_EQ(list->back(), "y");
}

TEST(Rewrite, PlaneOffsetDistanceIsNumberedBeforeItsPlane) {
  const StepKind plane =
      ConstructPlane{PlaneOffset{PlaneRef{PlaneExplicit{{"ox", "oy", "oz"}, {"nx", "ny", "nz"}}}, "dist"}};
  EXPECT_EQ(read_order(plane), (std::vector<std::string>{"dist", "nx", "ny", "nz", "ox", "oy", "oz"}));
}

TEST(Rewrite, CanvasImageIsAFileNotAnExpression) {
  const StepKind canvas =
      Canvas{PlaneRef{OriginPlane::xy}, "img/c.png", "foto.png", {"a", "b"}, "r", "w", 1.0, false, false};
  const auto refs = step_kind_collect_refs(canvas);
  EXPECT_EQ(refs.files, (std::vector<std::string>{"img/c.png"}));
  const auto seen = read_order(canvas);
  // Neither `img/c.png` nor `foto.png` may turn up here, or a callback that renames a parameter
  // could alter them.
  EXPECT_EQ(seen, (std::vector<std::string>{"r", "a", "b", "w"}));
}

TEST(Rewrite, RenamingAParameterTouchesOnlyWholeIdentifiers) {
  // `p` stands alone in some texts and inside `p2`, `px` and `pp` in others. Plain text
  // replacement would turn `p2 + px` into `x2 + xx`.
  Sketch sk{PlaneRef{OriginPlane::xy},
            {SketchDim{"d1", Unit::mm, "p * 2"}, SketchDim{"d2", Unit::mm, "p2 + px"}},
            SketchJson{nlohmann::json{{"expr", "p"}}}};
  Extrude e;
  e.extent = Extent{ExprText{"p+1"}};
  e.taper = "sin(p)";
  e.start_offset = "pp";
  const std::vector<Step> steps = {step_of(1, sk), step_of(2, e)};
  std::vector<StepKind> out;
  for (const auto& s : steps) {
    auto r = rewrite_step_exprs(s, rename_ident_callback("p", "x"));
    ASSERT_TRUE(r) << r.error();
    out.push_back(*r);
  }
  const auto& sk2 = std::get<Sketch>(out[0]);
  EXPECT_EQ(sk2.dims[0].expr.text, "x * 2");
  EXPECT_EQ(sk2.dims[1].expr.text, "p2 + px");
  EXPECT_EQ(sk2.dims[0].name, "d1");
  EXPECT_EQ(sk2.data, sk.data); // the drawing is never rewritten
  const auto& e2 = std::get<Extrude>(out[1]);
  EXPECT_EQ(e2.extent, Extent{ExprText{"x+1"}});
  EXPECT_EQ(e2.taper.text, "sin(x)");
  EXPECT_EQ(e2.start_offset.text, "pp");
  EXPECT_EQ(steps[1].kind, StepKind{e}); // the step itself is not changed
}

TEST(Rewrite, TheEarlierCallbackIsPutBack) {
  ASSERT_FALSE(refs_set_hook([](std::string t) { return t + "!"; }).has_value());
  Extrude e;
  e.extent = Extent{ExprText{"5"}};
  // The rewrite puts its own callback in the slot for the duration of the call. The outer one is
  // not chained to it, so the result is `7` and not `7!`.
  auto r = rewrite_step_kind_exprs(e, [](std::string) { return std::string("7"); });
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Extrude>(*r).extent, Extent{ExprText{"7"}});
  EXPECT_EQ(refs_hook_string("a"), "a!");
  // Also when the read-back fails (or, once every reader is in place, succeeds).
  (void)rewrite_step_kind_exprs(Coil{}, [](std::string t) { return t; });
  EXPECT_EQ(refs_hook_string("a"), "a!");
  (void)refs_set_hook(std::nullopt);
  // With no callback set, a text passes through unchanged.
  EXPECT_EQ(refs_hook_string("a"), "a");
}

TEST(Rewrite, PluginParameterByExactName) {
  const PluginStep p{
      "gear", "1.0", {PluginParam{"teeth", "12"}, PluginParam{"teeth", "14"}, PluginParam{"m", "2"}}};
  // When a name repeats, the first entry wins, so `teeth` gives 12 and not 14.
  EXPECT_EQ(plugin_param_expr(p, "teeth"), std::optional<ExprText>{"12"});
  EXPECT_EQ(plugin_param_expr(p, "m"), std::optional<ExprText>{"2"});
  EXPECT_EQ(plugin_param_expr(p, "Teeth"), std::nullopt);
  EXPECT_EQ(plugin_param_expr(p, "tee"), std::nullopt);
}

} // namespace
} // namespace kovra::doc
