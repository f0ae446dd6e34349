// Profiles of a sketch as the recompute makes them: sketch data, solved, then profiled; and the
// same profiles again after the sketch went through its stored form, since features find their
// regions again by these sources.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "kovra-sketch/src/profile/profiles.hpp"
#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_json.hpp"
#include "kovra-sketch/src/sketch_solve.hpp"
#include "kovra-sketch/tests/profile/profile_fixture.hpp"

namespace kovra::sketch {
namespace {

constexpr Plane kPlane{0, 0, 5, 0, 0, 1, 1, 0, 0};

std::vector<CProfile> profiles_of(const SketchData& data) {
  const DimEvaluator no_dims = [](std::string_view, std::uint8_t) -> std::expected<double, std::string> {
    return std::unexpected(std::string("žádné kóty"));
  };
  auto solved = solve_sketch_data(data, kPlane, {}, no_dims, SolveOptions{{}, true, false});
  EXPECT_TRUE(solved.has_value()) << (solved ? "" : solved.error());
  if (!solved) {
    return {};
  }
  return sketch_profiles(solved->sketch);
}

TEST(SketchProfilesPipeline, SolvedSketchDataAndItsStoredFormGiveTheSameProfiles) {
  SketchData data;
  const RectIds rect = sketch_add_rect_lines(data, {0, 0}, {40, 30}).value();
  const CircleIds hole = sketch_add_circle(data, {10, 10}, 4).value();
  const SlotIds slot = sketch_add_slot(data, {20, 20}, {32, 20}, 3).value();
  const PolygonIds hex = sketch_add_polygon(data, {30, 8}, {34, 8}, 6).value();
  data.texts.push_back(SkText{{1, 1}, 3, 0, "nepočítá se", "Arial"}); // texts are not geometry

  const auto first = profiles_of(data);
  // The outer rectangle with its three holes, then the disc, the slot and the hexagon.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].sources[0], (std::vector<std::uint32_t>{hole.circle}));
  const auto outer = std::find_if(first.begin(), first.end(), [&](const CProfile& p) {
    return p.sources[0] == std::vector<std::uint32_t>(rect.lines.begin(), rect.lines.end());
  });
  ASSERT_NE(outer, first.end());
  ASSERT_EQ(outer->loops.size(), 4u);
  const double slot_area = 12 * 6 + std::numbers::pi * 9;
  const double hex_area = 1.5 * std::sqrt(3.0) * 16;
  EXPECT_NEAR(test::profile_area(*outer), 1200 - std::numbers::pi * 16 - slot_area - hex_area, 1e-6);
  for (const CProfile& p : first) {
    EXPECT_EQ(p.plane, kPlane);
    for (const auto& loop : p.sources) {
      for (const std::uint32_t id : loop) {
        EXPECT_TRUE(id == hole.circle || std::count(rect.lines.begin(), rect.lines.end(), id) ||
                    std::count(slot.sides.begin(), slot.sides.end(), id) ||
                    std::count(slot.arcs.begin(), slot.arcs.end(), id) ||
                    std::count(hex.lines.begin(), hex.lines.end(), id))
            << id;
      }
    }
  }

  const auto reread = sketch_data_from_json(nlohmann::json::parse(sketch_data_to_json(data).dump()));
  ASSERT_TRUE(reread.has_value()) << reread.error();
  EXPECT_EQ(profiles_of(*reread), first);
  EXPECT_EQ(profiles_of(data), first);
}

} // namespace
} // namespace kovra::sketch
