# The document: commit protocol, step edits, preview, reference collection and rewriting.
target_sources(kovra_doc PRIVATE src/document.cpp src/stored_file.cpp src/refs.cpp src/rewrite.cpp src/element_ops.cpp)

kovra_component_tests(kovra-doc
  NAME kovra_doc_document_tests
  SOURCES tests/document/document_test.cpp tests/document/step_edit_test.cpp tests/document/refs_test.cpp
          tests/document/element_ops_test.cpp
  DEPS kovra_doc kovra_doc_test_samples)

kovra_component_bench(
  NAME kovra_doc_document_bench
  SOURCES bench/document/document_bench.cpp
  DEPS kovra_doc)
