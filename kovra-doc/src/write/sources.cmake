# The per-thread reference context and the JSON writers of the document records.
target_sources(kovra_doc PRIVATE src/refs_context.cpp src/write/writers.cpp src/write/writers_value.cpp
                                 src/write/writers_file.cpp src/write/presets.cpp)
# The translation units that instantiate the walk for every record: line tables only, which keeps
# their objects and the links small.
set_source_files_properties(src/write/writers.cpp src/write/writers_value.cpp src/write/writers_file.cpp
                            PROPERTIES COMPILE_OPTIONS "-g1")

kovra_component_tests(kovra-doc
  NAME kovra_doc_write_tests
  SOURCES tests/write/refs_context_test.cpp tests/write/writers_test.cpp tests/write/presets_test.cpp
          tests/write/file_records_test.cpp tests/write/round_trip_test.cpp
  DEPS kovra_doc kovra_doc_test_samples)

kovra_component_bench(
  NAME kovra_doc_write_bench
  SOURCES bench/write/write_bench.cpp
  DEPS kovra_doc kovra_doc_test_samples)
