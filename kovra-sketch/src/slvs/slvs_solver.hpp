#pragma once

// The SolveSpace implementation of the sketch solver. Every solve builds a fresh system, solves
// group 2 under one process-wide lock (the library keeps global state) and reads the results.
// What the library's C interface does not offer is built here on top of it, from our own
// residuals of the system's equations (see system_equations.hpp):
// - telling a redundant but consistent system from an inconsistent one: when the library reports
//   inconsistency, the constraints are evaluated at the returned positions, and a system whose
//   every constraint holds is `redundant_okay`; when it reports success although substitution
//   swallowed repeated equations (its degrees of freedom exceed unknowns minus equations), the
//   system is `redundant_okay` too; the repeats are named from the rank of the Jacobian;
// - naming every party of a conflict (see `conflicting_constraints`);
// - free parameters, from one rank-revealing factorisation of the Jacobian per group of tied
//   unknowns: a parameter is free when the null space moves it;
// - drags, and solves of large systems, that solve only the groups of unknowns that move: those
//   tied to the dragged points and those not settled at their current values;
// - large systems solved by our own steps, which give what the library gives (own_solve.hpp).

#include <array>
#include <vector>

#include "kovra-sketch/src/slvs/slvs_api.hpp"
#include "kovra-sketch/src/slvs/solved_sketch.hpp"
#include "kovra-sketch/src/slvs/system_builder.hpp"

namespace kovra::sketch {

class SlvsSolver final : public SketchSolver {
public:
  [[nodiscard]] SolveOutcome solve(const SolvedSketch& sketch, const SolveOptions& options) const override;
};

[[nodiscard]] SolveOutcome solve_sketch(const SolvedSketch& sketch, const SolveOptions& options);

// The library's dragged slots for the given ids: the x and y parameters of the first two that are
// points of the system (the origin is not one); the rest 0.
[[nodiscard]] std::array<Slvs_hParam, 4> slvs_dragged_params(const SystemBuilder& b,
                                                             const std::vector<EntityId>& dragged);

// The library's own solve of the system from its parameter values, with nothing of ours around
// it: its result code, degrees of freedom and solved parameters. What our own solve of a large
// system (own_solve.hpp) is held against.
struct LibrarySolve {
  int result = -1;
  int dof = 0;
  std::vector<Slvs_Param> params;
};
[[nodiscard]] LibrarySolve library_solve(const SystemBuilder& b, const std::array<Slvs_hParam, 4>& dragged);

// The status for a library result code.
[[nodiscard]] SolveStatus solve_status_from_result(int result);

// Whether every library constraint of the system (and the arcs' own end-on-circle condition)
// holds for the parameter values `solved`; `initial` gives the positions that held points keep.
[[nodiscard]] bool system_constraints_hold(const SystemBuilder& b, const std::vector<Slvs_Param>& solved,
                                           const std::vector<Slvs_Param>& initial);

// The constraints of an inconsistent system whose removal alone lets it solve: all parties of a
// conflict, where the library names only those its last iterate leaves unsatisfied (often one of
// two contradicting constraints). Only constraints sharing sketch geometry with the `reported`
// ones (ascending) are tried, and none when there are more than `kMaxConflictProbes` of them.
inline constexpr std::size_t kMaxConflictProbes = 64;
[[nodiscard]] std::vector<ConstraintId> conflicting_constraints(const SystemBuilder& b,
                                                                const std::vector<ConstraintId>& reported);

// Counts of the system: parameters solved (group 2), and the equations its constraints and arcs
// stand for.
[[nodiscard]] int unknown_count(const SystemBuilder& b);
[[nodiscard]] int equation_count(const SystemBuilder& b);

// The constraints of a solved, consistent system whose equations the constraints before them
// (and the arcs' own equations) already imply, found by the rank of the Jacobian at the solution,
// one group of tied unknowns at a time; groups over `kMaxRedundancyGroup` constraints are not
// analysed.
inline constexpr std::size_t kMaxRedundancyGroup = 2'500;
[[nodiscard]] std::vector<ConstraintId> redundant_constraints(const SystemBuilder& b,
                                                              const std::vector<Slvs_Param>& solved,
                                                              const std::vector<Slvs_Param>& initial);

// One slot per parameter of the system, 1 when the parameter is free: when the null space of the
// Jacobian of its group's equations at `solved` moves it. Only the parameters of sketch points and
// circle radii are reported; the others read 0. `solved` are the parameter values of a successful
// solve; `dof` its degrees of freedom (none free when 0).
[[nodiscard]] std::vector<int> find_free_parameters(const SystemBuilder& b,
                                                    const std::vector<Slvs_Param>& solved, int dof);

} // namespace kovra::sketch
