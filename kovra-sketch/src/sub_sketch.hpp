#pragma once

// The part of a sketch that a drag can move, cut out as a sketch of its own: the drag's solve then
// costs what the dragged part holds, not what the whole sketch holds.

#include <span>
#include <vector>

#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

// The part of a sketch that moving some of its points can move: every entity tied to them through
// the points its curves use and the entities its constraints name (the origin ties nothing, it
// never moves), with the constraints among them, as a sketch of its own. Its entity k + 1 is
// entity `ids[k]` of the whole sketch; its constraints keep their order. A solve of a sketch whose
// other parts are settled moves only this part, so a drag solves what it drags, not the sketch.
struct SubSketch {
  SketchData data;
  std::vector<SkId> ids;
  // The sub-sketch's id of a whole-sketch id; 0 for one outside the sub-sketch (and for the origin).
  std::vector<SkId> sub_id;
};
[[nodiscard]] SubSketch sub_sketch_of(const SketchData& sketch, std::span<const SkId> points);
// Copies the sub-sketch's point positions and circle radii back into the whole sketch.
void sub_sketch_write_back(SketchData& sketch, const SubSketch& sub);

} // namespace kovra::sketch
