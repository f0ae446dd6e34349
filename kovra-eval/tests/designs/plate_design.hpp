#pragma once

// The plate with a grid of holes, as the design benchmarks and the tests of edits build it: a
// rectangle whose width is the parameter "sirka", extruded 10 high, its four upright edges rounded,
// one sketch of n × n circles d 2 cut through it in one step, and one hole step of n × n points
// d 2 through all beside them. A width edit changes every face of every step after the sketch
// while the circles' prism and the drills stay what they were.

#include <memory>
#include <string>
#include <vector>

#include "kovra-doc/src/document.hpp"

namespace kovra::eval::test {

// A sketch's regions extruded along its normal by `distance`.
[[nodiscard]] doc::StepKind extruded(doc::StepId sketch, std::string distance,
                                     doc::Operation operation = doc::Operation::new_body,
                                     std::vector<doc::BodyId> targets = {});

struct PlateGrid {
  int count = 10;           // circles and holes per row and per column
  double size = 100;        // length and first width, mm
  std::string fillet = "5"; // radius of the upright edges
  double circles = 3;       // centre of the first circle in x and in y
  double holes = 7;         // the same of the first hole
  double pitch = 10;        // between neighbouring circles
  double hole_pitch = 10;   // between neighbouring holes
};

// A block of 5·N × 20 × 20 from a sketch and N pockets of 6 × 6 × 5 cut into its underside in two
// rows, each from its own sketch: 2 + 2·N steps, every cut working on the body the one before it
// left (50 pockets make the 250 mm block of the earlier benchmark figures). The extrude of pocket n
// (from 1) is step `pocket_cut(n)`, its sketch the step before it.
[[nodiscard]] doc::Recipe pocket_recipe(int pockets);
[[nodiscard]] constexpr doc::StepId pocket_cut(int n) {
  return static_cast<doc::StepId>(2 + 2 * n);
}
// The cut of pocket n's sketch into the block, `depth` deep.
[[nodiscard]] doc::StepKind pocket_extrude(int n, std::string depth);

// The plate behind a counting evaluator, every step added and evaluated; null, with the failure
// reported, when a step did not evaluate.
[[nodiscard]] std::unique_ptr<doc::Document> plate_design(const PlateGrid& grid);

} // namespace kovra::eval::test
