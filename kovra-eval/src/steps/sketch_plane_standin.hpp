/*
 * Turns a plane reference into nine doubles in the order origin, normal, x direction, the layout
 * CSketch::plane uses. An origin plane maps to a constant. An explicit plane has its origin and
 * then its normal evaluated component by component in the step's context, and
 * plane_frame_from_normal adds the x direction. The first expression or frame that fails ends the
 * call with its text as the error.
 */
#pragma once

// STAND-IN for the shared plane references of steps, until they land in lib/plane_refs: the
// origin planes and explicit planes only; the other references answer that they are not
// evaluated yet. Replaced by the real resolver, not extended.

#include <array>
#include <cmath>
#include <expected>
#include <string>
#include <variant>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/modify/construct.hpp"

namespace kovra::eval::standin {

using PlaneFrame9 = std::array<double, 9>;

inline std::expected<PlaneFrame9, std::string> resolve_plane_ref(const doc::EvalContext& ctx,
                                                                 const doc::PlaneRef& ref) {
  if (const auto* o = std::get_if<doc::OriginPlane>(&ref)) {
    switch (*o) {
    case doc::OriginPlane::xy:
      return PlaneFrame9{0, 0, 0, 0, 0, 1, 1, 0, 0};
    case doc::OriginPlane::xz:
      // The normal is -y so that normal × x direction gives +z: (0, -1, 0) × (1, 0, 0) = (0, 0,
      // 1). With +y the drawing's second axis would point down.
      return PlaneFrame9{0, 0, 0, 0, -1, 0, 1, 0, 0};
    case doc::OriginPlane::yz:
      return PlaneFrame9{0, 0, 0, 1, 0, 0, 0, 1, 0};
    }
  }
  if (const auto* e = std::get_if<doc::PlaneExplicit>(&ref)) {
    occt::Vec3 origin{}, normal{};
    for (std::size_t k = 0; k < 3; ++k) {
      // The origin's components are lengths, while the normal's below are plain numbers.
      auto v = doc::eval_expr_length(ctx, e->origin[k].text);
      if (!v)
        return std::unexpected(std::move(v.error()));
      origin[k] = *v;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      auto v = doc::eval_expr_number(ctx, e->normal[k].text);
      if (!v)
        return std::unexpected(std::move(v.error()));
      normal[k] = *v;
    }
    const occt::Vec3 hint = std::abs(normal[0]) < 0.9 ? occt::Vec3{1, 0, 0} : occt::Vec3{0, 1, 0};
    auto frame = features::plane_frame_from_normal(origin, normal, hint);
    if (!frame)
      return std::unexpected(shape_error_to_text(frame.error()));
    return PlaneFrame9{frame->origin[0], frame->origin[1], frame->origin[2],
                       frame->normal[0], frame->normal[1], frame->normal[2],
                       frame->x_dir[0],  frame->x_dir[1],  frame->x_dir[2]};
  }
  return std::unexpected(std::string("rovina se zatím nevyhodnocuje"));
}

} // namespace kovra::eval::standin
