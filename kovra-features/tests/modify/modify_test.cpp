/*
 * Runs the body-changing feature functions on simple OCCT solids, mostly a 10 × 10 × 10 cube, and
 * compares the result with a volume worked out by hand. Each test builds its own shapes, looks up
 * face ids by geometry with the helpers below, and passes those ids to the function under test.
 * Refusals are compared by their exact Czech text, so rewording a message breaks tests here. Many
 * tests also read the origins list, which ties faces of the result back to an operand and a face
 * id of the input.
 */
#include "kovra-features/src/modify/modify.hpp"

#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kovra::features {
namespace {

using occt::Vec3;

ShapeHandle box(double dx, double dy, double dz) {
  // EXPECT_TRUE does not stop the test, so a failed build is recorded here and the caller then
  // gets a null handle.
  auto result = occt::shape_make_box(dx, dy, dz);
  EXPECT_TRUE(result);
  return result ? std::move(*result) : nullptr;
}

std::int32_t face_with_normal(ShapeRef shape, const Vec3& normal) {
  // Face ids run from 1 to the face count, which leaves 0 free to mean that no face was found.
  for (std::int32_t id = 1; id <= occt::shape_face_count(shape); ++id) {
    const auto info = occt::shape_face_info(shape, id);
    if (info && std::holds_alternative<occt::PlaneFaceInfo>(*info)) {
      const Vec3& n = std::get<occt::PlaneFaceInfo>(*info).normal;
      // The three component differences are summed, so the wanted normal must have unit length and
      // the right sign: {0, 0, 1} finds the top of a box and {0, 0, -1} its bottom. The first
      // match wins.
      if (std::fabs(n[0] - normal[0]) + std::fabs(n[1] - normal[1]) + std::fabs(n[2] - normal[2]) < 1e-9) {
        return id;
      }
    }
  }
  return 0;
}

// Success gives an empty string. Comparing with a message by EXPECT_EQ therefore also fails when
// the call unexpectedly succeeds, while EXPECT_NE passes on success as well as on a different
// error.
template <class T> std::string error_of(const FeatureResult<T>& r) {
  return r ? std::string() : r.error().text;
}

constexpr Vec3 kUp{0, 0, 1};

TEST(FeatureMirror, UnitNormalAndZeroNormal) {
  const ShapeHandle cube = box(10, 10, 10);
  EXPECT_EQ(error_of(feature_mirror(cube, {{0, 0, 0}, {0, 0, 0}})), "nulový směr");
  // The normal has length 5, so the direction need not be a unit vector. Mirroring in z = 0 moves
  // the cube from 0 … 10 to -10 … 0, which the z entries 2 and 5 of the bounding box confirm.
  const auto mirrored = feature_mirror(cube, {{0, 0, 0}, {0, 0, 5}});
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->origins.size(), 6U);
  const std::vector<double> bbox = occt::shape_bounding_box_tight(mirrored->shape);
  EXPECT_NEAR(bbox[2], -10, 1e-6);
  EXPECT_NEAR(bbox[5], 0, 1e-6);
}

TEST(FeatureThicken, ChecksComeFirst) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  // Both arguments are bad here, no faces and zero thickness; the message shows that the face list
  // is checked first.
  EXPECT_EQ(error_of(feature_thicken(cube, {}, 0, false)), "nejsou vybrané plochy");
  // A thickness this close to zero counts as zero, whatever its sign.
  EXPECT_EQ(error_of(feature_thicken(cube, top, -1e-10, false)), "tloušťka nesmí být nulová");
  const auto slab = feature_thicken(cube, top, 3, false);
  ASSERT_TRUE(slab);
  // The result is the slab alone, 10 · 10 · 3 = 300, without the cube it was taken from.
  EXPECT_NEAR(occt::shape_volume(slab->shape), 300, 1e-6);
}

TEST(FeatureScale, FactorsMustBePositive) {
  const ShapeHandle cube = box(10, 10, 10);
  // One factor at the limit is enough to refuse the scale, and the limit 1e-9 itself is still
  // refused.
  EXPECT_EQ(error_of(feature_scale(cube, {0, 0, 0}, {1, 1, 1e-9})), "faktor měřítka musí být kladný");
  const auto thin = feature_scale(cube, {0, 0, 0}, {1, 1, 1.1e-9});
  // Just above the limit the factor check passes. Whether a body this thin can be built is left
  // open, so only this one message is excluded.
  EXPECT_NE(error_of(thin), "faktor měřítka musí být kladný");
  const auto doubled = feature_scale(cube, {0, 0, 0}, {2, 2, 2});
  ASSERT_TRUE(doubled);
  EXPECT_NEAR(occt::shape_volume(doubled->shape), 8000, 1e-6);
}

TEST(FeatureDraft, OneSideGivesTheAnalyticVolume) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t side[] = {face_with_normal(cube, {1, 0, 0})};
  // The nine numbers are a point on the plane, its normal and a direction lying in it.
  const Plane9 plane{0, 0, 0, 0, 0, 1, 1, 0, 0};
  // The tilt about the bottom edge adds or removes a triangular prism: legs 10 and 10 · tan 5°,
  // depth 10, about 43.74. The test takes the absolute difference, so it does not fix which way a
  // positive angle leans.
  const double wedge = 0.5 * 10 * 10 * std::tan(5 * std::numbers::pi / 180) * 10;
  const auto drafted = feature_draft(cube, side, plane, DraftOneSide{5});
  ASSERT_TRUE(drafted);
  EXPECT_NEAR(std::fabs(occt::shape_volume(drafted->shape) - 1000), wedge, 1e-6);
  // Every face keeps its name, the tilted one too.
  std::vector<std::int32_t> sources;
  for (const FaceOrigin& o : drafted->origins) {
    EXPECT_EQ(o.kind, FaceOriginKind::Face);
    sources.push_back(o.source);
  }
  // Only the set of names matters, not the order in which the result lists its faces.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  // A fixed plane that meets none of the faces would swing them about a line off the part.
  for (const double z : {-1.0, 10.5}) {
    EXPECT_EQ(error_of(feature_draft(cube, side, {0, 0, z, 0, 0, 1, 1, 0, 0}, DraftOneSide{5})),
              "vybrané plochy neprotíná pevná rovina")
        << z;
  }
  // A plane through the top edge of the side, z = 10, still touches the face and is accepted,
  // unlike z = 10.5 above.
  EXPECT_TRUE(feature_draft(cube, side, {0, 0, 10, 0, 0, 1, 1, 0, 0}, DraftOneSide{5}));

  // The limit is exclusive and applies to both signs.
  for (const double angle : {89.0, -89.0}) {
    EXPECT_EQ(error_of(feature_draft(cube, side, plane, DraftOneSide{angle})),
              "úhel úklonu musí být menší než 89 stupňů");
  }
  // 88.9° passes the angle check, but so steep a draft of a 10 mm cube may still fail for another
  // reason, so success is not required.
  EXPECT_NE(error_of(feature_draft(cube, side, plane, DraftOneSide{88.9})),
            "úhel úklonu musí být menší než 89 stupňů");
  EXPECT_EQ(error_of(feature_draft(cube, {}, plane, DraftOneSide{5})), "nejsou vybrané plochy");
  EXPECT_EQ(error_of(feature_draft(cube, side, {0, 0, 0, 0, 0, 0, 1, 0, 0}, DraftOneSide{5})), "nulový směr");
}

TEST(FeatureDraft, TwoSidesDraftEachPartAndNameTheInputFaces) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t side[] = {face_with_normal(cube, {1, 0, 0})};
  const Plane9 middle{0, 0, 5, 0, 0, 1, 1, 0, 0};
  const double t5 = std::tan(5 * std::numbers::pi / 180);
  const double t3 = std::tan(3 * std::numbers::pi / 180);
  const auto both = feature_draft(cube, side, middle, DraftTwoSides{5, 3});
  ASSERT_TRUE(both);
  // The body is drafted in two parts, above and below the plane, and these must come back joined
  // into one solid.
  EXPECT_EQ(occt::shape_solid_count(both->shape), 1);
  // Each half tilts about the middle plane: a wedge of height 5 on each side.
  EXPECT_NEAR(std::fabs(occt::shape_volume(both->shape) - 1000), 0.5 * 5 * 5 * 10 * (t5 + t3), 1e-6);
  // Both tilted halves of the side keep its name; the other faces keep theirs.
  std::vector<std::int32_t> sources;
  for (const FaceOrigin& o : both->origins) {
    EXPECT_EQ(o.kind, FaceOriginKind::Face);
    EXPECT_EQ(o.operand, 0);
    sources.push_back(o.source);
  }
  std::sort(sources.begin(), sources.end());
  std::vector<std::int32_t> expected{1, 2, 3, 4, 5, 6};
  // Value k sits at index k - 1, so inserting at begin() + k puts the second copy right after the
  // first and the list stays sorted. For side 2 it becomes 1, 2, 2, 3, 4, 5, 6.
  expected.insert(expected.begin() + side[0], side[0]);
  EXPECT_EQ(sources, expected);

  // angle2 of 0 leaves the lower part as it was.
  const auto upper_only = feature_draft(cube, side, middle, DraftTwoSides{5, 0});
  ASSERT_TRUE(upper_only);
  EXPECT_NEAR(std::fabs(occt::shape_volume(upper_only->shape) - 1000), 0.5 * 5 * 5 * 10 * t5, 1e-6);

  // The plane misses the solid.
  const Plane9 above{0, 0, 50, 0, 0, 1, 1, 0, 0};
  // Unlike the one-sided draft above, no particular message is required here.
  EXPECT_FALSE(feature_draft(cube, side, above, DraftTwoSides{5, 3}));
  // Both angles 0: the parts are fused back as they were.
  const auto unchanged = feature_draft(cube, side, middle, DraftTwoSides{0, 0});
  ASSERT_TRUE(unchanged) << error_of(unchanged);
  EXPECT_NEAR(occt::shape_volume(unchanged->shape), 1000, 1e-6);
}

TEST(FeatureOffsetFaces, ChecksAndResult) {
  const ShapeHandle cube = box(10, 10, 10);
  // Empty face list and zero distance together: the face list is reported first.
  EXPECT_EQ(error_of(feature_offset_faces(cube, {}, 0)), "nejsou vybrané plochy");
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  // A distance of 5e-10 is treated as no offset at all.
  EXPECT_EQ(error_of(feature_offset_faces(cube, top, 5e-10)), "nulové odsazení");
  const auto taller = feature_offset_faces(cube, top, 5);
  ASSERT_TRUE(taller);
  // The top moves from z = 10 to z = 15, so the volume is 10 · 10 · 15 and the sides stretch
  // without adding new kinds of origin.
  EXPECT_NEAR(occt::shape_volume(taller->shape), 1500, 1e-6);
  for (const FaceOrigin& o : taller->origins) {
    EXPECT_EQ(o.kind, FaceOriginKind::Face);
  }
}

TEST(FeatureSplitFace, ByEveryToolKind) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  // The plane x = 5 cuts the top in two, giving 7 faces. Its point lies far off the cube at y =
  // -100, which must not matter because the plane is unbounded.
  const auto by_plane = feature_split_face(cube, top, SplitToolPlane{{5, -100, 0, 1, 0, 0, 0, 1, 0}});
  ASSERT_TRUE(by_plane) << error_of(by_plane);
  EXPECT_EQ(by_plane->origins.size(), 7U);

  const std::vector<std::vector<Vec3>> lines{{{0, 5, 10}, {10, 5, 10}}};
  // The line lies on the top face at y = 5 and is carried along the given direction, whose length
  // 3 shows that it need not be a unit vector.
  const auto by_lines = feature_split_face(cube, top, SplitToolLines{lines, {0, 0, 3}});
  ASSERT_TRUE(by_lines) << error_of(by_lines);
  EXPECT_EQ(by_lines->origins.size(), 7U);

  // Corner and sizes: the box spans 3 … 7 in x and y and -5 … 15 in z, so it passes right through
  // the top and its outline lies wholly inside that face.
  const double inner_box[] = {3, 3, -5, 4, 4, 20};
  auto other = occt::shape_make_primitive(0, inner_box);
  ASSERT_TRUE(other);
  const auto by_body = feature_split_face(cube, top, SplitToolBody{*other});
  ASSERT_TRUE(by_body) << error_of(by_body);
  EXPECT_GT(by_body->origins.size(), 6U);

  EXPECT_EQ(error_of(feature_split_face(cube, {}, SplitToolPlane{})), "nejsou vybrané plochy");
  EXPECT_EQ(error_of(feature_split_face(cube, top, SplitToolPlane{{0, 0, 0, 0, 0, 0, 1, 0, 0}})),
            "nulový směr");
  EXPECT_EQ(error_of(feature_split_face(cube, top, SplitToolLines{lines, {0, 0, 0}})), "nulový směr");
  // The plane x = 50 is valid but misses the cube; a split that changes nothing is an error, not
  // an unchanged body.
  EXPECT_EQ(error_of(feature_split_face(cube, top, SplitToolPlane{{50, 0, 0, 1, 0, 0, 0, 1, 0}})),
            "nástroj vybrané plochy neprotíná");
}

TEST(ShellBody, CubesAndTheirWalls) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  struct Case {
    bool open;
    ShellThickness thickness;
    double volume;
  };
  // Worked volumes: open and 2 inside leaves 1000 - 6 · 6 · 8 = 712, closed leaves 1000 - 6³ =
  // 784. Open with 1 each way is 12 · 12 · 11 - 8 · 8 · 9 = 1008. Closed and 3 outside is 16³ -
  // 1000 = 3096.
  const Case cases[] = {
      {true, ShellInside{2}, 712},
      {false, ShellInside{2}, 784},
      // The opening stays in the plane of the removed face: 12 × 12 × 11 outside, 8 × 8 × 9 inside.
      {true, ShellBoth{1, 1}, 1008},
      {false, ShellOutside{3}, 3096},
      {true, ShellOutside{3}, 16 * 16 * 13 - 1000},
  };
  for (const Case& c : cases) {
    // An empty span removes no face and so gives a closed hollow.
    const auto shell =
        shell_body(cube, c.open ? std::span<const std::int32_t>(top) : std::span<const std::int32_t>(),
                   c.thickness, false);
    ASSERT_TRUE(shell) << c.volume << ": " << error_of(shell);
    EXPECT_NEAR(occt::shape_volume(shell->shape), c.volume, 1e-6 * c.volume);
  }
}

TEST(ShellBody, BothWaysWithTheTopRemovedNamesBoxFaces) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  const auto shell = shell_body(cube, top, ShellBoth{1, 1}, false);
  ASSERT_TRUE(shell);
  int named = 0;
  for (const FaceOrigin& o : shell->origins) {
    if (o.kind == FaceOriginKind::Face) {
      EXPECT_GE(o.source, 1);
      EXPECT_LE(o.source, 6);
      ++named;
    }
  }
  // With the top gone five cube faces remain, and each gives an outer and an inner wall, hence at
  // least 10 named faces. The rim is not counted on.
  EXPECT_GE(named, 10);
}

TEST(ShellBody, RefusesBadThickness) {
  const ShapeHandle cube = box(10, 10, 10);
  // NaN needs its own case because it compares false with every number, so a plain test for a
  // value at or below zero would let it through.
  for (const ShellThickness& t : {ShellThickness{ShellBoth{0, 0}}, ShellThickness{ShellOutside{-1}},
                                  ShellThickness{ShellInside{std::nan("")}}}) {
    EXPECT_EQ(error_of(shell_body(cube, {}, t, false)), "tloušťka stěny musí být kladná");
  }
}

TEST(ShellBody, VolumeBoundAcceptsThickWallsAndRefusesInsideOutResults) {
  // The last argument is a callable giving the volume of the closed hollow, or nothing when there
  // is none to compare with.
  const auto none = [] { return std::optional<double>(); };
  const auto hollow = [] { return std::optional<double>(3096); };
  // A 10 mm cube with a 3 mm outward wall and sharp joins: 3096 mm³ is above 3·600·1.6.
  EXPECT_TRUE(shell_volume_plausible(3096, 1000, 600, 0, 3, hollow));
  // The same volume without the closed hollow to compare with is refused.
  EXPECT_FALSE(shell_volume_plausible(3096, 1000, 600, 0, 3, none));
  // The whole outer offset (the shell turned inside out) holds more than the hollow.
  EXPECT_FALSE(shell_volume_plausible(4096, 1000, 600, 0, 3, hollow));
  // Without an outward wall the shell must be smaller than the body.
  EXPECT_FALSE(shell_volume_plausible(1000, 1000, 600, 2, 0, none));
  // An inward wall must leave a volume strictly between zero and that of the body: 712 passes,
  // while 1000 and 0 are refused.
  EXPECT_TRUE(shell_volume_plausible(712, 1000, 600, 2, 0, none));
  EXPECT_FALSE(shell_volume_plausible(0, 1000, 600, 2, 0, none));
}

TEST(FacesLists, NotListedAndFromListed) {
  const std::int32_t ids[] = {2, 4};
  // The complement is taken within 1 … 5, the given face count, in ascending order.
  EXPECT_EQ(feature_faces_not_listed(ids, 5), (std::vector<std::int32_t>{1, 3, 5}));
  const std::vector<FaceOrigin> origins{{FaceOriginKind::Face, 0, 4},
                                        {FaceOriginKind::Face, 1, 2},
                                        {FaceOriginKind::Edge, 0, 2},
                                        {FaceOriginKind::Face, 0, 2},
                                        {FaceOriginKind::Face, 0, 3}};
  // The answer holds 1-based positions in origins. Entry 1 comes from face 4 and entry 4 from face
  // 2; entry 2 belongs to operand 1, entry 3 is an edge, and entry 5 names face 3, which is not
  // listed.
  EXPECT_EQ(feature_faces_from_listed(origins, ids), (std::vector<std::int32_t>{1, 4}));
}

TEST(ReplaceFace, TopFaceOntoPlanes) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  struct Case {
    double z;
    double volume;
  };
  // One plane above the top makes the body grow, the other below it cuts the body down.
  for (const Case& c : {Case{15, 1500}, Case{7, 700}}) {
    const auto replaced = shape_replace_face(cube, top, SplitToolPlane{{0, 0, c.z, 0, 0, 1, 1, 0, 0}});
    ASSERT_TRUE(replaced) << error_of(replaced);
    EXPECT_NEAR(occt::shape_volume(replaced->shape), c.volume, 1e-6);
    EXPECT_EQ(occt::shape_solid_count(replaced->shape), 1);
    for (const FaceOrigin& o : replaced->origins) {
      if (o.kind == FaceOriginKind::Face) {
        EXPECT_EQ(o.operand, 0);
        EXPECT_LE(o.source, 6);
      }
    }
  }
  // A slightly tilted plane gives a slanted top.
  const auto slanted = shape_replace_face(cube, top, SplitToolPlane{{5, 5, 12, 0.1, 0, 1, 1, 0, -0.1}});
  ASSERT_TRUE(slanted) << error_of(slanted);
  // The height varies linearly and is 12 over the centre (5, 5) of the square base, so the mean
  // height is 12 and the volume 10 · 10 · 12.
  EXPECT_NEAR(occt::shape_volume(slanted->shape), 1200, 1e-6);
}

TEST(ReplaceFace, ReachesAFaceOfAnotherBody) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  const double far_box[] = {-5, -5, 40, 20, 20, 2};
  auto target = occt::shape_make_primitive(0, far_box);
  ASSERT_TRUE(target);
  // The target's underside is at z = 40 and faces down towards the cube. Its 20 × 20 outline
  // covers the cube's top, so the cube grows to 10 · 10 · 40 = 4000.
  const std::int32_t bottom = face_with_normal(*target, {0, 0, -1});
  const auto replaced = shape_replace_face(cube, top, SplitToolFace{*target, bottom});
  ASSERT_TRUE(replaced) << error_of(replaced);
  EXPECT_NEAR(occt::shape_volume(replaced->shape), 4000, 1e-6);
}

// A whole cylinder as the target: a box's top face taken down onto a cylinder of radius 8 lying
// across it (the body ends at the cylinder's lower side), and a block inside the bore of a tube
// taken up onto the bore. Truth: the area under a circular arc, a·√(R² − a²) + R²·asin(a / R)
// over −a … a.
TEST(ReplaceFace, OntoAWholeCylinderFromEitherSide) {
  const auto under_arc = [](double a, double r) {
    return a * std::sqrt(r * r - a * a) + r * r * std::asin(a / r);
  };
  const ShapeHandle cube = box(10, 10, 10);
  // A point on the axis, the axis direction, radius and length. The axis runs along x at y = 5, z
  // = 12, so the lowest line of the roller is at z = 4, inside the cube.
  const double across[] = {-5, 5, 12, 1, 0, 0, 8, 20};
  const ShapeHandle roller = std::move(*occt::shape_make_primitive(1, across));
  const double outer[] = {-10, 0, 0, 1, 0, 0, 20, 20};
  const double inner[] = {-10, 0, 0, 1, 0, 0, 10, 20};
  const ShapeHandle outside = std::move(*occt::shape_make_primitive(1, outer));
  const ShapeHandle bore = std::move(*occt::shape_make_primitive(1, inner));
  const ShapeHandle tube = std::move(*occt::shape_boolean(outside, bore, occt::kBooleanCut, false));
  const double block_numbers[] = {-3, -3, -3, 6, 6, 6};
  const ShapeHandle block = std::move(*occt::shape_make_primitive(0, block_numbers));
  // The tube has two cylindrical walls, radius 20 outside and 10 in the bore, so the wall is
  // chosen by its radius and not by the first cylinder found.
  const auto wall_of = [](ShapeRef body, double radius) {
    for (std::int32_t id = 1; id <= occt::shape_face_count(body); ++id) {
      const auto info = occt::shape_face_info(body, id);
      const auto* c = info ? std::get_if<occt::CylinderFaceInfo>(&*info) : nullptr;
      if (c != nullptr && std::fabs(c->radius - radius) < 1e-9) {
        return id;
      }
    }
    return 0;
  };
  struct Case {
    const char* what;
    ShapeRef body;
    ShapeRef target;
    double radius;
    double volume;
  };
  // The roller's underside is at 12 minus the arc height, so the section is 10 · 12 less the area
  // under the arc, about 45.57. The block starts 3 below the bore's axis, so its section is the
  // arc area plus 6 · 3, about 77.09.
  const Case cases[] = {
      {"from outside", cube, roller, 8, 10 * (10 * 12 - under_arc(5, 8))},
      {"from within the bore", block, tube, 10, 6 * (under_arc(3, 10) + 6 * 3)},
  };
  for (const Case& c : cases) {
    const std::int32_t top[] = {face_with_normal(c.body, kUp)};
    const auto replaced =
        shape_replace_face(c.body, top, SplitToolFace{c.target, wall_of(c.target, c.radius)});
    ASSERT_TRUE(replaced) << c.what << ": " << error_of(replaced);
    EXPECT_NEAR(occt::shape_volume(replaced->shape), c.volume, c.volume * 1e-6) << c.what;
    EXPECT_EQ(occt::shape_solid_count(replaced->shape), 1) << c.what;
  }
}

TEST(ReplaceFace, Refusals) {
  const ShapeHandle cube = box(10, 10, 10);
  const std::int32_t top[] = {face_with_normal(cube, kUp)};
  const std::int32_t top_and_side[] = {top[0], face_with_normal(cube, {1, 0, 0})};
  // A cube has six faces, so 42 names none of them.
  const std::int32_t missing[] = {42};
  const double cyl_numbers[] = {0, 0, 0, 0, 0, 1, 5, 10};
  auto cylinder = occt::shape_make_primitive(1, cyl_numbers);
  ASSERT_TRUE(cylinder);
  std::int32_t wall = 0;
  for (std::int32_t id = 1; id <= occt::shape_face_count(*cylinder); ++id) {
    if (std::holds_alternative<occt::CylinderFaceInfo>(*occt::shape_face_info(*cylinder, id))) {
      wall = id;
    }
  }
  const std::int32_t walls[] = {wall};
  const SplitToolPlane above{{0, 0, 15, 0, 0, 1, 1, 0, 0}};
  EXPECT_EQ(error_of(shape_replace_face(cube, {}, above)), "nejsou vybrané zdrojové plochy");
  EXPECT_EQ(error_of(shape_replace_face(cube, missing, above)), "plocha neexistuje");
  EXPECT_EQ(error_of(shape_replace_face(*cylinder, walls, above)), "nahradit jde zatím jen rovinnou plochu");
  EXPECT_EQ(error_of(shape_replace_face(cube, top_and_side, above)),
            "zdrojové plochy musí mít stejnou normálu");
  // The target plane x = 0 contains the z direction, so moving the top along its normal would
  // never bring it onto the plane.
  EXPECT_EQ(error_of(shape_replace_face(cube, top, SplitToolPlane{{0, 0, 15, 1, 0, 0, 0, 1, 0}})),
            "cíl je rovnoběžný se směrem plochy");
  EXPECT_EQ(error_of(shape_replace_face(cube, top, SplitToolPlane{{0, 0, 15, 0, 0, 0, 1, 0, 0}})),
            "nulový směr");
  EXPECT_EQ(error_of(shape_replace_face(cube, top, SplitToolBody{cube})), "cíl musí být rovina nebo plocha");
  // The plane lies below the cube's bottom, so taking the top down to it would leave no body.
  EXPECT_EQ(error_of(shape_replace_face(cube, top, SplitToolPlane{{0, 0, -3, 0, 0, 1, 1, 0, 0}})),
            "rovina těleso neprotíná");
}

TEST(FaceOriginsResolve, ReplacesOnlyWhatATableNames) {
  std::vector<FaceOrigin> origins{{FaceOriginKind::Face, 0, 2},
                                  {FaceOriginKind::Face, 1, 1},
                                  {FaceOriginKind::Face, 1, 3},
                                  {FaceOriginKind::Face, 2, 1},
                                  {FaceOriginKind::Edge, 0, 1}};
  const std::vector<FaceOrigin> first{{FaceOriginKind::Face, 0, 7}, {FaceOriginKind::Face, 0, 8}};
  const std::vector<FaceOrigin> second{{FaceOriginKind::Edge, 0, 4}};
  const std::optional<std::span<const FaceOrigin>> tables[] = {std::span<const FaceOrigin>(first),
                                                               std::span<const FaceOrigin>(second)};
  // The operand selects a table and the source is a 1-based row in it: operand 0, source 2 becomes
  // the second row of first. Entries stay as they are when the row is past the table's end (2),
  // when the operand has no table (3), or when they name an edge (4).
  face_origins_resolve(origins, tables);
  EXPECT_EQ(origins[0], (FaceOrigin{FaceOriginKind::Face, 0, 8}));
  EXPECT_EQ(origins[1], (FaceOrigin{FaceOriginKind::Edge, 0, 4}));
  EXPECT_EQ(origins[2], (FaceOrigin{FaceOriginKind::Face, 1, 3}));
  EXPECT_EQ(origins[3], (FaceOrigin{FaceOriginKind::Face, 2, 1}));
  EXPECT_EQ(origins[4], (FaceOrigin{FaceOriginKind::Edge, 0, 1}));
}

} // namespace
} // namespace kovra::features
