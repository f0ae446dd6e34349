/*
 * Sweeps a closed profile along a path into a solid, optionally twisted, tapered or steered by a
 * curve or a face. The public entries flatten their records into number lists; from these the
 * wires are rebuilt, the path is shortened once, and each loop is swept into its own solid. The
 * solids of the later loops are then subtracted from the first one, with face origins carried
 * along. Within one sweep the orientation mode comes first, then the profile with or without a
 * scale law, then the build, and last the marking of faces.
 */
#include "kovra-occt/src/shaping/sweep.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/shaping/shaping_kernel.hpp"

#include <BRepAdaptor_CompCurve.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_UniformAbscissa.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Law_Interpol.hxx>
#include <Law_Linear.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <optional>
#include <string>

namespace kovra::occt {

namespace {

using kovra::core::kPi;
// Equals 100 turns. With one spine point per 5° it holds the auxiliary spine to about 7200 points.
constexpr double kMaxTwistDegrees = 36000;

// Mode 0 is the plain or twisted sweep, 1 a fixed orientation, 2 a constant binormal, 3 a guide
// curve that turns the profile, 4 a guide curve that scales it, 5 a guide face. Angles are in
// degrees; the binormal is read only in mode 2.
struct DecodedOptions {
  std::int32_t mode = 0;
  double twist = 0;
  double taper = 0;
  double fraction = 1;
  gp_Dir binormal{0, 0, 1};
};

// The vector must not be zero, as the division is unchecked; tangents are tested for length before
// they come here.
gp_XYZ unit(const gp_XYZ& v) {
  return v / v.Modulus();
}

// The path cut to the share of its length, measured from its start.
TopoDS_Wire occt_trim_path(const TopoDS_Wire& path, double fraction) {
  // A share of practically 1 or more returns the path untouched, with its original edges.
  if (fraction >= 0.999999999999) {
    return path;
  }
  if (fraction <= 1e-6) {
    occt_fail("podíl cesty musí být větší než 0");
  }
  std::vector<std::pair<TopoDS_Edge, double>> edges;
  double total = 0;
  for (BRepTools_WireExplorer it(path); it.More(); it.Next()) {
    const double length = GCPnts_AbscissaPoint::Length(BRepAdaptor_Curve(it.Current()));
    edges.emplace_back(it.Current(), length);
    total += length;
  }
  // With edges of length 10 and 30 and a fraction of 0.5 the target is 20: the first edge is kept
  // whole and the second gives its first 10.
  const double target = fraction * total;
  BRepBuilderAPI_MakeWire maker;
  double so_far = 0;
  for (const auto& [edge, length] : edges) {
    // The slack keeps an edge whole when the cut falls on its end but rounding puts the target
    // slightly short.
    if (target + 1e-9 >= so_far + length) {
      maker.Add(edge);
      so_far += length;
      continue;
    }
    const double rest = target - so_far;
    // A remainder within modelling tolerance would make a degenerate edge, so the path then ends
    // at the previous vertex.
    if (rest > 1e-7) {
      const BRepAdaptor_Curve curve(edge);
      const bool reversed = edge.Orientation() == TopAbs_REVERSED;
      // A reversed edge is travelled from its last parameter back to its first, so the length is
      // measured from there with a negative sign.
      const GCPnts_AbscissaPoint at(curve, reversed ? -rest : rest,
                                    reversed ? curve.LastParameter() : curve.FirstParameter());
      if (!at.IsDone()) {
        occt_fail("zkrácení cesty selhalo");
      }
      double f = 0, l = 0;
      const Handle(Geom_Curve) geometry = BRep_Tool::Curve(edge, f, l);
      if (geometry.IsNull()) {
        occt_fail("zkrácení cesty selhalo");
      }
      // The kept end reuses the edge's own vertex, so the part joins the wire built so far.
      TopoDS_Vertex v_first, v_last;
      // With orientation ignored, v_first lies at parameter f and v_last at l, which is how the
      // new edges below pair vertices with parameters.
      TopExp::Vertices(edge, v_first, v_last, Standard_False);
      const double p = at.Parameter();
      TopoDS_Edge part;
      if (!reversed) {
        BRepBuilderAPI_MakeEdge made(geometry, v_first,
                                     BRepBuilderAPI_MakeVertex(geometry->Value(p)).Vertex(), f, p);
        if (!made.IsDone()) {
          occt_fail("zkrácení cesty selhalo");
        }
        part = made.Edge();
      } else {
        // On a reversed edge the kept part is p to l. It is built in the curve's direction and
        // then reversed to run along the path again.
        BRepBuilderAPI_MakeEdge made(geometry, BRepBuilderAPI_MakeVertex(geometry->Value(p)).Vertex(), v_last,
                                     p, l);
        if (!made.IsDone()) {
          occt_fail("zkrácení cesty selhalo");
        }
        part = TopoDS::Edge(made.Edge().Reversed());
      }
      maker.Add(part);
    }
    break;
  }
  if (!maker.IsDone()) {
    occt_fail("zkrácení cesty selhalo");
  }
  return maker.Wire();
}

// The auxiliary spine of a twisted sweep: a curve at distance r from the path that turns by θ
// about it, carried along the path by double reflection so it does not twist by itself.
TopoDS_Wire occt_twist_path(const TopoDS_Wire& path, double theta, double r) {
  // One spine point per 5° of twist: an unbounded angle would mean an unbounded spine.
  if (!(std::abs(theta) <= kMaxTwistDegrees * kPi / 180)) {
    occt_fail("zkroucení je příliš velké (nejvýš 100 otáček)");
  }
  const BRepAdaptor_CompCurve curve(path, Standard_False);
  // A twist of 90° uses the minimum of 65 points; 362° needs 73 steps and gives 75.
  const int n = std::max(65, static_cast<int>(std::ceil(std::abs(theta) / (5 * kPi / 180))) + 2);
  const GCPnts_UniformAbscissa spacing(curve, n, -1);
  if (!spacing.IsDone() || spacing.NbPoints() < 2) {
    occt_fail("zkroucení: cestu nejde rozdělit");
  }
  const int count = spacing.NbPoints();
  std::vector<gp_XYZ> p(static_cast<std::size_t>(count));
  std::vector<gp_XYZ> t(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    gp_Pnt point;
    gp_Vec tangent;
    curve.D1(spacing.Parameter(k + 1), point, tangent);
    if (tangent.Magnitude() < 1e-12) {
      occt_fail("zkroucení: cesta má nulovou tečnu");
    }
    p[static_cast<std::size_t>(k)] = point.XYZ();
    t[static_cast<std::size_t>(k)] = unit(tangent.XYZ());
  }
  // Takes a world axis that is not nearly parallel to the first tangent, so that removing its part
  // along the tangent leaves a usable perpendicular vector.
  const gp_XYZ h = std::abs(t[0].X()) < 0.9 ? gp_XYZ(1, 0, 0) : gp_XYZ(0, 1, 0);
  gp_XYZ rv = unit(h - t[0] * h.Dot(t[0]));
  TColgp_Array1OfPnt spine(1, count);
  for (int k = 0; k < count; ++k) {
    const auto ks = static_cast<std::size_t>(k);
    if (k > 0) {
      // Double reflection: the first mirror carries the frame from the previous point to this one,
      // the second turns the mirrored tangent onto the tangent here. On a straight path the two
      // leave rv unchanged. The 1e-20 tests skip a mirror whose normal has practically no length,
      // which would divide by zero.
      const gp_XYZ d = p[ks] - p[ks - 1];
      const double s = d.Dot(d);
      if (s > 1e-20) {
        const gp_XYZ rl = rv - d * (2 / s * d.Dot(rv));
        const gp_XYZ tl = t[ks - 1] - d * (2 / s * d.Dot(t[ks - 1]));
        const gp_XYZ e = t[ks] - tl;
        const double q = e.Dot(e);
        rv = q > 1e-20 ? rl - e * (2 / q * e.Dot(rl)) : rl;
      }
      // Removes the rounding error that builds up along the tangent, keeping rv a unit vector
      // perpendicular to it.
      rv = unit(rv - t[ks] * rv.Dot(t[ks]));
    }
    // The angle grows evenly with path length, from 0 at the first point to exactly theta at the
    // last: 90° over 65 points turns 90 / 64, about 1.41°, per point. A positive theta turns
    // counter-clockwise about the tangent.
    const double phi = k * theta / (count - 1);
    const gp_XYZ q = p[ks] + r * (std::cos(phi) * rv + std::sin(phi) * t[ks].Crossed(rv));
    spine.SetValue(k + 1, gp_Pnt(q));
  }
  // The fit may miss the points by a ten-thousandth of r, so r = 50 allows 0.005; below r = 1 the
  // tolerance stays at 1e-4.
  const GeomAPI_PointsToBSpline fit(spine, 3, 8, GeomAbs_C2, std::max(r, 1.0) * 1e-4);
  if (!fit.IsDone()) {
    occt_fail("zkroucení: pomocnou cestu nejde vytvořit");
  }
  return BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(fit.Curve()).Edge()).Wire();
}

// Sweeps one loop into a solid with its face origins. The loop index goes into the origins of the
// side faces, so the caller must number loops consistently.
ShapeWithOrigins occt_sweep(const TopoDS_Wire& path, const WireEdges& loop, std::int32_t loop_index,
                            const DecodedOptions& options, const std::optional<TopoDS_Wire>& guide,
                            const std::optional<TopoDS_Face>& guide_face) {
  if (TopExp_Explorer(path, TopAbs_EDGE).More() == Standard_False) {
    occt_fail("prázdný drát");
  }
  BRepOffsetAPI_MakePipeShell pipe(path);
  const gp_Pnt p0 = occt_wire_start_point(path);
  const BRepAdaptor_CompCurve curve(path, Standard_False);
  const int mode = options.mode;
  if (mode == 1) {
    gp_Pnt start;
    gp_Vec tangent;
    curve.D1(curve.FirstParameter(), start, tangent);
    if (tangent.Magnitude() < 1e-12) {
      occt_fail("nulový směr: tečna cesty");
    }
    const gp_XYZ t = unit(tangent.XYZ());
    const gp_XYZ h = std::abs(t.X()) < 0.9 ? gp_XYZ(1, 0, 0) : gp_XYZ(0, 1, 0);
    // The axes are taken once at the path's start and stay fixed, so the profile moves along the
    // path without turning.
    pipe.SetMode(gp_Ax2(start, gp_Dir(t), gp_Dir(unit(h - t * h.Dot(t)))));
  } else if (mode == 2) {
    pipe.SetMode(options.binormal);
  } else if (mode == 3) {
    if (!guide) {
      occt_fail("chybí vodicí křivka");
    }
    // The guide acts as an auxiliary spine without contact: it turns the profile but does not
    // resize it.
    pipe.SetMode(*guide, Standard_False, BRepFill_NoContact);
  } else if (mode == 4) {
    if (!guide) {
      occt_fail("chybí vodicí křivka");
    }
    // The guide has no part in the orientation here; its distance from the path sets the scale
    // further down.
    pipe.SetMode(Standard_False);
  } else if (mode == 5) {
    if (!guide_face) {
      occt_fail("chybí vodicí plocha");
    }
    if (!pipe.SetMode(*guide_face)) {
      occt_fail("vodicí plochu nejde použít (cesta na ni neleží)");
    }
  } else if (std::abs(options.twist) > 1e-9) {
    // The auxiliary spine runs as far from the path as the profile reaches from the path's start,
    // but at least 1 away, so that a tiny profile still gets a clear direction to follow.
    double r = occt_max_edge_distance(loop.wire, p0);
    if (!(r > 1)) {
      r = 1;
    }
    pipe.SetMode(occt_twist_path(path, options.twist * kPi / 180, r), Standard_False, BRepFill_NoContact);
  } else {
    pipe.SetMode(Standard_False);
  }

  if (std::abs(options.taper) > 1e-9) {
    // Modes 3 to 5 and a twist exclude a taper, so a sweep guided by a face also fails here when
    // its taper is not zero.
    if (mode >= 3 || std::abs(options.twist) > 1e-9) {
      occt_fail("zúžení nejde kombinovat se zkroucením ani s vodicí křivkou");
    }
    if (std::abs(options.taper) >= 89) {
      occt_fail("úhel zúžení musí být menší než 89 stupňů");
    }
    const double length = GCPnts_AbscissaPoint::Length(curve);
    const double r = occt_max_edge_distance(loop.wire, p0);
    if (r < 1e-9) {
      occt_fail("profil leží v bodě");
    }
    // The scale at the path's end: a point at distance r moves outward by tan(taper) times the
    // length. With 45°, length 10 and r = 20 it is 10 / 20 + 1 = 1.5, with -45° it is 0.5. As r is
    // measured per loop, a hole with r = 5 gets 3 and so moves by the same 10 as the outer loop.
    const double g = std::tan(options.taper * kPi / 180) * length / r + 1;
    if (g <= 0.001) {
      occt_fail("zúžení by profil zmenšilo do bodu před koncem cesty");
    }
    Handle(Law_Linear) law = new Law_Linear();
    law->Set(curve.FirstParameter(), 1, curve.LastParameter(), g);
    // Setting the law also hands over the profile, so it replaces Add. The two false flags leave
    // the profile where it was drawn, neither moved to the path nor turned square to it.
    pipe.SetLaw(loop.wire, law, Standard_False, Standard_False);
  } else if (mode == 4) {
    // The scale is the guide's distance from the path relative to that at the start, taken at 49
    // points and interpolated between them. A distance growing from 10 to 25 scales the profile
    // from 1 to 2.5.
    const double first = curve.FirstParameter();
    const double last = curve.LastParameter();
    TColgp_Array1OfPnt2d samples(1, 49);
    double h0 = 0;
    for (int k = 0; k <= 48; ++k) {
      const double u = first + (last - first) * k / 48;
      BRepExtrema_DistShapeShape dist(BRepBuilderAPI_MakeVertex(curve.Value(u)).Vertex(), *guide);
      if (!dist.IsDone()) {
        occt_fail("vzdálenost vodicí křivky nejde změřit");
      }
      const double h = dist.Value();
      // A zero distance at the start would be the divisor of every ratio; later on it would shrink
      // the profile to nothing.
      if (h < 1e-6) {
        occt_fail(k == 0 ? "vodicí křivka začíná na cestě, měřítko nejde určit"
                         : "vodicí křivka se dotýká cesty, profil by zmizel");
      }
      if (k == 0) {
        h0 = h;
      }
      samples.SetValue(k + 1, gp_Pnt2d(u, h / h0));
    }
    Handle(Law_Interpol) law = new Law_Interpol();
    law->Set(samples, Standard_False);
    pipe.SetLaw(loop.wire, law, Standard_False, Standard_False);
  } else {
    pipe.Add(loop.wire, Standard_False, Standard_False);
  }
  // At a sharp corner of the path the neighbouring sides are extended until they meet, instead of
  // being joined by a rounded piece.
  pipe.SetTransitionMode(BRepBuilderAPI_RightCorner);
  occt_check_cancelled(pipe);
  if (!pipe.IsDone()) {
    occt_fail("tažení selhalo (profil nejde po cestě vést)");
  }
  if (!pipe.MakeSolid()) {
    occt_fail("tažení: z výsledku nejde udělat těleso");
  }
  // The table is built from the oriented result, so its face numbering belongs to the very shape
  // that is returned.
  const TopoDS_Shape result = occt_orient_solid(pipe.Shape());
  FaceOriginTable table(result);
  // Side faces must be marked before the caps, because the cap step takes every face still
  // unmarked for an end face.
  for (std::size_t e = 0; e < loop.edges.size(); ++e) {
    for (const TopoDS_Shape& made : pipe.Generated(loop.edges[e])) {
      occt_mark_face_origins(table, made, 4, loop_index, static_cast<std::int32_t>(e));
    }
  }
  occt_mark_cap_faces(table, occt_wire_start_point(loop.wire));
  return {result, std::move(table.table)};
}

// The option list holds mode, twist, taper, fraction and the three binormal components, in the
// order option_numbers writes them. Empty guide data means no guide, which modes 3 and 4 then
// reject.
ShapeHandle occt_sweep_profile(std::span<const double> profile, std::span<const double> path_data,
                               std::span<const double> option_list,
                               const std::optional<TopoDS_Face>& guide_face,
                               std::span<const double> guide_data) {
  NumberCursor profile_cursor{profile};
  const std::vector<WireEdges> loops = occt_profile_wires(profile_cursor);
  NumberCursor path_cursor{path_data};
  const WireEdges path = occt_wire_from_segments(path_cursor);
  if (option_list.size() < 7) {
    occt_fail("tažení: málo voleb");
  }
  DecodedOptions options;
  options.mode = occt_stored_int(option_list[0]);
  options.twist = option_list[1];
  options.taper = option_list[2];
  options.fraction = option_list[3];
  // Other modes carry zeros in these places, which give no direction, so they are decoded in mode
  // 2 alone.
  if (options.mode == 2) {
    options.binormal = occt_direction(gp_XYZ(option_list[4], option_list[5], option_list[6]), "binormála");
  }
  const TopoDS_Wire cut = occt_trim_path(path.wire, options.fraction);
  std::optional<TopoDS_Wire> guide;
  if (!guide_data.empty()) {
    NumberCursor guide_cursor{guide_data};
    guide = occt_wire_from_segments(guide_cursor).wire;
  }
  ShapeWithOrigins running = occt_sweep(cut, loops.front(), 0, options, guide, guide_face);
  // Holes follow the same shortened path with the same options as the outer loop, and their index
  // keeps their side faces apart in the origins.
  for (std::size_t i = 1; i < loops.size(); ++i) {
    const ShapeWithOrigins hole =
        occt_sweep(cut, loops[i], static_cast<std::int32_t>(i), options, guide, guide_face);
    running = occt_subtract_keep_origins(running, hole);
  }
  occt_check_result_valid(running.shape, "tažení");
  return occt_wrap_valid_result_shape(running.shape, running.table);
}

// The mode number is the position of the alternative in the options' variant, so reordering the
// alternatives would change what occt_sweep does.
std::vector<double> option_numbers(const SweepOptions& options) {
  std::vector<double> out{
      static_cast<double>(options.mode.index()), options.twist, options.taper, options.fraction, 0, 0, 0};
  if (const auto* b = std::get_if<SweepBinormal>(&options.mode)) {
    out[4] = b->direction[0];
    out[5] = b->direction[1];
    out[6] = b->direction[2];
  }
  return out;
}

} // namespace

gp_Pnt occt_wire_start_point(const TopoDS_Wire& wire) {
  BRepTools_WireExplorer it(wire);
  if (!it.More()) {
    occt_fail("prázdný drát");
  }
  // The true flag respects the edge's orientation, giving the vertex where the travel begins even
  // if the first edge is reversed.
  return BRep_Tool::Pnt(TopExp::FirstVertex(it.Current(), Standard_True));
}

// A solid whose faces point inward yields a negative volume, and reversing it turns them outward.
// The volume comes from the exact geometry, not from a triangulation.
TopoDS_Shape occt_orient_solid(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(shape, props, Standard_False, Standard_False, Standard_False);
  return props.Mass() < 0 ? shape.Reversed() : shape;
}

void occt_mark_cap_faces(FaceOriginTable& table, const gp_Pnt& point) {
  const TopoDS_Vertex vertex = BRepBuilderAPI_MakeVertex(point).Vertex();
  for (int f = 1; f <= table.faces.Extent(); ++f) {
    // The table keeps three numbers per face and faces count from 1, so face 3 starts at index 6.
    const std::size_t at = static_cast<std::size_t>(f - 1) * 3;
    // Side faces can touch the start point as well, so those already marked must be left out of
    // the distance test.
    if (table.table[at] != 0) {
      continue;
    }
    BRepExtrema_DistShapeShape dist(vertex, table.faces(f));
    // A distance that could not be computed counts as the end face.
    table.table[at] = dist.IsDone() && dist.Value() < 1e-5 ? 5 : 6;
  }
}

KernelResult<ShapeHandle> shape_sweep(const LoopData& profile, const WireData& path,
                                      const std::optional<WireData>& guide, const SweepOptions& options) {
  const std::vector<double> profile_flat = profile_data_from_loop(profile);
  const std::vector<double> path_flat = profile_data_from_loop(path);
  // A missing guide is passed on as an empty list.
  const std::vector<double> guide_flat = guide ? profile_data_from_loop(*guide) : std::vector<double>{};
  const std::vector<double> option_list = option_numbers(options);
  return occt_guarded_op("tažení", [&] {
    return occt_sweep_profile(profile_flat, path_flat, option_list, std::nullopt, guide_flat);
  });
}

KernelResult<ShapeHandle> shape_sweep_guide_face(const LoopData& profile, const WireData& path, ShapeRef body,
                                                 std::int32_t face_id, const SweepOptions& options) {
  const KernelShape& b = occt_deref(body);
  const std::vector<double> profile_flat = profile_data_from_loop(profile);
  const std::vector<double> path_flat = profile_data_from_loop(path);
  // Mode 5 and a zero twist are set here, so the mode and twist in the caller's options have no
  // effect.
  const std::vector<double> option_list = {5, 0, options.taper, options.fraction, 0, 0, 0};
  const ShapeMaps& maps = occt_build_shape_maps(b);
  // The id is 1-based and checked outside the guarded operation, so the message spells out its own
  // label.
  if (face_id < 1 || face_id > maps.faces.size()) {
    return std::unexpected("tažení: vodicí plocha " + std::to_string(face_id) + " neexistuje");
  }
  const TopoDS_Face face = TopoDS::Face(maps.faces.at(face_id));
  return occt_guarded_op("tažení", [&] {
    return occt_sweep_profile(profile_flat, path_flat, option_list, face, std::vector<double>{});
  });
}

} // namespace kovra::occt
