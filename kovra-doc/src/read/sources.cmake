# The readers of the document format.
target_sources(kovra_doc PRIVATE src/read/engine.cpp src/read/read_records.cpp src/read/read_refs.cpp
                                 src/read/read_payloads_1.cpp src/read/read_payloads_2.cpp src/read/document.cpp
                                 src/read/cache_index.cpp src/read/shape.cpp)
# The translation units that instantiate the engine for every record: line tables only, which
# keeps their objects and the links small.
set_source_files_properties(src/read/read_records.cpp src/read/read_refs.cpp src/read/read_payloads_1.cpp
                            src/read/read_payloads_2.cpp src/read/shape.cpp PROPERTIES COMPILE_OPTIONS "-g1")

kovra_component_tests(kovra-doc
  NAME kovra_doc_read_tests
  SOURCES tests/read/engine_test.cpp tests/read/document_test.cpp tests/read/payload_test.cpp
          tests/read/full_round_trip_test.cpp tests/read/shape_test.cpp
  DEPS kovra_doc kovra_doc_test_samples)
# Only the one source that reads the data folder sees its absolute path (see the top-level ccache note).
set_source_files_properties(tests/read/document_test.cpp PROPERTIES COMPILE_DEFINITIONS
                            KOVRA_READ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/read/data")
# The round-trip test's helpers (kind_index, read_text, payload_keys) carry the names of the payload
# test's: it compiles on its own when the ci preset batches the others.
set_source_files_properties(tests/read/full_round_trip_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

kovra_component_bench(
  NAME kovra_doc_read_bench
  SOURCES bench/read/read_bench.cpp
  DEPS kovra_doc)
