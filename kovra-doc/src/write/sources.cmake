# The per-thread reference context and the JSON writers of the document records.
target_sources(kovra_doc PRIVATE src/refs_context.cpp)

kovra_component_tests(kovra-doc
  NAME kovra_doc_write_tests
  SOURCES tests/write/refs_context_test.cpp
  DEPS kovra_doc)
