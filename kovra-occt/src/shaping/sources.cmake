# Solids from profiles and edge finishing: extrusion, revolution, fillet, chamfer, paths, sweep,
# loft and the multi-tool cut. Compiled into the bridge library, which brings the precompiled
# kernel headers.
target_sources(kovra_occt PRIVATE src/shaping/extrude.cpp src/shaping/fillet.cpp src/shaping/path.cpp
                                  src/shaping/sweep.cpp src/shaping/loft.cpp src/shaping/cut.cpp)

# The tests and the benchmark use the bridge's OCCT-free headers only.
kovra_component_tests(kovra-occt
  NAME kovra_occt_shaping_tests
  SOURCES tests/shaping/extrude_test.cpp tests/shaping/fillet_test.cpp tests/shaping/path_test.cpp
          tests/shaping/sweep_test.cpp tests/shaping/loft_test.cpp tests/shaping/cut_test.cpp
  DEPS kovra_occt kovra_occt_bridge_sanitizer_suppressions ${KOVRA_OCCT_TOOLKITS})

kovra_component_bench(
  NAME kovra_occt_shaping_bench
  SOURCES bench/shaping_bench.cpp
  DEPS kovra_occt ${KOVRA_OCCT_TOOLKITS})
