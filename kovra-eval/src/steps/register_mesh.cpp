/*
 * Connects the STL cut, region, feature and combine payloads, and the group, to their routines.
 * The routines already have the table's signature, so their addresses are stored directly, without
 * an adapter between.
 */
#include "kovra-eval/src/steps/combine_stl.hpp"
#include "kovra-eval/src/steps/group.hpp"
#include "kovra-eval/src/steps/register.hpp"
#include "kovra-eval/src/steps/stl_cut.hpp"
#include "kovra-eval/src/steps/stl_feature.hpp"
#include "kovra-eval/src/steps/stl_region.hpp"

namespace kovra::eval::steps {

void register_mesh_steps(StepRoutines& table) {
  table[kind_slot<doc::StlCut>()] = &eval_stl_cut;
  table[kind_slot<doc::StlMoveRegion>()] = &eval_stl_move_region;
  table[kind_slot<doc::StlRotateRegion>()] = &eval_stl_rotate_region;
  table[kind_slot<doc::CombineStlSolid>()] = &eval_combine_stl_solid;
  table[kind_slot<doc::StlFeature>()] = &eval_stl_feature;
  table[kind_slot<doc::Group>()] = &eval_group_step;
}

} // namespace kovra::eval::steps
