// The mass-properties cache of the active document's bodies.

#include "kovra-app/src/app/view_state/mass_cache.hpp"

#include "kovra-app/src/app/app.hpp"
#include "kovra-doc/src/document.hpp"
#include "kovra-eval/src/lib/outputs.hpp"

namespace kovra::app {

// Serves a body's volume and centroid from a map keyed by step and index, measuring only on a
// miss. An entry counts only while its weak reference still leads to the body's present geometry,
// and a changed document serial empties the map.
void mass_cache_clear(MassCache& cache) {
  cache.entries.clear();
  cache.document.reset();
}

std::optional<MassProps> body_mass_properties_cached(App& app, std::uint64_t step, std::uint32_t index) {
  const doc::Document* d = app.real_document();
  if (!d)
    return std::nullopt;
  MassCache& cache = app.mass_cache;
  if (cache.document != app.document_serial) {
    cache.entries.clear();
    cache.document = app.document_serial;
  }
  const doc::BodyEntry* entry = doc::doc_body_entry(*d, doc::BodyId{step, index});
  if (!entry || !entry->body.geom)
    return std::nullopt;
  const MassCacheKey key{step, index};
  if (const auto it = cache.entries.find(key); it != cache.entries.end()) {
    // Locking proves the measured object is still alive, so an equal address is the same object.
    if (const auto held = it->second.geom.lock(); held && held.get() == entry->body.geom.get())
      return it->second.value;
  }
  // Nothing is stored on this exit, so a later call tries again.
  if (!eval::body_geom_on_this_thread(entry->body))
    return std::nullopt;
  ++cache.computations;
  std::optional<MassProps> value = eval::body_volume_and_centroid(entry->body);
  // An empty result is stored too, so the same geometry isn't measured twice; a stale entry is
  // overwritten.
  cache.entries.insert_or_assign(key, MassCacheEntry{entry->body.geom, value});
  return value;
}

} // namespace kovra::app
