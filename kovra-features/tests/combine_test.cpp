// Combining bodies and splitting them into parts.
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kovra::features {
namespace {

using std::numbers::pi;

// The primitive takes the corner before the sizes, so the arguments change places here: the box
// spans x to x + dx, and likewise in y and z.
ShapeHandle box(double dx, double dy, double dz, double x = 0, double y = 0, double z = 0) {
  return std::move(*occt::shape_make_primitive(0, std::vector<double>{x, y, z, dx, dy, dz}));
}

// The cylinder starts at z = -1 and is 12 high, so it ends at 11 and sticks out by 1 on both sides
// of a plate 10 thick. No end face of the pin lies in a face of the plate, and a cut leaves only
// the wall.
ShapeHandle pin(double x, double y, double r) {
  return std::move(*occt::shape_make_primitive(1, std::vector<double>{x, y, -1, 0, 0, 1, r, 12}));
}

// Gives the first cylindrical face. Face ids start at 1, so 0 can stand for none.
std::int32_t cylinder_face(ShapeRef s) {
  for (std::int32_t f = 1; f <= occt::shape_face_count(s); ++f) {
    if (std::holds_alternative<occt::CylinderFaceInfo>(*occt::shape_face_info(s, f))) {
      return f;
    }
  }
  return 0;
}

TEST(Combine, EmptyToolListIsAnInputError) {
  ShapeHandle target = box(1, 1, 1);
  const auto r = feature_combine(target, {}, occt::kBooleanCut);
  ASSERT_FALSE(r);
  EXPECT_EQ(feature_error_fmt(r.error()), "špatné zadání: nejsou vybrané nástroje");
}

TEST(Combine, CutByTwoToolsNamesEachTool) {
  ShapeHandle plate = box(40, 20, 10);
  ShapeHandle first = pin(10, 10, 3);
  ShapeHandle second = pin(30, 10, 4);
  const ShapeRef tools[] = {first, second};
  const auto r = feature_combine(plate, tools, occt::kBooleanCut);
  ASSERT_TRUE(r) << feature_error_fmt(r.error());
  // The plate is 40 · 20 · 10 = 8000 and the pins take 10π · (3² + 4²) = 250π, about 785.4, which
  // leaves about 7214.6.
  EXPECT_NEAR(occt::shape_volume(r->shape), 8000 - pi * (9 + 16) * 10, 1e-6);
  ASSERT_EQ(r->origins.size(), static_cast<std::size_t>(occt::shape_face_count(r->shape)));
  // An origin's source is a face id in the input solid, not in the result, so the expected ids are
  // read from the pins themselves.
  const std::int32_t side1 = cylinder_face(first);
  const std::int32_t side2 = cylinder_face(second);
  int walls1 = 0, walls2 = 0;
  for (std::int32_t f = 1; f <= occt::shape_face_count(r->shape); ++f) {
    const FaceOrigin& o = r->origins[static_cast<std::size_t>(f - 1)];
    const auto info = occt::shape_face_info(r->shape, f);
    if (const auto* c = std::get_if<occt::CylinderFaceInfo>(&*info)) {
      // The radius tells which pin made the wall, so the check does not depend on the order of
      // faces in the result. Operand 0 is the target, which makes the first tool 1 and the second
      // 2.
      const bool is_first = std::abs(c->radius - 3) < 1e-9;
      EXPECT_EQ(o, (FaceOrigin{FaceOriginKind::Face, is_first ? 1 : 2, is_first ? side1 : side2}));
      (is_first ? walls1 : walls2)++;
    } else {
      EXPECT_EQ(o.kind, FaceOriginKind::Face);
      EXPECT_EQ(o.operand, 0); // the plate's faces keep pointing at the target
      EXPECT_GE(o.source, 1);
      EXPECT_LE(o.source, 6);
    }
  }
  // A wall may consist of several faces; the check fails only when a pin left none.
  EXPECT_GE(walls1, 1);
  EXPECT_GE(walls2, 1);
}

// Twenty pins of distinct radii cut in one run: the volume is exact and every wall names its own
// tool by its place in the list, whatever the kernel's order of work.
TEST(Combine, ManyToolsInOneCutNameEachTool) {
  ShapeHandle plate = box(50, 40, 10);
  std::vector<ShapeHandle> pins;
  std::vector<ShapeRef> tools;
  double removed = 0;
  // The remainder gives the column and the quotient the row, with centres 10 apart and at least 5
  // from the plate's edges. The widest pin (k = 19) has radius 1.95, so no hole touches another or
  // the edge, and the removed volumes simply add up.
  for (int k = 0; k < 20; ++k) {
    const double r = 1 + 0.05 * k;
    pins.push_back(pin(5 + 10 * (k % 5), 5 + 10 * (k / 5), r));
    tools.push_back(pins.back());
    removed += pi * r * r * 10;
  }
  const auto cut = feature_combine(plate, tools, occt::kBooleanCut);
  ASSERT_TRUE(cut) << feature_error_fmt(cut.error());
  EXPECT_NEAR(occt::shape_volume(cut->shape), 20000 - removed, 1e-6 * 20000);
  int walls = 0;
  for (std::int32_t f = 1; f <= occt::shape_face_count(cut->shape); ++f) {
    const FaceOrigin& o = cut->origins[static_cast<std::size_t>(f - 1)];
    const auto info = occt::shape_face_info(cut->shape, f);
    if (const auto* c = std::get_if<occt::CylinderFaceInfo>(&*info)) {
      // Reverses the radius formula: 1.35 gives 0.35 / 0.05 = 7, and rounding absorbs the
      // floating-point error. Tool 7 of the list is then operand 8, as the target takes 0.
      const int k = static_cast<int>(std::lround((c->radius - 1) / 0.05));
      EXPECT_EQ(o,
                (FaceOrigin{FaceOriginKind::Face, k + 1, cylinder_face(pins[static_cast<std::size_t>(k)])}));
      ++walls;
    } else {
      EXPECT_EQ(o.operand, 0);
    }
  }
  EXPECT_GE(walls, 20);
}

// A fuse takes all tools at once; a common keeps only what lies in the target and every tool.
TEST(Combine, FuseOfManyAndCommonOfEvery) {
  ShapeHandle base = box(30, 10, 10);
  ShapeHandle a = box(4, 4, 5, 2, 3, 10);
  ShapeHandle b = box(4, 4, 5, 13, 3, 10);
  ShapeHandle c = box(4, 4, 5, 24, 3, 8); // overlaps the base by 2
  const ShapeRef bosses[] = {a, b, c};
  const auto fused = feature_combine(base, bosses, occt::kBooleanFuse);
  ASSERT_TRUE(fused) << feature_error_fmt(fused.error());
  EXPECT_EQ(occt::shape_solid_count(fused->shape), 1);
  // Each boss adds only what rises above z = 10: the first two 4 · 4 · 5 = 80 each, the third,
  // which starts at 8, 4 · 4 · 3 = 48. The total is 3208.
  EXPECT_NEAR(occt::shape_volume(fused->shape), 3000 + 80 + 80 + 48, 1e-6 * 3000);
  // The top of the base is one face again after the unification; the bosses' tops name them.
  int tops = 0;
  for (std::int32_t f = 1; f <= occt::shape_face_count(fused->shape); ++f) {
    const auto info = occt::shape_face_info(fused->shape, f);
    const auto* plane = std::get_if<occt::PlaneFaceInfo>(&*info);
    // The first two bosses end at z = 15 and the third at 13, so a limit of 14 lets exactly two
    // upward faces through.
    if (plane != nullptr && plane->normal[2] > 0.5 && plane->centroid[2] > 14) {
      EXPECT_EQ(fused->origins[static_cast<std::size_t>(f - 1)].kind, FaceOriginKind::Face);
      // Any operand from 1 up is a tool, so these tops must not be credited to the base.
      EXPECT_GE(fused->origins[static_cast<std::size_t>(f - 1)].operand, 1);
      ++tops;
    }
  }
  EXPECT_EQ(tops, 2);

  ShapeHandle left = box(20, 10, 10);
  ShapeHandle right = box(20, 10, 10, 10);
  const ShapeRef halves[] = {left, right};
  // The tools span x 0 to 20 and 10 to 30, so together with the base they share x 10 to 20, which
  // is 1000. Intersecting the base with the tools' union would give 3000 instead.
  const auto common = feature_combine(base, halves, occt::kBooleanCommon);
  ASSERT_TRUE(common) << feature_error_fmt(common.error());
  EXPECT_NEAR(occt::shape_volume(common->shape), 1000, 1e-6 * 1000);
}

// Equal coaxial cylinders that overlap by a hair (0.001 mm down to 1e-5 mm) fuse into one
// cylinder with one side face.
TEST(Combine, CoaxialCylindersOverlappingByAHair) {
  for (const double overlap : {1e-3, 1e-4, 1e-5}) {
    const ShapeHandle lower =
        std::move(*occt::shape_make_primitive(1, std::vector<double>{0, 0, 0, 0, 0, 1, 3, 3}));
    const ShapeHandle upper =
        std::move(*occt::shape_make_primitive(1, std::vector<double>{0, 0, 3 - overlap, 0, 0, 1, 3, 3}));
    const ShapeRef tools[] = {upper};
    const auto fused = feature_combine(lower, tools, occt::kBooleanFuse);
    ASSERT_TRUE(fused) << overlap << ": " << feature_error_fmt(fused.error());
    // Two cylinders of radius 3 and height 3 stand 6 - overlap high together. The tolerance is
    // about 1.7e-4, while counting even the smallest overlap twice would add 9π · 1e-5, about
    // 2.8e-4, so that error would still show.
    const double truth = pi * 9 * (6 - overlap);
    EXPECT_NEAR(occt::shape_volume(fused->shape), truth, truth * 1e-6) << overlap;
    EXPECT_EQ(occt::shape_solid_count(fused->shape), 1) << overlap;
    // Bottom, top and one side; a side left split at the joint would make four.
    EXPECT_EQ(occt::shape_face_count(fused->shape), 3) << overlap;
  }
}

TEST(Combine, FailureAtTheSecondToolIsReported) {
  ShapeHandle plate = box(40, 20, 10);
  ShapeHandle first = pin(10, 10, 3);
  ShapeHandle hollow = occt::fixtures::empty_compound();
  const ShapeRef tools[] = {first, hollow};
  // A fuse with an empty tool leaves the body; a common with it leaves nothing.
  const auto r = feature_combine(plate, tools, occt::kBooleanCommon);
  // Either stage may refuse, the kernel or the final validation under the operation's name, so
  // only the start of the text is compared.
  ASSERT_FALSE(r);
  EXPECT_TRUE(feature_error_fmt(r.error()).starts_with("neplatný výsledek: kombinovat: ") ||
              feature_error_fmt(r.error()).starts_with("jadro: "))
      << feature_error_fmt(r.error());
}

TEST(Combine, CancelledBooleanIsAKernelError) {
  ShapeHandle plate = box(40, 20, 10);
  ShapeHandle first = pin(10, 10, 3);
  const ShapeRef tools[] = {first};
  occt::CancelFlag flag{1};
  // The solids are made before the scope begins, so the flag, set from the start, meets only the
  // combine.
  occt::CancelFlagScope scope(&flag);
  const auto r = feature_combine(plate, tools, occt::kBooleanCut);
  ASSERT_FALSE(r);
  EXPECT_EQ(feature_error_fmt(r.error()), "jadro: zrušeno");
}

TEST(FaceOriginsInherit, ReplacesTargetFaces) {
  std::vector<FaceOrigin> origins = {{FaceOriginKind::Face, 0, 2},
                                     {FaceOriginKind::Face, 1, 1},
                                     {FaceOriginKind::Face, 0, 5},
                                     {FaceOriginKind::Edge, 0, 1},
                                     {}};
  const std::vector<FaceOrigin> table = {{FaceOriginKind::Start, 0, 0}, {FaceOriginKind::Side, 0, 3}};
  // A target face with id n takes record n - 1 of the table, so face 2 becomes the Side record.
  // Faces of a tool (operand 1) and origins from edges keep what they had.
  face_origins_inherit(origins, table);
  EXPECT_EQ(origins[0], (FaceOrigin{FaceOriginKind::Side, 0, 3}));
  EXPECT_EQ(origins[1], (FaceOrigin{FaceOriginKind::Face, 1, 1}));
  EXPECT_EQ(origins[2], (FaceOrigin{FaceOriginKind::Face, 0, 5})); // beyond the table
  EXPECT_EQ(origins[3], (FaceOrigin{FaceOriginKind::Edge, 0, 1}));
  std::vector<FaceOrigin> unchanged = origins;
  face_origins_inherit(unchanged, {});
  EXPECT_EQ(unchanged, origins);
}

TEST(Split, PlaneThroughOneSolidGivesTwoParts) {
  ShapeHandle b = box(10, 20, 30);
  // A point, the normal and a direction within the plane. At z = 10 the box of height 30 falls
  // into parts of 2000 and 4000.
  const double plane[9] = {0, 0, 10, 0, 0, 1, 1, 0, 0};
  const auto r = feature_split_by_plane(b, plane);
  ASSERT_TRUE(r) << feature_error_fmt(r.error());
  ASSERT_EQ(r->size(), 2u);
  double volume = 0;
  for (const ShapeResult& part : *r) {
    volume += occt::shape_volume(part.shape);
    int cut_faces = 0;
    for (const FaceOrigin& o : part.origins) {
      // The face made by the cut comes from no input face and so stays Unknown; each part must
      // have exactly one.
      cut_faces += o.kind == FaceOriginKind::Unknown;
      if (o.kind != FaceOriginKind::Unknown) {
        EXPECT_EQ(o.kind, FaceOriginKind::Face);
        EXPECT_EQ(o.operand, 0);
      }
    }
    EXPECT_EQ(cut_faces, 1);
  }
  EXPECT_NEAR(volume, 6000, 1e-6);
}

TEST(Split, PlaneThatMissesAndTwoSolidBodies) {
  ShapeHandle b = box(10, 20, 30);
  const double miss[9] = {0, 0, 100, 0, 0, 1, 1, 0, 0};
  const auto r = feature_split_by_plane(b, miss);
  ASSERT_FALSE(r);
  EXPECT_EQ(feature_error_fmt(r.error()), "špatné zadání: rovina těleso neprotíná");

  ShapeHandle other = box(10, 20, 30, 50, 0, 0);
  ShapeHandle both = occt::fixtures::compound(b, other);
  // The plane x = 5 halves the first box and misses the second, which starts at x = 50 and comes
  // through whole: 2 + 1 parts.
  const double through_first[9] = {5, 0, 0, 1, 0, 0, 0, 1, 0};
  const auto three = feature_split_by_plane(both, through_first);
  ASSERT_TRUE(three) << feature_error_fmt(three.error());
  EXPECT_EQ(three->size(), 3u);
}

TEST(Split, ByTool) {
  ShapeHandle b = box(10, 10, 10);
  ShapeHandle bar = box(4, 4, 20, 3, 3, -5);
  // The bar runs from z = -5 to 15, right through the cube, and separates a 4 by 4 core from the
  // ring around it. Face ids start at 1, so 0 names no single face.
  const auto r = feature_split_by_tool(b, bar, 0);
  ASSERT_TRUE(r) << feature_error_fmt(r.error());
  EXPECT_EQ(r->size(), 2u);
  ShapeHandle far = box(1, 1, 1, 50, 50, 50);
  const auto none = feature_split_by_tool(b, far, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(feature_error_fmt(none.error()), "špatné zadání: nástroj těleso nerozděluje");
  // The bar has faces 1 to 6, so 7 is the first id past the end. The prefix shows that a kernel
  // wrapper refuses it, not an argument check.
  const auto bad_face = feature_split_by_tool(b, bar, 7);
  ASSERT_FALSE(bad_face);
  EXPECT_EQ(feature_error_fmt(bad_face.error()), "jadro: plocha neexistuje");
}

} // namespace
} // namespace kovra::features
