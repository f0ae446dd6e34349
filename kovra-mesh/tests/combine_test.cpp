/*
 * Builds small solids with known sizes, passes them through the piece, placement, section and
 * region operations, and compares volumes, bounds and Czech messages with values worked out by
 * hand. Bodies come either from the shape helpers or, where several shells or inverted ones are
 * needed, from triangle soups that soup_body() turns into one body. Results that should be exact
 * are compared exactly; those that pass through trigonometry or a boolean get a tolerance. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kovra-mesh/src/combine.hpp"
#include "kovra-mesh/tests/shapes.hpp"

namespace kovra::mesh {
namespace {

using testing::box;
using testing::box_soup;
using testing::cube;
using testing::inverted;
using testing::join;

// Calls value() unchecked, so a soup that makes no body ends the test here and not at a later,
// less telling check.
MeshBody soup_body(const testing::Soup& s) {
  return mesh_body_from_points(s).value();
}

TEST(MeshComponents, TwoCubesLargestFirst) {
  auto b = soup_body(join(box_soup({0, 0, 0}, {10, 10, 10}), box_soup({30, 0, 0}, {50, 20, 20})));
  EXPECT_EQ(mesh_piece_count(b), 2u);
  auto components = mesh_pieces(b);
  ASSERT_EQ(components.size(), 2u);
  // The 20 mm cube (8000) went in second and must come out first, ahead of the 10 mm one (1000).
  EXPECT_DOUBLE_EQ(mesh_volume(components[0]), 8000.0);
  auto st = mesh_piece_stats(b);
  ASSERT_EQ(st.pieces.size(), 2u);
  EXPECT_EQ(st.pieces[0].min, (Vec3{30, 0, 0}));
  EXPECT_EQ(st.pieces[1].triangles, 12u);
  EXPECT_DOUBLE_EQ(st.total_volume, 9000.0);
  EXPECT_EQ(check_mesh_pieces(st, 1), "model má 2 samostatných kusů, očekáváno 1");
  EXPECT_EQ(check_mesh_pieces(st, 2), std::nullopt);
}

TEST(MeshComponents, EmptyAndTinyMeshComponents) {
  MeshBody empty = mesh_boolean(cube(1), cube(1), 1).value();
  EXPECT_EQ(mesh_piece_count(empty), 0u);
  auto st = mesh_piece_stats(empty);
  EXPECT_TRUE(st.pieces.empty());
  // The total over no pieces is expected to be -0.0. Only the sign bit shows that, since -0.0 and
  // 0.0 compare equal.
  EXPECT_TRUE(std::signbit(st.total_volume));
  EXPECT_EQ(check_mesh_pieces(st, 1), "model je prázdný");

  PieceStats tiny{{PieceRecord{{}, {}, 0.005, 12}}, 0.005};
  EXPECT_EQ(check_mesh_pieces(tiny, 1), "1 drobných kusů (objem pod 0.01 mm3)");
  // The limit itself is not tiny: 0.01 passes, and so does NaN, for which a "less than" test is
  // false.
  PieceStats edge{{PieceRecord{{}, {}, 0.01, 12}, PieceRecord{{}, {}, NAN, 12}}, 0.01};
  EXPECT_EQ(check_mesh_pieces(edge, 2), std::nullopt);
  // Both complaints arise at once, and the text joins them with a semicolon, the piece count
  // first.
  PieceStats three{
      {PieceRecord{{}, {}, 5, 12}, PieceRecord{{}, {}, 0.001, 12}, PieceRecord{{}, {}, 0.002, 12}}, 5};
  EXPECT_EQ(check_mesh_pieces(three, 1),
            "model má 3 samostatných kusů, očekáváno 1; 2 drobných kusů (objem pod 0.01 mm3)");
}

TEST(SplitSolids, VoidsStayWithTheSolidThatHoldsThem) {
  // A 10 mm box with a 6 mm void. The inverted inner shell counts as negative volume: 1000 - 216 =
  // 784.
  auto hollow = [](double x) {
    return join(box_soup({x, 0, 0}, {x + 10, 10, 10}), inverted(box_soup({x + 2, 2, 2}, {x + 8, 8, 8})));
  };
  auto one = soup_body(hollow(0));
  // Counting pieces counts shells, so the void is one of the two; splitting into solids gives one
  // body.
  EXPECT_EQ(mesh_piece_count(one), 2u);
  auto split = mesh_split_solids(one);
  ASSERT_EQ(split.size(), 1u);
  EXPECT_DOUBLE_EQ(mesh_volume(split[0]), 1000.0 - 216.0);

  // The second hollow cube is larger, so it is listed first; each void still finds its own box.
  auto big = join(box_soup({20, 0, 0}, {40, 20, 20}), inverted(box_soup({22, 2, 2}, {38, 18, 18})));
  auto two = soup_body(join(hollow(0), big));
  auto parts = mesh_split_solids(two);
  ASSERT_EQ(parts.size(), 2u);
  // Swapped voids would show here: 8000 - 216 and 1000 - 4096 instead of 3904 and 784.
  EXPECT_DOUBLE_EQ(mesh_volume(parts[0]), 8000.0 - 4096.0);
  EXPECT_DOUBLE_EQ(mesh_volume(parts[1]), 1000.0 - 216.0);

  // A void outside every box joins the first solid.
  auto stray = soup_body(join(join(box_soup({0, 0, 0}, {10, 10, 10}), box_soup({20, 0, 0}, {23, 3, 3})),
                              inverted(box_soup({50, 0, 0}, {51, 1, 1}))));
  auto s = mesh_split_solids(stray);
  ASSERT_EQ(s.size(), 2u);
  // The 1 mm void is taken from the larger box, 1000 - 1, although it lies nearer the small one,
  // which keeps its 27.
  EXPECT_DOUBLE_EQ(mesh_volume(s[0]), 999.0);
  EXPECT_DOUBLE_EQ(mesh_volume(s[1]), 27.0);

  // Only voids: the body comes back as it was.
  auto voids =
      soup_body(join(inverted(box_soup({0, 0, 0}, {1, 1, 1})), inverted(box_soup({5, 0, 0}, {6, 1, 1}))));
  auto v = mesh_split_solids(voids);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_DOUBLE_EQ(mesh_volume(v[0]), -2.0);
}

TEST(PlaneFrame, MapsThePlaneToZZero) {
  auto m = world_to_plane_matrix({{0, 0, 5}, {0, 0, 1}});
  // Elements 0, 3 and 6 form the row that gives the new x, and 1, 4 and 7 the one for y. For (1,
  // 2, 5) they give -2 and 1, and the height 5 becomes 0.
  EXPECT_EQ((Vec3{m[0], m[3], m[6]}), (Vec3{0, -1, 0}));
  EXPECT_EQ((Vec3{m[1], m[4], m[7]}), (Vec3{1, 0, 0}));
  EXPECT_EQ(apply_transform(m, {1, 2, 5}), (Vec3{-2, 1, 0}));
}

TEST(Rotation, RightHandedAboutAFixedCentre) {
  // The axis has length 2, so its length must not scale the result. The point lies at (1, 0, 0)
  // from the centre and turns to (0, 1, 0), which is (1, 2, 0); a left-handed turn would give (1,
  // 0, 0).
  auto r = rotation_about_axis({1, 1, 0}, {0, 0, 2}, 90);
  ASSERT_TRUE(r);
  auto p = apply_transform(*r, {2, 1, 0});
  EXPECT_NEAR(p[0], 1, 1e-12);
  EXPECT_NEAR(p[1], 2, 1e-12);
  EXPECT_EQ(rotation_about_axis({0, 0, 0}, {0, 0, 0}, 90).error(), "otočení: osa otáčení má nulovou délku");
}

TEST(Stick, FacesEndUpFacingEachOther) {
  // Equal normals: the moving body turns by 180 degrees.
  auto same = stick_transform({{0, 0, 0}, {0, 0, 1}}, {{0, 0, 10}, {0, 0, 1}}, 0);
  ASSERT_TRUE(same);
  auto n = apply_transform(*same, {0, 0, 1});
  auto o = apply_transform(*same, {0, 0, 0});
  // Subtracting the moved origin leaves only the turn of the normal. Equal normals have a zero
  // cross product, which names no axis for the half turn, so this case needs its own check.
  EXPECT_NEAR(n[2] - o[2], -1, 1e-12);
  EXPECT_NEAR(o[2], 10, 1e-12);
  // Opposite normals: only a translation, leaving the face 0.5 inside the target plane.
  auto opposite = stick_transform({{1, 2, 3}, {0, 0, 1}}, {{5, 5, 10}, {0, 0, -1}}, 0.5);
  ASSERT_TRUE(opposite);
  // The first nine elements hold the turn and the last three the shift. The turn must be the
  // identity to the last bit, not merely close to it.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ((*opposite)[k], kIdentity12[k]);
  }
  // The body moves along the normal only: x and y stay 1 and 2 and do not go to the target's 5 and
  // 5. The target normal points down, so 0.5 inside is 10 + 0.5.
  EXPECT_EQ(apply_transform(*opposite, {1, 2, 3}), (Vec3{1, 2, 10.5}));
  // Perpendicular normals: the moving normal is turned onto the reversed target normal.
  auto quarter = stick_transform({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 5}, {0, 0, 1}}, 0);
  ASSERT_TRUE(quarter);
  auto q = apply_transform(*quarter, {1, 0, 0});
  auto q0 = apply_transform(*quarter, {0, 0, 0});
  EXPECT_NEAR(q[2] - q0[2], -1, 1e-12);
  EXPECT_NEAR(q0[2], 5, 1e-12);
}

TEST(Section, CentroidAndExtent) {
  auto b = cube(10, {-5, -5, -5});
  auto c = mesh_section_centroid(mesh_translate(b, {3, 4, 0}), {{0, 0, 0}, {0, 0, 1}});
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 3, 1e-12);
  EXPECT_NEAR((*c)[1], 4, 1e-12);
  EXPECT_FALSE(mesh_section_centroid(b, {{0, 0, 50}, {0, 0, 1}}));
  auto e = mesh_extent_along(b, {{0, 0, 0}, {0, 0, 1}});
  ASSERT_TRUE(e);
  // The extent is a pair of signed distances from the plane, lowest first.
  EXPECT_EQ(*e, (std::pair<double, double>{-5, 5}));
  // A hole subtracts from the section.
  auto ring = mesh_difference(cube(10), testing::box({2, 2, -1}, {4, 4, 11})).value();
  auto rc = mesh_section_centroid(ring, {{0, 0, 5}, {0, 0, 1}});
  ASSERT_TRUE(rc);
  // Area times centroid: 100 · 5 for the square less 4 · 3 for the hole, over the remaining area
  // of 96, about 5.083.
  EXPECT_NEAR((*rc)[0], (500.0 - 12.0) / 96.0, 1e-12);
  EXPECT_NEAR((*rc)[2], 5.0, 1e-12);
}

TEST(RegionMove, WarpRefusesOvertakenVertices) {
  // The top face lies 1 mm beyond the plane: moving back by 2 would carry it across.
  auto b = cube(10);
  MeshPlane plane{{0, 0, 9}, {0, 0, 1}};
  auto r = mesh_move_region_warp(b, plane, -2);
  ASSERT_FALSE(r);
  EXPECT_EQ(mesh_error_fmt(r.error()), "v odstraňované oblasti leží 4 vrcholu");
  auto up = mesh_move_region_warp(b, plane, 2);
  ASSERT_TRUE(up);
  EXPECT_EQ(mesh_bounding_box(*up)->max[2], 12.0);
  // Moving the top from 10 to 12 stretches the side walls with it: 10 · 10 · 12.
  EXPECT_DOUBLE_EQ(mesh_volume(*up), 1200.0);
}

TEST(RegionMove, BooleanMoveStretchesAndShrinks) {
  auto b = cube(10);
  MeshPlane plane{{0, 0, 5}, {0, 0, 1}};
  auto longer = mesh_move_region_boolean(b, plane, 3);
  ASSERT_TRUE(longer) << mesh_error_fmt(longer.error());
  EXPECT_NEAR(mesh_bounding_box(*longer)->max[2], 13.0, 1e-12);
  EXPECT_NEAR(mesh_volume(*longer), 1300.0, 1e-6);
  // The stretched body must be joined into one shell, not left as parts that merely touch.
  EXPECT_EQ(mesh_piece_count(*longer), 1u);
  auto shorter = mesh_move_region_boolean(b, plane, -3);
  ASSERT_TRUE(shorter) << mesh_error_fmt(shorter.error());
  EXPECT_NEAR(mesh_bounding_box(*shorter)->max[2], 7.0, 1e-12);
  EXPECT_NEAR(mesh_volume(*shorter), 700.0, 1e-6);
  // A distance of zero adds and removes nothing, and must still succeed with the whole body.
  auto same = mesh_move_region_boolean(b, plane, 0);
  ASSERT_TRUE(same);
  EXPECT_NEAR(mesh_volume(*same), 1000.0, 1e-6);
}

TEST(RegionMove, PlaneThroughARingOfVertices) {
  // The equator ring of this sphere lies exactly in the plane.
  auto s = testing::sphere(5, 24, 12);
  MeshPlane plane{{0, 0, 0}, {0, 0, 1}};
  auto c = mesh_section_centroid(s, plane);
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 0, 1e-12);
  // Area of the regular 24-sided polygon of radius 5 that the plane cuts, about 77.65. Stretching
  // by 2 inserts a prism over it, so about 155.3 is added; the area of a true circle would be too
  // large.
  double ring = 0.5 * 24 * 25 * std::sin(2 * M_PI / 24);
  auto longer = mesh_move_region_boolean(s, plane, 2);
  ASSERT_TRUE(longer) << mesh_error_fmt(longer.error());
  EXPECT_NEAR(mesh_volume(*longer), mesh_volume(s) + 2 * ring, 1e-6);
}

TEST(RegionRotate, TurnsThePartBeyondThePlane) {
  auto b = box({0, 0, 0}, {10, 4, 10});
  MeshPlane plane{{0, 0, 5}, {0, 0, 1}};
  auto none = mesh_rotate_region(b, plane, {5, 2, 5}, 0);
  ASSERT_TRUE(none) << mesh_error_fmt(none.error());
  EXPECT_NEAR(mesh_volume(*none), 400.0, 1e-6);
  auto turned = mesh_rotate_region(b, plane, {5, 2, 5}, 90);
  ASSERT_TRUE(turned) << mesh_error_fmt(turned.error());
  EXPECT_NEAR(mesh_volume(*turned), 400.0, 1e-6);
  auto bb = mesh_bounding_box(*turned);
  // The upper half reaches 5 mm either side of x = 5. Turned by 90 degrees about the centre, that
  // reach lies along y, from 2 - 5 = -3 to 7.
  EXPECT_NEAR(bb->min[1], -3.0, 1e-9);
  // A zero normal gives neither a side to turn nor an axis, so the call must fail.
  EXPECT_FALSE(mesh_rotate_region(b, {{0, 0, 5}, {0, 0, 0}}, {5, 2, 5}, 90));
}

TEST(SplitBy, InsideAndOutside) {
  auto r = mesh_split_by(cube(10), cube(10, {5, 5, 5}));
  ASSERT_TRUE(r);
  // The cubes overlap in a 5 mm cube, 125, which comes first; the rest, 1000 - 125, comes second.
  EXPECT_NEAR(mesh_volume(r->first), 125, 1e-9);
  EXPECT_NEAR(mesh_volume(r->second), 875, 1e-9);
}

TEST(LinearPattern, CopiesAlongTheStep) {
  auto b = cube(10);
  // The count includes the original, so 0 and 1 both give the body alone.
  for (std::uint64_t n : {0u, 1u}) {
    auto r = mesh_linear_pattern(b, {20, 0, 0}, n);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(mesh_volume(*r), 1000.0);
  }
  auto three = mesh_linear_pattern(b, {20, 0, 0}, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(mesh_piece_count(*three), 3u);
  EXPECT_DOUBLE_EQ(mesh_volume(*three), 3000.0);
  auto overlapping = mesh_linear_pattern(b, {5, 0, 0}, 3);
  ASSERT_TRUE(overlapping);
  // Copies at 0, 5 and 10 cover a bar 20 mm long, 20 · 100. Adding the volumes without a union
  // would give 3000.
  EXPECT_NEAR(mesh_volume(*overlapping), 2000.0, 1e-9);
  // One copy over the limit is refused, not cut down to the limit.
  EXPECT_FALSE(mesh_linear_pattern(b, {20, 0, 0}, kMaxPatternCopies + 1));
}

} // namespace
} // namespace kovra::mesh
