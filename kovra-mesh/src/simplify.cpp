// Simplification of a mesh before it is written: vertices that add nothing to the shape within
// the tolerance go, each by collapsing it into one of its neighbours. Only two kinds qualify, and
// both can be bounded: a vertex inside a flat region (its whole fan lies within a quarter of the
// tolerance of one plane), and a vertex on a straight crease between two flat regions (each
// side's fan flat, the vertex on the straight line between the crease's two other ends). In both
// the fan before and after the collapse covers the same region of its plane without folding, so
// no point of the new surface lies further than the tolerance from the old one. Slivers whose
// thin corner is such a vertex go with it; a curved surface keeps every vertex. A collapse also
// has to keep the surface a closed manifold of the same genus (the link condition); a mesh that
// is not closed, or a result that is not a valid solid, leaves the mesh as it was.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "kovra-core/src/vec3.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::mesh {

namespace {

using core::cross;
using core::dot;
using core::sub;

// Triangles at every vertex, rebuilt from the live triangles.
struct Incidence {
  std::vector<std::uint32_t> start; // per vertex, into `tris`; one more at the end
  std::vector<std::uint32_t> tris;

  Incidence(std::size_t vertices, const std::vector<Tri32>& triangles, const std::vector<bool>& dead) {
    start.assign(vertices + 1, 0);
    for (std::size_t t = 0; t < triangles.size(); ++t)
      if (!dead[t])
        for (std::uint32_t v : triangles[t])
          ++start[v + 1];
    for (std::size_t v = 0; v < vertices; ++v)
      start[v + 1] += start[v];
    tris.resize(start.back());
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t)
      if (!dead[t])
        for (std::uint32_t v : triangles[t])
          tris[at[v]++] = static_cast<std::uint32_t>(t);
  }
};

// The fan of a vertex in order: ring[i], ring[i + 1] and the vertex make face[i]. Nothing when
// the triangles at the vertex are not one closed fan (an open surface, a pinched vertex).
constexpr std::uint32_t kTaken = ~std::uint32_t{0};
struct Fan {
  std::vector<std::uint32_t> ring;
  std::vector<std::uint32_t> face;
};

// False when an edge at the vertex has no neighbour across (the surface is open). `steps` is
// scratch space, kept by the caller so that a million vertices do not allocate a million times.
bool fan_of(std::uint32_t v, const Incidence& inc, const std::vector<Tri32>& tris, std::optional<Fan>& out,
            std::vector<std::array<std::uint32_t, 3>>& steps) {
  const std::uint32_t first = inc.start[v], last = inc.start[v + 1];
  const std::size_t k = last - first;
  if (k < 3) {
    out.reset();
    return k == 0;
  }
  // Each face (v, a, b) steps from a to b around the vertex.
  steps.clear();
  for (std::uint32_t i = first; i < last; ++i) {
    const Tri32& t = tris[inc.tris[i]];
    const int at = t[0] == v ? 0 : t[1] == v ? 1 : 2;
    steps.push_back({t[(at + 1) % 3], t[(at + 2) % 3], inc.tris[i]});
  }
  for (const auto& s : steps) {
    const bool closed = std::ranges::any_of(steps, [&](const auto& o) { return o[0] == s[1]; });
    if (!closed)
      return false;
  }
  if (!out)
    out.emplace();
  Fan& fan = *out;
  fan.ring.clear();
  fan.face.clear();
  std::size_t current = 0;
  for (std::size_t n = 0; n < k; ++n) {
    if (steps[current][2] == kTaken) {
      out.reset();
      return true; // more than one fan: pinched, not a candidate
    }
    fan.ring.push_back(steps[current][0]);
    fan.face.push_back(steps[current][2]);
    steps[current][2] = kTaken;
    std::size_t next = k;
    for (std::size_t j = 0; j < k; ++j)
      if (steps[j][0] == steps[current][1]) {
        if (next != k) {
          out.reset();
          return true; // an edge used twice the same way
        }
        next = j;
      }
    current = next;
  }
  if (current != 0)
    out.reset();
  return true;
}

// Whether the faces ring[from], ring[from + 1] … ring[to] around v (indices modulo the ring, the
// path of `count` faces) lie within `slack` of one plane through v and turn the same way seen
// along its normal, turning by `angle` in all (2π for a whole fan, π for one side of a crease).
// The plane's normal is returned.
std::optional<Vec3> flat_path(const Vec3& v, const std::vector<Vec3>& pos, const Fan& fan, std::size_t from,
                              std::size_t count, double slack, double angle) {
  const std::size_t k = fan.ring.size();
  Vec3 sum{0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3 c = cross(sub(pos[fan.ring[(from + i) % k]], v), sub(pos[fan.ring[(from + i + 1) % k]], v));
    sum = core::add(sum, c);
  }
  const double length = core::length(sum);
  if (!(length > 0.0))
    return std::nullopt;
  const Vec3 n{sum[0] / length, sum[1] / length, sum[2] / length};
  double turned = 0.0;
  for (std::size_t i = 0; i <= count; ++i) {
    const Vec3 r = sub(pos[fan.ring[(from + i) % k]], v);
    if (std::abs(dot(r, n)) > slack)
      return std::nullopt;
    if (i == count)
      break;
    const Vec3 s = sub(pos[fan.ring[(from + i + 1) % k]], v);
    const double sine = dot(cross(r, s), n), cosine = dot(r, s) - dot(r, n) * dot(s, n);
    if (!(sine > 0.0))
      return std::nullopt;
    turned += std::atan2(sine, cosine);
  }
  // Once round, not twice: a fan that winds round v more than once is no flat disc.
  if (std::abs(turned - angle) > 0.5)
    return std::nullopt;
  return n;
}

// Whether the faces of the path, with v replaced by w, all turn the right way seen along n and
// keep an area (the two faces at w are the ones that go).
bool stays_unfolded(const std::vector<Vec3>& pos, const Fan& fan, std::size_t from, std::size_t count,
                    std::uint32_t w, const Vec3& n) {
  const std::size_t k = fan.ring.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = fan.ring[(from + i) % k], b = fan.ring[(from + i + 1) % k];
    if (a == w || b == w)
      continue;
    const Vec3 c = cross(sub(pos[a], pos[w]), sub(pos[b], pos[w]));
    if (!(dot(c, n) > 1e-12 * dot(sub(pos[a], pos[w]), sub(pos[a], pos[w]))))
      return false;
  }
  return true;
}

// The link condition of collapsing v into ring[t]: the only vertices next to both are the two
// beside ring[t] in v's ring.
bool link_holds(const Fan& fan, std::size_t t, const Fan& at_w) {
  const std::size_t k = fan.ring.size();
  const std::uint32_t before = fan.ring[(t + k - 1) % k], after = fan.ring[(t + 1) % k];
  std::size_t shared = 0;
  for (std::uint32_t r : fan.ring)
    if (std::ranges::find(at_w.ring, r) != at_w.ring.end()) {
      if (r != before && r != after)
        return false;
      ++shared;
    }
  return shared == 2 && before != after;
}

} // namespace

MeshSolid mesh_simplify(const MeshSolid& solid, double tolerance) {
  // The solid carries no tolerance of its own: the caller's is the larger one.
  const SolidMesh& mesh = solid.mesh();
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || mesh.triangles.size() < 8)
    return solid;
  const double slack = tolerance / 4.0;
  const std::vector<Vec3>& pos = mesh.positions;
  std::vector<Tri32> tris = mesh.triangles;
  std::vector<bool> dead(tris.size(), false), gone(pos.size(), false);
  std::size_t live_vertices = pos.size();
  bool changed = false;
  constexpr double kPi = std::numbers::pi;
  // After the first pass only the vertices next to a collapse can have become removable.
  std::vector<bool> look(pos.size(), true);
  std::optional<Fan> fan, at_w;
  std::vector<std::array<std::uint32_t, 3>> steps;
  for (int pass = 0; pass < 64; ++pass) {
    const Incidence inc(pos.size(), tris, dead);
    std::vector<bool> locked(pos.size(), false), next(pos.size(), false);
    bool collapsed = false;
    for (std::uint32_t v = 0; v < pos.size(); ++v) {
      if (!look[v])
        continue;
      if (locked[v]) {
        next[v] = true; // its fan changed this pass: looked at again in the next
        continue;
      }
      if (gone[v] || live_vertices <= 4)
        continue;
      if (!fan_of(v, inc, tris, fan, steps))
        return solid; // an open surface is written as it is
      if (!fan)
        continue;
      const std::size_t k = fan->ring.size();
      // Candidate targets, each with the paths of faces that must stay flat and unfolded.
      struct Path {
        std::size_t from, count;
        Vec3 n;
      };
      std::optional<std::size_t> target;
      std::vector<Path> paths;
      if (const auto n = flat_path(pos[v], pos, *fan, 0, k, slack, 2 * kPi)) {
        for (std::size_t t = 0; t < k && !target; ++t)
          if (stays_unfolded(pos, *fan, 0, k, fan->ring[t], *n)) {
            target = t;
            paths = {{0, k, *n}};
          }
      } else {
        // A straight crease through v from ring[i] to ring[j], each side flat.
        for (std::size_t i = 0; i < k && !target; ++i)
          for (std::size_t j = i + 2; j < k && !target; ++j) {
            const Vec3 a = pos[fan->ring[i]], b = pos[fan->ring[j]];
            const Vec3 ab = sub(b, a);
            const double len = core::length(ab);
            if (!(len > 0.0))
              continue;
            const double along = dot(sub(pos[v], a), ab) / (len * len);
            if (!(along > 0.0 && along < 1.0) || core::length(cross(sub(pos[v], a), ab)) / len > slack)
              continue;
            const auto n1 = flat_path(pos[v], pos, *fan, i, j - i, slack, kPi);
            const auto n2 = n1 ? flat_path(pos[v], pos, *fan, j, k - (j - i), slack, kPi) : std::nullopt;
            if (!n2)
              continue;
            for (const std::size_t t : {i, j})
              if (!target && stays_unfolded(pos, *fan, i, j - i, fan->ring[t], *n1) &&
                  stays_unfolded(pos, *fan, j, k - (j - i), fan->ring[t], *n2)) {
                target = t;
                paths = {{i, j - i, *n1}, {j, k - (j - i), *n2}};
              }
          }
      }
      if (!target)
        continue;
      const std::uint32_t w = fan->ring[*target];
      if (locked[w]) {
        next[v] = true;
        continue;
      }
      if (!fan_of(w, inc, tris, at_w, steps))
        return solid;
      if (!at_w || !link_holds(*fan, *target, *at_w))
        continue;
      for (std::size_t i = 0; i < k; ++i) {
        const std::uint32_t f = fan->face[i];
        const std::uint32_t a = fan->ring[i], b = fan->ring[(i + 1) % k];
        if (a == w || b == w)
          dead[f] = true;
        else
          for (std::uint32_t& c : tris[f])
            if (c == v)
              c = w;
      }
      gone[v] = true;
      --live_vertices;
      locked[v] = true;
      for (std::uint32_t r : fan->ring) {
        locked[r] = true;
        next[r] = true;
      }
      collapsed = changed = true;
    }
    if (!collapsed)
      break;
    look = std::move(next);
  }
  if (!changed)
    return solid;
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> index(pos.size(), 0);
  for (std::size_t v = 0; v < pos.size(); ++v)
    if (!gone[v]) {
      index[v] = static_cast<std::uint32_t>(positions.size());
      positions.push_back(pos[v]);
    }
  std::vector<Tri64> kept;
  for (std::size_t t = 0; t < tris.size(); ++t)
    if (!dead[t])
      kept.push_back({index[tris[t][0]], index[tris[t][1]], index[tris[t][2]]});
  auto result = MeshSolid::from_mesh(positions, kept);
  // Euler characteristic: a collapse under the link condition keeps it; anything else is a fault
  // here, and the mesh is written as it was.
  const auto euler = [](std::size_t v, std::size_t f) {
    return static_cast<std::int64_t>(v) - static_cast<std::int64_t>(f) / 2;
  };
  if (!result || euler(result->num_vert(), result->num_tri()) != euler(solid.num_vert(), solid.num_tri()))
    return solid;
  return std::move(*result);
}

} // namespace kovra::mesh
