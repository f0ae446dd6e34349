#pragma once

// `Unit`: the units of parameters, dimensions and imports, in declaration order.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kovra-doc/src/describe.hpp"

namespace kovra::doc {

enum class Unit : std::uint8_t { mm, cm, m, in, ft, deg, rad, none };
KOVRA_ENUM_DESC(Unit, "mm", "cm", "m", "in", "ft", "deg", "rad", "none");

enum class UnitKind : std::uint8_t { length, angle, number };

[[nodiscard]] constexpr UnitKind unit_kind(Unit u) noexcept {
  switch (u) {
  case Unit::mm:
  case Unit::cm:
  case Unit::m:
  case Unit::in:
  case Unit::ft:
    return UnitKind::length;
  case Unit::deg:
  case Unit::rad:
    return UnitKind::angle;
  case Unit::none:
    return UnitKind::number;
  }
  return UnitKind::number;
}

// Factor to internal units (millimetres, radians).
[[nodiscard]] constexpr double unit_factor(Unit u) noexcept {
  switch (u) {
  case Unit::mm:
    return 1.0;
  case Unit::cm:
    return 10.0;
  case Unit::m:
    return 1000.0;
  case Unit::in:
    return 25.4;
  case Unit::ft:
    return 304.8;
  case Unit::deg:
    return 0.017453292519943295;
  case Unit::rad:
    return 1.0;
  case Unit::none:
    return 1.0;
  }
  return 1.0;
}

// The unit name as serialised and as messages give it ("mm", "deg", "none").
[[nodiscard]] constexpr std::string_view unit_name(Unit u) noexcept {
  return enum_name(u);
}

// A unit word of the expression language: exact, case-sensitive ("°" and "st" are degrees).
[[nodiscard]] std::optional<Unit> unit_from_suffix(std::string_view word) noexcept;

} // namespace kovra::doc
