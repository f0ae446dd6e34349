# Operations that make a new solid from an existing one: offsets, thickening, mirror, scale, draft,
# shells, face splitting, threads and wrapping onto cylinders. Compiled into the bridge library,
# which brings the precompiled kernel headers.
target_sources(kovra_occt PRIVATE src/modify/offset.cpp src/modify/transform.cpp src/modify/shell.cpp
                                  src/modify/split.cpp src/modify/thread.cpp)

# The tests and the benchmark use the bridge's OCCT-free headers only.
kovra_component_tests(kovra-occt
  NAME kovra_occt_modify_tests
  SOURCES tests/modify/modify_test.cpp
  DEPS kovra_occt kovra_occt_bridge_sanitizer_suppressions ${KOVRA_OCCT_TOOLKITS})

kovra_component_bench(
  NAME kovra_occt_modify_bench
  SOURCES tests/modify/modify_bench.cpp
  DEPS kovra_occt ${KOVRA_OCCT_TOOLKITS})
