#pragma once

// The process-wide cache of modelled thread solids: editing a design recomputes its thread steps
// often with nothing changed, and cutting a helical groove is slow. At most four entries, oldest
// dropped first, shared by every open document.
//
// The cache holds kernel text, never shapes, so a hit is a new solid of the calling thread. Its
// key is a keyed hash whose key is drawn at random once per process: a document cannot be made
// to collide with another document's thread on purpose. A hit is still checked against the
// stored face table before it is used.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovra-features/src/display.hpp"
#include "kovra-features/src/modify/thread.hpp"
#include "kovra-features/src/result.hpp"

namespace kovra::eval {

inline constexpr std::size_t kThreadCacheEntries = 4;

// SipHash with the given rounds per block and at the end, under the 128-bit key (k0 the first
// eight key bytes, little-endian); SipHash-1-3 is the cache's.
[[nodiscard]] std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1,
                                    int c_rounds, int d_rounds) noexcept;
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0,
                                      std::uint64_t k1) noexcept;

// The key of a thread on a body: the body's display mesh (positions and both index lists) and
// every number and flag of the geometry.
[[nodiscard]] std::uint64_t thread_shape_cache_key(const occt::RenderMesh& mesh,
                                                   const features::ThreadGeometry& geometry);

struct CachedThreadShape {
  occt::ShapeHandle shape; // made on the calling thread
  std::vector<features::FaceOrigin> origins;
};
// The first entry with the key, read back; none when there is none or its text does not give a
// solid with as many faces as its table names.
[[nodiscard]] std::optional<CachedThreadShape> thread_shape_cache_get(std::uint64_t key);
// Stores the solid's text under the key (replacing an entry with the same key); a solid the
// kernel cannot write is not stored.
void thread_shape_cache_put(std::uint64_t key, occt::ShapeRef shape,
                            std::span<const features::FaceOrigin> origins);

// How many modelled threads were built since the program started (the cache's misses).
[[nodiscard]] std::uint64_t thread_shape_build_count() noexcept;
void thread_shape_build_counted() noexcept;

} // namespace kovra::eval
