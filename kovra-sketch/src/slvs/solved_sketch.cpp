/*
 * Keeps the solver's model of a sketch as maps from growing ids to geometry and constraints, and
 * copies a solver's answer back into it. Points hold coordinates, while lines, circles, arcs and
 * splines hold the ids of their points, so moving a point moves the curves built on it with no
 * further update. A model starts from solved_sketch_new, which creates the origin; the add
 * functions then store what they are given without checking that the ids exist. solve_and_apply
 * passes the model to a SketchSolver and changes it only when the solve succeeds.
 */
#include "kovra-sketch/src/slvs/solved_sketch.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kovra::sketch {

std::string entity_id_debug(EntityId id) {
  return fmt::format("EntityId({})", id);
}

std::vector<EntityId> solver_constraint_entity_ids(const SolverConstraint& c) {
  switch (c.kind) {
  case SolverKind::fix:
  case SolverKind::horizontal:
  case SolverKind::vertical:
  case SolverKind::length:
  case SolverKind::radius:
  case SolverKind::diameter:
    // For these kinds `b` may keep its default 0, which is the id of the origin, so listing it
    // would tie the constraint to the origin. A new kind with one operand needs a case here.
    return {c.a};
  case SolverKind::symmetric:
    return {c.a, c.b, c.axis};
  default:
    return {c.a, c.b};
  }
}

namespace {
EntityId add_solved_entity(SolvedSketch& s, SolvedGeom g) {
  const EntityId id = s.next_entity++;
  // Ids only grow, so the new entity goes last: a hint there keeps building a drawing's million
  // entities linear.
  s.entities.insert_or_assign(s.entities.end(), id, SolvedEntity{std::move(g), false});
  return id;
}
} // namespace

SolvedSketch solved_sketch_new(const Plane& plane) {
  SolvedSketch s;
  s.plane = plane;
  // The counter starts at 0, so the origin gets id 0 only because it is added before anything
  // else.
  s.origin = solved_sketch_add_point(s, 0.0, 0.0);
  return s;
}

EntityId solved_sketch_add_point(SolvedSketch& s, double x, double y) {
  return add_solved_entity(s, solved::Point{x, y});
}
EntityId solved_sketch_add_line(SolvedSketch& s, EntityId a, EntityId b) {
  return add_solved_entity(s, solved::Line{a, b});
}
EntityId solved_sketch_add_circle(SolvedSketch& s, EntityId c, double r) {
  return add_solved_entity(s, solved::Circle{c, r});
}
EntityId solved_sketch_add_arc(SolvedSketch& s, EntityId c, EntityId a, EntityId b) {
  return add_solved_entity(s, solved::Arc{c, a, b});
}
EntityId solved_sketch_add_spline(SolvedSketch& s, const std::vector<EntityId>& points) {
  return add_solved_entity(s, solved::Spline{points});
}

void solved_sketch_set_construction(SolvedSketch& s, EntityId id, bool construction) {
  if (auto it = s.entities.find(id); it != s.entities.end()) {
    it->second.construction = construction;
  }
}

ConstraintId solved_sketch_add_constraint(SolvedSketch& s, const SolverConstraint& c) {
  const ConstraintId id = s.next_constraint++;
  s.constraints[id] = c;
  return id;
}

const SolvedEntity* solved_sketch_entity(const SolvedSketch& s, EntityId id) {
  const auto it = s.entities.find(id);
  return it == s.entities.end() ? nullptr : &it->second;
}

std::optional<std::pair<double, double>> sketch_id_map_get(const SolvedSketch& s, EntityId id) {
  const SolvedEntity* e = solved_sketch_entity(s, id);
  if (e == nullptr) {
    return std::nullopt;
  }
  if (const auto* p = std::get_if<solved::Point>(&e->geom)) {
    return std::pair{p->x, p->y};
  }
  return std::nullopt;
}

namespace {
// A point does not store its own id, so the caller passes it as `self`. A circle gives only its
// centre, since its radius is a plain number.
std::vector<EntityId> geom_points(EntityId self, const SolvedGeom& g) {
  struct Visitor {
    EntityId self;
    std::vector<EntityId> operator()(const solved::Point&) const { return {self}; }
    std::vector<EntityId> operator()(const solved::Line& l) const { return {l.a, l.b}; }
    std::vector<EntityId> operator()(const solved::Circle& c) const { return {c.c}; }
    std::vector<EntityId> operator()(const solved::Arc& a) const { return {a.c, a.a, a.b}; }
    std::vector<EntityId> operator()(const solved::Spline& sp) const { return sp.points; }
  };
  return std::visit(Visitor{self}, g);
}
} // namespace

std::vector<EntityId> solved_entity_points(const SolvedSketch& s, EntityId id) {
  const SolvedEntity* e = solved_sketch_entity(s, id);
  return e == nullptr ? std::vector<EntityId>{} : geom_points(id, e->geom);
}

void solved_sketch_remove(SolvedSketch& s, EntityId id) {
  if (id == s.origin) {
    return;
  }
  std::vector<EntityId> stack{id};
  while (!stack.empty()) {
    const EntityId cur = stack.back();
    stack.pop_back();
    // The id was absent from the start or was stacked twice; its constraints are then left as they
    // are.
    if (s.entities.erase(cur) == 0) {
      continue;
    }
    for (const auto& [other, e] : s.entities) {
      // A point depends on nothing but itself, and `cur` is already gone from the map, so no point
      // can match.
      if (std::holds_alternative<solved::Point>(e.geom)) {
        continue;
      }
      const auto pts = geom_points(other, e.geom);
      if (std::find(pts.begin(), pts.end(), cur) != pts.end()) {
        stack.push_back(other);
      }
    }
    std::erase_if(s.constraints, [cur](const auto& kv) {
      const auto ids = solver_constraint_entity_ids(kv.second);
      return std::find(ids.begin(), ids.end(), cur) != ids.end();
    });
  }
}

SolveOutcome solve_and_apply(SolvedSketch& sketch, const SketchSolver& solver, const SolveOptions& options) {
  SolveOutcome outcome = solver.solve(sketch, options);
  if (outcome.status != SolveStatus::okay && outcome.status != SolveStatus::redundant_okay) {
    return outcome;
  }
  // Both lists ascend by id, as the entities do: a list of a good share of them (a drawing's
  // hundreds of thousands of points) is walked beside the entities instead of searching them once
  // for each; a few moved points (a drag's) are searched for.
  const auto apply = [&sketch](const auto& list, const auto& set) {
    // With 1600 entities the limit is 100, so a list of 3 is searched; below 16 entities the limit
    // is 0 and the walk is used.
    if (list.size() < sketch.entities.size() / 16) {
      for (const auto& [id, value] : list) {
        if (auto it = sketch.entities.find(id); it != sketch.entities.end()) {
          set(id, value, it->second);
        }
      }
      return;
    }
    auto at = sketch.entities.begin();
    for (const auto& [id, value] : list) {
      // `at` never moves back, which is why the list must ascend. It stops at the first id not
      // below the wanted one, so a listed id the sketch lacks is skipped.
      while (at != sketch.entities.end() && at->first < id) {
        ++at;
      }
      if (at != sketch.entities.end() && at->first == id) {
        set(id, value, at->second);
      }
    }
  };
  apply(outcome.positions, [&sketch](EntityId id, const std::pair<double, double>& xy, SolvedEntity& e) {
    // The origin stays at its place even if the solver reports a position for it.
    if (auto* p = std::get_if<solved::Point>(&e.geom); p != nullptr && id != sketch.origin) {
      p->x = xy.first;
      p->y = xy.second;
    }
  });
  apply(outcome.radii, [](EntityId, double r, SolvedEntity& e) {
    if (auto* c = std::get_if<solved::Circle>(&e.geom)) {
      c->r = r;
    }
  });
  return outcome;
}

} // namespace kovra::sketch
