#pragma once

// Small routines the model steps share: vector arithmetic on points and directions, 12-number
// transforms applied to points and to display data, the offsets, angles, flags and element maps
// of pattern instances, and the frames and mirror images the pattern, mirror, align, coil,
// emboss and joint steps place things with. None keeps state.
//
// A 12-number transform M maps (x, y, z) with weight w to
//   x' = m0·x + m3·y + m6·z + m9·w,  y' = m1·x + m4·y + m7·z + m10·w,  z' = m2·x + m5·y + m8·z + m11·w:
// w = 1 moves a point, w = 0 turns a direction (never renormalised afterwards).
//
// An index outside its list (a coordinate above 2, a segment outside the polyline) is a broken
// invariant of the caller and stops the program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovra-doc/src/evaluator.hpp"
#include "kovra-doc/src/topo.hpp"
#include "kovra-eval/src/lib/placement.hpp"
#include "kovra-features/src/create/transform.hpp"
#include "kovra-occt/src/mesh.hpp"

namespace kovra::eval {

using Vec3d = doc::Vec3d;
using features::Matrix12;

// Points and directions -------------------------------------------------------------------------

// B + t·D, per coordinate.
[[nodiscard]] Vec3d coil_point_along_dir(const Vec3d& base, const Vec3d& dir, double t);
[[nodiscard]] Vec3d emboss_point_along_dir(const Vec3d& base, const Vec3d& dir, double t);
// (V − (N·V)·N)·k: V without its part along the unit normal N, scaled by k.
[[nodiscard]] Vec3d emboss_project_to_plane(const Vec3d& v, const Vec3d& normal, double k);
// O + (D·V)·D: the foot on the axis (O, unit D) of the point whose offset from O is V.
[[nodiscard]] Vec3d align_project_on_axis(const Vec3d& origin, const Vec3d& dir, const Vec3d& offset);
[[nodiscard]] Vec3d align_project_on_axis_b(const Vec3d& origin, const Vec3d& dir, const Vec3d& offset);

// Transforms --------------------------------------------------------------------------------------

// M applied to a direction (w = 0).
[[nodiscard]] Vec3d align_rotate_vec(const Matrix12& m, const Vec3d& v);
// M applied to a point (w = 1), coordinate by coordinate through align_transform_point_row.
[[nodiscard]] Vec3d align_vec3_from_rows(const Matrix12& m, const Vec3d& p);
// Coordinate i (0 to 2) of M applied to the point P.
[[nodiscard]] double align_transform_point_row(const Matrix12& m, const Vec3d& p, std::size_t i);
[[nodiscard]] double pattern_transform_point_row(const Matrix12& m, const Vec3d& p, std::size_t i);
// Coordinate i (0 to 2) of M applied to P with weight w.
[[nodiscard]] double move_copy_transform_point_row(const Matrix12& m, const Vec3d& p, double w,
                                                   std::size_t i);

// The mean of a non-empty list of points (the callers answer (0, 0, 0) for none themselves).
[[nodiscard]] Vec3d pattern_axis_frame(std::span<const Vec3d> points);
// P[j−1] + t·(P[j] − P[j−1]): the point at fraction t along segment j (1 ≤ j < m) of a polyline.
[[nodiscard]] Vec3d pattern_path_tangent(std::span<const Vec3d> points, std::size_t j, double t);
[[nodiscard]] Vec3d pattern_path_tangent_b(std::span<const Vec3d> points, std::size_t j, double t);

// A placement frame as a 12-number transform: z along a, x the part of `x_ref` across a
// (when its squared length is below 1e-12, the part of (1, 0, 0) when |a.x| < 0.9, else of
// (0, 1, 0)), y = z × x, translation s. "nulový směr" for a (or that x) shorter than 1e-12.
[[nodiscard]] std::expected<Matrix12, std::string> axis_point_projection(const Vec3d& s, const Vec3d& a,
                                                                         const Vec3d& x_ref);
// The image of P under a placement: mirrored in the plane (a normal shorter than 1e-12 counts as
// (0, 0, 1)), or moved by the transform.
[[nodiscard]] Vec3d mirror_point_across_plane(const InstancePlacement& placement, const Vec3d& p);

// Display data moved with a body ---------------------------------------------------------------------

// Positions moved as points, same order and count.
[[nodiscard]] std::vector<occt::Vec3f> eval_move_copy_step_part(std::span<const occt::Vec3f> positions,
                                                                const Matrix12& m);
// Normals turned as directions (the translation does not touch them).
[[nodiscard]] std::vector<occt::Vec3f> eval_move_copy_step_part2(std::span<const occt::Vec3f> normals,
                                                                 const Matrix12& m);
// Every polyline's points moved as points.
[[nodiscard]] std::vector<std::vector<occt::Vec3f>>
eval_move_copy_step_part3(std::span<const std::vector<occt::Vec3f>> polylines, const Matrix12& m);
// The centre of the combined bounding box of the bodies' exact solids (mesh bodies do not count;
// a coordinate without any box is 0); the first failing body lookup is the error.
[[nodiscard]] std::expected<Vec3d, std::string> eval_move_copy_step_part5(const EvalContext& ctx,
                                                                          std::span<const BodyId> bodies);

// Pattern instances ----------------------------------------------------------------------------------

// [a·s, (a+1)·s, …, (b−1)·s].
[[nodiscard]] std::vector<double> pattern_instance_offsets(double spacing, std::size_t a, std::size_t b);
// Appends −a·s, …, −(b−1)·s to the offsets.
void eval_pattern_step_part2(std::vector<double>& offsets, double spacing, std::size_t a, std::size_t b);
// [k·360/n for k = a … b−1]: instance k at k/n of a full turn, in degrees.
[[nodiscard]] std::vector<double> eval_pattern_step_part(std::size_t count, std::size_t a, std::size_t b);

// The records produced by the step (their key's step), in record order.
[[nodiscard]] std::vector<const CBody*> pattern_engine_part(std::span<const CBody> bodies, StepId step);

// One instance to build: its number in the placement list and where it goes.
struct PatternInstance {
  std::size_t index = 0;
  InstancePlacement placement;
  friend bool operator==(const PatternInstance&, const PatternInstance&) = default;
};
// The instances whose stored suppression byte is not 1 (bytes past the stored ones count as 0),
// instance 0 only with `include_first` (a mirror's one placement; a pattern's instance 0 is the
// unmoved source).
[[nodiscard]] std::vector<PatternInstance> pattern_engine_part2(std::span<const InstancePlacement> placements,
                                                                std::span<const std::uint8_t> suppressed,
                                                                bool include_first);
// The image of P under every placement, in order.
[[nodiscard]] std::vector<Vec3d> pattern_engine_part4(std::span<const InstancePlacement> placements,
                                                      const Vec3d& p);
// For k = a … b−1 the stored byte k, or 0 past the stored ones.
[[nodiscard]] std::vector<std::uint8_t> pattern_engine_part6(std::span<const std::uint8_t> suppressed,
                                                             std::size_t a, std::size_t b);
// One element map per instance: a face entry per face of the source map (its hint kept), named
// "pattern_<k>" of the step, made from the source face's name; no edges or vertices.
[[nodiscard]] std::vector<doc::ElementMap> pattern_engine_part5(std::span<const PatternInstance> instances,
                                                                const CBody& source, StepId step);

} // namespace kovra::eval
