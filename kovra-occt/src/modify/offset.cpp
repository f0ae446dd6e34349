// Face offsets, whole-solid offsets and the routines the modifying entries share.

#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/modify/modify_kernel.hpp"

#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepLib.hxx>
#include <ShapeFix_Solid.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <fmt/format.h>

#include <cmath>

namespace kovra::occt {

// Offsets chosen faces of a solid, or a whole solid, and records which input face or edge each
// result face came from. Both offset paths set up the kernel algorithm, run it under cancellation,
// reduce its output to one solid where possible, check that shape and only then read the history.
// Faces are addressed by their 1-based position in an indexed map, so a number has meaning only
// together with the shape it was mapped from. History marks are first come, first kept, so the
// order of the marking calls is part of the result.
TopTools_IndexedMapOfShape occt_map_faces(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape faces;
  if (!shape.IsNull()) {
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
  }
  return faces;
}

// The range is tested before the lookup because ids come straight from the caller. With 6 faces,
// ids 1 to 6 pass, while 0 and 7 fail.
TopoDS_Face occt_face_at(const TopTools_IndexedMapOfShape& faces, std::int32_t id) {
  if (id < 1 || id > faces.Extent()) {
    occt_fail(fmt::format("plocha {} neexistuje", id));
  }
  return TopoDS::Face(faces.FindKey(id));
}

TopoDS_Shape occt_solid_of_result(const TopoDS_Shape& shape) {
  if (shape.IsNull() || shape.ShapeType() == TopAbs_SOLID) {
    return shape;
  }
  int solids = 0;
  TopoDS_Shape first;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
    if (solids++ == 0) {
      first = it.Current();
    }
  }
  if (solids == 1) {
    return first;
  }
  // Several solids are returned together, so that no piece is dropped silently.
  if (solids > 1) {
    return shape;
  }
  TopExp_Explorer shells(shape, TopAbs_SHELL);
  if (!shells.More()) {
    return shape;
  }
  BRepBuilderAPI_MakeSolid maker(TopoDS::Shell(shells.Current()));
  if (!maker.IsDone()) {
    return shape;
  }
  // The outcome of the orientation is ignored, so a shell that is not closed still comes back as a
  // solid. The offset paths below therefore pass the returned shape to occt_modify_valid.
  TopoDS_Solid solid = maker.Solid();
  (void)BRepLib::OrientClosedSolid(solid);
  return solid;
}

// The null test comes first, so occt_shape_valid is not reached with a null shape from here.
bool occt_modify_valid(const TopoDS_Shape& shape) {
  return !shape.IsNull() && occt_shape_valid(shape);
}

std::string occt_offset_error_text(BRepOffset_Error error) {
  // The kernel of this system has no code for faces joined in mixed ways, so that text never
  // appears here.
  switch (error) {
  case BRepOffset_BadNormalsOnGeometry:
    return "plocha nemá spojitou normálu";
  case BRepOffset_C0Geometry:
    return "plocha není hladká (C0)";
  case BRepOffset_NullOffset:
    return "nulové odsazení";
  case BRepOffset_NotConnectedShell:
    return "těleso není souvislé";
  case BRepOffset_CannotTrimEdges:
    return "hrany po odsazení nejdou oříznout";
  case BRepOffset_CannotFuseVertices:
    return "vrcholy po odsazení nejdou spojit";
  case BRepOffset_CannotExtentEdge:
    return "hranu nejde prodloužit";
  default:
    return "odsazení selhalo";
  }
}

// The sign matters to occt_solid_from_shells, which reads a negative volume as a solid turned
// inside out.
double occt_signed_volume(const TopoDS_Shape& shape) {
  return occt_volume(shape, 1e-9);
}

namespace {

// Marks every face of a history list.
void mark_list(FaceOriginTable& table, const TopTools_ListOfShape& shapes, std::int32_t kind,
               std::int32_t operand, std::int32_t source) {
  for (const TopoDS_Shape& shape : shapes) {
    occt_mark_face_origins(table, shape, kind, operand, source);
  }
}

// A template because the two algorithms share no base class but both offer Modified and Generated.
// Marks go from the most direct origin to the least: the face itself, its modified and generated
// faces, then faces grown from edges.
template <class Algorithm>
void record_history(Algorithm& algorithm, const TopoDS_Shape& input, std::int32_t operand,
                    FaceOriginTable& result, bool unchanged, bool generated) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(input);
  if (unchanged) {
    for (int i = 1; i <= faces.Extent(); ++i) {
      occt_mark_face_origins(result, faces.FindKey(i), 1, operand, i);
    }
  }
  for (int i = 1; i <= faces.Extent(); ++i) {
    mark_list(result, algorithm.Modified(faces.FindKey(i)), 1, operand, i);
    if (generated) {
      // A face generated from a face still counts as kind 1. Kind 2 is kept for faces that come
      // from edges.
      mark_list(result, algorithm.Generated(faces.FindKey(i)), 1, operand, i);
    }
  }
  if (generated) {
    // Edges have a numbering of their own, so j in a kind 2 mark is an edge number and must not be
    // looked up among the faces.
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(input, TopAbs_EDGE, edges);
    for (int j = 1; j <= edges.Extent(); ++j) {
      mark_list(result, algorithm.Generated(edges.FindKey(j)), 2, operand, j);
    }
  }
}

void set_offset_options(BRepOffset_MakeOffset& algorithm, const TopoDS_Shape& shape, double offset,
                        GeomAbs_JoinType join, bool thickening) {
  // Skin mode with a tolerance of 1e-6, without the intersection and self-intersection options.
  // The offset given here applies to each face that has no value of its own.
  algorithm.Initialize(shape, offset, 1e-6, BRepOffset_Skin, Standard_False, Standard_False, join,
                       thickening ? Standard_True : Standard_False, Standard_False);
}

} // namespace

void occt_record_history_origins(BRepBuilderAPI_MakeShape& algorithm, const TopoDS_Shape& input,
                                 std::int32_t operand, FaceOriginTable& result, bool unchanged,
                                 bool generated) {
  record_history(algorithm, input, operand, result, unchanged, generated);
}

void occt_record_offset_origins(BRepOffset_MakeOffset& algorithm, const TopoDS_Shape& input,
                                std::int32_t operand, FaceOriginTable& result, bool unchanged,
                                bool generated) {
  record_history(algorithm, input, operand, result, unchanged, generated);
}

OffsetSolid occt_offset_solid(const TopoDS_Shape& shape, double offset, bool rounded) {
  BRepOffset_MakeOffset algorithm;
  set_offset_options(algorithm, shape, offset, rounded ? GeomAbs_Arc : GeomAbs_Intersection, false);
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.MakeOffsetShape(range); });
  if (!algorithm.IsDone()) {
    occt_fail("odsazení tělesa: " + occt_offset_error_text(algorithm.Error()));
  }
  OffsetSolid record;
  record.shape = occt_solid_of_result(algorithm.Shape());
  if (!occt_modify_valid(record.shape)) {
    occt_fail("odsazení tělesa: výsledek není platný");
  }
  // The faces are mapped from the reduced shape that is handed out, not from the raw output, so
  // that the numbers in `source` fit what callers see.
  record.faces = occt_map_faces(record.shape);
  // One extra entry lets the 1-based face number index the table directly: 6 faces give 7 entries,
  // all starting as unknown.
  record.source.assign(static_cast<std::size_t>(record.faces.Extent()) + 1, 0);
  const TopTools_IndexedMapOfShape input = occt_map_faces(shape);
  auto claim = [&](const TopTools_ListOfShape& list, std::int32_t u) {
    for (const TopoDS_Shape& s : list) {
      if (s.ShapeType() != TopAbs_FACE) {
        continue;
      }
      const int t = record.faces.FindIndex(s);
      // FindIndex gives 0 for a face that is not in the final shape. A face already claimed keeps
      // its first source, so the lowest input number wins.
      if (t > 0 && record.source[static_cast<std::size_t>(t)] == 0) {
        record.source[static_cast<std::size_t>(t)] = u;
      }
    }
  };
  // Only input faces are asked, so a rounded face grown from an edge alone keeps source 0.
  for (int u = 1; u <= input.Extent(); ++u) {
    claim(algorithm.Modified(input.FindKey(u)), u);
    claim(algorithm.Generated(input.FindKey(u)), u);
  }
  return record;
}

// One input face may give several offset faces or none. An `input_face` of 0 would collect the
// faces of unknown origin, so callers pass real ids.
TopTools_ListOfShape occt_offset_faces_from_source(const OffsetSolid& record, std::int32_t input_face) {
  TopTools_ListOfShape list;
  for (std::size_t j = 1; j < record.source.size(); ++j) {
    if (record.source[j] == input_face && static_cast<int>(j) <= record.faces.Extent()) {
      list.Append(record.faces.FindKey(static_cast<int>(j)));
    }
  }
  return list;
}

TopoDS_Shape occt_solid_from_shells(const TopoDS_Shape& shape) {
  BRepBuilderAPI_MakeSolid maker;
  int shells = 0;
  // All shells go into the same solid, so inner cavities stay part of it instead of becoming
  // separate bodies.
  for (TopExp_Explorer it(shape, TopAbs_SHELL); it.More(); it.Next()) {
    maker.Add(TopoDS::Shell(it.Current()));
    ++shells;
  }
  if (shells == 0) {
    occt_fail("plochy se nespojily do skořepiny");
  }
  if (!maker.IsDone()) {
    occt_fail("těleso ze skořepiny nevzniklo");
  }
  ShapeFix_Solid fix(maker.Solid());
  fix.Perform();
  TopoDS_Shape solid = fix.Solid();
  // A negative volume means the boundary faces inwards. Reversing the solid turns a volume of -8
  // into 8.
  if (occt_signed_volume(solid) < 0) {
    solid.Reverse();
  }
  return solid;
}

namespace {

ShapeHandle offset_faces_entry(std::span<const std::int32_t> ids, double distance,
                               const TopoDS_Shape& shape) {
  if (ids.empty()) {
    occt_fail("nejsou vybrané plochy");
  }
  // The limit applies to both signs, so moving faces in and moving them out are treated alike.
  if (std::fabs(distance) < 1e-9) {
    occt_fail("nulové odsazení");
  }
  const TopTools_IndexedMapOfShape faces = occt_map_faces(shape);
  BRepOffset_MakeOffset algorithm;
  // The general offset is 0, so unselected faces stay on their surfaces. The selected ones get
  // their own distance below, which must happen after this set-up and before the run.
  set_offset_options(algorithm, shape, 0.0, GeomAbs_Intersection, false);
  for (const std::int32_t id : ids) {
    algorithm.SetOffsetOnFace(occt_face_at(faces, id), distance);
  }
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.MakeOffsetShape(range); });
  if (!algorithm.IsDone()) {
    occt_fail(occt_offset_error_text(algorithm.Error()) + " (odsazení je asi příliš velké)");
  }
  const TopoDS_Shape result = occt_solid_of_result(algorithm.Shape());
  if (!occt_modify_valid(result)) {
    occt_fail("výsledek odsazení není platný (odsazení je asi příliš velké)");
  }
  // Origins are collected for the reduced and checked shape, which is the one that gets wrapped.
  // Unchanged faces are included, since an offset of a few faces leaves many others as they were.
  FaceOriginTable origins(result);
  occt_record_offset_origins(algorithm, shape, 0, origins, true, true);
  return occt_wrap_valid_result_shape(result, origins.table);
}

} // namespace

KernelResult<ShapeHandle> shape_offset_faces(ShapeRef body, std::span<const std::int32_t> face_ids,
                                             double distance) {
  const KernelShape& handle = occt_deref(body);
  return occt_guarded_op("odsazení plochy",
                         [&] { return offset_faces_entry(face_ids, distance, handle.shape); });
}

} // namespace kovra::occt
