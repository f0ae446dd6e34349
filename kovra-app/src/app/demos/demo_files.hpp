#pragma once

// The input files the inspection and insert runs write before they import them: a small SVG
// drawing, a DXF drawing of a plate with two holes, and a picture of an arrow on grid paper.
// Each is built in memory and answered as it is, so that a test reads exactly what a run writes.

#include <string>

#include "kovra-app/src/platform/image.hpp"

namespace kovra::app {

// A 200 × 120 SVG with a rounded rectangle, a circle and one cubic curve, outlined in black;
// five lines, no line feed after the last.
[[nodiscard]] std::string demo_svg_text();

// An ASCII DXF drawing of release AC1015 in millimetres: a closed light-weight polyline with a
// half-circle bulge and an arc on "Obrys", two circles on "Díry" and a line on "Osa". Layer names
// are in the Windows code page the header names, as that release stores texts.
[[nodiscard]] std::string demo_dxf_bytes();

// 400 × 300 RGBA, rows from the top: a red arrow pointing to +x over a blue grid every 40 pixels
// on a cream background.
[[nodiscard]] platform::Image demo_image();

} // namespace kovra::app
