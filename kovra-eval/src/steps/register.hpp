#pragma once

// Each step family fills the dispatch slots of its own kinds, so the families are built and
// changed apart: one registration routine a family, called once when the table is made.
// A family leaves the slots of kinds it does not build untouched.

#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval::steps {

void register_sketch_steps(StepRoutines& table);    // sketch, extrude
void register_construct_steps(StepRoutines& table); // construction plane, axis, point; canvas
void register_body_steps(StepRoutines& table);      // primitive, combine, delete, imports, revolve, hole
void register_modify_steps(
    StepRoutines& table); // fillet, chamfer, thicken, shell, scale, faces, splits, draft
void register_sweep_steps(StepRoutines& table);   // sweep, thread, rib, web
void register_pattern_steps(StepRoutines& table); // pattern, mirror, move and copy, align
void register_shape_steps(StepRoutines& table);   // coil, loft, pipe, emboss
void register_mesh_steps(StepRoutines& table);    // STL cut and region moves, STL feature, combine STL, group
void register_assembly_steps(StepRoutines& table); // stick, joint

// The slot of payload type T among the StepKind alternatives.
template <class T> constexpr std::size_t kind_slot() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = doc::kStepKindCount;
    (void)((std::is_same_v<std::variant_alternative_t<I, doc::StepKind::variant>, T> ? (found = I, true)
                                                                                     : false) ||
           ...);
    return found;
  }
  (std::make_index_sequence<doc::kStepKindCount>{});
}

} // namespace kovra::eval::steps
