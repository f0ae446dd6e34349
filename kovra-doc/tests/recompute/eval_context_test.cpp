/*
 * Checks what a step under evaluation can reach: earlier outputs and bodies, expressions over
 * parameters, files, cancellation and warnings. The EvalContext tests each build a Ctx, fill its
 * maps and call the eval_ctx_ or eval_expr_ functions on c.ctx, which sees entries added after it
 * was made. Looking up an output or a body also needs its id in input_steps or input_bodies.
 * Warnings gather in c.ctx.warnings, so the counts checked depend on the order of calls within a
 * test. The last test needs no context and asks a parameter table directly.
 */
#include <gtest/gtest.h>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/tests/document/fake_evaluator.hpp"
#include "kovra-doc/tests/recompute/recipes.hpp"

namespace kovra::doc::test {
namespace {

// One evaluation context over maps the fixture owns.
struct Ctx {
  Step step = make_step(9, box_kind("1"));
  ParamTable params = eval_params_table(recipe_param_inputs(make_recipe({}, {mm_param("w", "20")})));
  std::map<StepId, COutPtr> outputs;
  std::map<BodyId, BodyEntry> bodies;
  FileStore files;
  RecomputeProgress progress;
  // Built from the members above, so it must stay declared after them: members are initialised in
  // declaration order. The progress member is not passed in here; the cancellation test attaches
  // it.
  EvalContext ctx{step, params, outputs, bodies, files, {}, {}, {}, nullptr};

  void add_body(BodyId id, std::string name, std::shared_ptr<const ElementMap> elements = nullptr) {
    CBody b = fake_body(id, std::move(name));
    // Without a map of its own the body keeps the elements fake_body gave it.
    if (elements)
      b.elements = std::move(elements);
    bodies.insert_or_assign(id, BodyEntry{b, id.step, 1});
  }
};

TEST(EvalContext, StepsAndBodiesAreVisibleOnlyWhenThePayloadNamesThem) {
  Ctx c;
  c.outputs[3] = std::make_shared<const COut>();
  c.outputs[5] = std::make_shared<const COut>();
  c.add_body(BodyId{3, 0}, "Díl");
  c.add_body(BodyId{5, 0}, "Díl");
  // The ids cover three cases: 3 exists but is not named, 5 exists and is named, 6 is named but
  // has no output. The bodies repeat this with {3, 0}, {5, 0} and {4, 0}.
  c.ctx.input_steps = {5, 6};
  c.ctx.input_bodies = {BodyId{5, 0}, BodyId{4, 0}};
  EXPECT_EQ(eval_ctx_step_output(c.ctx, 3), nullptr);
  EXPECT_EQ(eval_ctx_step_output(c.ctx, 5), c.outputs[5].get());
  EXPECT_EQ(eval_ctx_step_output(c.ctx, 6), nullptr);
  EXPECT_EQ(eval_ctx_body(c.ctx, BodyId{3, 0}), nullptr);
  EXPECT_NE(eval_ctx_body(c.ctx, BodyId{5, 0}), nullptr);
  // Named but consumed earlier: gone, and resolving on it says so.
  EXPECT_EQ(eval_ctx_body(c.ctx, BodyId{4, 0}), nullptr);
  const TopoRef r{BodyId{4, 0}, ElemName{FaceName{OriginId{4}, "side", {}, 0}}, std::nullopt};
  EXPECT_FALSE(eval_ctx_resolve_topo_ref(c.ctx, r));
  // Exactly one warning also shows that the plain lookups above, which returned null, added none.
  // The text counts bodies from one, so index 0 reads as "těleso 1".
  ASSERT_EQ(c.ctx.warnings.size(), 1u);
  EXPECT_EQ(c.ctx.warnings[0],
            "ztracený odkaz: těleso 1 z kroku 4 neexistuje (" + elem_name_display(r.name) + ")");
}

// The expected number is one more than the larger of the body count and the highest number read
// from a name. Names 1 and 7 give 8; three bodies with no number above 2 give 4; "Teleso12",
// without the háček, still counts and gives 13. No input_bodies are set, so the scan does not
// depend on them.
TEST(EvalContext, NextBodyNumber) {
  struct Case {
    std::vector<std::string> names;
    std::uint32_t expected;
  };
  const std::vector<Case> cases{
      {{}, 1},
      {{"Těleso1", "Těleso7"}, 8},
      {{"Díl", "Těleso 2", "Teleso2"}, 4},
      {{"Těleso+3", "Teleso12", "Díl"}, 13},
      {{"Těleso4294967296", "Těleso"}, 3}, // out of range and no digits: not numbers
  };
  for (const Case& k : cases) {
    Ctx c;
    // The index goes into the id so that bodies of one case do not replace each other in the map.
    for (std::size_t i = 0; i < k.names.size(); ++i)
      c.add_body(BodyId{1, static_cast<std::uint32_t>(i)}, k.names[i]);
    EXPECT_EQ(eval_ctx_scan_bodies(c.ctx), k.expected) << k.names.size();
  }
}

TEST(EvalContext, ExpressionWrappers) {
  Ctx c;
  // Lengths come back in millimetres: a bare number is taken as such, "2 cm" becomes 20, and w is
  // the 20 mm parameter of the fixture.
  EXPECT_EQ(eval_expr_length(c.ctx, "20"), 20.0);
  EXPECT_EQ(eval_expr_length(c.ctx, "2 cm"), 20.0);
  EXPECT_EQ(eval_expr_length(c.ctx, "w"), 20.0);
  auto angle = eval_expr_length(c.ctx, "45 deg");
  ASSERT_FALSE(angle);
  EXPECT_TRUE(angle.error().starts_with("Výraz '45 deg': ")) << angle.error();
  EXPECT_EQ(eval_expr_number(c.ctx, "3"), 3.0);
  EXPECT_FALSE(eval_expr_number(c.ctx, "3 mm"));
  // Here the result is in the unit asked for, and a bare number is taken to be in that unit
  // already, so "90" stays 90. Half a radian is 0.5 * 180 / pi, about 28.6479 degrees.
  EXPECT_NEAR(*eval_expr_in_unit(c.ctx, "1 in", Unit::cm), 2.54, 1e-12);
  EXPECT_EQ(eval_expr_in_unit(c.ctx, "90", Unit::deg), 90.0);
  EXPECT_NEAR(*eval_expr_in_unit(c.ctx, "0.5 rad", Unit::deg), 28.6479, 1e-4);
  EXPECT_EQ(eval_expr_length(c.ctx, "x").error(), "Výraz 'x': Neznámý parametr 'x'");
}

TEST(EvalContext, ResolutionWarnings) {
  Ctx c;
  const FaceName side{OriginId{2}, "side", {}, 0};
  auto elements = std::make_shared<ElementMap>();
  elements->faces.push_back(NamedElem{ElemName{side}, std::nullopt});
  c.add_body(BodyId{2, 0}, "Těleso 2", elements);
  c.ctx.input_bodies = {BodyId{2, 0}};

  const TopoRef exact{BodyId{2, 0}, ElemName{side}, std::nullopt};
  EXPECT_EQ(eval_ctx_resolve_topo_ref(c.ctx, exact),
            (ResolvedElem{BodyId{2, 0}, 0, ElemKind::Face, MatchQuality::Exact}));
  // An exact match must stay silent; the count of one further down relies on it.
  EXPECT_TRUE(c.ctx.warnings.empty());

  // Differs from the stored face only in the last field, 1 instead of 0, so the exact match fails
  // and the shared origin decides. The element is still returned, but with a lower quality and a
  // warning.
  const TopoRef by_origin{BodyId{2, 0}, ElemName{FaceName{OriginId{2}, "side", {}, 1}}, std::nullopt};
  auto r = eval_ctx_resolve_topo_ref(c.ctx, by_origin);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->quality, MatchQuality::ByOrigin);
  ASSERT_EQ(c.ctx.warnings.size(), 1u);
  EXPECT_EQ(c.ctx.warnings[0],
            "odkaz nalezen přibližně (podle vzniku): " + elem_name_display(by_origin.name));
}

TEST(EvalContext, CancelFilesAndWarnings) {
  Ctx c;
  // No progress attached means not cancelled, and so does an attached one whose flag has not been
  // set.
  EXPECT_FALSE(eval_ctx_cancelled(c.ctx));
  c.ctx.progress = &c.progress;
  EXPECT_FALSE(eval_ctx_cancelled(c.ctx));
  c.progress.cancel.store(1);
  EXPECT_TRUE(eval_ctx_cancelled(c.ctx));

  c.files["a.stl"] = std::make_shared<const StoredFile>(FileBytes{1, 2, 3});
  auto bytes = eval_ctx_file_bytes(c.ctx, "a.stl");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 3u);
  // File keys are matched with regard to case.
  EXPECT_FALSE(eval_ctx_file_bytes(c.ctx, "A.stl"));

  eval_ctx_add_warning(c.ctx, "první");
  eval_ctx_add_warning_str(c.ctx, "");
  // Warnings keep their order, and an empty one is kept too.
  EXPECT_EQ(c.ctx.warnings, (std::vector<std::string>{"první", ""}));
}

// Separates three outcomes: a value, a known parameter whose expression fails, and an unknown
// name. The value is in the parameter's own unit, so "3 cm" gives 3 and not 30.
TEST(ParamLookups, OwnUnitAndEntries) {
  Recipe r = make_recipe({}, {UserParam{"d", Unit::cm, ExprText{"3 cm"}, {}}, mm_param("zly", "1 +")});
  const ParamTable t = eval_params_table(recipe_param_inputs(r));
  EXPECT_EQ(param_value_in_own_unit(t, "d"), Result<double>(3.0));
  auto bad = param_value_in_own_unit(t, "zly");
  // The outer layer says the parameter exists, the inner one that "1 +" could not be evaluated.
  ASSERT_TRUE(bad);
  EXPECT_FALSE(*bad);
  EXPECT_FALSE(param_value_in_own_unit(t, "nic"));
  ASSERT_NE(param_table_entry(t, "d"), nullptr);
  EXPECT_EQ(param_table_entry(t, "nic"), nullptr);
}

} // namespace
} // namespace kovra::doc::test
