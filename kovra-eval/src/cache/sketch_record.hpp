#pragma once

// The results of sketch and construction steps inside a cached step output: the evaluated
// sketch (plane, profiles, display curves, points, lines, segments) as compact JSON and back.
// Nothing is checked beyond the reading rules: a sketch is taken back exactly as it was stored.

#include "kovra-eval/src/cache/json_rules.hpp"
#include "kovra-eval/src/steps/construct_elem.hpp"
#include "kovra-eval/src/steps/sketch_result.hpp"

namespace kovra::eval::cache {

void write_sketch_result(core::JsonTextWriter& w, const CSketch& sketch);
// Throws ReadError.
[[nodiscard]] CSketch read_sketch_result(const Json& v);

// {"kind","geom","center","size"}: only the 9, 6 or 3 meaningful numbers of a plane, an axis or
// a point are written, and reading demands exactly that many for the kind (0, 1, 2).
void write_construct_result(core::JsonTextWriter& w, const ConstructElem& elem);
// Throws ReadError, also for a kind or a count of numbers that do not go together.
[[nodiscard]] ConstructElem read_construct_result(const Json& v);

} // namespace kovra::eval::cache
