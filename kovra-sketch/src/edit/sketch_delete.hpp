#pragma once

// The editing primitives every modifying sketch operation relies on: deleting entities with
// everything that can no longer stand without them, replacing an entity's geometry without
// breaking the rule that an entity names only older points, finding the users of a point, and
// dropping constraints that no longer fit. They work in place and never fail.

#include <set>
#include <span>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

using SkIdSet = std::set<SkId>;

// Deletes the entities, the curves built on any deleted point, and the points that only deleted
// entities used; every constraint naming a deleted id goes too. Slots stay (as tombstones), so no
// id changes. Ids 0 and beyond the list are ignored.
void sketch_delete_entities(SketchData& s, std::span<const SkId> ids);

// Gives entity `id` the geometry `g`. When `g` names a point at least as new as the entity, the
// entity moves to the end of the list (same construction flag, the old slot a tombstone) and the
// constraints that named it are renumbered. Returns the id under which the entity now stands.
// `id` must be a valid entity id.
SkId sketch_set_entity_geom(SketchData& s, SkId id, SkGeom g);

// Ascending ids of the live entities whose point ids include `point` (0: those on the origin).
[[nodiscard]] std::vector<SkId> sketch_point_users(const SketchData& s, SkId point);

// Removes the dimensions and midpoint constraints that name the entity, keeping the order of the
// rest; called before an entity changes its shape.
void sketch_retain_constraints(SketchData& s, SkId id);

// Removes every constraint that names at least one id of the set, keeping the order of the rest.
void sketch_remove_constraints_of_deleted(SketchData& s, const SkIdSet& ids);

// Deletes the point (and its constraints) when no live entity names it; the origin stays.
void sketch_remove_point_if_orphaned(SketchData& s, SkId point);

// The live entities outside `ids` that name a point of `ids`, ascending.
[[nodiscard]] std::vector<SkId> sketch_delete_entities_part(const SketchData& s, const SkIdSet& ids);
// The point ids named by the members of `ids`, members ascending and each in geometry order;
// repeats stay, members 0 or beyond the list contribute nothing.
[[nodiscard]] std::vector<SkId> sketch_delete_entities_part2(const SketchData& s, const SkIdSet& ids);

} // namespace kovra::sketch
