/*
 * Checks rounding and bevelling one edge of a box. A fixture builds the box anew for each test and
 * looks up a 30 long edge, since edge ids depend on how the kernel numbers them. Results are
 * judged by the volume taken off and by face count and origins; bad edge ids, oversized dimensions
 * and a raised cancel flag must each give their own error text.
 */
#include "kovra-occt/src/shaping/fillet.hpp"

#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/shaping/profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kovra::occt {
namespace {

using namespace shaping_test;

// A 10 × 20 × 30 box and the id of one of its edges along z (length 30).
struct BoxEdge : ::testing::Test {
  void SetUp() override {
    box = must(shape_make_box(10, 20, 30));
    for (std::int32_t e = 1; e <= shape_edge_count(box); ++e) {
      const auto info = shape_edge_curve_info(box, e);
      if (info && std::holds_alternative<LineEdgeInfo>(*info)) {
        const LineEdgeInfo& line = std::get<LineEdgeInfo>(*info);
        // The edge may run up or down, so only the size of the z difference counts. Edges across z
        // have a difference of 0.
        if (std::abs(std::abs(line.end[2] - line.start[2]) - 30) < 1e-9) {
          edge = e;
          break;
        }
      }
    }
    // A fatal failure in SetUp keeps the test body from running with edge id 0.
    ASSERT_GT(edge, 0);
  }
  ShapeHandle box;
  std::int32_t edge = 0;
  static constexpr double kVolume = 6000;
};

TEST_F(BoxEdge, FilletRemovesTheCornerArea) {
  const std::int32_t ids[] = {edge};
  const double r = 2;
  const ShapeHandle round = must(shape_fillet(box, ids, r));
  ASSERT_TRUE(round);
  // Rounding takes off a square of side r less a quarter circle: (4 - π) · 30, about 25.75.
  EXPECT_NEAR(kVolume - shape_volume(round), (1 - std::numbers::pi / 4) * r * r * 30, 1e-6);
  EXPECT_EQ(shape_face_count(round), 7);
  const std::vector<std::int32_t> table = shape_face_origins(round);
  // Three numbers for each of the seven faces.
  EXPECT_EQ(table.size(), 21u);
  int generated = 0, kept = 0;
  for (const auto& t : triples(round)) {
    // The new face is named after the edge it replaced, while the six old faces keep operand 0.
    generated += t == std::array<std::int32_t, 3>{2, 0, edge};
    kept += t[0] == 1 && t[1] == 0;
  }
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(kept, 6);
}

TEST_F(BoxEdge, ChamferKindsRemoveTheTriangle) {
  const std::int32_t ids[] = {edge};
  const double d = 3;
  struct Case {
    std::int32_t kind;
    double a, b;
  };
  // At 45° the second distance equals the first, so all three kinds cut the same triangle: 3 · 3 /
  // 2 · 30 = 135.
  for (const Case& c :
       {Case{kChamferEqual, d, 0}, Case{kChamferTwoDistances, d, d}, Case{kChamferDistanceAngle, d, 45}}) {
    const ShapeHandle bevel = must(shape_chamfer(box, ids, c.kind, c.a, c.b));
    ASSERT_TRUE(bevel) << c.kind;
    EXPECT_NEAR(kVolume - shape_volume(bevel), d * d * 30 / 2, 1e-6) << c.kind;
    EXPECT_EQ(shape_face_count(bevel), 7);
  }
  // Two distances 2 and 4: the triangle is their half product, whichever face is the reference.
  const ShapeHandle uneven = must(shape_chamfer(box, ids, kChamferTwoDistances, 2, 4));
  EXPECT_NEAR(kVolume - shape_volume(uneven), 2 * 4 * 30 / 2.0, 1e-6);
}

TEST_F(BoxEdge, RefusesEdgeLists) {
  const std::int32_t count = shape_edge_count(box);
  struct Case {
    std::vector<std::int32_t> ids;
    std::string text;
  };
  // The first bad id in list order is the one reported: count + 1 is named although 0 follows, and
  // the valid edge before it does not help.
  const Case cases[] = {
      {{}, "nejsou vybrané hrany"},
      {{0}, "hrana 0 neexistuje"},
      {{-3}, "hrana -3 neexistuje"},
      {{edge, count + 1, 0}, "hrana " + std::to_string(count + 1) + " neexistuje"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(shape_fillet(box, c.ids, 1)), c.text);
    EXPECT_EQ(error_text(shape_chamfer(box, c.ids, kChamferEqual, 1, 0)), c.text);
    EXPECT_EQ(error_text(shape_chamfer(box, c.ids, kChamferDistanceAngle, 1, 30)), c.text);
  }
  // The highest id is still valid, so the range check must include it.
  const std::int32_t last[] = {count};
  EXPECT_TRUE(shape_fillet(box, last, 1));
}

TEST_F(BoxEdge, OversizedRadiusGivesNoSolid) {
  const std::int32_t ids[] = {edge};
  // A radius of 15 does not fit on a side only 10 wide.
  const KernelResult<ShapeHandle> fillet = shape_fillet(box, ids, 15);
  ASSERT_FALSE(fillet);
  EXPECT_EQ(fillet.error(), "zaoblení selhalo: na hraně nejde začít (zkuste menší poloměr)");
  const KernelResult<ShapeHandle> chamfer = shape_chamfer(box, ids, kChamferEqual, 15, 0);
  ASSERT_FALSE(chamfer);
  EXPECT_EQ(chamfer.error(), "zkosení selhalo (vzdálenost je asi příliš velká)");
}

TEST_F(BoxEdge, CancelWinsOverSuccess) {
  CancelFlag flag{1};
  const CancelFlagScope scope(&flag);
  const std::int32_t ids[] = {edge};
  EXPECT_EQ(error_text(shape_fillet(box, ids, 1)), "zrušeno");
  EXPECT_EQ(error_text(shape_chamfer(box, ids, kChamferEqual, 1, 0)), "zrušeno");
}

} // namespace
} // namespace kovra::occt
