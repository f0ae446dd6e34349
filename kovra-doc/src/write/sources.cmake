# The per-thread reference context and the JSON writers of the document records.
target_sources(kovra_doc PRIVATE src/refs_context.cpp src/write/writers.cpp src/write/writers_value.cpp src/write/presets.cpp)
set(kovra_doc_write_test_sources tests/write/refs_context_test.cpp tests/write/writers_test.cpp
    tests/write/samples.cpp tests/write/presets_test.cpp)

# The file record and the cache index entry live beside the recipe.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/doc_file.hpp)
  target_sources(kovra_doc PRIVATE src/write/writers_file.cpp)
  list(APPEND kovra_doc_write_test_sources tests/write/file_records_test.cpp)
endif()

kovra_component_tests(kovra-doc
  NAME kovra_doc_write_tests
  SOURCES ${kovra_doc_write_test_sources}
  DEPS kovra_doc)

kovra_component_bench(
  NAME kovra_doc_write_bench
  SOURCES bench/write/write_bench.cpp tests/write/samples.cpp
  DEPS kovra_doc)
