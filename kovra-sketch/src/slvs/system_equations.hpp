#pragma once

// The equations of a SolveSpace system written out as our own residuals. The library's C
// interface reports neither its Jacobian, nor which unknowns are free, nor a redundant but
// consistent system, so the analyses of a solve evaluate the equations themselves: one residual
// per equation a library constraint stands for (mm for lengths, sines and cosines for angle
// terms), the arcs' own end-on-circle condition, the groups of unknowns that equations tie
// together, and the exact Jacobian of a group (forward-mode derivatives, no differences).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kovra-sketch/src/slvs/rank_analysis.hpp"
#include "kovra-sketch/src/slvs/slvs_api.hpp"
#include "kovra-sketch/src/slvs/system_builder.hpp"

namespace kovra::sketch {

// Residuals within this are taken as met.
inline constexpr double kResidualTolerance = 1e-6;

// The signed residuals of one library constraint at the parameter values `p`, appended to `out`;
// `initial` gives the positions that held points keep. False for a constraint type the
// translation never produces, or a projection on a degenerate line.
bool constraint_residuals(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                          const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                          std::vector<double>& out);

// The end of an arc lies on the circle through its start.
[[nodiscard]] double arc_residual(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                                  const Slvs_Entity& arc);

// The residuals as the library writes its equations, where that differs from the forms above by
// more than a constant factor: a point on a line is the point a + t·(b − a) of the line over an
// extra unknown t (`line_param`, a parameter of `p` past the system's own), two rows; parallel
// lines, both rows of a symmetry and the tangencies of arcs are unnormalised cross and dot
// products. The zeros are the same, but a Newton step of least norm
// through an under-constrained system follows the forms, so our own solve uses these to land
// where the library lands. Other constraints are written as above.
struct LibraryForm {
  Slvs_hParam line_param = 0;
};
bool library_residuals(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                       const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                       const LibraryForm& form, std::vector<double>& out);

// The derivatives of those residuals along one unknown: every parameter whose entry in `marks`
// (per parameter, handle - 1) is `seed` moves at rate 1, the others stay.
bool library_residuals_along(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                             const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                             const LibraryForm& form, const std::vector<std::uint32_t>& marks,
                             std::uint32_t seed, std::vector<double>& derivatives);
// The derivative of an arc's own residual along one unknown, as above.
[[nodiscard]] double arc_residual_along(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                                        const Slvs_Entity& arc, const std::vector<std::uint32_t>& marks,
                                        std::uint32_t seed);

// The sketch-group parameters a constraint's geometry reads, ascending.
[[nodiscard]] std::vector<Slvs_hParam> constraint_unknowns(const SystemBuilder& b, const Slvs_Constraint& c);
[[nodiscard]] std::vector<Slvs_hParam> arc_unknowns(const SystemBuilder& b, const Slvs_Entity& arc);

// Whether the arcs of the sketch group carry an equation of their own.
[[nodiscard]] inline bool is_sketch_arc(const Slvs_Entity& e) {
  return e.type == SLVS_E_ARC_OF_CIRCLE && e.group == kSketchGroup;
}

// Unknowns (parameters of the sketch group) tied together by equations, with those equations.
struct EquationGroup {
  std::vector<Slvs_hParam> params;      // ascending
  std::vector<Slvs_hEntity> arcs;       // arcs whose own equation ties these unknowns
  std::vector<std::size_t> constraints; // indices into the system's constraints, ascending
};

struct EquationGroups {
  // Ordered by their smallest parameter; an unknown that no equation involves is a group alone.
  std::vector<EquationGroup> groups;
  // Per parameter (handle - 1): its group, or `kNoGroup` for a constant.
  std::vector<std::size_t> group_of_param;
  // Per constraint: the unknowns it involves, ascending; its group is theirs (none when empty).
  std::vector<std::vector<Slvs_hParam>> touched;
  static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

  [[nodiscard]] std::size_t group_of_constraint(std::size_t i) const {
    return touched[i].empty() ? kNoGroup : group_of_param[touched[i].front() - 1];
  }
};

[[nodiscard]] EquationGroups equation_groups(const SystemBuilder& b);

// The Jacobian of one group's equations at `p`: rows are the arcs' own equations, then every
// equation of the group's constraints in constraint order; columns are the group's parameters in
// ascending order. `row_constraint` holds the constraint index of each row, `kArcRow` for an
// arc's. Nothing when a constraint of the group cannot be evaluated.
struct GroupJacobian {
  SparseMatrixData matrix;
  std::vector<std::size_t> row_constraint;
  static constexpr std::size_t kArcRow = static_cast<std::size_t>(-1);
};

[[nodiscard]] std::optional<GroupJacobian>
group_jacobian(const SystemBuilder& b, const EquationGroups& groups, const EquationGroup& group,
               const std::vector<Slvs_Param>& p, const std::vector<Slvs_Param>& initial);

} // namespace kovra::sketch
