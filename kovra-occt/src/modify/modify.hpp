#pragma once
// Operations that make one new solid from an existing one: thickening faces into a solid,
// mirroring, scaling, drafting faces, offsetting faces, hollowing into a shell and splitting
// faces by a tool; the tools of a face split (a square plane face, walls swept from sketch
// lines); and the kernel side of threads and of wrapping loops onto a cylinder.
//
// Face ids are 1-based ids of the input's face index (shape.hpp), used in the caller's order;
// the first invalid one is reported as "plocha · neexistuje". Angles are in degrees. Results
// carry face-origin tables (shape.hpp): kind 1 for faces that come from an input face, kind 2
// for faces generated from an input edge; the thickening marks every other face with kind 6;
// in shells the operand tells the outer skin (0) from the offset wall (1).

#include "kovra-occt/src/shape.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kovra::occt {

// Selected faces turned into a solid of the given thickness (sign chooses the side), or
// symmetric about the faces. Label "zesílení"; polls cancellation.
[[nodiscard]] KernelResult<ShapeHandle> shape_thicken(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                                      double thickness, bool symmetric);

// The shape reflected in the plane through `origin` with the normal. Label "zrcadlení".
[[nodiscard]] KernelResult<ShapeHandle> shape_mirror(ShapeRef shape, const Vec3& origin, const Vec3& normal);

// The shape scaled about the centre, uniformly when the three factors agree within 1e-12,
// otherwise by a general transform that keeps the centre. Label "měřítko".
[[nodiscard]] KernelResult<ShapeHandle> shape_scale(ShapeRef shape, const Vec3& centre, const Vec3& factors);

// Selected faces tilted by their angles about the neutral plane (origin, normal, x direction),
// each with its own pull direction. Label "úklon"; polls cancellation.
[[nodiscard]] KernelResult<ShapeHandle> shape_draft(ShapeRef shape, std::span<const std::int32_t> face_ids,
                                                    std::span<const Vec3> directions,
                                                    std::span<const double> neutral_plane,
                                                    std::span<const double> angles_deg);

// Selected faces moved along their normals (positive: out of the material) while the rest of
// the solid follows. Label "odsazení plochy"; polls cancellation.
[[nodiscard]] KernelResult<ShapeHandle>
shape_offset_faces(ShapeRef body, std::span<const std::int32_t> face_ids, double distance);

// The body hollowed into a wall from `outward` outside its boundary to `inward` inside it, open
// at the removed faces (closed hollow without any), with rounded or sharp joins.
// Label "skořepina"; polls cancellation.
[[nodiscard]] KernelResult<ShapeHandle> shape_shell(ShapeRef body, std::span<const std::int32_t> removed,
                                                    double inward, double outward, bool rounded);

// Selected faces of the body split along the curves where the tool (the whole tool for
// tool_face <= 0, else that face of it) meets them. Label "rozdělení plochy".
[[nodiscard]] KernelResult<ShapeHandle> shape_split_faces(ShapeRef body,
                                                          std::span<const std::int32_t> face_ids,
                                                          ShapeRef tool, std::int32_t tool_face);

// A square face of side 2·half_size centred on the origin of the plane (origin, normal,
// x direction). Label "rovina".
[[nodiscard]] KernelResult<ShapeHandle> shape_plane_face(std::span<const double> plane, double half_size);

// Walls swept from sketch polylines along the direction by the length, centred on the lines.
// Label "nástroj z náčrtu".
[[nodiscard]] KernelResult<ShapeHandle> shape_tool_from_sketch(std::span<const std::vector<Vec3>> polylines,
                                                               const Vec3& direction, double length);

// Cylinder of a face: axis location (0-2), axis direction (3-5), x direction of its frame (6-8),
// radius (9), smaller (10) and larger (11) axial coordinate of the face; `internal` when the
// face is the wall of a hole. Nothing for a face that is missing or not cylindrical.
struct CylinderFaceParams {
  std::array<double, 12> numbers{};
  bool internal = false;
  bool operator==(const CylinderFaceParams&) const = default;
};
[[nodiscard]] std::optional<CylinderFaceParams> shape_cylinder_face_params(ShapeRef shape,
                                                                           std::int32_t face_id);

// A point (r, z) of a thread profile or (u, v) of a wrapped loop.
using Point2d = std::array<double, 2>;

// A closed (r, z) profile swept along a helix of the radius and pitch over the length, starting
// at angle 0 (the frame's x direction) and height 0 of the frame (origin, axis, x direction).
// Label "závit"; polls cancellation.
[[nodiscard]] KernelResult<ShapeHandle> shape_make_thread(std::span<const double> frame,
                                                          std::span<const Point2d> profile, double radius,
                                                          double pitch, double length, bool left_hand);

// Closed loops of (angle in radians, axial coordinate) points on the cylinders r1 and r2 of the
// frame joined into a solid between the radii; the first loop is the outline, the others holes.
// Label "navinutí na válec".
[[nodiscard]] KernelResult<ShapeHandle> shape_wrap_on_cylinder(std::span<const double> frame, double r1,
                                                               double r2,
                                                               std::span<const std::vector<Point2d>> loops);

} // namespace kovra::occt
