/*
 * Maps a unit word to its Unit by exact comparison, giving no value for anything else, including
 * an empty word and "none".
 */
#include "kovra-doc/src/unit.hpp"

namespace kovra::doc {

std::optional<Unit> unit_from_suffix(std::string_view w) noexcept {
  if (w == "mm")
    return Unit::mm;
  if (w == "cm")
    return Unit::cm;
  if (w == "m")
    return Unit::m;
  if (w == "in")
    return Unit::in;
  if (w == "ft")
    return Unit::ft;
  if (w == "deg" || w == "st" || w == "\xC2\xB0")
    return Unit::deg;
  if (w == "rad")
    return Unit::rad;
  return std::nullopt;
}

} // namespace kovra::doc
