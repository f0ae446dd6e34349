#pragma once
// The raw kernel calls behind a combine of a plate with many cylinders, for measuring the
// bridge's overhead against them. OpenCASCADE-free header.

namespace kovra::occt::bench {

// Cuts `count` cylinders out of a plate one boolean after another, with the same kernel calls as
// the combine operation makes (boolean with simplification, validity analysis); returns the
// volume of the result.
double raw_combine_plate_cylinders(int count);

} // namespace kovra::occt::bench
