// Cylinder parameters of a face, thread bodies swept along a helix, and loops wrapped onto a
// cylinder between two radii.

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/modify/modify_kernel.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepFill.hxx>
#include <BRepLib.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepTools.hxx>
#include <ElSLib.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <ShapeFix_Face.hxx>
#include <TopoDS.hxx>
#include <gp_Ax3.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin2d.hxx>

#include <algorithm>
#include <cmath>

namespace kovra::occt {
namespace {

using kovra::core::kTwoPi;

// Location, main direction and x direction take three numbers each. gp_Ax3 makes the x direction
// perpendicular to the main one, so the given x may be tilted but not parallel to it.
gp_Ax3 axis_from_numbers(std::span<const double> n) {
  if (n.size() < 9) {
    occt_fail("osa potřebuje 9 čísel");
  }
  return gp_Ax3(gp_Pnt(n[0], n[1], n[2]), gp_Dir(n[3], n[4], n[5]), gp_Dir(n[6], n[7], n[8]));
}

// An unknown face number or a face that is not a cylinder gives an empty vector. Otherwise 13
// numbers come back: location, axis and x direction, then the radius, the lower and upper position
// along the axis, and a flag that is 1 when the face looks towards its axis.
std::vector<double> cylinder_params(const TopoDS_Shape& shape, std::int32_t id) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(shape);
  if (id < 1 || id > faces.Extent()) {
    return {};
  }
  const TopoDS_Face face = TopoDS::Face(faces.FindKey(id));
  BRepAdaptor_Surface surface(face, Standard_True);
  if (surface.GetType() != GeomAbs_Cylinder) {
    return {};
  }
  const gp_Cylinder cylinder = surface.Cylinder();
  const gp_Ax3 frame = cylinder.Position();
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  BRepTools::UVBounds(face, umin, umax, vmin, vmax);
  gp_Pnt point;
  gp_Vec du;
  gp_Vec dv;
  // The normal is sampled in the middle of the face's parameter range. The cross product of the
  // derivatives knows only the surface, so a reversed face needs it flipped to get the side the
  // face really shows.
  surface.D1((umin + umax) / 2, (vmin + vmax) / 2, point, du, dv);
  gp_Vec normal = du.Crossed(dv);
  if (face.Orientation() == TopAbs_REVERSED) {
    normal.Reverse();
  }
  const gp_Vec axis(frame.Direction());
  const gp_Vec to_point(frame.Location(), point);
  // Removing the component along the axis leaves the vector from the axis straight out to the
  // sample point. A normal against it points inwards, as on the wall of a hole: radial (5,0,0) and
  // normal (-1,0,0) give -5, so internal becomes 1.
  const gp_Vec radial = to_point - axis * to_point.Dot(axis);
  const double internal = radial.Dot(normal) < 0 ? 1.0 : 0.0;
  const gp_Pnt low = ElSLib::CylinderValue(umin, vmin, frame, cylinder.Radius());
  const gp_Pnt high = ElSLib::CylinderValue(umin, vmax, frame, cylinder.Radius());
  // Both ends are measured along the axis from the frame's location, so the range is relative to
  // that point and may be negative. The min and max on return keep the lower end first.
  const double a = gp_Vec(frame.Location(), low).Dot(axis);
  const double b = gp_Vec(frame.Location(), high).Dot(axis);
  const gp_Pnt& o = frame.Location();
  const gp_Dir& d = frame.Direction();
  const gp_Dir& x = frame.XDirection();
  return {o.X(),          o.Y(),          o.Z(),   d.X(), d.Y(),
          d.Z(),          x.X(),          x.Y(),   x.Z(), cylinder.Radius(),
          std::min(a, b), std::max(a, b), internal};
}

// A helix is built on a cylinder of the given radius, the profile is placed in the plane of the
// frame's x direction and axis, and a pipe sweeps it along the helix into a solid. The profile is
// a flat list of (r, z) pairs.
ShapeHandle thread_entry(std::span<const double> frame_numbers, std::span<const double> profile,
                         double radius, double pitch, double length, bool left_hand) {
  if (profile.size() < 6 || profile.size() % 2 != 0) {
    occt_fail("profil závitu potřebuje aspoň 3 body (r, z)");
  }
  // The condition is written as a negation so that NaN, which fails every comparison, is rejected
  // too.
  if (!(pitch > 0 && length > 0 && radius > 0)) {
    occt_fail("stoupání, délka a poloměr musí být kladné");
  }
  const gp_Ax3 frame = axis_from_numbers(frame_numbers);
  const Handle(Geom_CylindricalSurface) surface = new Geom_CylindricalSurface(frame, radius);
  // In the cylinder's parameters, u is the angle and v the height, so a helix is a straight line
  // there: one turn in u for each pitch in v. A left-hand thread runs through u the other way.
  const Handle(Geom2d_Line) helix =
      new Geom2d_Line(gp_Pnt2d(0, 0), gp_Dir2d(left_hand ? -kTwoPi : kTwoPi, pitch));
  // gp_Dir2d has unit length, so the line's parameter is distance in the (u, v) plane, not height.
  // This is that distance for one turn, and the next line scales it by the number of turns.
  const double turn = std::sqrt(pitch * pitch + 39.47841760435743);
  const double total = turn * length / pitch;
  // Each edge covers at most about one turn. A length of 5 with pitch 2 is 2.5 turns, giving 3
  // equal edges. The small subtraction stops rounding noise just above a whole number from adding
  // an edge, and the max keeps at least one.
  const int parts = std::max(1, static_cast<int>(std::ceil(length / pitch - 1e-9)));
  const double step = total / parts;
  BRepBuilderAPI_MakeWire wire;
  for (int k = 0; k < parts; ++k) {
    BRepBuilderAPI_MakeEdge edge(helix, surface, step * k, step * (k + 1));
    if (!edge.IsDone()) {
      occt_fail("šroubovice nevznikla");
    }
    TopoDS_Edge e = edge.Edge();
    // The edge was made from a 2D curve on the cylinder and has no 3D curve yet. It is given one
    // here, before it joins the spine that the pipe follows.
    BRepLib::BuildCurves3d(e, 1e-7, GeomAbs_C1, 14, 200);
    wire.Add(e);
    if (!wire.IsDone()) {
      occt_fail("šroubovice se nespojila");
    }
  }
  BRepBuilderAPI_MakePolygon polygon;
  const gp_Pnt& o = frame.Location();
  const gp_Vec x(frame.XDirection());
  const gp_Vec z(frame.Direction());
  for (std::size_t i = 0; i + 1 < profile.size(); i += 2) {
    // r is measured from the axis, not from the thread radius. A point with r equal to radius and
    // z = 0 therefore sits exactly at the start of the helix.
    polygon.Add(o.Translated(x * profile[i] + z * profile[i + 1]));
  }
  // Closing joins the last point to the first, so the profile need not repeat its first point.
  polygon.Close();
  if (!polygon.IsDone()) {
    occt_fail("profil závitu nevznikl");
  }
  BRepOffsetAPI_MakePipeShell pipe(wire.Wire());
  // This selects the Frenet frame. On a helix its normal points at the axis, so the profile keeps
  // the same attitude to the axis through all turns.
  pipe.SetMode(Standard_True);
  // The two False flags leave the profile where it was built: it is neither moved to touch the
  // spine nor turned square to it.
  pipe.Add(polygon.Wire(), Standard_False, Standard_False);
  occt_run_cancellable([&](const Message_ProgressRange& range) { pipe.Build(range); });
  if (!pipe.IsDone()) {
    occt_fail("tažení profilu po šroubovici selhalo");
  }
  if (!pipe.MakeSolid()) {
    occt_fail("tělo závitu není uzavřené");
  }
  TopoDS_Shape result = pipe.Shape();
  // A negative volume means that the solid's faces point inwards, so the orientation is turned
  // round.
  if (!result.IsNull() && occt_signed_volume(result) < 0) {
    result.Reverse();
  }
  return occt_wrap_result_shape(result);
}

// Reads the wrap's loop buffer.
class LoopReader {
public:
  explicit LoopReader(std::span<const double> buffer) : buffer_(buffer) {}
  // The bound is checked on each read, so a count larger than the data ends in an error and not in
  // a read past the end.
  double next() {
    if (at_ >= buffer_.size()) {
      occt_fail("smyčky: málo dat");
    }
    return buffer_[at_++];
  }
  long count() { return std::lround(next()); }

private:
  std::span<const double> buffer_;
  std::size_t at_ = 0;
};

// Both points are (angle, height) pairs. The straight line between them becomes an arc, a
// generator line or a piece of helix in space. Its direction has unit length, so the parameter
// range from 0 to distance ends exactly at b.
TopoDS_Edge edge_on_cylinder(const gp_Pnt2d& a, const gp_Pnt2d& b,
                             const Handle(Geom_CylindricalSurface) & surface) {
  const double distance = a.Distance(b);
  if (distance < 1e-12) {
    occt_fail("nulový úsek profilu");
  }
  const Handle(Geom2d_Line) line = new Geom2d_Line(a, gp_Dir2d(b.X() - a.X(), b.Y() - a.Y()));
  BRepBuilderAPI_MakeEdge edge(line, surface, 0, distance);
  if (!edge.IsDone()) {
    occt_fail("hrana na válci nevznikla");
  }
  TopoDS_Edge result = edge.Edge();
  BRepLib::BuildCurves3d(result);
  return result;
}

// Each loop is laid on both cylinders at the same angles and heights. Ruled faces join the
// matching edges, one face on each cylinder closes the ends, and sewing turns them all into a
// shell from which the solid is made.
ShapeHandle wrap_entry(std::span<const double> frame_numbers, double r1, double r2,
                       std::span<const double> buffer) {
  if (!(0 < r1 && r1 < r2)) {
    occt_fail("poloměry musí splnit 0 < r1 < r2");
  }
  const gp_Ax3 frame = axis_from_numbers(frame_numbers);
  const Handle(Geom_CylindricalSurface) inner = new Geom_CylindricalSurface(frame, r1);
  const Handle(Geom_CylindricalSurface) outer = new Geom_CylindricalSurface(frame, r2);
  LoopReader reader(buffer);
  const long loops = reader.count();
  if (loops < 1) {
    occt_fail("profil nemá smyčku");
  }
  BRepBuilderAPI_Sewing sewing(1e-6, Standard_True, Standard_True, Standard_True, Standard_False);
  std::vector<TopoDS_Wire> inner_wires;
  std::vector<TopoDS_Wire> outer_wires;
  for (long l = 0; l < loops; ++l) {
    const long n = reader.count();
    if (n < 3) {
      occt_fail("smyčka potřebuje aspoň 3 body");
    }
    std::vector<gp_Pnt2d> points;
    for (long k = 0; k < n; ++k) {
      const double u = reader.next();
      const double v = reader.next();
      points.emplace_back(u, v);
    }
    BRepBuilderAPI_MakeWire inner_wire;
    BRepBuilderAPI_MakeWire outer_wire;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const gp_Pnt2d& a = points[i];
      // The modulo links the last point back to the first, so a loop is closed without repeating
      // its start.
      const gp_Pnt2d& b = points[(i + 1) % points.size()];
      // A loop that does repeat its start ends in a segment of zero length. It is dropped here,
      // because edge_on_cylinder treats such a segment as an error.
      if (a.Distance(b) < 1e-9) {
        continue;
      }
      // The points hold angles, so lengths around the axis grow with the radius: a step of 0.5 in
      // u is an arc of 5 on radius 10 and of 6 on radius 12.
      const TopoDS_Edge e1 = edge_on_cylinder(a, b, inner);
      const TopoDS_Edge e2 = edge_on_cylinder(a, b, outer);
      inner_wire.Add(e1);
      outer_wire.Add(e2);
      sewing.Add(BRepFill::Face(e1, e2));
    }
    if (!inner_wire.IsDone() || !outer_wire.IsDone()) {
      occt_fail("smyčka profilu není uzavřená");
    }
    inner_wires.push_back(inner_wire.Wire());
    outer_wires.push_back(outer_wire.Wire());
  }
  // The first loop bounds the face and later ones are added to it as further wires, so the outer
  // contour has to come first. The list cannot be empty here, since at least one loop was required
  // and each stored a wire.
  for (const auto* wires : {&inner_wires, &outer_wires}) {
    const Handle(Geom_CylindricalSurface)& surface = wires == &inner_wires ? inner : outer;
    BRepBuilderAPI_MakeFace face(surface, wires->front(), Standard_True);
    for (std::size_t k = 1; k < wires->size() && face.IsDone(); ++k) {
      face.Add((*wires)[k]);
    }
    if (!face.IsDone()) {
      occt_fail("plocha na válci nevznikla");
    }
    ShapeFix_Face fix(face.Face());
    fix.Perform();
    sewing.Add(fix.Face());
  }
  sewing.Perform();
  return occt_wrap_result_shape(occt_solid_from_shells(sewing.SewedShape()));
}

} // namespace

std::optional<CylinderFaceParams> shape_cylinder_face_params(ShapeRef shape, std::int32_t face_id) {
  const KernelShape& handle = occt_deref(shape);
  // The query's fallback value and an unsuitable face both give an empty vector, so the size test
  // below turns either into nullopt.
  const std::vector<double> numbers =
      occt_guarded_query(std::vector<double>{}, [&] { return cylinder_params(handle.shape, face_id); });
  if (numbers.size() < 13) {
    return std::nullopt;
  }
  CylinderFaceParams params;
  std::copy_n(numbers.begin(), 12, params.numbers.begin());
  params.internal = numbers[12] > 0.5;
  return params;
}

KernelResult<ShapeHandle> shape_make_thread(std::span<const double> frame, std::span<const Point2d> profile,
                                            double radius, double pitch, double length, bool left_hand) {
  std::vector<double> flat;
  for (const Point2d& p : profile) {
    flat.push_back(p[0]);
    flat.push_back(p[1]);
  }
  return occt_guarded_op("závit",
                         [&] { return thread_entry(frame, flat, radius, pitch, length, left_hand); });
}

KernelResult<ShapeHandle> shape_wrap_on_cylinder(std::span<const double> frame, double r1, double r2,
                                                 std::span<const std::vector<Point2d>> loops) {
  // The numbers follow the order LoopReader takes them in: loop count, then for each loop its
  // point count and (u, v) pairs. One triangle makes 8 numbers: 1, 3 and six coordinates.
  std::vector<double> buffer{static_cast<double>(loops.size())};
  for (const std::vector<Point2d>& loop : loops) {
    buffer.push_back(static_cast<double>(loop.size()));
    for (const Point2d& p : loop) {
      buffer.push_back(p[0]);
      buffer.push_back(p[1]);
    }
  }
  return occt_guarded_op("navinutí na válec", [&] { return wrap_entry(frame, r1, r2, buffer); });
}

} // namespace kovra::occt
