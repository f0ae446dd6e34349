#include "kovra-mesh/src/lib.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "kovra-mesh/src/cgal_bridge.hpp"
#include "kovra-mesh/src/side_by_side.hpp"

namespace kovra::mesh {

std::string manifold_status_text(ManifoldStatus s) {
  return fmt::format("manifold3d status: {}", manifold_status_name(s));
}

std::string mesh_error_fmt(const MeshError& e) {
  struct Visitor {
    std::string operator()(const MeshError::File& f) const {
      return fmt::format("chyba souboru: {}", f.message);
    }
    std::string operator()(const MeshError::NotClosed& n) const {
      return fmt::format("mesh není uzavřený: {}", manifold_status_text(n.status));
    }
    std::string operator()(const MeshError::InvalidResult& n) const {
      return fmt::format("výsledek není platný mesh: {}", manifold_status_text(n.status));
    }
    std::string operator()(const MeshError::RegionVertices& r) const {
      return fmt::format("v odstraňované oblasti leží {} vrcholu", r.count);
    }
    std::string operator()(const MeshError::NotPlanar& p) const {
      return fmt::format("trojúhelník {} neleží na rovinné ploše", p.triangle);
    }
    std::string operator()(const MeshError::Format& f) const {
      return fmt::format("špatný format souboru: {}", f.message);
    }
  };
  return std::visit(Visitor{}, e.value);
}

MeshBody mesh_body_from_solid(MeshSolid solid) {
  return MeshBody{std::make_shared<MeshDataCell>(), std::move(solid), nullptr, nullptr,
                  std::make_shared<OnceCell<double>>()};
}

namespace {

constexpr double kWeldTolerance = 1e-9;

struct Cell {
  std::int64_t x, y, z;
  friend bool operator==(const Cell&, const Cell&) = default;
};

std::int64_t cell_coord(double v, double t) {
  double c = std::floor(v / t);
  if (std::isnan(c)) {
    return 0;
  }
  constexpr double lim = 4611686018427387904.0; // 2^62
  return static_cast<std::int64_t>(std::clamp(c, -lim, lim));
}

std::uint64_t hash_cell(const Cell& c) {
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  };
  return mix(static_cast<std::uint64_t>(c.x) ^
             mix(static_cast<std::uint64_t>(c.y) ^ mix(static_cast<std::uint64_t>(c.z))));
}

Cell cell_of(const Vec3& p, double t) {
  return {cell_coord(p[0], t), cell_coord(p[1], t), cell_coord(p[2], t)};
}

constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

// Open addressing from a coarse cell to the head of its list of unique positions. Slots hold
// only the key's hash and the head; the key itself is checked through the head's own cell, found
// again from its position (keeping every cell would cost as much as the positions themselves).
template <class Unique> class CellMap {
public:
  CellMap(std::size_t expected, const Unique& positions, double t, int shift)
      : positions_(positions), t_(t), shift_(shift) {
    // Filled to three quarters at most: a large import's table stays below its own positions.
    std::size_t cap = 16;
    while (cap * 3 < expected * 4) {
      cap <<= 1;
    }
    slots_.assign(cap, Slot{});
  }
  std::uint32_t find(const Cell& c) const {
    const std::uint32_t h = short_hash(c);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.head == kEmpty) {
        return kEmpty;
      }
      if (s.hash == h && coarse(s.head) == c) {
        return s.head;
      }
    }
  }
  // Returns the old head (kEmpty when the cell was new) and stores the new one.
  std::uint32_t exchange(const Cell& c, std::uint32_t head) {
    if ((used_ + 1) * 4 > slots_.size() * 3) {
      grow();
    }
    return put(short_hash(c), c, head);
  }
  static constexpr std::uint32_t kEmpty = kNoPosition;

private:
  // Eight bytes a slot: the table is sized for every unique position of a large import.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t head = kEmpty;
  };
  static std::uint32_t short_hash(const Cell& c) {
    const std::uint64_t h = hash_cell(c);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  Cell coarse(std::uint32_t head) const {
    const Cell f = cell_of(positions_[head], t_);
    return {f.x >> shift_, f.y >> shift_, f.z >> shift_};
  }
  std::uint32_t put(std::uint32_t h, const Cell& c, std::uint32_t head) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.head == kEmpty) {
        s = {h, head};
        ++used_;
        return kEmpty;
      }
      if (s.hash == h && coarse(s.head) == c) {
        return std::exchange(s.head, head);
      }
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const auto& s : old) {
      if (s.head != kEmpty) {
        std::size_t i = s.hash & mask;
        while (slots_[i].head != kEmpty) {
          i = (i + 1) & mask;
        }
        slots_[i] = s;
      }
    }
  }
  const Unique& positions_;
  double t_;
  int shift_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Unique positions written over the list being welded: the k-th unique position is never behind
// the position being read, so the list is compacted as it is read and needs no second copy.
struct InPlace {
  Vec3* data;
  std::size_t n = 0;
  const Vec3& operator[](std::size_t i) const { return data[i]; }
  [[nodiscard]] std::size_t size() const { return n; }
  [[nodiscard]] bool empty() const { return n == 0; }
  void push_back(std::size_t, const Vec3& p) { data[n++] = p; }
};

// Fine cells per axis of a coarse cell: 2^10.
constexpr int kWeldCoarseShift = 10;
constexpr std::int64_t kWeldCoarseMask = (std::int64_t{1} << kWeldCoarseShift) - 1;

// Unique positions appended to a list of their own.
struct Appended {
  std::vector<Vec3>& list;
  const Vec3& operator[](std::size_t i) const { return list[i]; }
  [[nodiscard]] std::size_t size() const { return list.size(); }
  [[nodiscard]] bool empty() const { return list.empty(); }
  void push_back(std::size_t, const Vec3& p) { list.push_back(p); }
};

// Each position's unique position, as the index into the unique list.
struct ToUnique {
  std::vector<std::uint32_t>& map;
  void operator()(std::size_t i, std::uint32_t u) const { map[i] = u; }
};

// The unique positions filed by coarse cell, each cell's list chained from its newest.
template <class Unique> class UniqueCells {
public:
  UniqueCells(std::size_t expected, const Unique& unique, double t)
      : unique_(unique), map_(expected, unique, t, kWeldCoarseShift), t_(t), t2_(t * t) {
    next_.reserve(expected);
  }
  // Files the unique position `index`, of fine cell `f`.
  void add(const Cell& f, std::uint32_t index) {
    next_.push_back(
        map_.exchange({f.x >> kWeldCoarseShift, f.y >> kWeldCoarseShift, f.z >> kWeldCoarseShift}, index));
  }
  // The unique position p (of fine cell f) matches among the first `limit`: the first within t
  // found in the 27 cells around f, taken in (dx, dy, dz) order and within a cell in filing order;
  // kNoPosition when none. The search runs over coarse cells of 1024 fine cells per axis, so a
  // lookup usually touches one coarse cell; the winner is chosen by the same order.
  std::uint32_t match(const Vec3& p, const Cell& f, std::uint32_t limit = kNoPosition) const {
    constexpr int kShift = kWeldCoarseShift;
    constexpr std::int64_t kMask = kWeldCoarseMask;
    std::uint32_t best = kNoPosition;
    int best_rank = 27;
    if (unique_.empty()) {
      return best;
    }
    std::int64_t lo[3], hi[3];
    const std::int64_t fc[3] = {f.x, f.y, f.z};
    for (int k = 0; k < 3; ++k) {
      std::int64_t c = fc[k] >> kShift;
      lo[k] = (fc[k] & kMask) == 0 ? c - 1 : c;
      hi[k] = (fc[k] & kMask) == kMask ? c + 1 : c;
    }
    for (std::int64_t cx = lo[0]; cx <= hi[0]; ++cx) {
      for (std::int64_t cy = lo[1]; cy <= hi[1]; ++cy) {
        for (std::int64_t cz = lo[2]; cz <= hi[2]; ++cz) {
          for (auto q = map_.find({cx, cy, cz}); q != kNoPosition; q = next_[q]) {
            if (q >= limit) {
              continue;
            }
            const Cell g = cell_of(unique_[q], t_);
            std::int64_t dx = g.x - f.x, dy = g.y - f.y, dz = g.z - f.z;
            if (dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1) {
              continue;
            }
            int rank = static_cast<int>((dx + 1) * 9 + (dy + 1) * 3 + (dz + 1));
            if (rank > best_rank || (rank == best_rank && q > best)) {
              continue;
            }
            const Vec3& u = unique_[q];
            double ex = p[0] - u[0], ey = p[1] - u[1], ez = p[2] - u[2];
            if (ex * ex + ey * ey + ez * ez <= t2_) {
              best = q;
              best_rank = rank;
            }
          }
        }
      }
    }
    return best;
  }

private:
  const Unique& unique_;
  CellMap<Unique> map_;
  std::vector<std::uint32_t> next_;
  double t_;
  double t2_;
};

// `positions[i]` and `positions.size()` of the list welded; `set(i, u)` takes the i-th position's
// unique position, numbered in the order `unique` was filled.
template <class Positions, class Unique, class Set>
void weld_into(const Positions& positions, double t, std::size_t expected, Unique& unique, const Set& set) {
  // Cells of edge t decide which positions may merge: a position matches the first unique
  // position within t found in the 27 cells around its own (UniqueCells::match).
  UniqueCells<Unique> cells(expected, unique, t);
  // A position equal bit for bit to a unique position always maps to it: no other unique
  // position lies within t of a unique one (it would have merged). Files repeat corners close
  // together, so a small table of recent unique positions answers most lookups from cache.
  struct Recent {
    std::uint64_t x = 0, y = 0, z = 0;
    std::uint32_t index = kNoPosition;
  };
  constexpr std::size_t kRecent = 1 << 12;
  std::vector<Recent> recent(kRecent);
  auto recent_slot = [](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return static_cast<std::size_t>(hash_cell({static_cast<std::int64_t>(x), static_cast<std::int64_t>(y),
                                               static_cast<std::int64_t>(z)}) &
                                    (kRecent - 1));
  };
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Vec3 p = positions[i]; // a copy: in place, the slot may be written below
    const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    const std::uint64_t bx = std::bit_cast<std::uint64_t>(p[0]), by = std::bit_cast<std::uint64_t>(p[1]),
                        bz = std::bit_cast<std::uint64_t>(p[2]);
    Recent& r = recent[recent_slot(bx, by, bz)];
    if (finite && r.index != kNoPosition && r.x == bx && r.y == by && r.z == bz) {
      set(i, r.index);
      continue;
    }
    const Cell f = cell_of(p, t);
    const std::uint32_t best = cells.match(p, f);
    if (best != kNoPosition) {
      set(i, best);
      const Vec3& u = unique[best];
      if (finite && std::bit_cast<std::uint64_t>(u[0]) == bx && std::bit_cast<std::uint64_t>(u[1]) == by &&
          std::bit_cast<std::uint64_t>(u[2]) == bz) {
        r = {bx, by, bz, best};
      }
      continue;
    }
    auto idx = static_cast<std::uint32_t>(unique.size());
    if (finite) {
      r = {bx, by, bz, idx};
    }
    unique.push_back(i, p);
    cells.add(f, idx);
    set(i, idx);
  }
}

} // namespace

namespace {

// A soup repeats each corner about six times.
std::size_t weld_expected(std::size_t positions, std::size_t expected_unique) {
  return expected_unique > 0 ? expected_unique : positions / 5 + 16;
}

template <class Positions>
Welded weld_in_order(const Positions& positions, double t, std::size_t expected_unique) {
  Welded w;
  const std::size_t expected = weld_expected(positions.size(), expected_unique);
  w.positions.reserve(expected);
  w.map.resize(positions.size());
  Appended unique{w.positions};
  weld_into(positions, t, expected, unique, ToUnique{w.map});
  return w;
}

// The weld's result for a position depends only on the positions it is joined to by a chain of
// pairs within the tolerance in neighbouring cells. Coarse cells are dealt to a fixed number of
// regions (by their hash, so the deal is the same on any core count) and each region is welded
// on its own, in file order, exactly as the whole list would be; that is the whole list's result
// as long as no such pair joins two regions. A pair across regions lies in fine cells on a
// coarse cell's border: those positions are checked afterwards, and should one pair be found the
// list is welded again in one go.
constexpr std::size_t kWeldRegions = 64;
constexpr std::size_t kWeldChunk = std::size_t{1} << 16;
// Below this many positions the regions cost more than they save.
constexpr std::size_t kWeldInRegionsFrom = std::size_t{1} << 18;

std::uint32_t weld_region_of(const Cell& f) {
  const Cell coarse{f.x >> kWeldCoarseShift, f.y >> kWeldCoarseShift, f.z >> kWeldCoarseShift};
  return static_cast<std::uint32_t>(hash_cell(coarse) % kWeldRegions);
}

bool on_coarse_border(const Cell& f) {
  for (std::int64_t c : {f.x, f.y, f.z}) {
    const std::int64_t low = c & kWeldCoarseMask;
    if (low == 0 || low == kWeldCoarseMask) {
      return true;
    }
  }
  return false;
}

// A region's unique positions, and the index in the whole list of the position that made each.
struct RegionUnique {
  const std::uint32_t* region_ids;
  std::vector<Vec3> list;
  std::vector<std::uint32_t> ids;
  const Vec3& operator[](std::size_t i) const { return list[i]; }
  [[nodiscard]] std::size_t size() const { return list.size(); }
  [[nodiscard]] bool empty() const { return list.empty(); }
  void push_back(std::size_t i, const Vec3& p) {
    list.push_back(p);
    ids.push_back(region_ids[i]);
  }
};

struct BorderPosition {
  Cell cell;
  std::uint32_t region;
  std::uint32_t index;
};

// Whether two positions of different regions lie within t in neighbouring cells.
template <class Positions>
bool joined_across_regions(const Positions& positions, std::vector<BorderPosition>& border, double t) {
  const auto before = [](const BorderPosition& a, const BorderPosition& b) {
    return std::tie(a.cell.x, a.cell.y, a.cell.z) < std::tie(b.cell.x, b.cell.y, b.cell.z);
  };
  sort_side_by_side(border.begin(), border.end(), before);
  const double t2 = t * t;
  return reduce_ranges(
      border.size(), 1024, false,
      [&](const tbb::blocked_range<std::size_t>& r, bool found) {
        for (std::size_t i = r.begin(); i != r.end() && !found; ++i) {
          const BorderPosition& b = border[i];
          const Vec3 p = positions[b.index];
          for (std::int64_t dx = -1; dx <= 1 && !found; ++dx) {
            for (std::int64_t dy = -1; dy <= 1 && !found; ++dy) {
              const BorderPosition from{{b.cell.x + dx, b.cell.y + dy, b.cell.z - 1}, 0, 0};
              for (auto q = std::lower_bound(border.begin(), border.end(), from, before);
                   q != border.end() && q->cell.x == from.cell.x && q->cell.y == from.cell.y &&
                   q->cell.z <= b.cell.z + 1;
                   ++q) {
                if (q->region == b.region) {
                  continue;
                }
                const Vec3 u = positions[q->index];
                const double ex = p[0] - u[0], ey = p[1] - u[1], ez = p[2] - u[2];
                if (ex * ex + ey * ey + ez * ez <= t2) {
                  found = true;
                  break;
                }
              }
            }
          }
        }
        return found;
      },
      std::logical_or<>());
}

template <class Positions>
Welded weld_regions_of(const Positions& positions, double t, std::size_t expected_unique) {
  const std::size_t n = positions.size();
  const std::size_t chunks = (n + kWeldChunk - 1) / kWeldChunk;
  // Each position's region, and how many of each region every chunk of the list holds.
  std::vector<std::uint8_t> region(n);
  std::vector<std::array<std::uint32_t, kWeldRegions>> counts(chunks);
  for_ranges(chunks, 1, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      counts[c].fill(0);
      for (std::size_t i = c * kWeldChunk; i < std::min(n, (c + 1) * kWeldChunk); ++i) {
        region[i] = static_cast<std::uint8_t>(weld_region_of(cell_of(positions[i], t)));
        ++counts[c][region[i]];
      }
    }
  });
  // The regions one after the other, each in file order: chunk by chunk, in order within a chunk.
  std::array<std::size_t, kWeldRegions + 1> region_start{};
  for (std::size_t g = 0; g < kWeldRegions; ++g) {
    std::size_t at = region_start[g];
    for (auto& count : counts) {
      const std::size_t held = count[g];
      count[g] = static_cast<std::uint32_t>(at);
      at += held;
    }
    region_start[g + 1] = at;
  }
  std::vector<std::uint32_t> order(n);
  for_ranges(chunks, 1, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      for (std::size_t i = c * kWeldChunk; i < std::min(n, (c + 1) * kWeldChunk); ++i) {
        order[counts[c][region[i]]++] = static_cast<std::uint32_t>(i);
      }
    }
  });
  std::vector<std::uint8_t>().swap(region);
  decltype(counts)().swap(counts);

  // Each position's unique position as the index of the position that made it.
  Welded w;
  w.map.resize(n);
  std::array<std::vector<BorderPosition>, kWeldRegions> border;
  std::array<std::size_t, kWeldRegions> unique_count{};
  const std::size_t expected_share = weld_expected(n, expected_unique) / kWeldRegions + 16;
  for_ranges(kWeldRegions, 1, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t g = r.begin(); g != r.end(); ++g) {
      // The region's own copy, read in file order from one small block.
      const std::uint32_t* ids = order.data() + region_start[g];
      std::vector<Vec3> in(region_start[g + 1] - region_start[g]);
      for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = positions[ids[i]];
      }
      RegionUnique unique{ids, {}, {}};
      unique.list.reserve(expected_share);
      unique.ids.reserve(expected_share);
      weld_into(std::span<const Vec3>(in), t, expected_share, unique,
                [&](std::size_t i, std::uint32_t u) { w.map[ids[i]] = unique.ids[u]; });
      unique_count[g] = unique.ids.size();
      for (std::size_t i = 0; i < in.size(); ++i) {
        if (const Cell f = cell_of(in[i], t); on_coarse_border(f)) {
          border[g].push_back({f, static_cast<std::uint32_t>(g), ids[i]});
        }
      }
    }
  });
  std::vector<std::uint32_t>().swap(order);

  std::vector<BorderPosition> borders;
  std::size_t border_count = 0;
  for (const auto& b : border) {
    border_count += b.size();
  }
  borders.reserve(border_count);
  for (auto& b : border) {
    borders.insert(borders.end(), b.begin(), b.end());
    std::vector<BorderPosition>().swap(b);
  }
  if (joined_across_regions(positions, borders, t)) {
    w = Welded{};
    return weld_in_order(positions, t, expected_unique);
  }
  std::vector<BorderPosition>().swap(borders);

  // Unique positions numbered in file order: a position's maker comes no later than itself, so
  // it is numbered by the time the position is reached.
  std::size_t unique_total = 0;
  for (auto c : unique_count) {
    unique_total += c;
  }
  w.positions.reserve(unique_total);
  for (std::size_t i = 0; i < n; ++i) {
    if (w.map[i] == i) {
      w.map[i] = static_cast<std::uint32_t>(w.positions.size());
      w.positions.push_back(positions[i]);
    } else {
      w.map[i] = w.map[w.map[i]];
    }
  }
  return w;
}

template <class Positions>
Welded weld_list(const Positions& positions, double t, std::size_t expected_unique) {
  if (positions.size() >= kWeldInRegionsFrom) {
    return weld_regions_of(positions, t, expected_unique);
  }
  return weld_in_order(positions, t, expected_unique);
}

} // namespace

Welded weld_vertices_in_regions(std::span<const Vec3> positions, double t, std::size_t expected_unique) {
  return weld_regions_of(positions, t, expected_unique);
}

Welded weld_vertices(std::span<const Vec3> positions, double t, std::size_t expected_unique) {
  return weld_list(positions, t, expected_unique);
}

Welded weld_vertices(const FloatCornerRecords& corners, double t, std::size_t expected_unique) {
  return weld_list(corners, t, expected_unique);
}

MeshResult<MeshBody> mesh_body_from_welded(MeshResult<SolidMesh> welded) {
  if (!welded) {
    return std::unexpected(std::move(welded.error()));
  }
  auto solid = MeshSolid::from_mesh(std::move(*welded));
  if (!solid) {
    return std::unexpected(MeshError{MeshError::NotClosed{solid.error()}});
  }
  return mesh_body_from_solid(std::move(*solid));
}

namespace {

MeshResult<MeshBody> import_solid(std::vector<Vec3> positions, std::vector<Tri32> triangles) {
  return mesh_body_from_welded(SolidMesh{std::move(positions), std::move(triangles)});
}

MeshResult<MeshBody> checked(std::expected<MeshSolid, ManifoldStatus> r) {
  if (!r) {
    return std::unexpected(MeshError{MeshError::InvalidResult{r.error()}});
  }
  return mesh_body_from_solid(std::move(*r));
}

} // namespace

MeshResult<SolidMesh> weld_indexed(std::vector<Vec3>&& positions, std::vector<Tri32>&& triangles) {
  if (positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(MeshError{MeshError::NotClosed{ManifoldStatus::ResultTooLarge}});
  }
  for (const auto& t : triangles) {
    for (auto i : t) {
      if (i >= positions.size()) {
        return std::unexpected(MeshError{MeshError::NotClosed{ManifoldStatus::VertexOutOfBounds}});
      }
    }
  }
  // Indexed meshes repeat few positions; they are welded within their own list.
  std::vector<std::uint32_t> map(positions.size());
  InPlace unique{positions.data()};
  weld_into(std::span<const Vec3>(positions), kWeldTolerance, positions.size(), unique, ToUnique{map});
  positions.resize(unique.size());
  std::erase_if(triangles, [&](Tri32& t) {
    t = {map[t[0]], map[t[1]], map[t[2]]};
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
  });
  std::vector<std::uint32_t>().swap(map);
  return SolidMesh{std::move(positions), std::move(triangles)};
}

MeshResult<MeshBody> mesh_body_from_indexed(std::vector<Vec3>&& positions, std::vector<Tri32>&& triangles) {
  return mesh_body_from_welded(weld_indexed(std::move(positions), std::move(triangles)));
}

MeshResult<MeshBody> mesh_body_from_indexed(std::span<const Vec3> positions,
                                            std::span<const Tri64> triangles) {
  std::vector<Tri32> tris;
  tris.reserve(triangles.size());
  for (const auto& t : triangles) {
    for (auto i : t) {
      if (i >= positions.size()) {
        return std::unexpected(MeshError{MeshError::NotClosed{ManifoldStatus::VertexOutOfBounds}});
      }
    }
    tris.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                    static_cast<std::uint32_t>(t[2])});
  }
  return mesh_body_from_indexed(std::vector<Vec3>(positions.begin(), positions.end()), std::move(tris));
}

namespace {

template <class Corners> MeshResult<SolidMesh> weld_corners(const Corners& corners) {
  if (corners.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(MeshError{MeshError::NotClosed{ManifoldStatus::ResultTooLarge}});
  }
  Welded w = weld_list(corners, kWeldTolerance, 0);
  std::vector<Tri32> tris;
  tris.reserve(corners.size() / 3);
  for (std::size_t i = 0; i + 3 <= corners.size(); i += 3) {
    Tri32 r{w.map[i], w.map[i + 1], w.map[i + 2]};
    if (r[0] != r[1] && r[1] != r[2] && r[0] != r[2]) {
      tris.push_back(r);
    }
  }
  // Four bytes a corner, as much as the triangles: gone before the solid is checked.
  std::vector<std::uint32_t>().swap(w.map);
  return SolidMesh{std::move(w.positions), std::move(tris)};
}

} // namespace

MeshResult<SolidMesh> weld_soup(std::span<const Vec3> corners) {
  return weld_corners(corners);
}

// Named, not anonymous: the weld's state, a class of the header's, holds them.
namespace soup {

// A corner as a file keeps it: its three floats' bits.
struct CornerBits {
  std::uint32_t x, y, z;
  friend bool operator==(const CornerBits&, const CornerBits&) = default;
};

CornerBits corner_bits(const FloatCornerRecords& records, std::size_t i) {
  const std::uint8_t* c = records.first + (i / 3) * records.stride + (i % 3) * 12;
  const auto u = [](const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  };
  return {u(c), u(c + 4), u(c + 8)};
}

std::uint64_t hash_corner_bits(const CornerBits& b) {
  return hash_cell({std::int64_t{b.x}, std::int64_t{b.y}, std::int64_t{b.z}});
}

// The distinct corners in the order they first came, widened as they are read. Kept in blocks: a
// list grown by doubling holds up to three times its corners while it moves.
class DistinctCorners {
public:
  [[nodiscard]] std::size_t size() const noexcept { return n_; }
  [[nodiscard]] bool empty() const noexcept { return n_ == 0; }
  [[nodiscard]] const CornerBits& bits(std::size_t i) const noexcept {
    return blocks_[i >> kShift][i & kMask];
  }
  [[nodiscard]] Vec3 operator[](std::size_t i) const noexcept {
    const CornerBits& b = bits(i);
    return {std::bit_cast<float>(b.x), std::bit_cast<float>(b.y), std::bit_cast<float>(b.z)};
  }
  void push_back(const CornerBits& b) {
    if ((n_ & kMask) == 0) {
      blocks_.push_back(std::make_unique_for_overwrite<CornerBits[]>(kMask + 1));
    }
    blocks_[n_ >> kShift][n_ & kMask] = b;
    ++n_;
  }

private:
  static constexpr int kShift = 16;
  static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
  std::vector<std::unique_ptr<CornerBits[]>> blocks_;
  std::size_t n_ = 0;
};

constexpr std::uint32_t kSoupEmpty = std::numeric_limits<std::uint32_t>::max();
// Marks the number of a corner of the records being added that has none yet: its place among them.
constexpr std::uint32_t kSoupPending = std::uint32_t{1} << 31;
// Corners are dealt to tables by their hash, each table filled in file order on its own.
constexpr std::size_t kSoupShards = 64;
constexpr int kSoupShardShift = 58;
// Records added at once: what is kept of them meanwhile stays a few megabytes.
constexpr std::size_t kSoupBatch = std::size_t{1} << 16;

// Open addressing from a corner's bits to its number. A slot holds 32 bits of the corner's hash
// and the number; the bits themselves are compared through the number. A soup repeats a corner
// soon after it came, so a small table of recent corners answers most lookups from cache.
class DistinctTable {
public:
  void reserve(std::size_t expected) {
    std::size_t cap = 16;
    while (cap * 3 < expected * 4) {
      cap <<= 1;
    }
    slots_.assign(cap, Slot{});
    used_ = 0;
    recent_.assign(kRecent, Recent{});
  }
  // The number (or pending mark) filed for the bits; else `id` is filed for them in the slot put
  // in `slot`, and kSoupEmpty is returned.
  template <class BitsOf>
  std::uint32_t find_or_add(std::uint32_t tag, const CornerBits& b, std::uint32_t id, const BitsOf& bits_of,
                            std::uint32_t& slot) {
    Recent& r = recent_[tag >> (32 - kRecentBits)];
    if (r.number != kSoupEmpty && r.bits == b) {
      return r.number;
    }
    if ((used_ + 1) * 4 > slots_.size() * 3) {
      grow();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == kSoupEmpty) {
        s = {tag, id};
        ++used_;
        slot = static_cast<std::uint32_t>(i);
        return kSoupEmpty;
      }
      if (s.tag == tag && bits_of(s.id) == b) {
        if ((s.id & kSoupPending) == 0) {
          r = {b, s.id};
        }
        return s.id;
      }
    }
  }
  // The pending mark filed in `slot` under the tag (or elsewhere, should the table have grown
  // since) becomes the corner's number.
  void settle(std::uint32_t tag, std::uint32_t pending, std::uint32_t slot, std::uint32_t number) {
    if (!grown_) {
      slots_[slot].id = number;
      return;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      if (slots_[i].id == pending) {
        slots_[i].id = number;
        return;
      }
    }
  }
  // Every pending mark has been settled.
  void settled() noexcept { grown_ = false; }

private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t id = kSoupEmpty;
  };
  struct Recent {
    CornerBits bits{};
    std::uint32_t number = kSoupEmpty;
  };
  static constexpr int kRecentBits = 10;
  static constexpr std::size_t kRecent = std::size_t{1} << kRecentBits;
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id != kSoupEmpty) {
        std::size_t i = s.tag & mask;
        while (slots_[i].id != kSoupEmpty) {
          i = (i + 1) & mask;
        }
        slots_[i] = s;
      }
    }
    grown_ = true;
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::vector<Recent> recent_;
  bool grown_ = false;
};

} // namespace soup

struct SoupWeld::State {
  // Every corner's number among the distinct corners, three a triangle; at the end its unique
  // position's, the triangles themselves.
  std::vector<Tri32> triangles;
  soup::DistinctCorners distinct;
  std::array<soup::DistinctTable, soup::kSoupShards> tables;
  bool too_large = false;
  // A corner of the records being added, dealt to its table: its bits and hash, its number (or
  // the pending mark of the first corner of its bits) and, for a first one, where its mark was
  // filed. Each table's corners lie together in file order, so that a table's work reads and
  // writes one block of its own.
  struct Dealt {
    soup::CornerBits bits;
    std::uint32_t tag;
    std::uint32_t number;
    std::uint32_t slot;
  };
  std::vector<std::uint64_t> hashes;
  std::vector<Dealt> dealt;

  void add_batch(const FloatCornerRecords& records);
};

SoupWeld::SoupWeld(std::size_t triangles) : s_(std::make_unique<State>()) {
  using namespace soup;
  // Numbers and pending marks share 32 bits.
  if (3 * triangles >= kSoupPending) {
    s_->too_large = true;
    return;
  }
  s_->triangles.reserve(triangles);
  // A closed soup has about half as many distinct corners as triangles.
  for (DistinctTable& t : s_->tables) {
    t.reserve(triangles / 2 / kSoupShards + 16);
  }
}

SoupWeld::~SoupWeld() = default;
SoupWeld::SoupWeld(SoupWeld&&) noexcept = default;
SoupWeld& SoupWeld::operator=(SoupWeld&&) noexcept = default;

void SoupWeld::add(const FloatCornerRecords& records) {
  using namespace soup;
  if (s_->too_large || 3 * (s_->triangles.size() + records.records) >= kSoupPending) {
    s_->too_large = true;
    return;
  }
  for (std::size_t at = 0; at < records.records; at += kSoupBatch) {
    s_->add_batch(FloatCornerRecords{records.first + at * records.stride,
                                     std::min(kSoupBatch, records.records - at), records.stride});
  }
}

void SoupWeld::State::add_batch(const FloatCornerRecords& records) {
  using namespace soup;
  const std::size_t n = records.size();
  hashes.resize(n);
  dealt.resize(n);
  for_ranges(n, std::size_t{1} << 12, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      hashes[c] = hash_corner_bits(corner_bits(records, c));
    }
  });
  const auto shard_of = [&](std::size_t c) { return static_cast<std::size_t>(hashes[c] >> kSoupShardShift); };
  std::array<std::uint32_t, kSoupShards + 1> start{};
  for (std::size_t c = 0; c < n; ++c) {
    ++start[shard_of(c) + 1];
  }
  for (std::size_t s = 0; s < kSoupShards; ++s) {
    start[s + 1] += start[s];
  }
  std::array<std::uint32_t, kSoupShards> at{};
  std::copy(start.begin(), start.end() - 1, at.begin());
  for (std::size_t c = 0; c < n; ++c) {
    dealt[at[shard_of(c)]++] = {corner_bits(records, c), static_cast<std::uint32_t>(hashes[c]), 0,
                                kSoupEmpty};
  }
  // Each table in file order: the first corner of its bits is filed with a pending mark, its later
  // ones take the mark or the number filed before.
  const auto bits_of = [&](std::uint32_t id) -> const CornerBits& {
    return (id & kSoupPending) != 0 ? dealt[id & ~kSoupPending].bits : distinct.bits(id);
  };
  for_ranges(kSoupShards, 1, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t s = r.begin(); s != r.end(); ++s) {
      for (std::uint32_t k = start[s]; k < start[s + 1]; ++k) {
        Dealt& d = dealt[k];
        const std::uint32_t found = tables[s].find_or_add(d.tag, d.bits, kSoupPending | k, bits_of, d.slot);
        d.number = found == kSoupEmpty ? kSoupPending | k : found;
      }
    }
  });
  // Numbered in file order, as the weld of the whole list meets them: a table's corners come in
  // file order, so the next one of a corner's table is the corner's.
  const std::size_t base = triangles.size();
  triangles.resize(base + records.records);
  std::copy(start.begin(), start.end() - 1, at.begin());
  for (std::size_t c = 0; c < n; ++c) {
    const std::uint32_t k = at[shard_of(c)]++;
    Dealt& d = dealt[k];
    if ((d.number & kSoupPending) != 0) {
      if (const std::uint32_t of = d.number & ~kSoupPending; of == k) {
        d.number = static_cast<std::uint32_t>(distinct.size());
        distinct.push_back(d.bits);
      } else {
        d.number = dealt[of].number;
      }
    }
    triangles[base + c / 3][c % 3] = d.number;
  }
  for_ranges(kSoupShards, 1, [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t s = r.begin(); s != r.end(); ++s) {
      for (std::uint32_t k = start[s]; k < start[s + 1]; ++k) {
        if (const Dealt& d = dealt[k]; d.slot != kSoupEmpty) {
          tables[s].settle(d.tag, kSoupPending | k, d.slot, d.number);
        }
      }
      tables[s].settled();
    }
  });
}

MeshResult<SolidMesh> SoupWeld::finish() && {
  using namespace soup;
  const std::unique_ptr<State> s = std::move(s_);
  if (s->too_large) {
    return std::unexpected(MeshError{MeshError::NotClosed{ManifoldStatus::ResultTooLarge}});
  }
  s->tables = {};
  s->hashes = {};
  s->dealt = {};
  const DistinctCorners& distinct = s->distinct;
  std::vector<Tri32>& triangles = s->triangles;
  // A later copy of a corner matches what its first one matched, with one exception: a first one
  // that matched another corner, when a unique position made after it lies within the tolerance in
  // a cell searched earlier, and the later copy comes after that position was made. Such corners
  // are met again one by one, with only the positions made before them.
  Welded w = weld_list(distinct, kWeldTolerance, distinct.size());
  std::vector<std::uint32_t> unsettled;
  for (std::uint32_t d = 0, made = 0; d < distinct.size(); ++d) {
    if (w.map[d] == made) {
      ++made;
    } else if (distinct[d] != w.positions[w.map[d]]) {
      unsettled.push_back(d);
    }
  }
  std::optional<UniqueCells<std::vector<Vec3>>> cells;
  if (!unsettled.empty()) {
    cells.emplace(w.positions.size(), w.positions, kWeldTolerance);
    for (std::size_t u = 0; u < w.positions.size(); ++u) {
      cells->add(cell_of(w.positions[u], kWeldTolerance), static_cast<std::uint32_t>(u));
    }
    std::erase_if(unsettled, [&](std::uint32_t d) {
      const Vec3 p = distinct[d];
      return cells->match(p, cell_of(p, kWeldTolerance)) == w.map[d];
    });
  }
  if (unsettled.empty()) {
    for_ranges(triangles.size(), std::size_t{1} << 14, [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        for (auto& c : triangles[i]) {
          c = w.map[c];
        }
      }
    });
  } else {
    // In file order: `seen` distinct corners have come, of which `made` made a unique position.
    std::uint32_t seen = 0, made = 0;
    for (Tri32& t : triangles) {
      for (auto& c : t) {
        if (c == seen) {
          ++seen;
          made += w.map[c] == made ? 1 : 0;
          c = w.map[c];
        } else if (std::ranges::binary_search(unsettled, c)) {
          const Vec3 p = distinct[c];
          c = cells->match(p, cell_of(p, kWeldTolerance), made);
        } else {
          c = w.map[c];
        }
      }
    }
  }
  cells.reset();
  s->distinct = {};
  std::vector<std::uint32_t>().swap(w.map);
  std::erase_if(triangles, [](const Tri32& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; });
  return SolidMesh{std::move(w.positions), std::move(triangles)};
}

MeshResult<MeshBody> mesh_body_from_soup(std::span<const Vec3> corners) {
  return mesh_body_from_welded(weld_soup(corners));
}

MeshResult<MeshBody> mesh_body_from_points(std::span<const std::array<Vec3, 3>> triangles) {
  std::vector<Vec3> positions;
  positions.reserve(triangles.size() * 3);
  for (const auto& t : triangles) {
    positions.insert(positions.end(), t.begin(), t.end());
  }
  return mesh_body_from_soup(positions);
}

MeshResult<MeshBody> mesh_body_from_stl(std::span<const std::array<float, 3>> positions,
                                        std::span<const std::uint32_t> indices) {
  std::vector<Vec3> pos;
  pos.reserve(positions.size());
  for (const auto& p : positions) {
    pos.push_back({p[0], p[1], p[2]});
  }
  std::vector<Tri64> tris;
  tris.reserve(indices.size() / 3);
  for (std::size_t i = 0; i + 3 <= indices.size(); i += 3) {
    tris.push_back({indices[i], indices[i + 1], indices[i + 2]});
  }
  return mesh_body_from_indexed(pos, tris);
}

MeshResult<MeshBody> mesh_body_from_arrays(std::span<const Vec3> positions,
                                           std::span<const Tri32> triangles) {
  return import_solid(std::vector<Vec3>(positions.begin(), positions.end()),
                      std::vector<Tri32>(triangles.begin(), triangles.end()));
}

MeshResult<MeshBody> mesh_boolean(const MeshBody& a, const MeshBody& b, std::uint8_t op) {
  if (op > 2) {
    return std::unexpected(MeshError{MeshError::InvalidResult{ManifoldStatus::InvalidConstruction}});
  }
  return checked(cgal_boolean(a.solid, b.solid, static_cast<BoolOp>(op)));
}

namespace {
constexpr double kSharpEdgeDeg = 30.0;
} // namespace

MeshResult<MeshBody> mesh_difference_to_show(const MeshBody& a, const MeshBody& b) {
  // Made beside the check: kept only when the check passed that very solid (held here, so that
  // another solid cannot take its place in memory meanwhile).
  std::shared_ptr<const MeshData> data;
  std::optional<MeshShown> shown;
  std::optional<MeshSolid> made_for;
  const BesideResultCheck beside = [&](const MeshSolid& solid) {
    made_for = solid;
    std::shared_ptr<const MeshData> d = mesh_data_from_manifold(solid);
    shown = mesh_display_and_edges(d, kSharpEdgeDeg);
    data = std::move(d);
  };
  auto result = checked(cgal_boolean(a.solid, b.solid, BoolOp::Difference, &beside));
  if (result && data && &made_for->mesh() == &result->solid.mesh()) {
    (void)result->data->try_set(std::move(data));
    result->shown = std::make_shared<ShownAhead>(std::move(*shown));
  }
  return result;
}

MeshResult<MeshBody> mesh_union(const MeshBody& a, const MeshBody& b) {
  return mesh_boolean(a, b, 0);
}
MeshResult<MeshBody> mesh_difference(const MeshBody& a, const MeshBody& b) {
  return mesh_boolean(a, b, 1);
}

MeshBody mesh_translate(const MeshBody& body, const Vec3& v) {
  return mesh_body_from_solid(body.solid.translated(v));
}

MeshBody mesh_transform(const MeshBody& body, const Transform12& m) {
  return mesh_body_from_solid(body.solid.transformed(m));
}

MeshResult<MeshBody> mesh_mirror_about_point(const MeshBody& body, const Vec3& p, const Vec3& n) {
  double l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (!(l2 > 0) || !std::isfinite(l2)) {
    return std::unexpected(MeshError{MeshError::InvalidResult{ManifoldStatus::InvalidConstruction}});
  }
  return mesh_body_from_solid(body.solid.translated({-p[0], -p[1], -p[2]}).mirrored(n).translated(p));
}

double mesh_volume(const MeshBody& body) {
  if (!body.volume) {
    return body.solid.volume();
  }
  return body.volume->get_or_init([&] { return body.solid.volume(); });
}
std::uint64_t mesh_triangle_count(const MeshBody& body) {
  return body.solid.num_tri();
}
std::optional<Box3> mesh_bounding_box(const MeshBody& body) {
  return body.solid.bounding_box();
}

namespace {

const std::shared_ptr<const MeshData>& body_data_shared(const MeshBody& body) {
  return body.data->get_or_init([&]() -> std::shared_ptr<const MeshData> {
    std::shared_ptr<MeshData> d = mesh_data_from_manifold(body.solid);
    if (body.cached_faces) {
      (void)faces_from_cache(*d, *body.cached_faces);
    }
    return d;
  });
}

} // namespace

const MeshData& mesh_body_data(const MeshBody& body) {
  return *body_data_shared(body);
}

std::optional<FaceGroup> mesh_face_group(const MeshBody& body, std::uint64_t face) {
  const std::shared_ptr<const MeshData>& d = body_data_shared(body);
  auto groups = mesh_data_face_groups(*d);
  if (face >= groups.faces.size() || groups.faces[face].kind == FaceKind::Curved) {
    return std::nullopt;
  }
  const MeshFace& f = groups.faces[face];
  return FaceGroup{FaceTriangles(d, f.triangles), f.centroid, f.normal, f.area};
}

MeshDisplay mesh_body_display_mesh(const MeshBody& body) {
  return mesh_display_mesh(body_data_shared(body));
}

SharpEdges mesh_sharp_edges(const MeshBody& body) {
  return mesh_sharp_edge_polylines(mesh_body_data(body), kSharpEdgeDeg);
}

MeshShown mesh_body_display_and_edges(const MeshBody& body) {
  if (body.shown) {
    if (auto ahead = body.shown->take()) {
      return std::move(*ahead);
    }
  }
  return mesh_display_and_edges(body_data_shared(body), kSharpEdgeDeg);
}

std::vector<std::array<Vec3, 3>> mesh_triangle_corners(const MeshBody& body) {
  const MeshData& d = mesh_body_data(body);
  std::vector<std::array<Vec3, 3>> out;
  out.reserve(d.triangles.size());
  for (const auto& t : d.triangles) {
    out.push_back({d.positions[t[0]], d.positions[t[1]], d.positions[t[2]]});
  }
  return out;
}

MeshBody mesh_body_with_cached_faces(MeshBody body, CachedFaces faces) {
  body.data = std::make_shared<MeshDataCell>();
  body.shown.reset(); // made from the data the body no longer has
  body.cached_faces = std::make_shared<const CachedFaces>(std::move(faces));
  return body;
}

std::vector<Vec2> thread_section_points(double diameter, double pitch) {
  const double H = 0.5412658773652741 * pitch;
  const double major = diameter * 0.5;
  const double minor = major - H;
  const double c0 = pitch * 0.0625;
  const double c1 = c0 + H * 0.5773502691896257;
  std::vector<Vec2> pts;
  pts.reserve(96);
  for (int k = 0; k < 96; ++k) {
    double t = k / 96.0;
    double w = -t * pitch;
    double n = std::round(w / pitch);
    double u = std::abs(w - pitch * n);
    double r = u <= c0 ? major : u >= c1 ? minor : major - (u - c0) / (c1 - c0) * H;
    double a = 2.0 * 3.141592653589793 * t;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return pts;
}

std::expected<MeshBody, std::string> mesh_thread_solid(double diameter, double pitch, double length) {
  if (!(diameter > 0) || !(pitch > 0) || !(length > 0)) {
    return std::unexpected(std::string("závit: průměr, stoupání a délka musí být kladné"));
  }
  const double minor = diameter * 0.5 - 0.5412658773652741 * pitch;
  if (minor <= 0) {
    return std::unexpected(std::string("závit: stoupání je na tento průměr moc velké"));
  }
  // One level per section step (96 a pitch): the turn between two levels then equals the angle
  // between two section points, so every side facet joins neighbouring points of one helix. With
  // fewer levels a facet spans several section steps and folds across the tooth profile.
  double div = std::ceil(96.0 * length / pitch);
  int divisions = 0;
  if (!std::isnan(div)) {
    divisions = static_cast<int>(std::clamp(div, -2147483648.0, 2147483647.0));
  }
  divisions = std::max(divisions, 1);
  auto solid =
      extrude_polygons({thread_section_points(diameter, pitch)}, length, divisions, 360.0 * length / pitch);
  if (!solid) {
    return std::unexpected(mesh_error_fmt(MeshError{MeshError::InvalidResult{solid.error()}}));
  }
  return mesh_body_from_solid(std::move(*solid));
}

} // namespace kovra::mesh
