/*
 * Builds, checks and edits closed triangle solids, each a list of positions plus index triples
 * held behind a shared pointer to const. Raw meshes enter through from_mesh, which tests index
 * ranges, then finite coordinates, then that directed edges match up, and finally drops unused
 * vertices. split_pinched works on a bare mesh instead, pairing half-edges and copying vertices
 * where separate fans meet. The editing methods fill a new SolidMesh and wrap it with trusted,
 * which tests nothing, so each of them has to keep the surface closed and its orientation right by
 * itself. The self-check state is carried over separately, by transformed and decompose.
 */
#include "kovra-mesh/src/solid.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>
#include <unordered_map>

#include <tbb/blocked_range.h>

#include "kovra-mesh/src/cgal_bridge.hpp"
#include "kovra-mesh/src/lowest_root_sets.hpp"
#include "kovra-mesh/src/side_by_side.hpp"

namespace kovra::mesh {

std::string_view manifold_status_name(ManifoldStatus s) noexcept {
  static constexpr std::string_view names[] = {"NoError",
                                               "NonFiniteVertex",
                                               "NotManifold",
                                               "VertexOutOfBounds",
                                               "PropertiesWrongLength",
                                               "MissingPositionProperties",
                                               "MergeVectorsDifferentLengths",
                                               "MergeIndexOutOfBounds",
                                               "TransformWrongLength",
                                               "RunIndexWrongLength",
                                               "FaceIdWrongLength",
                                               "InvalidConstruction",
                                               "ResultTooLarge",
                                               "InvalidTangents",
                                               "Cancelled"};
  // The enumerator's numeric value is the table index, so the names must stay in enum order. A
  // value past the end gives "Unknown" instead of reading outside the table.
  auto i = static_cast<std::size_t>(s);
  return i < std::size(names) ? names[i] : std::string_view("Unknown");
}

// The matrix is stored by columns: m[0..2], m[3..5] and m[6..8] are the images of the x, y and z
// axes, and m[9..11] is the offset added last.
Vec3 apply_transform(const Transform12& m, const Vec3& p) noexcept {
  return {m[0] * p[0] + m[3] * p[1] + m[6] * p[2] + m[9], m[1] * p[0] + m[4] * p[1] + m[7] * p[2] + m[10],
          m[2] * p[0] + m[5] * p[1] + m[8] * p[2] + m[11]};
}

// Expands the 3×3 linear part and leaves out the offset m[9..11], which has no effect on volume or
// handedness. A negative result means the map mirrors, which transformed uses to decide whether to
// flip triangles.
double transform_determinant(const Transform12& m) noexcept {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Even an empty solid owns a mesh object, so methods can dereference m_ without a null test.
MeshSolid::MeshSolid()
    : m_(std::make_shared<const SolidMesh>()), check_(std::make_shared<std::atomic<std::uint8_t>>(1)),
      operand_(std::make_shared<OperandCell>()) {}

// Takes the mesh as it is: no index, finiteness or edge test, and unused vertices stay. The caller
// must already know that the triangles close up and use valid indices.
MeshSolid MeshSolid::trusted(SolidMesh mesh) {
  return MeshSolid(std::make_shared<const SolidMesh>(std::move(mesh)));
}

MeshSolid trusted_solid(SolidMesh mesh) {
  return MeshSolid::trusted(std::move(mesh));
}

MeshGL64 get_meshgl64(const MeshSolid& solid) {
  MeshGL64 g;
  const auto& m = solid.mesh();
  // Vertex i lands at entries 3i to 3i+2, and the triangles are flattened the same way, so indices
  // carry over unchanged.
  g.vert_properties.reserve(m.positions.size() * 3);
  for (const auto& p : m.positions) {
    g.vert_properties.insert(g.vert_properties.end(), p.begin(), p.end());
  }
  g.tri_verts.reserve(m.triangles.size() * 3);
  for (const auto& t : m.triangles) {
    g.tri_verts.insert(g.tri_verts.end(), t.begin(), t.end());
  }
  return g;
}

namespace {

// Every directed edge once, and its reverse once: the solid is closed and consistently oriented.
bool edges_manifold(std::size_t vertex_count, const std::vector<Tri32>& tris) {
  // Counting sort of directed edges by source. Counts go one slot up, so after the running sum the
  // targets of v lie from start[v] to start[v + 1]. A lone triangle 0,1,2 gives counts 0,1,1,1 and
  // sums 0,1,2,3. Indices must already be below vertex_count, because nothing here tests them.
  std::vector<std::uint32_t> start(vertex_count + 1, 0);
  for (const auto& t : tris) {
    for (int k = 0; k < 3; ++k) {
      // A triangle that repeats a corner has an edge from a vertex to itself, which cannot bound a
      // solid.
      if (t[k] == t[(k + 1) % 3]) {
        return false;
      }
      ++start[t[k] + 1];
    }
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  std::vector<std::uint32_t> targets(tris.size() * 3);
  for (const auto& t : tris) {
    for (int k = 0; k < 3; ++k) {
      targets[fill[t[k]]++] = t[(k + 1) % 3];
    }
  }
  // Each vertex's own targets are sorted and checked apart from the others', then each edge looks
  // for its reverse among the sorted lists: both in parts side by side.
  const auto each_vertex = [&](const auto& vertex_ok) {
    // Partial results are joined with logical and, starting from true, so one failing vertex fails
    // the mesh. A range stops at its first failure.
    return reduce_ranges(
        vertex_count, std::size_t{1} << 14, true,
        [&](const tbb::blocked_range<std::size_t>& r, bool ok) {
          for (std::size_t v = r.begin(); v != r.end() && ok; ++v) {
            ok = vertex_ok(v);
          }
          return ok;
        },
        std::logical_and<>());
  };
  // Sorting v's slice writes nowhere outside it, so ranges can run at the same time without locks.
  // Two equal neighbours after sorting mean the same directed edge was used twice.
  const bool sorted_apart = each_vertex([&](std::size_t v) {
    auto b = targets.begin() + start[v], e = targets.begin() + start[v + 1];
    std::sort(b, e);
    return std::adjacent_find(b, e) == e;
  });
  // This pass reads the slices of other vertices, so it must wait until the first pass has sorted
  // them all; the && also skips it when that pass stopped early. For a lone triangle 0,1,2, vertex
  // 0 has target 1, whose list holds just 2, so the reverse is missing and the mesh is refused as
  // open.
  return sorted_apart && each_vertex([&](std::size_t v) {
           for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
             std::uint32_t w = targets[i];
             auto b = targets.begin() + start[w], e = targets.begin() + start[w + 1];
             if (!std::binary_search(b, e, static_cast<std::uint32_t>(v))) {
               return false;
             }
           }
           return true;
         });
}

// Drops vertices no triangle uses, keeping the order of the others.
void compact(SolidMesh& m) {
  // The map is first a usage mark and then the new index. With four positions and triangles using
  // 0, 2 and 3, it ends as 0, none, 1, 2 and three positions are kept.
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> map(m.positions.size(), none);
  for (const auto& t : m.triangles) {
    for (auto i : t) {
      map[i] = 0;
    }
  }
  std::uint32_t next = 0;
  bool all = true;
  for (auto& v : map) {
    if (v != none) {
      v = next++;
    } else {
      all = false;
    }
  }
  if (all) {
    return;
  }
  std::vector<Vec3> pos;
  pos.reserve(next);
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i] != none) {
      pos.push_back(m.positions[i]);
    }
  }
  for (auto& t : m.triangles) {
    for (auto& i : t) {
      i = map[i];
    }
  }
  m.positions = std::move(pos);
}

} // namespace

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Triangle pairs that are the same three vertices in opposite orders enclose nothing.
void cancel_opposite_pairs(SolidMesh& m) {
  // Two triangles cancel when their sorted indices agree and their odd flags differ. Triangle
  // 5,2,9 rotates to 2,9,5 and is odd; its reverse 5,9,2 rotates to 2,5,9 and is even; both have
  // the sorted key 2,5,9.
  struct Key {
    Tri32 sorted;
    bool odd;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(m.triangles.size());
  for (std::uint32_t i = 0; i < m.triangles.size(); ++i) {
    Tri32 t = m.triangles[i];
    // Rotate the lowest index first; the order of the other two tells the orientation.
    while (t[0] > t[1] || t[0] > t[2]) {
      // Rotation keeps the orientation, which a plain sort would lose.
      t = {t[1], t[2], t[0]};
    }
    const bool odd = t[1] > t[2];
    keys.push_back({{t[0], std::min(t[1], t[2]), std::max(t[1], t[2])}, odd, i});
  }
  // Even copies come before odd ones within a group, so one split point separates them. The index
  // as last key makes the choice of dropped triangles repeatable.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.sorted, a.odd, a.index) < std::tie(b.sorted, b.odd, b.index);
  });
  std::vector<bool> drop(m.triangles.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < keys.size();) {
    // After the scan, i to split holds the even copies and split to j the odd ones. Three even and
    // one odd give min(3, 1) = 1 pair, so two even triangles survive.
    std::size_t j = i, split = i;
    while (j < keys.size() && keys[j].sorted == keys[i].sorted) {
      if (!keys[j].odd) {
        split = j + 1;
      }
      ++j;
    }
    const std::size_t pairs = std::min(split - i, j - split);
    for (std::size_t k = 0; k < pairs; ++k) {
      drop[keys[i + k].index] = true;
      drop[keys[split + k].index] = true;
      any = true;
    }
    i = j;
  }
  if (any) {
    // Survivors move down in place; out does not overtake i, so no unread triangle is overwritten.
    std::size_t out = 0;
    for (std::size_t i = 0; i < m.triangles.size(); ++i) {
      if (!drop[i]) {
        m.triangles[out++] = m.triangles[i];
      }
    }
    m.triangles.resize(out);
  }
}

// Pairs the half-edges of one edge used by more than two triangles. Walking around the edge in
// the right-handed sense about min → max, a half-edge running max → min has the material after
// it, so it pairs with the next half-edge, which must run min → max.
// With `around_voids`, each half-edge running min → max pairs with the next instead: the other
// consistent pairing, for where keeping the wedges together leaves the shells joined at a vertex.
bool pair_by_angle(const SolidMesh& m, std::span<const std::uint32_t> hes,
                   std::vector<std::uint32_t>& partner, bool around_voids) {
  // A half-edge is numbered 3 × triangle + corner and runs from that corner to the next. Half-edge
  // 7 is corner 1 of triangle 2: it runs to corner 2, and corner 0 is the third one.
  auto source = [&](std::uint32_t he) { return m.triangles[he / 3][he % 3]; };
  auto target = [&](std::uint32_t he) { return m.triangles[he / 3][(he % 3 + 1) % 3]; };
  auto third = [&](std::uint32_t he) { return m.triangles[he / 3][(he % 3 + 2) % 3]; };
  const std::uint32_t lo = std::min(source(hes[0]), target(hes[0]));
  const std::uint32_t hi = std::max(source(hes[0]), target(hes[0]));
  const Vec3& a = m.positions[lo];
  const Vec3& b = m.positions[hi];
  Vec3 e = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  // Without a direction there is no angle around the edge. Written as a negation, the test refuses
  // a NaN length too.
  if (!(len > 0)) {
    return false;
  }
  e = {e[0] / len, e[1] / len, e[2] / len};
  // x: any unit vector across the edge; y = e × x.
  Vec3 x = std::abs(e[0]) < 0.6 ? Vec3{0, -e[2], e[1]} : Vec3{e[2], 0, -e[0]};
  // The branch at 0.6 keeps xl at 0.6 or more: below it the length is the root of 1 − e[0]², above
  // 0.8, and otherwise it is at least |e[0]|. The division is therefore well conditioned for an
  // edge in any direction.
  const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  x = {x[0] / xl, x[1] / xl, x[2] / xl};
  const Vec3 y = {e[1] * x[2] - e[2] * x[1], e[2] * x[0] - e[0] * x[2], e[0] * x[1] - e[1] * x[0]};
  struct Item {
    double angle;
    std::uint32_t he;
    bool forward;
  };
  std::vector<Item> items;
  items.reserve(hes.size());
  for (auto he : hes) {
    const Vec3& w = m.positions[third(he)];
    // r may also have a part along the edge, but x and y are perpendicular to e, so the dot
    // products remove it and leave the angle around the edge.
    const Vec3 r = {w[0] - a[0], w[1] - a[1], w[2] - a[2]};
    items.push_back(
        {std::atan2(r[0] * y[0] + r[1] * y[1] + r[2] * y[2], r[0] * x[0] + r[1] * x[1] + r[2] * x[2]), he,
         source(he) == lo});
  }
  // Faces at the same angle are ordered by half-edge number, which keeps the pairing repeatable.
  std::sort(items.begin(), items.end(),
            [](const Item& p, const Item& q) { return std::tie(p.angle, p.he) < std::tie(q.angle, q.he); });
  std::size_t paired = 0;
  for (auto he : hes) {
    // Clears what an earlier call stored for these half-edges, so that split_pinched can pair the
    // same edge again the other way.
    partner[he] = kNone;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].forward != around_voids) {
      continue;
    }
    // The modulo closes the circle. Write B for max → min and F for min → max: in the sorted order
    // B F B F the default pairs items 0-1 and 2-3, while around_voids pairs 1-2 and 3-0. The order
    // B B F F fails by default, because the first B is followed by another B.
    const Item& next = items[(i + 1) % items.size()];
    if (next.forward == around_voids || partner[next.he] != kNone) {
      return false;
    }
    partner[items[i].he] = next.he;
    partner[next.he] = items[i].he;
    ++paired;
  }
  // Catches half-edges left without a partner: B F F F makes one pair, and 2 is not 4.
  return paired * 2 == items.size();
}

} // namespace

// Copies vertices in place until paired triangles no longer share an edge or vertex with other
// fans. Half-edges are paired along edges, corners are joined through those pairs, and each
// further fan at a vertex gets its own copy of the position. Returns false when an edge has an odd
// number of triangles, joins a vertex to itself, or allows no consistent pairing; the mesh may
// already be changed by then. Triangle indices must be in range.
bool split_pinched(SolidMesh& m) {
  const auto n = static_cast<std::uint32_t>(m.triangles.size() * 3);
  auto from = [&](std::uint32_t he) { return m.triangles[he / 3][he % 3]; };
  auto to = [&](std::uint32_t he) { return m.triangles[he / 3][(he % 3 + 1) % 3]; };
  // Half-edges by undirected edge: bucketed by the lower end, each bucket sorted by the higher.
  std::vector<std::uint32_t> start, order(n);
  auto group_edges = [&] {
    start.assign(m.positions.size() + 1, 0);
    for (std::uint32_t he = 0; he < n; ++he) {
      ++start[std::min(from(he), to(he)) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t he = 0; he < n; ++he) {
      order[fill[std::min(from(he), to(he))]++] = he;
    }
    bool simple = true;
    for (std::size_t v = 0; v + 1 < start.size(); ++v) {
      auto b = order.begin() + start[v], e = order.begin() + start[v + 1];
      std::sort(b, e, [&](std::uint32_t p, std::uint32_t q) {
        return std::pair(std::max(from(p), to(p)), p) < std::pair(std::max(from(q), to(q)), q);
      });
      // Steps by two, so it needs runs of exactly two equal higher ends. Ends 4,4,7,7 pass; 4,7,7
      // fails on the mismatch and 4,4,4,4 on the look at the third entry.
      for (auto it = b; it != e; it += 2) {
        if (it + 1 == e || std::max(from(*it), to(*it)) != std::max(from(it[1]), to(it[1])) ||
            (it + 2 != e && std::max(from(it[2]), to(it[2])) == std::max(from(*it), to(*it)))) {
          simple = false;
          break;
        }
      }
    }
    return simple;
  };
  if (!group_edges()) {
    // Only where an edge has more than two triangles can a cancelling pair hide.
    cancel_opposite_pairs(m);
    // Half-edge numbers, n and the buckets describe the old triangle list, so after a removal the
    // work starts over. The recursion ends because the list is shorter each time.
    if (m.triangles.size() * 3 != n) {
      return split_pinched(m);
    }
  }
  std::vector<std::uint32_t> partner(n, kNone);
  std::vector<std::uint32_t> group;
  std::vector<std::vector<std::uint32_t>> crowded; // edges of more than two triangles
  for (std::size_t v = 0; v + 1 < start.size(); ++v) {
    const auto lo = static_cast<std::uint32_t>(v);
    for (std::uint32_t i = start[v]; i < start[v + 1];) {
      const std::uint32_t hi = std::max(from(order[i]), to(order[i]));
      std::uint32_t j = i;
      while (j < start[v + 1] && std::max(from(order[j]), to(order[j])) == hi) {
        ++j;
      }
      // An odd number of half-edges cannot be split into pairs, and lo equal to hi means a
      // triangle repeats a corner.
      bool ok = (j - i) % 2 == 0 && lo != hi;
      if (ok && j - i == 2) {
        const std::uint32_t p = order[i], q = order[i + 1];
        // The two triangles agree in orientation when they run along the edge in opposite
        // directions, so exactly one half-edge must start at lo.
        ok = (from(p) == lo) != (from(q) == lo);
        partner[p] = q;
        partner[q] = p;
      } else if (ok) {
        group.assign(order.begin() + i, order.begin() + j);
        ok = pair_by_angle(m, group, partner, false);
        crowded.push_back(group);
      }
      if (!ok) {
        return false;
      }
      i = j;
    }
  }
  // A second attempt can arise from crowded edges alone, so the copy of the triangles is skipped
  // when there are none.
  const std::vector<Tri32> before = crowded.empty() ? std::vector<Tri32>() : m.triangles;
  const std::size_t vertices = m.positions.size();
  for (int attempt = 0;; ++attempt) {
    // Corners of one vertex joined through paired edges form its fans.
    LowestRootSets fans(n);
    for (std::uint32_t he = 0; he < n; ++he) {
      // he leaves the vertex at its corner; its partner arrives there, at the next corner.
      const std::uint32_t p = partner[he];
      // The second argument is the corner after p in p's triangle. For partner 4, corner 1 of
      // triangle 1, that is corner 5.
      fans.join(he, (p / 3) * 3 + (p % 3 + 1) % 3);
    }
    std::vector<std::uint32_t> vertex_of_root(n, kNone);
    std::vector<bool> taken(vertices, false);
    for (std::uint32_t c = 0; c < n; ++c) {
      std::uint32_t& v = m.triangles[c / 3][c % 3];
      const std::uint32_t r = fans.find(c);
      // The first fan met at a vertex keeps the old index, and later ones get an index appended at
      // the end. v is still an original index here, since each corner is rewritten once, so it
      // fits taken.
      if (vertex_of_root[r] == kNone) {
        if (!taken[v]) {
          taken[v] = true;
          vertex_of_root[r] = v;
        } else {
          vertex_of_root[r] = static_cast<std::uint32_t>(m.positions.size());
          m.positions.push_back(m.positions[v]);
        }
      }
      v = vertex_of_root[r];
    }
    // A crowded edge whose copies still share both ends: one fan went round through it twice.
    // The other pairing cuts that fan in two.
    std::vector<const std::vector<std::uint32_t>*> joined;
    for (const auto& g : crowded) {
      // Read after the renumbering: if two half-edges of the group still run between the same two
      // vertices in the same direction, the edge was not separated.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
      for (auto he : g) {
        ends.emplace_back(from(he), to(he));
      }
      std::sort(ends.begin(), ends.end());
      if (std::adjacent_find(ends.begin(), ends.end()) != ends.end()) {
        joined.push_back(&g);
      }
    }
    const bool again = !joined.empty();
    if (again) {
      // Both pairings have now been tried, so a further round could not bring anything new.
      if (attempt > 0) {
        return false;
      }
      // Pairing by angle reads the edge's ends from the mesh, so the original indices must come
      // back first, and the copies of the failed attempt go. partner stays valid because it holds
      // half-edge numbers, which renumbering vertices does not change.
      m.triangles = before;
      m.positions.resize(vertices);
      for (const auto* g : joined) {
        if (!pair_by_angle(m, *g, partner, true)) {
          return false;
        }
      }
    }
    if (!again) {
      return true;
    }
  }
}

bool has_coincident_vertices(const SolidMesh& m) {
  // Sorts a copy so that equal positions become neighbours. The match is exact: points one
  // rounding step apart count as different. Coordinates must not be NaN, which would break the
  // ordering std::sort needs. The copies split_pinched appends make this return true.
  std::vector<Vec3> p(m.positions);
  for (auto& v : p) {
    v = {v[0] + 0.0, v[1] + 0.0, v[2] + 0.0}; // −0 and +0 are one position
  }
  std::sort(p.begin(), p.end());
  return std::adjacent_find(p.begin(), p.end()) != p.end();
}

std::expected<MeshSolid, ManifoldStatus> MeshSolid::from_mesh(const std::vector<Vec3>& positions,
                                                              const std::vector<Tri64>& triangles) {
  if (positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ManifoldStatus::ResultTooLarge);
  }
  SolidMesh m;
  m.triangles.reserve(triangles.size());
  for (const auto& t : triangles) {
    for (auto i : t) {
      // The test has to come before the narrowing below: index 4294967296 would become 0 and pass
      // as valid.
      if (i >= positions.size()) {
        return std::unexpected(ManifoldStatus::VertexOutOfBounds);
      }
    }
    m.triangles.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                           static_cast<std::uint32_t>(t[2])});
  }
  m.positions = positions;
  return from_mesh(std::move(m));
}

// The order of the tests matters: edges_manifold indexes arrays by vertex number, so the range
// check must come first. The tests cover connectivity and finite values, not whether the surface
// crosses itself. A mesh without triangles passes and becomes an empty solid.
std::expected<MeshSolid, ManifoldStatus> MeshSolid::from_mesh(SolidMesh m) {
  if (m.positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ManifoldStatus::ResultTooLarge);
  }
  for (const auto& t : m.triangles) {
    for (auto i : t) {
      if (i >= m.positions.size()) {
        return std::unexpected(ManifoldStatus::VertexOutOfBounds);
      }
    }
  }
  for (const auto& p : m.positions) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      return std::unexpected(ManifoldStatus::NonFiniteVertex);
    }
  }
  if (!edges_manifold(m.positions.size(), m.triangles)) {
    return std::unexpected(ManifoldStatus::NotManifold);
  }
  // Runs last, so a non-finite position is refused even if no triangle uses it.
  compact(m);
  return trusted(std::move(m));
}

// Adds the signed volumes of tetrahedra from one reference point to each triangle. For a closed
// surface the choice of point does not change the sum; a vertex of the solid keeps the numbers
// small when it lies far from the origin. With r at the origin and the other corners one unit
// along each axis, three faces give 0 and the fourth 1, so the volume is 1/6. Inward-facing
// triangles give a negative result.
double MeshSolid::volume() const noexcept {
  const auto& m = *m_;
  if (m.triangles.empty()) {
    return 0.0;
  }
  const Vec3 r = m.positions[m.triangles[0][0]];
  double sum = 0.0;
  for (const auto& t : m.triangles) {
    const Vec3& a = m.positions[t[0]];
    const Vec3& b = m.positions[t[1]];
    const Vec3& c = m.positions[t[2]];
    double ax = a[0] - r[0], ay = a[1] - r[1], az = a[2] - r[2];
    double bx = b[0] - r[0], by = b[1] - r[1], bz = b[2] - r[2];
    double cx = c[0] - r[0], cy = c[1] - r[1], cz = c[2] - r[2];
    sum += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
  }
  return sum / 6.0;
}

std::optional<Box3> MeshSolid::bounding_box() const noexcept {
  if (is_empty()) {
    return std::nullopt;
  }
  // Starting from a real position avoids infinite seeds. The scan covers positions, not triangles,
  // so a vertex no triangle uses would widen the box.
  Box3 b{m_->positions[0], m_->positions[0]};
  for (const auto& p : m_->positions) {
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], p[k]);
      b.max[k] = std::max(b.max[k], p[k]);
    }
  }
  return b;
}

MeshSolid MeshSolid::transformed(const Transform12& t) const {
  SolidMesh m;
  m.positions.reserve(m_->positions.size());
  for (const auto& p : m_->positions) {
    m.positions.push_back(apply_transform(t, p));
  }
  m.triangles = m_->triangles;
  const double det = transform_determinant(t);
  // A mirroring map turns the surface inside out; swapping two corners of each triangle turns it
  // outward again and keeps the volume's sign.
  if (det < 0) {
    for (auto& tri : m.triangles) {
      std::swap(tri[1], tri[2]);
    }
  }
  MeshSolid out = trusted(std::move(m));
  // An invertible affine map neither makes nor removes crossings, but its positions are rounded,
  // as a boolean's cut points are.
  if (det != 0 && std::isfinite(det) && self_check() != SelfCheck::Unknown) {
    // A known crossing survives the map, and other known states become Made, even Clean. With a
    // zero or non-finite determinant nothing is carried over.
    out.set_self_check(self_check() == SelfCheck::Crossing ? SelfCheck::Crossing : SelfCheck::Made);
  }
  return out;
}

MeshSolid MeshSolid::translated(const Vec3& v) const {
  return transformed({1, 0, 0, 0, 1, 0, 0, 0, 1, v[0], v[1], v[2]});
}

MeshSolid MeshSolid::mirrored(const Vec3& n) const {
  // Builds the reflection I − 2uuᵀ through the origin. n may have any length but zero, which would
  // give NaN. For n = (0, 0, 2), u is (0, 0, 1) and the diagonal is 1, 1, −1; the determinant is
  // −1, so transformed flips the triangles.
  double l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  Vec3 u = {n[0] / std::sqrt(l2), n[1] / std::sqrt(l2), n[2] / std::sqrt(l2)};
  Transform12 t{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      t[c * 3 + r] = (r == c ? 1.0 : 0.0) - 2.0 * u[r] * u[c];
    }
  }
  return transformed(t);
}

// Joins vertices that share a triangle and makes a solid of each connected set, in order of its
// lowest vertex. Connection goes by index, so shells touching at copied positions come apart. The
// shell of an inner void becomes a part of its own and keeps its orientation, so its volume is
// negative.
std::vector<MeshSolid> MeshSolid::decompose() const {
  const auto& m = *m_;
  LowestRootSets linked(m.positions.size());
  for (const auto& t : m.triangles) {
    linked.join(t[0], t[1]);
    linked.join(t[0], t[2]);
  }
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> comp_of_root(m.positions.size(), none);
  std::vector<std::uint32_t> comp(m.positions.size());
  std::uint32_t count = 0;
  for (std::uint32_t v = 0; v < m.positions.size(); ++v) {
    auto r = linked.find(v);
    if (comp_of_root[r] == none) {
      comp_of_root[r] = count++;
    }
    comp[v] = comp_of_root[r];
  }
  if (count <= 1) {
    return {*this};
  }
  std::vector<SolidMesh> parts(count);
  std::vector<std::uint32_t> local(m.positions.size());
  for (std::uint32_t v = 0; v < m.positions.size(); ++v) {
    auto& p = parts[comp[v]];
    // The new index is the number of vertices the part already holds: components 0,1,0 give local
    // indices 0,0,1.
    local[v] = static_cast<std::uint32_t>(p.positions.size());
    p.positions.push_back(m.positions[v]);
  }
  for (const auto& t : m.triangles) {
    // The three corners were joined above, so the first one decides the part for the whole
    // triangle.
    parts[comp[t[0]]].triangles.push_back({local[t[0]], local[t[1]], local[t[2]]});
  }
  std::vector<MeshSolid> out;
  out.reserve(count);
  for (auto& p : parts) {
    out.push_back(trusted(std::move(p)));
    // A crossing is not passed on, because it may lie between two parts or in just one of them.
    if (self_check() == SelfCheck::Clean || self_check() == SelfCheck::Made) {
      out.back().set_self_check(self_check());
    }
  }
  return out;
}

// Moves each vertex once, so triangles sharing it stay joined and the surface stays closed. f may
// fold or mirror the shape: no self-check state is carried over, and the triangles are not flipped
// for a mirroring f. The first non-finite result ends the call with an error.
std::expected<MeshSolid, ManifoldStatus> MeshSolid::warp(const std::function<Vec3(const Vec3&)>& f) const {
  SolidMesh m;
  m.positions.reserve(m_->positions.size());
  for (const auto& p : m_->positions) {
    Vec3 q = f(p);
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) {
      return std::unexpected(ManifoldStatus::NonFiniteVertex);
    }
    m.positions.push_back(q);
  }
  m.triangles = m_->triangles;
  return trusted(std::move(m));
}

std::vector<Polygon2> MeshSolid::slice_z0() const {
  const auto& m = *m_;
  // A vertex exactly in the plane counts as below it, so every edge is classified one way.
  auto above = [&](std::uint32_t v) { return m.positions[v][2] > 0.0; };
  std::unordered_map<std::uint64_t, std::uint32_t> point_of_edge;
  std::vector<Vec2> points;
  auto point = [&](std::uint32_t u, std::uint32_t v) {
    // Callers pass edges with exactly one end above the plane, so lo is the other end whichever
    // way the triangle runs along the edge.
    const std::uint32_t lo = above(u) ? v : u;
    const Vec3& a = m.positions[lo];
    const Vec3& b = m.positions[above(u) ? u : v];
    // A vertex in the plane is one point for all its edges, so contours through it stay simple.
    std::uint64_t key =
        a[2] == 0.0 ? (std::uint64_t{1} << 63) | lo : (std::uint64_t{std::min(u, v)} << 32) | std::max(u, v);
    // An edge key puts the smaller index in the upper 32 bits, so 3-7 and 7-3 find the same point;
    // a vertex key sets the top bit.
    auto [it, fresh] = point_of_edge.try_emplace(key, static_cast<std::uint32_t>(points.size()));
    if (fresh) {
      // Computed from the lower end so both triangles of the edge agree on the point.
      double t = (0.0 - a[2]) / (b[2] - a[2]);
      // a is at or below the plane and b above it, so the divisor is positive. Heights −1 and 3
      // give t = 1/4.
      points.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
    return it->second;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
  for (const auto& t : m.triangles) {
    std::uint32_t from = 0, to = 0;
    int found = 0;
    // A triangle crossing the plane has one edge going down and one going up. Running from the
    // down point to the up point leaves the material on the left for outward triangles, so outer
    // contours come out counter-clockwise and holes clockwise.
    for (int k = 0; k < 3; ++k) {
      std::uint32_t u = t[k], v = t[(k + 1) % 3];
      if (above(u) && !above(v)) {
        from = point(u, v);
        ++found;
      } else if (!above(u) && above(v)) {
        to = point(u, v);
        ++found;
      }
    }
    // When a triangle touches the plane at one vertex and lies above it otherwise, both crossings
    // are that vertex, and the zero-length segment is dropped.
    if (found == 2 && from != to) {
      segments.emplace_back(from, to);
    }
  }
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> next(points.size(), none);
  for (auto [a, b] : segments) {
    next[a] = b;
  }
  std::vector<bool> used(points.size(), false);
  std::vector<Polygon2> loops;
  for (std::uint32_t s = 0; s < points.size(); ++s) {
    if (used[s] || next[s] == none) {
      continue;
    }
    Polygon2 loop;
    std::uint32_t c = s;
    // A closed contour stops on reaching its first point again, which is already marked used, so
    // that point is not repeated in the loop.
    while (c != none && !used[c]) {
      used[c] = true;
      loop.push_back(points[c]);
      c = next[c];
    }
    if (loop.size() >= 3) {
      loops.push_back(std::move(loop));
    }
  }
  return loops;
}

// Puts both meshes side by side without merging vertices or resolving overlaps. If one is empty
// the other is returned as it is. No self-check state is set on a joined result, since the two
// surfaces may cross each other. The vertex counts together must fit 32 bits.
MeshSolid MeshSolid::concat(const MeshSolid& a, const MeshSolid& b) {
  if (a.is_empty()) {
    return b;
  }
  if (b.is_empty()) {
    return a;
  }
  SolidMesh m = a.mesh();
  auto base = static_cast<std::uint32_t>(m.positions.size());
  m.positions.insert(m.positions.end(), b.mesh().positions.begin(), b.mesh().positions.end());
  for (const auto& t : b.mesh().triangles) {
    // The second mesh's indices move up by the first one's vertex count: with 8 vertices before
    // it, triangle 0,1,2 becomes 8,9,10.
    m.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  return trusted(std::move(m));
}

namespace {

double squared_distance(const Vec3& p, const Vec3& q) noexcept {
  const double x = p[0] - q[0], y = p[1] - q[1], z = p[2] - q[2];
  return x * x + y * y + z * z;
}

} // namespace

// Beyond this the extrusion is refused instead of exhausting memory.
constexpr std::size_t kMaxExtrudeVertices = 50000000;

// Stacks divisions + 1 turned copies of the outline, closes the ends with one shared triangulation
// and joins neighbouring layers with side quads. Rings under three points are skipped. With no
// ring left, or a height that is zero, negative or NaN, the result is an empty solid and not an
// error.
std::expected<MeshSolid, ManifoldStatus> extrude_polygons(const std::vector<Polygon2>& polygons,
                                                          double height, int divisions, double twist_deg) {
  std::vector<Polygon2> rings;
  for (const auto& p : polygons) {
    if (p.size() >= 3) {
      rings.push_back(p);
    }
  }
  if (rings.empty() || !(height > 0.0)) {
    return MeshSolid();
  }
  divisions = std::max(divisions, 1);
  // The cap's indices serve directly as offsets within a layer, so they must number the points
  // ring after ring, in the order of rings.
  auto cap = triangulate_polygons(rings);
  if (!cap) {
    return std::unexpected(ManifoldStatus::InvalidConstruction);
  }
  std::size_t per_ring = 0;
  for (const auto& r : rings) {
    per_ring += r.size();
  }
  // Tested before memory is reserved: 500 points with 100000 divisions need 50000500 vertices and
  // are refused.
  if (per_ring * (static_cast<std::size_t>(divisions) + 1) > kMaxExtrudeVertices) {
    return std::unexpected(ManifoldStatus::ResultTooLarge);
  }
  SolidMesh m;
  m.positions.reserve(per_ring * (divisions + 1));
  for (int i = 0; i <= divisions; ++i) {
    double f = static_cast<double>(i) / divisions;
    // Converts degrees to radians. With height 10, four divisions and a twist of 90, layer 1 lies
    // at z = 2.5 and is turned by 22.5 degrees.
    double a = twist_deg * f * 0.017453292519943295;
    double c = std::cos(a), s = std::sin(a);
    double z = height * f;
    for (const auto& r : rings) {
      for (const auto& p : r) {
        m.positions.push_back({c * p[0] - s * p[1], s * p[0] + c * p[1], z});
      }
    }
  }
  auto top = static_cast<std::uint32_t>(per_ring * divisions);
  for (const auto& t : *cap) {
    // The bottom cap is reversed to face down, while the top keeps the order and is shifted to the
    // last layer.
    m.triangles.push_back({t[0], t[2], t[1]});
    m.triangles.push_back({t[0] + top, t[1] + top, t[2] + top});
  }
  auto ring_size = static_cast<std::uint32_t>(per_ring);
  for (int i = 0; i < divisions; ++i) {
    std::uint32_t lo = ring_size * i, hi = ring_size * (i + 1);
    std::uint32_t first = 0;
    for (const auto& r : rings) {
      auto n = static_cast<std::uint32_t>(r.size());
      for (std::uint32_t j = 0; j < n; ++j) {
        // The modulo wraps within the ring, and first skips the rings before it, so sides do not
        // run from one ring into another.
        std::uint32_t a = first + j, b = first + (j + 1) % n;
        // A twisted side quad is not planar: split it along its shorter diagonal, so that the two
        // triangles stay close to the surface instead of folding across it. A straight side is a
        // rectangle whose diagonals are equal, and keeps the first split.
        if (squared_distance(m.positions[lo + b], m.positions[hi + a]) <
            squared_distance(m.positions[lo + a], m.positions[hi + b])) {
          // Both splits run along the quad's four outer edges in the same direction, so
          // neighbouring quads and caps match whichever diagonal is taken.
          m.triangles.push_back({lo + a, lo + b, hi + a});
          m.triangles.push_back({lo + b, hi + b, hi + a});
        } else {
          m.triangles.push_back({lo + a, lo + b, hi + b});
          m.triangles.push_back({lo + a, hi + b, hi + a});
        }
      }
      first += n;
    }
  }
  // The full checks run here, so an edge that the caps and sides leave without its reverse comes
  // back as NotManifold.
  return MeshSolid::from_mesh(std::move(m));
}

} // namespace kovra::mesh
