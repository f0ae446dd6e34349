// The dispatch table over the 45 step kinds. Each step family fills its own slots
// (steps/register.hpp); a slot no family fills answers the temporary "not evaluated yet" text.

#include "kovra-eval/src/lib/dispatch.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kovra-doc/src/plugin_step.hpp"
#include "kovra-eval/src/lib/plugin_host.hpp"
#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval {

namespace {

using doc::EvalContext;
using doc::StepKind;

// evaluate_step indexes a table of kStepKindCount slots by the variant's index, so the two counts
// have to agree.
static_assert(std::variant_size_v<StepKind::variant> == doc::kStepKindCount);

StepOutcome not_built(const StepEnv&, const EvalContext&, const StepKind& kind) {
  return std::unexpected(step_not_evaluated_text(kind));
}

// The fallback pointer is declared outside the branch so that the host it owns outlives the call
// below. std::get throws for another kind, so this routine belongs in the PluginStep slot alone.
StepOutcome plugin_routine(const StepEnv& env, const EvalContext& ctx, const StepKind& kind) {
  std::shared_ptr<PluginHost> fallback;
  PluginHost* host = env.plugins;
  if (!host) {
    fallback = no_plugins_host();
    host = fallback.get();
  }
  return doc::eval_plugin_step(*host, env.tolerance, ctx, std::get<doc::PluginStep>(kind));
}

// The fill has to come first: run later, it would overwrite the registered routines. Slots left
// untouched keep not_built, so no entry is null.
StepRoutines make_table() {
  StepRoutines t;
  t.fill(&not_built);
  t[steps::kind_slot<doc::PluginStep>()] = &plugin_routine;
  steps::register_sketch_steps(t);
  steps::register_construct_steps(t);
  steps::register_body_steps(t);
  steps::register_modify_steps(t);
  steps::register_sweep_steps(t);
  steps::register_pattern_steps(t);
  steps::register_shape_steps(t);
  steps::register_mesh_steps(t);
  steps::register_assembly_steps(t);
  return t;
}

} // namespace

// Built once, on the first call, even when several threads arrive together. The reference stays
// valid until program exit, so evaluators may keep its address.
const StepRoutines& builtin_step_routines() noexcept {
  static const StepRoutines table = make_table();
  return table;
}

StepOutcome evaluate_step(const StepRoutines& routines, const StepEnv& env, const doc::EvalContext& ctx) {
  const StepKind& kind = ctx.step.kind;
  return routines[kind.index()](env, ctx, kind);
}

std::string step_not_evaluated_text(const doc::StepKind& kind) {
  return fmt::format("krok {} se zatím nevyhodnocuje", doc::step_kind_tag(kind));
}

} // namespace kovra::eval
