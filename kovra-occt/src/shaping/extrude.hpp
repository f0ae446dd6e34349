#pragma once
// Solids swept from planar profiles: straight or tapered extrusion of one profile, extrusion of a
// united region of several profiles, extrusion of a planar body face, and revolution.
//
// Planes are nine numbers (origin, normal, x direction); profiles are ProfileData
// (kovra-occt/src/wire_data.hpp). The solid of an extrusion spans from −d2 to +d1 along the plane
// normal (one side: (D, 0); symmetric: (D/2, D/2)). Angles are in degrees.
//
// Face origins of the results: (4, loop index, segment tag) for a side face swept from a profile
// edge, (5, 0, 0) for the start face, (6, 0, 0) for the end face, (2, 0, edge id) for a side face
// swept from a body edge (face extrusion). A full revolution has no start and end faces.

#include "kovra-occt/src/shape.hpp"

#include <cstdint>
#include <span>

namespace kovra::occt {

// One profile, straight (|taper| < 1e-12) or tapered: a positive angle narrows the outer loop
// towards the far end and widens the holes. Label "vysunutí".
[[nodiscard]] KernelResult<ShapeHandle> shape_extrude_profile(std::span<const double> plane,
                                                              std::span<const double> profile, double d1,
                                                              double d2, double taper_deg);

// A count m, then m ProfileData in the plane's coordinates, united into one region and extruded
// straight. Loop indices run over the loops of all profiles in reading order. Label "vysunutí".
[[nodiscard]] KernelResult<ShapeHandle>
shape_extrude_union(std::span<const double> plane, std::span<const double> profiles, double d1, double d2);

// A planar face of the body extruded along its outward normal, as a new solid alone.
// Label "vysunutí plochy".
[[nodiscard]] KernelResult<ShapeHandle> shape_extrude_face(ShapeRef body, std::int32_t face_id, double d1,
                                                           double d2);

// A profile revolved about an axis (point, direction) by the signed angle; |angle| ≥ 359.999999999
// is a full turn. Label "rotace".
[[nodiscard]] KernelResult<ShapeHandle> shape_revolve(std::span<const double> plane,
                                                      std::span<const double> profile,
                                                      std::span<const double> axis, double angle_deg);

} // namespace kovra::occt
