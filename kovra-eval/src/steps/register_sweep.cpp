/*
 * Connects sweep, thread, rib and web to their routines, each slot being found from its payload
 * type.
 */
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/rib.hpp"
#include "kovra-eval/src/steps/sweep.hpp"
#include "kovra-eval/src/steps/thread.hpp"

namespace kovra::eval::steps {

void register_sweep_steps(StepRoutines& table) {
  table[kind_slot<doc::Sweep>()] = &eval_sweep_kind;
  table[kind_slot<doc::Thread>()] = &eval_thread_kind;
  table[kind_slot<doc::Rib>()] = &eval_rib_kind;
  table[kind_slot<doc::Web>()] = &eval_web_kind;
}

} // namespace kovra::eval::steps
