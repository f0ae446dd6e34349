/*
 * Turns a flat run of numbers into closed wires and plane faces, and cuts one shape from another
 * while keeping face origins. The readers share one NumberCursor that advances with each number
 * taken, so everything must be read in exactly the stored order. occt_profile_face reads a loop
 * count, has occt_build_profile make one wire per loop, and bounds the face by the first wire
 * before adding the others. occt_profile_wires also starts from a loop count but leaves the
 * segments to occt_wire_from_segments. Malformed input ends in occt_fail.
 */
#include "kovra-occt/src/wire_kernel.hpp"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <memory>

namespace kovra::occt {

double profile_next_number(NumberCursor& cursor) {
  if (cursor.index >= cursor.numbers.size()) {
    occt_fail("profil: málo dat");
  }
  return cursor.numbers[cursor.index++];
}

// The kernel keeps the normal n[3..5] and makes the x direction perpendicular to it, so normal (0,
// 0, 1) with x (1, 0, 1) gives x (1, 0, 0). The last axis is normal × x, which makes the frame
// right-handed; parallel directions are refused by the kernel.
PlaneFrame occt_plane_frame(std::span<const double> n) {
  if (n.size() < 9) {
    occt_fail("rovina potřebuje 9 čísel");
  }
  const gp_Ax3 ax(gp_Pnt(n[0], n[1], n[2]), gp_Dir(n[3], n[4], n[5]), gp_Dir(n[6], n[7], n[8]));
  return PlaneFrame{ax.Location(), ax.Direction(), ax.XDirection(), ax.Direction().Crossed(ax.XDirection())};
}

namespace {

// Vertex tolerance of profile vertices: a stored end may miss the next start by up to the
// accepted gap in x and in y, so the distance to the curve may reach √2 times the gap.
constexpr double kProfileVertexTolerance = 2 * kProfileGap;

struct Segment {
  std::int32_t tag = 0;
  std::int32_t kind = 0;
  std::vector<double> numbers; // as stored after the code (for a spline: the 2m coordinates)
};

TopoDS_Vertex profile_vertex(const gp_Pnt& p) {
  TopoDS_Vertex v = BRepBuilderAPI_MakeVertex(p).Vertex();
  BRep_Builder().UpdateVertex(v, kProfileVertexTolerance);
  return v;
}

// Joins k cubic Bézier pieces into one B-spline that passes through every third pole. Seven poles
// give k = 2, knots 0, 1, 2 and multiplicities 4, 3, 4; their sum 11 must equal poles + degree +
// 1. The caller has to ensure 3k+1 poles with k at least 1, because the division truncates.
Handle(Geom_BSplineCurve) bezier_chain(const std::vector<gp_Pnt>& poles) {
  const int m = static_cast<int>(poles.size());
  const int k = (m - 1) / 3;
  TColgp_Array1OfPnt pole_array(1, m);
  for (int i = 0; i < m; ++i) {
    pole_array.SetValue(i + 1, poles[static_cast<std::size_t>(i)]);
  }
  TColStd_Array1OfReal knots(1, k + 1);
  TColStd_Array1OfInteger mults(1, k + 1);
  for (int i = 0; i <= k; ++i) {
    knots.SetValue(i + 1, i);
    mults.SetValue(i + 1, (i == 0 || i == k) ? 4 : 3);
  }
  return new Geom_BSplineCurve(pole_array, knots, mults, 3, Standard_False);
}

} // namespace

// Reads the whole loop before building anything, because each edge ends at the first point of the
// segment after it. In the result, edges and tags run in parallel, one entry per segment in stored
// order.
ProfileLoop occt_build_profile(NumberCursor& cursor, const PlaneFrame& frame) {
  const std::int32_t n = occt_stored_int(profile_next_number(cursor));
  if (n < 1) {
    occt_fail("prázdná smyčka profilu");
  }
  std::vector<Segment> segments;
  for (std::int32_t i = 0; i < n; ++i) {
    Segment s;
    s.tag = occt_stored_int(profile_next_number(cursor));
    s.kind = occt_stored_int(profile_next_number(cursor));
    int count = 0;
    if (s.kind == 0 || s.kind == 2) {
      count = 4;
    } else if (s.kind == 1) {
      count = 7;
    } else {
      const std::int32_t m = occt_stored_int(profile_next_number(cursor));
      if (s.kind != 3) {
        occt_fail("neznámý úsek profilu");
      }
      // Two coordinates per control point. A count of zero or less reads nothing, and the size
      // check before the vertices are made then rejects the spline.
      count = m > 0 ? 2 * m : 0;
    }
    for (int k = 0; k < count; ++k) {
      s.numbers.push_back(profile_next_number(cursor));
    }
    segments.push_back(std::move(s));
  }

  // One vertex at the first point of every segment that is not a circle; consecutive edges share
  // it, so the loop is closed topologically.
  std::vector<TopoDS_Vertex> vertices(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    if (s.kind == 2) {
      continue;
    }
    if (s.numbers.size() < 2) {
      occt_fail("spline potřebuje 3k+1 řídicích bodů");
    }
    vertices[i] = profile_vertex(frame.at(s.numbers[0], s.numbers[1]));
  }

  ProfileLoop loop;
  BRepBuilderAPI_MakeWire maker;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const TopoDS_Vertex& v1 = vertices[i];
    // The modulo closes the loop: of three segments, the last ends at vertex 0. A lone segment has
    // the same vertex at both ends.
    const TopoDS_Vertex& v2 = vertices[(i + 1) % segments.size()];
    TopoDS_Edge edge;
    const std::vector<double>& p = s.numbers;
    if (s.kind == 0) {
      // The line ends at the next segment's vertex, not at its own stored p[2], p[3], so small
      // gaps disappear.
      BRepBuilderAPI_MakeEdge made(v1, v2);
      if (!made.IsDone()) {
        occt_fail("úsečka profilu nejde vytvořit (nulová délka?)");
      }
      edge = made.Edge();
    } else if (s.kind == 1) {
      const gp_Pnt centre = frame.at(p[4], p[5]);
      const gp_Pnt start = frame.at(p[0], p[1]);
      // A circle runs counter-clockwise about its axis, so this flag chooses which of the two arcs
      // between v1 and v2 is taken: set means counter-clockwise about the frame's normal.
      const gp_Dir axis = occt_stored_flag(p[6]) ? frame.normal : frame.normal.Reversed();
      const gp_Circ circle(gp_Ax2(centre, axis), start.Distance(centre));
      BRepBuilderAPI_MakeEdge made(circle, v1, v2);
      if (!made.IsDone()) {
        occt_fail("oblouk profilu nejde vytvořit");
      }
      edge = made.Edge();
    } else if (s.kind == 2) {
      if (n != 1) {
        occt_fail("kružnice musí být samostatná smyčka");
      }
      // The flag works the opposite way to an arc's: here a set flag means clockwise about the
      // normal.
      const gp_Dir axis = occt_stored_flag(p[3]) ? frame.normal.Reversed() : frame.normal;
      const gp_Circ circle(gp_Ax2(frame.at(p[0], p[1]), axis), p[2]);
      edge = BRepBuilderAPI_MakeEdge(circle).Edge();
    } else {
      const std::size_t m = p.size() / 2;
      if (m < 4 || (m - 1) % 3 != 0) {
        occt_fail("spline potřebuje 3k+1 řídicích bodů");
      }
      std::vector<gp_Pnt> poles;
      for (std::size_t k = 0; k < m; ++k) {
        poles.push_back(frame.at(p[2 * k], p[2 * k + 1]));
      }
      const Handle(Geom_BSplineCurve) curve = bezier_chain(poles);
      std::unique_ptr<BRepBuilderAPI_MakeEdge> made;
      // A lone spline whose ends meet within 1e-7 is made from the curve's full range, since v1
      // and v2 are one vertex and would not tell its two ends apart.
      if (n == 1 && poles.front().Distance(poles.back()) < 1e-7) {
        made = std::make_unique<BRepBuilderAPI_MakeEdge>(curve);
      } else {
        made = std::make_unique<BRepBuilderAPI_MakeEdge>(curve, v1, v2);
      }
      if (!made->IsDone()) {
        occt_fail("spline profilu nejde vytvořit");
      }
      edge = made->Edge();
    }
    maker.Add(edge);
    // Checked after each edge, so the failure comes at the first segment that does not connect to
    // the wire so far.
    if (!maker.IsDone()) {
      occt_fail("úseky profilu na sebe nenavazují");
    }
    loop.edges.push_back(edge);
    loop.tags.push_back(s.tag);
  }
  loop.wire = maker.Wire();
  if (!BRep_Tool::IsClosed(loop.wire)) {
    occt_fail("smyčka profilu není uzavřená");
  }
  return loop;
}

ProfileFace occt_profile_face(NumberCursor& cursor, const PlaneFrame& frame, bool check) {
  const std::int32_t count = occt_stored_int(profile_next_number(cursor));
  if (count < 1) {
    occt_fail("profil bez smyček");
  }
  ProfileFace out;
  for (std::int32_t i = 0; i < count; ++i) {
    out.loops.push_back(occt_build_profile(cursor, frame));
  }
  const gp_Pln plane(gp_Ax3(frame.origin, frame.normal, frame.x_dir));
  // Standard_True lets the kernel turn the first wire if needed, so that the face is the bounded
  // region inside it. The wires added below keep the direction they were built with.
  BRepBuilderAPI_MakeFace maker(plane, out.loops.front().wire, Standard_True);
  for (std::size_t i = 1; i < out.loops.size() && maker.IsDone(); ++i) {
    maker.Add(out.loops[i].wire);
  }
  if (!maker.IsDone()) {
    occt_fail("z profilu nejde udělat plochu");
  }
  out.face = maker.Face();
  // Stored curves of the edges in the plane's parameters: without them every check of a face
  // (this one, and every validity analysis of a solid made from the face) projects each edge
  // onto the plane again for each pair of loops it compares.
  TopTools_ListOfShape edges;
  for (const ProfileLoop& loop : out.loops) {
    for (const TopoDS_Edge& edge : loop.edges) {
      edges.Append(edge);
    }
  }
  BRepLib::BuildPCurveForEdgesOnPlane(edges, out.face);
  // Without the check, the validity of the face is left to the caller, who can run
  // occt_profile_face_check later.
  if (check) {
    occt_profile_face_check(out);
  }
  return out;
}

void occt_profile_face_check(const ProfileFace& profile) {
  // Geometric checks are switched on because loops that cross can still be sound in their
  // topology.
  if (!BRepCheck_Analyzer(profile.face, Standard_True, Standard_False).IsValid()) {
    occt_fail("profil není platný (protínají se smyčky?)");
  }
}

std::vector<WireEdges> occt_profile_wires(NumberCursor& cursor) {
  const std::int32_t count = occt_stored_int(wire_next_number(cursor));
  if (count < 1) {
    occt_fail("profil bez smyček");
  }
  std::vector<WireEdges> wires;
  for (std::int32_t i = 0; i < count; ++i) {
    wires.push_back(occt_wire_from_segments(cursor));
    if (!BRep_Tool::IsClosed(wires.back().wire)) {
      occt_fail("smyčka profilu není uzavřená");
    }
  }
  return wires;
}

// Cuts the tool from the body and carries the origin triples of both inputs to the faces that
// survive. A table holds three numbers per face in TopExp::MapShapes order, so face 4 starts at
// entry 9; filling a table in another order would attach origins to the wrong faces.
ShapeWithOrigins occt_subtract_keep_origins(const ShapeWithOrigins& body, const ShapeWithOrigins& tool) {
  // Declared outside the lambda because the history of the cut (IsDeleted, Modified) is still
  // queried after the run.
  std::unique_ptr<BRepAlgoAPI_Cut> cut;
  occt_run_cancellable([&](const Message_ProgressRange& range) {
    cut = std::make_unique<BRepAlgoAPI_Cut>(body.shape, tool.shape, range);
  });
  if (!cut->IsDone() || occt_has_fail_alert(*cut)) {
    occt_fail("odebrání díry profilu selhalo");
  }
  ShapeWithOrigins out;
  out.shape = cut->Shape();
  FaceOriginTable result(out.shape);
  for (const ShapeWithOrigins* input : {&body, &tool}) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(input->shape, TopAbs_FACE, faces);
    for (int j = 1; j <= faces.Extent(); ++j) {
      const std::size_t at = static_cast<std::size_t>(j - 1) * 3;
      // A table shorter than the face list, including an empty one, leaves the remaining faces
      // unmarked instead of being read past its end.
      if (at + 3 > input->table.size()) {
        break;
      }
      const TopoDS_Shape& face = faces(j);
      if (cut->IsDeleted(face)) {
        continue;
      }
      const std::int32_t kind = input->table[at];
      if (kind == 0) {
        continue; // an unset triple marks nothing
      }
      const TopTools_ListOfShape& modified = cut->Modified(face);
      // No modified parts for a face that was not deleted means the cut left it as it was, so the
      // face itself is marked. A face split in two passes its triple to both parts.
      if (modified.IsEmpty()) {
        occt_mark_face_origins(result, face, kind, input->table[at + 1], input->table[at + 2]);
      }
      for (const TopoDS_Shape& part : modified) {
        occt_mark_face_origins(result, part, kind, input->table[at + 1], input->table[at + 2]);
      }
    }
  }
  out.table = std::move(result.table);
  return out;
}

} // namespace kovra::occt
