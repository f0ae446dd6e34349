/*
 * Connects coil, emboss, loft and pipe to the wrappers that take a whole StepKind, which is the
 * form the table calls.
 */
#include "kovra-eval/src/steps/coil.hpp"
#include "kovra-eval/src/steps/emboss.hpp"
#include "kovra-eval/src/steps/loft.hpp"
#include "kovra-eval/src/steps/pipe.hpp"
#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval::steps {

void register_shape_steps(StepRoutines& table) {
  table[kind_slot<doc::Coil>()] = &eval_coil_kind;
  table[kind_slot<doc::Emboss>()] = &eval_emboss_kind;
  table[kind_slot<doc::Loft>()] = &eval_loft_kind;
  table[kind_slot<doc::Pipe>()] = &eval_pipe_kind;
}

} // namespace kovra::eval::steps
