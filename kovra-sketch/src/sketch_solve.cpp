/*
 * Turns stored sketch data into a solver sketch, solves it, and carries the outcome back as
 * messages and updated coordinates. Preparation copies the entities, resolves dimension values and
 * adds the constraints; the first fault stops it with a message. Everything rests on two
 * numberings: entity ids are list positions plus one, with 0 meaning no entity, and constraint
 * handles run parallel to the sketch's constraint list. The reporting functions use the handles to
 * turn failed solver ids back into constraint positions and names. Writing results back needs the
 * same entity numbering, so the sketch data must not be reordered between preparing and writing
 * back.
 */
#include "kovra-sketch/src/sketch_solve.hpp"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "kovra-core/src/fail.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/slvs/slvs_solver.hpp"

namespace kovra::sketch {

namespace {

const SketchDim* find_dim(std::span<const SketchDim> dims, const std::string& name) {
  for (const SketchDim& d : dims) {
    if (d.name == name) {
      return &d;
    }
  }
  return nullptr;
}

// The dimensions by name, the first of a name as find_dim answers: a sketch of many dimensions
// would otherwise search them all for each constraint that names one.
class DimIndex {
public:
  // The keys are views into the dimension names and the values point into the span, so the
  // dimensions must outlive the index and stay unmoved. Emplace leaves an existing key alone,
  // which is what makes the first of two equal names win.
  explicit DimIndex(std::span<const SketchDim> dims) {
    by_name_.reserve(dims.size());
    for (const SketchDim& d : dims)
      by_name_.emplace(d.name, &d);
  }
  // The dimensions a value may name: the one of its name, or none when no dimension has it.
  [[nodiscard]] std::span<const SketchDim> named_by(const Val& value) const {
    // A literal number gets an empty span, which is enough because sketch_dim_value never looks at
    // the dimensions for a number.
    const auto* name = std::get_if<std::string>(&value);
    if (name == nullptr)
      return {};
    const auto it = by_name_.find(*name);
    // A span of one element lets the value functions keep taking a list while their linear search
    // ends at the first element. An unknown name gives an empty span, so that search fails there
    // and produces the usual missing dimension message.
    return it == by_name_.end() ? std::span<const SketchDim>() : std::span<const SketchDim>(it->second, 1);
  }

private:
  std::unordered_map<std::string_view, const SketchDim*> by_name_;
};

std::string missing_dim(const std::string& name) {
  return fmt::format("kóta '{}' není mezi kótami náčrtu", name);
}

// Solver kinds of the sketch constraint kinds, in the order of the sketch data's variant.
constexpr SolverKind kSolverKinds[] = {
    SolverKind::coincident,
    SolverKind::collinear,
    SolverKind::concentric,
    SolverKind::midpoint,
    SolverKind::fix,
    SolverKind::parallel,
    SolverKind::perpendicular,
    SolverKind::horizontal,
    SolverKind::vertical,
    SolverKind::horizontal_points,
    SolverKind::vertical_points,
    SolverKind::tangent,
    SolverKind::equal,
    SolverKind::symmetric,
    SolverKind::distance,
    SolverKind::h_distance,
    SolverKind::v_distance,
    SolverKind::length,
    SolverKind::angle,
    SolverKind::radius,
    SolverKind::diameter,
};
// Checks the number of entries only. The tables are indexed by the variant's index, so a new kind
// must go in at the same position in both; a swapped pair would still compile.
static_assert(std::size(kSolverKinds) == kSkConstraintKinds);

// Names shown to the user, indexed like kSolverKinds. Several kinds share one text, for example
// all four length dimensions, so a name can't be mapped back to a kind.
constexpr const char* kConstraintNames[] = {
    "Shodnost",   "Kolinearita", "Soustřednost", "Střed",      "Pevné",     "Rovnoběžnost",  "Kolmost",
    "Vodorovně",  "Svisle",      "Vodorovně",    "Svisle",     "Tečnost",   "Rovnost",       "Symetrie",
    "Kóta délky", "Kóta délky",  "Kóta délky",   "Kóta délky", "Kóta úhlu", "Kóta poloměru", "Kóta průměru",
};
static_assert(std::size(kConstraintNames) == kSkConstraintKinds);

bool is_point_entity(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  return e != nullptr && std::holds_alternative<geom::Point>(e->geom);
}

} // namespace

// A literal is taken as it is, with the unit ignored; a name is looked up and its expression
// evaluated in the given unit. An evaluator is therefore needed only once a named dimension is
// reached, and its own error is passed on unchanged.
std::expected<double, std::string> sketch_dim_value(std::span<const SketchDim> dims, const DimEvaluator& eval,
                                                    const Val& value, std::uint8_t unit) {
  double v = 0.0;
  if (const double* n = std::get_if<double>(&value)) {
    v = *n;
  } else {
    const std::string& name = std::get<std::string>(value);
    const SketchDim* d = find_dim(dims, name);
    if (d == nullptr) {
      return core::fail(missing_dim(name));
    }
    if (!eval) {
      return core::fail(fmt::format("Výraz '{}': nelze vyhodnotit", d->expr));
    }
    auto r = eval(d->expr, unit);
    if (!r) {
      return r;
    }
    v = *r;
  }
  // Covers both literals and evaluated expressions, so callers can compare the result with zero
  // without thinking of NaN.
  if (!std::isfinite(v)) {
    return core::fail("hodnota kóty není číslo");
  }
  return v;
}

std::expected<double, std::string> sketch_dim_value_positive(std::span<const SketchDim> dims,
                                                             const DimEvaluator& eval, const Val& value) {
  auto v = sketch_dim_value(dims, eval, value, kUnitMm);
  if (v && *v <= 0.0) {
    return core::fail(fmt::format("kóta musí být kladná (je {})", *v));
  }
  return v;
}

std::expected<double, std::string> sketch_dim_value_nonneg(std::span<const SketchDim> dims,
                                                           const DimEvaluator& eval, const Val& value) {
  auto v = sketch_dim_value(dims, eval, value, kUnitMm);
  if (v && *v < 0.0) {
    return core::fail(fmt::format("kóta nesmí být záporná (je {})", *v));
  }
  return v;
}

std::expected<PreparedSketch, std::string> prepare_sketch_for_solver(const SketchData& sketch,
                                                                     const Plane& plane,
                                                                     std::span<const SketchDim> dims,
                                                                     const DimEvaluator& eval) {
  PreparedSketch out{solved_sketch_new(plane), {}};
  SolvedSketch& s = out.sketch;
  std::vector<EntityId> deleted;
  for (std::size_t k = 0; k < sketch.entities.size(); ++k) {
    // Ids start at 1 because 0 stands for no reference; the entity at index 0 has id 1.
    const auto i = static_cast<SkId>(k + 1);
    const SkEntity& e = sketch.entities[k];
    std::optional<std::string> error;
    // A reference must point to a point with a smaller id, since entities are added in list order
    // and the solver sketch must already hold it. For entity 3, ids 1 and 2 pass if they are
    // points, while 3 and 4 fail. Id 0 is let through, and only the first fault is kept.
    const auto earlier = [&](SkId r) {
      if (!error && r != 0 && !(r < i && is_point_entity(sketch, r))) {
        error = fmt::format("prvek náčrtu {} odkazuje na {}, který není dřívější bod", i, r);
      }
    };
    EntityId got = 0;
    if (const auto* p = std::get_if<geom::Point>(&e.geom)) {
      if (!std::isfinite(p->p.x) || !std::isfinite(p->p.y)) {
        return core::fail(fmt::format("bod náčrtu {} nemá platnou polohu", i));
      }
      got = solved_sketch_add_point(s, p->p.x, p->p.y);
    } else if (const auto* l = std::get_if<geom::Line>(&e.geom)) {
      if (l->a == l->b) {
        return core::fail(fmt::format("čára náčrtu {} má oba konce v jednom bodě", i));
      }
      earlier(l->a);
      earlier(l->b);
      if (error) {
        return core::fail(*error);
      }
      got = solved_sketch_add_line(s, l->a, l->b);
    } else if (const auto* c = std::get_if<geom::Circle>(&e.geom)) {
      // Written as a negated range so that a NaN radius, for which both comparisons are false, is
      // refused together with zero, negative and infinite ones.
      if (!(c->r > 0.0 && c->r < INFINITY)) {
        return core::fail(fmt::format("kružnice náčrtu {} má neplatný poloměr", i));
      }
      earlier(c->c);
      if (error) {
        return core::fail(*error);
      }
      got = solved_sketch_add_circle(s, c->c, c->r);
    } else if (const auto* a = std::get_if<geom::Arc>(&e.geom)) {
      if (a->c == a->a || a->c == a->b) {
        return core::fail(fmt::format("oblouk náčrtu {} má střed v koncovém bodě", i));
      }
      earlier(a->c);
      earlier(a->a);
      earlier(a->b);
      if (error) {
        return core::fail(*error);
      }
      got = solved_sketch_add_arc(s, a->c, a->a, a->b);
    } else if (const auto* sp = std::get_if<geom::Spline>(&e.geom)) {
      if (sp->pts.size() < 2) {
        return core::fail(fmt::format("spline náčrtu {} má méně než 2 body", i));
      }
      for (SkId r : sp->pts) {
        earlier(r);
      }
      if (error) {
        return core::fail(*error);
      }
      got = solved_sketch_add_spline(s, sp->pts);
    } else {
      // A placeholder keeps the ids aligned; it is taken out again below.
      got = solved_sketch_add_point(s, 0.0, 0.0);
      // With a point, a deleted entity and a line, the placeholder takes id 2 and the line still
      // gets 3, as the stored references expect.
      deleted.push_back(i);
    }
    // Constraints and later lookups use sketch ids directly as solver ids, so any drift in
    // numbering would silently tie them to the wrong entities.
    if (got != i) {
      return core::fail(fmt::format("číslování prvku náčrtu nesedí ({} místo {})", got, i));
    }
    if (e.construction) {
      solved_sketch_set_construction(s, i, true);
    }
  }

  const auto count = sketch.entities.size();
  const DimIndex dim_index(dims);
  for (const SkCon& con : sketch.constraints) {
    const std::vector<SkId> ids = sk_constraint_entity_ids(con.constraint);
    for (SkId id : ids) {
      // The test for 0 comes first because id - 1 would otherwise wrap around, and the range test
      // guards the access to the list. References to deleted entities are refused here, so no
      // constraint is attached to a placeholder.
      if (id != 0 && (id > count || std::holds_alternative<geom::Deleted>(sketch.entities[id - 1].geom))) {
        return core::fail(fmt::format("vazba odkazuje na neexistující prvek {}", id));
      }
    }
    const Val* value = sk_constraint_value(con.constraint);
    if (con.driven) {
      // A driven constraint doesn't act on the solver, so its value is not evaluated; a name it
      // uses must still exist.
      if (value != nullptr) {
        if (const auto* name = std::get_if<std::string>(value);
            name != nullptr && dim_index.named_by(*value).empty()) {
          return core::fail(missing_dim(*name));
        }
      }
      // The empty handle keeps later handles at the index of their own constraint.
      out.handles.push_back(std::nullopt);
      continue;
    }
    SolverConstraint sc;
    sc.kind = kSolverKinds[con.constraint.index()];
    // Ids go by position into a, b and axis, and a missing second or third one becomes 0. The at
    // call throws if a kind reports no entity at all.
    sc.a = ids.at(0);
    sc.b = ids.size() > 1 ? ids[1] : 0;
    sc.axis = ids.size() > 2 ? ids[2] : 0;
    if (value != nullptr) {
      std::expected<double, std::string> v;
      // Horizontal and vertical distances may be zero, angles may have any sign and are evaluated
      // in degrees, and the rest must be above zero. So 0 is accepted for h_distance but refused
      // for length.
      switch (sc.kind) {
      case SolverKind::h_distance:
      case SolverKind::v_distance:
        v = sketch_dim_value_nonneg(dim_index.named_by(*value), eval, *value);
        break;
      case SolverKind::angle:
        v = sketch_dim_value(dim_index.named_by(*value), eval, *value, kUnitDeg);
        break;
      default:
        v = sketch_dim_value_positive(dim_index.named_by(*value), eval, *value);
        break;
      }
      if (!v) {
        return core::fail(std::move(v.error()));
      }
      sc.value = *v;
    }
    out.handles.push_back(solved_sketch_add_constraint(s, sc));
  }

  // Done last, once all entities are numbered and all constraints added, so that the placeholders
  // hold their ids for as long as new ones are given out.
  for (EntityId id : deleted) {
    solved_sketch_remove(s, id);
  }
  return out;
}

// The error side reports only a failed preparation. A sketch that was prepared but could not be
// solved still returns a value, with the reason in outcome.status.
std::expected<SketchSolve, std::string> solve_sketch_data(const SketchData& sketch, const Plane& plane,
                                                          std::span<const SketchDim> dims,
                                                          const DimEvaluator& eval,
                                                          const SolveOptions& options) {
  auto prepared = prepare_sketch_for_solver(sketch, plane, dims, eval);
  if (!prepared) {
    return core::fail(std::move(prepared.error()));
  }
  SketchSolve out;
  // Must come before the moves below, which take the sketch and handles out of prepared.
  out.outcome = solve_and_apply(prepared->sketch, SlvsSolver{}, options);
  out.handles = std::move(prepared->handles);
  out.sketch = std::move(prepared->sketch);
  return out;
}

// Gives positions in the constraint list, in the order the solver reported the failures. With
// handles h1, none, h3 and a failed h3 the result is 2. Failed ids that match no handle are
// dropped.
std::vector<std::size_t> sketch_collect_ids(const SketchSolve& solve) {
  std::vector<std::size_t> out;
  for (ConstraintId id : solve.outcome.failed) {
    if (auto j = sketch_kind1_list_contains(solve, id)) {
      out.push_back(*j);
    }
  }
  return out;
}

std::optional<std::size_t> sketch_kind1_list_contains(const SketchSolve& solve, ConstraintId id) {
  for (std::size_t j = 0; j < solve.handles.size(); ++j) {
    // An empty handle never equals an id, so driven constraints are passed over.
    if (solve.handles[j] == id) {
      return j;
    }
  }
  return std::nullopt;
}

std::set<EntityId> sketch_collect_flagged_ids(const SolveOutcome& outcome) {
  return outcome.fully_constrained;
}

std::string_view sk_constraint_kind_name(std::size_t kind) noexcept {
  return kind < std::size(kConstraintNames) ? std::string_view(kConstraintNames[kind]) : std::string_view();
}

std::string failed_constraint_names(const SketchData& sketch, const SketchSolve& solve) {
  std::string out;
  const char* previous = nullptr;
  for (std::size_t j : sketch_collect_ids(solve)) {
    // Guards the lookup when the sketch has fewer constraints than the one that was solved.
    if (j >= sketch.constraints.size()) {
      continue;
    }
    const char* name = kConstraintNames[sketch.constraints[j].constraint.index()];
    // Merges only neighbours with the same text, even if their kinds differ: two lengths and a
    // vertical give "Kóta délky, Svisle", but a length after the vertical would be named again.
    if (previous != nullptr && std::string_view(previous) == name) {
      continue;
    }
    if (!out.empty()) {
      out += ", ";
    }
    out += name;
    previous = name;
  }
  return out;
}

SolverMessage solver_messages(const SketchData& sketch, const SketchSolve& solve) {
  // The flag is true where the constraints could not be met and false for a redundant constraint,
  // which still carries a message. Callers must not take a message alone as failure.
  switch (solve.outcome.status) {
  case SolveStatus::okay:
    return {false, std::nullopt};
  case SolveStatus::inconsistent: {
    const std::string names = failed_constraint_names(sketch, solve);
    if (names.empty()) {
      return {true, "vazby náčrtu si odporují"};
    }
    return {true, fmt::format("vazby náčrtu si odporují: {}", names)};
  }
  case SolveStatus::redundant_okay: {
    // The library does not always say which constraint repeats another: no empty brackets then.
    const std::string names = failed_constraint_names(sketch, solve);
    if (names.empty()) {
      return {false, "nadbytečná vazba náčrtu, odeberte ji"};
    }
    return {false, fmt::format("nadbytečná vazba náčrtu ({}), odeberte ji", names)};
  }
  case SolveStatus::didnt_converge:
    return {true, "náčrt nejde vyřešit (vazby nejdou splnit)"};
  case SolveStatus::too_many_unknowns:
    return {true, "náčrt je moc velký pro řešič"};
  }
  // Reached only when the status matches none of the cases above.
  return {true, "náčrt je moc velký pro řešič"};
}

// Only points and circle radii are written back, because lines, arcs and splines hold nothing but
// point ids and follow their points. Entities absent from the solved sketch are left as they were.
void sketch_point_lookup(SketchData& sketch, const SolvedSketch& solved) {
  for (std::size_t k = 0; k < sketch.entities.size(); ++k) {
    const auto id = static_cast<EntityId>(k + 1);
    SkGeom& g = sketch.entities[k].geom;
    const SolvedEntity* e = solved_sketch_entity(solved, id);
    if (e == nullptr) {
      continue;
    }
    if (auto* p = std::get_if<geom::Point>(&g)) {
      // A position that is not finite is ignored and the old one kept; storing it would make the
      // next preparation refuse the sketch. The radius test below serves the same purpose.
      if (const auto* sp = std::get_if<solved::Point>(&e->geom);
          sp != nullptr && std::isfinite(sp->x) && std::isfinite(sp->y)) {
        p->p = Vec2{sp->x, sp->y};
      }
    } else if (auto* c = std::get_if<geom::Circle>(&g)) {
      if (const auto* sc = std::get_if<solved::Circle>(&e->geom);
          sc != nullptr && sc->r > 0.0 && sc->r < INFINITY) {
        c->r = sc->r;
      }
    }
  }
}

} // namespace kovra::sketch
