// Booleans and splits with their face origins.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>

#include <gtest/gtest.h>

#include <array>
#include <numbers>

namespace kovra::occt {
namespace {

using std::numbers::pi;
using test::box;
using test::cylinder;
using test::kernel_volume;
using test::must;
using test::triple;

// Ids of the faces of a handle whose surface has the given type.
std::vector<int> faces_of_type(const KernelShape& s, GeomAbs_SurfaceType type) {
  const ShapeMaps& maps = occt_build_shape_maps(s);
  std::vector<int> ids;
  for (int i = 1; i <= maps.faces.size(); ++i) {
    if (BRepAdaptor_Surface(TopoDS::Face(maps.faces.at(i))).GetType() == type) {
      ids.push_back(i);
    }
  }
  return ids;
}

TEST(Boolean, BoxMinusCylinderVolumeAndCavityOrigin) {
  ShapeHandle plate = box(20, 20, 10);
  ShapeHandle pin = cylinder(10, 10, -1, 0, 0, 1, 5, 12);
  ShapeHandle cut = must(shape_boolean(plate, pin, kBooleanCut, false));
  ASSERT_TRUE(cut);
  EXPECT_NEAR(kernel_volume(cut->shape), 4000 - pi * 25 * 10, 1e-6);

  const std::vector<int> tool_side = faces_of_type(*pin, GeomAbs_Cylinder);
  ASSERT_EQ(tool_side.size(), 1u);
  const std::vector<int> cavity = faces_of_type(*cut, GeomAbs_Cylinder);
  ASSERT_FALSE(cavity.empty());
  const std::vector<std::int32_t> t = shape_face_origins(cut);
  ASSERT_EQ(t.size(), static_cast<std::size_t>(shape_face_count(cut)) * 3);
  for (int f : cavity) {
    EXPECT_EQ(triple(t, f), (std::vector<std::int32_t>{1, 1, tool_side[0]}));
  }
  // Every plane face of the result comes from the plate.
  for (int f : faces_of_type(*cut, GeomAbs_Plane)) {
    const auto tr = triple(t, f);
    EXPECT_EQ(tr[0], 1);
    EXPECT_EQ(tr[1], 0);
    EXPECT_GE(tr[2], 1);
    EXPECT_LE(tr[2], 6);
  }
}

TEST(Boolean, FuseAndCommonVolumes) {
  ShapeHandle a = box(10, 10, 10);
  ShapeHandle b = box(10, 10, 10, 5, 5, 5);
  ShapeHandle fused = must(shape_boolean(a, b, kBooleanFuse, false));
  ShapeHandle common = must(shape_boolean(a, b, kBooleanCommon, false));
  EXPECT_NEAR(kernel_volume(fused->shape), 2000 - 125, 1e-6);
  EXPECT_NEAR(kernel_volume(common->shape), 125, 1e-6);
  // Faces of the common are pieces of faces of both: three from each operand.
  const std::vector<std::int32_t> t = shape_face_origins(common);
  int from_a = 0;
  int from_b = 0;
  for (int f = 1; f <= shape_face_count(common); ++f) {
    from_a += triple(t, f) == std::vector<std::int32_t>{1, 0, triple(t, f)[2]};
    from_b += triple(t, f)[1] == 1;
  }
  EXPECT_EQ(from_a, 3);
  EXPECT_EQ(from_b, 3);
}

TEST(Boolean, SimplifiedFuseMergesFacesAndNamesTheFirstOperand) {
  ShapeHandle a = box(10, 10, 10);
  ShapeHandle b = box(10, 10, 10, 10, 0, 0); // shares the face x = 10, coplanar sides
  ShapeHandle merged = must(shape_boolean(a, b, kBooleanFuse, true));
  ASSERT_TRUE(merged);
  EXPECT_EQ(shape_face_count(merged), 6);
  EXPECT_NEAR(kernel_volume(merged->shape), 2000, 1e-6);
  const std::vector<std::int32_t> t = shape_face_origins(merged);
  int from_b = 0;
  for (int f = 1; f <= 6; ++f) {
    EXPECT_EQ(triple(t, f)[0], 1);
    from_b += triple(t, f)[1] == 1;
  }
  // Only the far end face x = 20 is b's alone; the four merged sides name a.
  EXPECT_EQ(from_b, 1);
  ShapeHandle plain = must(shape_boolean(a, b, kBooleanFuse, false));
  EXPECT_GT(shape_face_count(plain), 6);
}

TEST(Boolean, KindThreeIsRefused) {
  ShapeHandle a = box(1, 1, 1);
  const auto r = shape_boolean(a, a, 3, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "neznámá booleovská operace");
}

TEST(Boolean, PlainFuseHasNoTable) {
  ShapeHandle a = box(10, 10, 10);
  ShapeHandle b = box(10, 10, 10, 5, 5, 5);
  ShapeHandle f = must(shape_fuse(a, b));
  ASSERT_TRUE(f);
  EXPECT_TRUE(shape_face_origins(f).empty());
  EXPECT_NEAR(kernel_volume(f->shape), 1875, 1e-6);
}

TEST(Split, ByPlaneGivesPiecesAndUnmarkedCutFaces) {
  ShapeHandle b = box(10, 20, 30);
  const double plane[9] = {0, 0, 10, 0, 0, 1, 1, 1, 0}; // x direction need not be perpendicular
  ShapeHandle split = must(shape_split_by_plane(b, plane));
  ASSERT_TRUE(split);
  EXPECT_EQ(shape_solid_count(split), 2);
  EXPECT_NEAR(kernel_volume(split->shape), 6000, 1e-6);
  const std::vector<std::int32_t> t = shape_face_origins(split);
  int unmarked = 0;
  for (int f = 1; f <= shape_face_count(split); ++f) {
    if (triple(t, f)[0] == 0) {
      ++unmarked;
      EXPECT_EQ(triple(t, f), (std::vector<std::int32_t>{0, 0, 0}));
    } else {
      EXPECT_EQ(triple(t, f)[1], 0);
    }
  }
  EXPECT_EQ(unmarked, 1); // the one cut face, shared by both pieces
}

TEST(Split, PlaneThatMissesReturnsOnePiece) {
  ShapeHandle b = box(10, 20, 30);
  const double plane[9] = {0, 0, 100, 0, 0, 1, 1, 0, 0};
  ShapeHandle split = must(shape_split_by_plane(b, plane));
  ASSERT_TRUE(split);
  EXPECT_EQ(shape_solid_count(split), 1);
}

TEST(Split, ByPlaneErrors) {
  ShapeHandle b = box(10, 20, 30);
  // The kernel's direction checks, whole texts: an x direction along the normal, a zero normal,
  // a zero x direction.
  struct Case {
    std::array<double, 9> plane;
    const char* error;
  };
  for (const Case& c :
       {Case{{0, 0, 10, 0, 0, 1, 0, 0, 2}, "rozdělení: gp_Dir::CrossCross() - result vector has zero norm"},
        Case{{0, 0, 10, 0, 0, 0, 1, 0, 0}, "rozdělení: gp_Dir() - input vector has zero norm"},
        Case{{0, 0, 10, 0, 0, 1, 0, 0, 0}, "rozdělení: gp_Dir() - input vector has zero norm"}}) {
    const auto r = shape_split_by_plane(b, c.plane);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }

  BRep_Builder builder;
  TopoDS_Compound empty;
  builder.MakeCompound(empty);
  ShapeHandle nothing = occt_wrap_result_shape(empty);
  const double plane[9] = {0, 0, 10, 0, 0, 1, 1, 0, 0};
  const auto e = shape_split_by_plane(nothing, plane);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "prázdné těleso");
}

TEST(Split, ByToolsWholeToolOrOneFace) {
  ShapeHandle b = box(10, 10, 10);
  ShapeHandle tool = box(4, 4, 20, 3, 3, -5); // a bar through the middle
  ShapeHandle whole = must(shape_split_by_tools(b, tool, 0));
  ASSERT_TRUE(whole);
  EXPECT_EQ(shape_solid_count(whole), 2);
  EXPECT_NEAR(kernel_volume(whole->shape), 1000, 1e-6);

  // One face of a large box slices the body into two pieces.
  ShapeHandle slab = box(30, 30, 30, -10, -10, 4);
  const int count = shape_face_count(slab);
  int two_pieces = 0;
  for (int f = 1; f <= count; ++f) {
    ShapeHandle s = must(shape_split_by_tools(b, slab, f));
    ASSERT_TRUE(s);
    two_pieces += shape_solid_count(s) == 2;
  }
  EXPECT_EQ(two_pieces, 1); // only the face z = 4 crosses the body
  const auto r = shape_split_by_tools(b, slab, count + 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "plocha neexistuje");
}

} // namespace
} // namespace kovra::occt
