/*
 * Fills the slots of the construction geometry and the canvas. Their evaluators take only the
 * context and their own payload, so a small adapter unpacks the payload first.
 */
#include "kovra-eval/src/steps/canvas.hpp"
#include "kovra-eval/src/steps/construct.hpp"
#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval::steps {
namespace {

// Eval is a template argument, so each instance is a plain function that fits the table.
template <class T, StepOutcome (*Eval)(const doc::EvalContext&, const T&)>
StepOutcome routine(const StepEnv&, const doc::EvalContext& ctx, const doc::StepKind& kind) {
  return Eval(ctx, std::get<T>(kind));
}

} // namespace

void register_construct_steps(StepRoutines& table) {
  table[kind_slot<doc::ConstructPlane>()] = &routine<doc::ConstructPlane, &eval_construct_plane>;
  table[kind_slot<doc::ConstructAxis>()] = &routine<doc::ConstructAxis, &eval_construct_axis>;
  table[kind_slot<doc::ConstructPoint>()] = &routine<doc::ConstructPoint, &eval_construct_point>;
  table[kind_slot<doc::Canvas>()] = &routine<doc::Canvas, &eval_canvas_step>;
}

} // namespace kovra::eval::steps
