#pragma once

// An imported 2D drawing: the flat list of curves a DXF or SVG reader takes from a file, each on a
// named layer, and what the insert tool makes of it: the curves of the chosen layers placed on the
// sketch plane (centred, mirrored, scaled, turned and shifted) and turned into sketch entities.
// Curve ends that fall on one cell of a 1e-6 grid become one shared sketch point, so that the
// curves of a drawing join into closed profiles.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovra-sketch/src/sketch_build.hpp"
#include "kovra-sketch/src/sketch_data.hpp"

namespace kovra::sketch {

namespace drawing {
struct Line {
  Vec2 a, b;
  friend bool operator==(const Line&, const Line&) = default;
};
// Counter-clockwise from `start` to `end` about `center`; the radius is |start - center| and `end`
// is taken to lie on that circle.
struct Arc {
  Vec2 center, start, end;
  friend bool operator==(const Arc&, const Arc&) = default;
};
struct Circle {
  double radius = 0.0;
  Vec2 center;
  friend bool operator==(const Circle&, const Circle&) = default;
};
// Points joined in order; closed when the first and the last are equal. Fewer than two points
// make nothing.
struct Polyline {
  std::vector<Vec2> points;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};
} // namespace drawing

using DrawingShape = std::variant<drawing::Line, drawing::Arc, drawing::Circle, drawing::Polyline>;

struct DrawingCurve {
  std::size_t layer = 0; // index into the drawing's `layers`
  DrawingShape shape;
  friend bool operator==(const DrawingCurve&, const DrawingCurve&) = default;
};

// Coordinates are the drawing's own units: drawing units for DXF (the tool scales them), millimetres
// with Y up for SVG. Layer names are added through `drawing_layer_index` only, so each occurs once.
struct ImportedDrawing {
  std::vector<DrawingCurve> curves; // in reader order, which becomes the order of sketch ids
  std::vector<std::string> layers;
  friend bool operator==(const ImportedDrawing&, const ImportedDrawing&) = default;
};

// What a DXF reader gives: the drawing, millimetres per drawing unit when the file names a known
// unit, and the number of entities it did not turn into curves.
struct DxfImport {
  std::optional<double> units;
  ImportedDrawing drawing;
  std::size_t skipped = 0;
  friend bool operator==(const DxfImport&, const DxfImport&) = default;
};

struct DrawingPlacement {
  double scale = 1.0;                    // uniform; zero and negative factors are taken as they are
  double offset_x = 0.0, offset_y = 0.0; // mm, applied last
  double angle = 0.0;                    // radians, counter-clockwise about the origin
  bool flip_h = false;                   // x becomes -x
  bool flip_v = false;                   // y becomes -y
  bool center = false;                   // the centre of the drawing's bounds moves to the origin first
  friend bool operator==(const DrawingPlacement&, const DrawingPlacement&) = default;
};

// The bounds' centre the placement moves to the origin: over every curve of every layer, so that
// switching layers off does not move the others; (0, 0) without centring or without any curve.
[[nodiscard]] Vec2 drawing_center(const ImportedDrawing& drawing, bool center);

// The curves that take part, placed, in drawing order. A curve takes part without a flag list,
// when its layer lies beyond the list, or when its layer's flag is on. A single mirror swaps an
// arc's ends so that it stays counter-clockwise; circles keep a positive radius.
[[nodiscard]] std::vector<DrawingShape> drawing_place_curves(const ImportedDrawing& drawing,
                                                             const DrawingPlacement& placement,
                                                             const std::vector<bool>* layers_on = nullptr);

// A new sketch holding only entities, in shape order. Line, arc and polyline ends are shared
// through the 1e-6 grid (the first user's position is kept); centres and polyline interiors are
// always points of their own; degenerate lines and circles of radius 1e-6 or less are left out.
// Fails with the builders' text for a coordinate that is not finite, which a sketch cannot store.
[[nodiscard]] SkResult<SketchData> drawing_to_sketch_data(std::span<const DrawingShape> shapes);

// The most entities the sketch of the drawing can hold, whatever its placement and layers: ends
// that are equal in the drawing always share one point, other ends may fall on cells of their
// own; a line, an arc and a polyline add one entity each besides their points, an arc's and a
// circle's centre is a point of its own.
[[nodiscard]] std::size_t drawing_sketch_entities_at_most(const ImportedDrawing& drawing);

// "<reader>: výkres je pro náčrt příliš velký (prvků náčrtu: ·, nejvýše ·)" for a drawing whose
// sketch could hold more entities than a stored sketch may (`kMaxSketchListLength`); none when
// every placement of it fits. A spline's point list never outgrows the entity list, so this one
// bound holds for both.
[[nodiscard]] std::optional<std::string> drawing_too_large_for_sketch(const ImportedDrawing& drawing,
                                                                      std::string_view reader);

// The numbers of placed lines, arcs, circles and polylines (the insert tool's summary).
struct DrawingCounts {
  std::size_t lines = 0, arcs = 0, circles = 0, polylines = 0;
  friend bool operator==(const DrawingCounts&, const DrawingCounts&) = default;
};
[[nodiscard]] DrawingCounts drawing_counts(std::span<const DrawingShape> shapes);
// The same for the curves that take part (as `drawing_place_curves` takes them), without
// placing any: the counts do not depend on the placement.
[[nodiscard]] DrawingCounts drawing_counts(const ImportedDrawing& drawing,
                                           const std::vector<bool>* layers_on);

} // namespace kovra::sketch
