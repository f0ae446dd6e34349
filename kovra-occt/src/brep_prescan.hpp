#pragma once

// A check of the kernel's shape text before the kernel's own reader sees it. That reader trusts
// its input: a record count far beyond the text makes it allocate and loop over nothing, a
// location raised to a huge power makes it multiply transforms (and recurse) without end, a
// sub-shape list that never ends keeps it adding the same shape once its stream has failed, and
// an index past its tables reads outside them, and a curve or surface it cannot build is kept
// as a null handle that the records built over it dereference. The scan walks the sections the
// way the reader does, in one pass over the text, builds every curve and surface record as the
// reader will, and refuses any of that; a text it passes is read with work bounded by the text's
// size and without a null geometry in its tables.

#include <cstddef>
#include <string>
#include <string_view>

namespace kovra::occt {

// The most items (transforms with their powers) that one location may unfold into when the
// reader builds it; real texts name each transform once with power ±1.
inline constexpr std::size_t kBrepMaxLocationItems = 1024;
// The deepest nesting of trimmed, offset, extruded and revolved geometry over its basis.
inline constexpr int kBrepMaxGeometryNesting = 32;

struct BrepScanResult {
  bool ok = false;
  // What was wrong and where (for logs and tests; users get the bridge's own text).
  std::string problem;
};

// Whether the text is shaped as the kernel's writer writes it, with every count and index
// within the text and its tables, and every geometry record one the kernel builds.
[[nodiscard]] BrepScanResult brep_prescan(std::string_view text);

} // namespace kovra::occt
