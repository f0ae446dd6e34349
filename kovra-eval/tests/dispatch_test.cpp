// The dispatch: every kind reaches the routine of its own slot, the kinds without a routine
// answer the temporary text, and the plugin kind reaches the plugin host.

#include "kovra-eval/src/lib/dispatch.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/evaluator.hpp"
#include "kovra-eval/tests/eval_fixture.hpp"

namespace kovra::eval {
namespace {

using test::kind_at;
using test::StepUnderTest;

std::vector<std::pair<std::size_t, std::size_t>> g_reached; // (slot, payload kind)

template <std::size_t I>
StepOutcome recording(const StepEnv&, const doc::EvalContext&, const doc::StepKind& k) {
  g_reached.emplace_back(I, k.index());
  return std::make_shared<const doc::COut>();
}

StepRoutines recording_table() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return StepRoutines{&recording<I>...};
  }
  (std::make_index_sequence<doc::kStepKindCount>{});
}

TEST(Dispatch, EveryKindReachesTheRoutineOfItsSlot) {
  const StepRoutines table = recording_table();
  g_reached.clear();
  for (std::size_t k = 0; k < doc::kStepKindCount; ++k) {
    StepUnderTest s(kind_at(k));
    ASSERT_TRUE(evaluate_step(table, StepEnv{}, s.ctx()).has_value());
  }
  ASSERT_EQ(g_reached.size(), doc::kStepKindCount);
  for (std::size_t k = 0; k < doc::kStepKindCount; ++k)
    EXPECT_EQ(g_reached[k], std::make_pair(k, k));
}

// The kinds whose routine is not built yet. This list only shrinks: each kind leaves it when its
// step lands, and it is empty once every kind evaluates.
TEST(Dispatch, KindsThatAreNotEvaluatedYet) {
  std::vector<std::string> pending;
  for (std::size_t k = 0; k < doc::kStepKindCount; ++k) {
    StepUnderTest s(kind_at(k));
    const auto result = evaluate_step(builtin_step_routines(), StepEnv{}, s.ctx());
    const std::string tag(doc::step_kind_tag(s.step.kind));
    if (!result && result.error() == "krok " + tag + " se zatím nevyhodnocuje")
      pending.push_back(tag);
  }
  // One group a step family, so the families leave it apart. Sorted before comparing.
  // clang-format off
  std::vector<std::string> expected{
      // sketch, extrude
      // bodies: primitives, combine, delete, imports, revolve, hole
      // modifications
      // sweep, thread, rib, web
      // pattern, mirror, move, align
      // coil, loft, pipe, emboss
      // mesh steps
      // assembly
  };
  // clang-format on
  std::ranges::sort(expected);
  std::ranges::sort(pending);
  EXPECT_EQ(pending, expected);
}

TEST(Dispatch, PluginStepReachesThePluginHostWithoutItsPlugin) {
  StepUnderTest s(doc::PluginStep{"ozubeni", "1.0.0", {}});
  auto ev = make_step_evaluator(0.05);
  const auto ctx = s.ctx();
  const auto result = doc::evaluator_evaluate(*ev, ctx);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE((*result)->bodies.empty());
  EXPECT_THAT(ctx.warnings,
              ::testing::ElementsAre(::testing::HasSubstr("plugin 'ozubeni' není nainstalovaný")));
}

} // namespace
} // namespace kovra::eval
