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
#include <memory>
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

// The thread role of one face of a threaded solid (0 lower flank, 1 root, 2 upper flank, 3 crest,
// 255 none) and its running number among the faces of that role.
struct ThreadFaceRole {
  std::uint8_t role = 255;
  std::uint32_t nth = 0;
  bool operator==(const ThreadFaceRole&) const = default;
};

// What a threaded solid brings besides its text, all of it fixed by the solid: the face-origin
// table, and optionally the faces' thread roles and the display mesh at a tolerance, which a hit
// then need not work out again.
struct ThreadShapeExtras {
  std::vector<features::FaceOrigin> origins;
  std::vector<ThreadFaceRole> roles; // one per face, or empty
  std::shared_ptr<const features::BodyDisplay> display;
  double display_tolerance = 0;
};

struct CachedThreadShape {
  occt::ShapeHandle shape; // made on the calling thread
  ThreadShapeExtras extras;
};
// The first entry with the key, read back; none when there is none or its text does not give a
// solid with as many faces as its table (and its list of roles, when it has one) names.
[[nodiscard]] std::optional<CachedThreadShape> thread_shape_cache_get(std::uint64_t key);
// Stores the solid's text under the key (replacing an entry with the same key); a solid the
// kernel cannot write is not stored.
void thread_shape_cache_put(std::uint64_t key, occt::ShapeRef shape, ThreadShapeExtras extras);

// How many modelled threads were built since the program started (the cache's misses).
[[nodiscard]] std::uint64_t thread_shape_build_count() noexcept;
void thread_shape_build_counted() noexcept;

} // namespace kovra::eval
