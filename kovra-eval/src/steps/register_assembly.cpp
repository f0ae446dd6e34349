/*
 * Puts the stick and joint routines into the dispatch slots of their payload types.
 */
#include "kovra-eval/src/steps/joint.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/stick.hpp"

namespace kovra::eval::steps {

void register_assembly_steps(StepRoutines& table) {
  table[kind_slot<doc::Stick>()] = &eval_stick_step;
  table[kind_slot<doc::Joint>()] = &eval_joint_step;
}

} // namespace kovra::eval::steps
