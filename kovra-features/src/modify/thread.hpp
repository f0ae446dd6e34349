#pragma once
// Metric screw threads: the table of ISO metric sizes, the geometry of one thread on one
// cylindrical face, its groove profile in the (r, z) half-plane, the axial range a modelled groove
// is swept over, the roles of the faces of a threaded body, and the modelled thread itself (a
// helical groove cut into the body, and its rebuild when faces of it move).
//
// A thread lives in a frame of its cylinder: the axial coordinate along `axis` from `origin`
// and the radius from that axis. Angle 0 of the helix is the direction u = normalise(axis × ref)
// with ref = (1, 0, 0) when |axis.x| < 0.9, else (0, 1, 0); w = axis × u. Lengths in millimetres.

#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/modify/modify.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kovra::features {

using occt::Point2d;

// One row of the table of metric sizes (named "M" and the diameter).
struct ThreadSize {
  double diameter = 0;              // nominal (major) diameter
  double pitch = 0;                 // coarse pitch
  std::vector<double> fine_pitches; // largest first
  bool preferred = false;           // first-choice series
  bool operator==(const ThreadSize&) const = default;
};

// The 30 sizes M1 … M64 in ascending diameter.
[[nodiscard]] std::span<const ThreadSize> thread_table();

// The row whose key is nearest to x: the diameter for a shaft, the diameter minus the pitch (about
// the tap-drill diameter) for a hole. A tie keeps the smaller size.
[[nodiscard]] const ThreadSize& thread_table_nearest(double x, bool internal);
// The row of exactly this diameter (within 1e-6), if any.
[[nodiscard]] std::optional<ThreadSize> eval_thread_step_part2(double d);

// One thread on one cylindrical face.
struct ThreadGeometry {
  std::array<double, 4> edge_offsets{}; // per groove edge; positive moves the edge out of the groove
  occt::Vec3 origin{};                  // a point of the cylinder axis
  occt::Vec3 axis{};                    // unit direction of the axial coordinate
  double start = 0;
  double end = 0;
  double diameter = 0;
  double pitch = 0;
  double height = 0;         // 0.8660254037844386 · pitch
  double pitch_diameter = 0; // diameter − 0.75 · height
  double minor_diameter = 0; // diameter − 1.25 · height
  double face_radius = 0;
  bool internal = false; // the face is the wall of a hole
  bool left_hand = false;
  bool operator==(const ThreadGeometry&) const = default;
};

// The thread of the given size on the face, from `offset` (negative counts as 0) past the face's
// start, over `length` when limited, measured from the other end with `flip`.
[[nodiscard]] FeatureResult<ThreadGeometry> feature_thread_checks(ShapeRef shape, std::int32_t face,
                                                                  double diameter, double pitch,
                                                                  double offset, bool limited, double length,
                                                                  bool flip, bool left_hand);

// The four points of the groove before edge offsets, counter-clockwise in (r, z): edge 0 the
// lower flank, 1 the outer side, 2 the upper flank, 3 the inner side.
[[nodiscard]] std::vector<Point2d> thread_basic_profile(const ThreadGeometry& geometry);
// Every edge of the closed polygon moved by its own distance (positive: away from the inside).
[[nodiscard]] FeatureResult<std::vector<Point2d>> offset_polygon_edges(std::span<const Point2d> points,
                                                                       std::span<const double> distances);
// The finished groove: basic profile, edge offsets, open side kept within the pitch.
[[nodiscard]] FeatureResult<std::vector<Point2d>> thread_profile(const ThreadGeometry& geometry);
// The axial range a groove is swept over: one pitch beyond an end where the body is absent.
[[nodiscard]] std::pair<double, double> thread_axial_range(ShapeRef body, const ThreadGeometry& geometry,
                                                           std::span<const Point2d> profile);

// Role of a face of a threaded body: 0 lower flank, 1 root, 2 upper flank, 255 not classified.
[[nodiscard]] std::uint8_t thread_face_role(ShapeRef body, std::int32_t face, const ThreadGeometry& geometry);
// True when the face is the thread's own cylinder within the thread's axial range.
[[nodiscard]] bool thread_face_profile_part(ShapeRef body, std::int32_t face, const ThreadGeometry& geometry);

// The swept groove trimmed to the axial range [from, to].
[[nodiscard]] FeatureResult<ShapeHandle>
thread_groove_solid(const ThreadGeometry& geometry, std::span<const Point2d> profile, double from, double to);
// The cylinder of the radius on the thread axis over [start, end].
[[nodiscard]] FeatureResult<ShapeHandle> thread_zone_cylinder(const ThreadGeometry& geometry, double radius);

// A modelled thread's body with the geometry that describes the thread in it.
struct ThreadResult {
  ShapeResult result;
  ThreadGeometry geometry;
};

// The groove of a new modelled thread cut into the body.
[[nodiscard]] FeatureResult<ThreadResult> eval_thread_step_part(ShapeRef body,
                                                                const ThreadGeometry& geometry);
// The existing thread filled in and cut again with the new edge offsets and face radius,
// optionally keeping the refill within `limit`. Faces of the result name faces of the body or,
// as (Face, 1, 0), none.
[[nodiscard]] FeatureResult<ThreadResult> feature_modeled_thread(ShapeRef body,
                                                                 const ThreadGeometry& geometry,
                                                                 std::array<double, 4> offsets, double radius,
                                                                 std::optional<ShapeRef> limit);

} // namespace kovra::features
