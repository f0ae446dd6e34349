/*
 * Builds triangle soups and closed bodies whose volume and triangle count can be worked out by
 * hand. A soup repeats corner positions for each triangle; box, cube and gridded_box turn one into
 * a body with mesh_body_from_points, while cylinder and sphere list shared vertices and go through
 * mesh_body_from_indexed. Triangles wind counter-clockwise seen from outside, except after
 * inverted. The body builders call value() on the result, so they need arguments that give a valid
 * solid and cannot report an error to the test.
 */
#pragma once

// Solids of known size for the mesh tests and benchmarks.

#include <array>
#include <cmath>
#include <vector>

#include "kovra-mesh/src/lib.hpp"

namespace kovra::mesh::testing {

using Soup = std::vector<std::array<Vec3, 3>>;

// 12 outward triangles of the box [lo, hi].
inline Soup box_soup(const Vec3& lo, const Vec3& hi) {
  // Bits 0, 1 and 2 of the index choose hi for x, y and z, so corner 5 (binary 101) is (hi x, lo
  // y, hi z).
  Vec3 c[8];
  for (int i = 0; i < 8; ++i) {
    c[i] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
  }
  // Each face goes round its four corners counter-clockwise from outside: 0, 2, 3, 1 is the
  // bottom, facing -z. The loop below cuts it into 0, 2, 3 and 0, 3, 1, which keep that direction.
  const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  Soup s;
  for (const auto& f : q) {
    s.push_back({c[f[0]], c[f[1]], c[f[2]]});
    s.push_back({c[f[0]], c[f[2]], c[f[3]]});
  }
  return s;
}

inline MeshBody box(const Vec3& lo, const Vec3& hi) {
  return mesh_body_from_points(box_soup(lo, hi)).value();
}
inline MeshBody cube(double edge, const Vec3& lo = {0, 0, 0}) {
  return box(lo, {lo[0] + edge, lo[1] + edge, lo[2] + edge});
}

// Same box with every triangle turned inside out (a void).
inline Soup inverted(Soup s) {
  for (auto& t : s) {
    // Exchanging two corners reverses the winding, and so the normal, without moving a point.
    std::swap(t[1], t[2]);
  }
  return s;
}

inline Soup join(Soup a, const Soup& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Faceted cylinder along Z with n side facets.
inline MeshBody cylinder(double r, double h, int n) {
  std::vector<Vec3> pos;
  std::vector<Tri64> tris;
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n;
    pos.push_back({r * std::cos(a), r * std::sin(a), 0});
    pos.push_back({r * std::cos(a), r * std::sin(a), h});
  }
  // Rim vertices alternate bottom 2i and top 2i + 1, so the two cap centres follow at 2n and 2n +
  // 1.
  std::uint64_t cb = pos.size(), ct = cb + 1;
  pos.push_back({0, 0, 0});
  pos.push_back({0, 0, h});
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(n); ++i) {
    // The last facet wraps to the first rim pair: with n = 32, i = 31 gives j = 0.
    std::uint64_t j = (i + 1) % n;
    tris.push_back({2 * i, 2 * j, 2 * j + 1});
    tris.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    tris.push_back({cb, 2 * j, 2 * i});
    tris.push_back({ct, 2 * i + 1, 2 * j + 1});
  }
  return mesh_body_from_indexed(pos, tris).value();
}

// Latitude-longitude sphere: 2 · segments · (rings − 1) triangles.
inline MeshBody sphere(double r, int segments, int rings, const Vec3& c = {0, 0, 0}) {
  std::vector<Vec3> pos;
  std::vector<Tri64> tris;
  pos.push_back({c[0], c[1], c[2] - r});
  // Rings 1 to rings - 1 leave out both poles, which are single vertices. At least two rings are
  // needed, or the caps would index a ring that does not exist.
  for (int i = 1; i < rings; ++i) {
    double phi = -M_PI / 2 + M_PI * i / rings;
    for (int j = 0; j < segments; ++j) {
      double th = 2 * M_PI * j / segments;
      pos.push_back({c[0] + r * std::cos(phi) * std::cos(th), c[1] + r * std::cos(phi) * std::sin(th),
                     c[2] + r * std::sin(phi)});
    }
  }
  pos.push_back({c[0], c[1], c[2] + r});
  // Vertex 0 is the south pole, hence the 1. With 8 segments, at(2, 8) wraps to at(2, 0) = 9.
  auto at = [&](int ring, int j) -> std::uint64_t { return 1 + (ring - 1) * segments + (j % segments); };
  std::uint64_t top = pos.size() - 1;
  for (int j = 0; j < segments; ++j) {
    tris.push_back({0, at(1, j + 1), at(1, j)});
    tris.push_back({top, at(rings - 1, j), at(rings - 1, j + 1)});
  }
  for (int i = 1; i < rings - 1; ++i) {
    for (int j = 0; j < segments; ++j) {
      tris.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
      tris.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
    }
  }
  return mesh_body_from_indexed(pos, tris).value();
}

// A cube of the edge from `lo` whose six faces are grids of n × n squares, two triangles each.
inline MeshBody gridded_box(int n, const Vec3& lo = {0, 0, 0}, double edge = 100) {
  Soup soup;
  const double h = edge / n;
  // Each face: an origin corner and two directions whose cross product points outward.
  const std::array<std::array<Vec3, 3>, 6> faces = {{{Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0}},
                                                     {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}},
                                                     {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}},
                                                     {Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}},
                                                     {Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0}},
                                                     {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}}};
  for (const auto& [o, u, v] : faces) {
    const auto at = [&](int i, int j) {
      Vec3 p;
      for (int k = 0; k < 3; ++k) {
        // A shared edge can be reached as edge * 1 from one face and h * n from its neighbour.
        // These may differ in the last bits, so the corners have to be matched by nearness, not by
        // exact value.
        p[k] = lo[k] + edge * o[k] + h * (i * u[k] + j * v[k]);
      }
      return p;
    };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        soup.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        soup.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return mesh_body_from_points(soup).value();
}

} // namespace kovra::mesh::testing
