#pragma once

// The step cache operations of a recompute: reuse, insertion and eviction of cached outcomes.

#include <cstdint>

#include "kovra-doc/src/document.hpp"

namespace kovra::doc {

// How many recent recomputes (the current one included) keep an entry alive.
inline constexpr std::uint64_t kStepCacheGenerations = 8;

// The entry under `fp` with its generation refreshed to `generation`, or null on a miss.
[[nodiscard]] const StepCacheEntry* step_cache_reuse(StepCache& cache, std::uint64_t fp,
                                                     std::uint64_t generation);
// Whether the entry under `fp` may be reused: an unchecked one is checked now (on the thread that
// owns its solids) and removed when the evaluator refuses it; true for a checked entry and a miss.
bool step_cache_check(StepCache& cache, std::uint64_t fp, StepEvaluator& evaluator);
// Stores a fresh outcome under `fp`, replacing what was there.
void step_cache_insert(StepCache& cache, std::uint64_t fp, StepCacheEntry entry);
// Removes every entry that none of the last eight recomputes created or reused.
void step_cache_evict(StepCache& cache, std::uint64_t generation);

} // namespace kovra::doc
