// Splitting faces along the curves where a tool meets them, and the two tools a face split
// builds itself: a square plane face and walls swept from sketch lines.

#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/modify/modify_kernel.hpp"

#include <BRepAlgoAPI_Section.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepFeat_SplitShape.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>

#include <cmath>

namespace kovra::occt {
namespace {

// Each chosen face is intersected with the tool by itself, and the resulting edges go into one
// shared splitter together with the face they lie on. A single Build then cuts the body along all
// of them, so several faces are split in one pass.
ShapeHandle split_entry(std::span<const std::int32_t> ids, const TopoDS_Shape& body,
                        const TopoDS_Shape& tool_shape, std::int32_t tool_face) {
  if (ids.empty()) {
    occt_fail("nejsou vybrané plochy");
  }
  const TopTools_IndexedMapOfShape faces = occt_map_faces(body);
  TopoDS_Shape tool = tool_shape;
  // Face numbers start at 1. A tool_face of 0 or below therefore means that the whole tool shape
  // cuts, not one of its faces.
  if (tool_face >= 1) {
    tool = occt_face_at(occt_map_faces(tool_shape), tool_face);
  }
  BRepFeat_SplitShape splitter(body);
  int edges = 0;
  for (const std::int32_t id : ids) {
    const TopoDS_Face face = occt_face_at(faces, id);
    // Standard_False holds back the computation until the options below are set. The body face is
    // the first argument, so ComputePCurveOn1 gives the section edges a 2D curve on that face,
    // which is where the splitter has to place them.
    BRepAlgoAPI_Section section(face, tool, Standard_False);
    section.ComputePCurveOn1(Standard_True);
    section.Approximation(Standard_True);
    occt_run_cancellable([&](const Message_ProgressRange& range) { section.Build(range); });
    // A face whose section fails is passed over and the rest continue. Since edges counts over the
    // whole selection, two faces giving 2 edges and 0 edges still reach the split, and the
    // operation stops only when the total is 0.
    if (!section.IsDone()) {
      continue;
    }
    for (TopExp_Explorer e(section.Shape(), TopAbs_EDGE); e.More(); e.Next()) {
      splitter.Add(TopoDS::Edge(e.Current()), face);
      ++edges;
    }
  }
  if (edges == 0) {
    occt_fail("nástroj vybrané plochy neprotíná");
  }
  occt_run_cancellable([&](const Message_ProgressRange& range) { splitter.Build(range); });
  if (!splitter.IsDone()) {
    occt_fail("plochy nejde rozdělit");
  }
  const TopoDS_Shape result = occt_solid_of_result(splitter.Shape());
  if (!occt_modify_valid(result)) {
    occt_fail("výsledek rozdělení není platný");
  }
  FaceOriginTable origins(result);
  occt_record_history_origins(splitter, body, 0, origins, true, false);
  return occt_wrap_valid_result_shape(result, origins.table);
}

// The nine numbers are the origin, the normal and a hint for the x direction, three each. The face
// is centred on the origin and its side is twice w.
ShapeHandle plane_face_entry(std::span<const double> n, double w) {
  if (n.size() < 9) {
    occt_fail("rovina potřebuje 9 čísel");
  }
  const gp_Pnt origin(n[0], n[1], n[2]);
  const gp_Dir normal(n[3], n[4], n[5]);
  const gp_Dir x_hint(n[6], n[7], n[8]);
  // The double cross product drops the part of the hint that lies along the normal. With normal
  // (0,0,1) and hint (0.6,0,0.8), the inner product points along (0,-1,0) and the outer one gives
  // (1,0,0). The hint must not be parallel to the normal, as no direction would be left.
  const gp_Dir x_dir(normal.Crossed(x_hint.Crossed(normal)));
  const gp_Pln plane(gp_Ax3(origin, normal, x_dir));
  BRepBuilderAPI_MakeFace maker(plane, -w, w, -w, w);
  return occt_wrap_result_shape(maker.Face());
}

ShapeHandle tool_from_sketch_entry(std::span<const double> direction, std::span<const double> buffer,
                                   double length) {
  if (direction.size() < 3 || buffer.empty()) {
    occt_fail("chybí čáry nebo směr");
  }
  // gp_Dir normalises the direction, so length alone sets how far the lines are swept.
  const gp_Vec sweep = gp_Vec(gp_Dir(direction[0], direction[1], direction[2])) * length;
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  const long count = std::lround(buffer[0]);
  if (count < 1) {
    occt_fail("náčrt nemá použitelné čáry");
  }
  std::size_t at = 1;
  int prisms = 0;
  for (long p = 0; p < count; ++p) {
    if (at >= buffer.size()) {
      occt_fail("čáry: málo dat");
    }
    const long n = std::lround(buffer[at]);
    ++at;
    // The read position was checked before it moved on, so it is at most the buffer size and the
    // subtraction cannot wrap. For 8 numbers with at = 2 and n = 2, 6 remain and 6 are needed, so
    // the line is accepted.
    if (n < 0 || buffer.size() - at < static_cast<std::size_t>(n) * 3) {
      occt_fail("čáry: málo dat");
    }
    BRepBuilderAPI_MakePolygon polygon;
    for (long k = 0; k < n; ++k) {
      // Points start half a sweep back, which centres the walls on the sketch: a length of 10
      // along z takes a point at z = 0 from -5 to 5.
      polygon.Add(
          gp_Pnt(buffer[at] - sweep.X() / 2, buffer[at + 1] - sweep.Y() / 2, buffer[at + 2] - sweep.Z() / 2));
      at += 3;
    }
    // A line with fewer than two points, or one that makes no polygon, is skipped. Its numbers
    // have already been consumed, so the next line is still read from the right place.
    if (n >= 2 && polygon.IsDone()) {
      BRepPrimAPI_MakePrism prism(polygon.Wire(), sweep, Standard_False, Standard_True);
      if (prism.IsDone()) {
        builder.Add(compound, prism.Shape());
        ++prisms;
      }
    }
  }
  if (prisms == 0) {
    occt_fail("náčrt nemá použitelné čáry");
  }
  return occt_wrap_result_shape(compound);
}

} // namespace

KernelResult<ShapeHandle> shape_split_faces(ShapeRef body, std::span<const std::int32_t> face_ids,
                                            ShapeRef tool, std::int32_t tool_face) {
  const KernelShape& handle = occt_deref(body);
  const KernelShape& tool_handle = occt_deref(tool);
  return occt_guarded_op("rozdělení plochy",
                         [&] { return split_entry(face_ids, handle.shape, tool_handle.shape, tool_face); });
}

KernelResult<ShapeHandle> shape_plane_face(std::span<const double> plane, double half_size) {
  return occt_guarded_op("rovina", [&] { return plane_face_entry(plane, half_size); });
}

KernelResult<ShapeHandle> shape_tool_from_sketch(std::span<const std::vector<Vec3>> polylines,
                                                 const Vec3& direction, double length) {
  // The layout is the line count, then for each line its point count and three coordinates per
  // point. An empty list still gives {0}, which the entry rejects for its count.
  std::vector<double> buffer{static_cast<double>(polylines.size())};
  for (const std::vector<Vec3>& line : polylines) {
    buffer.push_back(static_cast<double>(line.size()));
    for (const Vec3& p : line) {
      buffer.insert(buffer.end(), p.begin(), p.end());
    }
  }
  return occt_guarded_op("nástroj z náčrtu",
                         [&] { return tool_from_sketch_entry(direction, buffer, length); });
}

} // namespace kovra::occt
