#pragma once

// The sketch step: the stored drawing is solved in its plane and becomes the evaluated sketch
// (CSketch) that the profile features, paths, point and axis references and the tools read. It
// makes no bodies.

#include <cstddef>

#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::eval {

// The segment count of a whole circle of radius r in the display polylines: the chord stays
// within 0.01 mm of the circle; 32 … 512 (32 for r ≤ 0.01 and for a radius that is not finite).
[[nodiscard]] std::size_t sketch_circle_segments(double r);

// The stored form of a drawing a program made (an inserted file), given as its compact text
// with the drawing itself, so that the step's evaluation takes the drawing instead of reading it
// back and its tree is made only when asked for. A drawing that the tree's reader would refuse
// (a list over the stored bound) gets the tree's own form, so that its step fails as it would
// once saved and reopened; a number that is not finite gives null, as `sketch_data_to_json`.
[[nodiscard]] doc::SketchJson sketch_json_given(sketch::SketchData data);

// The step's output has no bodies and the evaluated sketch as its extra result. Warnings
// (redundant or unsupported constraints) go to the context.
[[nodiscard]] StepOutcome eval_sketch_step(const doc::EvalContext& ctx, const doc::Sketch& step);

} // namespace kovra::eval
