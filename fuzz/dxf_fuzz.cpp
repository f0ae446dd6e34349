// A DXF, binary DXF or DXB file from bytes, imported into a drawing and, when small, placed and
// turned into sketch data.

#include "fuzz/fuzz_support.hpp"
#include "kovra-sketch/src/drawing/dxf_import.hpp"
#include "kovra-sketch/src/drawing/imported_drawing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto imported = kovra::sketch::dxf_import(std::span<const std::uint8_t>(data, size));
  if (imported && imported->drawing.curves.size() <= 2000)
    (void)kovra::sketch::drawing_to_sketch_data(
        kovra::sketch::drawing_place_curves(imported->drawing, kovra::sketch::DrawingPlacement{}));
  return 0;
}
