/*
 * Evaluates constraints and arc conditions through one set of templates, instantiated with double
 * for values and with Dual for derivatives, so both follow the same formulas. An Evaluator reads
 * geometry from a SystemBuilder at a separately supplied parameter list, and residuals_of and
 * arc_residual_of turn it into residuals that the public functions wrap. Walking entity references
 * yields the unknowns an equation reads, and a union-find over those lists splits the system into
 * independent groups. equation_groups has to run before group_jacobian, which uses its groups and
 * touched lists to seed one unknown at a time and collect a sparse matrix.
 */
#include "kovra-sketch/src/slvs/system_equations.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace kovra::sketch {

namespace {

// A value with its derivative along one unknown: evaluating the residuals with one parameter
// seeded gives that column of the Jacobian exactly, where differences would trade rounding
// against truncation on sketches that span metres with details of a tenth of a millimetre.
struct Dual {
  double v = 0.0;
  double d = 0.0;
  Dual() = default;
  // With one argument this is a constant, derivative 0, which is what T(c.valA) relies on. It has
  // to stay implicit because the operators below return braced pairs.
  Dual(double value, double derivative = 0.0) : v(value), d(derivative) {}
};
Dual operator+(Dual a, Dual b) {
  return {a.v + b.v, a.d + b.d};
}
Dual operator-(Dual a, Dual b) {
  return {a.v - b.v, a.d - b.d};
}
// Product rule: x * x at x = 3 with x seeded gives v = 9 and d = 1*3 + 3*1 = 6.
Dual operator*(Dual a, Dual b) {
  return {a.v * b.v, a.d * b.v + a.v * b.d};
}
Dual operator/(Dual a, Dual b) {
  return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)};
}

double value_of(double x) {
  return x;
}
// Degeneracy tests compare the value alone, so the double and Dual instantiations take the same
// branch at the same point.
double value_of(Dual x) {
  return x.v;
}

template <class T> struct V2 { T x{}, y{}; };
template <class T> V2<T> operator-(V2<T> a, V2<T> b) {
  return {a.x - b.x, a.y - b.y};
}
template <class T> V2<T> operator+(V2<T> a, V2<T> b) {
  return {a.x + b.x, a.y + b.y};
}
template <class T> T dot(V2<T> a, V2<T> b) {
  return a.x * b.x + a.y * b.y;
}
template <class T> T cross(V2<T> a, V2<T> b) {
  return a.x * b.y - a.y * b.x;
}
// For (3, 4) with x seeded the result is 5 with derivative 3/5 = 0.6. At zero length the
// derivative is undefined and 0 stands in for it, which keeps NaN out of the Jacobian; a distance
// between two coincident points therefore contributes no entries.
template <class T> T norm(V2<T> a) {
  if constexpr (std::is_same_v<T, double>) {
    return std::hypot(a.x, a.y);
  } else {
    const double n = std::hypot(a.x.v, a.y.v);
    return {n, n > 0.0 ? (a.x.v * a.x.d + a.y.v * a.y.d) / n : 0.0};
  }
}
// Sine or cosine of the angle between two directions; zero for a degenerate one.
template <class T> T unit_cross(V2<T> a, V2<T> b) {
  // The threshold applies to the product of two lengths, not to each of them. Below it the result
  // is a constant, so its derivative vanishes too.
  const T l = norm(a) * norm(b);
  return value_of(l) < 1e-18 ? T(0.0) : cross(a, b) / l;
}
template <class T> T unit_dot(V2<T> a, V2<T> b) {
  const T l = norm(a) * norm(b);
  return value_of(l) < 1e-18 ? T(0.0) : dot(a, b) / l;
}

// Reads geometry of the system at given parameter values; with dual numbers, parameter `seed`
// carries the derivative 1, or, when `marks` is given, every parameter marked `seed` there (one
// unknown standing for several parameters that are equal by substitution).
template <class T> struct Evaluator {
  const SystemBuilder& b;
  // Values come from here, not from b.params, so one system can be evaluated at several states.
  // The list may be longer than the system's own when extra unknowns are appended.
  const std::vector<Slvs_Param>& p;
  Slvs_hParam seed = 0;
  const std::vector<std::uint32_t>* marks = nullptr;

  // Handles are 1-based; handle 0 wraps around on the subtraction and makes at() throw.
  const Slvs_Entity& entity(Slvs_hEntity h) const { return b.entities.at(h - 1); }
  T param(Slvs_hParam h) const {
    if constexpr (std::is_same_v<T, double>) {
      return p.at(h - 1).val;
    } else {
      // With marks the seed is compared with the mark of the parameter, not with its handle, so
      // several parameters can move together. This lookup is unchecked: marks needs an entry for
      // every parameter read, including an appended line parameter.
      const bool seeded = marks != nullptr ? (*marks)[h - 1] == seed : h == seed;
      return Dual{p.at(h - 1).val, seeded ? 1.0 : 0.0};
    }
  }
  V2<T> point(Slvs_hEntity h) const {
    const Slvs_Entity& e = entity(h);
    return {param(e.param[0]), param(e.param[1])};
  }
  // A segment's direction as the library takes it: point[0] - point[1].
  V2<T> direction(Slvs_hEntity h) const { return point(entity(h).point[0]) - point(entity(h).point[1]); }
  V2<T> centre(Slvs_hEntity h) const { return point(entity(h).point[0]); }
  // A circle stores its radius as the parameter of its distance entity. An arc has none, so its
  // radius is centre to start; the end point agrees only once the arc's own residual is zero.
  T radius(Slvs_hEntity h) const {
    const Slvs_Entity& e = entity(h);
    if (e.type == SLVS_E_CIRCLE) {
      return param(entity(e.distance).param[0]);
    }
    return norm(point(e.point[1]) - point(e.point[0]));
  }
};

// Appends the rows of one constraint to out. Each path that returns false does so before
// appending, so out is then unchanged. A non-null form selects the library's way of writing the
// equations; initial matters only for held points.
template <class T>
bool residuals_of(const Evaluator<T>& ev, const Evaluator<double>& initial, const Slvs_Constraint& c,
                  std::vector<T>& out, const LibraryForm* form = nullptr) {
  // Signed by side: for a line from (0, 0) to (10, 0) the direction is (-10, 0), and q = (5, 3)
  // gives 30 / 10 = +3. On a line without length it becomes the plain distance to its first point.
  const auto signed_line_distance = [&](V2<T> q, Slvs_hEntity line) {
    const V2<T> a = ev.point(ev.entity(line).point[0]);
    const V2<T> d = ev.direction(line);
    const T len = norm(d);
    return value_of(len) < 1e-12 ? norm(q - a) : cross(q - a, d) / len;
  };
  // Types not listed in this switch fall through to the general forms below.
  if (form != nullptr) {
    switch (c.type) {
    case SLVS_C_PT_ON_LINE: {
      const Slvs_Entity& l = ev.entity(c.entityA);
      const V2<T> a = ev.point(l.point[0]), b = ev.point(l.point[1]), q = ev.point(c.ptA);
      // The line from (0, 0) to (10, 0) and q = (4, 0) give two zero rows at t = 0.4. The handle
      // must be set to a real parameter, since 0 would throw in param().
      const T t = ev.param(form->line_param);
      out.insert(out.end(), {a.x + t * (b.x - a.x) - q.x, a.y + t * (b.y - a.y) - q.y});
      return true;
    }
    case SLVS_C_SYMMETRIC_LINE: {
      const V2<T> a = ev.point(c.ptA), b = ev.point(c.ptB);
      const Slvs_Entity& l = ev.entity(c.entityA);
      const V2<T> la = ev.point(l.point[0]);
      const V2<T> dl = ev.point(l.point[1]) - la;
      // The perpendicularity row comes first and the midpoint row second, the reverse of the
      // general form, so rows of the two forms must not be matched by position.
      out.push_back(dot(dl, b - a));
      out.push_back(cross(V2<T>{(a.x + b.x) / T(2.0), (a.y + b.y) / T(2.0)} - la, dl));
      return true;
    }
    case SLVS_C_PARALLEL:
      out.push_back(cross(ev.direction(c.entityA), ev.direction(c.entityB)));
      return true;
    case SLVS_C_ARC_LINE_TANGENT: {
      const Slvs_Entity& arc = ev.entity(c.entityA);
      const V2<T> at = ev.point(c.other ? arc.point[2] : arc.point[1]);
      out.push_back(dot(ev.direction(c.entityB), ev.point(arc.point[0]) - at));
      return true;
    }
    case SLVS_C_CURVE_CURVE_TANGENT: {
      const Slvs_Entity& a = ev.entity(c.entityA);
      const Slvs_Entity& b = ev.entity(c.entityB);
      // Only arcs have the start and end points read below; a circle would make the point lookup
      // meaningless.
      if (a.type != SLVS_E_ARC_OF_CIRCLE || b.type != SLVS_E_ARC_OF_CIRCLE) {
        return false;
      }
      // other and other2 choose the touching end of each arc: point[2] when set, point[1]
      // otherwise. Tangent arcs have parallel radii there, hence the cross product.
      const V2<T> ra = ev.point(c.other ? a.point[2] : a.point[1]) - ev.point(a.point[0]);
      const V2<T> rb = ev.point(c.other2 ? b.point[2] : b.point[1]) - ev.point(b.point[0]);
      out.push_back(cross(ra, rb));
      return true;
    }
    default:
      break;
    }
  }
  switch (c.type) {
  case SLVS_C_POINTS_COINCIDENT: {
    const V2<T> d = ev.point(c.ptA) - ev.point(c.ptB);
    out.insert(out.end(), {d.x, d.y});
    return true;
  }
  case SLVS_C_PT_PT_DISTANCE:
    out.push_back(norm(ev.point(c.ptA) - ev.point(c.ptB)) - T(c.valA));
    return true;
  case SLVS_C_PT_LINE_DISTANCE: {
    const V2<T> p = ev.point(c.ptA);
    const V2<T> l0 = ev.point(ev.entity(c.entityA).point[0]);
    const V2<T> d = ev.direction(c.entityA);
    const T len = norm(d);
    // The sign is opposite to signed_line_distance: the line from (0, 0) to (10, 0) and p = (5, 3)
    // give -30 / 10 = -3, so valA = -3 is met and +3 is not. Flipping it would move points to the
    // other side of their line.
    out.push_back((value_of(len) < 1e-12 ? norm(p - l0) : ((l0.x - p.x) * d.y - (l0.y - p.y) * d.x) / len) -
                  T(c.valA));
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
    const V2<T> m = ev.point(l.point[0]) + ev.point(l.point[1]);
    const V2<T> p = ev.point(c.ptA);
    out.insert(out.end(), {p.x - m.x / T(2.0), p.y - m.y / T(2.0)});
    return true;
  }
  case SLVS_C_EQUAL_LENGTH_LINES:
    out.push_back(norm(ev.direction(c.entityA)) - norm(ev.direction(c.entityB)));
    return true;
  case SLVS_C_EQUAL_RADIUS:
    out.push_back(ev.radius(c.entityA) - ev.radius(c.entityB));
    return true;
  case SLVS_C_SYMMETRIC_LINE: {
    const V2<T> a = ev.point(c.ptA), b = ev.point(c.ptB);
    const V2<T> d = ev.direction(c.entityA);
    const T len = norm(d);
    out.push_back(signed_line_distance(V2<T>{(a.x + b.x) / T(2.0), (a.y + b.y) / T(2.0)}, c.entityA));
    // A symmetry always yields two rows, so a degenerate line gets a zero here instead of a
    // missing row.
    out.push_back(value_of(len) < 1e-12 ? T(0.0) : dot(b - a, d) / len);
    return true;
  }
  case SLVS_C_HORIZONTAL:
  case SLVS_C_VERTICAL: {
    V2<T> a, b;
    // The constraint names either a line or two points; entityA = 0 means the points.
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
    out.push_back(T(2.0) * ev.radius(c.entityA) - T(c.valA));
    return true;
  case SLVS_C_PARALLEL:
    out.push_back(unit_cross(ev.direction(c.entityA), ev.direction(c.entityB)));
    return true;
  case SLVS_C_PERPENDICULAR:
    out.push_back(unit_dot(ev.direction(c.entityA), ev.direction(c.entityB)));
    return true;
  case SLVS_C_ANGLE: {
    // other negates the cosine and so measures the supplementary angle: directions 120 degrees
    // apart give -0.5, which becomes 0.5 and meets valA = 60.
    const T cosine = unit_dot(ev.direction(c.entityA), ev.direction(c.entityB)) * T(c.other ? -1.0 : 1.0);
    // valA is in degrees and the factor converts it to radians. Comparing cosines leaves the
    // turning sense of the angle undetermined.
    out.push_back(cosine - T(std::cos(c.valA * 0.017453292519943295)));
    return true;
  }
  case SLVS_C_ARC_LINE_TANGENT: {
    const Slvs_Entity& arc = ev.entity(c.entityA);
    const V2<T> at = ev.point(c.other ? arc.point[2] : arc.point[1]);
    out.push_back(unit_dot(at - ev.point(arc.point[0]), ev.direction(c.entityB)));
    return true;
  }
  case SLVS_C_CURVE_CURVE_TANGENT: {
    const Slvs_Entity& a = ev.entity(c.entityA);
    const Slvs_Entity& b = ev.entity(c.entityB);
    const V2<T> ra = ev.point(c.other ? a.point[2] : a.point[1]) - ev.point(a.point[0]);
    const V2<T> rb = ev.point(c.other2 ? b.point[2] : b.point[1]) - ev.point(b.point[0]);
    out.push_back(unit_cross(ra, rb));
    return true;
  }
  case SLVS_C_PROJ_PT_DISTANCE: {
    const V2<T> d = ev.direction(c.entityA);
    const T len = norm(d);
    // Without a direction there is nothing to project on, so the whole constraint is reported as
    // not evaluable.
    if (value_of(len) < 1e-12) {
      return false;
    }
    out.push_back(dot(ev.point(c.ptB) - ev.point(c.ptA), d) / len - T(c.valA));
    return true;
  }
  case SLVS_C_WHERE_DRAGGED: {
    // The held position is read as plain doubles and enters as a constant, so only the current
    // point contributes derivatives.
    const V2<double> held = initial.point(c.ptA);
    const V2<T> d = ev.point(c.ptA) - V2<T>{T(held.x), T(held.y)};
    out.insert(out.end(), {d.x, d.y});
    return true;
  }
  default:
    return false;
  }
}

// End radius minus start radius: 5.2 against 5.0 gives 0.2.
template <class T> T arc_residual_of(const Evaluator<T>& ev, const Slvs_Entity& e) {
  const V2<T> c = ev.point(e.point[0]);
  return norm(ev.point(e.point[2]) - c) - norm(ev.point(e.point[1]) - c);
}

// The sketch-group parameters that an entity's geometry reads, recursively.
void entity_params(const SystemBuilder& b, Slvs_hEntity h, std::vector<Slvs_hParam>& out) {
  if (h == 0 || h > b.entities.size()) {
    return;
  }
  const Slvs_Entity& e = b.entities[h - 1];
  // Frame geometry is constant, so the walk stops here and a constraint against an axis lists only
  // the sketch side's unknowns.
  if (e.group != kSketchGroup) {
    return;
  }
  for (Slvs_hParam p : e.param) {
    if (p != 0 && p <= b.params.size() && b.params[p - 1].group == kSketchGroup) {
      out.push_back(p);
    }
  }
  // Shared points are visited once per reference, so out can hold duplicates until sorted_unique
  // removes them.
  for (Slvs_hEntity p : e.point) {
    entity_params(b, p, out);
  }
  entity_params(b, e.distance, out);
}

std::vector<Slvs_hParam> sorted_unique(std::vector<Slvs_hParam> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::vector<Slvs_hParam> constraint_params(const SystemBuilder& b, const Slvs_Constraint& c) {
  std::vector<Slvs_hParam> out;
  for (Slvs_hEntity h : {c.ptA, c.ptB, c.entityA, c.entityB}) {
    entity_params(b, h, out);
  }
  return sorted_unique(std::move(out));
}

std::vector<Slvs_hParam> arc_params(const SystemBuilder& b, const Slvs_Entity& arc) {
  std::vector<Slvs_hParam> out;
  entity_params(b, arc.h, out);
  return sorted_unique(std::move(out));
}

// Union-find over parameter handles with path halving.
struct Unions {
  // Indexed by handle, so the caller sizes it one larger than the parameter count and slot 0 stays
  // unused.
  std::vector<std::size_t> parent;
  explicit Unions(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
  std::size_t find(std::size_t h) {
    while (parent[h] != h) {
      h = parent[h] = parent[parent[h]];
    }
    return h;
  }
  // An empty list or a single unknown changes nothing, as the loop starts at the second entry.
  void unite(const std::vector<Slvs_hParam>& ps) {
    for (std::size_t k = 1; k < ps.size(); ++k) {
      parent[find(ps[k])] = find(ps[0]);
    }
  }
};

} // namespace

bool constraint_residuals(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                          const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                          std::vector<double>& out) {
  return residuals_of(Evaluator<double>{b, p}, Evaluator<double>{b, initial}, c, out);
}

double arc_residual(const SystemBuilder& b, const std::vector<Slvs_Param>& p, const Slvs_Entity& arc) {
  return arc_residual_of(Evaluator<double>{b, p}, arc);
}

std::vector<Slvs_hParam> constraint_unknowns(const SystemBuilder& b, const Slvs_Constraint& c) {
  return constraint_params(b, c);
}

std::vector<Slvs_hParam> arc_unknowns(const SystemBuilder& b, const Slvs_Entity& arc) {
  return arc_params(b, arc);
}

bool library_residuals(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                       const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                       const LibraryForm& form, std::vector<double>& out) {
  return residuals_of(Evaluator<double>{b, p}, Evaluator<double>{b, initial}, c, out, &form);
}

bool library_residuals_along(const SystemBuilder& b, const std::vector<Slvs_Param>& p,
                             const std::vector<Slvs_Param>& initial, const Slvs_Constraint& c,
                             const LibraryForm& form, const std::vector<std::uint32_t>& marks,
                             std::uint32_t seed, std::vector<double>& derivatives) {
  std::vector<Dual> r;
  // Only the current values are dual; the initial state stays double. Derivatives are copied out
  // only after success, so a failure leaves the caller's vector as it was.
  if (!residuals_of(Evaluator<Dual>{b, p, seed, &marks}, Evaluator<double>{b, initial}, c, r, &form)) {
    return false;
  }
  for (const Dual& v : r) {
    derivatives.push_back(v.d);
  }
  return true;
}

double arc_residual_along(const SystemBuilder& b, const std::vector<Slvs_Param>& p, const Slvs_Entity& arc,
                          const std::vector<std::uint32_t>& marks, std::uint32_t seed) {
  return arc_residual_of(Evaluator<Dual>{b, p, seed, &marks}, arc).d;
}

EquationGroups equation_groups(const SystemBuilder& b) {
  EquationGroups out;
  Unions unions(b.params.size() + 1);
  out.touched.resize(b.constraints.size());
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    out.touched[i] = constraint_params(b, b.constraints[i]);
    unions.unite(out.touched[i]);
  }
  // The group of an arc is known only after all unions are made, so one parameter is kept to look
  // it up later.
  std::vector<std::pair<Slvs_hEntity, Slvs_hParam>> arcs; // with one parameter of each
  for (const Slvs_Entity& e : b.entities) {
    if (is_sketch_arc(e)) {
      const std::vector<Slvs_hParam> ps = arc_params(b, e);
      unions.unite(ps);
      if (!ps.empty()) {
        arcs.emplace_back(e.h, ps.front());
      }
    }
  }
  out.group_of_param.assign(b.params.size(), EquationGroups::kNoGroup);
  std::vector<std::size_t> group_of_root(b.params.size() + 1, EquationGroups::kNoGroup);
  // Walking the parameters in handle order makes the groups ordered by smallest member and each
  // params list ascending. If unknowns 5 to 8 are tied only by an equation on 5 and 7, the groups
  // are {5, 7}, {6} and {8}.
  for (const Slvs_Param& q : b.params) {
    if (q.group != kSketchGroup) {
      continue;
    }
    // The reference points into group_of_root, not out.groups, so the emplace_back below cannot
    // invalidate it.
    std::size_t& g = group_of_root[unions.find(q.h)];
    if (g == EquationGroups::kNoGroup) {
      g = out.groups.size();
      out.groups.emplace_back();
    }
    out.group_of_param[q.h - 1] = g;
    out.groups[g].params.push_back(q.h);
  }
  for (const auto& [arc, param] : arcs) {
    out.groups[out.group_of_param[param - 1]].arcs.push_back(arc);
  }
  for (std::size_t i = 0; i < b.constraints.size(); ++i) {
    // A constraint that reads no sketch unknown has no group and appears in none of the lists.
    if (const std::size_t g = out.group_of_constraint(i); g != EquationGroups::kNoGroup) {
      out.groups[g].constraints.push_back(i);
    }
  }
  return out;
}

std::optional<GroupJacobian> group_jacobian(const SystemBuilder& b, const EquationGroups& groups,
                                            const EquationGroup& group, const std::vector<Slvs_Param>& p,
                                            const std::vector<Slvs_Param>& initial) {
  GroupJacobian out;
  SparseMatrixData& m = out.matrix;
  m.cols = group.params.size();
  // The binary search relies on group.params being ascending and containing h, which holds because
  // every unknown of an equation was united into its group.
  const auto column = [&](Slvs_hParam h) {
    return static_cast<std::uint32_t>(std::lower_bound(group.params.begin(), group.params.end(), h) -
                                      group.params.begin());
  };
  const Evaluator<double> before{b, initial};
  for (Slvs_hEntity h : group.arcs) {
    const Slvs_Entity& arc = b.entities.at(h - 1);
    const auto row = static_cast<std::uint32_t>(out.row_constraint.size());
    out.row_constraint.push_back(GroupJacobian::kArcRow);
    for (Slvs_hParam q : arc_params(b, arc)) {
      const Dual r = arc_residual_of(Evaluator<Dual>{b, p, q}, arc);
      if (r.d != 0.0) {
        m.entries.push_back({row, column(q), r.d});
      }
    }
  }
  std::vector<Dual> r;
  for (std::size_t i : group.constraints) {
    const auto first = static_cast<std::uint32_t>(out.row_constraint.size());
    std::size_t count = 0;
    // One evaluation per unknown fills one column across all rows of the constraint. Entries are
    // thus ordered by unknown first, not by row, within a constraint.
    for (Slvs_hParam q : groups.touched[i]) {
      r.clear();
      if (!residuals_of(Evaluator<Dual>{b, p, q}, before, b.constraints[i], r)) {
        return std::nullopt;
      }
      count = r.size();
      for (std::size_t k = 0; k < r.size(); ++k) {
        if (r[k].d != 0.0) {
          m.entries.push_back({static_cast<std::uint32_t>(first + k), column(q), r[k].d});
        }
      }
    }
    // Rows are registered only now because their number comes from the evaluation. After two arc
    // rows, a coincidence starts at first = 2, fills rows 2 and 3, and both map back to constraint
    // i.
    out.row_constraint.insert(out.row_constraint.end(), count, i);
  }
  m.rows = out.row_constraint.size();
  return out;
}

} // namespace kovra::sketch
