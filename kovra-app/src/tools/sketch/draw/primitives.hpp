#pragma once

// What the drawing of an open sketch is made of: sketch points placed on the screen, the sketch
// length of one pixel for the frame, polylines solid or dashed, circles and arcs cut into as few
// segments as keep them within a quarter pixel, and texts filled from their outline loops with
// their letter counters left open. Pure functions of their inputs and of the frame's pixel size;
// they draw through the painter they are given and keep nothing between frames.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "kovra-app/src/app/view_state/camera.hpp"
#include "kovra-app/src/tools/sketch/input/mapping.hpp"
#include "kovra-app/src/ui/draw.hpp"
#include "kovra-core/src/geom.hpp"
#include "kovra-sketch/src/profile/text_outline.hpp"

namespace kovra::app::tools::sketch {

// The camera's matrix for the viewport's aspect, the viewport and the sketch plane of one frame.
struct SketchProjection {
  Mat4 view_proj{};
  ViewportRect viewport;
  core::PlaneFrame plane{};
  friend bool operator==(const SketchProjection&, const SketchProjection&) = default;
};
[[nodiscard]] SketchProjection sketch_projection(const OrbitCamera& camera, const ViewportRect& viewport,
                                                 const core::PlaneFrame& plane);

// Sketch units per screen pixel at the viewport's centre, written by `draw_sketch` before it draws
// anything; 0 on a thread that never drew a sketch.
extern thread_local double sketch_pixel_size;
// The pixel size of a view: measured over 10 pixels right of the centre, at least 1e-6; 0.1 when
// the plane is seen edge-on there.
[[nodiscard]] double sketch_view_pixel_size(const OrbitCamera& camera, const ViewportRect& viewport,
                                            const core::PlaneFrame& plane);

// A colour premultiplied by alpha (ui::premul) and a width in points.
struct SketchStroke {
  float width = 1.0f;
  ImU32 colour = 0;
};

// Screen points of a polyline; none when any point has no screen position.
[[nodiscard]] std::optional<std::vector<ui::Point>> sketch_polyline_to_screen(const SketchProjection& proj,
                                                                              std::span<const Vec2> points);
// Dashes of 7 points with gaps of 4 along the whole polyline when dashed. Nothing for fewer than
// two points, any point behind the camera, a width of 0 or less or a transparent colour.
void draw_sketch_polyline(ImDrawList& painter, const SketchProjection& proj, std::span<const Vec2> points,
                          SketchStroke stroke, bool dashed);

// Segments of a full turn of radius r that keep the chords within a quarter pixel: 8 … 720; 72
// for a radius that is not a positive number or before any pixel size is known.
[[nodiscard]] unsigned segments_per_turn(double r);
// The points of an arc, counter-clockwise for a positive sweep (radians), at least 4 segments,
// the last point exactly at start + sweep.
[[nodiscard]] std::vector<Vec2> sketch_arc_polyline(Vec2 centre, double r, double start, double sweep);
// A full circle from angle 0 with `segments_per_turn` segments (the first point repeated last).
[[nodiscard]] std::vector<Vec2> sketch_circle_polyline(Vec2 centre, double r);

// The fill of a text between the clip's top and bottom: one rectangle per pair of edge crossings
// of each scanline (even-odd, so counters stay open), at most 1500 rows, and the loops kept for
// the outline. Nothing at all when the loops lie wholly above or below the clip.
struct SketchTextFill {
  std::vector<ui::MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::vector<ui::Point>> loops; // screen loops with three points or more, in order
  std::size_t rows = 0;
  double row_height = 0.0;
};
[[nodiscard]] SketchTextFill sketch_text_fill(const SketchProjection& proj,
                                              std::span<const kovra::sketch::TextLoop> loops, float clip_top,
                                              float clip_bottom, ImU32 colour);
// The fill as one mesh clipped by the painter's clip rectangle, then each loop closed at width 0.8.
void fill_sketch_text(ImDrawList& painter, const SketchProjection& proj,
                      std::span<const kovra::sketch::TextLoop> loops, ImU32 colour);

} // namespace kovra::app::tools::sketch
