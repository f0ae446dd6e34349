/*
 * Connects pattern, mirror, move and copy, and align to their routines; only these four slots are
 * written, and the rest of the table stays as it was.
 */
#include "kovra-eval/src/steps/align.hpp"
#include "kovra-eval/src/steps/mirror.hpp"
#include "kovra-eval/src/steps/move_copy.hpp"
#include "kovra-eval/src/steps/pattern.hpp"
#include "kovra-eval/src/steps/register.hpp"

namespace kovra::eval::steps {

void register_pattern_steps(StepRoutines& table) {
  table[kind_slot<doc::Pattern>()] = &eval_pattern_step;
  table[kind_slot<doc::Mirror>()] = &eval_mirror_step;
  table[kind_slot<doc::MoveCopy>()] = &eval_move_copy_step;
  table[kind_slot<doc::Align>()] = &eval_align_step;
}

} // namespace kovra::eval::steps
