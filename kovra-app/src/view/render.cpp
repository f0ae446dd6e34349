// The appearance rows of the uniform block and the far-to-near order of transparent items.

#include "kovra-app/src/app/view_state/render.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "kovra-doc/src/write/presets.hpp"

namespace kovra::app {

// Supplies two parts of drawing: the look rows the frame's uniforms carry, and the means to draw
// glass from far to near, a box middle per mesh and a sort of such middles by distance from the
// eye. A look takes two rows, colour with opacity and then roughness with metallic, so 64 rows
// hold 32 looks and presets past that are left out.
std::array<Vec4f, 64> looks_table() noexcept {
  std::array<Vec4f, 64> rows{};
  for (std::size_t i = 0; i < doc::APPEARANCES.size() && 2 * i + 1 < rows.size(); ++i) {
    const doc::AppearancePreset& a = doc::APPEARANCES[i];
    rows[2 * i] = {a.color[0] / 255.0f, a.color[1] / 255.0f, a.color[2] / 255.0f, a.opacity};
    rows[2 * i + 1] = {a.roughness, a.metallic, 0.0f, 0.0f};
  }
  return rows;
}

Vec3f vertices_centre(std::span<const MeshVertex> vertices) noexcept {
  if (vertices.empty())
    return {0.0f, 0.0f, 0.0f};
  // The box starts at a real vertex, so a mesh far from the origin does not get the origin pulled
  // into its box.
  Vec3f lo = vertices.front().pos, hi = lo;
  for (const MeshVertex& v : vertices)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v.pos[k]);
      hi[k] = std::max(hi[k], v.pos[k]);
    }
  return {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
}

std::vector<std::uint32_t> far_to_near_order(std::span<const Vec3f> centres, const Vec3f& eye) {
  std::vector<std::int32_t> keys(centres.size());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const float dx = centres[i][0] - eye[0], dy = centres[i][1] - eye[1], dz = centres[i][2] - eye[2];
    // Squared distance sorts like distance, so no root is taken. Integer keys keep the comparison
    // a strict weak ordering, which std::stable_sort requires, even if a distance is NaN.
    keys[i] = float_total_order_key((dx * dx + dy * dy) + dz * dz);
  }
  std::vector<std::uint32_t> order(centres.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto farther = [&](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; };
  if (order.size() <= 20) {
    // Insertion sort: stable, and the cheapest for the few glass bodies of a usual design.
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::uint32_t item = order[i];
      std::size_t j = i;
      for (; j > 0 && farther(item, order[j - 1]); --j)
        order[j] = order[j - 1];
      order[j] = item;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), farther);
  }
  return order;
}

} // namespace kovra::app
