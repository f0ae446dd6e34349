#pragma once

// The canvas step: a reference image laid on a plane of the model. It makes no body; its output
// carries where the image rectangle lies. The picture itself stays in the step record.

#include <array>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/steps.hpp"
#include "kovra-eval/src/lib/dispatch.hpp"

namespace kovra::eval {

// All in model space. The rectangle's corners are center ± x_axis · width / 2 ± y_axis · height / 2,
// the height following from the picture's aspect ratio. Never cached: the step runs again when a
// document is opened.
struct CanvasInfo final : doc::ExtraResult {
  std::array<double, 3> center{};
  std::array<double, 3> x_axis{}; // unit, along the image's width after rotation and flips
  std::array<double, 3> y_axis{}; // unit, along its height
  std::array<double, 3> normal{}; // unit normal of the plane
  double width = 0;               // mm, greater than 0
  double opacity = 1;             // 0 to 1
};

[[nodiscard]] StepOutcome eval_canvas_step(const doc::EvalContext& ctx, const doc::Canvas& canvas);

[[nodiscard]] inline const CanvasInfo* step_output_canvas_info(const doc::COut& out) noexcept {
  return dynamic_cast<const CanvasInfo*>(out.extra.get());
}

} // namespace kovra::eval
