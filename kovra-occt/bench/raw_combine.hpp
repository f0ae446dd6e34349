#pragma once
// The raw kernel calls behind a combine of a plate with many cylinders, for measuring the
// bridge's overhead against them. OpenCASCADE-free header.

namespace kovra::occt::bench {

// The plate and cylinder grid that both sides of the comparison use.
inline constexpr double kPlateSize = 110;
inline constexpr double kPlateThickness = 5;
inline constexpr double kPinRadius = 2;
// Centre of pin i (0 .. count-1) on a 10-wide grid at a 10 mm pitch.
inline double pin_x(int i) {
  return 10.0 + 10.0 * (i % 10);
}
inline double pin_y(int i) {
  return 10.0 + 10.0 * (i / 10);
}

// Cuts `count` cylinders out of the plate one boolean after another with the calls the combine
// makes for each tool (a parallel boolean under a progress range, simplification, validity
// analysis, face count); returns the volume of the result.
double raw_combine_plate_cylinders(int count);

// The same plate and cylinders in one cut with every cylinder as a tool, simplified, analysed and
// its faces counted once; returns the volume of the result.
double raw_cut_plate_cylinders_at_once(int count);

// The construction calls as a script over the same kernel makes them, without history; with
// `analysed`, each operation's result also gets the kernel's (serial) validity analysis once.
// Each returns the volume of its result.
// A 100 × 60 rectangle with `holes` (up to 100) round holes of radius 1.5 on a 10 × 6 mm grid,
// extruded by 10.
double raw_extrude(int holes, bool analysed);
// The box of the combine benchmark minus one pin, simplified.
double raw_simplified_cut(bool analysed);
// The extruded rectangle with its four vertical edges rounded by 5.
double raw_plate(bool analysed);
// A 100 × 60 × 20 box hollowed inward by 2 with its top face removed.
double raw_shell(bool analysed);

} // namespace kovra::occt::bench
