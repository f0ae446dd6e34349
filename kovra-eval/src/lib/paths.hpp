#pragma once

// Paths in space for the steps that move a profile along a curve (sweeps, lofts, pipes, coils,
// ribs): a path reference turned into kernel wire data, either from sketch curves chained end to
// end or from edges of one exact solid; sketch profiles as loops of wire data; and the small
// checks those steps share.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovra-doc/src/eval_context.hpp"
#include "kovra-doc/src/records.hpp"
#include "kovra-eval/src/lib/naming.hpp"
#include "kovra-eval/src/lib/outputs.hpp"
#include "kovra-features/src/result.hpp"
#include "kovra-occt/src/wire_data.hpp"
#include "kovra-sketch/src/profile/cprofile.hpp"

namespace kovra::eval {

// Curves of sketch entities in path order, each turned to run forward, in the plane's coordinates.
struct SketchChain {
  std::vector<sketch::CSeg> segments;
  std::array<double, 9> plane{}; // origin, normal, x direction
  bool closed = false;
};

// The loops of one sketch region or one face outline, ready for sweeping.
struct SweepProfile {
  occt::LoopData loops;
  std::optional<ProfileSources> naming; // the sketch entities of its segments; none for a face
};

// Where a path starts, which way it leaves and how long it is.
struct PathFrame {
  std::array<double, 3> start{};
  std::array<double, 3> tangent{}; // unit
  double length = 0;
};

[[nodiscard]] std::expected<occt::WireData, std::string> resolve_path_ref(const EvalContext& ctx,
                                                                          const doc::PathRef& ref);
// The listed curves of the sketch (all of them for an empty list) chained into one; ids that name
// no curve add the warning "křivka náčrtu · už neexistuje".
[[nodiscard]] std::expected<SketchChain, std::string>
sketch_path_chain(const EvalContext& ctx, doc::StepId sketch, std::span<const doc::SketchEntityId> entities);

// Appends the segment's curves in model space: a line, an arc counter-clockwise about the plane
// normal (or its negation when the arc runs clockwise), a full circle starting at c + (r, 0), a
// spline as cubic Bézier parts (a two-point spline as a line).
void path_segment_to_curve(occt::WireData& wire, const std::array<double, 9>& plane, const sketch::CSeg& seg);
// Start and end of lines, arcs and splines of at least two points; none for circles.
[[nodiscard]] std::optional<std::pair<sketch::Vec2, sketch::Vec2>> path_segment_ends(const sketch::CSeg& seg);
[[nodiscard]] sketch::CSeg reverse_path_segment(const sketch::CSeg& seg);
// One loop of wire data per loop of the profile, in its plane.
[[nodiscard]] occt::LoopData path_segments_to_wire(const sketch::CProfile& profile);

// One sweep profile per selected sketch region (in selection order), or the outline of one face.
[[nodiscard]] std::expected<std::vector<SweepProfile>, std::string>
sweep_profile_faces(const EvalContext& ctx, const doc::ProfileSel& sel);

// The solid a sweep-like operation returned, named (faces it made from edges get the role
// "end"), or "<label>: výsledné těleso není platné" for an invalid or faceless solid, which is
// released.
[[nodiscard]] std::expected<NamedShape, std::string> finish_swept_solid(const EvalContext& ctx,
                                                                        occt::ShapeHandle solid,
                                                                        const ProfileSources* naming,
                                                                        std::string_view label);

// One origin record per face of the solid: its table when it holds exactly three numbers per face
// (kinds outside 1 to 6 read as unknown), else unknown origins throughout.
[[nodiscard]] std::vector<features::FaceOrigin> shape_face_origin_table(occt::ShapeRef solid);

// A fraction of a path's length in (0, 1]; up to 1.000000001 is taken as 1.
[[nodiscard]] std::expected<double, std::string> check_path_fraction(const EvalContext& ctx,
                                                                     std::string_view text);
// A kernel message as a step error ("jadro: ·").
[[nodiscard]] std::string step_error_from_text(std::string text);
[[nodiscard]] std::expected<PathFrame, std::string> path_start_frame(const occt::WireData& path);

} // namespace kovra::eval
