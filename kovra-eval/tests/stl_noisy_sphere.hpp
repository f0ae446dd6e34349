#pragma once

// A scanned-looking closed mesh for the mesh steps at scale: a sphere of rings and segments
// whose vertices are pushed in or out along their radius by a small random amount (the same
// for every run). Moving vertices only along their radius keeps the surface from crossing
// itself, as a real scan's cleaned-up mesh does not.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "kovra-doc/src/steps.hpp"
#include "kovra-mesh/src/lib.hpp"

namespace kovra::eval::test {

// 2 · segments · (rings − 1) triangles: 250 segments and 201 rings give 100 000.
[[nodiscard]] inline mesh::MeshBody noisy_sphere(double radius, double noise, std::uint32_t rings = 201,
                                                 std::uint32_t segments = 250) {
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  std::vector<mesh::Vec3> positions;
  const auto push = [&](double theta, double phi) {
    const double r = radius + jitter(random);
    positions.push_back(
        {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta)});
  };
  push(0, 0); // north pole: vertex 0
  for (std::uint32_t i = 1; i < rings; ++i)
    for (std::uint32_t j = 0; j < segments; ++j)
      push(std::numbers::pi * i / rings, 2 * std::numbers::pi * j / segments);
  push(std::numbers::pi, 0); // south pole: the last vertex
  const std::uint64_t south = positions.size() - 1;
  const auto ring = [&](std::uint32_t i, std::uint32_t j) -> std::uint64_t {
    return 1 + std::uint64_t{i - 1} * segments + j % segments;
  };
  std::vector<mesh::Tri64> triangles;
  for (std::uint32_t j = 0; j < segments; ++j) {
    triangles.push_back({0, ring(1, j), ring(1, j + 1)});
    triangles.push_back({south, ring(rings - 1, j + 1), ring(rings - 1, j)});
  }
  for (std::uint32_t i = 1; i + 1 < rings; ++i)
    for (std::uint32_t j = 0; j < segments; ++j) {
      triangles.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
  auto body = mesh::mesh_body_from_indexed(positions, triangles);
  return body ? std::move(*body) : mesh::MeshBody{};
}

// A 5 mm hole through all of a sphere of radius 10 about the origin, drilled down from z = 11
// at (1, 1), off its poles.
[[nodiscard]] inline doc::Hole through_the_sphere() {
  doc::Hole h;
  h.face = doc::PlaneExplicit{{"0", "0", "11"}, {"0", "0", "1"}};
  h.points = {doc::ExprVec3{"1", "1", "11"}};
  h.kind = doc::HoleSimple{};
  h.diameter = "5";
  h.extent = doc::ExtentAll{};
  h.tip_angle = "0";
  return h;
}

} // namespace kovra::eval::test
