/*
 * Connects the primitive, combine, delete, import, revolve and hole payloads to their step
 * routines. Slots are found from the payload type at compile time, so the order of the assignments
 * carries no meaning and reordering the StepKind alternatives needs no change here.
 */
#include "kovra-eval/src/steps/combine.hpp"
#include "kovra-eval/src/steps/hole.hpp"
#include "kovra-eval/src/steps/import.hpp"
#include "kovra-eval/src/steps/primitive.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/revolve.hpp"

namespace kovra::eval::steps {

void register_body_steps(StepRoutines& table) {
  table[kind_slot<doc::Primitive>()] = &eval_primitive_step;
  table[kind_slot<doc::Combine>()] = &eval_combine_step;
  table[kind_slot<doc::DeleteBodies>()] = &eval_delete_step;
  table[kind_slot<doc::ImportStl>()] = &eval_import_stl_step;
  table[kind_slot<doc::ImportStep>()] = &eval_import_step_step;
  table[kind_slot<doc::Import3mf>()] = &eval_import_3mf_step;
  table[kind_slot<doc::Revolve>()] = &eval_revolve_kind;
  table[kind_slot<doc::Hole>()] = &eval_hole_step;
}

} // namespace kovra::eval::steps
