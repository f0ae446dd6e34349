// Boxes, primitives and moves.
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>

#include <gtest/gtest.h>

#include <numbers>

namespace kovra::occt {
namespace {

using std::numbers::pi;
using test::kernel_area;
using test::kernel_volume;
using test::must;
using test::triple;

// The expected figures follow from the sizes: 10 · 20 · 30 = 6000 for the volume and 2 · (200 +
// 300 + 600) = 2200 for the area. A freshly built box has no source faces to refer to, so its
// origin table is empty.
TEST(Primitives, BoxMeasures) {
  ShapeHandle b = must(shape_make_box(10, 20, 30));
  ASSERT_TRUE(b);
  EXPECT_EQ(shape_face_count(b), 6);
  EXPECT_EQ(shape_edge_count(b), 12);
  EXPECT_EQ(shape_vertex_count(b), 8);
  EXPECT_NEAR(kernel_volume(b->shape), 6000, 1e-9);
  EXPECT_NEAR(kernel_area(b->shape), 2200, 1e-9);
  EXPECT_TRUE(shape_face_origins(b).empty());
}

TEST(Primitives, ZeroSizeBoxIsRefusedByTheKernelWithTheLabel) {
  const auto r = shape_make_box(0, 1, 1);
  ASSERT_FALSE(r);
  // The comparison is exact, so nothing may follow the label: here the kernel's own message is
  // empty.
  EXPECT_EQ(r.error(), "kvádr: ");
}

TEST(Primitives, SolidsAgainstTruth) {
  struct Case {
    std::int32_t kind;
    std::vector<double> numbers;
    double volume;
  };
  // Kinds 1, 2 and 4 start with a point and a direction, then the sizes. The cylinder's direction
  // has length 2, yet its height stays 10, so the direction must be normalised. The cone takes two
  // radii, 5 and 0, before its height; the torus gives 2π² · 10 · 2².
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6}, 120},
      {1, {0, 0, 0, 0, 0, 2, 3, 10}, pi * 9 * 10},
      {2, {0, 0, 0, 0, 0, 1, 5, 0, 10}, pi * 25 * 10 / 3},
      {3, {1, 2, 3, 5}, 4.0 / 3.0 * pi * 125},
      {4, {0, 0, 0, 0, 0, 1, 10, 2}, 2 * pi * pi * 10 * 4},
  };
  for (const Case& c : cases) {
    ShapeHandle s = must(shape_make_primitive(c.kind, c.numbers));
    ASSERT_TRUE(s) << c.kind;
    // The tolerance is relative to the volume, for example 1.2e-4 for the box of 120.
    EXPECT_NEAR(kernel_volume(s->shape), c.volume, c.volume * 1e-6) << c.kind;
    EXPECT_TRUE(shape_face_origins(s).empty());
  }
}

TEST(Primitives, SphereIsCentredAndConeHasItsTipAtTheFarEnd) {
  const double sphere[] = {1, 2, 3, 5};
  ShapeHandle s = must(shape_make_primitive(3, sphere));
  Bnd_Box box;
  // The two false flags leave out triangulation and shape tolerance, so the box fits the exact
  // geometry.
  BRepBndLib::AddOptimal(s->shape, box, Standard_False, Standard_False);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  EXPECT_NEAR((x0 + x1) / 2, 1, 1e-6);
  EXPECT_NEAR((y0 + y1) / 2, 2, 1e-6);
  EXPECT_NEAR((z0 + z1) / 2, 3, 1e-6);
  EXPECT_NEAR(x1 - x0, 10, 1e-6);

  const double cone[] = {0, 0, 0, 0, 0, 1, 5, 0, 10};
  ShapeHandle c = must(shape_make_primitive(2, cone));
  Bnd_Box cbox;
  BRepBndLib::AddOptimal(c->shape, cbox, Standard_False, Standard_False);
  cbox.Get(x0, y0, z0, x1, y1, z1);
  EXPECT_NEAR(z0, 0, 1e-6);
  EXPECT_NEAR(z1, 10, 1e-6);
}

TEST(Primitives, ErrorsAsTable) {
  struct Case {
    std::int32_t kind;
    std::vector<double> numbers;
    std::string expected;
  };
  // The kind is checked before the count: kind 7 with no numbers is still reported as unknown. The
  // last row has enough numbers, so it reaches the kernel, whose message comes back behind the
  // label.
  const Case cases[] = {
      {7, {}, "neznámé primitivum"},
      {-1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "neznámé primitivum"},
      {3, {1, 2, 3}, "primitivum: málo parametrů"},
      {2, {0, 0, 0, 0, 0, 1, 5, 0}, "primitivum: málo parametrů"},
      {1, {0, 0, 0, 0, 0, 0, 1, 1}, "primitivum: gp_Dir() - input vector has zero norm"},
  };
  for (const Case& c : cases) {
    const auto r = shape_make_primitive(c.kind, c.numbers);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST(Primitives, MoveByMatrixRecordsEveryFace) {
  ShapeHandle b = must(shape_make_box(1, 2, 3));
  // The first nine numbers are the identity rotation and the last three the shift, here 10 along
  // x.
  const double m[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  ShapeHandle moved = must(shape_move_by_matrix(b, m));
  ASSERT_TRUE(moved);
  const std::vector<std::int32_t> t = shape_face_origins(moved);
  ASSERT_EQ(t.size(), 18u);
  for (int j = 1; j <= 6; ++j) {
    // Faces count from 1, and the third number of each triple is the face's index in the source
    // body.
    EXPECT_EQ(triple(t, j), (std::vector<std::int32_t>{1, 0, j}));
  }
  Bnd_Box box;
  // A box widened by the usual shape tolerance of 1e-7 would fail the 1e-9 checks below.
  BRepBndLib::AddOptimal(moved->shape, box, Standard_False, Standard_False);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  EXPECT_NEAR(x0, 10, 1e-9);
  EXPECT_NEAR(x1, 11, 1e-9);
  // The body is unchanged.
  Bnd_Box orig;
  BRepBndLib::AddOptimal(b->shape, orig, Standard_False, Standard_False);
  orig.Get(x0, y0, z0, x1, y1, z1);
  EXPECT_NEAR(x0, 0, 1e-9);
}

TEST(Primitives, MoveErrors) {
  ShapeHandle b = must(shape_make_box(1, 2, 3));
  const double eleven[11] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
  const auto r = shape_move_by_matrix(b, eleven);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "matice potřebuje 12 čísel");
  // Twelve numbers pass the count check, so this refusal comes from the kernel and carries a
  // label, unlike the one above.
  const double singular[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto s = shape_move_by_matrix(b, singular);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "přesun: gp_Trsf::SetValues, null determinant");
}

} // namespace
} // namespace kovra::occt
