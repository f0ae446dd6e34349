#include "kovra-occt/src/shaping/loft.hpp"

#include "kovra-occt/src/shaping/shaping_kernel.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <GProp_GProps.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Curve.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kovra::occt {

namespace {

struct Section {
  std::optional<gp_Pnt> point; // a point section
  std::vector<WireEdges> loops;
};

gp_Pnt wire_centre(const TopoDS_Wire& wire) {
  GProp_GProps props;
  BRepGProp::LinearProperties(wire, props);
  return props.CentreOfMass();
}

gp_Pnt occt_loft_section_centre(const std::vector<Section>& sections, std::size_t index, std::size_t loop) {
  const Section& s = sections[index];
  return s.point ? *s.point : wire_centre(s.loops[loop].wire);
}

// ---- aligning the sections' loops -------------------------------------------------------------
// The kernel joins consecutive sections point for point from their loops' start vertices in
// their running directions. Where two sketches' x directions point opposite ways, the same
// outline starts at the opposite corner (or runs the other way round), and the side faces twist
// by half a turn: a ring loft, which pairs its sections as given, folds onto itself. Before
// lofting, each loop is therefore turned to run like the loop of the section before it and to
// start at the vertex that lies in the same direction from its centre, that direction carried
// over from the previous section's plane to this one's by the smallest rotation. The first
// section is never changed: its edges name the side faces.

// The loop's edges as they run, each with the orientation it has in the loop.
std::vector<TopoDS_Edge> running_edges(const TopoDS_Wire& wire) {
  std::vector<TopoDS_Edge> edges;
  for (BRepTools_WireExplorer it(wire); it.More(); it.Next()) {
    edges.push_back(it.Current());
  }
  return edges;
}

// Twice the loop's vector area (its normal by the right-hand rule, its length twice the area
// enclosed), from eight samples an edge.
gp_XYZ loop_area_vector(const std::vector<TopoDS_Edge>& edges) {
  std::vector<gp_XYZ> points;
  for (const TopoDS_Edge& edge : edges) {
    if (BRep_Tool::Degenerated(edge)) {
      continue;
    }
    const BRepAdaptor_Curve curve(edge);
    const double a = curve.FirstParameter();
    const double b = curve.LastParameter();
    const bool reversed = edge.Orientation() == TopAbs_REVERSED;
    for (int k = 0; k < 8; ++k) {
      const double t = reversed ? b - (b - a) * k / 8 : a + (b - a) * k / 8;
      points.push_back(curve.Value(t).XYZ());
    }
  }
  gp_XYZ area(0, 0, 0);
  for (std::size_t k = 0; k < points.size(); ++k) {
    area += points[k].Crossed(points[(k + 1) % points.size()]);
  }
  return area;
}

gp_XYZ edge_start(const TopoDS_Edge& edge) {
  return BRep_Tool::Pnt(TopExp::FirstVertex(edge, Standard_True)).XYZ();
}

// The unit part of v across the unit normal n; zero when v runs along n.
gp_XYZ across(const gp_XYZ& v, const gp_XYZ& n) {
  const gp_XYZ w = v - n * v.Dot(n);
  const double length = w.Modulus();
  return length > 1e-12 ? w / length : gp_XYZ(0, 0, 0);
}

// v turned by the smallest rotation that takes the unit vector from onto the unit vector to.
gp_XYZ carried(const gp_XYZ& v, const gp_XYZ& from, const gp_XYZ& to) {
  const gp_XYZ axis = from.Crossed(to);
  const double s = axis.Modulus();
  const double c = from.Dot(to);
  if (s < 1e-12) {
    return v; // parallel; opposite normals were turned alike before
  }
  const gp_XYZ k = axis / s;
  return v * c + k.Crossed(v) * s + k * (k.Dot(v) * (1 - c));
}

// A loop of one closed edge starts where its curve's parameter starts; a periodic curve can start
// anywhere, so the edge is made anew from the parameter nearest the wanted direction.
std::optional<TopoDS_Edge> closed_edge_starting_towards(const TopoDS_Edge& edge, const gp_XYZ& centre,
                                                        const gp_XYZ& normal, const gp_XYZ& wanted) {
  double first = 0;
  double last = 0;
  const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
  if (curve.IsNull() || !curve->IsPeriodic()) {
    return std::nullopt;
  }
  const double period = curve->Period();
  const GeomAdaptor_Curve adaptor(curve);
  const gp_Pnt aim(centre + wanted);
  double start = first;
  if (adaptor.GetType() == GeomAbs_Circle) {
    start = ElCLib::Parameter(adaptor.Circle(), aim);
  } else if (adaptor.GetType() == GeomAbs_Ellipse) {
    start = ElCLib::Parameter(adaptor.Ellipse(), aim);
  } else {
    double best = -2;
    constexpr int kSamples = 720;
    for (int k = 0; k < kSamples; ++k) {
      const double t = first + period * k / kSamples;
      const double score = across(curve->Value(t).XYZ() - centre, normal).Dot(wanted);
      if (score > best) {
        best = score;
        start = t;
      }
    }
  }
  const double now = across(curve->Value(first).XYZ() - centre, normal).Dot(wanted);
  if (across(curve->Value(start).XYZ() - centre, normal).Dot(wanted) <= now + 1e-9) {
    return std::nullopt;
  }
  BRepBuilderAPI_MakeEdge made(curve, start, start + period);
  if (!made.IsDone()) {
    return std::nullopt;
  }
  TopoDS_Edge result = made.Edge();
  if (edge.Orientation() == TopAbs_REVERSED) {
    result.Reverse();
  }
  return result;
}

// Turns `loop` to run like `previous` and to start where `previous` starts, seen from their
// centres. Leaves it as it is where it already does, or where either loop has no area.
void align_loop(const WireEdges& previous, WireEdges& loop) {
  const std::vector<TopoDS_Edge> before = running_edges(previous.wire);
  std::vector<TopoDS_Edge> edges = running_edges(loop.wire);
  if (before.empty() || edges.empty()) {
    return;
  }
  gp_XYZ n0 = loop_area_vector(before);
  gp_XYZ n1 = loop_area_vector(edges);
  if (n0.Modulus() < 1e-12 || n1.Modulus() < 1e-12) {
    return;
  }
  n0.Normalize();
  n1.Normalize();
  const gp_XYZ c0 = wire_centre(previous.wire).XYZ();
  const gp_XYZ c1 = wire_centre(loop.wire).XYZ();
  // Both loops turn the same way about the way from one to the other; sections that lie beside
  // each other compare their normals directly.
  const gp_XYZ way = c1 - c0;
  const double length = way.Modulus();
  const double s0 = length > 1e-9 ? n0.Dot(way) / length : 0;
  const double s1 = length > 1e-9 ? n1.Dot(way) / length : 0;
  const bool reverse = std::abs(s0) > 1e-6 && std::abs(s1) > 1e-6 ? (s0 > 0) != (s1 > 0) : n0.Dot(n1) < 0;
  if (reverse) {
    std::reverse(edges.begin(), edges.end());
    for (TopoDS_Edge& edge : edges) {
      edge.Reverse();
    }
    n1.Reverse();
  }
  const gp_XYZ wanted = across(carried(across(edge_start(before.front()) - c0, n0), n0, n1), n1);
  if (wanted.Modulus() < 0.5) {
    return;
  }
  if (edges.size() == 1) {
    if (const auto turned = closed_edge_starting_towards(edges.front(), c1, n1, wanted)) {
      edges.front() = *turned;
    } else if (!reverse) {
      return;
    }
  } else {
    std::size_t first = 0;
    double best = across(edge_start(edges.front()) - c1, n1).Dot(wanted);
    for (std::size_t k = 1; k < edges.size(); ++k) {
      const double score = across(edge_start(edges[k]) - c1, n1).Dot(wanted);
      if (score > best + 1e-9) {
        best = score;
        first = k;
      }
    }
    if (first == 0 && !reverse) {
      return;
    }
    std::rotate(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(first), edges.end());
  }
  TopoDS_Wire wire;
  BRep_Builder builder;
  builder.MakeWire(wire);
  for (const TopoDS_Edge& edge : edges) {
    builder.Add(wire, edge);
  }
  wire.Closed(Standard_True);
  loop.wire = wire;
  loop.edges = std::move(edges);
}

// The normal of the wire's plane, turned towards the point.
gp_Dir occt_profile_normal(const TopoDS_Wire& wire, const gp_Pnt& towards) {
  BRepBuilderAPI_MakeFace face(wire, Standard_True);
  if (!face.IsDone()) {
    occt_fail("profil šablonování není rovinný");
  }
  const BRepAdaptor_Surface surface(face.Face(), Standard_False);
  if (surface.GetType() != GeomAbs_Plane) {
    occt_fail("profil šablonování není rovinný");
  }
  gp_Dir n = surface.Plane().Axis().Direction();
  if ((towards.XYZ() - wire_centre(wire).XYZ()).Dot(n.XYZ()) < 0) {
    n.Reverse();
  }
  return n;
}

// A copy of the end loop moved along its normal towards the neighbour, so that a smooth loft
// leaves the end section along that normal.
TopoDS_Wire occt_loft_end_section(const std::vector<Section>& sections, std::size_t end,
                                  std::size_t neighbour, std::size_t loop, double weight) {
  const gp_Pnt reference = occt_loft_section_centre(sections, neighbour, loop);
  const gp_Dir n = occt_profile_normal(sections[end].loops[loop].wire, reference);
  const double h = occt_loft_section_centre(sections, end, loop)
                       .Distance(occt_loft_section_centre(sections, neighbour, loop));
  const double m = (weight > 0.001 ? weight : 0.001) * 0.25 * h;
  gp_Trsf move;
  move.SetTranslation(gp_Vec(n) * m);
  BRepBuilderAPI_Transform copy(sections[end].loops[loop].wire, move, Standard_True);
  return TopoDS::Wire(copy.Shape());
}

ShapeHandle occt_loft(std::span<const double> section_list, std::span<const double> options,
                      std::span<const double> centerline_list) {
  NumberCursor cursor{section_list};
  const std::int32_t count = occt_stored_int(wire_next_number(cursor));
  if (count < 2) {
    occt_fail("šablonování potřebuje aspoň 2 profily");
  }
  std::vector<Section> sections;
  std::optional<std::size_t> loops_per_section;
  for (std::int32_t j = 0; j < count; ++j) {
    Section s;
    if (occt_stored_int(wire_next_number(cursor)) == 1) {
      const double x = wire_next_number(cursor);
      const double y = wire_next_number(cursor);
      const double z = wire_next_number(cursor);
      if (j != 0 && j != count - 1) {
        occt_fail("bod může být jen první nebo poslední profil");
      }
      s.point = gp_Pnt(x, y, z);
    } else {
      s.loops = occt_profile_wires(cursor);
      if (loops_per_section && *loops_per_section != s.loops.size()) {
        occt_fail("všechny profily musí mít stejný počet děr");
      }
      loops_per_section = s.loops.size();
    }
    sections.push_back(std::move(s));
  }
  if (!loops_per_section) {
    occt_fail("aspoň jeden profil musí být oblast");
  }
  const bool point_end = sections.front().point || sections.back().point;
  if (*loops_per_section > 1 && point_end) {
    occt_fail("profil s dírami nejde táhnout do bodu");
  }
  double start_weight = options.size() > 0 ? options[0] : -1;
  double end_weight = options.size() > 1 ? options[1] : -1;
  const bool closed = options.size() > 2 && options[2] > 0.5;
  if (closed) {
    if (count < 3) {
      occt_fail("uzavřené šablonování potřebuje aspoň 3 profily");
    }
    if (point_end) {
      occt_fail("uzavřené šablonování nejde s bodem");
    }
    if (!centerline_list.empty()) {
      occt_fail("uzavřené šablonování nejde se středovou čárou");
    }
    start_weight = -1;
    end_weight = -1;
  }
  for (std::size_t j = 1; j < sections.size(); ++j) {
    if (!sections[j].point && !sections[j - 1].point) {
      for (std::size_t i = 0; i < sections[j].loops.size(); ++i) {
        align_loop(sections[j - 1].loops[i], sections[j].loops[i]);
      }
    }
  }
  std::optional<TopoDS_Wire> centerline;
  if (!centerline_list.empty()) {
    NumberCursor c{centerline_list};
    centerline = occt_wire_from_segments(c).wire;
  }
  const gp_Pnt start = sections.front().point ? *sections.front().point
                                              : occt_wire_start_point(sections.front().loops.front().wire);
  const Section& naming = sections.front().point ? sections[1] : sections.front();

  std::optional<ShapeWithOrigins> running;
  for (std::size_t i = 0; i < *loops_per_section; ++i) {
    TopoDS_Shape shape;
    std::vector<TopTools_ListOfShape> generated(naming.loops[i].edges.size());
    if (centerline) {
      BRepOffsetAPI_MakePipeShell pipe(*centerline);
      pipe.SetMode(Standard_False);
      for (const Section& s : sections) {
        if (s.point) {
          pipe.Add(BRepBuilderAPI_MakeVertex(*s.point).Vertex(), Standard_False, Standard_False);
        } else {
          pipe.Add(s.loops[i].wire, Standard_False, Standard_False);
        }
      }
      occt_check_cancelled(pipe);
      if (!pipe.IsDone()) {
        occt_fail("šablonování se středovou čárou selhalo");
      }
      if (!pipe.MakeSolid()) {
        occt_fail("šablonování: z výsledku nejde udělat těleso");
      }
      shape = pipe.Shape();
      for (std::size_t e = 0; e < generated.size(); ++e) {
        generated[e] = pipe.Generated(naming.loops[i].edges[e]);
      }
    } else {
      BRepOffsetAPI_ThruSections loft(Standard_True, Standard_False, 1e-6);
      for (std::size_t j = 0; j < sections.size(); ++j) {
        const Section& s = sections[j];
        if (s.point) {
          loft.AddVertex(BRepBuilderAPI_MakeVertex(*s.point).Vertex());
          continue;
        }
        if (j + 1 == sections.size() && end_weight >= 0) {
          loft.AddWire(occt_loft_end_section(sections, j, j - 1, i, end_weight));
        }
        loft.AddWire(s.loops[i].wire);
        if (j == 0 && start_weight >= 0) {
          loft.AddWire(occt_loft_end_section(sections, 0, 1, i, start_weight));
        }
      }
      if (closed) {
        loft.AddWire(sections.front().loops[i].wire);
        // The kernel's compatibility pass re-pairs the vertices of the repeated first section and
        // folds the ring onto itself (a fraction of its volume comes back). Sections whose loops
        // already have equal edge counts need no re-pairing.
        const std::size_t edges = sections.front().loops[i].edges.size();
        if (std::all_of(sections.begin(), sections.end(),
                        [&](const Section& s) { return s.loops[i].edges.size() == edges; })) {
          loft.CheckCompatibility(Standard_False);
        }
      }
      occt_check_cancelled(loft);
      if (!loft.IsDone()) {
        occt_fail("šablonování selhalo (profily nejdou propojit)");
      }
      shape = loft.Shape();
      for (std::size_t e = 0; e < generated.size(); ++e) {
        const TopoDS_Shape face = loft.GeneratedFace(naming.loops[i].edges[e]);
        if (!face.IsNull()) {
          generated[e].Append(face);
        } else {
          // The last section (after a point) has no faces of its own: take the loft's history.
          generated[e] = loft.Generated(naming.loops[i].edges[e]);
        }
      }
    }
    const TopoDS_Shape oriented = occt_orient_solid(shape);
    FaceOriginTable table(oriented);
    for (std::size_t e = 0; e < generated.size(); ++e) {
      occt_mark_face_list(table, generated[e], 4, static_cast<std::int32_t>(i), static_cast<std::int32_t>(e));
    }
    occt_mark_cap_faces(table, start);
    ShapeWithOrigins solid{oriented, std::move(table.table)};
    running = running ? occt_subtract_keep_origins(*running, solid) : std::move(solid);
  }
  occt_check_result_valid(running->shape, "šablonování");
  return occt_wrap_valid_result_shape(running->shape, running->table);
}

ShapeHandle occt_loft_planar(std::span<const double> data, bool ruled) {
  if (data.empty()) {
    occt_fail("profil: málo dat");
  }
  NumberCursor cursor{data};
  const std::int32_t count = occt_stored_int(profile_next_number(cursor));
  if (count < 2) {
    occt_fail("šablonování potřebuje aspoň 2 profily");
  }
  BRepOffsetAPI_ThruSections loft(Standard_True, ruled ? Standard_True : Standard_False, 1e-6);
  std::optional<ProfileLoop> first;
  for (std::int32_t j = 0; j < count; ++j) {
    double plane[9];
    for (double& v : plane) {
      v = profile_next_number(cursor);
    }
    const PlaneFrame frame = occt_plane_frame(plane);
    const double m = profile_next_number(cursor);
    const std::size_t before = cursor.index;
    const ProfileFace profile = occt_profile_face(cursor, frame);
    if (static_cast<double>(cursor.index - before) != m) {
      occt_fail("šablonování: špatná délka dat profilu");
    }
    if (!first) {
      first = profile.loops.front();
    }
    loft.AddWire(profile.loops.front().wire);
  }
  occt_check_cancelled(loft);
  if (!loft.IsDone()) {
    occt_fail("šablonování selhalo");
  }
  FaceOriginTable table(loft.Shape());
  occt_mark_loft_faces(loft, *first, 0, table);
  return occt_wrap_result_shape(loft.Shape(), table.table);
}

} // namespace

KernelResult<ShapeHandle> shape_loft(std::span<const LoftSectionData> sections,
                                     std::optional<double> start_weight, std::optional<double> end_weight,
                                     const std::optional<WireData>& centerline, bool closed) {
  std::vector<double> list{static_cast<double>(sections.size())};
  for (const LoftSectionData& s : sections) {
    if (const auto* p = std::get_if<LoftPoint>(&s)) {
      list.insert(list.end(), {1, p->point[0], p->point[1], p->point[2]});
    } else {
      list.push_back(0);
      const std::vector<double> flat = profile_data_from_loop(std::get<LoopData>(s));
      list.insert(list.end(), flat.begin(), flat.end());
    }
  }
  const std::vector<double> options = {start_weight.value_or(-1), end_weight.value_or(-1),
                                       closed ? 1.0 : 0.0};
  const std::vector<double> line = centerline ? profile_data_from_loop(*centerline) : std::vector<double>{};
  return occt_guarded_op("šablonování", [&] { return occt_loft(list, options, line); });
}

KernelResult<ShapeHandle> shape_loft_planar(std::span<const double> data, bool ruled) {
  return occt_guarded_op("šablonování", [&] { return occt_loft_planar(data, ruled); });
}

} // namespace kovra::occt
