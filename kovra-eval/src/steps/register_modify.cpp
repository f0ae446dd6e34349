#include "kovra-eval/src/steps/fillet.hpp"
#include "kovra-eval/src/steps/modify.hpp"
#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval::steps {

void register_modify_steps(StepRoutines& table) {
  table[kind_slot<doc::Fillet>()] = &eval_fillet_step;
  table[kind_slot<doc::Chamfer>()] = &eval_chamfer_step;
  table[kind_slot<doc::Thicken>()] = &eval_thicken_step;
  table[kind_slot<doc::Shell>()] = &eval_shell_step;
  table[kind_slot<doc::Scale>()] = &eval_scale_step;
  table[kind_slot<doc::ReplaceFace>()] = &eval_replace_face_step;
}

} // namespace kovra::eval::steps
