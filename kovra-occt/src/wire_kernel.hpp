#pragma once
// Kernel-side readers of wires, loops and planar profiles (formats in wire_data.hpp). Every
// failure is a bridge error (`BridgeError`) with its own text, which reaches the caller without
// a label; the kernel's own refusals arrive labelled through the calling operation's guard.

#include "kovra-occt/src/kernel.hpp"
#include "kovra-occt/src/wire_data.hpp"

#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>

#include <span>
#include <string_view>

namespace kovra::occt {

// The reading position over one flat list (borrowed, not copied).
struct NumberCursor {
  std::span<const double> numbers;
  std::size_t index = 0;
};

// A stored integer: nearest 32-bit integer, halves away from zero; NaN reads as 0 and values
// beyond the range saturate.
[[nodiscard]] std::int32_t occt_stored_int(double value) noexcept;
// A stored flag: true when not equal to zero (NaN is true).
[[nodiscard]] inline bool occt_stored_flag(double value) noexcept {
  return value != 0.0;
}

// ---- wires --------------------------------------------------------------------------------

// One built wire and its edges in connection order, each as oriented in the wire.
struct WireEdges {
  TopoDS_Wire wire;
  std::vector<TopoDS_Edge> edges;
};

// The next number; "málo dat drát nebo profilu" at the end of the list.
double wire_next_number(NumberCursor& cursor);
// A unit direction; "nulový směr: " + name for a vector shorter than 1e-12.
gp_Dir occt_direction(const gp_XYZ& vector, std::string_view name);
// One flat WireData: its count, then its segments.
WireEdges occt_wire_from_segments(NumberCursor& cursor);
// One segment: code and numbers.
TopoDS_Edge occt_edge_from_segment(NumberCursor& cursor);
// The numbers of a helix or spiral segment after its code.
TopoDS_Edge occt_helix_edge(NumberCursor& cursor);
TopoDS_Edge occt_spiral_edge(NumberCursor& cursor);

// ---- planar profiles -----------------------------------------------------------------------

// A plane: origin, unit normal N, unit x direction X (made perpendicular to N), Y = N × X.
struct PlaneFrame {
  gp_Pnt origin;
  gp_Dir normal;
  gp_Dir x_dir;
  gp_Dir y_dir;
  [[nodiscard]] gp_Pnt at(double x, double y) const {
    return gp_Pnt(origin.XYZ() + x * x_dir.XYZ() + y * y_dir.XYZ());
  }
};
// The frame of a plane given as nine numbers (origin, normal, x direction); the kernel refuses
// a zero or parallel direction with its own message.
PlaneFrame occt_plane_frame(std::span<const double> nine);

// Largest gap between the end of a profile segment and the start of the next that the profile
// checks accept; vertices are built with a tolerance that admits it.
inline constexpr double kProfileGap = 1e-6;

// One built loop of ProfileData: the closed wire, one edge per segment in data order and the
// segments' tags.
struct ProfileLoop {
  TopoDS_Wire wire;
  std::vector<TopoDS_Edge> edges;
  std::vector<std::int32_t> tags;
};

// The loops in data order and the planar face bounded by the first with the others as holes.
struct ProfileFace {
  std::vector<ProfileLoop> loops;
  TopoDS_Face face;
};

// The next number; "profil: málo dat" at the end of the list.
double profile_next_number(NumberCursor& cursor);
// One loop of ProfileData.
ProfileLoop occt_build_profile(NumberCursor& cursor, const PlaneFrame& frame);
// One whole ProfileData: loop count and loops, and the face, which is checked with
// `occt_profile_face_check` unless the caller defers that.
ProfileFace occt_profile_face(NumberCursor& cursor, const PlaneFrame& frame, bool check = true);
// Fails with "profil není platný (protínají se smyčky?)" when the face's analysis refuses it. A
// caller that defers the check must run it before it reports any other failure, and may skip it
// only when the face is part of a result whose whole analysis passed.
void occt_profile_face_check(const ProfileFace& profile);
// One whole LoopData in flat form: every loop built and checked to be closed.
std::vector<WireEdges> occt_profile_wires(NumberCursor& cursor);

// A kernel shape with its face-origin table (three integers per face, face-index order).
struct ShapeWithOrigins {
  TopoDS_Shape shape;
  std::vector<std::int32_t> table;
};
// Cuts the tool from the body under cancellation and carries the face origins over: a result
// face gets the triple of the first input face that maps onto it, body before tool.
ShapeWithOrigins occt_subtract_keep_origins(const ShapeWithOrigins& body, const ShapeWithOrigins& tool);

} // namespace kovra::occt
