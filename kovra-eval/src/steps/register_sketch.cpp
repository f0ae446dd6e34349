/*
 * Connects sketch and extrude to the dispatch table through two adapters. Each unpacks its payload
 * from the StepKind; extrude is also handed the tolerance from the environment, which a sketch
 * does not need.
 */
#include "kovra-eval/src/steps/extrude.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/sketch.hpp"

namespace kovra::eval::steps {

namespace {

StepOutcome sketch_routine(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_sketch_step(ctx, std::get<doc::Sketch>(kind));
}

StepOutcome extrude_routine(const StepEnv& env, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_extrude_step(env.tolerance, ctx, std::get<doc::Extrude>(kind));
}

} // namespace

void register_sketch_steps(StepRoutines& table) {
  table[kind_slot<doc::Sketch>()] = &sketch_routine;
  table[kind_slot<doc::Extrude>()] = &extrude_routine;
}

} // namespace kovra::eval::steps
