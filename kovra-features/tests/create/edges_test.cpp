/*
 * Tests fillets, chamfers, edge selection and drill solids on small boxes, comparing volumes, face
 * counts and bounds with values worked out by hand. The edge tests pick their edge through z_edge,
 * and the hole tests measure the drill solid itself, not a drilled box. Many refusal cases pass
 * several wrong arguments at once, so they fix the order of the checks as well as the texts. The
 * test of repeated drills relies on verdicts shared by the whole process and therefore forgets
 * them before each request.
 */
#include "kovra-features/src/create/edges.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-features/tests/create/profiles.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::features {
namespace {

using namespace create_test;
using kovra::core::kPi;

// The id of an edge of the box along z.
std::int32_t z_edge(ShapeRef box) {
  for (std::int32_t e = 1; e <= occt::shape_edge_count(box); ++e) {
    const auto info = occt::shape_edge_curve_info(box, e);
    if (info && std::holds_alternative<occt::LineEdgeInfo>(*info)) {
      const auto& line = std::get<occt::LineEdgeInfo>(*info);
      // The box's other edges run along x or y and do not change z at all. The absolute value
      // accepts an edge running either way.
      if (std::abs(line.end[2] - line.start[2]) > 1) {
        return e;
      }
    }
  }
  return 0;
}

TEST(FeatureFillet, RemovesTheCornerAndChecksFirst) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 20).value();
  const std::int32_t ids[] = {z_edge(box)};
  const ShapeResult r = must(feature_fillet(box, ids, 3, false));
  // Rounding a square corner with radius 3 removes the square of 9 less a quarter disc, 9 · (1 -
  // π/4) or about 1.93, along a length of 20: about 38.6.
  EXPECT_NEAR(2000 - occt::shape_volume(r.shape), (1 - kPi / 4) * 9 * 20, 1e-6);
  // The six box faces and the rounding, which alone names the chosen edge as its source.
  EXPECT_EQ(r.origins.size(), 7u);
  EXPECT_EQ(std::count(r.origins.begin(), r.origins.end(), FaceOrigin{FaceOriginKind::Edge, 0, ids[0]}), 1);

  // The edge list is empty here too, so this also shows that the radius is checked before the
  // selection.
  for (const double bad : {0.0, -1.0}) {
    EXPECT_EQ(error_of(feature_fillet(box, {}, bad, false)), "špatné zadání: poloměr musí být kladný");
  }
  EXPECT_EQ(error_of(feature_fillet(box, {}, 1, false)), "špatné zadání: nejsou vybrané hrany");
  // A box has 12 edges, so 13 is the first id past the end; the last valid id is tried right after
  // it.
  const std::int32_t past[] = {occt::shape_edge_count(box) + 1};
  EXPECT_EQ(error_of(feature_fillet(box, past, 1, false)), "špatné zadání: hrana 13 neexistuje");
  const std::int32_t last[] = {occt::shape_edge_count(box)};
  EXPECT_TRUE(feature_fillet(box, last, 1, false));

  // Too large a radius is the kernel's refusal, and nothing is returned.
  const FeatureResult<ShapeResult> big = feature_fillet(box, ids, 12, false);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, FeatureErrorKind::Kernel);
  EXPECT_EQ(big.error().text, "zaoblení selhalo: na hraně nejde začít (zkuste menší poloměr)");
}

TEST(FeatureChamfer, KindsAndTheirChecks) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 20).value();
  const std::int32_t ids[] = {z_edge(box)};
  for (const ChamferKind& kind : {ChamferKind{ChamferEqual{2}}, ChamferKind{ChamferDistanceAngle{2, 45}},
                                  ChamferKind{ChamferTwoDistances{2, 2}}}) {
    const ShapeResult r = must(feature_chamfer(box, ids, kind, false));
    // At 45° all three kinds describe the same cut, a triangular prism of 2 · 2 / 2 · 20 = 40.
    EXPECT_NEAR(2000 - occt::shape_volume(r.shape), 2 * 2 * 20 / 2.0, 1e-6);
  }
  struct Case {
    ChamferKind kind;
    const char* text;
  };
  // The bounds of the angle are excluded, and the case with both values 0 shows that the angle is
  // checked before the distance. All run with no edges chosen, so the kind is checked before the
  // selection.
  const Case cases[] = {
      {ChamferEqual{0}, "vzdálenost zkosení musí být kladná"},
      {ChamferTwoDistances{1, -1}, "vzdálenost zkosení musí být kladná"},
      {ChamferDistanceAngle{1, 90}, "úhel zkosení musí být mezi 0 a 90 stupni"},
      {ChamferDistanceAngle{0, 0}, "úhel zkosení musí být mezi 0 a 90 stupni"},
      {ChamferDistanceAngle{0, 45}, "vzdálenost zkosení musí být kladná"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(feature_chamfer(box, {}, c.kind, false)), std::string("špatné zadání: ") + c.text);
  }
  EXPECT_EQ(error_of(feature_chamfer(box, {}, ChamferEqual{1}, false)),
            "špatné zadání: nejsou vybrané hrany");
}

TEST(FeatureEdgeSelection, TangentChainsAreJoinedOnce) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 20).value();
  const std::int32_t ids[] = {z_edge(box)};
  const ShapeResult rounded = must(feature_fillet(box, ids, 3, false));
  // An arc of the fillet and the two lines tangent to it form one chain.
  std::vector<std::int32_t> chain;
  // Ends at the first circular edge that yields a chain, since any arc of the single rounding will
  // do.
  for (std::int32_t e = 1; e <= occt::shape_edge_count(rounded.shape) && chain.empty(); ++e) {
    const auto info = occt::shape_edge_curve_info(rounded.shape, e);
    if (info && std::holds_alternative<occt::CircleEdgeInfo>(*info)) {
      chain = occt::shape_edge_tangent_chain(rounded.shape, e);
    }
  }
  ASSERT_EQ(chain.size(), 3u);
  // Both edges belong to the same chain, so following tangents from each finds the same three
  // edges twice; the result must hold them once.
  const std::int32_t two[] = {chain[1], chain[2]};
  std::vector<std::int32_t> joined = feature_edge_selection(rounded.shape, two, true).value();
  // Sorted because only the set of edges matters here, not the order in which they were found.
  std::sort(joined.begin(), joined.end());
  std::sort(chain.begin(), chain.end());
  EXPECT_EQ(joined, chain);
  // Without tangent joining the list comes back as given, repeats included.
  const std::int32_t repeated[] = {chain[0], chain[0]};
  EXPECT_EQ(feature_edge_selection(rounded.shape, repeated, false).value(),
            (std::vector<std::int32_t>{chain[0], chain[0]}));
}

TEST(FeatureHole, SimpleHoleIsTheCylinder) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  const ShapeHandle tool =
      must(feature_hole(box, {{5, 5, 10}, {0, 0, -3}, 4, HoleSimple{}, HoleDepth{6}, std::nullopt}));
  EXPECT_NEAR(occt::shape_volume(tool), kPi * 4 * 6, 1e-6);
  EXPECT_EQ(occt::shape_face_count(tool), 3);
  // Entry 2 is the lowest z: the drill starts at 10 and goes down 6.
  EXPECT_NEAR(occt::shape_bounding_box_tight(tool)[2], 4, 1e-7);
}

TEST(FeatureHole, CountersinkAndTip) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  // D12 at 90° on Ø10: the sink is 1 deep, a frustum from radius 6 to 5.
  const ShapeHandle sunk = must(
      feature_hole(box, {{0, 0, 0}, {0, 0, 1}, 10, HoleCountersink{12, 90}, HoleDepth{10}, std::nullopt}));
  // The straight part is 10 - 1 = 9 deep with radius 5, so 225π. The frustum adds π/3 · (6² + 5² +
  // 6 · 5) = 91π/3.
  EXPECT_NEAR(occt::shape_volume(sunk), kPi * 25 * 9 + kPi / 3 * (36 + 25 + 30), 1e-5);
  // The sink alone is 1 deep, so a hole of depth 1 would have no straight part left, which is
  // refused.
  EXPECT_EQ(error_of(feature_hole(
                box, {{0, 0, 0}, {0, 0, 1}, 10, HoleCountersink{12, 90}, HoleDepth{1}, std::nullopt})),
            "špatné zadání: kuželové zahloubení je hlubší než díra");

  // A 90° tip on Ø10 is a cone of height 5 below the depth of 20.
  const ShapeHandle tipped =
      must(feature_hole(box, {{0, 0, 0}, {0, 0, 1}, 10, HoleSimple{}, HoleDepth{20}, 90.0}));
  // Half of 90° is 45°, so the cone is as high as its radius, 5. It comes on top of the full
  // depth, which is why the highest z is 25 and not 20.
  EXPECT_NEAR(occt::shape_volume(tipped), kPi * 25 * 20 + kPi * 25 * 5 / 3, 1e-5);
  EXPECT_NEAR(occt::shape_bounding_box_tight(tipped)[5], 25, 1e-6);

  const ShapeHandle bored =
      must(feature_hole(box, {{0, 0, 0}, {0, 0, 1}, 4, HoleCounterbore{8, 2}, HoleDepth{10}, std::nullopt}));
  // The wide part is 2 deep with radius 4 and the rest 8 deep with radius 2, 32π each. The
  // counterbore counts within the depth of 10.
  EXPECT_NEAR(occt::shape_volume(bored), kPi * 4 * 8 + kPi * 16 * 2, 1e-5);
}

TEST(FeatureHole, ToNextReachesPastTheBox) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  const ShapeHandle through =
      must(feature_hole(box, {{5, 5, 10}, {0, 0, -1}, 2, HoleSimple{}, HoleToNext{}, 120.0}));
  const std::vector<double> bb = occt::shape_bounding_box_tight(through);
  // At least 1 mm past the farthest point of the (slightly grown) box, and no tip.
  EXPECT_LT(bb[2], -1 + 1e-6);
  EXPECT_GT(bb[2], -1.01);
  EXPECT_EQ(occt::shape_face_count(through), 3);
  // From beyond the box, pointing away from it: the depth is 1.
  const ShapeHandle outside =
      must(feature_hole(box, {{5, 5, -5}, {0, 0, -1}, 2, HoleSimple{}, HoleToNext{}, std::nullopt}));
  // Diameter 2 and depth 1 give π · 1² · 1.
  EXPECT_NEAR(occt::shape_volume(outside), kPi, 1e-6);
  const ShapeHandle empty = occt::fixtures::empty_compound();
  EXPECT_EQ(
      error_of(feature_hole(empty, {{0, 0, 0}, {0, 0, 1}, 2, HoleSimple{}, HoleToNext{}, std::nullopt})),
      "špatné zadání: prázdné cílové těleso");
}

// A drill made again from the same request, with the box measured once for many drills, is the
// same solid to the bytes of its kernel text, and only the first one is analysed.
TEST(FeatureHole, MadeAgainInTheMeasuredBoxIsTheSameSolidAnalysedOnce) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  const std::vector<double> measured = occt::shape_bounding_box(box);
  const HoleSpec requests[] = {
      {{5, 5, 10}, {0, 0, -1}, 2, HoleSimple{}, HoleToNext{}, std::nullopt},
      {{5, 5, 10}, {0, 0, -3}, 4, HoleSimple{}, HoleDepth{6}, std::nullopt},
      {{0, 0, 0}, {0, 0, 1}, 10, HoleSimple{}, HoleDepth{20}, 90.0},
      {{0, 0, 0}, {0, 0, 1}, 4, HoleCounterbore{8, 2}, HoleDepth{10}, std::nullopt},
  };
  for (const HoleSpec& request : requests) {
    SCOPED_TRACE(testing::PrintToString(request.diameter));
    // Verdicts outlive a single test, so without this the first drill might already be known and
    // go without its analysis.
    feature_forget_made_verdicts();
    const ShapeHandle first = must(feature_hole(box, request));
    // Forgetting does not reset the counter, so only its growth shows that a verdict was reused.
    const std::uint64_t before = feature_made_verdicts_reused();
    const ShapeHandle again = must(feature_hole_in_box(measured, request));
    EXPECT_GT(feature_made_verdicts_reused(), before);
    EXPECT_EQ(occt::shape_brep_write(again).value(), occt::shape_brep_write(first).value());
    // The repeated drill skipped its own analysis, so it is checked here independently of the
    // remembered verdict.
    EXPECT_TRUE(occt::shape_is_valid_checking_all(again));
  }
  // An empty list of bounds gets the same refusal as a body without any extent.
  EXPECT_EQ(error_of(feature_hole_in_box({}, requests[0])), "špatné zadání: prázdné cílové těleso");
}

TEST(FeatureHole, RefusalsInOrder) {
  const ShapeHandle box = occt::shape_make_box(10, 10, 10).value();
  struct Case {
    HoleSpec request;
    const char* text;
  };
  const occt::Vec3 o{0, 0, 0}, z{0, 0, 1};
  // The first request has a zero direction, diameter and depth, and the direction is reported; the
  // next two repair one value each. Counterbore width and depth must differ strictly from the
  // hole's, so equal values are refused, and 180° is excluded for sink and tip alike. The
  // counterbore 12 deep with a tip of 200° shows that the counterbore is checked before the tip.
  const Case cases[] = {
      {{o, {0, 0, 0}, 0, HoleSimple{}, HoleDepth{0}, std::nullopt}, "nulový směr"},
      {{o, z, 0, HoleSimple{}, HoleDepth{0}, std::nullopt}, "průměr díry musí být kladný"},
      {{o, z, 2, HoleSimple{}, HoleDepth{0}, std::nullopt}, "hloubka díry musí být kladná"},
      {{o, z, 4, HoleCounterbore{8, 10}, HoleDepth{10}, std::nullopt},
       "zahloubení musí být širší než díra a mělčí než díra"},
      {{o, z, 4, HoleCounterbore{4, 2}, HoleDepth{10}, std::nullopt},
       "zahloubení musí být širší než díra a mělčí než díra"},
      {{o, z, 4, HoleCountersink{8, 180}, HoleDepth{10}, std::nullopt},
       "kuželové zahloubení musí být širší než díra, úhel 0 až 180"},
      {{o, z, 4, HoleCountersink{4, 90}, HoleDepth{10}, std::nullopt},
       "kuželové zahloubení musí být širší než díra, úhel 0 až 180"},
      {{o, z, 4, HoleCounterbore{8, 12}, HoleDepth{10}, 200.0},
       "zahloubení musí být širší než díra a mělčí než díra"},
      {{o, z, 4, HoleSimple{}, HoleDepth{10}, 180.0}, "úhel špičky musí být 0 až 180"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(feature_hole(box, c.request)), std::string("špatné zadání: ") + c.text);
  }
}

} // namespace
} // namespace kovra::features
