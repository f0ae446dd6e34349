#pragma once

// The selection items the tools' tests pick by hand: an origin element and a sketch's region.

#include <cstdint>

#include "kovra-app/src/app/doc/selection.hpp"

namespace kovra::app::test {

inline SelectionItem origin(std::uint8_t sub_kind) {
  return SelectionItem{kSelectionOrigin, sub_kind, 0, 0, 0};
}

inline SelectionItem region(doc::StepId sketch, std::uint32_t index) {
  return SelectionItem{kSelectionRegion, 0, index, sketch, 0};
}

} // namespace kovra::app::test
