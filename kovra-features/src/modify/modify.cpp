/*
 * Changes existing bodies through the kernel, with input checks before the calls and further
 * checks on results that can come back wrong or unchanged. Face ids count from 1, and entry p of
 * an origins list describes face p + 1 of its shape. Where an operation takes several steps, the
 * records of a step name faces of the shape before it, so they are rewritten through the earlier
 * tables until they name faces of the caller's body. Two-sided draft, two-way shelling and face
 * replacement depend on this; the simpler operations are one kernel call.
 */
#include "kovra-features/src/modify/modify.hpp"

#include "kovra-core/src/vec3.hpp"
#include "kovra-features/src/combine.hpp"
#include "kovra-occt/src/boolean.hpp"
#include "kovra-occt/src/mesh.hpp"
#include "kovra-occt/src/modify/modify.hpp"
#include "kovra-occt/src/query.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kovra::features {
namespace {

using core::dot;
using core::length;
using core::scaled;
using core::sub;

using occt::Vec3;

// The centre of a bounding box, the origin of coordinates for an empty one.
Vec3 box_centre(const std::vector<double>& box) {
  if (box.size() < 6) {
    return {0, 0, 0};
  }
  return {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
}

bool listed(std::span<const std::int32_t> ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

FeatureResult<ShapeResult> draft_one_side(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                          const Plane9& plane, const Vec3& n, double angle) {
  // The kernel takes one pull direction and one angle per face, so the shared values are repeated
  // to match face_ids.
  const std::vector<Vec3> pulls(face_ids.size(), n);
  const std::vector<double> angles(face_ids.size(), angle);
  return feature_finish_kernel_result(occt::shape_draft(shape, face_ids, pulls, plane, angles), "úklon");
}

// True when every selected face is planar and lies wholly on one side of the plane, off it by
// more than 1e-6: faces tilt about the line where they meet the fixed plane, so a plane that
// meets none of them would swing them about a line outside the part. A plane through a face's
// edge meets it. (A plane cuts a planar face exactly where it cuts the face's boundary; curved
// faces are not judged.)
bool plane_misses_planar_faces(ShapeRef shape, std::span<const std::int32_t> face_ids, const Plane9& plane,
                               const Vec3& n) {
  const Vec3 origin{plane[0], plane[1], plane[2]};
  for (const std::int32_t face : face_ids) {
    const auto info = occt::shape_face_info(shape, face);
    // One curved or unreadable face makes the answer false, which leaves the decision to the
    // kernel.
    if (!info || !std::holds_alternative<occt::PlaneFaceInfo>(*info)) {
      return false;
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const std::int32_t edge : occt::shape_face_edge_ids(shape, face)) {
      const std::vector<double> points = occt::shape_edge_points(shape, edge, 8);
      for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        // Signed height over the plane; n must be a unit vector for the 1e-6 limit to be a
        // distance.
        const double h = dot(sub(Vec3{points[i], points[i + 1], points[i + 2]}, origin), n);
        low = std::min(low, h);
        high = std::max(high, h);
      }
    }
    // Heights from 2 to 8 miss the plane, while −3 to 4 cross it and 0 to 5 touch it. Each face is
    // judged alone, so one face above and another below still count as missed.
    if (!(low > 1e-6) && !(high < -1e-6)) {
      return false;
    }
  }
  return true;
}

// Replaces (Face, 0, s) by the part's own record s.
void map_to_part(std::vector<FaceOrigin>& origins, std::span<const FaceOrigin> part) {
  for (FaceOrigin& o : origins) {
    // Records of another kind, or with a source outside the table, keep their value instead of
    // being read past its end.
    if (o.kind == FaceOriginKind::Face && o.operand == 0 && o.source >= 1 &&
        static_cast<std::size_t>(o.source) <= part.size()) {
      o = part[static_cast<std::size_t>(o.source) - 1];
    }
  }
}

} // namespace

FeatureResult<ShapeResult> feature_mirror(ShapeRef shape, const MirrorPlane& plane) {
  const double len = length(plane.normal);
  if (len < 1e-12) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  // The normal is scaled to length 1 before it reaches the kernel.
  return feature_finish_kernel_result(occt::shape_mirror(shape, plane.origin, scaled(plane.normal, 1 / len)),
                                      "zrcadlení");
}

FeatureResult<ShapeResult> feature_thicken(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                           double thickness, bool symmetric) {
  if (face_ids.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané plochy"));
  }
  // Only the size is checked, so a negative thickness passes on with its sign. The negated form
  // also refuses NaN.
  if (!(std::fabs(thickness) >= 1e-9)) {
    return std::unexpected(feature_input_error("tloušťka nesmí být nulová"));
  }
  return feature_finish_kernel_result(occt::shape_thicken(shape, face_ids, thickness, symmetric), "zesílení");
}

FeatureResult<ShapeResult> feature_scale(ShapeRef shape, const Vec3& centre, const Vec3& factors) {
  for (const double f : factors) {
    // Zero would flatten the body and a negative factor would mirror it; NaN fails this test too.
    if (!(f > 1e-9)) {
      return std::unexpected(feature_input_error("faktor měřítka musí být kladný"));
    }
  }
  return feature_finish_kernel_result(occt::shape_scale(shape, centre, factors), "měřítko");
}

// One angle tilts the faces of the whole body in a single call. Two angles cut the body at the
// fixed plane, tilt each half by its own angle and fuse the halves again, with the origin records
// carried through all three steps.
FeatureResult<ShapeResult> feature_draft(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                         const Plane9& plane, const DraftSides& sides) {
  if (face_ids.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané plochy"));
  }
  const Vec3 normal{plane[3], plane[4], plane[5]};
  const double len = length(normal);
  if (len < 1e-12) {
    return std::unexpected(feature_input_error("nulový směr"));
  }
  const Vec3 n = scaled(normal, 1 / len);
  const auto* two = std::get_if<DraftTwoSides>(&sides);
  const double angle = two != nullptr ? two->angle : std::get<DraftOneSide>(sides).angle;
  const double angle2 = two != nullptr ? two->angle2 : 0;
  // The limit is on the size, so negative angles above −89 are accepted. NaN is refused.
  if (!(std::fabs(angle) < 89) || !(std::fabs(angle2) < 89)) {
    return std::unexpected(feature_input_error("úhel úklonu musí být menší než 89 stupňů"));
  }
  if (two == nullptr) {
    if (plane_misses_planar_faces(shape, face_ids, plane, n)) {
      return std::unexpected(feature_input_error("vybrané plochy neprotíná pevná rovina"));
    }
    return draft_one_side(shape, face_ids, plane, n, angle);
  }

  auto split = feature_split_by_plane(shape, plane);
  if (!split) {
    return std::unexpected(std::move(split.error()));
  }
  std::vector<ShapeResult>& parts = *split;
  // A plane that misses the body, or cuts a concave one into three or more parts, cannot give one
  // half for each angle.
  if (parts.size() != 2) {
    return std::unexpected(feature_input_error("pevná rovina musí těleso rozdělit na dvě části"));
  }
  const Vec3 origin{plane[0], plane[1], plane[2]};
  bool any = false;
  for (ShapeResult& part : parts) {
    // The centre of the half's box decides its side. The half against the normal gets a flipped
    // plane and angle2, so both halves are pulled away from the cut.
    const Vec3 centre = box_centre(occt::shape_bounding_box(part.shape));
    const bool normal_side = dot(sub(centre, origin), n) > 0;
    Plane9 part_plane = plane;
    Vec3 part_n = n;
    if (!normal_side) {
      part_n = scaled(n, -1);
      part_plane[3] = part_n[0];
      part_plane[4] = part_n[1];
      part_plane[5] = part_n[2];
    }
    const double part_angle = normal_side ? angle : angle2;
    // Cutting renumbers the faces, so the caller's ids are looked up through the records. A
    // selected face that the plane crosses turns up in both halves.
    const std::vector<std::int32_t> faces = feature_faces_from_listed(part.origins, face_ids);
    if (!faces.empty()) {
      any = true;
    }
    // A half with a zero angle stays as it was cut, yet its faces have already set `any`, so
    // angles 5 and 0 tilt one half without an error.
    if (faces.empty() || std::fabs(part_angle) < 1e-12) {
      continue;
    }
    auto drafted = draft_one_side(part.shape, faces, part_plane, part_n, part_angle);
    if (!drafted) {
      return std::unexpected(std::move(drafted.error()));
    }
    // Must come before the move below, which replaces the very table that is read here.
    map_to_part(drafted->origins, part.origins);
    part = std::move(*drafted);
  }
  if (!any) {
    return std::unexpected(feature_input_error("vybrané plochy neprotíná pevná rovina"));
  }
  // The order matters: the fused records use operand 0 for parts[0] and 1 for this tool, which
  // lets the loop below index parts by operand.
  const ShapeRef tools[] = {parts[1].shape};
  auto fused = feature_combine(parts[0].shape, tools, occt::kBooleanFuse);
  if (!fused) {
    return std::unexpected(std::move(fused.error()));
  }
  for (FaceOrigin& o : fused->origins) {
    if (o.kind == FaceOriginKind::Face && o.operand >= 0 && o.operand < 2 && o.source >= 1) {
      const std::vector<FaceOrigin>& table = parts[static_cast<std::size_t>(o.operand)].origins;
      if (static_cast<std::size_t>(o.source) <= table.size()) {
        // The record (Face, 1, 3) becomes the third record of the second half, which by now names
        // a face of the caller's body.
        o = table[static_cast<std::size_t>(o.source) - 1];
      }
    }
  }
  return fused;
}

FeatureResult<ShapeResult> feature_offset_faces(ShapeRef body, std::span<const std::int32_t> face_ids,
                                                double distance) {
  if (face_ids.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané plochy"));
  }
  // The sign is kept, so the faces may be offset either way; only a near-zero or NaN distance is
  // refused.
  if (!(std::fabs(distance) >= 1e-9)) {
    return std::unexpected(feature_input_error("nulové odsazení"));
  }
  return feature_finish_kernel_result(occt::shape_offset_faces(body, face_ids, distance), "odsazení plochy");
}

FeatureResult<ShapeResult> feature_split_face(ShapeRef body, std::span<const std::int32_t> face_ids,
                                              const SplitToolInput& tool) {
  if (face_ids.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané plochy"));
  }
  const std::vector<double> box = occt::shape_bounding_box(body);
  // The length that sizes the tools made below: the box diagonal plus 1, or 1 for an empty box. A
  // body of 30 × 40 × 0 gives 51.
  double c = 1.0;
  if (box.size() >= 6) {
    c = length({box[3] - box[0], box[4] - box[1], box[5] - box[2]}) + 1.0;
  }
  // Holds a tool built in this call. It has to stay in scope until the split, because tool_shape
  // is only a reference to it.
  ShapeHandle made;
  ShapeRef tool_shape = body;
  // Stays 0 unless the tool is a single face of a body; that branch sets the id.
  std::int32_t tool_face = 0;
  if (const auto* p = std::get_if<SplitToolPlane>(&tool)) {
    const Vec3 normal{p->plane[3], p->plane[4], p->plane[5]};
    const double len = length(normal);
    if (len < 1e-12) {
      return std::unexpected(feature_input_error("nulový směr"));
    }
    const Vec3 n = scaled(normal, 1 / len);
    const Vec3 centre = box_centre(box);
    const Vec3 origin{p->plane[0], p->plane[1], p->plane[2]};
    // Slides the origin within the plane to the point nearest the body's centre, since the tool is
    // a face of limited size. With the centre at (50, 0, 20) and a plane origin of (0, 0, 5) with
    // normal z, the foot is (50, 0, 5).
    const Vec3 foot = sub(centre, scaled(n, dot(sub(centre, origin), n)));
    const double numbers[9] = {foot[0],     foot[1],     foot[2],     p->plane[3], p->plane[4],
                               p->plane[5], p->plane[6], p->plane[7], p->plane[8]};
    auto face = occt::shape_plane_face(numbers, c);
    if (!face) {
      return std::unexpected(feature_text_to_string(std::move(face.error())));
    }
    made = std::move(*face);
    // Taken only after the move above, so that it refers to the shape that `made` now holds.
    tool_shape = made;
  } else if (const auto* f = std::get_if<SplitToolFace>(&tool)) {
    tool_shape = f->body;
    tool_face = f->face;
  } else if (const auto* b = std::get_if<SplitToolBody>(&tool)) {
    tool_shape = b->body;
  } else {
    const auto& l = std::get<SplitToolLines>(tool);
    const double len = length(l.direction);
    if (len < 1e-12) {
      return std::unexpected(feature_input_error("nulový směr"));
    }
    // With a unit direction the wall length is 4 · c in model units, whatever the length of the
    // given vector.
    auto walls = occt::shape_tool_from_sketch(l.lines, scaled(l.direction, 1 / len), 4 * c);
    if (!walls) {
      return std::unexpected(feature_text_to_string(std::move(walls.error())));
    }
    made = std::move(*walls);
    tool_shape = made;
  }
  auto result = feature_finish_kernel_result(occt::shape_split_faces(body, face_ids, tool_shape, tool_face),
                                             "rozdělení plochy");
  if (!result) {
    return result;
  }
  // The kernel can succeed without cutting anything, and the face count reveals it: a cube with
  // one face cut in two has 7 faces instead of 6.
  if (occt::shape_face_count(result->shape) <= occt::shape_face_count(body)) {
    return std::unexpected(feature_input_error("nástroj vybrané plochy nerozdělil"));
  }
  return result;
}

// The complement of ids within 1..n, in ascending order: ids 2 and 5 with n = 6 give 1, 3, 4, 6.
std::vector<std::int32_t> feature_faces_not_listed(std::span<const std::int32_t> ids, std::int32_t n) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!listed(ids, i)) {
      out.push_back(i);
    }
  }
  return out;
}

// Finds the faces that listed faces turned into. Sources 4, 2, 4 with id 4 give faces 1 and 3; a
// face that did not survive gives nothing.
std::vector<std::int32_t> feature_faces_from_listed(std::span<const FaceOrigin> origins,
                                                    std::span<const std::int32_t> ids) {
  std::vector<std::int32_t> out;
  for (std::size_t p = 0; p < origins.size(); ++p) {
    const FaceOrigin& o = origins[p];
    if (o.kind == FaceOriginKind::Face && o.operand == 0 && listed(ids, o.source)) {
      out.push_back(static_cast<std::int32_t>(p + 1));
    }
  }
  return out;
}

bool shell_volume_plausible(double v, double v0, double area, double inward, double outward,
                            const std::function<std::optional<double>()>& hollow_volume) {
  // The result must have a positive volume and, when no wall grows outward, hold less than the
  // original body. A NaN volume fails as well.
  if (!(v > 1e-9) || !(outward > 1e-9 || v < v0)) {
    return false;
  }
  // Wall thickness times the body's area, with 60 % to spare for corners. A 10 mm cube open at the
  // top with a 1 mm inward wall holds 424 mm³ against a bound of 960, so the costlier hollow is
  // not computed.
  if (v < (inward + outward) * area * 1.6) {
    return true;
  }
  // Thick walls with sharp joins hold more than the quick bound allows (a 10 mm cube with a 3 mm
  // outward wall holds 3096 mm³ against 2880). No valid shell holds more than the closed hollow
  // with the same walls, while the inside-out results this check exists for do.
  const std::optional<double> hollow = hollow_volume();
  // Without a hollow to compare with, the result is refused. The 0.1 % margin absorbs differences
  // in the computed volumes.
  return hollow && v <= *hollow * (1 + 1e-3);
}

// Brings the three thickness forms to one inward and one outward value, builds the shell in one or
// two steps and then checks its volume against the original body.
FeatureResult<ShapeResult> shell_body(ShapeRef body, std::span<const std::int32_t> removed,
                                      const ShellThickness& thickness, bool rounded) {
  double inward = 0;
  double outward = 0;
  if (const auto* in = std::get_if<ShellInside>(&thickness)) {
    inward = in->thickness;
  } else if (const auto* out = std::get_if<ShellOutside>(&thickness)) {
    outward = out->thickness;
  } else {
    inward = std::get<ShellBoth>(thickness).inside;
    outward = std::get<ShellBoth>(thickness).outside;
  }
  // Either side may be zero but not both; the negated comparisons also catch NaN.
  if (!(inward >= 0) || !(outward >= 0) || inward + outward <= 1e-9) {
    return std::unexpected(feature_input_error("tloušťka stěny musí být kladná"));
  }
  FeatureResult<ShapeResult> result;
  // A wall that grows one way, or a body with no openings, needs one kernel call. Otherwise the
  // kept faces are first pushed outward and the larger body is hollowed by the full wall. A 10 mm
  // cube open at the top, with 1 inside and 2 outside, becomes 14 × 14 × 12 with a cavity of 8 × 8
  // × 9.
  if (inward < 1e-9 || removed.empty() || outward < 1e-9) {
    result =
        feature_finish_kernel_result(occt::shape_shell(body, removed, inward, outward, rounded), "skořepina");
  } else {
    const std::int32_t n = occt::shape_face_count(body);
    // The removed faces are left out of the offset, so the openings stay in their original planes.
    const std::vector<std::int32_t> kept = feature_faces_not_listed(removed, n);
    std::optional<ShapeResult> intermediate;
    std::vector<FaceOrigin> inter_origins;
    if (!kept.empty()) {
      auto offset =
          feature_finish_kernel_result(occt::shape_offset_faces(body, kept, outward), "odsazení plochy");
      if (!offset) {
        return offset;
      }
      inter_origins = offset->origins;
      intermediate = std::move(*offset);
    } else {
      // With every face removed there is nothing to offset. The table maps each face to itself, so
      // the steps below work unchanged.
      for (std::int32_t i = 1; i <= n; ++i) {
        inter_origins.push_back({FaceOriginKind::Face, 0, i});
      }
    }
    // The offset renumbers faces, so the removed ones have to be found again by origin before the
    // shell call.
    const std::vector<std::int32_t> new_removed = feature_faces_from_listed(inter_origins, removed);
    if (new_removed.empty()) {
      return std::unexpected(feature_input_error("odebrané plochy se po odsazení ztratily"));
    }
    const ShapeRef start = intermediate ? ShapeRef(intermediate->shape) : body;
    // The outer skin is already in its final place, so the whole wall goes inward.
    result = feature_finish_kernel_result(occt::shape_shell(start, new_removed, inward + outward, 0, rounded),
                                          "skořepina");
    if (!result) {
      return result;
    }
    for (FaceOrigin& o : result->origins) {
      if (o.kind == FaceOriginKind::Face) {
        // The record names a face of the offset body, so it is followed one step back to the
        // caller's body. A source outside the table, or one that was not itself a face, becomes an
        // empty record.
        const bool known = o.source >= 1 && static_cast<std::size_t>(o.source) <= inter_origins.size() &&
                           inter_origins[static_cast<std::size_t>(o.source) - 1].kind == FaceOriginKind::Face;
        o = known ? FaceOrigin{FaceOriginKind::Face, o.operand,
                               inter_origins[static_cast<std::size_t>(o.source) - 1].source}
                  : FaceOrigin{};
      } else if (o.kind == FaceOriginKind::Edge) {
        // An edge number here belongs to the offset body and would mean a different edge in the
        // caller's, so the record is cleared.
        o = FaceOrigin{};
      }
    }
  }
  if (!result) {
    return result;
  }
  const double v = occt::shape_volume_eps(result->shape, 1e-6);
  const double v0 = occt::shape_volume_eps(body, 1e-6);
  const double area = occt::shape_area(body);
  // Builds the same walls with no face removed. It is passed as a function because it costs
  // another kernel shell, which runs only when the quick bound is exceeded.
  auto hollow = [&]() -> std::optional<double> {
    if (removed.empty()) {
      return v; // the result is that hollow
    }
    auto closed = occt::shape_shell(body, {}, inward, outward, rounded);
    if (!closed) {
      return std::nullopt;
    }
    return occt::shape_volume_eps(*closed, 1e-6);
  };
  if (!shell_volume_plausible(v, v0, area, inward, outward, hollow)) {
    return std::unexpected(feature_input_error("skořepina: OCCT vrátil nesprávný výsledek (často po zaoblení "
                                               "nebo u složitých ploch); zkuste skořepinu "
                                               "před zaoblením, menší tloušťku nebo jiné odebrané plochy"));
  }
  return result;
}

// Follows each face record one step back, with one table per operand. An operand without a table
// keeps its records. Longer chains need one call per step, from the newest step to the oldest.
void face_origins_resolve(std::vector<FaceOrigin>& origins,
                          std::span<const std::optional<std::span<const FaceOrigin>>> tables) {
  for (FaceOrigin& o : origins) {
    if (o.kind != FaceOriginKind::Face || o.operand < 0 ||
        static_cast<std::size_t>(o.operand) >= tables.size() || o.source < 1) {
      continue;
    }
    const auto& table = tables[static_cast<std::size_t>(o.operand)];
    if (table && static_cast<std::size_t>(o.source) <= table->size()) {
      o = (*table)[static_cast<std::size_t>(o.source) - 1];
    }
  }
}

namespace {

// The solid region inside a cylinder face that goes all the way round its axis, between the
// face's ends along the axis.
struct WholeCylinder {
  Vec3 origin;
  Vec3 axis; // unit
  double radius = 0;
  double from = 0; // along the axis from the origin
  double to = 0;
  // Inside or on the surface, with a tolerance of 1e-6 relative to the size.
  [[nodiscard]] bool holds(const Vec3& p) const {
    // Radius 50 gives a tolerance of 5e-5; radii under 1 keep 1e-6.
    const double tol = 1e-6 * std::max(1.0, radius);
    const Vec3 d = sub(p, origin);
    const double t = dot(d, axis);
    // Removing the part along the axis leaves the vector whose length is the distance from the
    // axis.
    const Vec3 radial = sub(d, scaled(axis, t));
    return t >= from - tol && t <= to + tol && length(radial) <= radius + tol;
  }
};

// Eight samples of every edge of the shape.
std::vector<Vec3> shape_edge_samples(ShapeRef shape) {
  std::vector<Vec3> samples;
  for (std::int32_t e = 1; e <= occt::shape_edge_count(shape); ++e) {
    const std::vector<double> points = occt::shape_edge_points(shape, e, 8);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
      samples.push_back({points[i], points[i + 1], points[i + 2]});
    }
  }
  return samples;
}

// The region of a cylinder face whose boundary goes round the axis without a gap wider than
// 20° (samples every 11.25° of a circle); nothing for any other face.
std::optional<WholeCylinder> whole_cylinder_face(ShapeRef body, std::int32_t face) {
  const auto info = occt::shape_face_info(body, face);
  const auto* cylinder = info ? std::get_if<occt::CylinderFaceInfo>(&*info) : nullptr;
  if (cylinder == nullptr || !(cylinder->radius > 1e-9) || length(cylinder->axis) < 1e-12) {
    return std::nullopt;
  }
  // The ends start inverted, at plus and minus infinity, so the first sample sets both.
  WholeCylinder whole{cylinder->origin, scaled(cylinder->axis, 1 / length(cylinder->axis)), cylinder->radius,
                      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const Vec3 helper = std::fabs(whole.axis[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 across = sub(helper, scaled(whole.axis, dot(helper, whole.axis)));
  // The vectors u and v span the plane across the axis, so atan2 below gives the angle of a sample
  // around it. The helper is kept away from the axis so that `across` cannot shrink to zero.
  const Vec3 u = scaled(across, 1 / length(across));
  const Vec3 v = core::cross(whole.axis, u);
  std::vector<double> angles;
  for (const std::int32_t edge : occt::shape_face_edge_ids(body, face)) {
    const std::vector<double> points = occt::shape_edge_points(body, edge, 33);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
      const Vec3 d = sub(Vec3{points[i], points[i + 1], points[i + 2]}, whole.origin);
      const double t = dot(d, whole.axis);
      whole.from = std::min(whole.from, t);
      whole.to = std::max(whole.to, t);
      const Vec3 radial = sub(d, scaled(whole.axis, t));
      // Near the axis an angle says nothing about the face's extent, so samples within half the
      // radius are left out.
      if (length(radial) > whole.radius * 0.5) {
        angles.push_back(std::atan2(dot(radial, v), dot(radial, u)));
      }
    }
  }
  if (angles.size() < 2 || !(whole.to > whole.from)) {
    return std::nullopt;
  }
  std::sort(angles.begin(), angles.end());
  constexpr double kGap = 20 * std::numbers::pi / 180;
  // The gap across the ±π seam, from the last angle round to the first, which the loop below
  // cannot see. A half cylinder sampled from 0 to π has a gap of π here and is turned down.
  double widest = angles.front() + 2 * std::numbers::pi - angles.back();
  for (std::size_t k = 1; k < angles.size(); ++k) {
    widest = std::max(widest, angles[k] - angles[k - 1]);
  }
  if (widest > kGap) {
    return std::nullopt;
  }
  return whole;
}

} // namespace

// Pushes the source faces past the target when they do not reach it, cuts the body with the
// target, keeps the parts on the body's side and fuses them. The records are then resolved back
// through the fuse and the extension.
FeatureResult<ShapeResult> shape_replace_face(ShapeRef body, std::span<const std::int32_t> faces,
                                              const SplitToolInput& target) {
  if (faces.empty()) {
    return std::unexpected(feature_input_error("nejsou vybrané zdrojové plochy"));
  }
  Vec3 n{};
  std::vector<Vec3> samples;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const auto info = occt::shape_face_info(body, faces[k]);
    if (!info) {
      return std::unexpected(feature_input_error("plocha neexistuje"));
    }
    const auto* plane = std::get_if<occt::PlaneFaceInfo>(&*info);
    if (plane == nullptr) {
      return std::unexpected(feature_input_error("nahradit jde zatím jen rovinnou plochu"));
    }
    const double len = length(plane->normal);
    if (len < 1e-12) {
      return std::unexpected(feature_input_error("nulový směr"));
    }
    const Vec3 ni = scaled(plane->normal, 1 / len);
    if (k == 0) {
      n = ni;
    }
    // The first face sets the direction, and the others may differ from it by about 2.5° at most.
    if (dot(ni, n) < 0.999) {
      return std::unexpected(feature_input_error("zdrojové plochy musí mít stejnou normálu"));
    }
    for (const std::int32_t edge : occt::shape_face_edge_ids(body, faces[k])) {
      const std::vector<double> points = occt::shape_edge_points(body, edge, 7);
      for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        samples.push_back({points[i], points[i + 1], points[i + 2]});
      }
    }
  }

  // The longest way along n from a sample to the target. A value of zero or less means that the
  // faces need no extension.
  double travel = -std::numeric_limits<double>::infinity();
  Vec3 reference{};
  if (const auto* p = std::get_if<SplitToolPlane>(&target)) {
    const Vec3 origin{p->plane[0], p->plane[1], p->plane[2]};
    const Vec3 normal{p->plane[3], p->plane[4], p->plane[5]};
    const double len = length(normal);
    if (len < 1e-12) {
      return std::unexpected(feature_input_error("nulový směr"));
    }
    const Vec3 m = scaled(normal, 1 / len);
    const double c = dot(m, n);
    // The cosine between the plane's normal and n. Near zero, moving along n would not reach the
    // plane, and the division below would blow up.
    if (std::fabs(c) < 0.001) {
      return std::unexpected(feature_input_error("cíl je rovnoběžný se směrem plochy"));
    }
    for (const Vec3& s : samples) {
      // From a sample at z = 10 to the plane z = 15 along z this gives 5. Flipping the plane's
      // normal changes both signs and leaves the result the same.
      travel = std::max(travel, dot(sub(origin, s), m) / c);
    }
    reference = origin;
  } else if (const auto* f = std::get_if<SplitToolFace>(&target)) {
    const std::vector<double> box = occt::shape_bounding_box(f->body);
    if (box.size() < 6) {
      return std::unexpected(feature_input_error("cílová plocha je prázdná"));
    }
    for (int corner = 0; corner < 8; ++corner) {
      // The bits of `corner` choose minimum or maximum for x, y and z: corner 5 takes the largest
      // x and z. The box of the target's whole body gives an upper bound for the travel to its
      // face.
      const Vec3 k{box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2]};
      for (const Vec3& s : samples) {
        travel = std::max(travel, dot(sub(k, s), n));
      }
    }
    if (const auto info = occt::shape_face_info(f->body, f->face)) {
      reference = std::visit([](const auto& i) { return i.centroid; }, *info);
    }
  } else {
    return std::unexpected(feature_input_error("cíl musí být rovina nebo plocha"));
  }

  std::optional<ShapeResult> extension;
  if (travel > 1e-6) {
    // Overshoots by 10 % plus 1, so a travel of 5 extends by 6.5 and the target cuts through
    // material instead of just touching the new end.
    auto extended = feature_offset_faces(body, faces, travel * 1.1 + 1.0);
    if (!extended) {
      return std::unexpected(std::move(extended.error()));
    }
    extension = std::move(*extended);
  }
  // The extended body when there is one. It stays alive to the end because its origins are needed
  // for the last mapping.
  const ShapeRef working = extension ? ShapeRef(extension->shape) : body;
  FeatureResult<std::vector<ShapeResult>> split;
  if (const auto* p = std::get_if<SplitToolPlane>(&target)) {
    split = feature_split_by_plane(working, p->plane);
  } else {
    const auto& f = std::get<SplitToolFace>(target);
    split = feature_split_by_tool(working, f.body, f.face);
  }
  if (!split) {
    return std::unexpected(std::move(split.error()));
  }
  // A whole cylinder encloses a region: the body meets it either from outside or from within a
  // bore, and only the parts on the body's side of the surface belong to the result. (Its
  // centroid lies on the axis, so the centre test alone keeps what lies inside beyond the axis.)
  std::optional<WholeCylinder> whole;
  bool body_inside = false;
  if (const auto* f = std::get_if<SplitToolFace>(&target)) {
    whole = whole_cylinder_face(f->body, f->face);
    if (whole) {
      // The point of the body farthest behind the target decides its side.
      double lowest = std::numeric_limits<double>::infinity();
      for (const Vec3& p : shape_edge_samples(body)) {
        // The lowest sample along n is the one farthest from the faces being replaced, so it is
        // the least likely to have crossed the target.
        if (dot(p, n) < lowest) {
          lowest = dot(p, n);
          body_inside = whole->holds(p);
        }
      }
    }
  }
  std::vector<ShapeResult> kept;
  for (ShapeResult& part : *split) {
    // Compares heights along n: a part is behind when the centre of its box lies below the
    // target's reference point.
    const bool behind = dot(n, box_centre(occt::shape_bounding_box(part.shape))) < dot(n, reference);
    if (whole) {
      const std::vector<Vec3> samples = shape_edge_samples(part.shape);
      const bool inside =
          std::all_of(samples.begin(), samples.end(), [&](const Vec3& p) { return whole->holds(p); });
      // A part must lie on the same side of the cylinder surface as the body. Outside parts must
      // also be behind, which drops the piece cut off beyond the cylinder; inside parts skip that
      // test.
      if (inside != body_inside || (!inside && !behind)) {
        continue;
      }
    } else if (!behind) {
      continue;
    }
    kept.push_back(std::move(part));
  }
  if (kept.empty()) {
    return std::unexpected(feature_input_error("cíl neprotíná těleso (z tělesa by nic nezbylo)"));
  }
  ShapeResult running = std::move(kept.front());
  // Further parts are fused on one at a time, with `running` as operand 0 and the new part as
  // operand 1.
  for (std::size_t k = 1; k < kept.size(); ++k) {
    auto fused = feature_finish_kernel_result(
        occt::shape_boolean(running.shape, kept[k].shape, occt::kBooleanFuse, true), "nahradit plochu");
    if (!fused) {
      return fused;
    }
    // These are views into the two operands, so the records must be resolved before `running` is
    // overwritten below.
    const std::optional<std::span<const FaceOrigin>> tables[] = {
        std::span<const FaceOrigin>(running.origins), std::span<const FaceOrigin>(kept[k].origins)};
    face_origins_resolve(fused->origins, tables);
    running = std::move(*fused);
  }
  // The records so far name faces of the extended body, and one more step leads to the caller's.
  // Without an extension the parts were cut from the caller's body itself.
  if (extension) {
    const std::optional<std::span<const FaceOrigin>> tables[] = {
        std::span<const FaceOrigin>(extension->origins)};
    face_origins_resolve(running.origins, tables);
  }
  // Kept parts that do not join leave several solids. That is reported as `Invalid`, unlike the
  // input errors above.
  if (occt::shape_solid_count(running.shape) != 1) {
    return std::unexpected(
        FeatureError{FeatureErrorKind::Invalid, "nahradit plochu: výsledek není jedno těleso"});
  }
  return running;
}

} // namespace kovra::features
