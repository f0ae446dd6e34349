/*
 * Checks turning and moving: the matrices, solids of revolution, the basic solids and moved copies
 * of a body. The matrix tests pin down the number layout and the order of composition that a move
 * relies on. The revolve tests turn one rectangle, 5 to 10 from the y axis and 10 high, so that
 * the volumes are shares of the same ring, 750π. Sizes and directions that make no solid are
 * checked by their error text.
 */
#include "kovra-features/src/create/revolve.hpp"

#include "kovra-features/tests/create/profiles.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kovra::features {
namespace {

using namespace create_test;

// The message names the index because a bare pair of numbers would not tell which of the twelve is
// off.
void expect_matrix(const Matrix12& got, const Matrix12& want) {
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_NEAR(got[i], want[i], 5e-10) << "m" << i;
  }
}

TEST(Matrices, RotationAboutAnAxis) {
  // The first nine numbers are the images of x, y and z in turn, the last three the translation. A
  // quarter turn about z sends x to (0, 1, 0) and y to (−1, 0, 0).
  expect_matrix(rotation_about_axis({0, 0, 0, 0, 0, 1}, 90).value(), {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0});

  // The axis direction has length 2, and the axis misses the origin, so the matrix needs a
  // translation as well: the axis point minus its turned image. For y that is −1 − 2.232050808 =
  // −3.232050808.
  const Matrix12 m = rotation_about_axis({5, -1, 2, 2, 0, 0}, -120).value();
  EXPECT_NEAR(m[0], 1, 1e-12);
  EXPECT_NEAR(m[1], 0, 1e-12);
  EXPECT_NEAR(m[2], 0, 1e-12);
  EXPECT_NEAR(m[9], 0, 5e-10);
  EXPECT_NEAR(m[10], -3.232050808, 5e-10);
  EXPECT_NEAR(m[11], 2.133974596, 5e-10);
  // A point on the axis must stay where it is. The last argument is 1 for a point and 0 for a
  // vector.
  const occt::Vec3 fixed = matrix_apply(m, 5, -1, 2, 1);
  EXPECT_NEAR(fixed[0], 5, 1e-12);
  EXPECT_NEAR(fixed[1], -1, 1e-12);
  EXPECT_NEAR(fixed[2], 2, 1e-12);

  // Not exactly zero, but too short to give a direction that can be relied on, so it is refused
  // like zero.
  EXPECT_EQ(error_of(rotation_about_axis({1, 2, 3, 0, 0, 1e-13}, 30)), "špatné zadání: nulový směr");
}

TEST(Matrices, ComposeAppliesFirstThenSecond) {
  const Matrix12 t = translation_matrix({1, 0, 0});
  const Matrix12 r = rotation_about_axis({0, 0, 0, 0, 0, 1}, 90).value();
  // Moved first, the origin goes to (1, 0, 0) and is then turned to (0, 1, 0). In the other order
  // the turn leaves it in place and the move takes it to (1, 0, 0).
  const occt::Vec3 a = matrix_apply(compose_matrices(t, r), 0, 0, 0, 1);
  EXPECT_NEAR(a[0], 0, 1e-12);
  EXPECT_NEAR(a[1], 1, 1e-12);
  const occt::Vec3 b = matrix_apply(compose_matrices(r, t), 0, 0, 0, 1);
  EXPECT_NEAR(b[0], 1, 1e-12);
  EXPECT_NEAR(b[1], 0, 1e-12);
  // A vector ignores the translation.
  const occt::Vec3 v = matrix_apply(t, 0, 2, 0, 0);
  EXPECT_NEAR(v[0], 0, 1e-12);
  expect_matrix(compose_matrices(kIdentityMatrix, r), r);
}

TEST(Matrices, UnitDirections) {
  // The length is 5, so 3 and 4 become 0.6 and 0.8.
  const occt::Vec3 u = unit_direction({0, 3, 4}).value();
  EXPECT_NEAR(u[1], 0.6, 1e-15);
  EXPECT_NEAR(u[2], 0.8, 1e-15);
  EXPECT_EQ(error_of(unit_direction({0, 0, 0})), "špatné zadání: nulový směr");
  // The point passes through unchanged; only the direction is scaled.
  const Axis6 a = unit_axis({1, 2, 3}, {0, 0, -5}).value();
  EXPECT_EQ(a, (Axis6{1, 2, 3, 0, 0, -1}));
}

TEST(FeatureRevolve, AnglesInAndOutOfRange) {
  const Axis6 y = {0, 0, 0, 0, 1, 0};
  const CProfile p = rect(5, 0, 10, 10);
  // A negative turn is accepted, and so is a hair over 360, which leaves room for rounding.
  for (const double ok : {360.0, -360.0, 360 + 5e-10}) {
    EXPECT_TRUE(feature_revolve(p, y, {RevolveSpan::kAngle, ok}, kOpNewBody, std::nullopt)) << ok;
  }
  // 1e-10 counts as no turn. NaN compares false with any number, so a check that only looked for
  // values too small or too large would let it through.
  for (const double bad : {360.5, 0.0, 1e-10, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(error_of(feature_revolve(p, y, {RevolveSpan::kAngle, bad}, kOpNewBody, std::nullopt)),
              "špatné zadání: úhel rotace musí být v rozsahu (0, 360>")
        << bad;
  }
  // The angle of 0 is no fault in the full mode, so the zero axis is what gets reported.
  EXPECT_EQ(
      error_of(feature_revolve(p, {0, 0, 0, 0, 0, 0}, {RevolveSpan::kFull, 0}, kOpNewBody, std::nullopt)),
      "špatné zadání: nulový směr");
}

TEST(FeatureRevolve, FullTurnIsAnAnnulus) {
  // The 17 must be ignored in the full mode, and the axis of length 2 must not scale anything.
  const ShapeResult r = must(feature_revolve(rect(5, 0, 10, 10), {0, 0, 0, 0, 2, 0}, {RevolveSpan::kFull, 17},
                                             kOpNewBody, std::nullopt));
  // Radii 10 and 5 leave a ring of π × (100 − 25) = 75π, times the height 10.
  EXPECT_NEAR(occt::shape_volume(r.shape), std::numbers::pi * 75 * 10, 1e-5);
  // A full turn closes on itself, so there are no start and end faces.
  for (const FaceOrigin& o : r.origins) {
    EXPECT_EQ(o.kind, FaceOriginKind::Side);
  }
}

TEST(FeatureRevolve, SymmetricSpansBothSides) {
  const ShapeResult r = must(feature_revolve(rect(5, 0, 10, 10), {0, 0, 0, 0, 1, 0},
                                             {RevolveSpan::kSymmetric, 90}, kOpNewBody, std::nullopt));
  ASSERT_TRUE(r.shape);
  // 90 degrees is the whole turn, a quarter of the ring.
  EXPECT_NEAR(occt::shape_volume(r.shape), std::numbers::pi * 75 * 10 / 4, 1e-5);
  const std::vector<double> box = occt::shape_bounding_box_tight(r.shape);
  // The turn runs from −45 to 45 degrees, so the outer radius 10 reaches 10 × sin 45° ≈ 7.07 to
  // either side in z.
  EXPECT_NEAR(box[2], -10 * std::sin(std::numbers::pi / 4), 1e-6);
  EXPECT_NEAR(box[5], 10 * std::sin(std::numbers::pi / 4), 1e-6);
  // The faces keep their revolution origins through the turn back.
  int start = 0, end = 0, side = 0;
  for (const FaceOrigin& o : r.origins) {
    // The comparison adds 1 when true and 0 when false.
    start += o.kind == FaceOriginKind::Start;
    end += o.kind == FaceOriginKind::End;
    side += o.kind == FaceOriginKind::Side;
  }
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(side, 4);
}

TEST(FeatureRevolve, JoinsTheTarget) {
  // A box inside the ring's hole, 3 mm high but reaching 12 mm up: the part above y = 10 adds.
  const double n[] = {-1, 0, -1, 2, 12, 2};
  const ShapeHandle post = occt::shape_make_primitive(0, n).value();
  const ShapeResult r = must(feature_revolve(rect(5, 0, 10, 10), {0, 0, 0, 0, 1, 0}, {RevolveSpan::kFull, 0},
                                             kOpJoin, ShapeRef(post)));
  // The post spans −1 to 1 in x and z, well inside the hole of radius 5. Nothing overlaps, so its
  // whole volume 2 × 12 × 2 = 48 is added.
  EXPECT_NEAR(occt::shape_volume(r.shape), std::numbers::pi * 75 * 10 + 48, 1e-5);
  // Cut: the ring removed from a plate through it.
  const double p[] = {-12, 2, -12, 24, 2, 24};
  const ShapeHandle plate = occt::shape_make_primitive(0, p).value();
  const ShapeResult cut = must(feature_revolve(rect(5, 0, 10, 10), {0, 0, 0, 0, 1, 0},
                                               {RevolveSpan::kFull, 0}, kOpCut, ShapeRef(plate)));
  // The plate lies between y = 2 and 4, within the height of the ring, so it loses the ring's area
  // 75π over its thickness of 2.
  EXPECT_NEAR(occt::shape_volume(cut.shape), 24 * 24 * 2 - std::numbers::pi * 75 * 2, 1e-5);
}

// Several requests have more than one fault, and the text shows which is found first. For a
// cylinder of radius 0 and height 0 it is the radius; the direction comes after both sizes.
TEST(FeaturePrimitive, ChecksSizesInOrder) {
  struct Case {
    PrimitiveSpec request;
    const char* text;
  };
  // NaN must be refused like a size that is not positive.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {PrimitiveBox{{0, 0, 0}, {10, 0, 5}}, "rozměr kvádru musí být kladný"},
      {PrimitiveBox{{0, 0, 0}, {10, nan, 5}}, "rozměr kvádru musí být kladný"},
      {PrimitiveCylinder{0, 0, {0, 0, 0}, {0, 0, 1}}, "poloměr musí být kladný"},
      {PrimitiveCylinder{1, 0, {0, 0, 0}, {0, 0, 1}}, "výška musí být kladná"},
      {PrimitiveCylinder{1, 1, {0, 0, 0}, {0, 0, 0}}, "nulový směr"},
      {PrimitiveCone{5, 5, 1, {0, 0, 0}, {0, 0, 1}}, "kužel potřebuje dva různé nezáporné poloměry"},
      {PrimitiveCone{0, 0, 1, {0, 0, 0}, {0, 0, 1}}, "kužel potřebuje dva různé nezáporné poloměry"},
      {PrimitiveCone{-1, 2, 1, {0, 0, 0}, {0, 0, 1}}, "kužel potřebuje dva různé nezáporné poloměry"},
      {PrimitiveCone{1, 2, -1, {0, 0, 0}, {0, 0, 1}}, "výška musí být kladná"},
      {PrimitiveSphere{{0, 0, 0}, -1}, "poloměr musí být kladný"},
      {PrimitiveTorus{10, 10, {0, 0, 0}, {0, 0, 1}}, "torus potřebuje 0 < malý poloměr < velký poloměr"},
      {PrimitiveTorus{10, 0, {0, 0, 0}, {0, 0, 1}}, "torus potřebuje 0 < malý poloměr < velký poloměr"},
      {PrimitiveTorus{10, 2, {0, 0, 0}, {0, 0, 0}}, "nulový směr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(feature_primitive(c.request)), std::string("špatné zadání: ") + c.text);
  }
}

// Directions such as (0, 3, 0) and (1, 1, 0) are not unit vectors, and the volumes show that their
// length does not stretch the solid.
TEST(FeaturePrimitive, BuildsTheSolids) {
  const double pi = std::numbers::pi;
  struct Case {
    PrimitiveSpec request;
    double volume;
  };
  const Case cases[] = {
      {PrimitiveBox{{1, 2, 3}, {2, 3, 4}}, 24},
      {PrimitiveCylinder{2, 5, {0, 0, 0}, {0, 3, 0}}, pi * 4 * 5},
      {PrimitiveCone{0, 5, 6, {0, 0, 0}, {0, 0, 1}}, pi * 25 * 6 / 3},
      {PrimitiveSphere{{1, 2, 3}, 5}, 4.0 / 3 * pi * 125},
      {PrimitiveTorus{10, 2, {0, 0, 0}, {1, 1, 0}}, 2 * pi * pi * 10 * 4},
  };
  for (const Case& c : cases) {
    const ShapeHandle s = must(feature_primitive(c.request));
    ASSERT_TRUE(s);
    // The tolerance grows with the volume, since the cases range from 24 to several hundred.
    EXPECT_NEAR(occt::shape_volume(s), c.volume, 1e-6 * c.volume);
    // A basic solid is made from numbers alone, so its faces have no source to name.
    EXPECT_TRUE(occt::shape_face_origins(s).empty());
  }
  // A cone with radius 0 at the axis point has its tip there.
  const ShapeHandle cone = must(feature_primitive(PrimitiveCone{0, 5, 10, {0, 0, 0}, {0, 0, 1}}));
  EXPECT_NEAR(occt::shape_bounding_box_tight(cone)[2], 0, 1e-7);
}

TEST(FeatureMove, MovedCopyNamesTheBodyFaces) {
  const ShapeHandle box = occt::shape_make_box(2, 3, 4).value();
  const ShapeResult r = must(feature_move(box, translation_matrix({10, 0, 0})));
  EXPECT_NEAR(occt::shape_bounding_box_tight(r.shape)[0], 10, 1e-7);
  ASSERT_EQ(r.origins.size(), 6u);
  for (std::int32_t i = 0; i < 6; ++i) {
    // Faces keep their order through the move, and sources count from 1, hence i + 1.
    EXPECT_EQ(r.origins[static_cast<std::size_t>(i)], (FaceOrigin{FaceOriginKind::Face, 0, i + 1}));
  }
  // The move gives a new shape; the body it was made from stays at x = 0.
  EXPECT_NEAR(occt::shape_bounding_box_tight(box)[0], 0, 1e-7);
}

} // namespace
} // namespace kovra::features
