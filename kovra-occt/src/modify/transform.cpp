// Thickening faces into a solid, mirroring, scaling and drafting.

#include "kovra-core/src/angles.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/modify/modify_kernel.hpp"

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_GTransform.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepOffsetAPI_DraftAngle.hxx>
#include <BRepOffsetAPI_MakeOffsetShape.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_GTrsf.hxx>
#include <gp_Mat.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace kovra::occt {
namespace {

using kovra::core::kPi;

// One face is used as it is, while several are first sewn into one shell. The offset algorithm
// then builds the body between this base and its copy at the given distance. Afterwards the result
// is reduced to a solid, turned outwards if needed, and its faces are traced back to the input.
ShapeHandle thicken_entry(const TopoDS_Shape& shape, std::span<const std::int32_t> ids, double thickness,
                          bool symmetric) {
  if (ids.empty()) {
    occt_fail("nejsou vybrané plochy");
  }
  // Only the size is tested, so a negative thickness is allowed and grows the body to the other
  // side of the faces.
  if (std::fabs(thickness) < 1e-9) {
    occt_fail("tloušťka nesmí být nulová");
  }
  const TopTools_IndexedMapOfShape faces = occt_map_faces(shape);
  std::vector<TopoDS_Face> selected;
  for (const std::int32_t id : ids) {
    selected.push_back(occt_face_at(faces, id));
  }
  TopoDS_Shape base;
  if (selected.size() == 1) {
    base = selected.front();
  } else {
    // Sewing makes neighbouring faces share their common edges, so they are offset as one skin and
    // not as separate plates.
    BRepBuilderAPI_Sewing sewing(1e-6, Standard_True, Standard_True, Standard_True, Standard_False);
    for (const TopoDS_Face& face : selected) {
      sewing.Add(face);
    }
    sewing.Perform();
    base = sewing.SewedShape();
  }
  if (symmetric) {
    BRepOffsetAPI_MakeOffsetShape half;
    // The base is moved back by half, and the full thickness is then applied from there. With a
    // thickness of 4 it goes to -2 and the body ends at +2, leaving the original face in the
    // middle.
    half.PerformByJoin(base, -thickness * 0.5, 1e-6, BRepOffset_Skin, Standard_False, Standard_False,
                       GeomAbs_Intersection, Standard_False);
    if (!half.IsDone()) {
      occt_fail("odsazení plochy o půlku tloušťky selhalo");
    }
    base = half.Shape();
  }
  BRepOffset_MakeOffset algorithm;
  // The Standard_True before the last argument turns on thickening, which closes the space between
  // the base and its offset. The half step above makes only a moved skin.
  algorithm.Initialize(base, thickness, 1e-6, BRepOffset_Skin, Standard_False, Standard_False,
                       GeomAbs_Intersection, Standard_True, Standard_False);
  occt_run_cancellable([&](const Message_ProgressRange& range) { algorithm.MakeOffsetShape(range); });
  if (!algorithm.IsDone()) {
    occt_fail(fmt::format("zesílení selhalo (kód {})", static_cast<int>(algorithm.Error())));
  }
  TopoDS_Shape result = algorithm.Shape();
  // The result may be wrapped in another shape type. The first solid inside is taken, and if there
  // is none, one is built from the shells.
  if (!result.IsNull() && result.ShapeType() != TopAbs_SOLID) {
    TopExp_Explorer solids(result, TopAbs_SOLID);
    result = solids.More() ? solids.Current() : occt_solid_from_shells(result);
  }
  if (!result.IsNull() && occt_signed_volume(result) < 0) {
    result.Reverse();
  }
  FaceOriginTable origins(result);
  // In the symmetric case the algorithm worked on a moved skin, so its history does not start from
  // the selected faces and they cannot be looked up in it.
  if (!symmetric) {
    TopTools_IndexedMapOfShape input_edges;
    // Edges are numbered over the whole input shape, not over the selected faces, so the recorded
    // edge ids refer to the shape the caller passed in.
    TopExp::MapShapes(shape, TopAbs_EDGE, input_edges);
    for (std::size_t k = 0; k < selected.size(); ++k) {
      const TopoDS_Face& face = selected[k];
      // The selected face itself can remain as one side of the body, so it is marked along with
      // its images. Both carry the caller's face id.
      occt_mark_face_origins(origins, face, 1, 0, ids[k]);
      for (const TopoDS_Shape& s : algorithm.Modified(face)) {
        occt_mark_face_origins(origins, s, 1, 0, ids[k]);
      }
    }
    for (const TopoDS_Face& face : selected) {
      for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
        const int edge_id = input_edges.FindIndex(e.Current());
        // Side walls grow out of edges, so they are recorded with kind 2 and an edge id, unlike
        // the kind 1 and face id used above.
        for (const TopoDS_Shape& s : algorithm.Generated(e.Current())) {
          occt_mark_face_origins(origins, s, 2, 0, edge_id);
        }
      }
    }
  }
  // The table holds three numbers per face with the kind first. Faces left without a source get
  // kind 6, so {1,0,3, 0,0,0} becomes {1,0,3, 6,0,0}. After a symmetric run this covers each face
  // whose kind is still 0.
  for (std::size_t t = 0; t + 2 < origins.table.size(); t += 3) {
    if (origins.table[t] == 0) {
      origins.table[t] = 6;
    }
  }
  return occt_wrap_result_shape(result, origins.table);
}

// Face origins of a rigid transform: input face i names the faces made from it.
std::vector<std::int32_t> record_transform_origins(BRepBuilderAPI_Transform& transformer,
                                                   const TopoDS_Shape& input, const TopoDS_Shape& result) {
  const TopTools_IndexedMapOfShape faces = occt_map_faces(input);
  FaceOriginTable origins(result);
  for (int i = 1; i <= faces.Extent(); ++i) {
    for (const TopoDS_Shape& s : transformer.Modified(faces.FindKey(i))) {
      // Images that are not among the result's faces are passed over, so only faces present in the
      // result are marked.
      if (origins.faces.Contains(s)) {
        occt_mark_face_origins(origins, s, 1, 0, i);
      }
    }
  }
  // The table is a member of a local object, so a plain return would copy it. The move hands over
  // its storage.
  return std::move(origins.table);
}

ShapeHandle mirror_entry(const TopoDS_Shape& shape, std::span<const double> plane) {
  if (plane.size() < 6) {
    occt_fail("rovina zrcadlení potřebuje 6 čísel");
  }
  gp_Trsf mirror;
  // The gp_Ax2 overload mirrors across the plane through the point and perpendicular to the
  // direction. A gp_Ax1 built from the same numbers would give a half turn about a line instead.
  mirror.SetMirror(gp_Ax2(gp_Pnt(plane[0], plane[1], plane[2]), gp_Dir(plane[3], plane[4], plane[5])));
  BRepBuilderAPI_Transform transformer(shape, mirror, Standard_True);
  if (!transformer.IsDone()) {
    occt_fail("zrcadlení selhalo");
  }
  const TopoDS_Shape result = transformer.Shape();
  std::vector<std::int32_t> table = record_transform_origins(transformer, shape, result);
  return occt_wrap_result_shape(result, table);
}

// Equal factors go through a plain similarity transform, which keeps planes and cylinders as they
// are. Different factors need a general transform, which converts the geometry to B-splines
// because a cylinder, for example, may become elliptical.
ShapeHandle scale_entry(const TopoDS_Shape& shape, std::span<const double> centre,
                        std::span<const double> f) {
  if (centre.size() < 3 || f.size() < 3) {
    occt_fail("chybí bod nebo faktor");
  }
  for (int i = 0; i < 3; ++i) {
    // The negated test refuses NaN as well as zero, negative and tiny factors.
    if (!(f[i] > 1e-9)) {
      occt_fail("faktor měřítka musí být kladný");
    }
  }
  TopoDS_Shape result;
  // The base-class pointer keeps whichever transform was used alive after its branch, because its
  // history is still read when the origins are recorded.
  std::unique_ptr<BRepBuilderAPI_MakeShape> algorithm;
  if (std::fabs(f[0] - f[1]) < 1e-12 && std::fabs(f[0] - f[2]) < 1e-12) {
    gp_Trsf scale;
    scale.SetScale(gp_Pnt(centre[0], centre[1], centre[2]), f[0]);
    auto transformer = std::make_unique<BRepBuilderAPI_Transform>(shape, scale, Standard_True);
    if (!transformer->IsDone()) {
      occt_fail("změna měřítka selhala");
    }
    algorithm = std::move(transformer);
  } else {
    gp_GTrsf general;
    general.SetVectorialPart(gp_Mat(f[0], 0, 0, 0, f[1], 0, 0, 0, f[2]));
    // This shift keeps the centre in place. With factor 2 and centre 10, a point at 10 maps to 20
    // - 10 = 10, and one at 13 maps to 26 - 10 = 16, so its distance grows from 3 to 6.
    general.SetTranslationPart(
        gp_XYZ((1 - f[0]) * centre[0], (1 - f[1]) * centre[1], (1 - f[2]) * centre[2]));
    auto transformer = std::make_unique<BRepBuilderAPI_GTransform>(shape, general, Standard_True);
    if (!transformer->IsDone()) {
      occt_fail("nejednotná změna měřítka selhala");
    }
    algorithm = std::move(transformer);
  }
  result = algorithm->Shape();
  FaceOriginTable origins(result);
  occt_record_history_origins(*algorithm, shape, 0, origins, true, false);
  return occt_wrap_result_shape(result, origins.table);
}

// Directions and angles run parallel to ids, with three numbers and one number per face, while a
// single neutral plane serves all faces. The nine plane numbers are origin, normal and x
// direction.
ShapeHandle draft_entry(const TopoDS_Shape& shape, std::span<const std::int32_t> ids,
                        std::span<const double> dirs, std::span<const double> plane,
                        std::span<const double> angles) {
  if (ids.empty()) {
    occt_fail("nejsou vybrané plochy");
  }
  if (dirs.size() < ids.size() * 3 || angles.size() < ids.size() || plane.size() < 9) {
    occt_fail("chybí směr, úhel nebo rovina");
  }
  // The draft runs on a copy with its own geometry, so the input shape is not altered. The
  // caller's face ids are looked up in the copy, which relies on its faces being listed in the
  // same order as the input's.
  BRepBuilderAPI_Copy copier(shape, Standard_True, Standard_False);
  const TopoDS_Shape copy = copier.Shape();
  const TopTools_IndexedMapOfShape faces = occt_map_faces(copy);
  const gp_Pln neutral(gp_Ax3(gp_Pnt(plane[0], plane[1], plane[2]), gp_Dir(plane[3], plane[4], plane[5]),
                              gp_Dir(plane[6], plane[7], plane[8])));
  BRepOffsetAPI_DraftAngle draft(copy);
  // This stays true only if all faces share the first face's direction and angle. A single face
  // always qualifies, while angles of 3 and 5 degrees switch the flag off for both faces.
  bool common = true;
  for (std::size_t k = 1; k < ids.size() && common; ++k) {
    for (int c = 0; c < 3; ++c) {
      common = common && std::fabs(dirs[k * 3 + c] - dirs[c]) < 1e-12;
    }
    common = common && std::fabs(angles[k] - angles[0]) < 1e-12;
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const gp_Dir direction(dirs[k * 3], dirs[k * 3 + 1], dirs[k * 3 + 2]);
    const TopoDS_Face face = occt_face_at(faces, ids[k]);
    draft.Add(face, direction, angles[k] * kPi / 180.0, neutral, common ? Standard_True : Standard_False);
    // Checking after each Add lets the message name the face that was refused, which a check after
    // Build could not do.
    if (!draft.AddDone()) {
      occt_fail(fmt::format("plochu {} nejde uklonit (je rovnoběžná se směrem tahu?)", ids[k]));
    }
  }
  occt_run_cancellable([&](const Message_ProgressRange& range) { draft.Build(range); });
  if (!draft.IsDone()) {
    occt_fail("úklon selhal (úhel je asi příliš velký)");
  }
  const TopoDS_Shape result = draft.Shape();
  FaceOriginTable origins(result);
  // The history is asked about the copy's faces because the draft was built on the copy. The faces
  // of the original shape are unknown to it.
  occt_record_history_origins(draft, copy, 0, origins, true, false);
  // The draft's history lists no image of a drafted face; its modifier still knows the image.
  for (int i = 1; i <= faces.Extent(); ++i) {
    occt_mark_face_origins(origins, draft.ModifiedShape(faces.FindKey(i)), 1, 0, i);
  }
  return occt_wrap_result_shape(result, origins.table);
}

} // namespace

KernelResult<ShapeHandle> shape_thicken(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                        double thickness, bool symmetric) {
  const KernelShape& handle = occt_deref(shape);
  return occt_guarded_op("zesílení",
                         [&] { return thicken_entry(handle.shape, face_ids, thickness, symmetric); });
}

KernelResult<ShapeHandle> shape_mirror(ShapeRef shape, const Vec3& origin, const Vec3& normal) {
  const KernelShape& handle = occt_deref(shape);
  const double plane[6] = {origin[0], origin[1], origin[2], normal[0], normal[1], normal[2]};
  return occt_guarded_op("zrcadlení", [&] { return mirror_entry(handle.shape, plane); });
}

KernelResult<ShapeHandle> shape_scale(ShapeRef shape, const Vec3& centre, const Vec3& factors) {
  const KernelShape& handle = occt_deref(shape);
  return occt_guarded_op("měřítko", [&] { return scale_entry(handle.shape, centre, factors); });
}

KernelResult<ShapeHandle> shape_draft(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                      std::span<const Vec3> directions, std::span<const double> neutral_plane,
                                      std::span<const double> angles_deg) {
  const KernelShape& handle = occt_deref(shape);
  // Directions are flattened to three numbers per face, in the order of face_ids. Too few
  // directions or angles for the chosen faces are refused in draft_entry before anything is
  // indexed.
  std::vector<double> flat;
  flat.reserve(directions.size() * 3);
  for (const Vec3& d : directions) {
    flat.insert(flat.end(), d.begin(), d.end());
  }
  return occt_guarded_op(
      "úklon", [&] { return draft_entry(handle.shape, face_ids, flat, neutral_plane, angles_deg); });
}

} // namespace kovra::occt
