// The draw records without a GPU: the far-to-near order of transparent items (stable for equal
// keys, a fixed place for NaN, the same result for short lists and for long ones), the centre of
// an item and the appearance rows of the uniform block.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kovra-app/src/app/view_state/render.hpp"

namespace kovra::app {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DrawOrder, FarToNearIsStableAndTotal) {
  struct Case {
    const char* what;
    std::vector<Vec3f> centres;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"far first", {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}, {1, 2, 0}},
      {"equal keys keep the list order", {{0, 2, 0}, {2, 0, 0}, {0, 0, 2}, {0, 0, 1}}, {0, 1, 2, 3}},
      {"the eye inside an item still orders by its centre", {{0, 0, 0}, {0.5f, 0, 0}}, {1, 0}},
      // Positive NaN is above infinity in the total order, so it is drawn first.
      {"NaN and infinity", {{1, 0, 0}, {kNaN, 0, 0}, {kInf, 0, 0}, {kNaN, 0, 0}}, {1, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(far_to_near_order(c.centres, {0, 0, 0}), c.order);
  }
}

TEST(DrawOrder, LongListsSortLikeShortOnes) {
  // 60 items at 12 distinct distances: every group of equal keys keeps its list order.
  std::vector<Vec3f> centres;
  for (int i = 0; i < 60; ++i)
    centres.push_back({static_cast<float>((i * 7) % 12), 0, 0});
  const auto order = far_to_near_order(centres, {0, 0, 0});
  ASSERT_EQ(order.size(), 60u);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const float a = centres[order[k - 1]][0], b = centres[order[k]][0];
    ASSERT_GE(a, b);
    if (a == b) {
      EXPECT_LT(order[k - 1], order[k]);
    }
  }
}

TEST(DrawRecords, CentreGidAndLooks) {
  const std::vector<MeshVertex> v = {{{-1, 4, 0}, {}, 0, 0}, {{3, 2, 10}, {}, 0, 0}, {{1, 3, -2}, {}, 0, 0}};
  EXPECT_EQ(vertices_centre(v), (Vec3f{1, 3, 4}));
  EXPECT_EQ(pack_gid(0, 7), (1u << 20) | 7u);
  EXPECT_EQ(pack_gid(2, 0x123456), (3u << 20) | 0x23456u); // face numbers keep 20 bits
  std::array<std::uint32_t, 4> mask{};
  for (std::uint32_t slot : {0u, 33u, 127u, 128u, 500u})
    mask_set(mask, slot);
  EXPECT_EQ(mask, (std::array<std::uint32_t, 4>{1u, 2u, 0u, 0x80000000u}));

  const auto looks = looks_table();
  EXPECT_FLOAT_EQ(looks[0][0], 240.0f / 255.0f); // glossy white
  EXPECT_FLOAT_EQ(looks[2 * 17][3], 0.25f);      // clear glass
  EXPECT_FLOAT_EQ(looks[2 * 11 + 1][1], 1.0f);   // brushed aluminium is metallic
  for (std::size_t row = 36; row < 64; ++row)
    EXPECT_EQ(looks[row], (Vec4f{0, 0, 0, 0})) << row;
}

} // namespace
} // namespace kovra::app
