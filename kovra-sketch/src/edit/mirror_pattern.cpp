/*
 * Builds transformed copies of sketch entities, either reflected about a line or repeated by
 * rotation or translation. Mirror and pattern operations work on a copy of the sketch:
 * sketch_copy_transformed appends the new points and then the curves on them, the new positions
 * are checked to be finite, and only then does the working copy replace the caller's sketch. The
 * map from source id to copy id carries the result onward: it rewires curves, picks the ids to
 * return and, for a mirror, decides which constraints tie copies to sources.
 */
#include "kovra-sketch/src/edit/mirror_pattern.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kovra-sketch/src/sketch_build.hpp"

namespace kovra::sketch {

namespace {

// False both for an id that names no entity and for one whose slot holds geom::Deleted, so an id
// that passes can be used as index id - 1.
bool live(const SketchData& s, SkId id) {
  const SkEntity* e = sketch_entity(s, id);
  return e != nullptr && !std::holds_alternative<geom::Deleted>(e->geom);
}

// The given ids that name live entities: only those get copies.
std::vector<SkId> live_ids(const SketchData& s, std::span<const SkId> ids) {
  std::vector<SkId> out;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(out), [&](SkId id) { return live(s, id); });
  return out;
}

// Falls back to the id itself, so a curve whose point got no copy keeps referring to the original
// point.
SkId map_id(const SkCopyMap& map, SkId id) {
  const auto it = map.find(id);
  return it != map.end() ? it->second : id;
}

// True when every point appended after the first `old_size` entities has a finite position.
bool added_points_finite(const SketchData& s, std::size_t old_size) {
  for (std::size_t i = old_size; i < s.entities.size(); ++i) {
    if (const auto* p = std::get_if<geom::Point>(&s.entities[i].geom); p != nullptr && !is_finite(p->p)) {
      return false;
    }
  }
  return true;
}

// Runs the copies of a pattern on a working copy, so that a position that is not a number (from
// an angle or step that is not finite) leaves the sketch as it was.
template <typename Instances>
std::expected<std::vector<SkId>, std::string> pattern(SketchData& s, std::span<const SkId> ids,
                                                      Instances&& instances) {
  SketchData w = s;
  const std::vector<SkId> given = live_ids(w, ids);
  std::vector<SkId> out;
  // Each call starts again from the same source ids, so a transform is measured from the originals
  // and does not build on the previous copy.
  instances([&](const PointTransform& t) {
    // No point passes the keep test, so apart from the origin each instance gets its own points.
    // Arcs keep their direction because rotation and translation do not flip orientation.
    const SkCopyMap map = sketch_copy_transformed(
        w, given, t, [](Vec2) { return false; }, false);
    const std::vector<SkId> copies = sketch_mirror_entities_part(given, map);
    out.insert(out.end(), copies.begin(), copies.end());
  });
  // s is still unchanged here, so its size marks where the copies of all instances begin in w.
  if (!added_points_finite(w, s.entities.size())) {
    return non_finite_error();
  }
  s = std::move(w);
  return out;
}

} // namespace

SkCopyMap sketch_copy_transformed(SketchData& s, std::span<const SkId> ids, const PointTransform& transform,
                                  const PointKeepTest& keep, bool reverse_arcs) {
  // Merging the selection with the points its curves use means that a corner shared by two
  // selected lines is copied once, and the two copies meet there again.
  std::set<SkId> set;
  for (SkId id : live_ids(s, ids)) {
    set.insert(id);
    for (SkId p : sk_geom_point_ids(s.entities[id - 1].geom)) {
      set.insert(p);
    }
  }
  SkCopyMap map;
  // Points go first so that the second loop finds them in the map, and so that a copied curve gets
  // a higher id than its copied points.
  for (SkId id : set) {
    if (id == kOriginId) {
      map.emplace(id, id);
      continue;
    }
    const SkEntity* e = sketch_entity(s, id);
    const auto* p = e != nullptr ? std::get_if<geom::Point>(&e->geom) : nullptr;
    if (p == nullptr) {
      continue;
    }
    if (keep(p->p)) {
      map.emplace(id, id);
      continue;
    }
    // Built as a separate value because push_back may reallocate entities and leave e and p
    // dangling.
    const SkEntity copy{geom::Point{transform(p->p)}, e->construction};
    s.entities.push_back(copy);
    map.emplace(id, static_cast<SkId>(s.entities.size()));
  }
  for (SkId id : set) {
    const SkEntity* e = sketch_entity(s, id);
    if (e == nullptr) {
      continue;
    }
    SkGeom g = e->geom;
    if (auto* l = std::get_if<geom::Line>(&g)) {
      *l = geom::Line{map_id(map, l->a), map_id(map, l->b)};
    } else if (auto* c = std::get_if<geom::Circle>(&g)) {
      c->c = map_id(map, c->c);
    } else if (auto* a = std::get_if<geom::Arc>(&g)) {
      // A reflection reverses the sense of rotation, so the ends are swapped to keep the arc on
      // the same side. If the ends map to 11 and 12, a mirrored arc is stored from 12 to 11.
      const SkId na = map_id(map, a->a), nb = map_id(map, a->b);
      *a = geom::Arc{map_id(map, a->c), reverse_arcs ? nb : na, reverse_arcs ? na : nb};
    } else if (auto* sp = std::get_if<geom::Spline>(&g)) {
      for (SkId& q : sp->pts) {
        q = map_id(map, q);
      }
    } else {
      continue;
    }
    // Read before push_back, after which e may dangle.
    const bool construction = e->construction;
    s.entities.push_back(SkEntity{std::move(g), construction});
    map.insert_or_assign(id, static_cast<SkId>(s.entities.size()));
  }
  return map;
}

// Without this step the axis would be copied as a second line on its own two ends, since points on
// the axis stay shared.
std::vector<SkId> sketch_mirror_entities_part2(std::span<const SkId> ids, SkId axis) {
  std::vector<SkId> out;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(out), [&](SkId id) { return id != axis; });
  return out;
}

std::vector<SkId> sketch_mirror_entities_part(std::span<const SkId> ids, const SkCopyMap& map) {
  std::vector<SkId> out;
  for (SkId id : ids) {
    if (const auto it = map.find(id); it != map.end()) {
      out.push_back(it->second);
    }
  }
  return out;
}

std::expected<std::vector<SkId>, std::string> sketch_mirror_entities(SketchData& s, std::span<const SkId> ids,
                                                                     SkId axis) {
  const auto ends = sketch_line_endpoints(s, axis);
  if (!ends) {
    return std::unexpected<std::string>(kMirrorAxisNotLine);
  }
  const auto [a, b] = *ends;
  // Unit direction of the axis. The lower bound on the length avoids a division by zero when both
  // ends coincide.
  const Vec2 u = (b - a) * (1.0 / std::max(length(b - a), 1e-12));
  const std::vector<SkId> given = live_ids(s, sketch_mirror_entities_part2(ids, axis));
  SketchData w = s;
  const SkCopyMap map = sketch_copy_transformed(
      w, given, ReflectPointAboutLine{a, u}, [&](Vec2 p) { return point_on_line(p, a, b); }, true);
  if (!added_points_finite(w, s.entities.size())) {
    return non_finite_error();
  }
  // Shared points map to themselves and need no constraint. Lines, arcs and splines get none of
  // their own because their points are already tied, while a circle carries its own radius and so
  // needs the equal constraint.
  for (const auto& [source, copy] : map) {
    if (source == copy) {
      continue;
    }
    const SkGeom& g = w.entities[source - 1].geom;
    if (std::holds_alternative<geom::Point>(g)) {
      (void)sketch_add_constraint(w, con::Symmetric{source, copy, axis});
    } else if (std::holds_alternative<geom::Circle>(g)) {
      (void)sketch_add_constraint(w, con::Equal{source, copy});
    }
  }
  s = std::move(w);
  return sketch_mirror_entities_part(given, map);
}

std::expected<std::vector<SkId>, std::string> sketch_pattern_circular(SketchData& s,
                                                                      std::span<const SkId> ids, Vec2 centre,
                                                                      unsigned count, double angle_deg) {
  const bool full_turn = std::abs(std::abs(angle_deg) - 360.0) < 1e-9;
  // A full turn divides by count, since the last instance must not land on the first: 4 over 360°
  // gives steps of 90°. Otherwise the last instance sits at the angle itself: 4 over 90° gives
  // steps of 30°. The lower bounds keep the divisor at 1 or more for counts of 0 and 1, which add
  // no copies.
  const unsigned divisor = full_turn ? std::max(count, 1u) : std::max(count, 2u) - 1;
  const double step = angle_deg * 0.017453292519943295 / divisor;
  return pattern(s, ids, [&](const auto& copy) {
    for (unsigned k = 1; k < count; ++k) {
      copy(RotatePointAbout{centre, {std::cos(k * step), std::sin(k * step)}});
    }
  });
}

std::expected<std::vector<SkId>, std::string> sketch_pattern_rectangular(SketchData& s,
                                                                         std::span<const SkId> ids,
                                                                         unsigned count1, unsigned count2,
                                                                         Vec2 step1, Vec2 step2) {
  return pattern(s, ids, [&](const auto& copy) {
    // Cell (0, 0) is the source and is skipped, so counts of 3 and 2 give five copies in the order
    // (1,0), (2,0), (0,1), (1,1), (2,1).
    for (unsigned k = 0; k < std::max(count2, 1u); ++k) {
      for (unsigned i = 0; i < std::max(count1, 1u); ++i) {
        if (i != 0 || k != 0) {
          copy(TranslatePoint{static_cast<double>(i) * step1 + static_cast<double>(k) * step2});
        }
      }
    }
  });
}

} // namespace kovra::sketch
