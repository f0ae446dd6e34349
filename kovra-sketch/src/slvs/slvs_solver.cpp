#include "kovra-sketch/src/slvs/slvs_solver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>

#include "kovra-sketch/src/slvs/own_solve.hpp"
#include "kovra-sketch/src/slvs/rank_analysis.hpp"
#include "kovra-sketch/src/slvs/system_equations.hpp"

namespace kovra::sketch {

namespace {

// The library keeps global state: every call in the process goes through this lock. A solve that
// fails leaves nothing behind that the next one would have to repair.
std::mutex& library_lock() {
  static std::mutex m;
  return m;
}

struct LibraryRun {
  int result = -1;
  int dof = 0;
  std::vector<Slvs_hConstraint> failed;
};

// Solves group 2 of the lists; `params` receive the library's values.
LibraryRun run_library(std::vector<Slvs_Param>& params, std::vector<Slvs_Entity>& entities,
                       std::vector<Slvs_Constraint>& constraints, const std::array<Slvs_hParam, 4>& dragged,
                       bool calculate_faileds) {
  LibraryRun run;
  run.failed.assign(std::max<std::size_t>(constraints.size(), 1), 0);
  Slvs_System sys{};
  sys.param = params.data();
  sys.params = static_cast<int>(params.size());
  sys.entity = entities.data();
  sys.entities = static_cast<int>(entities.size());
  sys.constraint = constraints.data();
  sys.constraints = static_cast<int>(constraints.size());
  std::copy(dragged.begin(), dragged.end(), sys.dragged);
  sys.calculateFaileds = calculate_faileds ? 1 : 0;
  sys.failed = run.failed.data();
  sys.faileds = static_cast<int>(run.failed.size());
  sys.dof = 0;
  sys.result = -1;
  {
    std::lock_guard lock(library_lock());
    Slvs_Solve(&sys, kSketchGroup);
  }
  run.result = sys.result;
  run.dof = sys.dof;
  const std::size_t n = std::min(run.failed.size(), static_cast<std::size_t>(std::max(sys.faileds, 0)));
  run.failed.resize(n);
  return run;
}

// Solves group 2 of a system: a large one by our own steps when they give the library's success,
// everything else by the library. `params` receive the solved values.
LibraryRun solve_system(const SystemBuilder& sys, const std::array<Slvs_hParam, 4>& dragged,
                        bool calculate_faileds, std::vector<Slvs_Param>& params) {
  if (unknown_count(sys) >= kOwnSolveMinUnknowns) {
    if (auto own = own_solve(sys, dragged)) {
      params = std::move(own->params);
      return LibraryRun{SLVS_RESULT_OKAY, own->dof, {}};
    }
  }
  params = sys.params;
  std::vector<Slvs_Entity> entities = sys.entities;
  std::vector<Slvs_Constraint> constraints = sys.constraints;
  return run_library(params, entities, constraints, dragged, calculate_faileds);
}

bool solves_consistently_from(const SystemBuilder& b, const std::vector<Slvs_Param>& start) {
  std::vector<Slvs_Param> params = start;
  std::vector<Slvs_Entity> entities = b.entities;
  std::vector<Slvs_Constraint> constraints = b.constraints;
  const LibraryRun run = run_library(params, entities, constraints, {}, false);
  return run.result == SLVS_RESULT_OKAY ||
         (run.result == SLVS_RESULT_INCONSISTENT && system_constraints_hold(b, params, start));
}

// The unknowns moved a little off their values, each by its own amount, except those of points
// held where they are: a start exactly at right angles (a line that was vertical and must now be
// horizontal) leaves the library's Newton steps without a direction.
std::vector<Slvs_Param> nudged_params(const SystemBuilder& b) {
  std::set<Slvs_hParam> held;
  for (const Slvs_Constraint& c : b.constraints) {
    if (c.type == SLVS_C_WHERE_DRAGGED && c.ptA != 0 && c.ptA <= b.entities.size()) {
      for (Slvs_hParam h : b.entities[c.ptA - 1].param) {
        if (h != 0)
          held.insert(h);
      }
    }
  }
  std::vector<Slvs_Param> out = b.params;
  for (Slvs_Param& p : out) {
    if (p.group == kSketchGroup && !held.contains(p.h)) {
      const double step = static_cast<double>(p.h % 5 + 1) * (p.h % 2 == 0 ? 1.0 : -1.0);
      p.val += 1e-3 * step * (1.0 + std::abs(p.val));
    }
  }
  return out;
}

// Whether the lists solve, redundantly or not, from their parameter values, or from a start
// nudged off them.
bool solves_consistently(const SystemBuilder& b) {
  return solves_consistently_from(b, b.params) || solves_consistently_from(b, nudged_params(b));
}

// Sketch-side constraints sharing unknowns with the reported ones, directly or through other
// equations, in id order.
std::vector<ConstraintId> connected_sources(const SystemBuilder& b,
                                            const std::vector<ConstraintId>& reported) {
  const EquationGroups groups = equation_groups(b);
  std::set<std::size_t> touched_groups;
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (std::binary_search(reported.begin(), reported.end(), b.sources[i])) {
      touched_groups.insert(groups.group_of_constraint(i));
    }
  }
  touched_groups.erase(EquationGroups::kNoGroup);
  std::set<ConstraintId> out;
  for (std::size_t g : touched_groups) {
    for (std::size_t i : groups.groups[g].constraints) {
      out.insert(b.sources[i]);
    }
  }
  return {out.begin(), out.end()};
}

// Whether every equation of a group holds at `p`.
bool group_holds(const SystemBuilder& b, const EquationGroup& group, const std::vector<Slvs_Param>& p,
                 const std::vector<Slvs_Param>& initial) {
  for (Slvs_hEntity h : group.arcs) {
    if (!(std::abs(arc_residual(b, p, b.entities.at(h - 1))) <= kResidualTolerance)) {
      return false;
    }
  }
  std::vector<double> r;
  for (std::size_t i : group.constraints) {
    r.clear();
    if (!constraint_residuals(b, p, initial, b.constraints[i], r)) {
      return false;
    }
    for (double v : r) {
      if (!(std::abs(v) <= kResidualTolerance)) {
        return false;
      }
    }
  }
  return true;
}

// A solve moves only the groups of unknowns it has to: those tied to the dragged points, and
// those not settled yet (an equation unmet at their current values, or equations of lower rank
// than their count). Every other group is held as constants. That gives what the whole solve
// gives: the groups share no unknown, so the library's steps, its rank tests and its search for
// the constraints to blame split along them, and on a settled group it takes no step and finds
// nothing to blame; it counts the group's freedom, its unknowns less the rank of its equations.
// The work is then that of the moving part.
struct SolvePart {
  SystemBuilder system; // the whole system's lists, settled groups held, their constraints left out
  int held_dof = 0;
};

// Whether the group's equations are met at the system's values and independent; adds the group's
// freedom to `dof` when they are.
bool settled(const SystemBuilder& b, const EquationGroups& groups, const EquationGroup& group, int& dof) {
  if (!group.constraints.empty() || !group.arcs.empty()) {
    if (!group_holds(b, group, b.params, b.params)) {
      return false;
    }
    const auto jacobian = group_jacobian(b, groups, group, b.params, b.params);
    if (!jacobian) {
      return false;
    }
    const NullSpaceReport rank = null_space_columns(jacobian->matrix, false);
    if (!rank.complete || rank.rank != jacobian->matrix.rows) {
      return false;
    }
    dof -= static_cast<int>(rank.rank);
  }
  dof += static_cast<int>(group.params.size());
  return true;
}

// Nothing when every group moves.
std::optional<SolvePart> solve_part(const SystemBuilder& b, const std::array<Slvs_hParam, 4>& dragged) {
  const EquationGroups groups = equation_groups(b);
  std::vector<char> moving(groups.groups.size(), 0);
  for (Slvs_hParam h : dragged) {
    if (h != 0 && groups.group_of_param[h - 1] != EquationGroups::kNoGroup) {
      moving[groups.group_of_param[h - 1]] = 1;
    }
  }
  SolvePart part;
  bool any_held = false;
  for (std::size_t g = 0; g < groups.groups.size(); ++g) {
    if (moving[g] == 0) {
      const bool held = settled(b, groups, groups.groups[g], part.held_dof);
      moving[g] = held ? 0 : 1;
      any_held = any_held || held;
    }
  }
  if (!any_held) {
    return std::nullopt;
  }
  SystemBuilder& s = part.system;
  s.workplane = b.workplane;
  s.params = b.params;
  for (Slvs_Param& q : s.params) {
    if (q.group == kSketchGroup && moving[groups.group_of_param[q.h - 1]] == 0) {
      q.group = kFrameGroup;
    }
  }
  s.entities = b.entities;
  for (std::size_t g = 0; g < groups.groups.size(); ++g) {
    if (moving[g] != 0) {
      continue;
    }
    for (Slvs_hEntity h : groups.groups[g].arcs) {
      s.entities[h - 1].group = kFrameGroup; // a held arc writes no equation over constants
    }
  }
  // Constraints keep their handles, so that the library's failed list maps as the whole one does.
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    const std::size_t g = groups.group_of_constraint(i);
    if (g == EquationGroups::kNoGroup || moving[g] != 0) {
      s.constraints.push_back(b.constraints[i]);
      s.sources.push_back(b.sources[i]);
    }
  }
  return part;
}

} // namespace

std::vector<ConstraintId> conflicting_constraints(const SystemBuilder& b,
                                                  const std::vector<ConstraintId>& reported) {
  std::vector<ConstraintId> out;
  const std::vector<ConstraintId> candidates = connected_sources(b, reported);
  if (candidates.size() > kMaxConflictProbes) {
    return out;
  }
  for (ConstraintId id : candidates) {
    SystemBuilder reduced;
    reduced.workplane = b.workplane;
    reduced.params = b.params;
    reduced.entities = b.entities;
    for (std::size_t i = 0; i < b.constraints.size(); ++i) {
      if (b.sources[i] != id) {
        reduced.constraints.push_back(b.constraints[i]);
        reduced.sources.push_back(b.sources[i]);
      }
    }
    if (solves_consistently(reduced)) {
      out.push_back(id);
    }
  }
  return out;
}

LibrarySolve library_solve(const SystemBuilder& b, const std::array<Slvs_hParam, 4>& dragged) {
  LibrarySolve out;
  out.params = b.params;
  std::vector<Slvs_Entity> entities = b.entities;
  std::vector<Slvs_Constraint> constraints = b.constraints;
  const LibraryRun run = run_library(out.params, entities, constraints, dragged, false);
  out.result = run.result;
  out.dof = run.dof;
  return out;
}

SolveStatus solve_status_from_result(int result) {
  switch (result) {
  case SLVS_RESULT_OKAY:
    return SolveStatus::okay;
  case SLVS_RESULT_INCONSISTENT:
    return SolveStatus::inconsistent;
  case SLVS_RESULT_DIDNT_CONVERGE:
    return SolveStatus::didnt_converge;
  case SLVS_RESULT_TOO_MANY_UNKNOWNS:
    return SolveStatus::too_many_unknowns;
  case 4: // redundant but consistent, in library versions that report it
    return SolveStatus::redundant_okay;
  default:
    return SolveStatus::too_many_unknowns;
  }
}

bool system_constraints_hold(const SystemBuilder& b, const std::vector<Slvs_Param>& solved,
                             const std::vector<Slvs_Param>& initial) {
  for (const Slvs_Entity& e : b.entities) {
    if (is_sketch_arc(e) && !(std::abs(arc_residual(b, solved, e)) <= kResidualTolerance)) {
      return false;
    }
  }
  std::vector<double> r;
  for (const Slvs_Constraint& c : b.constraints) {
    r.clear();
    if (!constraint_residuals(b, solved, initial, c, r)) {
      return false;
    }
    for (double v : r) {
      if (!(std::abs(v) <= kResidualTolerance)) {
        return false;
      }
    }
  }
  return true;
}

std::vector<ConstraintId> redundant_constraints(const SystemBuilder& b, const std::vector<Slvs_Param>& solved,
                                                const std::vector<Slvs_Param>& initial) {
  // Groups share no unknown, so each is analysed alone: a row of its Jacobian that the rows
  // before it (the arcs' own equations first, then the constraints in order) already span is a
  // repeat.
  const EquationGroups groups = equation_groups(b);
  std::set<ConstraintId> out;
  for (const EquationGroup& group : groups.groups) {
    if (group.constraints.empty() || group.constraints.size() > kMaxRedundancyGroup) {
      continue;
    }
    const auto jacobian = group_jacobian(b, groups, group, solved, initial);
    if (!jacobian) {
      continue;
    }
    const std::vector<char> dependent = dependent_rows(jacobian->matrix);
    for (std::size_t r = 0; r < dependent.size(); ++r) {
      if (dependent[r] != 0 && jacobian->row_constraint[r] != GroupJacobian::kArcRow) {
        out.insert(b.sources[jacobian->row_constraint[r]]);
      }
    }
  }
  return {out.begin(), out.end()};
}

int unknown_count(const SystemBuilder& b) {
  return static_cast<int>(std::count_if(b.params.begin(), b.params.end(),
                                        [](const Slvs_Param& p) { return p.group == kSketchGroup; }));
}

int equation_count(const SystemBuilder& b) {
  std::vector<double> r;
  int n = 0;
  for (const Slvs_Constraint& c : b.constraints) {
    r.clear();
    constraint_residuals(b, b.params, b.params, c, r);
    n += static_cast<int>(r.size());
  }
  for (const Slvs_Entity& e : b.entities) {
    n += is_sketch_arc(e) ? 1 : 0;
  }
  return n;
}

std::vector<int> find_free_parameters(const SystemBuilder& b, const std::vector<Slvs_Param>& solved,
                                      int dof) {
  std::vector<int> free(b.params.size(), 0);
  if (dof == 0) {
    return free;
  }
  // An unknown is free when some motion keeps every equation met to first order: when the null
  // space of the Jacobian at the solution moves it. Groups share no unknown, so each is
  // factorised alone; one that cannot be analysed counts as free throughout, so that nothing is
  // marked fully constrained without proof.
  const EquationGroups groups = equation_groups(b);
  std::vector<char> moved(b.params.size(), 0);
  for (const EquationGroup& group : groups.groups) {
    const auto jacobian = group.constraints.empty() && group.arcs.empty()
                              ? std::nullopt
                              : group_jacobian(b, groups, group, solved, b.params);
    const NullSpaceReport report =
        jacobian ? null_space_columns(jacobian->matrix, true) : NullSpaceReport{0, {}, false};
    for (std::size_t k = 0; k < group.params.size(); ++k) {
      moved[group.params[k] - 1] = !report.complete || report.moved[k] != 0 ? 1 : 0;
    }
  }
  for (const auto& [id, xy] : b.point_params) {
    free[xy.first - 1] = moved[xy.first - 1];
    free[xy.second - 1] = moved[xy.second - 1];
  }
  for (const auto& [id, r] : b.radius_params) {
    free[r - 1] = moved[r - 1];
  }
  return free;
}

std::array<Slvs_hParam, 4> slvs_dragged_params(const SystemBuilder& b, const std::vector<EntityId>& ids) {
  std::array<Slvs_hParam, 4> dragged{};
  std::size_t slot = 0;
  for (EntityId id : ids) {
    if (slot >= dragged.size()) {
      break;
    }
    if (auto it = b.point_params.find(id); it != b.point_params.end()) {
      dragged[slot++] = it->second.first;
      dragged[slot++] = it->second.second;
    }
  }
  return dragged;
}

SolveOutcome SlvsSolver::solve(const SolvedSketch& sketch, const SolveOptions& options) const {
  return solve_sketch(sketch, options);
}

namespace {

// What the solve below answers for a sketch without a single equation (no constraint, no arc),
// read off the sketch itself: every point and radius stays and is free. A drawing's million points
// then cost a walk over them instead of the system built from them.
std::optional<SolveOutcome> solve_without_equations(const SolvedSketch& sketch, const SolveOptions& options) {
  if (!sketch.constraints.empty() || !options.dragged.empty() || options.find_free)
    return std::nullopt;
  SolveOutcome out;
  std::int32_t unknowns = 0;
  const auto is_point = [&](EntityId id) {
    const SolvedEntity* e = solved_sketch_entity(sketch, id);
    return e != nullptr && std::holds_alternative<solved::Point>(e->geom);
  };
  // One walk of a drawing's million entities, given up at the first arc (which has equations).
  for (const auto& [id, e] : sketch.entities) {
    if (const auto* p = std::get_if<solved::Point>(&e.geom); p && id != sketch.origin) {
      out.positions.emplace_hint(out.positions.end(), id, std::pair{p->x, p->y});
      unknowns += 2;
    } else if (const auto* c = std::get_if<solved::Circle>(&e.geom); c && is_point(c->c)) {
      out.radii.emplace_hint(out.radii.end(), id, c->r);
      unknowns += 1;
    } else if (std::holds_alternative<solved::Arc>(e.geom)) {
      return std::nullopt;
    }
  }
  out.dof = unknowns;
  return out;
}

} // namespace

SolveOutcome solve_sketch(const SolvedSketch& sketch, const SolveOptions& options) {
  if (auto free = solve_without_equations(sketch, options))
    return std::move(*free);
  SolveOutcome out;
  SystemBuilder b = build_system(sketch, out.errors);

  const std::array<Slvs_hParam, 4> dragged = slvs_dragged_params(b, options.dragged);
  const std::vector<Slvs_Param> initial = b.params;
  std::vector<Slvs_Param> params;
  // A drag, and any solve of a large system, solves only the part that moves (see `SolvePart`):
  // an edit of one part of a large sketch, or a conflict in it, costs what that part costs.
  const bool dragging = std::any_of(dragged.begin(), dragged.end(), [](Slvs_hParam h) { return h != 0; });
  // Without a single equation (no constraint, no arc) every unknown stays where it is and is
  // free: what the library answers, without building its system of a drawing's million points.
  const bool no_equations =
      !dragging && b.constraints.empty() && std::none_of(b.entities.begin(), b.entities.end(), is_sketch_arc);
  const std::optional<SolvePart> part =
      !no_equations && (dragging || unknown_count(b) >= kOwnSolveMinUnknowns) ? solve_part(b, dragged)
                                                                              : std::nullopt;
  const SystemBuilder& moving = part ? part->system : b;
  LibraryRun run;
  if (no_equations) {
    params = b.params;
    run = LibraryRun{SLVS_RESULT_OKAY, unknown_count(b), {}};
  } else {
    run = solve_system(moving, dragged, options.calculate_faileds, params);
  }
  if (part) {
    run.dof += part->held_dof;
  }
  out.status = solve_status_from_result(run.result);
  // The library reports a redundant but consistent system as inconsistent.
  const bool consistent_redundancy =
      out.status == SolveStatus::inconsistent && system_constraints_hold(b, params, initial);
  if (consistent_redundancy) {
    out.status = SolveStatus::redundant_okay;
  }
  // The library can report success for a redundant system when substitution swallowed the
  // repeated equations; its degrees of freedom then exceed unknowns minus equations.
  const bool swallowed_redundancy =
      out.status == SolveStatus::okay && run.dof > unknown_count(b) - equation_count(b);
  if (swallowed_redundancy) {
    out.status = SolveStatus::redundant_okay;
  }

  if (out.status != SolveStatus::okay) {
    for (Slvs_hConstraint h : run.failed) {
      if (h != 0 && h <= b.sources.size()) {
        out.failed.push_back(b.sources[h - 1]);
      }
    }
    std::stable_sort(out.failed.begin(), out.failed.end());
    out.failed.erase(std::unique(out.failed.begin(), out.failed.end()), out.failed.end());
    if (out.status == SolveStatus::inconsistent && options.calculate_faileds && !out.failed.empty()) {
      const std::vector<ConstraintId> more = conflicting_constraints(moving, out.failed);
      out.failed.insert(out.failed.end(), more.begin(), more.end());
      std::stable_sort(out.failed.begin(), out.failed.end());
      out.failed.erase(std::unique(out.failed.begin(), out.failed.end()), out.failed.end());
    }
    // The repeats themselves, found by our own rank analysis: the library names none when
    // substitution swallowed them, and for a consistent redundancy it names none, or a list that
    // depends on what it solved before (it keeps global state); its list stays only when ours
    // is empty.
    if (options.calculate_faileds && (swallowed_redundancy || consistent_redundancy)) {
      if (std::vector<ConstraintId> redundant = redundant_constraints(b, params, initial);
          !redundant.empty()) {
        out.failed = std::move(redundant);
      }
    }
  }

  for (const auto& [id, xy] : b.point_params) {
    out.positions[id] = {params[xy.first - 1].val, params[xy.second - 1].val};
  }
  for (const auto& [id, r] : b.radius_params) {
    out.radii[id] = params[r - 1].val;
  }

  if (options.find_free && out.status == SolveStatus::okay) {
    const std::vector<int> free = find_free_parameters(b, params, run.dof);
    const auto held = [&](EntityId p) {
      if (p == sketch.origin) {
        return true;
      }
      const auto it = b.point_params.find(p);
      return it != b.point_params.end() && free[it->second.first - 1] == 0 &&
             free[it->second.second - 1] == 0;
    };
    for (const auto& [id, e] : sketch.entities) {
      const std::vector<EntityId> pts = solved_entity_points(sketch, id);
      bool all = !pts.empty() && std::all_of(pts.begin(), pts.end(), held);
      if (all && std::holds_alternative<solved::Circle>(e.geom)) {
        const auto r = b.radius_params.find(id);
        all = r != b.radius_params.end() && free[r->second - 1] == 0;
      }
      if (all) {
        out.fully_constrained.insert(id);
      }
    }
  }

  if (out.status == SolveStatus::okay && run.dof >= 0) {
    out.dof = run.dof;
  }
  return out;
}

} // namespace kovra::sketch
