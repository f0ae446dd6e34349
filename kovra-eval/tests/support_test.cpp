// The shared point, transform and pattern-instance routines against hand-computed values, and
// the centre of real kernel boxes.

#include "kovra-eval/src/lib/support.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kovra-eval/tests/point_refs_fixture.hpp"

namespace kovra::eval {
namespace {

using test::expect_near3;

// Directions are used at the length given, not normalised first: going -2 along (1, -1, 0) adds
// (-2, 2, 0), so (1, 2, 3) lands on (-1, 4, 3).
TEST(Support, PointsAlongDirectionsAndOntoAxesAndPlanes) {
  expect_near3(coil_point_along_dir({1, 2, 3}, {0, 0, 1}, 2.5), {1, 2, 5.5});
  expect_near3(emboss_point_along_dir({1, 2, 3}, {1, -1, 0}, -2), {-1, 4, 3});
  // The normal part of V is dropped, the rest scaled.
  expect_near3(emboss_project_to_plane({3, 4, 5}, {0, 0, 1}, 2), {6, 8, 0});
  // The foot of (5, 7, 9) on the axis through (1, 1, 1) along y.
  const Vec3d origin{1, 1, 1};
  // The axis routines take the vector from the axis origin, not the point itself: (5, 7, 9) - (1,
  // 1, 1) = (4, 6, 8). Its part along y is 6, so the foot is (1, 1 + 6, 1).
  const Vec3d offset{4, 6, 8};
  expect_near3(align_project_on_axis(origin, {0, 1, 0}, offset), {1, 7, 1});
  expect_near3(align_project_on_axis_b(origin, {0, 1, 0}, offset), {1, 7, 1});
}

TEST(Support, TransformsMovePointsButOnlyTurnDirections) {
  // A quarter turn about z, then a shift by (10, 0, 0).
  const Matrix12 m{0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0};
  const Vec3d p{1, 2, 3};
  // The twelve numbers are the images of the x, y and z axes followed by the translation. The
  // first coordinate is 1 · 0 + 2 · (-1) + 3 · 0 + 10 = 8; for a direction the 10 is left out,
  // giving -2.
  expect_near3(align_vec3_from_rows(m, p), {8, 1, 3});
  expect_near3(align_rotate_vec(m, p), {-2, 1, 3});
  // The single-coordinate routines must agree with the whole-vector ones. The move-copy variant
  // takes a weight for the translation before the row index; weight 0 drops the shift and so
  // matches the turned direction.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(align_transform_point_row(m, p, i), align_vec3_from_rows(m, p)[i]);
    EXPECT_DOUBLE_EQ(pattern_transform_point_row(m, p, i), align_vec3_from_rows(m, p)[i]);
    EXPECT_DOUBLE_EQ(move_copy_transform_point_row(m, p, 0, i), align_rotate_vec(m, p)[i]);
  }
  // A weight of 2 counts the translation twice.
  EXPECT_DOUBLE_EQ(move_copy_transform_point_row(m, p, 2, 0), 18);

  const Matrix12 shift{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  const occt::Vec3f pos[] = {{1, 2, 3}};
  const occt::Vec3f nrm[] = {{0, 0, 1}};
  // Positions take the shift while normals, checked next, must not: a shifted normal would no
  // longer be a direction.
  EXPECT_EQ(eval_move_copy_step_part(pos, shift), (std::vector<occt::Vec3f>{{11, 2, 3}}));
  EXPECT_EQ(eval_move_copy_step_part2(nrm, shift), (std::vector<occt::Vec3f>{{0, 0, 1}}));
  // The empty polyline has to come back as an empty entry, so that the lines keep their count and
  // order.
  const std::vector<std::vector<occt::Vec3f>> lines{{{0, 0, 0}, {1, 0, 0}}, {}};
  EXPECT_EQ(eval_move_copy_step_part3(lines, shift),
            (std::vector<std::vector<occt::Vec3f>>{{{10, 0, 0}, {11, 0, 0}}, {}}));
}

TEST(Support, MeanPointAndPointsAlongPolylineSegments) {
  const std::vector<Vec3d> pts{{0, 0, 0}, {10, 0, 0}, {10, 20, 0}};
  // The plain mean of the corner points, not weighted by segment length: x is (0 + 10 + 10) / 3
  // and y is (0 + 0 + 20) / 3.
  expect_near3(pattern_axis_frame(pts), {20.0 / 3, 20.0 / 3, 0});
  // The index names the end of a segment, so 1 means from point 0 to point 1, and the fraction
  // runs along that segment: a quarter of 10 is 2.5. At fraction 1 the result is the end point
  // itself.
  expect_near3(pattern_path_tangent(pts, 1, 0.25), {2.5, 0, 0});
  expect_near3(pattern_path_tangent_b(pts, 2, 0.5), {10, 10, 0});
  expect_near3(pattern_path_tangent(pts, 2, 1), {10, 20, 0});
}

TEST(Support, BrokenIndicesStopTheProgram) {
  const Matrix12 m = features::kIdentityMatrix;
  const std::vector<Vec3d> pts{{0, 0, 0}, {1, 0, 0}};
  // Rows run from 0 to 2, so 3 is the first one out of range.
  EXPECT_DEATH((void)pattern_transform_point_row(m, {1, 2, 3}, 3), "");
  // Segment i joins points i - 1 and i. Index 0 has no point before it, and index 2 is past the
  // end of a two-point path; both must end the process instead of returning an error.
  EXPECT_DEATH((void)pattern_path_tangent(pts, 0, 0.5), "");
  EXPECT_DEATH((void)pattern_path_tangent(pts, 2, 0.5), "");
}

TEST(Support, AxisPointProjectionFrames) {
  struct Case {
    Vec3d a, x_ref, want_x, want_y, want_z;
  };
  // The z axis is a at unit length, the x axis is the unit part of x_ref across a, and y is z × x,
  // which keeps the frame right-handed. When x_ref has no part across the axis, a world axis
  // stands in for it.
  const Case cases[] = {
      // x_ref already across the axis.
      {{0, 0, 2}, {3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // Its part along the axis is dropped.
      {{0, 0, 1}, {1, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // x_ref along the axis: the part of (1, 0, 0) across z.
      {{0, 0, 1}, {0, 0, 7}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // Along x: (1, 0, 0) lies on the axis, so the part of (0, 1, 0) is taken.
      {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto m = axis_point_projection({4, 5, 6}, c.a, c.x_ref);
    ASSERT_TRUE(m) << m.error();
    expect_near3({(*m)[0], (*m)[1], (*m)[2]}, c.want_x, 1e-12, "x");
    expect_near3({(*m)[3], (*m)[4], (*m)[5]}, c.want_y, 1e-12, "y");
    expect_near3({(*m)[6], (*m)[7], (*m)[8]}, c.want_z, 1e-12, "z");
    // Zero tolerance, because the origin must arrive in the last three numbers unchanged by the
    // normalising.
    expect_near3({(*m)[9], (*m)[10], (*m)[11]}, {4, 5, 6}, 0, "t");
  }
  // The length 1e-13 is not exactly zero but still counts as no direction, and is refused before
  // it could be scaled up to a unit vector.
  const auto zero = axis_point_projection({0, 0, 0}, {0, 0, 1e-13}, {1, 0, 0});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "nulový směr");
}

TEST(Support, MirrorImagesAndPlacementImages) {
  // A zero normal counts as (0, 0, 1).
  expect_near3(mirror_point_across_plane(MirrorPlacement{{0, 0, 2}, {0, 0, 0}}, {1, 1, 5}), {1, 1, -1});
  // The normal need not be unit length.
  expect_near3(mirror_point_across_plane(MirrorPlacement{{1, 0, 0}, {4, 0, 0}}, {3, 2, 1}), {-1, 2, 1});
  // The turn takes (1, 0, 0) to (0, 1, 0), and the translation then lifts it by 1 in z.
  expect_near3(
      mirror_point_across_plane(TransformPlacement{{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1}}, {1, 0, 0}),
      {0, 1, 1});
  // A default transform leaves points where they are. There is one image per placement, in the
  // order of the placements.
  const std::vector<InstancePlacement> placements{TransformPlacement{},
                                                  MirrorPlacement{{0, 0, 0}, {0, 1, 0}}};
  const auto images = pattern_engine_part4(placements, {1, 2, 3});
  ASSERT_EQ(images.size(), 2u);
  expect_near3(images[0], {1, 2, 3});
  expect_near3(images[1], {1, -2, 3});
}

TEST(Support, OffsetsAnglesAndFlags) {
  // The last two arguments act as an index range whose end is excluded: 0 to 4 gives 0, 5, 10 and
  // 15.
  auto offsets = pattern_instance_offsets(5, 0, 4);
  EXPECT_EQ(offsets, (std::vector<double>{0, 5, 10, 15}));
  // Appends the opposite side to the same list. The range starts at 1 so that the instance at
  // offset 0 is not made twice.
  eval_pattern_step_part2(offsets, 5, 1, 4);
  EXPECT_EQ(offsets, (std::vector<double>{0, 5, 10, 15, -5, -10, -15}));
  // The step is 360° divided by the first argument, so 6 gives 60°. With 4 the step is 90°, and
  // the range 1 to 3 yields 1 · 90 and 2 · 90.
  EXPECT_EQ(eval_pattern_step_part(6, 0, 6), (std::vector<double>{0, 60, 120, 180, 240, 300}));
  EXPECT_EQ(eval_pattern_step_part(4, 1, 3), (std::vector<double>{90, 180}));

  const std::uint8_t stored[] = {1};
  // The stored flags are fewer than the instances; the rest are filled with 0, which means not
  // suppressed.
  EXPECT_EQ(pattern_engine_part6(stored, 0, 3), (std::vector<std::uint8_t>{1, 0, 0}));

  const std::vector<InstancePlacement> four(4, TransformPlacement{});
  const std::uint8_t flags[] = {0, 1};
  // Reads the original instance numbers, which must not close up when a suppressed instance is
  // skipped.
  const auto indices = [](const std::vector<PatternInstance>& v) {
    std::vector<std::size_t> out;
    for (const auto& i : v)
      out.push_back(i.index);
    return out;
  };
  // Flag 1 removes instance 1, while instances 2 and 3 have no flag and stay. The last argument
  // decides whether instance 0 is listed too.
  EXPECT_EQ(indices(pattern_engine_part2(four, flags, false)), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(indices(pattern_engine_part2(four, flags, true)), (std::vector<std::size_t>{0, 2, 3}));
  // Instance 0 marked suppressed stays out even when asked for.
  const std::uint8_t first_off[] = {1};
  EXPECT_EQ(indices(pattern_engine_part2(four, first_off, true)), (std::vector<std::size_t>{1, 2, 3}));
}

TEST(Support, RecordsOfAStepAndInstanceElementMaps) {
  std::vector<doc::CBody> bodies(3);
  bodies[0].key = {4, 0};
  bodies[1].key = {9, 0};
  bodies[2].key = {4, 1};
  const auto mine = pattern_engine_part(bodies, 4);
  ASSERT_EQ(mine.size(), 2u);
  // The results point into the caller's vector, in its order, so they are valid only while that
  // vector lives and is not reallocated.
  EXPECT_EQ(mine[0], &bodies[0]);
  EXPECT_EQ(mine[1], &bodies[2]);

  auto elements = std::make_shared<doc::ElementMap>();
  const doc::FaceName start{doc::OriginId{3}, "start", {}, 0};
  const doc::FaceName end{doc::OriginId{3}, "end", {}, 0};
  elements->faces.push_back({start, doc::GeomHint{{0, 0, 1}, doc::Vec3d{0, 0, 1}}});
  elements->faces.push_back({end, std::nullopt});
  elements->edges.push_back({doc::edge_name_from_faces({start, end}, 0), std::nullopt});
  doc::CBody source;
  source.key = {3, 0};
  source.elements = elements;

  // The instance numbers differ from the positions in the list, so the test can tell which of the
  // two ends up in the role: the second map must say pattern_5, not pattern_1.
  const std::vector<PatternInstance> instances{{2, TransformPlacement{}}, {5, TransformPlacement{}}};
  const auto maps = pattern_engine_part5(instances, source, 8);
  ASSERT_EQ(maps.size(), 2u);
  const doc::ElementMap& m = maps[0];
  ASSERT_EQ(m.faces.size(), 2u);
  // The source has an edge, yet the instance maps carry faces alone.
  EXPECT_TRUE(m.edges.empty());
  EXPECT_TRUE(m.vertices.empty());
  const doc::ElemName& s = start;
  const doc::ElemName& e = end;
  // Each copied face belongs to the pattern step 8 and holds the source face's name as its parent,
  // which keeps start and end apart although their roles are now the same.
  EXPECT_EQ(m.faces[0].name, doc::ElemName(doc::FaceName{doc::OriginId{8}, "pattern_2", {doc::Box(s)}, 0}));
  EXPECT_EQ(m.faces[1].name, doc::ElemName(doc::FaceName{doc::OriginId{8}, "pattern_2", {doc::Box(e)}, 0}));
  EXPECT_EQ(m.faces[0].hint, elements->faces[0].hint);
  EXPECT_EQ(std::get<doc::FaceName>(maps[1].faces[0].name).role, "pattern_5");
}

TEST(Support, CentreOfTheBodiesExactOnes) {
  test::Scene scene;
  scene.add_exact(1, occt::shape_make_box(10, 20, 30));
  const double cyl[] = {100, 0, 0, 0, 0, 1, 1, 4};
  scene.add_exact(2, occt::shape_make_primitive(1, cyl));
  scene.add_mesh(3, {});
  const doc::BodyId one[] = {{1, 0}};
  auto c = eval_move_copy_step_part5(scene.ctx(), one);
  ASSERT_TRUE(c) << c.error();
  expect_near3(*c, {5, 10, 15}, 1e-5);
  // The box and the cylinder at x 99..101, y -1..1; the mesh does not count. The kernel's box is
  // grown by the display triangulation's deflection.
  const doc::BodyId all[] = {{1, 0}, {2, 0}, {3, 0}};
  c = eval_move_copy_step_part5(scene.ctx(), all);
  ASSERT_TRUE(c) << c.error();
  // This is the centre of the joint box, not the mean of the two centres: x spans 0 to 101, y
  // spans -1 to 20 and z spans 0 to 30. A mean would put x at 52.5.
  expect_near3(*c, {50.5, 9.5, 15}, 0.01);
  const doc::BodyId meshes[] = {{3, 0}};
  c = eval_move_copy_step_part5(scene.ctx(), meshes);
  ASSERT_TRUE(c) << c.error();
  // With no exact body to measure, the result is the origin and not an error.
  expect_near3(*c, {0, 0, 0}, 0);
  const doc::BodyId missing[] = {{1, 0}, {42, 0}};
  // One unknown body fails the whole call, even though the other one exists.
  EXPECT_FALSE(eval_move_copy_step_part5(scene.ctx(), missing));
}

} // namespace
} // namespace kovra::eval
