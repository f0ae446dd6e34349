/*
 * Connects the steps that rework existing bodies, from fillet to draft, to their routines. A
 * payload type that is no StepKind alternative would make kind_slot return the number of
 * alternatives, which is no alternative's index, so each type named here must be in that variant.
 */
#include "kovra-eval/src/steps/draft.hpp"
#include "kovra-eval/src/steps/fillet.hpp"
#include "kovra-eval/src/steps/modify.hpp"
#include "kovra-eval/src/steps/offset_face.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/split.hpp"

namespace kovra::eval::steps {

void register_modify_steps(StepRoutines& table) {
  table[kind_slot<doc::Fillet>()] = &eval_fillet_step;
  table[kind_slot<doc::Chamfer>()] = &eval_chamfer_step;
  table[kind_slot<doc::Thicken>()] = &eval_thicken_step;
  table[kind_slot<doc::Shell>()] = &eval_shell_step;
  table[kind_slot<doc::Scale>()] = &eval_scale_step;
  table[kind_slot<doc::ReplaceFace>()] = &eval_replace_face_step;
  table[kind_slot<doc::SplitFace>()] = &eval_split_face_step;
  table[kind_slot<doc::SplitBody>()] = &eval_split_body_step;
  table[kind_slot<doc::OffsetFace>()] = &eval_offset_face_step;
  table[kind_slot<doc::Draft>()] = &eval_draft_step;
}

} // namespace kovra::eval::steps
