#include "kovra-sketch/src/slvs/slvs_solver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace kovra::sketch {

namespace {

// Solver parameters tied together by the constraints that touch them (union-find with path
// halving); the analyses below work on one group at a time.
struct ParamGroups {
  std::vector<std::size_t> parent;
  explicit ParamGroups(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) {
      parent[i] = i;
    }
  }
  std::size_t find(std::size_t h) {
    while (parent[h] != h) {
      h = parent[h] = parent[parent[h]];
    }
    return h;
  }
  // Puts all the given parameters into one group.
  void unite(const std::vector<Slvs_hParam>& ps) {
    for (std::size_t k = 1; k < ps.size(); ++k) {
      parent[find(ps[k])] = find(ps[0]);
    }
  }
};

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

struct V2 {
  double x = 0, y = 0;
};
V2 operator-(V2 a, V2 b) {
  return {a.x - b.x, a.y - b.y};
}
V2 operator+(V2 a, V2 b) {
  return {a.x + b.x, a.y + b.y};
}
double dot(V2 a, V2 b) {
  return a.x * b.x + a.y * b.y;
}
double cross(V2 a, V2 b) {
  return a.x * b.y - a.y * b.x;
}
double norm(V2 a) {
  return std::hypot(a.x, a.y);
}

// Reads geometry of the system at given parameter values.
struct Evaluator {
  const SystemBuilder& b;
  const std::vector<Slvs_Param>& p;

  const Slvs_Entity& entity(Slvs_hEntity h) const { return b.entities.at(h - 1); }
  double param(Slvs_hParam h) const { return p.at(h - 1).val; }
  V2 point(Slvs_hEntity h) const {
    const Slvs_Entity& e = entity(h);
    return {param(e.param[0]), param(e.param[1])};
  }
  // A segment's direction as the library takes it: point[0] - point[1].
  V2 direction(Slvs_hEntity h) const { return point(entity(h).point[0]) - point(entity(h).point[1]); }
  V2 centre(Slvs_hEntity h) const { return point(entity(h).point[0]); }
  double radius(Slvs_hEntity h) const {
    const Slvs_Entity& e = entity(h);
    if (e.type == SLVS_E_CIRCLE) {
      return param(entity(e.distance).param[0]);
    }
    return norm(point(e.point[1]) - point(e.point[0]));
  }
  double line_distance(V2 q, Slvs_hEntity line) const {
    const V2 a = point(entity(line).point[0]);
    const V2 d = direction(line);
    const double len = norm(d);
    return len < 1e-12 ? norm(q - a) : std::abs(cross(q - a, d)) / len;
  }
};

// Sine or cosine of the angle between two directions; zero for a degenerate one.
double unit_cross(V2 a, V2 b) {
  const double l = norm(a) * norm(b);
  return l < 1e-18 ? 0.0 : cross(a, b) / l;
}
double unit_dot(V2 a, V2 b) {
  const double l = norm(a) * norm(b);
  return l < 1e-18 ? 0.0 : dot(a, b) / l;
}

// Residuals within this are taken as met: lengths in mm, angle terms as sines and cosines.
constexpr double kResidualTolerance = 1e-6;

// The signed residuals of one library constraint, one per equation it stands for, appended to
// `out`; false for a constraint type the translation never produces.
bool constraint_residuals(const Evaluator& ev, const Evaluator& initial, const Slvs_Constraint& c,
                          std::vector<double>& out) {
  const auto signed_line_distance = [&](V2 q, Slvs_hEntity line) {
    const V2 a = ev.point(ev.entity(line).point[0]);
    const V2 d = ev.direction(line);
    const double len = norm(d);
    return len < 1e-12 ? norm(q - a) : cross(q - a, d) / len;
  };
  switch (c.type) {
  case SLVS_C_POINTS_COINCIDENT: {
    const V2 d = ev.point(c.ptA) - ev.point(c.ptB);
    out.insert(out.end(), {d.x, d.y});
    return true;
  }
  case SLVS_C_PT_PT_DISTANCE:
    out.push_back(norm(ev.point(c.ptA) - ev.point(c.ptB)) - c.valA);
    return true;
  case SLVS_C_PT_LINE_DISTANCE: {
    const V2 p = ev.point(c.ptA);
    const V2 l0 = ev.point(ev.entity(c.entityA).point[0]);
    const V2 d = ev.direction(c.entityA);
    const double len = norm(d);
    out.push_back((len < 1e-12 ? norm(p - l0) : ((l0.x - p.x) * d.y - (l0.y - p.y) * d.x) / len) - c.valA);
    return true;
  }
  case SLVS_C_PT_ON_LINE:
    out.push_back(signed_line_distance(ev.point(c.ptA), c.entityA));
    return true;
  case SLVS_C_PT_ON_CIRCLE:
    out.push_back(norm(ev.point(c.ptA) - ev.centre(c.entityA)) - ev.radius(c.entityA));
    return true;
  case SLVS_C_AT_MIDPOINT: {
    const Slvs_Entity& l = ev.entity(c.entityA);
    const V2 m = ev.point(l.point[0]) + ev.point(l.point[1]);
    const V2 p = ev.point(c.ptA);
    out.insert(out.end(), {p.x - m.x / 2, p.y - m.y / 2});
    return true;
  }
  case SLVS_C_EQUAL_LENGTH_LINES:
    out.push_back(norm(ev.direction(c.entityA)) - norm(ev.direction(c.entityB)));
    return true;
  case SLVS_C_EQUAL_RADIUS:
    out.push_back(ev.radius(c.entityA) - ev.radius(c.entityB));
    return true;
  case SLVS_C_SYMMETRIC_LINE: {
    const V2 a = ev.point(c.ptA), b = ev.point(c.ptB);
    const V2 d = ev.direction(c.entityA);
    const double len = norm(d);
    out.push_back(signed_line_distance(V2{(a.x + b.x) / 2, (a.y + b.y) / 2}, c.entityA));
    out.push_back(len < 1e-12 ? 0.0 : dot(b - a, d) / len);
    return true;
  }
  case SLVS_C_HORIZONTAL:
  case SLVS_C_VERTICAL: {
    V2 a, b;
    if (c.entityA != 0) {
      a = ev.point(ev.entity(c.entityA).point[0]);
      b = ev.point(ev.entity(c.entityA).point[1]);
    } else {
      a = ev.point(c.ptA);
      b = ev.point(c.ptB);
    }
    out.push_back(c.type == SLVS_C_HORIZONTAL ? a.y - b.y : a.x - b.x);
    return true;
  }
  case SLVS_C_DIAMETER:
    out.push_back(2.0 * ev.radius(c.entityA) - c.valA);
    return true;
  case SLVS_C_PARALLEL:
    out.push_back(unit_cross(ev.direction(c.entityA), ev.direction(c.entityB)));
    return true;
  case SLVS_C_PERPENDICULAR:
    out.push_back(unit_dot(ev.direction(c.entityA), ev.direction(c.entityB)));
    return true;
  case SLVS_C_ANGLE: {
    const double cosine = unit_dot(ev.direction(c.entityA), ev.direction(c.entityB)) * (c.other ? -1.0 : 1.0);
    out.push_back(cosine - std::cos(c.valA * 0.017453292519943295));
    return true;
  }
  case SLVS_C_ARC_LINE_TANGENT: {
    const Slvs_Entity& arc = ev.entity(c.entityA);
    const V2 at = ev.point(c.other ? arc.point[2] : arc.point[1]);
    out.push_back(unit_dot(at - ev.point(arc.point[0]), ev.direction(c.entityB)));
    return true;
  }
  case SLVS_C_CURVE_CURVE_TANGENT: {
    const Slvs_Entity& a = ev.entity(c.entityA);
    const Slvs_Entity& b = ev.entity(c.entityB);
    const V2 ra = ev.point(c.other ? a.point[2] : a.point[1]) - ev.point(a.point[0]);
    const V2 rb = ev.point(c.other2 ? b.point[2] : b.point[1]) - ev.point(b.point[0]);
    out.push_back(unit_cross(ra, rb));
    return true;
  }
  case SLVS_C_PROJ_PT_DISTANCE: {
    const V2 d = ev.direction(c.entityA);
    const double len = norm(d);
    if (len < 1e-12) {
      return false;
    }
    out.push_back(dot(ev.point(c.ptB) - ev.point(c.ptA), d) / len - c.valA);
    return true;
  }
  case SLVS_C_WHERE_DRAGGED: {
    const V2 d = ev.point(c.ptA) - initial.point(c.ptA);
    out.insert(out.end(), {d.x, d.y});
    return true;
  }
  default:
    return false;
  }
}

// The end of an arc lies on the circle through its start.
double arc_residual(const Evaluator& ev, const Slvs_Entity& e) {
  const V2 c = ev.point(e.point[0]);
  return norm(ev.point(e.point[2]) - c) - norm(ev.point(e.point[1]) - c);
}

// The group-2 parameters a library constraint depends on.
void constraint_params(const SystemBuilder& b, const Slvs_Constraint& c, std::vector<Slvs_hParam>& out) {
  const auto add_entity = [&](auto&& self, Slvs_hEntity h) -> void {
    if (h == 0 || h > b.entities.size()) {
      return;
    }
    const Slvs_Entity& e = b.entities[h - 1];
    if (e.group != kSketchGroup) {
      return;
    }
    for (Slvs_hParam p : e.param) {
      if (p != 0 && b.params[p - 1].group == kSketchGroup) {
        out.push_back(p);
      }
    }
    for (Slvs_hEntity p : e.point) {
      self(self, p);
    }
    self(self, e.distance);
  };
  for (Slvs_hEntity h : {c.ptA, c.ptB, c.entityA, c.entityB}) {
    add_entity(add_entity, h);
  }
}

// Whether the lists solve, redundantly or not, from their parameter values.
bool solves_consistently(const SystemBuilder& b) {
  std::vector<Slvs_Param> params = b.params;
  std::vector<Slvs_Entity> entities = b.entities;
  std::vector<Slvs_Constraint> constraints = b.constraints;
  const LibraryRun run = run_library(params, entities, constraints, {}, false);
  return run.result == SLVS_RESULT_OKAY ||
         (run.result == SLVS_RESULT_INCONSISTENT && system_constraints_hold(b, params, b.params));
}

// Sketch-side constraints sharing unknowns with the reported ones, directly or through other
// constraints, in id order.
std::vector<ConstraintId> connected_sources(const SystemBuilder& b,
                                            const std::vector<ConstraintId>& reported) {
  ParamGroups groups_of(b.params.size() + 1);
  std::vector<std::vector<Slvs_hParam>> touched(b.constraints.size());
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    constraint_params(b, b.constraints[i], touched[i]);
    groups_of.unite(touched[i]);
  }
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (std::binary_search(reported.begin(), reported.end(), b.sources[i])) {
      for (Slvs_hParam p : touched[i]) {
        roots.insert(groups_of.find(p));
      }
    }
  }
  std::set<ConstraintId> out;
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (std::any_of(touched[i].begin(), touched[i].end(),
                    [&](Slvs_hParam p) { return roots.contains(groups_of.find(p)); })) {
      out.insert(b.sources[i]);
    }
  }
  return {out.begin(), out.end()};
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
  const Evaluator ev{b, solved}, before{b, initial};
  for (const Slvs_Entity& e : b.entities) {
    if (e.type == SLVS_E_ARC_OF_CIRCLE && e.group == kSketchGroup &&
        !(std::abs(arc_residual(ev, e)) <= kResidualTolerance)) {
      return false;
    }
  }
  std::vector<double> r;
  for (const Slvs_Constraint& c : b.constraints) {
    r.clear();
    if (!constraint_residuals(ev, before, c, r)) {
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
  // Constraints fall apart into groups that share no parameter; each group is analysed alone.
  std::vector<std::vector<Slvs_hParam>> touched(b.constraints.size());
  ParamGroups groups_of(b.params.size() + 1);
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    constraint_params(b, b.constraints[i], touched[i]);
    std::sort(touched[i].begin(), touched[i].end());
    touched[i].erase(std::unique(touched[i].begin(), touched[i].end()), touched[i].end());
    groups_of.unite(touched[i]);
  }
  std::map<std::size_t, std::vector<std::size_t>> groups; // root parameter → constraint indices
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (!touched[i].empty()) {
      groups[groups_of.find(touched[i][0])].push_back(i);
    }
  }

  std::set<ConstraintId> out;
  const Evaluator before{b, initial};
  std::vector<Slvs_Param> p = solved;
  for (const auto& [root, members] : groups) {
    std::vector<Slvs_hParam> columns;
    for (std::size_t i : members) {
      columns.insert(columns.end(), touched[i].begin(), touched[i].end());
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    if (members.size() > kMaxRedundancyGroup || columns.size() > 2 * kMaxRedundancyGroup) {
      continue;
    }
    // Rows of the Jacobian by central differences, in constraint order.
    const auto rows_at = [&](std::vector<std::vector<double>>& rows, std::vector<std::size_t>& owner) {
      const Evaluator ev{b, p};
      std::vector<double> r;
      rows.clear();
      owner.clear();
      for (std::size_t i : members) {
        r.clear();
        constraint_residuals(ev, before, b.constraints[i], r);
        for (double v : r) {
          rows.push_back({v});
          owner.push_back(i);
        }
      }
    };
    std::vector<std::vector<double>> jac;
    std::vector<std::size_t> owner;
    rows_at(jac, owner);
    for (auto& row : jac) {
      row.assign(columns.size(), 0.0);
    }
    std::vector<std::vector<double>> plus, minus;
    std::vector<std::size_t> ignored;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      double& v = p[columns[k] - 1].val;
      const double v0 = v, h = 1e-6 * std::max(1.0, std::abs(v0));
      v = v0 + h;
      rows_at(plus, ignored);
      v = v0 - h;
      rows_at(minus, ignored);
      v = v0;
      for (std::size_t r = 0; r < jac.size(); ++r) {
        jac[r][k] = (plus[r][0] - minus[r][0]) / (2 * h);
      }
    }
    // A row that the rows before it already span is redundant.
    std::vector<std::vector<double>> basis;
    for (std::size_t r = 0; r < jac.size(); ++r) {
      std::vector<double> v = jac[r];
      double before_norm = 0;
      for (double x : v) {
        before_norm += x * x;
      }
      before_norm = std::sqrt(before_norm);
      for (int pass = 0; pass < 2; ++pass) {
        for (const auto& q : basis) {
          double d = 0;
          for (std::size_t k = 0; k < v.size(); ++k) {
            d += q[k] * v[k];
          }
          for (std::size_t k = 0; k < v.size(); ++k) {
            v[k] -= d * q[k];
          }
        }
      }
      double n = 0;
      for (double x : v) {
        n += x * x;
      }
      n = std::sqrt(n);
      if (n <= 1e-6 * std::max(1.0, before_norm)) {
        out.insert(b.sources[owner[r]]);
        continue;
      }
      for (double& x : v) {
        x /= n;
      }
      basis.push_back(std::move(v));
    }
  }
  return {out.begin(), out.end()};
}

int unknown_count(const SystemBuilder& b) {
  return static_cast<int>(std::count_if(b.params.begin(), b.params.end(),
                                        [](const Slvs_Param& p) { return p.group == kSketchGroup; }));
}

int equation_count(const SystemBuilder& b) {
  const std::vector<Slvs_Param>& p = b.params;
  const Evaluator ev{b, p};
  std::vector<double> r;
  int n = 0;
  for (const Slvs_Constraint& c : b.constraints) {
    r.clear();
    constraint_residuals(ev, ev, c, r);
    n += static_cast<int>(r.size());
  }
  for (const Slvs_Entity& e : b.entities) {
    n += e.type == SLVS_E_ARC_OF_CIRCLE && e.group == kSketchGroup ? 1 : 0;
  }
  return n;
}

std::vector<int> find_free_parameters(const SystemBuilder& b, const std::vector<Slvs_Param>& solved,
                                      int dof) {
  std::vector<int> free(b.params.size(), 0);
  if (dof == 0) {
    return free;
  }
  // Unknowns fall apart into groups tied together by constraints (and by the arcs' own
  // equation); a parameter's freedom depends on its group alone, so each probe solves only its
  // group, with every other unknown held as a constant.
  ParamGroups groups_of(b.params.size() + 1);
  std::vector<std::vector<Slvs_hParam>> touched(b.constraints.size());
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    constraint_params(b, b.constraints[i], touched[i]);
    groups_of.unite(touched[i]);
  }
  for (const Slvs_Entity& e : b.entities) {
    if (e.type == SLVS_E_ARC_OF_CIRCLE && e.group == kSketchGroup) {
      Slvs_Constraint on_arc{};
      on_arc.entityA = e.h;
      std::vector<Slvs_hParam> ps;
      constraint_params(b, on_arc, ps);
      groups_of.unite(ps);
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> group_constraints;
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    if (!touched[i].empty()) {
      group_constraints[groups_of.find(touched[i][0])].push_back(i);
    }
  }

  // The lists of the solved system reduced to one group, plus whatever `pin` appends.
  const auto solves = [&](std::size_t root, auto&& pin, int* group_dof) {
    SystemBuilder p;
    p.workplane = b.workplane;
    p.params = solved;
    for (Slvs_Param& q : p.params) {
      if (q.group == kSketchGroup && groups_of.find(q.h) != root) {
        q.group = kFrameGroup;
      }
    }
    p.entities = b.entities;
    if (const auto it = group_constraints.find(root); it != group_constraints.end()) {
      for (std::size_t i : it->second) {
        p.constraints.push_back(b.constraints[i]);
      }
    }
    pin(p);
    const auto run = run_library(p.params, p.entities, p.constraints, {}, false);
    if (group_dof != nullptr) {
      *group_dof = run.dof;
    }
    return run.result == SLVS_RESULT_OKAY;
  };
  std::map<std::size_t, bool> has_freedom; // per group: whether it has any degree of freedom
  const auto group_may_move = [&](Slvs_hParam param) {
    const std::size_t root = groups_of.find(param);
    if (!group_constraints.contains(root)) {
      return true; // nothing holds it
    }
    auto [it, fresh] = has_freedom.try_emplace(root, false);
    if (fresh) {
      int group_dof = 0;
      it->second = solves(
                       root, [](SystemBuilder&) {}, &group_dof) &&
                   group_dof > 0;
    }
    return it->second;
  };
  // Every probe solves its whole group; past the budget the remaining parameters are reported
  // free, so that entities are never marked fully constrained without proof.
  std::size_t work = 0;
  const auto probe = [&](Slvs_hParam param, auto&& pin) {
    if (!group_may_move(param)) {
      return false;
    }
    const auto it = group_constraints.find(groups_of.find(param));
    if (it == group_constraints.end()) {
      return true;
    }
    work += it->second.size();
    if (work > kMaxFreeProbeWork) {
      return true;
    }
    return solves(it->first, pin, nullptr);
  };

  for (const auto& [id, xy] : b.point_params) {
    const Slvs_hEntity point = b.handles.at(id);
    const double x = solved.at(xy.first - 1).val, y = solved.at(xy.second - 1).val;
    for (const bool pin_x : {true, false}) {
      const Slvs_hParam param = pin_x ? xy.first : xy.second;
      const bool is_free = probe(param, [&](SystemBuilder& p) {
        const Slvs_hEntity anchor = slvs_add_point_2d(p, kFrameGroup, x, y);
        slvs_push_constraint(p, 0, pin_x ? SLVS_C_VERTICAL : SLVS_C_HORIZONTAL, 0, point, anchor, 0, 0);
      });
      free[param - 1] = is_free ? 1 : 0;
    }
  }
  for (const auto& [id, r] : b.radius_params) {
    const Slvs_hEntity circle = b.handles.at(id);
    const double radius = solved.at(r - 1).val;
    const bool is_free = probe(r, [&](SystemBuilder& p) {
      slvs_push_constraint(p, 0, SLVS_C_DIAMETER, 2.0 * radius, 0, 0, circle, 0);
    });
    free[r - 1] = is_free ? 1 : 0;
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

SolveOutcome solve_sketch(const SolvedSketch& sketch, const SolveOptions& options) {
  SolveOutcome out;
  SystemBuilder b = build_system(sketch, out.errors);

  const std::array<Slvs_hParam, 4> dragged = slvs_dragged_params(b, options.dragged);
  const std::vector<Slvs_Param> initial = b.params;
  std::vector<Slvs_Param> params = b.params;
  std::vector<Slvs_Entity> entities = b.entities;
  std::vector<Slvs_Constraint> constraints = b.constraints;
  const LibraryRun run = run_library(params, entities, constraints, dragged, options.calculate_faileds);
  out.status = solve_status_from_result(run.result);
  if (out.status == SolveStatus::inconsistent && system_constraints_hold(b, params, initial)) {
    out.status = SolveStatus::redundant_okay;
  }
  // The library can report success for a redundant system when substitution swallowed the
  // repeated equations; its degrees of freedom then exceed unknowns minus equations.
  std::vector<ConstraintId> redundant;
  if (out.status == SolveStatus::okay && run.dof > unknown_count(b) - equation_count(b)) {
    out.status = SolveStatus::redundant_okay;
    if (options.calculate_faileds) {
      redundant = redundant_constraints(b, params, initial);
    }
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
      const std::vector<ConstraintId> more = conflicting_constraints(b, out.failed);
      out.failed.insert(out.failed.end(), more.begin(), more.end());
      std::stable_sort(out.failed.begin(), out.failed.end());
      out.failed.erase(std::unique(out.failed.begin(), out.failed.end()), out.failed.end());
    }
    if (!redundant.empty()) {
      out.failed = redundant;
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
