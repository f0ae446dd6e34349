// The cache of modelled thread solids. The lock guards only the list: reading and writing kernel
// text (which may throw inside the kernel) happens outside it, so a failing kernel call can never
// leave the lock held or the list half changed.

#include "kovra-eval/src/steps/thread_cache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/shape.hpp"

namespace kovra::eval {
namespace {

// An entry whose text is null stands for "not found" in the lookup below; stored entries have a
// text.
struct Entry {
  std::shared_ptr<const std::string> text; // shared so a lookup copies no text under the lock
  std::uint64_t key = 0;
  ThreadShapeExtras extras;
};

struct Cache {
  std::mutex mutex;
  std::vector<Entry> entries; // oldest first
};

// Made on first use; the language guarantees that threads arriving together get one finished
// object.
Cache& cache() {
  static Cache c;
  return c;
}

// Atomic and outside the cache, so counting a build does not need the lock.
std::atomic<std::uint64_t> g_builds{0};

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};
// Drawn on first use and then fixed for the life of the process. Cache keys therefore mean nothing
// in another run and must not be saved.
const HashKey& process_key() {
  static const HashKey key = [] {
    std::random_device device;
    // The device yields 32 bits at a time, so two draws fill one 64-bit half.
    const auto draw = [&] { return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()}; };
    HashKey k;
    k.k0 = draw();
    k.k1 = draw();
    return k;
  }();
  return key;
}

// Appends the object representation of plain values.
struct Bytes {
  std::vector<std::uint8_t> data;
  template <class T> void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    data.insert(data.end(), p, p + sizeof(T));
  }
  // The length goes first so that neighbouring lists cannot run together: {1,2},{3} and {1},{2,3}
  // give different bytes. Elements must lie in one block and be plain values. An empty list adds
  // just its eight length bytes.
  template <class List> void put_list(const List& list) {
    put(static_cast<std::uint64_t>(list.size()));
    const auto* p = reinterpret_cast<const std::uint8_t*>(list.data());
    data.insert(data.end(), p, p + list.size() * sizeof(list[0]));
  }
};

void remove_key(std::vector<Entry>& entries, std::uint64_t key) {
  std::erase_if(entries, [&](const Entry& e) { return e.key == key; });
}

} // namespace

std::uint64_t siphash(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds) noexcept {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  const auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  const std::size_t n = bytes.size();
  // For 19 bytes this is 16: two full blocks go through the loop and three bytes are left for the
  // last one.
  const std::size_t whole = n / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Assembled by shifts, lowest byte first, so the words do not depend on the machine's byte
    // order.
    for (std::size_t b = 0; b < 8; ++b)
      m |= std::uint64_t{bytes[i + b]} << (8 * b);
    v3 ^= m;
    for (int r = 0; r < c_rounds; ++r)
      round();
    v0 ^= m;
  }
  // The final block carries the length modulo 256 in its top byte; at most seven bytes remain, so
  // they cannot reach it. It is mixed in even when nothing remains, for empty input too.
  std::uint64_t last = std::uint64_t{n & 0xff} << 56;
  for (std::size_t b = 0; b < n - whole; ++b)
    last |= std::uint64_t{bytes[whole + b]} << (8 * b);
  v3 ^= last;
  for (int r = 0; r < c_rounds; ++r)
    round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < d_rounds; ++r)
    round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
  return siphash(bytes, k0, k1, 1, 3);
}

// Numbers are added one by one rather than as a whole struct, so padding bytes cannot change the
// key. The tolerance is not part of it; the caller compares the stored display's tolerance itself.
std::uint64_t thread_shape_cache_key(const occt::RenderMesh& mesh, const features::ThreadGeometry& g) {
  Bytes b;
  b.put_list(mesh.positions);
  b.put_list(mesh.indices);
  b.put_list(mesh.triangle_faces);
  for (double v : g.edge_offsets)
    b.put(v);
  b.put(g.origin);
  b.put(g.axis);
  for (double v : {g.start, g.end, g.diameter, g.pitch, g.face_radius})
    b.put(v);
  b.put(static_cast<std::uint8_t>(g.internal));
  b.put(static_cast<std::uint8_t>(g.left_hand));
  const HashKey& key = process_key();
  return siphash13(b.data, key.k0, key.k1);
}

std::optional<CachedThreadShape> thread_shape_cache_get(std::uint64_t key) {
  Entry found;
  {
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    for (const Entry& e : c.entries) {
      if (e.key == key) {
        // Text and display are only shared here, while the origin and role lists are copied; the
        // copy stays valid if another thread drops the entry afterwards.
        found = e;
        break;
      }
    }
  }
  if (!found.text)
    return std::nullopt;
  occt::KernelResult<occt::ShapeHandle> shape = std::unexpected(std::string());
  try {
    shape = occt::shape_brep_read(*found.text);
  } catch (...) {
    // A throwing reader counts as a miss, and the caller builds the thread again.
    return std::nullopt;
  }
  if (!shape || !*shape)
    return std::nullopt;
  const auto faces = static_cast<std::size_t>(std::max(occt::shape_face_count(*shape), 0));
  // Origins and roles are looked up by face index, so a table of another length would describe the
  // wrong faces. An empty role list is accepted, as the caller can fill it in.
  if (faces == 0 || faces != found.extras.origins.size() ||
      (!found.extras.roles.empty() && faces != found.extras.roles.size())) {
    occt::shape_handle_drop(std::move(*shape));
    return std::nullopt;
  }
  return CachedThreadShape{std::move(*shape), std::move(found.extras)};
}

void thread_shape_cache_put(std::uint64_t key, occt::ShapeRef shape, ThreadShapeExtras extras) {
  std::shared_ptr<const std::string> text;
  try {
    auto written = occt::shape_brep_write(shape);
    if (!written)
      return;
    text = std::make_shared<const std::string>(std::move(*written));
  } catch (...) {
    // Failing to store is silent, since the caller still holds its solid and loses only the later
    // hit.
    return;
  }
  Entry entry{std::move(text), key, std::move(extras)};
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  // Storing a key again moves it to the newest place. Lookups do not change the order, so entries
  // leave by the age of their storing, not by their last use.
  remove_key(c.entries, key);
  c.entries.push_back(std::move(entry));
  while (c.entries.size() > kThreadCacheEntries)
    c.entries.erase(c.entries.begin());
}

std::uint64_t thread_shape_build_count() noexcept {
  return g_builds.load();
}
void thread_shape_build_counted() noexcept {
  g_builds.fetch_add(1);
}

} // namespace kovra::eval
