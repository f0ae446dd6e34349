/*
 * Turns curves and closed loops into flat lists of numbers, and such lists back into kernel edges
 * and wires. The writers append a kind code and the segment's numbers and raise the count without
 * checking values; the readers check them and report bad data through occt_fail.
 * occt_wire_from_segments reads the count, then calls occt_edge_from_segment for the segments in
 * turn, which picks a builder by kind code. The readers share one cursor that only moves forward,
 * so a builder must consume exactly what the matching writer stored, in the same order, or the
 * next segment starts at the wrong number.
 */
#include "kovra-occt/src/wire_kernel.hpp"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepLib.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace kovra::occt {

// ---- safe-side writers -----------------------------------------------------------------------

namespace {

void push(std::vector<double>& out, const Vec3& v) {
  out.insert(out.end(), v.begin(), v.end());
}

} // namespace

void wire_push_line(WireData& wire, const Vec3& start, const Vec3& end) {
  wire.numbers.push_back(0);
  push(wire.numbers, start);
  push(wire.numbers, end);
  ++wire.count;
}

void wire_push_arc(WireData& wire, const Vec3& centre, const Vec3& normal, const Vec3& start,
                   const Vec3& end) {
  wire.numbers.push_back(1);
  push(wire.numbers, centre);
  push(wire.numbers, normal);
  push(wire.numbers, start);
  push(wire.numbers, end);
  ++wire.count;
}

void wire_push_bezier(WireData& wire, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  wire.numbers.insert(wire.numbers.end(), {2, 3, 4});
  for (const Vec3* p : {&p0, &p1, &p2, &p3}) {
    push(wire.numbers, *p);
  }
  // Two knots, their values 0 and 1, their multiplicities 4 and 4, then the flag for no weights.
  // The multiplicities must add up to poles + degree + 1, here 4 + 3 + 1 = 8.
  wire.numbers.insert(wire.numbers.end(), {2, 0, 1, 4, 4, 0});
  ++wire.count;
}

void wire_push_helix(WireData& wire, const Vec3& origin, const Vec3& axis, const Vec3& x_dir, double radius,
                     double pitch, double turns, double taper_deg, bool left_handed) {
  wire.numbers.push_back(3);
  push(wire.numbers, origin);
  push(wire.numbers, axis);
  push(wire.numbers, x_dir);
  wire.numbers.insert(wire.numbers.end(), {radius, pitch, turns, taper_deg, left_handed ? 1.0 : 0.0});
  ++wire.count;
}

void wire_push_spiral(WireData& wire, const Vec3& centre, const Vec3& axis, const Vec3& x_dir,
                      double start_radius, double growth_per_turn, double turns, bool clockwise) {
  wire.numbers.push_back(4);
  push(wire.numbers, centre);
  push(wire.numbers, axis);
  push(wire.numbers, x_dir);
  wire.numbers.insert(wire.numbers.end(), {start_radius, growth_per_turn, turns, clockwise ? 1.0 : 0.0});
  ++wire.count;
}

std::vector<double> profile_data_from_loop(const LoopData& loops) {
  std::vector<double> flat;
  flat.reserve(loops.numbers.size() + 1);
  // The loop count goes in front of numbers that already hold a segment count per loop: one loop
  // of two lines gives 1, 2, then the lines.
  flat.push_back(static_cast<double>(loops.count));
  flat.insert(flat.end(), loops.numbers.begin(), loops.numbers.end());
  return flat;
}

std::vector<double> profile_data_from_loop(const WireData& wire) {
  std::vector<double> flat;
  flat.reserve(wire.numbers.size() + 1);
  flat.push_back(static_cast<double>(wire.count));
  flat.insert(flat.end(), wire.numbers.begin(), wire.numbers.end());
  return flat;
}

void profile_data_append_loop(LoopData& loops, const WireData& wire) {
  ++loops.count;
  // The segment count must precede the wire's numbers, because a reader has no other way to tell
  // where this loop ends and the next begins.
  loops.numbers.push_back(static_cast<double>(wire.count));
  loops.numbers.insert(loops.numbers.end(), wire.numbers.begin(), wire.numbers.end());
}

// ---- kernel-side readers ---------------------------------------------------------------------

std::int32_t occt_stored_int(double value) noexcept {
  // NaN would pass both range tests below and reach the cast, which is undefined for it. As 0 it
  // reads as an empty count or a cleared flag, but as a kind code it means a line.
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  const double rounded = std::round(value); // halves away from zero
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined. So 2.5 gives 3, -2.5 gives -3 and 1e12 gives 2147483647.
  if (rounded <= lo) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= hi) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

double wire_next_number(NumberCursor& cursor) {
  // Checked on each read, so a truncated list or an oversized count ends in an error instead of a
  // read past the end.
  if (cursor.index >= cursor.numbers.size()) {
    occt_fail("málo dat drát nebo profilu");
  }
  return cursor.numbers[cursor.index++];
}

namespace {

gp_XYZ read_xyz(NumberCursor& cursor) {
  // Three separate statements fix the reading order; as arguments of one call the reads could
  // happen in any order and swap coordinates.
  const double x = wire_next_number(cursor);
  const double y = wire_next_number(cursor);
  const double z = wire_next_number(cursor);
  return gp_XYZ(x, y, z);
}

TopoDS_Edge line_edge(NumberCursor& cursor) {
  const gp_Pnt p(read_xyz(cursor));
  const gp_Pnt q(read_xyz(cursor));
  BRepBuilderAPI_MakeEdge edge(p, q);
  if (!edge.IsDone()) {
    occt_fail("úsečka nulové délky");
  }
  return edge.Edge();
}

TopoDS_Edge arc_edge(NumberCursor& cursor) {
  const gp_XYZ c = read_xyz(cursor);
  const gp_Dir n = occt_direction(read_xyz(cursor), "normála oblouku");
  const gp_XYZ s = read_xyz(cursor);
  const gp_XYZ e = read_xyz(cursor);
  const double radius = (s - c).Modulus();
  if (radius < 1e-9) {
    occt_fail("oblouk s nulovým poloměrem");
  }
  // The part of the radius vector across the normal becomes the circle's x direction, which puts
  // parameter 0 at the start point. It vanishes when the start lies along the normal from the
  // centre, leaving no direction to use.
  const gp_XYZ x = (s - c) - n.XYZ() * ((s - c).Dot(n.XYZ()));
  if (x.Modulus() < 1e-12) {
    occt_fail("nulový směr: oblouk");
  }
  const gp_Circ circle(gp_Ax2(gp_Pnt(c), n, gp_Dir(x)), radius);
  // Coinciding ends mean the full circle, which has to be built without end points, since two
  // equal points do not describe an arc.
  if ((s - e).Modulus() < 1e-9) {
    return BRepBuilderAPI_MakeEdge(circle).Edge();
  }
  // The normal decides which way round the arc goes: from (1,0,0) to (0,1,0) about the origin, +z
  // gives a quarter turn and -z three quarters.
  BRepBuilderAPI_MakeEdge edge(circle, gp_Pnt(s), gp_Pnt(e));
  if (!edge.IsDone()) {
    occt_fail("oblouk nejde vytvořit");
  }
  return edge.Edge();
}

TopoDS_Edge bspline_edge(NumberCursor& cursor) {
  const std::int32_t degree = occt_stored_int(wire_next_number(cursor));
  const std::int32_t pole_count = occt_stored_int(wire_next_number(cursor));
  if (degree < 1 || pole_count < degree + 1) {
    occt_fail("špatná B-spline");
  }
  // Everything is read into growing lists first, so a count larger than the data fails with
  // "málo dat" instead of reserving memory for it.
  std::vector<gp_Pnt> poles;
  for (std::int32_t i = 0; i < pole_count; ++i) {
    poles.emplace_back(read_xyz(cursor));
  }
  const std::int32_t knot_count = occt_stored_int(wire_next_number(cursor));
  if (knot_count < 2) {
    occt_fail("špatné uzly B-spline");
  }
  std::vector<double> knots;
  for (std::int32_t i = 0; i < knot_count; ++i) {
    knots.push_back(wire_next_number(cursor));
  }
  std::vector<std::int32_t> multiplicities;
  for (std::int32_t i = 0; i < knot_count; ++i) {
    multiplicities.push_back(occt_stored_int(wire_next_number(cursor)));
  }
  const bool rational = occt_stored_flag(wire_next_number(cursor));
  std::vector<double> weights;
  // Weights are in the list only when the flag is set; reading them regardless would eat the
  // numbers of the next segment.
  if (rational) {
    for (std::int32_t i = 0; i < pole_count; ++i) {
      weights.push_back(wire_next_number(cursor));
    }
  }
  TColgp_Array1OfPnt pole_array(1, pole_count);
  for (std::int32_t i = 0; i < pole_count; ++i) {
    // The kernel arrays are declared from 1, the vectors start at 0, hence the shift.
    pole_array.SetValue(i + 1, poles[static_cast<std::size_t>(i)]);
  }
  TColStd_Array1OfReal knot_array(1, knot_count);
  TColStd_Array1OfInteger mult_array(1, knot_count);
  for (std::int32_t i = 0; i < knot_count; ++i) {
    knot_array.SetValue(i + 1, knots[static_cast<std::size_t>(i)]);
    mult_array.SetValue(i + 1, multiplicities[static_cast<std::size_t>(i)]);
  }
  Handle(Geom_BSplineCurve) curve;
  if (rational) {
    TColStd_Array1OfReal weight_array(1, pole_count);
    for (std::int32_t i = 0; i < pole_count; ++i) {
      weight_array.SetValue(i + 1, weights[static_cast<std::size_t>(i)]);
    }
    // The last two arguments are "not periodic" and "check rational"; with the latter the kernel
    // treats the curve as non-rational when its weights are all equal.
    curve = new Geom_BSplineCurve(pole_array, weight_array, knot_array, mult_array, degree, Standard_False,
                                  Standard_True);
  } else {
    curve = new Geom_BSplineCurve(pole_array, knot_array, mult_array, degree, Standard_False);
  }
  return BRepBuilderAPI_MakeEdge(curve).Edge();
}

} // namespace

gp_Dir occt_direction(const gp_XYZ& vector, std::string_view name) {
  if (vector.Modulus() < 1e-12) {
    occt_fail("nulový směr: " + std::string(name));
  }
  return gp_Dir(vector);
}

// Draws a straight line in the (angle, height) parameters of a cylinder or cone, which becomes a
// helix once wrapped onto the surface.
TopoDS_Edge occt_helix_edge(NumberCursor& cursor) {
  const gp_Pnt origin(read_xyz(cursor));
  const gp_XYZ axis = read_xyz(cursor);
  if (axis.Modulus() < 1e-12) {
    occt_fail("nulový směr: osa šroubovice");
  }
  const gp_XYZ x_hint = read_xyz(cursor);
  if (x_hint.Modulus() < 1e-12) {
    occt_fail("nulový směr: směr x šroubovice");
  }
  const double radius = wire_next_number(cursor);
  const double pitch = wire_next_number(cursor);
  const double turns = wire_next_number(cursor);
  const double taper = wire_next_number(cursor);
  const bool left = occt_stored_flag(wire_next_number(cursor));
  // Written as a negated comparison so that NaN is refused too.
  if (!(radius > 1e-9)) {
    occt_fail("poloměr šroubovice musí být kladný");
  }
  if (!(turns > 1e-9)) {
    occt_fail("počet otáček musí být kladný");
  }
  const gp_Dir a(axis);
  // X = A × (x × A): the part of the x direction across the axis (the kernel refuses a parallel
  // one with its own message).
  const gp_Dir x = a.CrossCrossed(gp_Dir(x_hint), a);
  const gp_Ax3 frame(origin, a, x);
  // The signed total angle sets the handedness. Two turns of pitch 5 give u = 4π, about 12.57, and
  // h = 10; left-handed gives u = -4π.
  const double u = 2 * std::numbers::pi * turns * (left ? -1.0 : 1.0);
  const double h = turns * pitch;
  Handle(Geom_Surface) surface;
  double v = h;
  if (std::abs(taper) < 1e-9) {
    surface = new Geom_CylindricalSurface(frame, radius);
  } else {
    const double theta = taper * std::numbers::pi / 180.0;
    // Stops a little short of a right angle, because the division by cos(theta) below grows
    // without bound there.
    if (std::abs(theta) >= 1.5697963267948967) {
      occt_fail("úhel zkosení spirály musí být menší než 90 stupňů");
    }
    surface = new Geom_ConicalSurface(frame, theta, radius);
    // On a cone v runs along the slanted side, not the axis, so the height is stretched: h = 10 at
    // 60 degrees gives v = 20.
    v = h / std::cos(theta);
  }
  // The line's direction has unit length, so trimming it to 0..length ends exactly at (u, v). The
  // check on turns keeps u, and so the divisor, from being zero.
  const double length = std::sqrt(u * u + v * v);
  Handle(Geom2d_Line) line = new Geom2d_Line(gp_Pnt2d(0, 0), gp_Dir2d(u / length, v / length));
  Handle(Geom2d_TrimmedCurve) segment = new Geom2d_TrimmedCurve(line, 0, length);
  TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(segment, surface).Edge();
  // Until here the edge has only a curve in surface parameters; this adds the 3D curve,
  // approximated to 1e-6, that later work on the edge needs.
  BRepLib::BuildCurves3d(edge, 1e-6, GeomAbs_C2, 14, 400);
  return edge;
}

// Samples of a spiral above this many would be a runaway turn count, not a drawing.
constexpr int kSpiralMaxSamples = 1'000'000;

// Computes points along the spiral and fits a B-spline through them, so the edge is an
// approximation.
TopoDS_Edge occt_spiral_edge(NumberCursor& cursor) {
  const gp_XYZ c = read_xyz(cursor);
  const gp_XYZ axis = read_xyz(cursor);
  if (axis.Modulus() < 1e-12) {
    occt_fail("nulový směr: osa spirály");
  }
  const gp_XYZ x_hint = read_xyz(cursor);
  if (x_hint.Modulus() < 1e-12) {
    occt_fail("nulový směr: směr x spirály");
  }
  const double r0 = wire_next_number(cursor);
  const double growth = wire_next_number(cursor);
  const double turns = wire_next_number(cursor);
  const bool clockwise = occt_stored_flag(wire_next_number(cursor));
  if (!(turns > 1e-9)) {
    occt_fail("počet otáček musí být kladný");
  }
  if (!(r0 > 1e-9)) {
    occt_fail("poloměr spirály musí být kladný");
  }
  const gp_Dir a(axis);
  const gp_Dir x(x_hint);
  const gp_Dir y = a.Crossed(x);
  const double wanted = std::ceil(48 * turns);
  // Compared as a double before the cast, so an infinite or huge turn count is refused rather than
  // overflowing int.
  if (!(wanted <= kSpiralMaxSamples)) {
    occt_fail("spirála má příliš mnoho otáček");
  }
  // 48 steps per turn, at least 16: 3 turns give 144 steps and 145 points, a quarter turn gives 16
  // instead of 12.
  const int n = std::max(16, static_cast<int>(wanted));
  TColgp_Array1OfPnt points(1, n + 1);
  for (int i = 0; i <= n; ++i) {
    const double s = i * turns / n;
    const double r = r0 + s * growth;
    // Negative growth can shrink the radius to nothing: start 10 and growth -4 over 3 turns
    // reaches 0 at s = 2.5 and fails.
    if (r <= 1e-9) {
      occt_fail("spirála by prošla středem");
    }
    const double phi = 2 * std::numbers::pi * s * (clockwise ? -1.0 : 1.0);
    points.SetValue(i + 1, gp_Pnt(c + r * std::cos(phi) * x.XYZ() + r * std::sin(phi) * y.XYZ()));
  }
  GeomAPI_PointsToBSpline fit(points, 3, 8, GeomAbs_C2, 1e-5);
  if (!fit.IsDone()) {
    occt_fail("spirála nejde aproximovat");
  }
  return BRepBuilderAPI_MakeEdge(fit.Curve()).Edge();
}

TopoDS_Edge occt_edge_from_segment(NumberCursor& cursor) {
  switch (occt_stored_int(wire_next_number(cursor))) {
  case 0:
    return line_edge(cursor);
  case 1:
    return arc_edge(cursor);
  case 2:
    return bspline_edge(cursor);
  case 3:
    return occt_helix_edge(cursor);
  case 4:
    return occt_spiral_edge(cursor);
  default:
    // No return follows, so this relies on occt_fail never returning.
    occt_fail("neznámý druh úseků drátu");
  }
}

WireEdges occt_wire_from_segments(NumberCursor& cursor) {
  const std::int32_t n = occt_stored_int(wire_next_number(cursor));
  if (n < 1) {
    occt_fail("prázdný drát");
  }
  BRepBuilderAPI_MakeWire maker;
  for (std::int32_t r = 0; r < n; ++r) {
    // Segments must arrive in connecting order, as an edge has to meet the wire built so far. The
    // number in the error counts from 0.
    maker.Add(occt_edge_from_segment(cursor));
    if (!maker.IsDone()) {
      occt_fail("úseky drátu na sebe nenavazují (úsek " + std::to_string(r) + ")");
    }
  }
  WireEdges out;
  out.wire = maker.Wire();
  // Edges are taken from the finished wire, not from the builders, because MakeWire may replace an
  // edge with a copy that shares the wire's vertex. This explorer follows the connections, giving
  // them in path order.
  for (BRepTools_WireExplorer it(out.wire); it.More(); it.Next()) {
    out.edges.push_back(it.Current());
  }
  // The connection walk can stop early, for instance where a wire touches itself. The plain
  // explorer then collects the edges in stored order, without following connections.
  if (out.edges.size() != static_cast<std::size_t>(n)) {
    out.edges.clear();
    for (TopExp_Explorer it(out.wire, TopAbs_EDGE); it.More(); it.Next()) {
      out.edges.push_back(TopoDS::Edge(it.Current()));
    }
  }
  return out;
}

} // namespace kovra::occt
