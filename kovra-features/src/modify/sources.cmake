# Operations that modify solids (mirror, thicken, scale, draft, face offsets and splits, shells,
# replacing faces), construction geometry, threads and wrapping onto cylinders.
target_sources(kovra_features PRIVATE src/modify/modify.cpp src/modify/construct.cpp src/modify/thread.cpp src/modify/wrap.cpp)

kovra_component_tests(kovra-features
  NAME kovra_features_modify_tests
  SOURCES tests/modify/modify_test.cpp tests/modify/construct_test.cpp tests/modify/thread_test.cpp tests/modify/wrap_test.cpp
  DEPS kovra_features kovra_occt kovra_occt_test_support kovra_occt_sanitizer_suppressions)

kovra_component_bench(
  NAME kovra_features_modify_bench
  SOURCES tests/modify/thread_bench.cpp
  DEPS kovra_features kovra_occt)
