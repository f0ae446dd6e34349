#pragma once

// Volume and centre of bodies, computed once per body result. Computing them tessellates an exact
// solid or walks every triangle of a mesh, far too slow to repeat in every frame in which a
// centre-of-mass mark or an inspection tool needs them. An entry is keyed by the body and holds a
// weak reference to the geometry object it was computed from: a hit needs that same object still
// alive, so neither a recompute that made the body anew nor a new object that happens to reuse a
// freed one's address can answer with an old centre.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kovra-eval/src/lib/mass.hpp"

namespace kovra::app {

class App;

using MassProps = eval::BodyMassProps;

struct MassCacheKey {
  std::uint64_t step = 0;
  std::uint32_t index = 0;
  friend bool operator==(const MassCacheKey&, const MassCacheKey&) = default;
};
struct MassCacheKeyHash {
  std::size_t operator()(const MassCacheKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.step * 0x9E3779B97F4A7C15ull ^ k.index);
  }
};
struct MassCacheEntry {
  std::weak_ptr<const doc::BodyGeom> geom;
  std::optional<MassProps> value; // none: the body encloses no volume
};

struct MassCache {
  std::unordered_map<MassCacheKey, MassCacheEntry, MassCacheKeyHash> entries;
  // The document (the App's serial of it) the entries belong to.
  std::optional<std::uint64_t> document;
  std::uint64_t computations = 0; // bodies measured since the start, for the tests
};

void mass_cache_clear(MassCache& cache);

// The body's volume and centre: from the cache while its geometry object is the one measured,
// else measured now and kept. None with the demo document, for a body the document does not have,
// and for an exact solid another thread owns (then nothing is kept either).
[[nodiscard]] std::optional<MassProps> body_mass_properties_cached(App& app, std::uint64_t step,
                                                                   std::uint32_t index);

} // namespace kovra::app
