#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/sketch.hpp"

namespace kovra::eval::steps {

namespace {

StepOutcome sketch_routine(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return eval_sketch_step(ctx, std::get<doc::Sketch>(kind));
}

} // namespace

void register_sketch_steps(StepRoutines& table) {
  table[kind_slot<doc::Sketch>()] = &sketch_routine;
}

} // namespace kovra::eval::steps
