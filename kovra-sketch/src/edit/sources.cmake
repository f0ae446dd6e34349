# Editing operations on sketches: deletion and replacement, curve intersections, trimming and
# extending, fillets and offsets, mirrors and patterns, and projection of model edges.
target_sources(kovra_sketch PRIVATE src/edit/sketch_delete.cpp src/edit/curve_intersect.cpp src/edit/trim_extend.cpp
                                    src/edit/fillet_offset.cpp src/edit/mirror_pattern.cpp
                                    src/edit/project_edges.cpp)

kovra_component_tests(kovra-sketch
  NAME kovra_sketch_edit_tests
  SOURCES tests/edit/sketch_delete_test.cpp tests/edit/curve_intersect_test.cpp tests/edit/trim_extend_test.cpp
          tests/edit/fillet_offset_test.cpp tests/edit/mirror_pattern_test.cpp
          tests/edit/project_edges_test.cpp
  DEPS kovra_sketch)
