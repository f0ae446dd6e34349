// The canvas step: places the image rectangle of a canvas on its plane.

#include "kovra-eval/src/steps/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kovra-core/src/vec3.hpp"
#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/unit.hpp"
#include "kovra-eval/src/lib/plane_refs.hpp"

namespace kovra::eval {

StepOutcome eval_canvas_step(const doc::EvalContext& ctx, const doc::Canvas& canvas) {
  using core::add;
  using core::cross;
  using core::length;
  using core::scaled;
  using core::sub;

  auto plane = resolve_plane_ref(ctx, canvas.plane);
  if (!plane)
    return std::unexpected(std::move(plane.error()));
  // The lower bound on the length avoids a division by zero; a zero direction stays zero instead
  // of turning into NaN.
  const auto u = scaled(plane->x_dir, 1 / std::max(length(plane->x_dir), 1e-12));
  const auto n = scaled(plane->normal, 1 / std::max(length(plane->normal), 1e-12));
  // Completes a right-handed frame: u and v span the plane and n is their normal.
  const auto v = cross(n, u);

  // The order is offset along u, offset along v, angle in degrees, width. The first expression
  // that fails is the error reported.
  double values[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto value = i == 2 ? doc::eval_expr_in_unit(ctx, canvas.angle.text, doc::Unit::deg)
                        : doc::eval_expr_length(ctx, i < 2 ? canvas.offset[static_cast<std::size_t>(i)].text
                                                           : canvas.width.text);
    if (!value)
      return std::unexpected(std::move(value.error()));
    values[i] = *value;
  }
  const double width = values[3];
  // Also refuses a width that is not a number.
  if (!(width > 0))
    return std::unexpected(std::string("šířka platná musí být kladná"));

  // The image turns from u towards v: at 90 degrees its x axis is v and its y axis is -u.
  const double theta = values[2] * std::numbers::pi / 180;
  auto info = std::make_shared<CanvasInfo>();
  info->x_axis = add(scaled(u, std::cos(theta)), scaled(v, std::sin(theta)));
  info->y_axis = sub(scaled(v, std::cos(theta)), scaled(u, std::sin(theta)));
  // Mirroring reverses an axis after the turn, so it acts along the image's own sides. The normal
  // isn't changed, even when a single flip makes the axes left-handed.
  if (canvas.flip_h)
    info->x_axis = scaled(info->x_axis, -1);
  if (canvas.flip_v)
    info->y_axis = scaled(info->y_axis, -1);
  // The offsets go along the plane's own directions, not along the turned image.
  info->center = add(plane->origin, add(scaled(u, values[0]), scaled(v, values[1])));
  info->normal = n;
  info->width = width;
  // NaN is handled apart because clamp compares and would let it through; it becomes 0.
  info->opacity = std::isnan(canvas.opacity) ? 0 : std::clamp(canvas.opacity, 0.0, 1.0);
  auto out = std::make_shared<doc::COut>();
  out->extra = std::move(info);
  return out;
}

} // namespace kovra::eval
