// Hollowing a solid into a shell: a closed hollow from two uniform offsets, the kernel's thick
// solid when faces are removed, and for sharp inward walls a fallback that cuts an offset core
// and prisms through the openings out of the body.

#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/modify/modify_kernel.hpp"

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <ElSLib.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Precision.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kovra::occt {
namespace {

// Hollows a body into a wall of given thickness. shell_entry checks the input and chooses the
// path: with no removed faces closed_hollow cuts an inner shape out of an outer one, otherwise the
// kernel's thick solid is tried first. If that fails and the wall is sharp and purely inward,
// shell_by_core builds the same wall from booleans. Each path fills a table of face origins whose
// operand number tells the two sides of the wall apart, and earlier marks win over later ones.
// When nothing works, the thick solid's failure is reported with this hint appended.
const char* const kShellHint =
    " (OCCT má potíže se skořepinou po zaoblení a u složitých ploch; zkuste skořepinu "
    "před zaoblením, menší tloušťku nebo jiné odebrané plochy)";

// Runs a boolean under cancellation and fails with `text` when it is not done or has errors.
template <class Boolean> void run_boolean(Boolean& algorithm, const char* text) {
  // Arguments and tools must already be set on the algorithm. Errors are asked for separately from
  // IsDone, so that a result with reported errors is not used.
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.Build(range); });
  if (!algorithm.IsDone() || algorithm.HasErrors()) {
    occt_fail(text);
  }
}

// Origins that one operand of a cut gives its faces: its own face numbers, or through the table
// of the offset it was made by.
void record_operand_origins(FaceOriginTable& origins, BRepAlgoAPI_Cut& cut, const TopoDS_Shape& operand,
                            const OffsetSolid* record, bool use_table, std::int32_t operand_number) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(operand);
  for (int j = 1; j <= faces.Extent(); ++j) {
    std::int32_t c = j;
    // An operand made by an offset has its own face numbering, so j is translated back to the
    // body. If source[5] is 2, face 5 of the offset is recorded as body face 2.
    if (use_table) {
      c = (record != nullptr && static_cast<std::size_t>(j) < record->source.size())
              ? record->source[static_cast<std::size_t>(j)]
              : 0;
    }
    // Zero stands for an unknown source, as face ids start at 1. Such a face stays unmarked.
    if (c == 0) {
      continue;
    }
    // The face itself covers the case where the cut left it whole. The loop below covers the
    // pieces the cut made of it.
    occt_mark_face_origins(origins, faces.FindKey(j), 1, operand_number, c);
    for (const TopoDS_Shape& s : cut.Modified(faces.FindKey(j))) {
      occt_mark_face_origins(origins, s, 1, operand_number, c);
    }
  }
}

// The outward normal of the face at the point a distance computation found on it.
std::optional<gp_Dir> face_normal_at_nearest(const TopoDS_Face& face,
                                             const BRepExtrema_DistShapeShape& dist) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) {
    return std::nullopt;
  }
  // The distance result gives only a point in space, so it is projected back to find the surface
  // parameters. The face must have been the second shape of that computation.
  GeomAPI_ProjectPointOnSurf projection(dist.PointOnShape2(1), surface);
  if (projection.NbPoints() == 0) {
    return std::nullopt;
  }
  double u = 0;
  double v = 0;
  projection.LowerDistanceParameters(u, v);
  GeomLProp_SLProps props(surface, u, v, 1, 1e-7);
  if (!props.IsNormalDefined()) {
    return std::nullopt;
  }
  gp_Dir normal = props.Normal();
  // The surface normal ignores how the face is used in the solid, so a reversed face needs it
  // flipped to point outwards.
  if (face.Orientation() == TopAbs_REVERSED) {
    normal.Reverse();
  }
  return normal;
}

// The point of a face nearest to a point, its distance and the face's outward normal there.
struct Nearest {
  gp_Pnt point;
  double distance = 0;
  gp_Dir normal;
};

// On a plane face whose foot of the point lies on the face, the nearest point is that foot: no
// point of the plane is nearer, and the normal is the plane's. Elsewhere the kernel's distance
// computation decides, as for every other surface.
std::optional<Nearest> nearest_on_face(const TopoDS_Face& face, const gp_Pnt& point) {
  // The surface is loaded without the face's parameter bounds, as only its type and its plane are
  // needed here.
  const BRepAdaptor_Surface surface(face, Standard_False);
  if (surface.GetType() == GeomAbs_Plane) {
    const gp_Pln plane = surface.Plane();
    double u = 0;
    double v = 0;
    ElSLib::Parameters(plane, point, u, v);
    const BRepClass_FaceClassifier where(face, gp_Pnt2d(u, v), Precision::Confusion());
    // A foot on the boundary counts too. A foot outside the outline or in a hole falls through to
    // the general computation, because the nearest point is then on an edge.
    if (where.State() == TopAbs_IN || where.State() == TopAbs_ON) {
      const gp_Pnt foot = ElSLib::Value(u, v, plane);
      const gp_Ax3& frame = plane.Position();
      // The cross product follows the surface's own parametrization. The axis direction of a
      // left-handed frame, as a mirrored plane can have, would point the other way.
      gp_Dir normal = frame.XDirection().Crossed(frame.YDirection());
      if (face.Orientation() == TopAbs_REVERSED) {
        normal.Reverse();
      }
      return Nearest{foot, point.Distance(foot), normal};
    }
  }
  BRepExtrema_DistShapeShape dist(BRepBuilderAPI_MakeVertex(point).Vertex(), face);
  if (!dist.IsDone() || dist.NbSolution() < 1) {
    return std::nullopt;
  }
  const std::optional<gp_Dir> normal = face_normal_at_nearest(face, dist);
  if (!normal) {
    return std::nullopt;
  }
  // The point, the distance and the normal all belong to the first solution, so they fit together
  // even when several points are equally near.
  return Nearest{dist.PointOnShape2(1), dist.Value(), *normal};
}

// Names the unnamed faces of a thick solid after the candidate faces they lie parallel to at the
// wall thickness.
void match_offset_faces(FaceOriginTable& origins, const TopoDS_Shape& candidates, double distance,
                        std::int32_t operand, const std::vector<std::int32_t>& excluded) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(candidates);
  // The tolerance is a thousandth of the wall but at least 0.001: a wall of 2 allows 0.002, a wall
  // of 0.5 allows 0.001.
  const double tolerance = std::max(distance, 1.0) * 0.001;
  // A candidate whose box lies farther from the probe than the wall thickness allows cannot win,
  // so most pairs are settled without measuring the distance to the face itself.
  std::vector<Bnd_Box> boxes(static_cast<std::size_t>(faces.Extent()));
  for (int k = 1; k <= faces.Extent(); ++k) {
    // Triangulations are not used, so the box depends on the exact geometry and not on whether the
    // shape was meshed before.
    BRepBndLib::Add(faces.FindKey(k), boxes[static_cast<std::size_t>(k - 1)], Standard_False);
  }
  for (int j = 1; j <= origins.faces.Extent(); ++j) {
    // The table holds three numbers per face, the kind first, so face 3 starts at entry 6. A
    // nonzero kind means the history has already named the face.
    if (origins.table[static_cast<std::size_t>(j - 1) * 3] != 0) {
      continue;
    }
    const TopoDS_Face face = TopoDS::Face(origins.faces.FindKey(j));
    GProp_GProps props;
    BRepGProp::SurfaceProperties(face, props);
    // The centre of mass can lie off a curved face, for a full cylinder on its axis. The nearest
    // point on the face is therefore taken as the probe.
    const std::optional<Nearest> on_face = nearest_on_face(face, props.CentreOfMass());
    if (!on_face) {
      continue;
    }
    Bnd_Box probe_box;
    probe_box.Add(on_face->point);
    // Starting at the tolerance means a candidate must beat it strictly to win at all. On a tie
    // the lower face number stays.
    double best = tolerance;
    int winner = 0;
    for (int k = 1; k <= faces.Extent(); ++k) {
      if (std::find(excluded.begin(), excluded.end(), k) != excluded.end() ||
          boxes[static_cast<std::size_t>(k - 1)].Distance(probe_box) >= distance + tolerance) {
        continue;
      }
      const std::optional<Nearest> on_candidate =
          nearest_on_face(TopoDS::Face(faces.FindKey(k)), on_face->point);
      // The absolute value accepts opposite normals, since the two sides of a wall face away from
      // each other. The limit of 0.999 allows a tilt of about 2.5 degrees.
      if (!on_candidate || std::fabs(on_candidate->normal.Dot(on_face->normal)) < 0.999) {
        continue;
      }
      const double diff = std::fabs(on_candidate->distance - distance);
      if (diff < best) {
        best = diff;
        winner = k;
      }
    }
    if (winner != 0) {
      occt_mark_face_origins(origins, face, 1, operand, winner);
    }
  }
}

// The shape travels with its origin table unwrapped, so that shell_entry can check the shape
// before making a handle.
struct ShellResult {
  TopoDS_Shape shape;
  std::vector<std::int32_t> table;
};

// The fallback for sharp inward walls: the body minus an inner offset core and prisms that carry
// the core out through every opening.
ShellResult shell_by_core(const TopoDS_Shape& body, std::span<const std::int32_t> removed, double t) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(body);
  // The core is the body shrunk by t with sharp joins. Its `source` table uses the body's face
  // numbers, so the removed ids can be looked up in it.
  const OffsetSolid core = occt_offset_solid(body, -t, false);
  TopoDS_Shape tool = core.shape;
  for (const std::int32_t id : removed) {
    const TopoDS_Face face = occt_face_at(faces, id);
    BRepAdaptor_Surface surface(face, Standard_True);
    // The prism below moves along one fixed direction, which fits only a flat opening. shell_entry
    // drops this failure and reports the thick solid's instead.
    if (surface.GetType() != GeomAbs_Plane) {
      occt_fail("plocha není rovinná");
    }
    gp_Dir n = surface.Plane().Axis().Direction();
    if (face.Orientation() == TopAbs_REVERSED) {
      n.Reverse();
    }
    for (const TopoDS_Shape& f : occt_offset_faces_from_source(core, id)) {
      // The extra 1.0 makes the prism longer than the wall, so that it does not end exactly in the
      // plane of the opening. For t = 2 it is 3 long.
      BRepPrimAPI_MakePrism prism(f, gp_Vec(n) * (t + 1.0), Standard_False, Standard_True);
      if (!prism.IsDone()) {
        occt_fail("skořepina: otvor nejde vytvořit");
      }
      BRepAlgoAPI_Fuse fuse;
      TopTools_ListOfShape args;
      args.Append(tool);
      TopTools_ListOfShape tools;
      tools.Append(prism.Shape());
      fuse.SetArguments(args);
      fuse.SetTools(tools);
      run_boolean(fuse, "skořepina: otvor nejde vytvořit");
      // Each prism is added to the tool built so far, so the body needs just one cut and one
      // history to read.
      tool = fuse.Shape();
    }
  }
  BRepAlgoAPI_Cut cut;
  TopTools_ListOfShape args;
  args.Append(body);
  TopTools_ListOfShape tools;
  tools.Append(tool);
  cut.SetArguments(args);
  cut.SetTools(tools);
  run_boolean(cut, "skořepina: odebrání vnitřku selhalo");
  ShellResult result{cut.Shape(), {}};
  FaceOriginTable origins(result.shape);
  // The body's faces are marked first with operand 0. The core's faces follow with operand 1 and
  // cannot replace those marks.
  occt_record_history_origins(cut, body, 0, origins, true, false);
  for (int i = 1; i <= core.faces.Extent(); ++i) {
    const std::int32_t d =
        static_cast<std::size_t>(i) < core.source.size() ? core.source[static_cast<std::size_t>(i)] : 0;
    if (d == 0) {
      continue;
    }
    occt_mark_face_origins(origins, core.faces.FindKey(i), 1, 1, d);
    for (const TopoDS_Shape& s : cut.Modified(core.faces.FindKey(i))) {
      occt_mark_face_origins(origins, s, 1, 1, d);
    }
  }
  result.table = std::move(origins.table);
  return result;
}

// A side with zero thickness uses the body itself. With inward 2 and outward 1, the body shrunk by
// 2 is cut out of the body grown by 1, giving a wall of 3.
ShapeHandle closed_hollow(const TopoDS_Shape& body, double inward, double outward, bool rounded) {
  TopoDS_Shape outer = body;
  TopoDS_Shape inner = body;
  std::optional<OffsetSolid> outer_record;
  std::optional<OffsetSolid> inner_record;
  if (outward > 0) {
    outer_record = occt_offset_solid(body, outward, rounded);
    outer = outer_record->shape;
  }
  if (inward > 0) {
    inner_record = occt_offset_solid(body, -inward, rounded);
    inner = inner_record->shape;
  }
  BRepAlgoAPI_Cut cut;
  TopTools_ListOfShape args;
  args.Append(outer);
  TopTools_ListOfShape tools;
  tools.Append(inner);
  cut.SetArguments(args);
  cut.SetTools(tools);
  occt_run_cancellable([&](const Message_ProgressRange& range) { cut.Build(range); });
  if (!cut.IsDone() || cut.HasErrors()) {
    occt_fail("odebrání vnitřku selhalo");
  }
  const TopoDS_Shape result = cut.Shape();
  FaceOriginTable origins(result);
  // The source table is used only for a side that was really offset. The untouched body already
  // has the right face numbers.
  record_operand_origins(origins, cut, outer, outer_record ? &*outer_record : nullptr, outward > 0, 0);
  record_operand_origins(origins, cut, inner, inner_record ? &*inner_record : nullptr, inward > 0, 1);
  return occt_wrap_result_shape(result, origins.table);
}

ShapeHandle shell_entry(double inward, double outward, const TopoDS_Shape& body,
                        std::span<const std::int32_t> removed, bool rounded) {
  // The negated comparisons also reject NaN. One side may be zero, but the two together must
  // exceed 1e-9.
  if (!(inward >= 0) || !(outward >= 0) || inward + outward <= 1e-9) {
    occt_fail("tloušťka stěny musí být kladná");
  }
  const TopTools_IndexedMapOfShape faces = occt_map_faces(body);
  // All ids are checked before any geometry is computed, so a wrong one is reported at once and
  // not after a long offset.
  for (const std::int32_t id : removed) {
    (void)occt_face_at(faces, id);
  }
  if (removed.empty()) {
    return closed_hollow(body, inward, outward, rounded);
  }
  TopoDS_Shape start = body;
  TopTools_ListOfShape closing;
  std::optional<OffsetSolid> outer;
  // With a wall on both sides, the body is first grown outwards and the whole wall is then built
  // inwards from there. The faces to open must belong to that grown shape, so the removed ids are
  // translated through its source table.
  if (inward > 0 && outward > 0) {
    outer = occt_offset_solid(body, outward, rounded);
    start = outer->shape;
    for (const std::int32_t id : removed) {
      // Appending a list moves its items and leaves it empty, so a local copy is needed. One
      // removed face may have become several.
      TopTools_ListOfShape from_source = occt_offset_faces_from_source(*outer, id);
      closing.Append(from_source);
    }
    if (closing.IsEmpty()) {
      occt_fail("odebrané plochy se při odsazení ven ztratily");
    }
  } else {
    for (const std::int32_t id : removed) {
      closing.Append(faces.FindKey(id));
    }
  }
  // With inward 2 and outward 1, the start is already grown by 1, so an offset of -3 ends 2 inside
  // the body. A purely outward wall starts from the body and uses the positive value.
  const double offset = inward > 0 ? -(outward + inward) : outward;
  const GeomAbs_JoinType join = rounded ? GeomAbs_Arc : GeomAbs_Intersection;

  // The reason is kept instead of thrown, because the fallback may still succeed.
  std::string failure;
  try {
    BRepOffsetAPI_MakeThickSolid thick;
    occt_run_cancellable([&](const Message_ProgressRange& range) {
      thick.MakeThickSolidByJoin(start, closing, offset, 1e-6, BRepOffset_Skin, Standard_False,
                                 Standard_False, join, Standard_False, range);
    });
    if (!thick.IsDone()) {
      failure = "jádro skořepinu nespočítalo";
    } else if (!occt_modify_valid(thick.Shape())) {
      failure = "výsledek jádra není platný";
    } else {
      const TopoDS_Shape result = thick.Shape();
      FaceOriginTable origins(result);
      const TopTools_IndexedMapOfShape start_faces = occt_map_faces(start);
      std::vector<std::int32_t> excluded;
      for (const TopoDS_Shape& f : closing) {
        // The opened faces have no parallel wall, so they must not be candidates when the offset
        // faces are matched. The numbers are positions in `start`, the shape passed to the
        // matching.
        excluded.push_back(start_faces.FindIndex(f));
      }
      for (int i = 1; i <= start_faces.Extent(); ++i) {
        occt_mark_face_origins(origins, start_faces.FindKey(i), 1, 0, i);
      }
      TopTools_IndexedMapOfShape edges;
      TopExp::MapShapes(start, TopAbs_EDGE, edges);
      for (int j = 1; j <= edges.Extent(); ++j) {
        for (const TopoDS_Shape& s : thick.Generated(edges.FindKey(j))) {
          occt_mark_face_origins(origins, s, 2, 0, j);
        }
      }
      // This runs last because it looks only at faces the marks above left unnamed and finds their
      // origin by position.
      match_offset_faces(origins, start, outward + inward, 1, excluded);
      if (outer) {
        // The marks so far use the numbering of the grown shape and are translated to the body's.
        // If its face 5 came from body face 2, (1, 0, 5) becomes (1, 0, 2), and an unknown source
        // clears the mark.
        for (std::size_t t = 0; t + 2 < origins.table.size(); t += 3) {
          if (origins.table[t] == 1) {
            const std::int32_t s = origins.table[t + 2];
            const bool known = s >= 0 && static_cast<std::size_t>(s) < outer->source.size();
            const std::int32_t entry = known ? outer->source[static_cast<std::size_t>(s)] : 0;
            if (entry == 0) {
              origins.table[t] = 0;
              origins.table[t + 2] = 0;
            } else {
              origins.table[t + 2] = entry;
            }
          } else if (origins.table[t] == 2) {
            // The number left in place counts edges of the grown shape, as there is no edge table
            // to translate it. Operand 1 sets it apart from edges of the body itself, which carry
            // 0.
            origins.table[t + 1] = 1;
          }
        }
      }
      return occt_wrap_valid_result_shape(result, origins.table);
    }
  } catch (const Standard_Failure& kernel_failure) {
    const char* message = kernel_failure.GetMessageString();
    // The message may be null, and adding a null pointer to a string is undefined behaviour.
    failure = std::string("jádro: ") + (message != nullptr ? message : "");
  }

  // The core method offsets only inwards and with sharp joins, so any other request goes straight
  // to the failure. The earlier thickness check ensures that `inward` is positive here.
  if (outward == 0 && !rounded) {
    try {
      ShellResult alternative = shell_by_core(body, removed, inward);
      // An invalid alternative is not reported on its own. Control falls through to the thick
      // solid's failure.
      if (occt_modify_valid(alternative.shape)) {
        return occt_wrap_valid_result_shape(alternative.shape, alternative.table);
      }
    } catch (const Standard_Failure&) {
      // Dropped: the thick solid's failure is the one worth telling.
    } catch (const BridgeError& error) {
      // A cancellation is not a failure of the shell and must not read as one.
      if (std::string_view(error.what()) == "zrušeno") {
        throw;
      }
    }
  }
  occt_fail(failure + kShellHint);
}

} // namespace

KernelResult<ShapeHandle> shape_shell(ShapeRef body, std::span<const std::int32_t> removed, double inward,
                                      double outward, bool rounded) {
  const KernelShape& handle = occt_deref(body);
  return occt_guarded_op("skořepina",
                         [&] { return shell_entry(inward, outward, handle.shape, removed, rounded); });
}

} // namespace kovra::occt
