# Operations that build solids from profiles and primitives, their edge finishing and the
# transform matrices they share.
target_sources(kovra_features PRIVATE src/create/extrude.cpp src/create/transform.cpp src/create/revolve.cpp
                                      src/create/edges.cpp src/create/loft.cpp)

kovra_component_tests(kovra-features
  NAME kovra_features_create_tests
  SOURCES tests/create/extrude_test.cpp tests/create/revolve_test.cpp tests/create/edges_test.cpp tests/create/loft_test.cpp
  DEPS kovra_features kovra_occt kovra_occt_test_support kovra_occt_sanitizer_suppressions)
