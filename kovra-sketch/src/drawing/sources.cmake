# Imported 2D drawings: the layer list the DXF and SVG readers fill, the drawing model with its
# placement and conversion into sketch data, the DXF reader and import (our own, no library) and
# the SVG reader (pugixml for the XML).
find_package(pugixml REQUIRED)
target_sources(kovra_sketch PRIVATE src/drawing/drawing_layers.cpp src/drawing/imported_drawing.cpp
                                    src/drawing/svg_import.cpp src/drawing/dxf_reader.cpp src/drawing/dxf_import.cpp)
target_link_libraries(kovra_sketch PRIVATE pugixml::pugixml)

kovra_component_tests(kovra-sketch
  NAME kovra_sketch_drawing_tests
  SOURCES tests/drawing/drawing_layers_test.cpp tests/drawing/imported_drawing_test.cpp
          tests/drawing/svg_import_test.cpp tests/drawing/dxf_import_test.cpp
          tests/drawing/dxf_fuzz_test.cpp
  DEPS kovra_sketch)
# The DXF drawings written by tests/fixtures/make_dxf.py.
if(TARGET kovra_sketch_drawing_tests)
  target_compile_definitions(kovra_sketch_drawing_tests
                             PRIVATE KOVRA_SKETCH_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()

kovra_component_bench(
  NAME kovra_sketch_svg_bench
  SOURCES bench/svg_bench.cpp
  DEPS kovra_sketch)

kovra_component_bench(
  NAME kovra_sketch_dxf_bench
  SOURCES bench/dxf_bench.cpp
  DEPS kovra_sketch)
