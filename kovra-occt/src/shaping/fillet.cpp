/*
 * Rounds or bevels chosen edges of a solid with the kernel's fillet and chamfer algorithms. Both
 * entry points unwrap the shape and run their work inside occt_guarded_op under a Czech label. The
 * work numbers the shape's edges, feeds the chosen ones to the algorithm, checks for cancellation
 * and then for success, and passes the algorithm to a shared last step that records where the
 * result's faces came from.
 */
#include "kovra-occt/src/shaping/fillet.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/kernel.hpp"

#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <ChFiDS_ErrorStatus.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>

#include <string>

namespace kovra::occt {

namespace {

using kovra::core::kPi;

// Ids are 1-based positions in the map, so 0 and Extent() + 1 both fail. The reference points into
// the map, which must outlive it.
const TopoDS_Edge& edge_at(const TopTools_IndexedMapOfShape& edges, std::int32_t id) {
  if (id < 1 || id > edges.Extent()) {
    occt_fail("hrana " + std::to_string(id) + " neexistuje");
  }
  return TopoDS::Edge(edges(id));
}

// The fault report of a fillet that did not finish, as one sentence with advice.
std::string occt_fillet_failure_text(BRepFilletAPI_MakeFillet& fillet) {
  // Goes from the most specific cause to the least: contours, then corners, then a partial result.
  // Only the first faulty contour's status picks the sentence, even when several failed.
  if (fillet.NbFaultyContours() > 0) {
    switch (fillet.StripeStatus(fillet.FaultyContour(1))) {
    case ChFiDS_WalkingFailure:
      return "zaoblení selhalo: poloměr je pro vybranou hranu příliš velký";
    case ChFiDS_StartsolFailure:
      return "zaoblení selhalo: na hraně nejde začít (zkuste menší poloměr)";
    case ChFiDS_TwistedSurface:
      return "zaoblení selhalo: plocha zaoblení by byla zkroucená";
    default:
      return "zaoblení selhalo na " + std::to_string(fillet.NbFaultyContours()) +
             " hraně (poloměr je asi příliš velký)";
    }
  }
  if (fillet.NbFaultyVertices() > 0) {
    return "zaoblení selhalo v rohu, kde se potkává víc hran (zkuste menší poloměr)";
  }
  if (fillet.HasResult()) {
    return "zaoblení se povedlo jen částečně";
  }
  return "zaoblení selhalo (poloměr je asi příliš velký)";
}

// The algorithm must be the one built from `input`, because the face origins are read from its
// history, not from the result alone.
ShapeHandle finish(BRepBuilderAPI_MakeShape& algorithm, const TopoDS_Shape& input) {
  const TopoDS_Shape result = algorithm.Shape();
  if (result.IsNull()) {
    occt_fail("výsledek je prázdný tvar");
  }
  FaceOriginTable table(result);
  occt_record_face_origins(algorithm, {input}, table, true);
  return occt_wrap_result_shape(result, table.table);
}

ShapeHandle occt_fillet(const TopoDS_Shape& shape, std::span<const std::int32_t> ids, double radius) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  if (ids.empty()) {
    occt_fail("nejsou vybrané hrany");
  }
  BRepFilletAPI_MakeFillet fillet(shape, ChFi3d_Rational);
  for (const std::int32_t id : ids) {
    fillet.Add(radius, edge_at(edges, id));
  }
  // A cancel that arrives while the kernel works wins, even when the build finished.
  occt_check_cancelled(fillet);
  if (!fillet.IsDone()) {
    occt_fail(occt_fillet_failure_text(fillet));
  }
  return finish(fillet, shape);
}

ShapeHandle occt_chamfer(const TopoDS_Shape& shape, std::span<const std::int32_t> ids, std::int32_t kind,
                         double a, double b) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  // Lists the faces around each edge, needed by the two kinds that measure from a particular face.
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces);
  if (ids.empty()) {
    occt_fail("nejsou vybrané hrany");
  }
  BRepFilletAPI_MakeChamfer chamfer(shape);
  for (const std::int32_t id : ids) {
    const TopoDS_Edge& edge = edge_at(edges, id);
    // Any other kind value, not just kChamferEqual, gets the equal distance `a`, and `b` is
    // ignored.
    if (kind != kChamferTwoDistances && kind != kChamferDistanceAngle) {
      chamfer.Add(a, edge);
      continue;
    }
    const TopTools_ListOfShape* faces = edge_faces.Seek(edge);
    if (faces == nullptr || faces->IsEmpty()) {
      occt_fail("hrana nemá plochu");
    }
    // `a` is laid off on this face, so with unequal distances its choice decides which way the
    // bevel leans.
    const TopoDS_Face& face = TopoDS::Face(faces->First());
    if (kind == kChamferTwoDistances) {
      chamfer.Add(a, b, edge, face);
    } else {
      // The kernel takes radians: b = 45 becomes about 0.785.
      chamfer.AddDA(a, b * kPi / 180, edge, face);
    }
  }
  occt_check_cancelled(chamfer);
  // IsDone stays false until the algorithm has been built, so this test must follow the call
  // above.
  if (!chamfer.IsDone()) {
    occt_fail("zkosení selhalo (vzdálenost je asi příliš velká)");
  }
  return finish(chamfer, shape);
}

} // namespace

KernelResult<ShapeHandle> shape_fillet(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                       double radius) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("zaoblení", [&] { return occt_fillet(s.shape, edge_ids, radius); });
}

KernelResult<ShapeHandle> shape_chamfer(ShapeRef shape, std::span<const std::int32_t> edge_ids,
                                        std::int32_t kind, double a, double b) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("zkosení", [&] { return occt_chamfer(s.shape, edge_ids, kind, a, b); });
}

} // namespace kovra::occt
