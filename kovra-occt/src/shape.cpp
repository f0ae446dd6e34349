/*
 * Wraps kernel results into owned handles, numbers their faces, edges and vertices, and keeps
 * face-origin tables in step with that numbering. An operation builds a FaceOriginTable over its
 * result, marks faces from the algorithm's history, then passes the table to a wrap function,
 * which takes its contents over. The element index is built on first need by occt_build_shape_maps
 * and cached in the handle's maps. The public functions dereference the handle first and run their
 * kernel work under a guard that yields an error text or a fallback answer.
 */
#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/validity.hpp"

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_PointOnCurve.hxx>
#include <BRep_PointOnCurveOnSurface.hxx>
#include <BRep_PointOnSurface.hxx>
#include <BRep_TFace.hxx>
#include <BRep_TVertex.hxx>
#include <NCollection_DataMap.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace kovra::occt {

void KernelShapeDeleter::operator()(KernelShape* shape) const noexcept {
  delete shape;
}

void shape_handle_drop(ShapeHandle handle) noexcept {
  handle.reset();
}

ShapeHandle occt_wrap_result_shape(const TopoDS_Shape& shape) {
  std::vector<std::int32_t> empty;
  return occt_wrap_result_shape(shape, empty);
}

// Moves the table into the new handle and leaves the caller's vector empty. A null shape fails
// before the table is touched. The handle starts without an element index.
ShapeHandle occt_wrap_result_shape(const TopoDS_Shape& shape, std::vector<std::int32_t>& table) {
  if (shape.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  ShapeHandle handle(new KernelShape{shape, std::move(table), nullptr});
  table.clear();
  return handle;
}

// The flag makes shape_is_valid answer true without any analysis, so call this only for a shape
// that has just passed it.
ShapeHandle occt_wrap_valid_result_shape(const TopoDS_Shape& shape, std::vector<std::int32_t>& table) {
  ShapeHandle handle = occt_wrap_result_shape(shape, table);
  handle->analysed_valid = true;
  return handle;
}

// Keeps the shapes in id order and beside them a list of ids sorted by TShape address, for lookup
// by binary search. With addresses 30, 10, 30 for ids 1, 2, 3 the list is 2, 1, 3: the stable sort
// leaves equal addresses in id order. std::less is used because a plain < on unrelated pointers
// has no guaranteed order.
void IndexedShapes::assign(const TopTools_IndexedMapOfShape& map) {
  shapes_.clear();
  shapes_.reserve(static_cast<std::size_t>(map.Extent()));
  for (int i = 1; i <= map.Extent(); ++i) {
    shapes_.push_back(map(i));
  }
  by_tshape_.resize(shapes_.size());
  std::iota(by_tshape_.begin(), by_tshape_.end(), 1);
  std::stable_sort(by_tshape_.begin(), by_tshape_.end(), [this](std::int32_t a, std::int32_t b) {
    return std::less<>{}(at(a).TShape().get(), at(b).TShape().get());
  });
}

// Finds the first id with the same TShape, then walks the run of equal addresses. The run can hold
// several ids, since one TShape placed at two locations is two elements; IsSame tells them apart
// by location and ignores orientation. Returns 0 when the shape is not indexed.
std::int32_t IndexedShapes::index_of(const TopoDS_Shape& shape) const {
  const TopoDS_TShape* key = shape.TShape().get();
  auto it = std::lower_bound(
      by_tshape_.begin(), by_tshape_.end(), key,
      [this](std::int32_t id, const TopoDS_TShape* k) { return std::less<>{}(at(id).TShape().get(), k); });
  for (; it != by_tshape_.end() && at(*it).TShape().get() == key; ++it) {
    if (at(*it).IsSame(shape)) {
      return *it;
    }
  }
  return 0;
}

// Returns the cached index while it still describes the handle's shape, and rebuilds it otherwise.
// The reference points into the handle's cache, so do not hold it across shape_release_meshes.
const ShapeMaps& occt_build_shape_maps(const KernelShape& handle) {
  if (handle.maps && handle.maps->shape.IsEqual(handle.shape)) {
    return *handle.maps;
  }
  auto maps = std::make_shared<ShapeMaps>();
  maps->shape = handle.shape;
  {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(maps->shape, TopAbs_FACE, map);
    maps->faces.assign(map);
    map.Clear();
    TopExp::MapShapes(maps->shape, TopAbs_EDGE, map);
    maps->edges.assign(map);
    map.Clear();
    TopExp::MapShapes(maps->shape, TopAbs_VERTEX, map);
    maps->vertices.assign(map);
  }
  // Faces per edge are stored flat: edge i owns the ids from edge_face_begin[i - 1] up to, not
  // including, edge_face_begin[i]. If edge 1 lies on faces 1 and 2 and edge 2 is a seam of face 3,
  // the starts are 0, 2, 3 and the ids 1, 2, 3. Entry i is taken as edge id i, so this map must
  // meet the edges in the same order as the edge index above.
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(maps->shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  maps->edge_face_begin.reserve(static_cast<std::size_t>(edge_faces.Extent()) + 1);
  maps->edge_face_begin.push_back(0);
  for (int i = 1; i <= edge_faces.Extent(); ++i) {
    const auto first = static_cast<std::ptrdiff_t>(maps->edge_face_begin.back());
    for (const TopoDS_Shape& face : edge_faces(i)) {
      const std::int32_t id = maps->faces.index_of(face);
      // The search starts at this edge's own range: a seam lists its face twice, while the same
      // face under another edge must be kept.
      if (std::find(maps->edge_face_ids.begin() + first, maps->edge_face_ids.end(), id) ==
          maps->edge_face_ids.end()) {
        maps->edge_face_ids.push_back(id);
      }
    }
    maps->edge_face_begin.push_back(static_cast<std::uint32_t>(maps->edge_face_ids.size()));
  }
  maps->edge_face_ids.shrink_to_fit();
  // Stored only when complete, so a kernel failure on the way leaves the previous cache in place.
  handle.maps = std::move(maps);
  return *handle.maps;
}

// Every face starts as the triple 0, 0, 0; kind 0 also serves as the sign that a face is still
// unmarked.
FaceOriginTable::FaceOriginTable(const TopoDS_Shape& result) {
  TopExp::MapShapes(result, TopAbs_FACE, faces);
  table.assign(static_cast<std::size_t>(faces.Extent()) * 3, 0);
}

namespace {

// Writes the triple of one face; face 3 starts at index 6. The first mark stands and later ones
// are ignored, so the order in which callers mark decides which origin wins. A face that is not
// part of the result is skipped, as histories can name such shapes.
void mark_one_face(FaceOriginTable& result, const TopoDS_Shape& face, std::int32_t kind, std::int32_t operand,
                   std::int32_t source) {
  const int n = result.faces.FindIndex(face);
  if (n < 1) {
    return;
  }
  const std::size_t at = static_cast<std::size_t>(n - 1) * 3;
  if (at + 2 >= result.table.size() || result.table[at] != 0) {
    return;
  }
  result.table[at] = kind;
  result.table[at + 1] = operand;
  result.table[at + 2] = source;
}

} // namespace

void occt_mark_face_origins(FaceOriginTable& result, const TopoDS_Shape& shape, std::int32_t kind,
                            std::int32_t operand, std::int32_t source) {
  if (shape.IsNull()) {
    return;
  }
  if (shape.ShapeType() == TopAbs_FACE) {
    mark_one_face(result, shape, kind, operand, source);
    return;
  }
  // The explorer meets a shared face more than once; the repeat changes nothing, as the first mark
  // stands.
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    mark_one_face(result, it.Current(), kind, operand, source);
  }
}

// Marks in order of priority: kept and modified faces of all operands first, then, if asked, faces
// generated from edges and vertices. A face that qualifies both ways therefore stays kind 1.
// Operands count from 0, source ids from 1 in the operand's own numbering.
void occt_record_face_origins(BRepBuilderAPI_MakeShape& algorithm, std::span<const TopoDS_Shape> operands,
                              FaceOriginTable& result, bool generated) {
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const auto operand = static_cast<std::int32_t>(i);
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(operands[i], TopAbs_FACE, faces);
    for (int j = 1; j <= faces.Extent(); ++j) {
      const TopoDS_Shape& face = faces(j);
      if (algorithm.IsDeleted(face)) {
        continue;
      }
      const TopTools_ListOfShape& modified = algorithm.Modified(face);
      // An empty list for a face that was not deleted means it passed into the result unchanged,
      // so the face stands for itself.
      if (modified.IsEmpty()) {
        occt_mark_face_origins(result, face, 1, operand, j);
      }
      for (const TopoDS_Shape& image : modified) {
        occt_mark_face_origins(result, image, 1, operand, j);
      }
    }
  }
  if (!generated) {
    return;
  }
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const auto operand = static_cast<std::int32_t>(i);
    const std::pair<TopAbs_ShapeEnum, std::int32_t> passes[] = {{TopAbs_EDGE, 2}, {TopAbs_VERTEX, 3}};
    for (const auto& [type, kind] : passes) {
      TopTools_IndexedMapOfShape elements;
      TopExp::MapShapes(operands[i], type, elements);
      for (int j = 1; j <= elements.Extent(); ++j) {
        for (const TopoDS_Shape& made : algorithm.Generated(elements(j))) {
          occt_mark_face_origins(result, made, kind, operand, j);
        }
      }
    }
  }
}

// Counts solids from 1 as the explorer meets them, so 0, a negative n or one past the last falls
// through to the failure.
ShapeHandle occt_solid_at(const KernelShape& handle, std::int32_t n) {
  std::int32_t number = 0;
  for (TopExp_Explorer it(handle.shape, TopAbs_SOLID); it.More(); it.Next()) {
    if (++number != n) {
      continue;
    }
    const TopoDS_Shape& solid = it.Current();
    std::vector<std::int32_t> table;
    if (!handle.face_origins.empty()) {
      // The solid numbers its faces afresh, so each triple is looked up through the whole shape.
      // If the solid's face 2 is face 8 of the whole, entries 21 to 23 are copied to 3 to 5. A
      // face without a full triple in the source table keeps zeros.
      TopTools_IndexedMapOfShape whole;
      TopTools_IndexedMapOfShape own;
      TopExp::MapShapes(handle.shape, TopAbs_FACE, whole);
      TopExp::MapShapes(solid, TopAbs_FACE, own);
      table.assign(static_cast<std::size_t>(own.Extent()) * 3, 0);
      for (int k = 1; k <= own.Extent(); ++k) {
        const int d = whole.FindIndex(own(k));
        if (d >= 1 && handle.face_origins.size() >= static_cast<std::size_t>(d) * 3) {
          for (int c = 0; c < 3; ++c) {
            table[static_cast<std::size_t>(k - 1) * 3 + static_cast<std::size_t>(c)] =
                handle.face_origins[static_cast<std::size_t>(d - 1) * 3 + static_cast<std::size_t>(c)];
          }
        }
      }
    }
    return occt_wrap_result_shape(solid, table);
  }
  occt_fail(fmt::format("těleso {} neexistuje", n));
}

// ---- safe wrappers -------------------------------------------------------------------------

std::int32_t shape_face_count(ShapeRef shape) {
  // Dereferencing stays outside the guard, here and in the functions below, so that a null handle
  // is not answered with the fallback value.
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::int32_t>(0, [&] { return occt_build_shape_maps(s).faces.size(); });
}

std::int32_t shape_edge_count(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::int32_t>(0, [&] { return occt_build_shape_maps(s).edges.size(); });
}

std::int32_t shape_vertex_count(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::int32_t>(0, [&] { return occt_build_shape_maps(s).vertices.size(); });
}

std::int32_t shape_solid_count(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query<std::int32_t>(0, [&] {
    TopTools_IndexedMapOfShape solids;
    TopExp::MapShapes(s.shape, TopAbs_SOLID, solids);
    return solids.Extent();
  });
}

std::vector<std::int32_t> shape_face_origins(ShapeRef shape) {
  return occt_deref(shape).face_origins;
}

KernelResult<ShapeHandle> shape_solid_at(ShapeRef shape, std::int32_t n) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("těleso", [&] { return occt_solid_at(s, n); });
}

void shape_release_meshes(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  // The index goes even when the cleaning below fails; the next query rebuilds it with the same
  // numbering.
  s.maps.reset();
  occt_guarded_query(false, [&] {
    BRepTools::Clean(s.shape);
    return true;
  });
}

namespace {

// A new record of a vertex's point on a curve or surface with the same numbers and geometry.
Handle(BRep_PointRepresentation) point_record_copy(const Handle(BRep_PointRepresentation) & p) {
  // The new record shares the curve or surface but has its own parameters and location, so
  // changing them in the copy does not reach the original. An unknown kind fails the whole copy
  // rather than dropping a record.
  if (p->IsPointOnCurve()) {
    return new BRep_PointOnCurve(p->Parameter(), p->Curve(), p->Location());
  }
  if (p->IsPointOnCurveOnSurface()) {
    return new BRep_PointOnCurveOnSurface(p->Parameter(), p->PCurve(), p->Surface(), p->Location());
  }
  if (p->IsPointOnSurface()) {
    return new BRep_PointOnSurface(p->Parameter(), p->Parameter2(), p->Surface(), p->Location());
  }
  occt_fail("neznámý záznam bodu");
}

// Makes one new TShape for every TShape of the original, however often it is shared, so the copy
// shares among its own parts what the original shares among its.
class TopologyCopier {
public:
  // Location and orientation belong to the reference, not to the TShape, so they are put on after
  // the shared part is copied.
  TopoDS_Shape copy(const TopoDS_Shape& shape) {
    TopoDS_Shape out = copied(shape.TShape());
    out.Location(shape.Location());
    out.Orientation(shape.Orientation());
    return out;
  }

private:
  // Copies the parts first, then remembers the finished shape under its original TShape, so a
  // shared edge is copied once and found again from its second face. The result's location and
  // orientation mean nothing yet; each caller sets them.
  TopoDS_Shape copied(const Handle(TopoDS_TShape) & tshape) {
    if (const TopoDS_Shape* done = made_.Seek(tshape)) {
      return *done;
    }
    TopoDS_Shape raw;
    raw.TShape(tshape);
    // The kernel's empty copy takes over the curve records of an edge in their order, and the
    // surface, location and tolerance of a face; a face's natural restriction and a vertex's
    // point records are taken over here.
    TopoDS_Shape fresh = raw.EmptyCopied();
    if (const auto face = Handle(BRep_TFace)::DownCast(tshape); !face.IsNull()) {
      Handle(BRep_TFace)::DownCast(fresh.TShape())->NaturalRestriction(face->NaturalRestriction());
    } else if (const auto vertex = Handle(BRep_TVertex)::DownCast(tshape); !vertex.IsNull()) {
      BRep_ListOfPointRepresentation& points = Handle(BRep_TVertex)::DownCast(fresh.TShape())->ChangePoints();
      // Cleared first so that the list ends up with exactly the original's records, in their
      // order.
      points.Clear();
      for (const Handle(BRep_PointRepresentation) & p : vertex->Points()) {
        points.Append(point_record_copy(p));
      }
    }
    // Both switches are off so that parts come as stored; otherwise raw's own orientation would be
    // mixed into theirs.
    for (TopoDS_Iterator it(raw, Standard_False, Standard_False); it.More(); it.Next()) {
      const TopoDS_Shape& part = it.Value();
      TopoDS_Shape copy = copied(part.TShape());
      copy.Location(part.Location());
      copy.Orientation(part.Orientation());
      builder_.Add(fresh, copy);
    }
    // Flags come last because adding a part needs a free shape and sets the modified flag. Setting
    // Modified to true also clears Checked, so Checked must follow it.
    fresh.Free(raw.Free());
    fresh.Modified(raw.Modified());
    fresh.Checked(raw.Checked());
    fresh.Orientable(raw.Orientable());
    fresh.Closed(raw.Closed());
    fresh.Infinite(raw.Infinite());
    fresh.Convex(raw.Convex());
    fresh.Locked(raw.Locked());
    made_.Bind(tshape, fresh);
    return fresh;
  }

  BRep_Builder builder_;
  NCollection_DataMap<Handle(TopoDS_TShape), TopoDS_Shape> made_;
};

} // namespace

KernelResult<ShapeHandle> shape_copy(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("kopie", [&] {
    // The wrap function empties the vector it is given, so it gets a copy of the table. The
    // triples still fit, as the copied topology keeps the order of its parts and so the face ids.
    std::vector<std::int32_t> table = s.face_origins;
    ShapeHandle copy = occt_wrap_result_shape(TopologyCopier().copy(s.shape), table);
    copy->analysed_valid = s.analysed_valid;
    return copy;
  });
}

bool shape_is_valid(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  // The stored flag only ever shortens a true answer; an unset flag means not known and leads to
  // the analysis.
  return s.analysed_valid || occt_guarded_query(false, [&] { return occt_shape_valid(s.shape); });
}

bool shape_is_valid_checking_all(ShapeRef shape) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_query(false, [&] { return occt_analysis_valid(s.shape); });
}

} // namespace kovra::occt
