// The layer list of imported drawings: names as a DXF reader meets them, entity by entity, and the
// one layer of an SVG import.

#include <gtest/gtest.h>

#include "kovra-sketch/src/drawing/drawing_layers.hpp"

namespace kovra::sketch {
namespace {

TEST(DrawingLayers, NamesAreInternedByteForByteInTheOrderOfFirstUse) {
  struct Case {
    const char* name;
    std::vector<std::string> names; // in reader order
    std::vector<std::size_t> indexes;
    std::vector<std::string> layers;
  };
  const Case cases[] = {
      {"the same name twice is one layer", {"Obrys", "Obrys"}, {0, 0}, {"Obrys"}},
      {"case and a trailing blank make other layers",
       {"Vrstva", "vrstva", "Vrstva ", "vrstva"},
       {0, 1, 2, 1},
       {"Vrstva", "vrstva", "Vrstva "}},
      {"an empty name is an ordinary layer", {"0", "", "Kóty", ""}, {0, 1, 2, 1}, {"0", "", "Kóty"}},
      {"an SVG import puts everything on one layer", {"SVG"}, {0}, {"SVG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> layers;
    std::vector<std::size_t> got;
    for (const std::string& n : c.names)
      got.push_back(drawing_layer_index(layers, n));
    EXPECT_EQ(got, c.indexes);
    EXPECT_EQ(layers, c.layers);
  }
}

TEST(DrawingLayers, AnEmbeddedZeroByteIsPartOfTheName) {
  std::vector<std::string> layers;
  const std::string with_zero("A\0B", 3);
  EXPECT_EQ(drawing_layer_index(layers, "A"), 0u);
  EXPECT_EQ(drawing_layer_index(layers, with_zero), 1u);
  EXPECT_EQ(layers[1].size(), 3u);
}

} // namespace
} // namespace kovra::sketch
