// Body display data.
#include "kovra-features/src/display.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kovra::features {
namespace {

TEST(BodyDisplay, BoxFacesAndEdges) {
  ShapeHandle b = std::move(*occt::shape_make_box(10, 20, 30));
  const auto d = body_render_mesh(b, 0.05);
  ASSERT_TRUE(d);
  // The mesh counts faces from 0, while the face numbers of the shape start at 1.
  EXPECT_EQ(std::set<std::uint32_t>(d->mesh.triangle_faces.begin(), d->mesh.triangle_faces.end()),
            (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // Every face contributes its own vertices: no vertex index is used by two faces.
  std::vector<int> owner(d->mesh.positions.size(), -1);
  // Triangle t uses indices 3t to 3t + 2. The owner of a vertex is −1 until a triangle first uses
  // it and that triangle's face afterwards, so a second face would be caught.
  for (std::size_t t = 0; t < d->mesh.triangle_faces.size(); ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      int& o = owner[d->mesh.indices[t * 3 + k]];
      EXPECT_TRUE(o == -1 || o == static_cast<int>(d->mesh.triangle_faces[t]));
      o = static_cast<int>(d->mesh.triangle_faces[t]);
    }
  }
  // A box has 12 edges, and each must come with its own index and at least two points to draw a
  // line.
  ASSERT_EQ(d->edges.polylines.size(), 12u);
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(d->edges.edge_indices[i], i);
    EXPECT_GE(d->edges.polylines[i].size(), 2u);
  }
}

// A cylinder has three edges: two circles and the straight seam where its wall closes. Only the
// circles are drawn.
TEST(BodyDisplay, CylinderSeamHasNoLine) {
  ShapeHandle c = std::move(*occt::shape_make_primitive(1, std::vector<double>{0, 0, 0, 0, 0, 1, 5, 10}));
  const auto d = body_render_mesh(c, 0.05);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->edges.polylines.size(), 2u);
  // Display indices count from 0 and shape edges from 1, hence e + 1.
  for (std::uint32_t e : d->edges.edge_indices) {
    EXPECT_TRUE(std::holds_alternative<occt::CircleEdgeInfo>(
        *occt::shape_edge_curve_info(c, static_cast<std::int32_t>(e + 1))));
  }
}

TEST(BodyDisplay, FilletedPartIsComplete) {
  ShapeHandle part = occt::fixtures::filleted_cube();
  const auto d = body_render_mesh(part, 0.05);
  ASSERT_TRUE(d);
  // Equal counts mean that no face was left without triangles, the small fillet faces included.
  EXPECT_EQ(std::set<std::uint32_t>(d->mesh.triangle_faces.begin(), d->mesh.triangle_faces.end()).size(),
            static_cast<std::size_t>(occt::shape_face_count(part)));
}

} // namespace
} // namespace kovra::features
