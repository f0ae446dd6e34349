# Imported 2D drawings: the layer list the DXF and SVG readers fill.
target_sources(kovra_sketch PRIVATE src/drawing/drawing_layers.cpp)

kovra_component_tests(kovra-sketch
  NAME kovra_sketch_drawing_tests
  SOURCES tests/drawing/drawing_layers_test.cpp
  DEPS kovra_sketch)
