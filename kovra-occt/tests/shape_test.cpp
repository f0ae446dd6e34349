// The shape handle, its element index, face origins, guards and cancellation.
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/cancel.hpp"
#include "kovra-occt/src/exchange.hpp"
#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/primitives.hpp"
#include "kovra-occt/src/query.hpp"
#include "kovra-occt/tests/support/fixtures.hpp"
#include "kovra-occt/tests/test_util.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Standard_ConstructionError.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kovra::occt {
namespace {

using test::box;
using test::cylinder;
using test::must;
using test::triple;

// Exercises the shape handle around its kernel shape: the element index built on demand, the table
// of three numbers per face that records origins, the releasing of meshes, and copying. The index
// is compared with the kernel's own maps, since ids handed out once must still name the same
// element after the index is rebuilt. Further tests check how the guards turn exceptions into
// error texts or fallback values, and how a cancel flag placed in a per-thread slot reaches
// running operations through a progress object. The small helpers unwrap results, build compounds
// and list the topology a shape is made of.
std::string must_text(KernelResult<std::string> text) {
  if (!text) {
    ADD_FAILURE() << text.error();
    return {};
  }
  return std::move(*text);
}

// The parts are added without copying, so a handle passed twice gives a compound whose two
// children are the same kernel solid.
TopoDS_Shape compound_of(std::initializer_list<const KernelShape*> parts) {
  BRep_Builder builder;
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  for (const KernelShape* part : parts) {
    builder.Add(compound, part->shape);
  }
  return compound;
}

TEST(ShapeHandle, CountsOfABox) {
  ShapeHandle b = box(10, 20, 30);
  EXPECT_EQ(shape_face_count(b), 6);
  EXPECT_EQ(shape_edge_count(b), 12);
  EXPECT_EQ(shape_vertex_count(b), 8);
  EXPECT_EQ(shape_solid_count(b), 1);
  // A shape made without an origin table reports an empty one, not a table of zeros.
  EXPECT_TRUE(shape_face_origins(b).empty());
}

TEST(ShapeHandle, IndexIsBuiltOnceAndReused) {
  ShapeHandle b = box(1, 1, 1);
  // The index is not built with the shape; the first count builds it. Comparing addresses
  // afterwards shows that later queries reuse the same object.
  EXPECT_EQ(b->maps, nullptr);
  (void)shape_face_count(b);
  const ShapeMaps* first = b->maps.get();
  ASSERT_NE(first, nullptr);
  (void)shape_face_count(b);
  (void)shape_edge_count(b);
  EXPECT_EQ(b->maps.get(), first);
}

TEST(ShapeHandle, SharedFaceInTwoShellsHasOneId) {
  ShapeHandle b = box(1, 1, 1);
  // A compound holding the same solid twice: every face occurs twice but is one element.
  ShapeHandle twice = occt_wrap_result_shape(compound_of({b.get(), b.get()}));
  // Elements are told apart by their underlying topology and location, so the second occurrence
  // adds no ids.
  EXPECT_EQ(shape_face_count(twice), 6);
  EXPECT_EQ(shape_edge_count(twice), 12);
}

// The element index numbers and finds sub-shapes exactly as the kernel's own indexed maps do,
// also where one TShape sits at several locations and where a face is used reversed.
TEST(ShapeHandle, IndexAgreesWithTheKernelMaps) {
  ShapeHandle b = box(10, 20, 30);
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(40, 0, 0));
  BRep_Builder builder;
  TopoDS_Compound located;
  builder.MakeCompound(located);
  // The box as it is, moved by 40, and reversed in place. The reversed one has the same topology
  // and location as the first and adds no elements, so the compound has 12 faces, not 18.
  builder.Add(located, b->shape);
  builder.Add(located, b->shape.Moved(TopLoc_Location(shift)));
  builder.Add(located, b->shape.Reversed());
  ShapeHandle cut = must(shape_boolean(box(10, 10, 10), box(5, 5, 20), kBooleanCut, false));
  ShapeHandle in_compound = occt_wrap_result_shape(located);
  for (const KernelShape* h : {b.get(), in_compound.get(), cut.get()}) {
    const ShapeMaps& maps = occt_build_shape_maps(*h);
    for (const auto& [kind, index] :
         {std::pair{TopAbs_FACE, &maps.faces}, std::pair{TopAbs_EDGE, &maps.edges},
          std::pair{TopAbs_VERTEX, &maps.vertices}}) {
      TopTools_IndexedMapOfShape kernel;
      TopExp::MapShapes(h->shape, kind, kernel);
      ASSERT_EQ(index->size(), kernel.Extent());
      for (int id = 1; id <= kernel.Extent(); ++id) {
        // IsEqual also compares orientation, so the index must keep the orientation in which an
        // element was first met. Looking an element up ignores orientation: the reversed one has
        // the same id.
        EXPECT_TRUE(index->at(id).IsEqual(kernel(id)));
        EXPECT_EQ(index->index_of(kernel(id)), id);
        EXPECT_EQ(index->index_of(kernel(id).Reversed()), id);
      }
      // Unlike the map, the explorer returns repeated elements again, so this also looks up each
      // later occurrence.
      for (TopExp_Explorer it(h->shape, kind); it.More(); it.Next()) {
        EXPECT_EQ(index->index_of(it.Current()), kernel.FindIndex(it.Current()));
      }
    }
    TopTools_IndexedDataMapOfShapeListOfShape kernel_edge_faces;
    TopExp::MapShapesAndAncestors(h->shape, TopAbs_EDGE, TopAbs_FACE, kernel_edge_faces);
    ASSERT_EQ(maps.edge_face_count(), kernel_edge_faces.Extent());
    for (int n = 1; n <= kernel_edge_faces.Extent(); ++n) {
      std::vector<std::int32_t> expected;
      for (const TopoDS_Shape& face : kernel_edge_faces(n)) {
        const std::int32_t id = maps.faces.index_of(face);
        // The kernel lists a face again each time it is met: an edge of the unmoved box in the
        // compound has its 2 faces listed 4 times in all. Repeats are dropped while the order of
        // first meeting is kept, since the spans are compared in order.
        if (std::find(expected.begin(), expected.end(), id) == expected.end()) {
          expected.push_back(id);
        }
      }
      const std::span<const std::int32_t> got = maps.edge_faces(n);
      EXPECT_EQ(std::vector<std::int32_t>(got.begin(), got.end()), expected);
    }
  }
  // A shape from elsewhere, and the same TShape at another location, are not in the index.
  const ShapeMaps& maps = occt_build_shape_maps(*b);
  // Ids start at 1, so 0 is free to mean that a shape was not found.
  EXPECT_EQ(maps.faces.index_of(box(1, 1, 1)->shape), 0);
  EXPECT_EQ(maps.faces.index_of(maps.faces.at(1).Moved(TopLoc_Location(shift))), 0);
}

// How many faces of the shape carry a triangulation of the kernel's own.
int triangulated_faces(const KernelShape& s) {
  int n = 0;
  for (TopExp_Explorer it(s.shape, TopAbs_FACE); it.More(); it.Next()) {
    TopLoc_Location where;
    // The location is required by the call but not needed here; only whether the face has a
    // triangulation counts.
    n += BRep_Tool::Triangulation(TopoDS::Face(it.Current()), where).IsNull() ? 0 : 1;
  }
  return n;
}

// A plate with a round hole through it: a result that keeps most of the plate's faces.
ShapeHandle drilled(const ShapeHandle& plate) {
  // The hole runs from z = -1 to z = 3, past both faces of a plate 2 thick.
  return must(shape_boolean(plate, cylinder(5, 5, -1, 0, 0, 1, 2, 4), kBooleanCut, false));
}

// Letting go of the meshes leaves the shape as it was: the same kernel text, element index and
// display when meshed again, and a result meshed from released faces shows what one meshed
// reusing their triangulations shows.
TEST(ShapeHandle, ReleasedMeshesAreMadeAgainTheSame) {
  struct Case {
    const char* what;
    // A function and not a finished shape, so that each case starts with a newly made solid that
    // has not been meshed yet.
    ShapeHandle (*make)();
  };
  const Case cases[] = {
      {"box", [] { return box(10, 20, 30); }},
      {"cylinder", [] { return cylinder(0, 0, 0, 0, 0, 1, 3, 7); }},
      {"plate with a hole", [] { return drilled(box(10, 10, 2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShapeHandle s = c.make();
    ASSERT_TRUE(s);
    // Written before the first meshing, so the comparison after the release shows that no trace of
    // the mesh remains in the text.
    const std::string text = *shape_brep_write(s);
    const RenderMesh mesh = *shape_render_mesh(s, 0.05, 0.3);
    const EdgePolylines edges = *shape_edge_polylines(s, 0.05);
    const std::int32_t face_count = shape_face_count(s);
    std::vector<std::vector<std::int32_t>> edge_faces;
    for (std::int32_t e = 1; e <= shape_edge_count(s); ++e)
      edge_faces.push_back(shape_edge_face_ids(s, e));
    ASSERT_EQ(triangulated_faces(*s), face_count);

    shape_release_meshes(s);
    EXPECT_EQ(triangulated_faces(*s), 0);
    // Releasing drops the element index together with the triangulations. The counts and edge
    // neighbours read below come from a rebuilt index and must give the same ids as before.
    EXPECT_EQ(s->maps, nullptr);
    EXPECT_EQ(*shape_brep_write(s), text);
    EXPECT_EQ(shape_face_count(s), face_count);
    std::vector<std::vector<std::int32_t>> edge_faces_again;
    for (std::int32_t e = 1; e <= shape_edge_count(s); ++e)
      edge_faces_again.push_back(shape_edge_face_ids(s, e));
    EXPECT_EQ(edge_faces_again, edge_faces);
    EXPECT_EQ(*shape_render_mesh(s, 0.05, 0.3), mesh);
    EXPECT_EQ(*shape_edge_polylines(s, 0.05), edges);
  }

  // The same plate twice, one keeping its mesh and one releasing it before the cut. The cut keeps
  // the untouched side faces, and with them any triangulation they carry.
  ShapeHandle kept = box(10, 10, 2);
  (void)*shape_render_mesh(kept, 0.05, 0.3);
  ShapeHandle from_kept = drilled(kept);
  ShapeHandle released = box(10, 10, 2);
  (void)*shape_render_mesh(released, 0.05, 0.3);
  shape_release_meshes(released);
  ShapeHandle from_released = drilled(released);
  ASSERT_TRUE(from_kept && from_released);
  EXPECT_GT(triangulated_faces(*from_kept), 0); // the plate's untouched faces
  EXPECT_EQ(triangulated_faces(*from_released), 0);
  // Faces that bring an old triangulation and faces meshed anew must lead to the same display mesh
  // when the precision is the same.
  EXPECT_EQ(*shape_render_mesh(from_released, 0.05, 0.3), *shape_render_mesh(from_kept, 0.05, 0.3));
}

TEST(ShapeHandle, WrappingANullShapeIsRefused) {
  EXPECT_THROW((void)occt_wrap_result_shape(TopoDS_Shape()), BridgeError);
  // EXPECT_THROW does not look at the message, so the call is repeated to read it. If nothing were
  // thrown, the check above would already have failed.
  try {
    (void)occt_wrap_result_shape(TopoDS_Shape());
  } catch (const BridgeError& e) {
    EXPECT_STREQ(e.what(), "výsledek je prázdný tvar");
  }
}

TEST(ShapeHandle, WrappingTakesOverTheTable) {
  ShapeHandle b = box(1, 1, 1);
  // Three numbers for each of the box's 6 faces.
  std::vector<std::int32_t> table(18, 1);
  ShapeHandle w = occt_wrap_result_shape(b->shape, table);
  // The table is handed over, not copied, so the caller's vector is left empty and must not be
  // read for origins afterwards.
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(shape_face_origins(w).size(), 18u);
}

TEST(ShapeHandle, MarkFirstWinsAndForeignFacesAreIgnored) {
  ShapeHandle b = box(1, 1, 1);
  ShapeHandle other = box(2, 2, 2);
  FaceOriginTable t(b->shape);
  const ShapeMaps& maps = occt_build_shape_maps(*b);
  occt_mark_face_origins(t, maps.faces.at(3), 1, 0, 7);
  // Face 3 already has its triple (1, 0, 7), so the later (2, 1, 9) must not replace it. The null
  // shape and the face of another box below must change nothing.
  occt_mark_face_origins(t, maps.faces.at(3), 2, 1, 9);
  occt_mark_face_origins(t, TopoDS_Shape(), 1, 0, 1);
  occt_mark_face_origins(t, other->shape, 1, 0, 1);
  EXPECT_EQ(triple(t.table, 3), (std::vector<std::int32_t>{1, 0, 7}));
  int set = 0;
  for (std::size_t i = 0; i < t.table.size(); i += 3) {
    // A first number of 0 means that the face has no origin yet, so this counts the marked faces.
    set += t.table[i] != 0;
  }
  EXPECT_EQ(set, 1);
  // Marking a whole shape visits all its faces; already marked ones stay.
  occt_mark_face_origins(t, b->shape, 5, 0, 0);
  EXPECT_EQ(triple(t.table, 3), (std::vector<std::int32_t>{1, 0, 7}));
  EXPECT_EQ(triple(t.table, 1), (std::vector<std::int32_t>{5, 0, 0}));
}

TEST(ShapeHandle, SolidAtCopiesTheTriplesOfItsFaces) {
  ShapeHandle a = box(1, 1, 1);
  ShapeHandle b = box(1, 1, 1, 5, 0, 0);
  TopoDS_Shape compound = compound_of({a.get(), b.get()});
  std::vector<std::int32_t> table;
  for (int i = 1; i <= 12; ++i) {
    // Faces are numbered through the compound in order: 1 to 6 belong to the first box and 7 to 12
    // to the second, so each triple tells which face it was written for.
    table.insert(table.end(), {1, 0, 100 + i});
  }
  ShapeHandle both = occt_wrap_result_shape(compound, table);
  EXPECT_EQ(shape_solid_count(both), 2);

  ShapeHandle second = must(shape_solid_at(both, 2));
  ASSERT_TRUE(second);
  EXPECT_EQ(shape_face_count(second), 6);
  const std::vector<std::int32_t> t = shape_face_origins(second);
  ASSERT_EQ(t.size(), 18u);
  for (int k = 1; k <= 6; ++k) {
    // Face k of the second solid was face 6 + k of the compound, so its first triple is (1, 0,
    // 107). The ids start again from 1 in the extracted solid, but the origins travel with the
    // faces.
    EXPECT_EQ(triple(t, k), (std::vector<std::int32_t>{1, 0, 106 + k}));
  }

  // Solids are numbered from 1 and there are two of them, so 0 and 3 lie just outside the range.
  for (std::int32_t n : {0, 3, -1}) {
    const auto missing = shape_solid_at(both, n);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "těleso " + std::to_string(n) + " neexistuje");
  }
}

TEST(ShapeHandle, SolidAtOfASolidAndOfAnEmptyTable) {
  ShapeHandle a = box(1, 2, 3);
  ShapeHandle same = must(shape_solid_at(a, 1));
  ASSERT_TRUE(same);
  // The extracted solid shares its topology with the original; nothing is copied.
  EXPECT_TRUE(same->shape.IsSame(a->shape));
  EXPECT_TRUE(shape_face_origins(same).empty());
}

TEST(ShapeHandle, DropOfNullIsIgnored) {
  shape_handle_drop(nullptr);
  // Dropping takes ownership, so the handle passed here must not be used again by its caller.
  shape_handle_drop(box(1, 1, 1));
}

TEST(ShapeHandleDeath, NullHandleAborts) {
  // A null handle ends the process with a message instead of coming back as an error, which is why
  // these checks run as death tests.
  EXPECT_DEATH((void)shape_face_count(ShapeRef(nullptr)), "prázdný tvar");
  EXPECT_DEATH((void)shape_solid_at(ShapeRef(nullptr), 1), "prázdný tvar");
}

// ---- guards -----------------------------------------------------------------------------

TEST(Guard, KernelFailureGetsTheLabel) {
  // The lambda only throws, so its return type has to be spelled out; otherwise it would be
  // deduced as void.
  const auto r = occt_guarded_op("rozdělení", []() -> int {
    throw Standard_ConstructionError("gp_Dir::CrossCross() - result vector has zero norm");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "rozdělení: gp_Dir::CrossCross() - result vector has zero norm");
}

TEST(Guard, TextsAsTable) {
  struct Case {
    std::function<void()> body;
    std::string expected;
  };
  // Only kernel failures get the label in front, even when their own text is empty, which leaves
  // just the label, a colon and a space. Messages raised through occt_fail and other standard
  // exceptions pass through unchanged.
  const Case cases[] = {
      {[] { throw Standard_Failure(); }, "zaoblení: "},
      {[] { occt_fail("nejsou vybrané hrany"); }, "nejsou vybrané hrany"},
      {[] { throw std::runtime_error("jiná chyba"); }, "jiná chyba"},
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
  };
  for (const Case& c : cases) {
    const auto r = occt_guarded_op("zaoblení", c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  EXPECT_TRUE(occt_guarded_op("zaoblení", [] {}));
}

TEST(Guard, QueryGivesTheFallbackOnAnyException) {
  EXPECT_EQ(occt_guarded_query(0, []() -> int { throw Standard_Failure("x"); }), 0);
  // The fallback also covers thrown values that are not exception objects, such as a plain number,
  // so nothing escapes a guarded query.
  EXPECT_EQ(occt_guarded_query(7, []() -> int { throw 42; }), 7);
  EXPECT_EQ(occt_guarded_query(7, [] { return 3; }), 3);
}

TEST(Guard, ValidityWithLabel) {
  ShapeHandle b = box(1, 1, 1);
  EXPECT_TRUE(shape_is_valid(b));
  EXPECT_NO_THROW(occt_check_result_valid(b->shape, "tažení"));
}

// ---- cancellation --------------------------------------------------------------------------

TEST(Cancel, SlotSetRestoreAndNesting) {
  // The slot must be empty at the start: a scope left open by an earlier test in the same process
  // would show up here.
  EXPECT_EQ(occt_cancel_flag_get(), nullptr);
  CancelFlag outer{0};
  {
    CancelFlagScope scope(&outer);
    EXPECT_EQ(occt_cancel_flag_get(), &outer);
    {
      CancelFlagScope none(nullptr); // a nested evaluation without a flag keeps the outer one
      EXPECT_EQ(occt_cancel_flag_get(), &outer);
    }
    CancelFlag inner{0};
    {
      CancelFlagScope nested(&inner);
      EXPECT_EQ(occt_cancel_flag_get(), &inner);
    }
    // Leaving the inner scope puts back the flag that was there before it, not an empty slot; only
    // the outermost scope clears it.
    EXPECT_EQ(occt_cancel_flag_get(), &outer);
  }
  EXPECT_EQ(occt_cancel_flag_get(), nullptr);
}

TEST(Cancel, SlotIsPerThread) {
  CancelFlag flag{1};
  CancelFlagScope scope(&flag);
  // Starts out non-null on purpose: if the thread did not write to it, or saw this thread's flag,
  // the check below would fail.
  const CancelFlag* seen = &flag;
  std::thread([&] { seen = occt_cancel_flag_get(); }).join();
  EXPECT_EQ(seen, nullptr);
}

TEST(Cancel, ProgressKeepsThePointerItWasMadeWith) {
  CancelFlag flag{0};
  // Declared outside the scope so that it outlives it. The flag itself has to live even longer,
  // because the progress object reads it through a plain pointer.
  opencascade::handle<CancelProgress> progress;
  {
    CancelFlagScope scope(&flag);
    progress = occt_make_cancel_progress();
  }
  EXPECT_FALSE(progress->UserBreak());
  flag = 1;
  EXPECT_TRUE(progress->UserBreak()); // read through the captured pointer, not the slot
  bool from_other_thread = false;
  std::thread([&] { from_other_thread = progress->UserBreak(); }).join();
  EXPECT_TRUE(from_other_thread);
  // Having no flag counts as not cancelled.
  EXPECT_FALSE(occt_cancel_flag_test(nullptr));
}

TEST(Cancel, PresetFlagCancelsABooleanNotAFailureText) {
  ShapeHandle a = box(10, 10, 10);
  ShapeHandle b = box(10, 10, 10, 5, 5, 5);
  // Set before any operation starts, so each one must notice it and answer with the cancellation
  // text alone, not with a labelled kernel failure. The two boxes overlap, so all three kinds of
  // boolean would otherwise have work to do.
  CancelFlag flag{1};
  CancelFlagScope scope(&flag);
  for (std::uint8_t kind : {kBooleanFuse, kBooleanCut, kBooleanCommon}) {
    const auto r = shape_boolean(a, b, kind, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "zrušeno");
  }
  const auto fused = shape_fuse(a, b);
  ASSERT_FALSE(fused);
  EXPECT_EQ(fused.error(), "zrušeno");
  const double plane[9] = {5, 5, 5, 0, 0, 1, 1, 0, 0};
  const auto split = shape_split_by_plane(a, plane);
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error(), "zrušeno");
  const auto by_tool = shape_split_by_tools(a, b, 0);
  ASSERT_FALSE(by_tool);
  EXPECT_EQ(by_tool.error(), "zrušeno");
}

// Every TShape of the shape, each once.
std::vector<const TopoDS_TShape*> tshapes_of(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape all;
  // The two switches leave out the orientation and location gathered on the way down. One TShape
  // can still be listed at several locations of its own, so repeats are removed below.
  TopExp::MapShapes(shape, all, Standard_False, Standard_False);
  std::vector<const TopoDS_TShape*> out;
  for (int i = 1; i <= all.Extent(); ++i) {
    out.push_back(all(i).TShape().get());
  }
  // The sorting serves two uses: it brings equal pointers together for unique, and
  // set_intersection in the copy test needs both lists in order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A copy gives the kernel text of its original and a cut of it gives what the same cut of the
// original gives, while a cut of the copy (which stores curves and tolerances on it in place)
// leaves the original as it was.
TEST(ShapeCopy, TheSameTextAndResultsWithATopologyOfItsOwn) {
  struct Case {
    const char* what;
    ShapeHandle shape;
  };
  ShapeHandle holed =
      must(shape_boolean(box(10, 10, 10), cylinder(5, 5, -1, 0, 0, 1, 2, 12), kBooleanCut, true));
  // Nine numbers of a quarter turn about z, then a shift of 15 along x, which keeps the turned box
  // clear of the one it is put together with, ending at x = 10.
  ShapeHandle moved =
      must(shape_move_by_matrix(box(4, 4, 4), std::vector<double>{0, -1, 0, 1, 0, 0, 0, 0, 1, 15, 0, 0}));
  Case cases[] = {
      {"a box", box(10, 10, 10)},
      {"a rounded cube", fixtures::filleted_cube()},
      {"a box with a hole and its origins", std::move(holed)},
      {"a compound of a box and a turned box", fixtures::compound(box(10, 10, 10), moved)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.shape);
    const std::string text = must_text(shape_brep_write_unsettled(c.shape));
    // Two copies, because a cut changes its target in place: the first is cut to see that the
    // original stays as it was, the second is still untouched when its own cut is compared.
    ShapeHandle first = must(shape_copy(c.shape));
    ShapeHandle second = must(shape_copy(c.shape));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(must_text(shape_brep_write_unsettled(first)), text);
    EXPECT_EQ(shape_face_origins(first), shape_face_origins(c.shape));
    // The copy must be judged just as the original is, whatever that verdict may be.
    EXPECT_EQ(shape_is_valid_checking_all(first), shape_is_valid_checking_all(c.shape));
    std::vector<const TopoDS_TShape*> shared;
    const auto original = tshapes_of(c.shape->shape);
    const auto copied = tshapes_of(first->shape);
    EXPECT_EQ(copied.size(), original.size());
    std::set_intersection(original.begin(), original.end(), copied.begin(), copied.end(),
                          std::back_inserter(shared));
    // No vertex, edge, face or other part may be common to both; one shared part would let a cut
    // of the copy reach the original.
    EXPECT_TRUE(shared.empty());

    const auto cut_text = [](const ShapeHandle& target) {
      // The drill leans away from the axes. It is made anew for each call, so that no cut receives
      // a tool that an earlier cut has already worked on.
      ShapeHandle drill = cylinder(2, 3, -1, 0.1, 0.2, 1, 1.5, 20);
      return must_text(shape_brep_write_unsettled(must(shape_boolean(target, drill, kBooleanCut, true))));
    };
    const std::string of_first = cut_text(first);
    // This has to come before the original is itself cut at the end of the loop, since that cut
    // may store data on it and change its text.
    EXPECT_EQ(must_text(shape_brep_write_unsettled(c.shape)), text);
    EXPECT_EQ(cut_text(second), of_first);
    EXPECT_EQ(cut_text(c.shape), of_first);
  }
}

TEST(Cancel, WithoutAFlagPolledOperationsRunToTheirEnd) {
  ShapeHandle a = box(10, 10, 10);
  ShapeHandle b = box(10, 10, 10, 5, 5, 5);
  EXPECT_TRUE(shape_boolean(a, b, kBooleanFuse, false));
  // A flag that is present but stays 0 must behave like no flag at all: the operation polls it and
  // still finishes.
  CancelFlag flag{0};
  CancelFlagScope scope(&flag);
  EXPECT_TRUE(shape_boolean(a, b, kBooleanCut, false));
}

} // namespace
} // namespace kovra::occt
