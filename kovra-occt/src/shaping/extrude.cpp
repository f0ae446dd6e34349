/*
 * Sweeps flat profiles or a planar face of a body into solids, as a straight prism, a tapered loft
 * or a revolution, and records what each swept face came from. The profile sweeps read the plane,
 * then the profile numbers through a cursor, build the sweep, fill a FaceOriginTable from its
 * history and wrap shape and table together. The first mark on a face stands, so side faces are
 * marked before the ends. In extrusions d1 reaches along the normal and d2 against it. Failures
 * raised inside become error texts in the guarded public functions at the end.
 */
#include "kovra-occt/src/shaping/extrude.hpp"

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/shaping/shaping_kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepTools_History.hxx>
#include <GProp_GProps.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <gp_Ax1.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <memory>
#include <optional>

namespace kovra::occt {

namespace {

using kovra::core::kPi;

// An empty location for a zero move: a location made from the identity still counts as a move,
// and every later query of the shapes under it composes it again.
TopLoc_Location translation(const gp_Vec& v) {
  if (v.SquareMagnitude() == 0.0) {
    return TopLoc_Location();
  }
  gp_Trsf t;
  t.SetTranslation(v);
  return TopLoc_Location(t);
}

// Area of the planar face bounded by the wire, 0 when no face can be made.
double occt_wire_area(const TopoDS_Wire& wire) {
  // The second argument accepts only planar wires, so a wire that is not flat counts as area 0
  // too.
  BRepBuilderAPI_MakeFace face(wire, Standard_True);
  if (!face.IsDone()) {
    return 0.0;
  }
  GProp_GProps props;
  BRepGProp::SurfaceProperties(face.Face(), props);
  // The absolute value keeps the sign that orientation can bring out of the comparison of areas.
  return std::abs(props.Mass());
}

// The loop offset by x within its plane: the side is chosen by the enclosed area, a positive x
// must enlarge it and any other x must not, whatever the wire's orientation.
TopoDS_Wire occt_taper_offset_wire(const TopoDS_Wire& wire, double x) {
  // Which sign of offset grows a wire depends on its orientation, so both are tried and measured.
  // For a 10 by 10 square and x = -1 the wanted result has area 64: it is not above 100 and x is
  // not positive, so the two tests agree. A candidate of 144 is refused and the other sign is
  // tried.
  const double a0 = occt_wire_area(wire);
  for (const double s : {1.0, -1.0}) {
    std::optional<TopoDS_Wire> candidate;
    try {
      // Joining by intersection extends the sides until they meet, so corners stay sharp instead
      // of being rounded with arcs.
      BRepOffsetAPI_MakeOffset offset(wire, GeomAbs_Intersection, Standard_False);
      offset.Perform(x * s, 0.0);
      if (offset.IsDone()) {
        TopExp_Explorer it(offset.Shape(), TopAbs_WIRE);
        if (it.More()) {
          candidate = TopoDS::Wire(it.Current());
        }
      }
    } catch (const Standard_Failure&) {
      candidate.reset(); // this side cannot be offset; the other one may
    }
    if (candidate && (occt_wire_area(*candidate) > a0) == (x > 0)) {
      return *candidate;
    }
  }
  occt_fail("odsazení profilu pro zkosení selhalo (úhel je moc velký?)");
}

PlaneFrame frame_of(std::span<const double> plane) {
  // The length is checked first because the frame is read from nine numbers; extra ones do not
  // fail here.
  if (plane.size() < 9) {
    occt_fail("rovina potřebuje 9 čísel");
  }
  return occt_plane_frame(plane);
}

// A negative length is accepted and sweeps the other way. NaN passes the first comparison, which
// is false for it, and is caught by the second. With d1 = 5 and d2 = -5 the sum is 0 and fails.
void check_length(double length) {
  if (std::abs(length) < 1e-9) {
    occt_fail("nulová délka vysunutí");
  }
  if (!std::isfinite(length)) {
    occt_fail("délka vysunutí musí být konečné číslo");
  }
}

// Builds a prism that computes in its constructor; the cancel flag is looked at before and after.
std::unique_ptr<BRepPrimAPI_MakePrism> make_prism(const TopoDS_Shape& region, const gp_Vec& sweep,
                                                  const char* failure) {
  occt_fail_if_cancelled();
  // The region is not copied, so the history can be asked with the very edges the caller passed
  // in. The last argument lets the kernel turn swept surfaces into simple kinds such as planes and
  // cylinders where it can.
  auto prism = std::make_unique<BRepPrimAPI_MakePrism>(region, sweep, Standard_False, Standard_True);
  occt_fail_if_cancelled();
  if (!prism->IsDone()) {
    occt_fail(failure);
  }
  return prism;
}

// Call this after the side faces are marked; a face that already has an origin keeps it.
void stamp_ends(FaceOriginTable& table, const TopoDS_Shape& first, const TopoDS_Shape& last) {
  occt_mark_face_origins(table, first, 5, 0, 0);
  occt_mark_face_origins(table, last, 6, 0, 0);
}

ShapeHandle occt_extrude_straight(const ProfileFace& profile, const gp_Dir& d, double d1, double d2) {
  const double length = d1 + d2;
  // The profile is moved back by d2 and swept over the whole length. With d1 = 10 and d2 = 2 it
  // starts at -2 and ends at 10 along the normal.
  const TopLoc_Location loc = translation(gp_Vec(d) * -d2);
  const TopoDS_Shape moved = profile.face.Moved(loc);
  const auto prism = make_prism(moved, gp_Vec(d) * length, "vysunutí selhalo");
  FaceOriginTable table(prism->Shape());
  for (std::size_t i = 0; i < profile.loops.size(); ++i) {
    const ProfileLoop& loop = profile.loops[i];
    for (std::size_t j = 0; j < loop.edges.size(); ++j) {
      // The prism knows the edges only in their moved place, so the question must use the same
      // loc. Locations compare by their internal datum, not by their numbers: a second translation
      // with equal values would not match.
      occt_mark_face_list(table, prism->Generated(loop.edges[j].Moved(loc)), 4, static_cast<std::int32_t>(i),
                          loop.tags[j]);
    }
  }
  stamp_ends(table, prism->FirstShape(), prism->LastShape());
  return occt_wrap_result_shape(prism->Shape(), table.table);
}

// Builds each loop as a solid loft between the loop and its offset copy at the far end, then cuts
// the lofts of later loops from the first. Loop 0 must therefore be the outline and the rest
// holes.
ShapeHandle occt_extrude_tapered(const ProfileFace& profile, const gp_Dir& d, double length, double d2,
                                 double taper) {
  if (std::abs(d2) > 1e-12) {
    occt_fail("zkosení je jen pro vysunutí na jednu stranu");
  }
  if (std::abs(taper) >= 89) {
    occt_fail("úhel zkosení musí být menší než 89 stupňů");
  }
  // The sideways shift at the far end. A taper of 5 degrees over a length of 20 gives about 1.75.
  // The length enters without its sign, so a sweep against the normal tapers the same way.
  const double b = std::tan(taper * kPi / 180) * std::abs(length);
  const TopLoc_Location far = translation(gp_Vec(d) * length);
  ShapeWithOrigins running;
  for (std::size_t i = 0; i < profile.loops.size(); ++i) {
    const ProfileLoop& loop = profile.loops[i];
    // For a positive taper the outline shrinks and the holes grow, so the material thins from both
    // sides; a negative taper does the opposite.
    const TopoDS_Wire section = occt_taper_offset_wire(loop.wire, i == 0 ? -b : b);
    BRepOffsetAPI_ThruSections loft(Standard_True, Standard_True, 1e-6);
    loft.AddWire(loop.wire);
    loft.AddWire(TopoDS::Wire(section.Moved(far)));
    occt_check_cancelled(loft);
    if (!loft.IsDone()) {
      occt_fail("vysunutí se zkosením selhalo");
    }
    FaceOriginTable table(loft.Shape());
    occt_mark_loft_faces(loft, loop, static_cast<std::int32_t>(i), table);
    if (i == 0) {
      running = {loft.Shape(), std::move(table.table)};
      continue;
    }
    const ShapeWithOrigins hole{loft.Shape(), std::move(table.table)};
    std::unique_ptr<BRepAlgoAPI_Cut> cut;
    occt_run_cancellable([&](const Message_ProgressRange& range) {
      cut = std::make_unique<BRepAlgoAPI_Cut>(running.shape, hole.shape, range);
    });
    if (!cut->IsDone() || occt_has_fail_alert(*cut)) {
      occt_fail("odebrání díry profilu selhalo " + occt_errors_text(*cut));
    }
    FaceOriginTable result(cut->Shape());
    occt_record_face_origins(*cut, {running.shape, hole.shape}, result, false);
    // The cut names faces only by their number in its two inputs, so each triple is replaced by
    // the one that input already had. For example 1, 1, 3 means face 3 of the hole and takes
    // entries 6 to 8 of the hole's table. The source table and number are read out before the
    // triple is overwritten. This way origins survive any number of holes.
    for (std::size_t f = 0; f + 2 < result.table.size(); f += 3) {
      if (result.table[f] != 1 || (result.table[f + 1] != 0 && result.table[f + 1] != 1)) {
        continue;
      }
      const std::vector<std::int32_t>& from = result.table[f + 1] == 0 ? running.table : hole.table;
      const std::int32_t n = result.table[f + 2];
      if (n >= 1 && static_cast<std::size_t>(n) * 3 <= from.size()) {
        for (std::size_t c = 0; c < 3; ++c) {
          result.table[f + c] = from[static_cast<std::size_t>(n - 1) * 3 + c];
        }
      }
    }
    running = {cut->Shape(), std::move(result.table)};
  }
  return occt_wrap_result_shape(running.shape, running.table);
}

ShapeHandle occt_extrude_profile(std::span<const double> plane, std::span<const double> data, double d1,
                                 double d2, double taper) {
  const PlaneFrame frame = frame_of(plane);
  NumberCursor cursor{data};
  const bool straight = std::abs(taper) < 1e-12;
  // A straight prism holds the profile face as its start face, so the analysis of the prism
  // covers the face's own: the face is analysed alone only to name a failure.
  const ProfileFace profile = occt_profile_face(cursor, frame, !straight);
  const double length = d1 + d2;
  // The tapered path has had its profile face checked already, so a failure there needs no second
  // look at the profile.
  if (!straight) {
    check_length(length);
    return occt_extrude_tapered(profile, frame.normal, length, d2, taper);
  }
  ShapeHandle solid;
  // A bad profile often shows only as a failed sweep. The check in the handler may raise its own,
  // more exact failure; if it finds nothing, the first one goes on. The length is tested inside
  // the block so that a profile fault is reported ahead of a zero length.
  try {
    check_length(length);
    solid = occt_extrude_straight(profile, frame.normal, d1, d2);
  } catch (...) {
    occt_profile_face_check(profile);
    throw;
  }
  // A prism that passes is flagged so that shape_is_valid need not repeat the analysis. One that
  // fails while its profile passes is still returned, without the flag, so a later shape_is_valid
  // analyses it again.
  if (occt_shape_valid(solid->shape)) {
    solid->analysed_valid = true;
  } else {
    occt_profile_face_check(profile);
  }
  return solid;
}

// A profile edge, or after fusing a piece that descends from one, with the loop and tag that its
// side face will carry.
struct EdgeRecord {
  TopoDS_Shape edge;
  std::int32_t loop = 0;
  std::int32_t tag = 0;
};

ShapeHandle occt_extrude_union(std::span<const double> plane, std::span<const double> data, double d1,
                               double d2) {
  const PlaneFrame frame = frame_of(plane);
  const gp_Dir d = frame.normal;
  NumberCursor cursor{data};
  // The numbers start with the count of profiles; the cursor then runs on from one profile to the
  // next, so they must be read in order.
  const std::int32_t m = occt_stored_int(profile_next_number(cursor));
  if (m < 1) {
    occt_fail("vysunutí bez profilu");
  }
  const double length = d1 + d2;
  check_length(length);
  std::vector<TopoDS_Face> faces;
  std::vector<EdgeRecord> records;
  // Loops are numbered through all profiles: if the first has an outline and one hole, the outline
  // of the second is loop 2.
  std::int32_t loop_index = 0;
  for (std::int32_t p = 0; p < m; ++p) {
    const ProfileFace profile = occt_profile_face(cursor, frame);
    faces.push_back(profile.face);
    for (const ProfileLoop& loop : profile.loops) {
      for (std::size_t j = 0; j < loop.edges.size(); ++j) {
        records.push_back({loop.edges[j], loop_index, loop.tags[j]});
      }
      ++loop_index;
    }
  }

  // A single profile is swept as it is, with no fuse and no change to its edge records.
  TopoDS_Shape region = faces.front();
  if (faces.size() > 1) {
    BRepAlgoAPI_Fuse fuse;
    TopTools_ListOfShape arguments;
    arguments.Append(faces.front());
    TopTools_ListOfShape tools;
    for (std::size_t i = 1; i < faces.size(); ++i) {
      tools.Append(faces[i]);
    }
    fuse.SetArguments(arguments);
    fuse.SetTools(tools);
    fuse.SetRunParallel(Standard_True);
    occt_run_cancellable([&](const Message_ProgressRange& range) { fuse.Build(range); });
    if (!fuse.IsDone() || occt_has_fail_alert(fuse)) {
      occt_fail("sjednocení profilu selhalo " + occt_errors_text(fuse));
    }
    // Fusing overlapping coplanar faces leaves them split along their shared edges. Unifying
    // merges them, so those dividing lines do not become inner walls of the prism.
    ShapeUpgrade_UnifySameDomain unify(fuse.Shape(), Standard_True, Standard_True, Standard_True);
    occt_run_cancellable([&](const Message_ProgressRange&) { unify.Build(); });
    region = unify.Shape();
    if (!BRepCheck_Analyzer(region, Standard_True).IsValid()) {
      occt_fail("sjednocení profilu není platné");
    }
    const Handle(BRepTools_History) history = unify.History();
    std::vector<EdgeRecord> carried;
    // Follows each profile edge through both histories, the fuse and then the unification. An
    // empty list means unchanged, so the edge stands for itself; a deleted or removed edge drops
    // out. An edge the fuse splits in two gives two records with the same tag. Where edges of
    // several profiles merge into one, the earliest record names the side face, as the first mark
    // stands.
    for (const EdgeRecord& record : records) {
      if (fuse.IsDeleted(record.edge)) {
        continue;
      }
      TopTools_ListOfShape fused = fuse.Modified(record.edge);
      if (fused.IsEmpty()) {
        fused.Append(record.edge);
      }
      for (const TopoDS_Shape& e : fused) {
        if (history->IsRemoved(e)) {
          continue;
        }
        const TopTools_ListOfShape& unified = history->Modified(e);
        if (unified.IsEmpty()) {
          carried.push_back({e, record.loop, record.tag});
        }
        for (const TopoDS_Shape& u : unified) {
          carried.push_back({u, record.loop, record.tag});
        }
      }
    }
    records = std::move(carried);
  }

  // As in the straight extrusion, the start is moved back by d2 and the edges are looked up under
  // the same loc.
  const TopLoc_Location loc = translation(gp_Vec(d) * -d2);
  const auto prism = make_prism(region.Moved(loc), gp_Vec(d) * length, "vysunutí selhalo");
  FaceOriginTable table(prism->Shape());
  for (const EdgeRecord& record : records) {
    occt_mark_face_list(table, prism->Generated(record.edge.Moved(loc)), 4, record.loop, record.tag);
  }
  stamp_ends(table, prism->FirstShape(), prism->LastShape());
  return occt_wrap_result_shape(prism->Shape(), table.table);
}

ShapeHandle occt_extrude_face(const TopoDS_Shape& body, std::int32_t face_id, double d1, double d2) {
  TopTools_IndexedMapOfShape faces;
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(body, TopAbs_FACE, faces);
  TopExp::MapShapes(body, TopAbs_EDGE, edges);
  if (face_id < 1 || face_id > faces.Extent()) {
    occt_fail("plocha neexistuje");
  }
  const TopoDS_Face face = TopoDS::Face(faces(face_id));
  const BRepAdaptor_Surface surface(face, Standard_True);
  if (surface.GetType() != GeomAbs_Plane) {
    occt_fail("plocha není rovinná");
  }
  const gp_Pln pln = surface.Plane();
  // Ends up as the normal out of the material, so a positive length grows away from the body. The
  // surface normal runs against the plane's axis when its coordinate system is left-handed, and a
  // reversed face flips it once more; both together cancel out.
  gp_Dir d = pln.Axis().Direction();
  if (!pln.Position().Direct()) {
    d.Reverse();
  }
  if (face.Orientation() == TopAbs_REVERSED) {
    d.Reverse();
  }
  const double length = d1 + d2;
  check_length(length);
  // The prism copies nothing itself, so without this its start face would share topology and
  // geometry with the body. The mesh is left behind.
  BRepBuilderAPI_Copy copy(face, Standard_True, Standard_False);
  const TopLoc_Location loc = translation(gp_Vec(d) * -d2);
  const auto prism = make_prism(copy.Shape().Moved(loc), gp_Vec(d) * length, "vysunutí plochy selhalo");
  FaceOriginTable table(prism->Shape());
  // Source ids must be those of the body's edges, so the walk goes over the original face and
  // reaches the prism in two steps: original edge to its copy, then the moved copy to the faces
  // swept from it. The operand is 0, the body being the only input.
  for (TopExp_Explorer it(face, TopAbs_EDGE); it.More(); it.Next()) {
    const std::int32_t id = edges.FindIndex(it.Current());
    for (const TopoDS_Shape& copied : copy.Modified(it.Current())) {
      occt_mark_face_list(table, prism->Generated(copied.Moved(loc)), 2, 0, id);
    }
  }
  stamp_ends(table, prism->FirstShape(), prism->LastShape());
  return occt_wrap_result_shape(prism->Shape(), table.table);
}

ShapeHandle occt_revolve(std::span<const double> plane, std::span<const double> data,
                         std::span<const double> axis_numbers, double angle) {
  const PlaneFrame frame = frame_of(plane);
  NumberCursor cursor{data};
  const ProfileFace profile = occt_profile_face(cursor, frame);
  if (axis_numbers.size() < 6) {
    occt_fail("osa potřebuje 6 čísel");
  }
  // Three numbers for a point of the axis, then three for its direction. A zero direction makes
  // gp_Dir throw, which ends as a failed operation.
  const gp_Ax1 axis(gp_Pnt(axis_numbers[0], axis_numbers[1], axis_numbers[2]),
                    gp_Dir(axis_numbers[3], axis_numbers[4], axis_numbers[5]));
  const double a = std::abs(angle);
  if (a < 1e-9) {
    occt_fail("nulový úhel rotace");
  }
  // From here up the angle counts as a full turn, whatever its sign or excess: -360 and 400 both
  // give the closed solid. Below it the signed angle decides the direction of rotation.
  const bool full = a >= 359.999999999;
  // The revolution computes in its constructor: the flag is looked at before and after.
  occt_fail_if_cancelled();
  std::unique_ptr<BRepPrimAPI_MakeRevol> revol =
      full ? std::make_unique<BRepPrimAPI_MakeRevol>(profile.face, axis, Standard_False)
           : std::make_unique<BRepPrimAPI_MakeRevol>(profile.face, axis, angle * kPi / 180, Standard_False);
  occt_fail_if_cancelled();
  if (!revol->IsDone()) {
    occt_fail("rotace selhala");
  }
  FaceOriginTable table(revol->Shape());
  for (std::size_t j = 0; j < profile.loops.size(); ++j) {
    const ProfileLoop& loop = profile.loops[j];
    for (std::size_t e = 0; e < loop.edges.size(); ++e) {
      occt_mark_face_list(table, revol->Generated(loop.edges[e]), 4, static_cast<std::int32_t>(j),
                          loop.tags[e]);
    }
  }
  // A full turn closes on itself and has no end faces. For a partial one the ends must be marked
  // before the search below: the start face holds the midpoints of all profile edges and would be
  // taken for a side face.
  if (!full) {
    stamp_ends(table, revol->FirstShape(), revol->LastShape());
  }
  // Faces that the history does not name (such as those of edges lying on the axis) are named
  // after the first profile edge whose midpoint lies on them.
  for (int p = 1; p <= table.faces.Extent(); ++p) {
    const std::size_t at = static_cast<std::size_t>(p - 1) * 3;
    // Both loops stop as soon as the face has a kind, so faces named by the history or as ends are
    // not measured at all, and the earliest matching edge wins.
    for (std::size_t j = 0; j < profile.loops.size() && table.table[at] == 0; ++j) {
      const ProfileLoop& loop = profile.loops[j];
      for (std::size_t e = 0; e < loop.edges.size() && table.table[at] == 0; ++e) {
        const BRepAdaptor_Curve curve(loop.edges[e]);
        const gp_Pnt mid = curve.Value((curve.FirstParameter() + curve.LastParameter()) / 2);
        BRepExtrema_DistShapeShape dist(BRepBuilderAPI_MakeVertex(mid).Vertex(), table.faces(p));
        if (dist.IsDone() && dist.Value() < 1e-6) {
          table.table[at] = 4;
          table.table[at + 1] = static_cast<std::int32_t>(j);
          table.table[at + 2] = loop.tags[e];
        }
      }
    }
  }
  return occt_wrap_result_shape(revol->Shape(), table.table);
}

} // namespace

// ---- shared parts ----------------------------------------------------------------------------

void occt_fail_if_cancelled() {
  // Raises the failure instead of returning a state, so callers place it directly around steps
  // that cannot be interrupted.
  if (occt_cancel_flag_test(occt_cancel_flag_get())) {
    occt_fail("zrušeno");
  }
}

// An empty list marks nothing, and a listed shape that is not a face passes the mark on to the
// faces inside it.
void occt_mark_face_list(FaceOriginTable& table, const TopTools_ListOfShape& shapes, std::int32_t kind,
                         std::int32_t operand, std::int32_t source) {
  for (const TopoDS_Shape& shape : shapes) {
    occt_mark_face_origins(table, shape, kind, operand, source);
  }
}

// Needs a loft that is already built and has loop.wire as a section, since it asks for faces by
// that loop's edges. An edge without a face gives a null shape, which the marking skips. Sides
// come before the two ends.
void occt_mark_loft_faces(BRepOffsetAPI_ThruSections& loft, const ProfileLoop& loop, std::int32_t loop_index,
                          FaceOriginTable& table) {
  for (std::size_t e = 0; e < loop.edges.size(); ++e) {
    occt_mark_face_origins(table, loft.GeneratedFace(loop.edges[e]), 4, loop_index, loop.tags[e]);
  }
  occt_mark_face_origins(table, loft.FirstShape(), 5, 0, 0);
  occt_mark_face_origins(table, loft.LastShape(), 6, 0, 0);
}

// ---- safe wrappers ----------------------------------------------------------------------------

KernelResult<ShapeHandle> shape_extrude_profile(std::span<const double> plane,
                                                std::span<const double> profile, double d1, double d2,
                                                double taper_deg) {
  return occt_guarded_op("vysunutí", [&] { return occt_extrude_profile(plane, profile, d1, d2, taper_deg); });
}

KernelResult<ShapeHandle> shape_extrude_union(std::span<const double> plane, std::span<const double> profiles,
                                              double d1, double d2) {
  return occt_guarded_op("vysunutí", [&] { return occt_extrude_union(plane, profiles, d1, d2); });
}

KernelResult<ShapeHandle> shape_extrude_face(ShapeRef body, std::int32_t face_id, double d1, double d2) {
  // The body is dereferenced before the guard, so a null handle is not reported as an ordinary
  // failed extrusion.
  const KernelShape& b = occt_deref(body);
  return occt_guarded_op("vysunutí plochy", [&] { return occt_extrude_face(b.shape, face_id, d1, d2); });
}

KernelResult<ShapeHandle> shape_revolve(std::span<const double> plane, std::span<const double> profile,
                                        std::span<const double> axis, double angle_deg) {
  return occt_guarded_op("rotace", [&] { return occt_revolve(plane, profile, axis, angle_deg); });
}

} // namespace kovra::occt
