// Booleans and splits with their face origins.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
  // Faces of the common are parts of faces of both: three from each operand.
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

// The kernel checks a boolean's solids for being inverted (a hole in space) with a walk of every
// face; it is left out where every operand is known to be finite. With an inverted operand the
// boolean must still give the kernel's own answer, and its result is not taken for finite.
TEST(Boolean, InvertedOperandsAreCombinedAsTheKernelCombinesThem) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool target_inverted;
    bool tool_inverted;
  };
  const Case cases[] = {
      {"cut of finite solids", kBooleanCut, false, false},
      {"cut by a hole in space", kBooleanCut, false, true},
      {"cut of a hole in space", kBooleanCut, true, false},
      {"common with a hole in space", kBooleanCommon, false, true},
      {"fuse with a hole in space", kBooleanFuse, false, true},
  };
  const auto made = [](bool inverted, double size, double at) {
    ShapeHandle b = box(size, size, size, at, at, at);
    return inverted ? occt_wrap_result_shape(b->shape.Reversed()) : std::move(b);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result of a first boolean is the target, as in a chain of steps.
    ShapeHandle first = must(shape_boolean(box(10, 10, 10), box(1, 1, 1, 9, 9, 9), kBooleanCut, false));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->finite, Finiteness::finite);
    ShapeHandle target =
        c.target_inverted ? occt_wrap_result_shape(first->shape.Reversed()) : std::move(first);
    ShapeHandle tool = made(c.tool_inverted, 4, 2);
    std::unique_ptr<BRepAlgoAPI_BooleanOperation> kernel;
    if (c.kind == kBooleanCut) {
      kernel = std::make_unique<BRepAlgoAPI_Cut>(target->shape, tool->shape);
    } else if (c.kind == kBooleanFuse) {
      kernel = std::make_unique<BRepAlgoAPI_Fuse>(target->shape, tool->shape);
    } else {
      kernel = std::make_unique<BRepAlgoAPI_Common>(target->shape, tool->shape);
    }
    ASSERT_TRUE(kernel->IsDone());
    const ShapeHandle theirs = occt_wrap_result_shape(kernel->Shape());
    ShapeHandle ours = must(shape_boolean(target, tool, c.kind, false));
    ASSERT_TRUE(ours);
    EXPECT_NEAR(kernel_volume(ours->shape), kernel_volume(theirs->shape), 1e-6);
    EXPECT_EQ(shape_face_count(ours), shape_face_count(theirs));
    EXPECT_EQ(ours->finite == Finiteness::finite, !c.target_inverted && !c.tool_inverted);
  }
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

TEST(Split, ByPlaneGivesPartsAndUnmarkedCutFaces) {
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
  EXPECT_EQ(unmarked, 1); // the one cut face, shared by both parts
}

TEST(Split, PlaneThatMissesReturnsOnePart) {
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

  // One face of a large box slices the body into two parts.
  ShapeHandle slab = box(30, 30, 30, -10, -10, 4);
  const int count = shape_face_count(slab);
  int two_parts = 0;
  for (int f = 1; f <= count; ++f) {
    ShapeHandle s = must(shape_split_by_tools(b, slab, f));
    ASSERT_TRUE(s);
    two_parts += shape_solid_count(s) == 2;
  }
  EXPECT_EQ(two_parts, 1); // only the face z = 4 crosses the body
  const auto r = shape_split_by_tools(b, slab, count + 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "plocha neexistuje");
}

// The kernel text of a shape, in which any difference of geometry, topology or stored curves shows.
std::string kernel_text(const TopoDS_Shape& shape) {
  std::ostringstream out;
  BRepTools::Write(shape, out);
  return out.str();
}

// For each face of `operand`, the numbers of its images among the faces of `result`.
std::vector<std::vector<int>> images(BRepAlgoAPI_BuilderAlgo& algorithm, const TopoDS_Shape& operand,
                                     const TopoDS_Shape& result) {
  TopTools_IndexedMapOfShape result_faces;
  TopExp::MapShapes(result, TopAbs_FACE, result_faces);
  std::vector<std::vector<int>> out;
  for (TopExp_Explorer face(operand, TopAbs_FACE); face.More(); face.Next()) {
    std::vector<int>& numbers = out.emplace_back();
    if (algorithm.IsDeleted(face.Current())) {
      numbers.push_back(-1);
    }
    for (const TopoDS_Shape& image : algorithm.Modified(face.Current())) {
      numbers.push_back(result_faces.FindIndex(image));
    }
  }
  return out;
}

// Chains of cuts and fuses at random places, some tools flush with the body's faces so that faces
// and edges do merge: the simplification that leaves the unification out where nothing can merge
// gives, at every step, the kernel text and the face images of the one that always runs it, and
// it does leave it out.
TEST(Simplify, LeavingTheUnificationOutGivesItsResult) {
  std::mt19937 random(126);
  const std::uint64_t left_out_before = occt_unifications_left_out();
  for (int chain = 0; chain < 3; ++chain) {
    TopoDS_Shape fast = BRepPrimAPI_MakeBox(40, 40, 10).Shape();
    TopoDS_Shape whole = BRepPrimAPI_MakeBox(40, 40, 10).Shape();
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(::testing::Message() << "chain " << chain << ", step " << step);
      const test::TwinBooleans twins = test::random_twin_booleans(random, fast, whole);
      BRepAlgoAPI_BooleanOperation* fast_op = twins.first.get();
      BRepAlgoAPI_BooleanOperation* whole_op = twins.second.get();
      ASSERT_TRUE(fast_op->IsDone() && whole_op->IsDone());
      const TopoDS_Shape fast_result = occt_simplify_result(*fast_op);
      const TopoDS_Shape whole_result = occt_simplify_result(*whole_op, true);
      ASSERT_EQ(kernel_text(fast_result), kernel_text(whole_result));
      EXPECT_EQ(images(*fast_op, fast, fast_result), images(*whole_op, whole, whole_result));
      fast = fast_result;
      whole = whole_result;
    }
  }
  EXPECT_GT(occt_unifications_left_out(), left_out_before);
}

} // namespace
} // namespace kovra::occt
