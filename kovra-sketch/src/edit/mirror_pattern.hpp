#pragma once

// Transformed copies of selected sketch entities: mirrored about an axis line (tied to the
// sources by symmetric and equal constraints), rotated about a centre, or translated over a grid.
// Constraints of the sources are never copied.

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

inline constexpr const char* kMirrorAxisNotLine = "osa zrcadlení musí být čára";

// Source entity id → id of its copy, or the id itself where the entity stays shared.
using SkCopyMap = std::map<SkId, SkId>;

using PointTransform = std::function<Vec2(Vec2)>;
using PointKeepTest = std::function<bool(Vec2)>;

// Copies the given live entities and the points they use: first the points (ascending source
// id; the origin and points passing `keep` stay shared), then the curves (ascending source id)
// on the mapped points. With `reverse_arcs` an arc copy runs from the image of b to the image of
// a, as a reflection needs. Appends even when a position is not finite: callers check.
[[nodiscard]] SkCopyMap sketch_copy_transformed(SketchData& s, std::span<const SkId> ids,
                                                const PointTransform& transform, const PointKeepTest& keep,
                                                bool reverse_arcs);

// The ids without every occurrence of `axis`, order kept.
[[nodiscard]] std::vector<SkId> sketch_mirror_entities_part2(std::span<const SkId> ids, SkId axis);
// Each id mapped to its copy, in order; ids without a copy are skipped.
[[nodiscard]] std::vector<SkId> sketch_mirror_entities_part(std::span<const SkId> ids, const SkCopyMap& map);

// Mirror images about the line `axis`; points on the axis are shared, every other copied point
// gets a `symmetric` constraint with its source and every copied circle an `equal` one. Returns
// the copy of each given id (the axis itself is not copied).
[[nodiscard]] std::expected<std::vector<SkId>, std::string>
sketch_mirror_entities(SketchData& s, std::span<const SkId> ids, SkId axis);

// `count` instances about `centre` (the sources are the first) spread over `angle_deg`: evenly
// round the circle for a full turn of ±360°, otherwise with the last instance at the angle.
// Returns the copies, instance by instance, each in the order of the given ids.
[[nodiscard]] std::expected<std::vector<SkId>, std::string>
sketch_pattern_circular(SketchData& s, std::span<const SkId> ids, Vec2 centre, unsigned count,
                        double angle_deg);

// A grid of count1 × count2 instances stepped by `step1` and `step2` (a count of 0 counts as 1),
// the sources at (0, 0); copies in rows of `step1` first.
[[nodiscard]] std::expected<std::vector<SkId>, std::string>
sketch_pattern_rectangular(SketchData& s, std::span<const SkId> ids, unsigned count1, unsigned count2,
                           Vec2 step1, Vec2 step2);

} // namespace kovra::sketch
