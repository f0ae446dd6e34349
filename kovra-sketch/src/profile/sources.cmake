# Profiles and regions of a sketch, the curve arrangement under them, profile sampling and the
# outlines of sketch texts.
target_sources(kovra_sketch PRIVATE src/profile/arrangement.cpp src/profile/sampling.cpp src/profile/profiles.cpp
                                    src/profile/text_outline.cpp)
find_package(Freetype REQUIRED)
target_link_libraries(kovra_sketch PRIVATE Freetype::Freetype)

kovra_component_tests(kovra-sketch
  NAME kovra_sketch_profile_tests
  SOURCES tests/profile/arrangement_test.cpp tests/profile/profiles_test.cpp tests/profile/sampling_test.cpp
          tests/profile/text_outline_test.cpp tests/profile/pipeline_test.cpp
  DEPS kovra_sketch)

kovra_component_bench(NAME kovra_sketch_profile_bench SOURCES bench/profile/bench_main.cpp bench/profile/profiles_bench.cpp
                                                   bench/profile/text_bench.cpp DEPS kovra_sketch)
