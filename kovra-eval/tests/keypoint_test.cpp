// Key points of real kernel bodies: a straight edge is an axis, a circular edge the plane of its
// circle, a face its plane through the centroid, and zero directions are refused.

#include "kovra-eval/src/lib/keypoint.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "kovra-eval/src/lib/point_refs.hpp"
#include "kovra-eval/tests/point_refs_fixture.hpp"

namespace kovra::eval {
namespace {

using test::expect_near3;

TEST(Keypoint, EachReferenceKindGivesItsPointAndDirection) {
  test::Scene scene;
  const doc::CBody& box = scene.add_exact(1, occt::shape_make_box(10, 20, 30));
  // A cylinder of radius 3 standing on (50, 0, 0), 8 high.
  const double cyl[] = {50, 0, 0, 0, 0, 1, 3, 8};
  const doc::CBody& cylinder = scene.add_exact(2, occt::shape_make_primitive(1, cyl));

  const auto top = scene.face_ref(1, test::face_at(box, {5, 10, 30}));
  const auto z_edge = scene.edge_ref(1, test::edge_between(box, {10, 20, 0}, {10, 20, 30}));
  // The rim of the cylinder's top: the edge whose display polyline lies at z = 8 all round.
  std::optional<doc::TopoRef> rim;
  const auto* lines = body_edge_lines(cylinder);
  ASSERT_NE(lines, nullptr);
  for (std::size_t k = 0; k < lines->polylines.size(); ++k) {
    const auto& line = lines->polylines[k];
    if (line.size() > 3 && std::abs(line.front()[2] - 8) < 1e-6 &&
        std::abs(line[line.size() / 2][2] - 8) < 1e-6)
      rim = scene.edge_ref(2, lines->edge_indices[k]);
  }
  ASSERT_TRUE(rim);

  struct Case {
    doc::GeomRef ref;
    KeyPointKind kind;
    doc::Vec3d point;
    std::optional<doc::Vec3d> dir; // none: either sign
  };
  const Case cases[] = {
      {doc::PointRef{doc::ExprVec3{"1", "2", "3"}}, KeyPointKind::point, {1, 2, 3}, doc::Vec3d{0, 0, 0}},
      {doc::AxisRef{doc::AxisExplicit{{"0", "0", "0"}, {"0", "4", "0"}}},
       KeyPointKind::axis,
       {0, 0, 0},
       doc::Vec3d{0, 1, 0}},
      {doc::AxisRef{z_edge}, KeyPointKind::axis, {10, 20, 0}, std::nullopt},
      {doc::AxisRef{*rim}, KeyPointKind::plane, {50, 0, 8}, std::nullopt},
      {doc::PlaneRef{top}, KeyPointKind::plane, {5, 10, 30}, doc::Vec3d{0, 0, 1}},
      {doc::PlaneRef{doc::OriginPlane::xz}, KeyPointKind::plane, {0, 0, 0}, doc::Vec3d{0, -1, 0}},
  };
  for (const Case& c : cases) {
    const auto k = resolve_keypoint(scene.ctx(), c.ref);
    ASSERT_TRUE(k) << k.error();
    EXPECT_EQ(k->kind, c.kind);
    if (c.kind == KeyPointKind::axis) {
      // Any point of the line will do: its offset from the expected one lies along the line.
      const doc::Vec3d d{k->point[0] - c.point[0], k->point[1] - c.point[1], k->point[2] - c.point[2]};
      const doc::Vec3d x{d[1] * k->dir[2] - d[2] * k->dir[1], d[2] * k->dir[0] - d[0] * k->dir[2],
                         d[0] * k->dir[1] - d[1] * k->dir[0]};
      expect_near3(x, {0, 0, 0}, 1e-6, "on the axis");
    } else {
      expect_near3(k->point, c.point, 1e-6, "point");
    }
    if (c.dir) {
      expect_near3(k->dir, *c.dir, 1e-9, "dir");
    } else {
      EXPECT_NEAR(std::abs(k->dir[2]), 1, 1e-9);
    }
  }
}

TEST(Keypoint, ZeroDirectionsAndLostReferencesFail) {
  test::Scene scene;
  scene.add_exact(1, occt::shape_make_box(10, 20, 30));
  const auto zero_axis =
      resolve_keypoint(scene.ctx(), doc::AxisRef{doc::AxisExplicit{{"0", "0", "0"}, {"0", "0", "0"}}});
  ASSERT_FALSE(zero_axis);
  EXPECT_TRUE(zero_axis.error().ends_with("nulový směr")) << zero_axis.error();
  // A lost edge reports the axis resolver's error, not the circle's.
  doc::TopoRef lost = scene.edge_ref(1, 0);
  lost.name = doc::edge_name_from_faces({test::face_name(55, 0), test::face_name(55, 1)}, 0);
  const auto axis_error = resolve_axis_ref(scene.ctx(), doc::AxisRef{lost});
  ASSERT_FALSE(axis_error);
  const auto k = resolve_keypoint(scene.ctx(), doc::AxisRef{lost});
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), axis_error.error());
}

} // namespace
} // namespace kovra::eval
