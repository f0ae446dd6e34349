// An SVG file from bytes, read into a drawing and, when small, placed and turned into sketch data.

#include "fuzz/fuzz_support.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"
#include "kovra-sketch/src/drawing/svg_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto drawing = kovra::sketch::svg_import(std::span<const std::uint8_t>(data, size));
  if (drawing && drawing->curves.size() <= 2000) {
    kovra::sketch::DrawingPlacement placement;
    placement.center = true;
    (void)kovra::sketch::drawing_to_sketch_data(kovra::sketch::drawing_place_curves(*drawing, placement));
  }
  return 0;
}
