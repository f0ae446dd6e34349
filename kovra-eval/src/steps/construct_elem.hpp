#pragma once

// The construction element a construction plane, axis or point step attaches to its output, and
// its reading back. A plain record: the step-output cache writes and reads it field by field.

#include <array>
#include <cstdint>
#include <memory>

#include "kovra-doc/src/evaluator.hpp"

namespace kovra::eval {

enum class ConstructKind : std::uint8_t { plane = 0, axis = 1, point = 2 };

// geom: a plane holds origin, unit normal, unit x direction; an axis its origin and unit
// direction (the last three numbers mean nothing); a point the point (the last six mean nothing).
// center is where the application draws the element, size its display size in mm (0 when nothing
// gives one).
struct ConstructElem final : doc::ExtraResult {
  ConstructKind kind = ConstructKind::plane;
  std::array<double, 9> geom{};
  std::array<double, 3> center{};
  double size = 0;
};

// The construction element of an output, or null when its extra payload is none or another kind.
[[nodiscard]] inline const ConstructElem* step_output_construct(const doc::COut& out) noexcept {
  return dynamic_cast<const ConstructElem*>(out.extra.get());
}

// An output with no bodies, nothing removed and the new element as its extra payload.
[[nodiscard]] inline doc::COutPtr construct_output(ConstructKind kind, const std::array<double, 9>& geom,
                                                   const std::array<double, 3>& center, double size) {
  auto elem = std::make_shared<ConstructElem>();
  elem->kind = kind;
  elem->geom = geom;
  elem->center = center;
  elem->size = size;
  auto out = std::make_shared<doc::COut>();
  out->extra = std::move(elem);
  return out;
}

} // namespace kovra::eval
