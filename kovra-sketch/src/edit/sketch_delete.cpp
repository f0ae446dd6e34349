/*
 * Removes entities while keeping every other id valid: a deleted entity keeps its slot, with its
 * geometry replaced by geom::Deleted. Deletion first grows the set of ids upward to dependent
 * curves, then downward to points left without users, and only then marks the slots and drops the
 * constraints that name them. Helpers for replacing geometry and clearing constraints rely on the
 * same numbering, in which an id is the index plus one.
 */
#include "kovra-sketch/src/edit/sketch_delete.hpp"

#include <algorithm>
#include <utility>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

bool is_deleted(const SkEntity& e) {
  return std::holds_alternative<geom::Deleted>(e.geom);
}

bool names_any(const SkGeom& g, const SkIdSet& ids) {
  const std::vector<SkId> pts = sk_geom_point_ids(g);
  return std::any_of(pts.begin(), pts.end(), [&](SkId p) { return ids.contains(p); });
}

} // namespace

// Leaves out ids already in the set, which lets the caller's loop end once a round finds nothing
// new.
std::vector<SkId> sketch_delete_entities_part(const SketchData& s, const SkIdSet& ids) {
  std::vector<SkId> out;
  for (std::size_t i = 0; i < s.entities.size(); ++i) {
    const SkId id = static_cast<SkId>(i + 1);
    const SkEntity& e = s.entities[i];
    if (!is_deleted(e) && !ids.contains(id) && names_any(e.geom, ids)) {
      out.push_back(id);
    }
  }
  return out;
}

std::vector<SkId> sketch_delete_entities_part2(const SketchData& s, const SkIdSet& ids) {
  std::vector<SkId> out;
  for (SkId id : ids) {
    if (const SkEntity* e = sketch_entity(s, id)) {
      const std::vector<SkId> pts = sk_geom_point_ids(e->geom);
      out.insert(out.end(), pts.begin(), pts.end());
    }
  }
  return out;
}

void sketch_delete_entities(SketchData& s, std::span<const SkId> ids) {
  SkIdSet d;
  // The origin and ids beyond the last entity are ignored, and repeated ids merge in the set.
  for (SkId id : ids) {
    if (id != kOriginId && id <= s.entities.size()) {
      d.insert(id);
    }
  }
  if (d.empty()) {
    return;
  }
  // Curves built on a deleted point go with it; repeat until nothing more depends on the set.
  for (;;) {
    const std::vector<SkId> more = sketch_delete_entities_part(s, d);
    if (more.empty()) {
      break;
    }
    d.insert(more.begin(), more.end());
  }
  // Points that only deleted entities used are left without a purpose.
  for (SkId p : sketch_delete_entities_part2(s, d)) {
    if (p == kOriginId || p > s.entities.size() || d.contains(p)) {
      continue;
    }
    const std::vector<SkId> users = sketch_point_users(s, p);
    if (std::all_of(users.begin(), users.end(), [&](SkId u) { return d.contains(u); })) {
      d.insert(p);
    }
  }
  // Marking waits until now because the steps above read point ids from the geometry that this
  // overwrites.
  for (SkId id : d) {
    s.entities[id - 1].geom = geom::Deleted{};
  }
  sketch_remove_constraints_of_deleted(s, d);
}

// Keeps an entity's id above the ids of its points. If entity 5 of 8 is to use point 8, the new
// geometry becomes entity 9, slot 5 is deleted and constraints naming 5 now name 9. Callers must
// go on with the returned id; id itself must name an existing entity.
SkId sketch_set_entity_geom(SketchData& s, SkId id, SkGeom g) {
  const std::vector<SkId> pts = sk_geom_point_ids(g);
  if (std::none_of(pts.begin(), pts.end(), [&](SkId p) { return p >= id; })) {
    s.entities[id - 1].geom = std::move(g);
    return id;
  }
  const bool construction = s.entities[id - 1].construction;
  s.entities.push_back(SkEntity{std::move(g), construction});
  const SkId n = static_cast<SkId>(s.entities.size());
  s.entities[id - 1].geom = geom::Deleted{};
  for (SkCon& c : s.constraints) {
    for (SkId* ref : sk_constraint_entity_id_refs(c.constraint)) {
      if (*ref == id) {
        *ref = n;
      }
    }
  }
  return n;
}

std::vector<SkId> sketch_point_users(const SketchData& s, SkId point) {
  std::vector<SkId> out;
  for (std::size_t i = 0; i < s.entities.size(); ++i) {
    const SkEntity& e = s.entities[i];
    if (is_deleted(e)) {
      continue;
    }
    const std::vector<SkId> pts = sk_geom_point_ids(e.geom);
    if (std::find(pts.begin(), pts.end(), point) != pts.end()) {
      out.push_back(static_cast<SkId>(i + 1));
    }
  }
  return out;
}

// Drops the dimensions and midpoint constraints that name id; other constraints on it stay.
void sketch_retain_constraints(SketchData& s, SkId id) {
  std::erase_if(s.constraints, [&](const SkCon& c) {
    if (!is_dimension(c.constraint) && !std::holds_alternative<con::Midpoint>(c.constraint)) {
      return false;
    }
    const std::vector<SkId> refs = sk_constraint_entity_ids(c.constraint);
    return std::find(refs.begin(), refs.end(), id) != refs.end();
  });
}

void sketch_remove_constraints_of_deleted(SketchData& s, const SkIdSet& ids) {
  if (ids.empty()) {
    return;
  }
  // One deleted reference is enough to drop a constraint, even if its other entities survive.
  std::erase_if(s.constraints, [&](const SkCon& c) {
    const std::vector<SkId> refs = sk_constraint_entity_ids(c.constraint);
    return std::any_of(refs.begin(), refs.end(), [&](SkId r) { return ids.contains(r); });
  });
}

// Call it after the curve that used the point has been deleted or changed, since a remaining user
// keeps the point. Going through sketch_delete_entities also removes the point's constraints.
void sketch_remove_point_if_orphaned(SketchData& s, SkId point) {
  if (point == kOriginId) {
    return;
  }
  for (const SkEntity& e : s.entities) {
    const std::vector<SkId> pts = sk_geom_point_ids(e.geom);
    if (std::find(pts.begin(), pts.end(), point) != pts.end()) {
      return;
    }
  }
  const SkId one[] = {point};
  sketch_delete_entities(s, one);
}

} // namespace kovra::sketch
