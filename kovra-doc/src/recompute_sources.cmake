# Recompute: the worker, the background job, step fingerprints and the step cache, the
# evaluation context and plugin step evaluation.
# Built on the document core; until its files are present there is nothing to add.
if(NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/document_sources.cmake"
   OR NOT EXISTS "${CMAKE_CURRENT_LIST_DIR}/../tests/document/fake_evaluator.hpp")
  return()
endif()

target_sources(kovra_doc PRIVATE src/recompute.cpp src/fingerprint.cpp src/step_cache.cpp src/step_packer.cpp src/eval_context.cpp
                               src/plugin_step.cpp)
# The checksum of a stored form kept in a copy.
find_package(ZLIB REQUIRED)
target_link_libraries(kovra_doc PRIVATE ZLIB::ZLIB)

kovra_component_tests(kovra-doc
  NAME kovra_doc_recompute_tests
  SOURCES tests/recompute/fingerprint_test.cpp tests/recompute/worker_test.cpp tests/recompute/job_test.cpp
          tests/recompute/eval_context_test.cpp tests/recompute/plugin_step_test.cpp
  DEPS kovra_doc)


kovra_component_bench(
  NAME kovra_doc_recompute_bench
  SOURCES bench/recompute/recompute_bench.cpp
  DEPS kovra_doc)
