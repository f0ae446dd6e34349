#pragma once

// DXF files read into an imported drawing: lines, arcs, circles, bulge polylines (light-weight
// and classic) and splines become 2D curves in drawing units, each on the layer its entity names;
// every other entity the reader hands over is only counted. The header's insertion unit becomes
// millimetres per drawing unit. Arcs, circles and light-weight polylines drawn with their
// extrusion along -Z (a mirrored view) are mirrored back in x; those with any other tilted
// extrusion are counted as skipped, as are entities with a coordinate that is not finite.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kovra-sketch/src/drawing/dxf_reader.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"

namespace kovra::sketch {

inline constexpr const char* kDxfNothingFmt =
    "DXF neobsahuje čáry, oblouky ani křivky (přeskočeno entit: {})";

// Millimetres per drawing unit of a $INSUNITS code; none for 0 and for the units no drawing of a
// part is made in (miles, kilometres, microinches, ångströms, nanometres, codes 15 and up).
[[nodiscard]] std::optional<double> dxf_units_factor(int insunits);

// The whole import: read, walk, "DXF: " + the reader's message, the Czech text of a file without
// a single curve, or that of a drawing too large for a sketch (`drawing_too_large_for_sketch`).
[[nodiscard]] std::expected<DxfImport, std::string> dxf_import(std::span<const std::uint8_t> bytes);

// The lines and arcs of one bulge polyline appended to `drawing` on `layer`; arcs always run
// counter-clockwise, zero-length segments are dropped.
void dxf_polyline_curves(ImportedDrawing& drawing, std::size_t layer, std::span<const DxfVertex> vertices,
                         bool closed);

// A spline's knot vector and control points with their weights (missing or non-positive ones
// count as 1), at degree `p` (1 … 11).
struct DxfSpline {
  int p = 1;
  std::span<const double> knots;
  std::span<const Vec2> control;
  std::span<const double> weights;
};

// The 8·n + 1 samples of a spline of n > p control points whose knot count is n + p + 1, from
// knot[p] to knot[n].
[[nodiscard]] std::vector<Vec2> dxf_spline_points(const DxfSpline& spline);

// One point of the spline at parameter t (de Boor on the span that holds t, found by halving:
// the knots from p + 1 to n must not fall, which `dxf_spline_points` sees to for any file).
[[nodiscard]] Vec2 spline_point_at(const DxfSpline& spline, double t);

// The p + 1 weighted control points (x·w, y·w, w) of knot span k.
void spline_span_points(const DxfSpline& spline, std::size_t k, std::span<std::array<double, 3>> out);

} // namespace kovra::sketch
