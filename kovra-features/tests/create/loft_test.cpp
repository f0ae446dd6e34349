/*
 * Checks lofts between profiles that lie on planes of their own, against volumes that can be
 * worked out by hand. The sections are given from bottom to top, and the flag chooses straight
 * walls (true) or a smooth surface through the sections (false). Refused input is checked by its
 * error text.
 */
#include "kovra-features/src/create/loft.hpp"

#include "kovra-features/tests/create/profiles.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kovra::features {
namespace {

using namespace create_test;

CLoop circle(double cx, double cy, double r) {
  return {CSegCircle{{cx, cy}, r}};
}

TEST(FeatureLoftPlanar, RuledSquaresGiveTheFrustum) {
  // The frustum formula gives 6 / 3 × (100 + 16 + 40) = 312; a loft that also took the hole would
  // hold less.
  const double a = 10, b = 4, h = 6;
  // The top square carries a hole, which the loft ignores.
  const PlanarSection sections[] = {
      {{rect_loop(-a / 2, -a / 2, a / 2, a / 2)}, kXY},
      {{rect_loop(-b / 2, -b / 2, b / 2, b / 2), circle(0, 0, 1)}, {0, 0, h, 0, 0, 1, 1, 0, 0}},
  };
  const ShapeResult r = must(feature_loft_planar(sections, true));
  ASSERT_TRUE(r.shape);
  EXPECT_NEAR(occt::shape_volume(r.shape), h / 3 * (a * a + b * b + a * b), 1e-6);
  // Two caps and four walls; the hole adds no face.
  EXPECT_EQ(r.origins.size(), 6u);
  EXPECT_EQ(std::count(r.origins.begin(), r.origins.end(), FaceOrigin{FaceOriginKind::Start, 0, 0}), 1);
  EXPECT_EQ(std::count(r.origins.begin(), r.origins.end(), FaceOrigin{FaceOriginKind::End, 0, 0}), 1);
  // The four walls have different sources, so a given one turns up exactly once.
  EXPECT_EQ(std::count(r.origins.begin(), r.origins.end(), FaceOrigin{FaceOriginKind::Side, 0, 2}), 1);

  // Smooth through three sections: the middle one bulges the solid beyond the ruled one.
  const PlanarSection three[] = {
      {{rect_loop(-2, -2, 2, 2)}, kXY},
      {{rect_loop(-4, -4, 4, 4)}, {0, 0, 3, 0, 0, 1, 1, 0, 0}},
      {{rect_loop(-2, -2, 2, 2)}, {0, 0, 6, 0, 0, 1, 1, 0, 0}},
  };
  const ShapeResult ruled = must(feature_loft_planar(three, true));
  const ShapeResult smooth = must(feature_loft_planar(three, false));
  // Widths 4, 8 and 4 at heights 0, 3 and 6 make two equal frustums of 112, so the ruled loft
  // holds 224.
  const double frustum = 3.0 / 3 * (16 + 64 + 32);
  EXPECT_NEAR(occt::shape_volume(ruled.shape), 2 * frustum, 1e-6);
  EXPECT_GT(occt::shape_volume(smooth.shape), 2 * frustum);
}

TEST(FeatureLoftPlanar, Refusals) {
  // One section without a loop is enough to refuse the loft, though the other one is fine.
  const PlanarSection empty[] = {{{}, kXY}, {{rect_loop(0, 0, 1, 1)}, {0, 0, 1, 0, 0, 1, 1, 0, 0}}};
  EXPECT_EQ(error_of(feature_loft_planar(empty, false)), "špatné zadání: profil nemá žádnou smyčku");
  const PlanarSection one[] = {{{rect_loop(0, 0, 1, 1)}, kXY}};
  EXPECT_EQ(error_of(feature_loft_planar(one, false)), "jadro: šablonování potřebuje aspoň 2 profily");
}

} // namespace
} // namespace kovra::features
