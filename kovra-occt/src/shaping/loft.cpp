#include "kovra-occt/src/shaping/loft.hpp"

#include "kovra-occt/src/shaping/shaping_kernel.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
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
