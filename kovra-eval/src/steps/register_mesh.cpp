#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/stl_cut.hpp"

namespace kovra::eval::steps {

void register_mesh_steps(StepRoutines& table) {
  table[kind_slot<doc::StlCut>()] = &eval_stl_cut;
}

} // namespace kovra::eval::steps
