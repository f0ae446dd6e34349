/*
 * Looks up, checks, stores and ages cached step outcomes, where each reuse renews an entry's
 * generation and so postpones its eviction.
 */
#include "kovra-doc/src/step_cache.hpp"

namespace kovra::doc {

const StepCacheEntry* step_cache_reuse(StepCache& cache, std::uint64_t fp, std::uint64_t generation) {
  auto it = cache.find(fp);
  if (it == cache.end())
    return nullptr;
  it->second.generation = generation;
  return &it->second;
}

bool step_cache_check(StepCache& cache, std::uint64_t fp, StepEvaluator& evaluator) {
  auto it = cache.find(fp);
  if (it == cache.end() || !it->second.unchecked)
    return true;
  const auto* out = std::get_if<COutPtr>(&it->second.outcome);
  // An outcome without a COutPtr gives the evaluator nothing to check and is simply marked as
  // checked.
  if (out && !evaluator_check_output(evaluator, *out)) {
    cache.erase(it);
    return false;
  }
  it->second.unchecked = false;
  return true;
}

void step_cache_insert(StepCache& cache, std::uint64_t fp, StepCacheEntry entry) {
  cache.insert_or_assign(fp, std::move(entry));
}

void step_cache_evict(StepCache& cache, std::uint64_t generation) {
  // At generation 20 an entry from 13 stays (difference 7) and one from 12 goes (8).
  std::erase_if(cache, [&](const auto& kv) {
    // Written without the sum so that a generation near the top of the range cannot wrap.
    return kv.second.generation <= generation && generation - kv.second.generation >= kStepCacheGenerations;
  });
}

} // namespace kovra::doc
