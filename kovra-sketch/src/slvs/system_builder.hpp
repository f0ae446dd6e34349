#pragma once

// The SolveSpace system of one solve: a fixed frame (group 1), the sketch geometry (group 2) and
// the translation of each solver constraint into library constraints. Handles are 1-based
// positions in their lists, so constraint handle h names entry h of `sources`.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kovra-sketch/src/slvs/slvs_api.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

namespace kovra::sketch {

inline constexpr Slvs_hGroup kFrameGroup = 1;
inline constexpr Slvs_hGroup kSketchGroup = 2;

struct SystemBuilder {
  std::vector<Slvs_Param> params;
  std::vector<Slvs_Entity> entities;
  std::vector<Slvs_Constraint> constraints;
  std::vector<ConstraintId> sources; // one per library constraint
  const SolvedSketch* sketch = nullptr;
  std::map<EntityId, Slvs_hEntity> handles; // points, lines, circles, arcs and the origin
  std::map<EntityId, std::pair<Slvs_hParam, Slvs_hParam>> point_params;
  std::map<EntityId, Slvs_hParam> radius_params;
  std::set<EntityId> fixed; // points already held in this solve
  Slvs_hEntity workplane = 0;
  Slvs_hEntity normal = 0;
  Slvs_hEntity x_axis = 0;
  Slvs_hEntity y_axis = 0;
  // Constants 0 and 1 (group 1) shared by the guide lines of axis distances; 0 until needed.
  Slvs_hParam guide_zero = 0;
  Slvs_hParam guide_one = 0;
};

// The frame, then every point and curve of the sketch (no constraints yet).
[[nodiscard]] SystemBuilder system_builder_new(const SolvedSketch& sketch);

// Checks that the constraint's operands exist, translates it and, when it is refused, removes
// everything it appended. Returns the refusal message.
std::optional<std::string> system_builder_add(SystemBuilder& b, ConstraintId id, const SolverConstraint& c);

// The whole system: `system_builder_new`, then every constraint in id order; refusals are
// collected in `errors`.
[[nodiscard]] SystemBuilder build_system(const SolvedSketch& sketch, std::vector<ConstraintError>& errors);

// Translation of one constraint, without the operand check or the rollback.
std::optional<std::string> translate_constraint(SystemBuilder& b, ConstraintId id, const SolverConstraint& c);

// Building blocks.
[[nodiscard]] Slvs_hEntity slvs_handle(const SystemBuilder& b, EntityId id);
void slvs_push_constraint(SystemBuilder& b, ConstraintId source, int type, double val_a, Slvs_hEntity pt_a,
                          Slvs_hEntity pt_b, Slvs_hEntity entity_a, Slvs_hEntity entity_b, int other = 0,
                          int other2 = 0);
Slvs_hEntity slvs_add_point_2d(SystemBuilder& b, Slvs_hGroup group, double x, double y);
Slvs_hEntity slvs_add_line_2d(SystemBuilder& b, Slvs_hGroup group, Slvs_hEntity p0, Slvs_hEntity p1);
void slvs_fix_point(SystemBuilder& b, ConstraintId source, EntityId id);
[[nodiscard]] std::optional<EntityId> solved_centre_of(const SolvedSketch& s, EntityId id);
[[nodiscard]] double solved_radius_of(const SolvedSketch& s, EntityId id);
[[nodiscard]] std::pair<EntityId, EntityId> solved_line_ends(const SolvedSketch& s, EntityId id);

} // namespace kovra::sketch
