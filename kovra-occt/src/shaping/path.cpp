/*
 * Turns kernel edges, wires and faces into flat lists of numbers, and places evenly spaced points
 * along a wire. On the way out, each edge becomes a segment, each wire puts its edge count before
 * its segments, and record_of splits the leading count from the rest to fill the public record.
 * The point query goes the other way: it flattens a WireData, rebuilds the kernel wire and
 * measures along it. The list builders check their input before they clear the output.
 */
#include "kovra-occt/src/shaping/path.hpp"

#include "kovra-occt/src/shaping/shaping_kernel.hpp"

#include <BRepAdaptor_CompCurve.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepLib_MakeWire.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_UniformAbscissa.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace kovra::occt {

namespace {

void data_push_point(std::vector<double>& out, const gp_Pnt& p) {
  out.insert(out.end(), {p.X(), p.Y(), p.Z()});
}

// Appends one edge as a kind number followed by its data, directed as the wire travels it. A line
// takes 7 numbers and an arc 13; a B-spline's length follows from its own counts.
void occt_edge_to_segment(std::vector<double>& out, const TopoDS_Edge& edge) {
  const BRepAdaptor_Curve curve(edge);
  const double f = curve.FirstParameter();
  const double l = curve.LastParameter();
  const bool reversed = edge.Orientation() == TopAbs_REVERSED;
  // The adaptor ignores the edge's orientation, so a reversed edge must have its ends swapped to
  // start where the previous segment stopped.
  gp_Pnt a = curve.Value(f);
  gp_Pnt b = curve.Value(l);
  if (reversed) {
    std::swap(a, b);
  }
  if (curve.GetType() == GeomAbs_Line) {
    out.push_back(0);
    data_push_point(out, a);
    data_push_point(out, b);
    return;
  }
  if (curve.GetType() == GeomAbs_Circle) {
    const gp_Circ circle = curve.Circle();
    gp_Dir axis = circle.Axis().Direction();
    // A circle runs counter-clockwise about its axis, so swapped ends need a flipped axis. Without
    // it, a quarter arc from 0° to 90° would come out as the other 270°.
    if (reversed) {
      axis.Reverse();
    }
    out.push_back(1);
    data_push_point(out, circle.Location());
    data_push_point(out, gp_Pnt(axis.XYZ()));
    data_push_point(out, a);
    data_push_point(out, b);
    return;
  }
  double cf = 0, cl = 0;
  const Handle(Geom_Curve) geometry = BRep_Tool::Curve(edge, cf, cl);
  if (geometry.IsNull()) {
    occt_fail("hrana nemá 3D křivku");
  }
  // Any other curve type becomes a B-spline cut to the edge's own range, as the underlying curve
  // may extend beyond the edge.
  const Handle(Geom_TrimmedCurve) trimmed = new Geom_TrimmedCurve(geometry, cf, cl);
  const Handle(Geom_BSplineCurve) spline = GeomConvert::CurveToBSplineCurve(trimmed, Convert_TgtThetaOver2);
  if (reversed) {
    spline->Reverse();
  }
  out.push_back(2);
  out.push_back(spline->Degree());
  // Counts precede the values they measure, and distinct knots are written apart from their
  // multiplicities. A non-rational cubic with 4 poles and 2 knots takes 3 + 12 + 1 + 2 + 2 + 1 =
  // 21 numbers; weights follow only when the flag is 1.
  out.push_back(spline->NbPoles());
  for (int i = 1; i <= spline->NbPoles(); ++i) {
    data_push_point(out, spline->Pole(i));
  }
  out.push_back(spline->NbKnots());
  for (int i = 1; i <= spline->NbKnots(); ++i) {
    out.push_back(spline->Knot(i));
  }
  for (int i = 1; i <= spline->NbKnots(); ++i) {
    out.push_back(spline->Multiplicity(i));
  }
  out.push_back(spline->IsRational() ? 1 : 0);
  if (spline->IsRational()) {
    for (int i = 1; i <= spline->NbPoles(); ++i) {
      out.push_back(spline->Weight(i));
    }
  }
}

// The wire as flat WireData: its kept edges in connection order, degenerated ones left out.
void occt_wire_to_data(std::vector<double>& out, const TopoDS_Wire& wire, const TopoDS_Face* face) {
  // Segments are gathered aside because the count goes in front of them and is known only once
  // degenerated edges are skipped. Such an edge, like the one at a sphere's pole, has no 3D curve
  // to write.
  std::vector<double> segments;
  std::int32_t count = 0;
  BRepTools_WireExplorer it =
      face != nullptr ? BRepTools_WireExplorer(wire, *face) : BRepTools_WireExplorer(wire);
  for (; it.More(); it.Next()) {
    if (BRep_Tool::Degenerated(it.Current())) {
      continue;
    }
    occt_edge_to_segment(segments, it.Current());
    ++count;
  }
  out.push_back(count);
  out.insert(out.end(), segments.begin(), segments.end());
}

void occt_path_from_edges(const TopoDS_Shape& shape, std::span<const std::int32_t> ids,
                          std::vector<double>& out) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  TopTools_ListOfShape list;
  // An id is the edge's 1-based position in the shape's edge map, where an edge shared by two
  // faces appears once.
  for (const std::int32_t id : ids) {
    if (id < 1 || id > edges.Extent()) {
      occt_fail("hrana " + std::to_string(id) + " neexistuje");
    }
    list.Append(edges(id));
  }
  if (list.IsEmpty()) {
    occt_fail("nejsou vybrané hrany");
  }
  BRepLib_MakeWire maker;
  // Adding the edges as a list lets the maker find their connections itself, so the ids may come
  // in any order.
  maker.Add(list);
  if (!maker.IsDone()) {
    occt_fail("vybrané hrany netvoří jeden souvislý řetěz");
  }
  out.clear();
  occt_wire_to_data(out, maker.Wire(), nullptr);
}

void occt_face_wires(const TopoDS_Shape& shape, std::int32_t face_id, std::vector<double>& out) {
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  if (face_id < 1 || face_id > faces.Extent()) {
    occt_fail("plocha " + std::to_string(face_id) + " neexistuje");
  }
  const TopoDS_Face face = TopoDS::Face(faces(face_id));
  const TopoDS_Wire outer = BRepTools::OuterWire(face);
  std::vector<TopoDS_Wire> wires;
  if (!outer.IsNull()) {
    wires.push_back(outer);
  }
  for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
    // IsSame disregards orientation, so the outer wire is recognised here and not written twice. A
    // square with a hole of one circular edge gives 1 + (1 + 28) + (1 + 13) = 44 numbers.
    if (!it.Current().IsSame(outer)) {
      wires.push_back(TopoDS::Wire(it.Current()));
    }
  }
  out.clear();
  out.push_back(static_cast<double>(wires.size()));
  for (const TopoDS_Wire& wire : wires) {
    occt_wire_to_data(out, wire, &face);
  }
}

// The most points one wire may be divided into.
constexpr std::int32_t kMaxWirePoints = 100000;

void occt_wire_points(std::span<const double> data, std::int32_t n, std::vector<double>& out) {
  if (n > kMaxWirePoints) {
    occt_fail("drát: příliš mnoho bodů (nejvýš 100000)");
  }
  NumberCursor cursor{data};
  const WireEdges wire = occt_wire_from_segments(cursor);
  const BRepAdaptor_CompCurve curve(wire.wire, Standard_False);
  // The curve's parameter is not proportional to length, so the even spacing is computed here.
  // With n = 4 there are 5 points; zero or a negative n leaves just the two ends.
  const GCPnts_UniformAbscissa points(curve, std::max(n, 1) + 1, -1);
  if (!points.IsDone()) {
    occt_fail("drát nejde rozdělit");
  }
  out.clear();
  for (int i = 1; i <= points.NbPoints(); ++i) {
    data_push_point(out, curve.Value(points.Parameter(i)));
  }
}

// The first number of a flat list as a count: negative or NaN gives 0, too large the largest.
std::uint64_t flat_count(double value) {
  if (!(value > 0)) {
    return 0;
  }
  // As a double this literal is 2^64, the first value the cast below could not hold.
  if (value >= 18446744073709551615.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

// An empty list leaves the record as constructed. The count means edges for a WireData and loops
// for a LoopData.
template <class Record> Record record_of(const std::vector<double>& flat) {
  Record record;
  if (!flat.empty()) {
    record.count = flat_count(flat.front());
    record.numbers.assign(flat.begin() + 1, flat.end());
  }
  return record;
}

} // namespace

double occt_max_edge_distance(const TopoDS_Shape& shape, const gp_Pnt& point) {
  double best = 0;
  for (TopExp_Explorer it(shape, TopAbs_EDGE); it.More(); it.Next()) {
    const BRepAdaptor_Curve curve(TopoDS::Edge(it.Current()));
    const double f = curve.FirstParameter();
    const double l = curve.LastParameter();
    for (int i = 0; i <= 32; ++i) {
      // A straight edge is farthest from the point at one of its ends, both of which are sampled,
      // so its result is exact; a curved edge may reach slightly farther between samples.
      best = std::max(best, point.Distance(curve.Value(f + (l - f) * i / 32)));
    }
  }
  return best;
}

KernelResult<WireData> shape_path_from_edges(ShapeRef shape, std::span<const std::int32_t> edge_ids) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("cesta z hran", [&] {
    std::vector<double> out;
    occt_path_from_edges(s.shape, edge_ids, out);
    return record_of<WireData>(out);
  });
}

KernelResult<LoopData> shape_face_outer_wire(ShapeRef shape, std::int32_t face_id) {
  const KernelShape& s = occt_deref(shape);
  return occt_guarded_op("plocha jako profil", [&] {
    std::vector<double> out;
    occt_face_wires(s.shape, face_id, out);
    return record_of<LoopData>(out);
  });
}

KernelResult<std::vector<Vec3>> shape_wire_points(const WireData& wire, std::int32_t n) {
  const std::vector<double> flat = profile_data_from_loop(wire);
  return occt_guarded_op("body drátu", [&] {
    std::vector<double> out;
    occt_wire_points(flat, n, out);
    std::vector<Vec3> points;
    // Adding 2 to i instead of subtracting from the size keeps the unsigned comparison right for
    // an empty list.
    for (std::size_t i = 0; i + 2 < out.size(); i += 3) {
      points.push_back({out[i], out[i + 1], out[i + 2]});
    }
    return points;
  });
}

} // namespace kovra::occt
