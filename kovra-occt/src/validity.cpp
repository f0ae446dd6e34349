// The validity analysis of shapes: the kernel's own checks of every vertex, edge, wire, face,
// shell and solid, in the kernel analyzer's order, driven from here for one reason. The analyzer
// decides how the wires of a face nest by classifying a point of each wire against each other
// wire, with a curve projection and a fresh classifier per pair: a plate with a few hundred holes
// spent most of a second there. Here each wire's test point is found once, and a pair is handed
// to the kernel's classifier only where the point can lie inside the other wire at all; pairs
// whose point lies outside the other wire's box get the classifier's answer for a point far away,
// which is what the classifier gives there. Whenever this finds a face's wires wrong, the face
// is analysed again by the kernel's own method, so a refusal and its status are the kernel's.
// Before the nesting, the kernel tests the wires against each other for crossings, computing the
// parameter curves of both wires again for each pair whose boxes overlap; here each curve is found
// once and the overlapping pairs come from a sweep, and whatever could cross is left to the
// kernel's test.
//
// The same plate spent most of the rest in the checks of its vertices, edges and wires in the
// context of the face: each of them first walks the whole face to find itself there, and a wire's
// closure check walks it once more for seam edges, so a face of n wires cost n times its size.
// A face of many wires has its sub-shapes checked in a stand-in instead: a face on the same
// surface, location, tolerance and orientation holding only the wire they belong to, which gives
// the kernel's answer wherever the check reads nothing of the face but its surface. Whatever a
// stand-in finds wrong is checked again in the face itself, so the refusal is the kernel's too.
//
// A step changes a few faces of a body and passes the rest through as they were: the same kernel
// face, at the same place, with the same edges and vertices holding the same curves, ranges and
// tolerances. Everything the checks of such a face read is the same as when it last passed, so
// their answer is too: the analysis that may reuse (`occt_analysis_valid_reusing`) keeps a
// record of each face of every shape it found valid, with what its checks read, and leaves out
// the face's own checks wherever the record still matches. The edges and vertices the face shares
// with a new face are checked again with that face, and shells and solids always are.
//
// After a step that changes the whole body (an edit of its first sketch) every face is new, and
// the checks of a few hundred faces and their edges took longer than the kernel's own parallel
// work around them. The checks of one face write only to the results of that face and of its
// wires, edges and vertices, each keyed by the face, and read nothing another face's checks
// write; the checks of an edge write to its own result and those of its vertices. So a body of
// many faces has them checked on several threads, in rounds in which no two faces (or edges)
// share a sub-shape: no result is written from two threads at once, and every result ends with
// the same statuses as when the checks run one after another. The same holds within a face
// checked in its stand-ins: the parts of each of its wires write only to their own results, so
// they are checked at the same time as those of its other wires, and the nesting of its wires
// after them; a plate's two faces of a few hundred holes no longer hold a round up alone. Solids
// whose shells differ are checked at the same time after that. Making the results (each does
// its shape's own checks as it is made), freeing them and walking them for the verdict read or
// write one result each, so on such a body they go to several threads too.
//
// A step of a hundred holes checks each drill, a cylinder of three faces, on its own, on the
// calling thread; the classification of a face's one wire was the largest of its checks. A face
// bounded by one full circle on a plane gets the kernel's answer from the circle's direction,
// as the nesting of a face's many round wires does.
#include "kovra-occt/src/validity.hpp"

#include "kovra-occt/src/parallel_kernel.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepCheck.hxx>
#include <BRepCheck_Edge.hxx>
#include <BRepCheck_Face.hxx>
#include <BRepCheck_IndexedDataMapOfShapeResult.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRepCheck_Solid.hxx>
#include <BRepCheck_Vertex.hxx>
#include <BRepCheck_Wire.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Curve3D.hxx>
#include <BRep_CurveOnClosedSurface.hxx>
#include <BRep_CurveOnSurface.hxx>
#include <BRep_GCurve.hxx>
#include <BRep_PointRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRep_TFace.hxx>
#include <BRep_TVertex.hxx>
#include <BRep_Tool.hxx>
#include <BndLib_Add2dCurve.hxx>
#include <Bnd_Box2d.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2dInt_GInter.hxx>
#include <Geom2dInt_Geom2dCurveTool.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_Surface.hxx>
#include <IntRes2d_Domain.hxx>
#include <NCollection_DataMap.hxx>
#include <NCollection_IncAllocator.hxx>
#include <Precision.hxx>
#include <Standard_ErrorHandler.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_DataMapOfShapeShape.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Circ2d.hxx>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kovra::occt {

namespace {

using ResultMap = BRepCheck_IndexedDataMapOfShapeResult;

// For a face of many wires, the stand-in face in whose context each of its sub-shapes was checked
// and found without error; a sub-shape not listed was checked in the face itself.
using StandIns = NCollection_DataMap<TopoDS_Shape, TopTools_DataMapOfShapeShape, TopTools_ShapeMapHasher>;

// The shape in whose context the checks of `sub` as a part of `context` were recorded.
const TopoDS_Shape& checked_in(const StandIns& stand_ins, const TopoDS_Shape& sub,
                               const TopoDS_Shape& context) {
  if (const TopTools_DataMapOfShapeShape* subs = stand_ins.Seek(context)) {
    if (const TopoDS_Shape* stand_in = subs->Seek(sub)) {
      return *stand_in;
    }
  }
  return context;
}

// Faces whose checks are left out, their answer kept from an earlier analysis.
using Reused = TopTools_MapOfShape;

// Every shape of the analysis in the analyzer's order, without its result yet: the shape, then
// each of its sub-shapes the first time it is met, leaving out the faces whose checks are reused.
void put_shapes(const TopoDS_Shape& shape, ResultMap& results, const Reused& reused) {
  if (results.Contains(shape) || (shape.ShapeType() == TopAbs_FACE && reused.Contains(shape))) {
    return;
  }
  results.Add(shape, Handle(BRepCheck_Result)());
  for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
    put_shapes(it.Value(), results, reused);
  }
}

// The kernel's result of one shape, its own checks done as it is made (an edge's curves and
// ranges, a wire's connection, a shell's faces, a solid's shells), with geometric controls on.
Handle(BRepCheck_Result) made_result(const TopoDS_Shape& shape) {
  Handle(BRepCheck_Result) result;
  switch (shape.ShapeType()) {
  case TopAbs_VERTEX:
    result = new BRepCheck_Vertex(TopoDS::Vertex(shape));
    break;
  case TopAbs_EDGE: {
    Handle(BRepCheck_Edge) edge = new BRepCheck_Edge(TopoDS::Edge(shape));
    edge->GeometricControls(Standard_True);
    result = edge;
    break;
  }
  case TopAbs_WIRE: {
    Handle(BRepCheck_Wire) wire = new BRepCheck_Wire(TopoDS::Wire(shape));
    wire->GeometricControls(Standard_True);
    result = wire;
    break;
  }
  case TopAbs_FACE: {
    Handle(BRepCheck_Face) face = new BRepCheck_Face(TopoDS::Face(shape));
    face->GeometricControls(Standard_True);
    result = face;
    break;
  }
  case TopAbs_SHELL:
    result = new BRepCheck_Shell(TopoDS::Shell(shape));
    break;
  case TopAbs_SOLID:
    result = new BRepCheck_Solid(TopoDS::Solid(shape));
    break;
  default:
    break;
  }
  if (!result.IsNull()) {
    result->SetParallel(Standard_False);
  }
  return result;
}

// Whether the checks of this many faces go to several threads.
bool in_parallel(std::size_t faces, int parallel_faces) {
  return faces >= static_cast<std::size_t>(std::max(parallel_faces, 1));
}

// The results of a shape and its sub-shapes, in the analyzer's order. Each result's own checks
// read only its shape and write only the result, so on a shape of many faces they are made on
// several threads, each into its own entry. A kernel failure in one of them is raised again on the
// calling thread, by making that result there once more, as the checks one after another raise it.
// Returns whether they were made on several threads.
bool put_results(const TopoDS_Shape& shape, ResultMap& results, const Reused& reused, int parallel_faces) {
  put_shapes(shape, results, reused);
  const int count = results.Extent();
  std::size_t faces = 0;
  for (int i = 1; i <= count; ++i) {
    faces += results.FindKey(i).ShapeType() == TopAbs_FACE ? 1 : 0;
  }
  const bool serial = !in_parallel(faces, parallel_faces);
  std::atomic<int> failed{count + 1};
  for_each_index(count, serial, [&](int k) {
    try {
      OCC_CATCH_SIGNALS
      results.ChangeFromIndex(k + 1) = made_result(results.FindKey(k + 1));
    } catch (const Standard_Failure&) {
      int first = failed.load(std::memory_order_relaxed);
      while (k + 1 < first && !failed.compare_exchange_weak(first, k + 1, std::memory_order_relaxed)) {
      }
    }
  });
  if (const int first = failed.load(std::memory_order_relaxed); first <= count) {
    results.ChangeFromIndex(first) = made_result(results.FindKey(first));
  }
  return !serial;
}

// The results, each with maps of its own, freed when the analysis ends: on several threads where
// they were made on several.
class ReleasedResults {
public:
  ReleasedResults(ResultMap& results, bool parallel) : results_(results), parallel_(parallel) {}
  ReleasedResults(const ReleasedResults&) = delete;
  ReleasedResults& operator=(const ReleasedResults&) = delete;
  ~ReleasedResults() {
    for_each_index(results_.Extent(), !parallel_, [&](int k) { results_.ChangeFromIndex(k + 1).Nullify(); });
  }

private:
  ResultMap& results_;
  bool parallel_;
};

// The sub-shape of `context` is checked in that context; a kernel failure marks both, as the
// analyzer does (the owner, the result of `context`, is marked by the caller where it is null).
// Returns whether the kernel failed.
bool in_context(const Handle(BRepCheck_Result) & sub, const TopoDS_Shape& sub_shape,
                const Handle(BRepCheck_Result) & owner, const TopoDS_Shape& context) {
  try {
    OCC_CATCH_SIGNALS
    sub->InContext(context);
    return false;
  } catch (const Standard_Failure&) {
    if (!owner.IsNull()) {
      owner->SetFailStatus(context);
    }
    if (!sub.IsNull()) {
      sub->SetFailStatus(sub_shape);
      sub->SetFailStatus(context);
    }
    return true;
  }
}

bool status_in_context_is(const Handle(BRepCheck_Result) & sub, const TopoDS_Shape& context,
                          bool (*bad)(BRepCheck_Status)) {
  if (sub.IsNull() || !sub->IsStatusOnShape(context)) {
    return false;
  }
  for (const BRepCheck_Status status : sub->StatusOnShape(context)) {
    if (bad(status)) {
      return true;
    }
  }
  return false;
}

// ---- how the wires of a face nest ------------------------------------------------------------

struct WireProbe {
  TopoDS_Wire wire;
  TopoDS_Face alone;                                   // a face bounded by this wire alone
  std::unique_ptr<BRepTopAdaptor_FClass2d> classifier; // on `alone`, made when first needed
  bool hole = false;                                   // the wire bounds the area outside it
  std::optional<gp_Pnt2d> point;                       // the point other wires are tested with
  Bnd_Box2d reach;                // where the classifier can answer other than for a far point
  bool bounded = false;           // `reach` is known
  bool far_inside = false;        // whether a point outside `reach` counts as inside this wire
  std::optional<gp_Circ2d> round; // for a round wire, a circle that `reach` may be taken as

  BRepTopAdaptor_FClass2d& classify() {
    if (!classifier) {
      classifier = std::make_unique<BRepTopAdaptor_FClass2d>(alone, Precision::PConfusion());
    }
    return *classifier;
  }
};

// A wire of one full circle on a plane, whose classifier's answers follow from the circle alone.
// The classifier samples the circle at a fixed number of evenly spaced parameters, in the edge's
// direction, and keeps every sample: on a plane the points lie as far apart in space as on the
// circle, far more than the kernel's confusion for a radius of at least 1e-3 and at most 10^4
// samples. That polygon is convex and inscribed in the circle, so its signed area has the sign of
// the edge's direction (a hole where it runs clockwise), which is what the classifier's answer for
// a far point follows; its tolerances are the deviations of samples from the chords of their
// neighbours, at most the sagitta r (1 - cos step), far below the polygon's thickness, so the
// samples are not refined. A point whose box of those tolerances misses the circle's disk is
// outside the polygon and on none of its sides: the classifier answers for it as for a far point.
// Sets `round` (the disk widened by the tolerances and a rounding margin) and `hole`.
bool round_wire(WireProbe& probe) {
  TopLoc_Location location;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(probe.alone, location);
  if (surface.IsNull() || surface->DynamicType() != STANDARD_TYPE(Geom_Plane)) {
    return false;
  }
  TopExp_Explorer it(probe.wire, TopAbs_EDGE);
  if (!it.More()) {
    return false;
  }
  const TopoDS_Edge edge = TopoDS::Edge(it.Current());
  it.Next();
  if (it.More() || (edge.Orientation() != TopAbs_FORWARD && edge.Orientation() != TopAbs_REVERSED)) {
    return false;
  }
  Standard_Real first = 0, last = 0;
  const Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, probe.alone, first, last);
  if (pcurve.IsNull() || pcurve->DynamicType() != STANDARD_TYPE(Geom2d_Circle) ||
      std::abs(last - first - 2 * M_PI) > 1e-9) {
    return false;
  }
  const gp_Circ2d circle = Handle(Geom2d_Circle)::DownCast(pcurve)->Circ2d();
  const double r = circle.Radius();
  int samples = Geom2dInt_Geom2dCurveTool::NbSamples(Geom2dAdaptor_Curve(pcurve, first, last));
  if (samples > 2) {
    samples *= 4;
  }
  if (!(r >= 1e-3 && r <= 1e6) || samples < 8 || samples > 10000) {
    return false;
  }
  const double step = (last - first) / (samples - 1);
  const double tolerance = std::max(r * (1 - std::cos(step)), Precision::PConfusion());
  const gp_Pnt2d centre = circle.Location();
  const double margin = 1e-9 * (1 + r + std::abs(centre.X()) + std::abs(centre.Y()));
  probe.round = gp_Circ2d(circle.Axis(), r + std::sqrt(2.) * tolerance + margin);
  const bool counterclockwise = circle.IsDirect() == (edge.Orientation() == TopAbs_FORWARD);
  probe.hole = !counterclockwise;
  probe.far_inside = false;
  return true;
}

// The point of a wire that the nesting test classifies: the middle of its first edge that is
// neither too short in parameter nor in length, as the kernel's face check picks it.
std::optional<gp_Pnt2d> wire_test_point(const TopoDS_Wire& wire, const TopoDS_Face& face) {
  for (TopExp_Explorer it(wire, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    Standard_Real first = 0, last = 0;
    const Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    Standard_Real parameter = 0;
    if (!Precision::IsNegativeInfinite(first) && !Precision::IsPositiveInfinite(last)) {
      parameter = (first + last) * 0.5;
      if (std::abs(parameter - first) < Precision::PConfusion()) {
        continue;
      }
      Standard_Real first3d = 0, last3d = 0;
      const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first3d, last3d);
      if (curve.IsNull()) {
        continue;
      }
      gp_Pnt start, middle;
      curve->D0(first, start);
      curve->D0((first3d + last3d) / 2., middle);
      if (start.Distance(middle) < Precision::Confusion()) {
        continue;
      }
    } else if (Precision::IsNegativeInfinite(first) && Precision::IsPositiveInfinite(last)) {
      parameter = 0.;
    } else if (Precision::IsNegativeInfinite(first)) {
      parameter = last - 1.;
    } else {
      parameter = first + 1.;
    }
    return pcurve->Value(parameter);
  }
  return std::nullopt;
}

// A box around every point the classifier of `wire` samples, widened by more than the
// classifier's own tolerance (which never exceeds the samples' diagonal). Unknown where an edge
// has no parameter curve or a range the curve cannot evaluate.
bool wire_reach(const TopoDS_Wire& wire, const TopoDS_Face& face, Bnd_Box2d& reach) {
  Bnd_Box2d box;
  for (TopExp_Explorer it(wire, TopAbs_EDGE); it.More(); it.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
    Standard_Real first = 0, last = 0;
    const Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (pcurve.IsNull() || Precision::IsInfinite(first) || Precision::IsInfinite(last)) {
      return false;
    }
    const Geom2dAdaptor_Curve adaptor(pcurve);
    if (adaptor.FirstParameter() <= std::min(first, last) &&
        adaptor.LastParameter() >= std::max(first, last)) {
      BndLib_Add2dCurve::Add(adaptor, std::min(first, last), std::max(first, last), 0., box);
    } else if (adaptor.IsPeriodic()) {
      // A range past the curve's period, as a full circle's read back from text ends a rounding
      // past 2π: every point the classifier samples lies on the one period.
      BndLib_Add2dCurve::Add(adaptor, adaptor.FirstParameter(), adaptor.FirstParameter() + adaptor.Period(),
                             0., box);
    } else {
      return false;
    }
  }
  if (box.IsVoid()) {
    return false;
  }
  Standard_Real umin, vmin, umax, vmax;
  box.Get(umin, vmin, umax, vmax);
  const double diagonal = std::hypot(umax - umin, vmax - vmin);
  if (!std::isfinite(diagonal)) {
    return false;
  }
  box.Enlarge(diagonal + 1e-6);
  reach = box;
  return true;
}

bool inside(WireProbe& of, const gp_Pnt2d& point) {
  if (of.round && of.round->Location().Distance(point) > of.round->Radius()) {
    return of.far_inside;
  }
  if (of.bounded && of.reach.IsOut(point)) {
    return of.far_inside;
  }
  const TopAbs_State state = of.classify().Perform(point, Standard_False);
  return of.hole ? state == TopAbs_OUT : state == TopAbs_IN;
}

// True when the wires of the face nest as a valid face needs them: one outer wire holding every
// other, no other wire holding any, each hole oriented as a hole. False when that is not shown
// (the caller then runs the kernel's own check, which also gives the status).
bool wires_nest_validly(const TopoDS_Face& face) {
  const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
  BRep_Builder builder;
  std::vector<WireProbe> wires;
  for (TopExp_Explorer it(forward, TopAbs_WIRE); it.More(); it.Next()) {
    WireProbe probe;
    probe.wire = TopoDS::Wire(it.Current());
    probe.alone = TopoDS::Face(forward.EmptyCopied());
    probe.alone.Orientation(TopAbs_FORWARD);
    builder.Add(probe.alone, probe.wire);
    probe.point = wire_test_point(probe.wire, probe.alone);
    if (!round_wire(probe)) {
      probe.hole = probe.classify().PerformInfinitePoint() != TopAbs_OUT;
      probe.bounded = wire_reach(probe.wire, probe.alone, probe.reach);
      if (probe.bounded) {
        Standard_Real umin, vmin, umax, vmax;
        probe.reach.Get(umin, vmin, umax, vmax);
        const gp_Pnt2d far(umin - (umax - umin) - 1., vmin - (vmax - vmin) - 1.);
        const TopAbs_State state = probe.classify().Perform(far, Standard_False);
        probe.far_inside = probe.hole ? state == TopAbs_OUT : state == TopAbs_IN;
      }
    }
    wires.push_back(std::move(probe));
  }
  if (wires.empty() || face.Infinite()) {
    return false;
  }
  // The outer wire holds every other: the one whose count of held wires is not zero.
  std::optional<std::size_t> outer;
  for (std::size_t i = 0; i < wires.size(); ++i) {
    std::size_t held = 0;
    for (std::size_t j = 0; j < wires.size(); ++j) {
      if (j != i && !wires[j].wire.IsSame(wires[i].wire) && wires[j].point &&
          inside(wires[i], *wires[j].point)) {
        ++held;
      }
    }
    if (held == 0) {
      continue;
    }
    if (outer || held != wires.size() - 1) {
      return false;
    }
    outer = i;
  }
  if (!outer && wires.size() > 1) {
    return false;
  }
  if (!outer) {
    outer = 0;
  }
  // The outer wire must not be a hole; every other must be one.
  for (std::size_t i = 0; i < wires.size(); ++i) {
    if ((i == *outer) == wires[i].hole) {
      return false;
    }
  }
  return true;
}

// True when the face is bounded by one full circle on a plane that runs counterclockwise about
// the face: the kernel's check of its wires then finds nothing wrong. With one wire there is no
// pair to intersect or nest, and the wire is taken as the outer one exactly when the classifier
// of the wire alone puts a far point outside it, which for such a circle follows from its
// direction (`round_wire`). Every other face of one wire, and a circle running the other way
// (which the kernel may still accept as a thin face), is left to the kernel.
bool lone_round_outer_wire(const TopoDS_Face& face) {
  if (face.Infinite()) {
    return false;
  }
  const TopoDS_Face forward = TopoDS::Face(face.Oriented(TopAbs_FORWARD));
  TopExp_Explorer it(forward, TopAbs_WIRE);
  if (!it.More()) {
    return false;
  }
  WireProbe probe;
  probe.wire = TopoDS::Wire(it.Current());
  probe.alone = TopoDS::Face(forward.EmptyCopied());
  probe.alone.Orientation(TopAbs_FORWARD);
  BRep_Builder().Add(probe.alone, probe.wire);
  return round_wire(probe) && !probe.hole;
}

// ---- whether the wires of a face cross -------------------------------------------------------

// One edge of a wire as the kernel's wire intersection test sees it: its parameter curve on the
// face, its range cut to the curve's own, and the box of that range.
struct EdgeCurve {
  TopoDS_Edge edge;
  Handle(Geom2d_Curve) pcurve;
  Standard_Real first = 0, last = 0;
  Bnd_Box2d box;
};

struct WireCurves {
  std::vector<EdgeCurve> edges;
  Bnd_Box2d box;
  Standard_Real xmin = 0, xmax = 0; // of the box with its gap
};

// Whether the two edges' curves meet, as the kernel tests two edges of wires without a common
// vertex: an intersection the kernel's 2d intersector cannot rule out counts as one.
bool edges_meet(const EdgeCurve& a, const EdgeCurve& b, const TopoDS_Face& face) {
  if (a.box.IsOut(b.box)) {
    return false;
  }
  constexpr Standard_Real tolerance = 1.e-10;
  gp_Pnt2d a_first, a_last, b_first, b_last;
  BRep_Tool::UVPoints(a.edge, face, a_first, a_last);
  BRep_Tool::UVPoints(b.edge, face, b_first, b_last);
  const IntRes2d_Domain a_domain(a_first, a.first, tolerance, a_last, a.last, tolerance);
  const IntRes2d_Domain b_domain(b_first, b.first, tolerance, b_last, b.last, tolerance);
  Geom2dInt_GInter intersection;
  intersection.Perform(Geom2dAdaptor_Curve(a.pcurve), a_domain, Geom2dAdaptor_Curve(b.pcurve), b_domain,
                       tolerance, tolerance);
  return !intersection.IsDone() || intersection.NbSegments() > 0 || intersection.NbPoints() > 0;
}

// True when the kernel's test of the face's wires against each other (`IntersectWires`) finds
// nothing wrong; false when that is not shown (the caller then runs the kernel's own checks). The
// kernel computes every edge's parameter curve again for each pair of wires whose boxes overlap
// and walks all pairs of wires; here each curve is found once and the pairs come from a sweep over
// the boxes' lower ends. Wires that share a vertex or an edge (which the kernel compares by their
// common points) and wires without a box are left to the kernel.
bool wires_apart(const TopoDS_Face& face) {
  try {
    OCC_CATCH_SIGNALS
    std::vector<WireCurves> wires;
    TopTools_MapOfShape seen_wires;
    TopTools_MapOfShape seen_parts;
    for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
      if (!seen_wires.Add(it.Current())) {
        return false;
      }
      TopTools_MapOfShape parts;
      for (const TopAbs_ShapeEnum kind : {TopAbs_EDGE, TopAbs_VERTEX}) {
        for (TopExp_Explorer sub(it.Current(), kind); sub.More(); sub.Next()) {
          if (parts.Add(sub.Current()) && !seen_parts.Add(sub.Current())) {
            return false;
          }
        }
      }
      WireCurves wire;
      for (TopExp_Explorer sub(it.Current(), TopAbs_EDGE); sub.More(); sub.Next()) {
        EdgeCurve edge;
        edge.edge = TopoDS::Edge(sub.Current());
        edge.pcurve = BRep_Tool::CurveOnSurface(edge.edge, face, edge.first, edge.last);
        if (edge.pcurve.IsNull()) {
          return false;
        }
        const Geom2dAdaptor_Curve adaptor(edge.pcurve);
        edge.first = std::max(edge.first, adaptor.FirstParameter());
        edge.last = std::min(edge.last, adaptor.LastParameter());
        BndLib_Add2dCurve::Add(adaptor, edge.first, edge.last, 0., edge.box);
        wire.box.Add(edge.box);
        wire.edges.push_back(std::move(edge));
      }
      if (wire.box.IsVoid()) {
        return false;
      }
      Standard_Real ymin, ymax;
      wire.box.Get(wire.xmin, ymin, wire.xmax, ymax);
      wires.push_back(std::move(wire));
    }
    std::vector<std::size_t> order(wires.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return wires[a].xmin < wires[b].xmin; });
    for (std::size_t k = 0; k < order.size(); ++k) {
      for (std::size_t l = k + 1; l < order.size() && wires[order[l]].xmin <= wires[order[k]].xmax; ++l) {
        const WireCurves& a = wires[std::min(order[k], order[l])];
        const WireCurves& b = wires[std::max(order[k], order[l])];
        if (a.box.IsOut(b.box)) {
          continue;
        }
        for (const EdgeCurve& edge_a : a.edges) {
          for (const EdgeCurve& edge_b : b.edges) {
            if (edges_meet(edge_a, edge_b, face)) {
              return false;
            }
          }
        }
      }
    }
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

// ---- the passes of the analysis --------------------------------------------------------------

bool breaks_curve_on_surface(BRepCheck_Status status) {
  return status == BRepCheck_NoCurveOnSurface || status == BRepCheck_InvalidCurveOnSurface ||
         status == BRepCheck_InvalidRange || status == BRepCheck_InvalidCurveOnClosedSurface;
}

bool is_error(BRepCheck_Status status) {
  return status != BRepCheck_NoError;
}

void analyse_edge(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result,
                  const ResultMap& results) {
  try {
    const Handle(BRepCheck_Edge) edge = Handle(BRepCheck_Edge)::DownCast(result);
    const BRepCheck_Status status = edge->CheckPolygonOnTriangulation(TopoDS::Edge(shape));
    if (status != BRepCheck_NoError) {
      edge->SetStatus(status);
    }
  } catch (const Standard_Failure&) {
    if (!result.IsNull()) {
      result->SetFailStatus(shape);
    }
  }
  TopTools_MapOfShape seen;
  for (TopExp_Explorer it(shape, TopAbs_VERTEX); it.More(); it.Next()) {
    if (seen.Add(it.Current())) {
      in_context(results.FindFromKey(it.Current()), it.Current(), result, shape);
    }
  }
}

// The nesting and orientation of the face's wires, unless a wire or an edge is already broken.
void check_wires(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result, const ResultMap& results,
                 const bool orientable, const int wire_count, const int pairwise_wires) {
  try {
    OCC_CATCH_SIGNALS
    const Handle(BRepCheck_Face) face = Handle(BRepCheck_Face)::DownCast(result);
    if (!orientable) {
      face->SetUnorientable();
    } else if (wire_count <= pairwise_wires) {
      if (wire_count != 1 || !lone_round_outer_wire(TopoDS::Face(shape))) {
        face->OrientationOfWires(Standard_True);
      }
    } else if (!wires_apart(TopoDS::Face(shape)) || !wires_nest_validly(TopoDS::Face(shape))) {
      face->OrientationOfWires(Standard_True);
    }
  } catch (const Standard_Failure&) {
    if (!result.IsNull()) {
      result->SetFailStatus(shape);
    }
    for (TopExp_Explorer it(shape, TopAbs_WIRE); it.More(); it.Next()) {
      const Handle(BRepCheck_Result)& wire = results.FindFromKey(it.Current());
      if (!wire.IsNull()) {
        wire->SetFailStatus(it.Current());
        wire->SetFailStatus(shape);
        result->SetFailStatus(it.Current());
      }
    }
  }
}

// The stand-in of each vertex, edge and (where the closure check allows it) wire of a face: a face
// on the same surface, location, tolerance and orientation that holds only the first wire the
// sub-shape belongs to. A wire's closure check looks for seam edges among all edges of its face
// and takes the bounds of the whole face on cones and spline surfaces, so the wires of such
// faces are checked in the face itself.
TopTools_DataMapOfShapeShape stand_ins_of(const TopoDS_Face& face) {
  TopTools_DataMapOfShapeShape out;
  const GeomAbs_SurfaceType type = BRepAdaptor_Surface(face, Standard_False).GetType();
  bool wires = type != GeomAbs_Cone && type != GeomAbs_BSplineSurface && type != GeomAbs_BezierSurface;
  for (TopExp_Explorer it(face, TopAbs_EDGE); wires && it.More(); it.Next()) {
    wires = !BRep_Tool::IsClosed(TopoDS::Edge(it.Current()), face);
  }
  BRep_Builder builder;
  for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
    TopoDS_Face alone = TopoDS::Face(face.EmptyCopied());
    builder.Add(alone, it.Current());
    if (wires && !out.IsBound(it.Current())) {
      out.Bind(it.Current(), alone);
    }
    for (const TopAbs_ShapeEnum kind : {TopAbs_EDGE, TopAbs_VERTEX}) {
      for (TopExp_Explorer sub(it.Current(), kind); sub.More(); sub.Next()) {
        if (!out.IsBound(sub.Current())) {
          out.Bind(sub.Current(), alone);
        }
      }
    }
  }
  return out;
}

// Checks `sub` as a part of `face`: in its stand-in when it has one and the check there finds
// nothing wrong (recorded in `checked`, the face's stand-ins), otherwise in the face itself.
// Returns whether the kernel failed in the face, which marks the face's result (left to the
// caller, which may check several parts of one face at once).
bool in_face_context(const Handle(BRepCheck_Result) & sub, const TopoDS_Shape& sub_shape,
                     const TopoDS_Shape& face, const TopTools_DataMapOfShapeShape& candidates,
                     TopTools_DataMapOfShapeShape& checked) {
  if (const TopoDS_Shape* stand_in = candidates.Seek(sub_shape)) {
    bool clean = false;
    try {
      OCC_CATCH_SIGNALS
      sub->InContext(*stand_in);
      clean = sub->IsStatusOnShape(*stand_in) && !status_in_context_is(sub, *stand_in, is_error);
    } catch (const Standard_Failure&) {
      clean = false;
    }
    if (clean) {
      checked.Bind(sub_shape, *stand_in);
      return false;
    }
  }
  return in_context(sub, sub_shape, Handle(BRepCheck_Result)(), face);
}

// The shape in whose context `sub` was checked as a part of a face whose stand-ins are `checked`.
const TopoDS_Shape& checked_in_face(const TopTools_DataMapOfShapeShape& checked, const TopoDS_Shape& sub,
                                    const TopoDS_Shape& face) {
  const TopoDS_Shape* stand_in = checked.Seek(sub);
  return stand_in != nullptr ? *stand_in : face;
}

// Sub-shapes of a face checked in it together: vertices and edges, each where the face first
// holds it, and wires, each time the face holds it. The checks of one part write only to the
// results of these sub-shapes (each keyed by the face or a stand-in of it), so the parts of a face
// may be checked at the same time.
struct FaceParts {
  std::vector<TopoDS_Shape> vertices, edges, wires;
};

// What the checks of parts of a face found, for the check of how its wires nest.
struct PartsFound {
  bool edges_checkable = true; // no edge's curve on the face is broken
  bool wires_clean = true;     // no wire has an error in the face
  bool face_failed = false;    // the kernel failed in the face's own context
};

// The face's sub-shapes as one part, or, `by_wire`, one part for each of its wires (each vertex
// and edge with the first wire holding it) and one for what no wire holds.
std::vector<FaceParts> parts_of(const TopoDS_Shape& face, bool by_wire) {
  std::vector<FaceParts> parts(1);
  TopTools_MapOfShape seen;
  if (!by_wire) {
    for (const TopAbs_ShapeEnum kind : {TopAbs_VERTEX, TopAbs_EDGE}) {
      seen.Clear();
      for (TopExp_Explorer it(face, kind); it.More(); it.Next()) {
        if (seen.Add(it.Current())) {
          (kind == TopAbs_VERTEX ? parts[0].vertices : parts[0].edges).push_back(it.Current());
        }
      }
    }
    for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
      parts[0].wires.push_back(it.Current());
    }
    return parts;
  }
  for (TopExp_Explorer wire(face, TopAbs_WIRE); wire.More(); wire.Next()) {
    FaceParts& part = parts.emplace_back();
    for (const TopAbs_ShapeEnum kind : {TopAbs_VERTEX, TopAbs_EDGE}) {
      for (TopExp_Explorer it(wire.Current(), kind); it.More(); it.Next()) {
        if (seen.Add(it.Current())) {
          (kind == TopAbs_VERTEX ? part.vertices : part.edges).push_back(it.Current());
        }
      }
    }
    part.wires.push_back(wire.Current());
  }
  for (const TopAbs_ShapeEnum kind : {TopAbs_VERTEX, TopAbs_EDGE}) {
    for (TopExp_Explorer it(face, kind); it.More(); it.Next()) {
      if (seen.Add(it.Current())) {
        (kind == TopAbs_VERTEX ? parts[0].vertices : parts[0].edges).push_back(it.Current());
      }
    }
  }
  return parts;
}

// The checks of a part of a face in it: its vertices, then its edges, then its wires; `checked`
// receives the stand-ins they were checked in.
void check_parts(const TopoDS_Shape& face, const ResultMap& results, const FaceParts& part,
                 const TopTools_DataMapOfShapeShape& candidates, TopTools_DataMapOfShapeShape& checked,
                 PartsFound& found) {
  for (const TopoDS_Shape& vertex : part.vertices) {
    found.face_failed |= in_face_context(results.FindFromKey(vertex), vertex, face, candidates, checked);
  }
  for (const TopoDS_Shape& edge_shape : part.edges) {
    const Handle(BRepCheck_Result)& edge = results.FindFromKey(edge_shape);
    found.face_failed |= in_face_context(edge, edge_shape, face, candidates, checked);
    found.edges_checkable =
        found.edges_checkable &&
        !status_in_context_is(edge, checked_in_face(checked, edge_shape, face), breaks_curve_on_surface);
  }
  for (const TopoDS_Shape& wire_shape : part.wires) {
    const Handle(BRepCheck_Result)& wire = results.FindFromKey(wire_shape);
    found.face_failed |= in_face_context(wire, wire_shape, face, candidates, checked);
    found.wires_clean = found.wires_clean &&
                        !status_in_context_is(wire, checked_in_face(checked, wire_shape, face), is_error);
  }
}

int wire_count_of(const TopoDS_Shape& face) {
  int count = 0;
  for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
    ++count;
  }
  return count;
}

// After the checks of all parts of a face: a kernel failure in them marks the face, as the
// analyzer marks it, then the nesting and orientation of the face's wires are checked.
void finish_face(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result, const ResultMap& results,
                 const PartsFound& found, int wire_count, int pairwise_wires) {
  if (found.face_failed && !result.IsNull()) {
    result->SetFailStatus(shape);
  }
  check_wires(shape, result, results, found.edges_checkable && found.wires_clean, wire_count, pairwise_wires);
}

// The checks of a face and of its vertices, edges and wires in it; `checked` receives the
// stand-ins they were checked in.
void analyse_face(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result,
                  const ResultMap& results, int pairwise_wires, TopTools_DataMapOfShapeShape& checked) {
  const int wire_count = wire_count_of(shape);
  const TopTools_DataMapOfShapeShape candidates =
      wire_count > pairwise_wires ? stand_ins_of(TopoDS::Face(shape)) : TopTools_DataMapOfShapeShape();
  PartsFound found;
  check_parts(shape, results, parts_of(shape, false)[0], candidates, checked, found);
  finish_face(shape, result, results, found, wire_count, pairwise_wires);
}

void analyse_solid(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result,
                   const ResultMap& results) {
  for (TopExp_Explorer it(shape, TopAbs_SHELL); it.More(); it.Next()) {
    in_context(results.FindFromKey(it.Current()), it.Current(), result, shape);
  }
}

void analyse_face_into(const TopoDS_Shape& shape, const Handle(BRepCheck_Result) & result,
                       const ResultMap& results, int pairwise_wires, StandIns& stand_ins) {
  TopTools_DataMapOfShapeShape checked;
  analyse_face(shape, result, results, pairwise_wires, checked);
  if (!checked.IsEmpty()) {
    stand_ins.Bind(shape, std::move(checked));
  }
}

// Items in rounds in which no two write to the same result: `writes[k]` holds the indices (of
// the results) item k writes to, and the item goes to round `earliest[k]` or a later one. Within a
// round the items keep their order. An item that cannot join one of the first 64 rounds gets a
// round of its own after them, in the items' order.
std::vector<std::vector<int>> rounds_of(std::size_t result_count, const std::vector<std::vector<int>>& writes,
                                        const std::vector<int>& earliest) {
  std::vector<std::uint64_t> taken(result_count + 1, 0);
  std::vector<std::vector<int>> rounds;
  std::vector<int> alone;
  for (std::size_t item = 0; item < writes.size(); ++item) {
    const int from = earliest[item];
    std::uint64_t used = from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << from) - 1;
    for (const int sub : writes[item]) {
      used |= taken[static_cast<std::size_t>(sub)];
    }
    const int round = std::countr_one(used);
    if (round >= 64) {
      alone.push_back(static_cast<int>(item));
      continue;
    }
    for (const int sub : writes[item]) {
      taken[static_cast<std::size_t>(sub)] |= std::uint64_t{1} << round;
    }
    if (rounds.size() <= static_cast<std::size_t>(round)) {
      rounds.resize(static_cast<std::size_t>(round) + 1);
    }
    rounds[static_cast<std::size_t>(round)].push_back(static_cast<int>(item));
  }
  for (const int item : alone) {
    rounds.push_back({item});
  }
  return rounds;
}

// The round each item went to, by `rounds_of`; those alone after the first 64 count as 64 and more.
std::vector<int> round_of_items(const std::vector<std::vector<int>>& rounds, std::size_t items) {
  std::vector<int> out(items, 0);
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    for (const int item : rounds[r]) {
      out[static_cast<std::size_t>(item)] = static_cast<int>(r);
    }
  }
  return out;
}

// The items (indices of `results`) in rounds in which no two share a sub-shape of the kinds
// given.
std::vector<std::vector<int>> disjoint_rounds(const ResultMap& results, const std::vector<int>& items,
                                              std::span<const TopAbs_ShapeEnum> kinds) {
  std::vector<std::vector<int>> writes(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    for (const TopAbs_ShapeEnum kind : kinds) {
      for (TopExp_Explorer it(results.FindKey(items[k]), kind); it.More(); it.Next()) {
        writes[k].push_back(results.FindIndex(it.Current()));
      }
    }
  }
  std::vector<std::vector<int>> rounds =
      rounds_of(static_cast<std::size_t>(results.Extent()), writes, std::vector<int>(items.size(), 0));
  for (std::vector<int>& round : rounds) {
    for (int& item : round) {
      item = items[static_cast<std::size_t>(item)];
    }
  }
  return rounds;
}

template <class Work> void run_rounds(const std::vector<std::vector<int>>& rounds, const Work& work) {
  for (const std::vector<int>& round : rounds) {
    for_each_index(static_cast<int>(round.size()), false,
                   [&](int k) { work(round[static_cast<std::size_t>(k)]); });
  }
}

void analyse(const ResultMap& results, int pairwise_wires, int parallel_faces, StandIns& stand_ins) {
  std::vector<int> edges, faces, solids;
  for (int i = 1; i <= results.Extent(); ++i) {
    switch (results.FindKey(i).ShapeType()) {
    case TopAbs_EDGE:
      edges.push_back(i);
      break;
    case TopAbs_FACE:
      faces.push_back(i);
      break;
    case TopAbs_SOLID:
      solids.push_back(i);
      break;
    default:
      break;
    }
  }
  if (!in_parallel(faces.size(), parallel_faces)) {
    for (int i = 1; i <= results.Extent(); ++i) {
      const TopoDS_Shape& shape = results.FindKey(i);
      switch (shape.ShapeType()) {
      case TopAbs_EDGE:
        analyse_edge(shape, results(i), results);
        break;
      case TopAbs_FACE:
        analyse_face_into(shape, results(i), results, pairwise_wires, stand_ins);
        break;
      case TopAbs_SOLID:
        analyse_solid(shape, results(i), results);
        break;
      default:
        break;
      }
    }
    return;
  }
  constexpr TopAbs_ShapeEnum edge_parts[] = {TopAbs_VERTEX};
  run_rounds(disjoint_rounds(results, edges, edge_parts),
             [&](int i) { analyse_edge(results.FindKey(i), results(i), results); });
  // A face of many wires, checked in its stand-ins, has the checks of its wires' parts done apart,
  // at the same time as each other, and the nesting of its wires after them; a face of few wires
  // is one item of work. Each face's stand-ins and findings go to slots of their own, bound in
  // the faces' order afterwards.
  struct FaceWork {
    int index = 0;
    int wire_count = 0;
    bool split = false;
    TopTools_DataMapOfShapeShape candidates;
    std::vector<FaceParts> parts;
    std::vector<PartsFound> found;
    std::vector<TopTools_DataMapOfShapeShape> checked;
  };
  std::vector<FaceWork> work(faces.size());
  for_each_index(static_cast<int>(faces.size()), false, [&](int k) {
    FaceWork& face = work[static_cast<std::size_t>(k)];
    face.index = faces[static_cast<std::size_t>(k)];
    const TopoDS_Shape& shape = results.FindKey(face.index);
    face.wire_count = wire_count_of(shape);
    face.split = face.wire_count > pairwise_wires;
    if (face.split) {
      face.candidates = stand_ins_of(TopoDS::Face(shape));
    }
    face.parts = parts_of(shape, face.split);
    face.found.resize(face.parts.size());
    face.checked.resize(face.parts.size());
  });
  // Work items: (face, part) for the parts, (face, -1) for the nesting after them.
  std::vector<std::pair<int, int>> items;
  std::vector<std::vector<int>> writes;
  std::vector<int> earliest;
  const auto indices = [&](const std::vector<TopoDS_Shape>& shapes, std::vector<int>& out) {
    for (const TopoDS_Shape& sub : shapes) {
      out.push_back(results.FindIndex(sub));
    }
  };
  for (std::size_t k = 0; k < work.size(); ++k) {
    for (std::size_t j = 0; j < work[k].parts.size(); ++j) {
      items.emplace_back(static_cast<int>(k), static_cast<int>(j));
      std::vector<int>& out = writes.emplace_back();
      indices(work[k].parts[j].vertices, out);
      indices(work[k].parts[j].edges, out);
      indices(work[k].parts[j].wires, out);
      earliest.push_back(0);
    }
  }
  // The nesting of a split face writes to its own result and, where the kernel fails, those of
  // its wires; it goes after every part of its face.
  const std::vector<int> part_rounds =
      round_of_items(rounds_of(static_cast<std::size_t>(results.Extent()), writes, earliest), items.size());
  std::vector<int> last_part(work.size(), -1);
  for (std::size_t item = 0; item < items.size(); ++item) {
    int& last = last_part[static_cast<std::size_t>(items[item].first)];
    last = std::max(last, part_rounds[item]);
  }
  for (std::size_t k = 0; k < work.size(); ++k) {
    if (work[k].split) {
      items.emplace_back(static_cast<int>(k), -1);
      std::vector<int>& out = writes.emplace_back();
      for (const FaceParts& part : work[k].parts) {
        indices(part.wires, out);
      }
      earliest.push_back(last_part[k] + 1);
    }
  }
  const auto merged = [](const std::vector<PartsFound>& found) {
    PartsFound all;
    for (const PartsFound& part : found) {
      all.edges_checkable = all.edges_checkable && part.edges_checkable;
      all.wires_clean = all.wires_clean && part.wires_clean;
      all.face_failed = all.face_failed || part.face_failed;
    }
    return all;
  };
  run_rounds(rounds_of(static_cast<std::size_t>(results.Extent()), writes, earliest), [&](int item) {
    const auto [k, j] = items[static_cast<std::size_t>(item)];
    FaceWork& face = work[static_cast<std::size_t>(k)];
    const TopoDS_Shape& shape = results.FindKey(face.index);
    const Handle(BRepCheck_Result)& result = results.FindFromIndex(face.index);
    if (j >= 0) {
      const auto part = static_cast<std::size_t>(j);
      check_parts(shape, results, face.parts[part], face.candidates, face.checked[part], face.found[part]);
    }
    if (j < 0 || !face.split) {
      finish_face(shape, result, results, merged(face.found), face.wire_count, pairwise_wires);
    }
  });
  for (const FaceWork& face : work) {
    TopTools_DataMapOfShapeShape checked;
    for (const TopTools_DataMapOfShapeShape& part : face.checked) {
      for (TopTools_DataMapOfShapeShape::Iterator it(part); it.More(); it.Next()) {
        checked.Bind(it.Key(), it.Value());
      }
    }
    if (!checked.IsEmpty()) {
      stand_ins.Bind(results.FindKey(face.index), std::move(checked));
    }
  }
  // A solid's checks write to the results of its shells and its own, and read none another
  // solid's checks write.
  constexpr TopAbs_ShapeEnum solid_parts[] = {TopAbs_SHELL};
  run_rounds(disjoint_rounds(results, solids, solid_parts),
             [&](int i) { analyse_solid(results.FindKey(i), results(i), results); });
}

// Every sub-shape of `type` has no error in the context of `shape`; the walk ends at the first
// sub-shape without a status there, as the analyzer's does. A result's statuses are keyed by
// their context as the same shape in any orientation, so looking the context up finds what the
// analyzer's walk through the contexts finds, without moving the result's own iterator: several
// threads may read one result at once.
bool sub_shapes_valid(const TopoDS_Shape& shape, TopAbs_ShapeEnum type, const ResultMap& results,
                      const StandIns& stand_ins) {
  for (TopExp_Explorer it(shape, type); it.More(); it.Next()) {
    const Handle(BRepCheck_Result)& sub = results.FindFromKey(it.Current());
    const TopoDS_Shape& context = checked_in(stand_ins, it.Current(), shape);
    if (!sub->IsStatusOnShape(context)) {
      break;
    }
    for (const BRepCheck_Status status : sub->StatusOnShape(context)) {
      if (status != BRepCheck_NoError) {
        return false;
      }
    }
  }
  return true;
}

// Whether the shape and its sub-shapes have no error, as the analyzer's verdict walks them: its own
// status, each sub-shape's in turn, and those of its parts in its context. The answer for a shape
// (with its orientation) follows from the results alone, so a sub-shape met again through another
// face or edge is not walked again where `passed` marks, by index in `results`, those found
// without error.
bool valid(const TopoDS_Shape& shape, const ResultMap& results, const StandIns& stand_ins,
           std::vector<char>* passed) {
  const int index = results.FindIndex(shape);
  if (index == 0) {
    return true; // a reused face: it passed before and nothing its checks read has changed
  }
  if (passed != nullptr && (*passed)[static_cast<std::size_t>(index)] != 0) {
    return true;
  }
  const Handle(BRepCheck_Result)& result = results.FindFromIndex(index);
  if (!result.IsNull() && !result->Status().IsEmpty() && result->Status().First() != BRepCheck_NoError) {
    return false;
  }
  for (TopoDS_Iterator it(shape); it.More(); it.Next()) {
    if (!valid(it.Value(), results, stand_ins, passed)) {
      return false;
    }
  }
  bool parts = true;
  switch (shape.ShapeType()) {
  case TopAbs_EDGE:
    parts = sub_shapes_valid(shape, TopAbs_VERTEX, results, stand_ins);
    break;
  case TopAbs_FACE:
    parts = sub_shapes_valid(shape, TopAbs_WIRE, results, stand_ins) &&
            sub_shapes_valid(shape, TopAbs_EDGE, results, stand_ins) &&
            sub_shapes_valid(shape, TopAbs_VERTEX, results, stand_ins);
    break;
  case TopAbs_SOLID:
    parts = sub_shapes_valid(shape, TopAbs_SHELL, results, stand_ins);
    break;
  default:
    break;
  }
  if (passed != nullptr && parts) {
    (*passed)[static_cast<std::size_t>(index)] = 1;
  }
  return parts;
}

// The verdict of the whole shape: no error anywhere, whatever the order of the walk. On a shape
// whose checks ran on several threads, its faces (with their wires, edges and vertices) are
// walked on several threads first, and the walk of the whole takes those found without error as
// passed.
bool shape_valid(const TopoDS_Shape& shape, const ResultMap& results, const StandIns& stand_ins,
                 bool parallel) {
  std::vector<char> passed(static_cast<std::size_t>(results.Extent()) + 1, 0);
  if (parallel) {
    std::vector<int> faces;
    for (int i = 1; i <= results.Extent(); ++i) {
      if (results.FindKey(i).ShapeType() == TopAbs_FACE) {
        faces.push_back(i);
      }
    }
    std::vector<char> face_passed(faces.size(), 0);
    for_each_index(static_cast<int>(faces.size()), false, [&](int k) {
      face_passed[static_cast<std::size_t>(k)] =
          valid(results.FindKey(faces[static_cast<std::size_t>(k)]), results, stand_ins, nullptr) ? 1 : 0;
    });
    for (std::size_t k = 0; k < faces.size(); ++k) {
      if (face_passed[k] == 0) {
        return false;
      }
      passed[static_cast<std::size_t>(faces[k])] = 1;
    }
  }
  return valid(shape, results, stand_ins, &passed);
}

// ---- what the checks of a face read -----------------------------------------------------------

void add_real(std::vector<std::uint64_t>& out, double value) {
  out.push_back(std::bit_cast<std::uint64_t>(value));
}

void add_pointer(std::vector<std::uint64_t>& out, const void* pointer) {
  out.push_back(reinterpret_cast<std::uintptr_t>(pointer));
}

// A face as its checks saw it: its sub-shapes in order (kernel shape, place and orientation) and
// the data of each that a check reads: surface, tolerances, points, flags, and every curve of
// an edge with its range. The triangulations that display meshing adds are left out: the mesher
// fills them in place on faces it did not change, and their edges' polygons are checked with the
// edge wherever it touches a new face.
struct FaceRecord {
  TopoDS_Face face;
  std::vector<TopoDS_Shape> parts;
  std::vector<std::uint64_t> data;
};

void add_vertex_data(const TopoDS_Vertex& vertex, std::vector<std::uint64_t>& out) {
  const auto* tv = dynamic_cast<const BRep_TVertex*>(vertex.TShape().get());
  if (tv == nullptr) {
    add_pointer(out, vertex.TShape().get());
    return;
  }
  add_real(out, tv->Tolerance());
  for (const double c : {tv->Pnt().X(), tv->Pnt().Y(), tv->Pnt().Z()}) {
    add_real(out, c);
  }
  for (const Handle(BRep_PointRepresentation) & point : tv->Points()) {
    add_pointer(out, point.get());
    add_real(out, point->Parameter());
  }
  out.push_back(tv->Points().Size());
}

void add_edge_data(const TopoDS_Edge& edge, std::vector<std::uint64_t>& out) {
  const auto* te = dynamic_cast<const BRep_TEdge*>(edge.TShape().get());
  if (te == nullptr) {
    add_pointer(out, edge.TShape().get());
    return;
  }
  add_real(out, te->Tolerance());
  out.push_back((te->SameParameter() ? 1u : 0u) | (te->SameRange() ? 2u : 0u) |
                (te->Degenerated() ? 4u : 0u));
  std::uint64_t curves = 0;
  for (const Handle(BRep_CurveRepresentation) & curve : te->Curves()) {
    if (curve->IsPolygonOnTriangulation()) {
      continue;
    }
    ++curves;
    add_pointer(out, curve.get());
    if (const auto* g = dynamic_cast<const BRep_GCurve*>(curve.get())) {
      add_real(out, g->First());
      add_real(out, g->Last());
    }
    if (const auto* c3 = dynamic_cast<const BRep_Curve3D*>(curve.get())) {
      add_pointer(out, c3->Curve3D().get());
    }
    if (const auto* cs = dynamic_cast<const BRep_CurveOnSurface*>(curve.get())) {
      add_pointer(out, cs->PCurve().get());
      add_pointer(out, cs->Surface().get());
    }
    if (const auto* cc = dynamic_cast<const BRep_CurveOnClosedSurface*>(curve.get())) {
      add_pointer(out, cc->PCurve2().get());
    }
  }
  out.push_back(curves);
}

FaceRecord face_record(const TopoDS_Face& face) {
  FaceRecord record;
  record.face = face;
  if (const auto* tf = dynamic_cast<const BRep_TFace*>(face.TShape().get())) {
    add_pointer(record.data, tf->Surface().get());
    add_real(record.data, tf->Tolerance());
    record.data.push_back(tf->NaturalRestriction() ? 1 : 0);
    record.parts.push_back(TopoDS_Face());
    record.parts.back().Location(tf->Location());
  }
  for (TopExp_Explorer wire(face, TopAbs_WIRE); wire.More(); wire.Next()) {
    record.parts.push_back(wire.Current());
    for (TopExp_Explorer edge(wire.Current(), TopAbs_EDGE); edge.More(); edge.Next()) {
      record.parts.push_back(edge.Current());
      add_edge_data(TopoDS::Edge(edge.Current()), record.data);
      for (TopExp_Explorer vertex(edge.Current(), TopAbs_VERTEX); vertex.More(); vertex.Next()) {
        record.parts.push_back(vertex.Current());
        add_vertex_data(TopoDS::Vertex(vertex.Current()), record.data);
      }
    }
  }
  return record;
}

bool same_parts(const std::vector<TopoDS_Shape>& a, const std::vector<TopoDS_Shape>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].IsEqual(b[i])) {
      return false;
    }
  }
  return true;
}

// The records of the faces of valid shapes, by kernel face. A record holds its face, so the
// address it is found by is never that of another face; records that only the memo still holds
// are dropped. A design of thousands of separate bodies would otherwise keep a record of every
// face it ever checked, although a face is only met again in the results made from its own body:
// beyond `kMaxRecords` the records least recently kept or matched go first.
class ValidityMemo {
public:
  static constexpr std::size_t kMaxRecords = kValidityRecordLimit;

  // Whether the face of `now` (its record as it is) was kept as it is.
  bool matches(const FaceRecord& now) {
    std::shared_ptr<const FaceRecord> record;
    {
      const std::scoped_lock lock(mutex_);
      const auto found = records_.find(now.face.TShape().get());
      if (found == records_.end() || !found->second.record->face.IsEqual(now.face)) {
        return false;
      }
      found->second.used = calls_;
      record = found->second.record;
    }
    return now.data == record->data && same_parts(now.parts, record->parts);
  }

  void keep(std::vector<FaceRecord> records) {
    const std::scoped_lock lock(mutex_);
    ++calls_;
    for (FaceRecord& record : records) {
      const TopoDS_TShape* key = record.face.TShape().get();
      record.parts.shrink_to_fit();
      record.data.shrink_to_fit();
      records_.insert_or_assign(key, Kept{std::make_shared<const FaceRecord>(std::move(record)), calls_});
    }
    // A walk of the records is far cheaper than the analysis that calls this, and a face whose
    // shapes are all gone (with its geometry and triangulation) is freed at the next call.
    std::erase_if(records_, [](const auto& entry) {
      return entry.second.record.use_count() == 1 && entry.second.record->face.TShape()->GetRefCount() <= 1;
    });
    if (records_.size() > kMaxRecords) {
      // Down to three quarters, so that the next eviction is a quarter of the cap away.
      std::vector<std::uint64_t> used;
      used.reserve(records_.size());
      for (const auto& entry : records_) {
        used.push_back(entry.second.used);
      }
      const std::size_t drop = records_.size() - kMaxRecords * 3 / 4;
      std::nth_element(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(drop - 1), used.end());
      const std::uint64_t oldest_kept = used[drop - 1] + 1;
      std::erase_if(records_, [&](const auto& entry) { return entry.second.used < oldest_kept; });
    }
  }

  [[nodiscard]] std::size_t size() {
    const std::scoped_lock lock(mutex_);
    return records_.size();
  }

private:
  struct Kept {
    std::shared_ptr<const FaceRecord> record;
    std::uint64_t used = 0; // the call that last kept or matched it
  };
  std::mutex mutex_;
  std::uint64_t calls_ = 0;
  std::unordered_map<const TopoDS_TShape*, Kept> records_;
};

ValidityMemo& validity_memo() {
  static ValidityMemo* memo = new ValidityMemo(); // lives as long as the process: shapes outlive statics
  return *memo;
}

std::atomic<std::uint64_t> g_reused_faces{0};

bool analysis_valid(const TopoDS_Shape& shape, int pairwise_wires, int parallel_faces, ValidityMemo* memo) {
  if (shape.IsNull()) {
    return false;
  }
  Reused reused;
  // The record of each face as the shape holds it, made once: matched against the memo now and
  // kept for the faces analysed when the shape passes (the analysis changes nothing it holds).
  std::vector<FaceRecord> now;
  if (memo != nullptr) {
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
      faces.push_back(TopoDS::Face(it.Current()));
    }
    now.resize(faces.size());
    for_each_index(static_cast<int>(faces.size()), !in_parallel(faces.size(), parallel_faces), [&](int k) {
      now[static_cast<std::size_t>(k)] = face_record(faces[static_cast<std::size_t>(k)]);
    });
    TopTools_MapOfShape fresh;
    for (const FaceRecord& record : now) {
      if (!fresh.Contains(record.face) && !memo->matches(record)) {
        fresh.Add(record.face);
        reused.Remove(record.face);
      } else if (!fresh.Contains(record.face)) {
        reused.Add(record.face);
      }
    }
  }
  // Thousands of small nodes, made and freed together.
  ResultMap results(1, new NCollection_IncAllocator());
  const bool parallel = put_results(shape, results, reused, parallel_faces);
  const ReleasedResults release(results, parallel);
  StandIns stand_ins;
  analyse(results, pairwise_wires, parallel_faces, stand_ins);
  if (!shape_valid(shape, results, stand_ins, parallel)) {
    return false;
  }
  if (memo != nullptr) {
    g_reused_faces.fetch_add(static_cast<std::uint64_t>(reused.Extent()), std::memory_order_relaxed);
    std::vector<FaceRecord> records;
    records.reserve(now.size());
    TopTools_MapOfShape seen;
    for (FaceRecord& record : now) {
      if (!reused.Contains(record.face) && seen.Add(record.face)) {
        records.push_back(std::move(record));
      }
    }
    memo->keep(std::move(records));
  }
  return true;
}

} // namespace

bool occt_analysis_valid(const TopoDS_Shape& shape, int pairwise_wires, int parallel_faces) {
  return analysis_valid(shape, pairwise_wires, parallel_faces, nullptr);
}

bool occt_analysis_valid_reusing(const TopoDS_Shape& shape, int pairwise_wires, int parallel_faces) {
  return analysis_valid(shape, pairwise_wires, parallel_faces, &validity_memo());
}

std::uint64_t occt_validity_reused_faces() noexcept {
  return g_reused_faces.load(std::memory_order_relaxed);
}

std::size_t occt_validity_kept_faces() {
  return validity_memo().size();
}

} // namespace kovra::occt
