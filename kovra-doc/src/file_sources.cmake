# The document file: the zip container, saving and opening, and the rename of a saved file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

target_sources(kovra_doc PRIVATE src/doc_zip.cpp)
target_link_libraries(kovra_doc PRIVATE PkgConfig::LIBZIP)

kovra_component_tests(kovra-doc
  NAME kovra_doc_file_tests
  SOURCES tests/file/doc_zip_test.cpp tests/file/doc_zip_damaged_test.cpp tests/file/doc_zip_bounds_test.cpp
          tests/file/zip_writer_test.cpp tests/file/zip_fixture.cpp tests/file/pending_form_test.cpp
          tests/file/stored_file_test.cpp
  DEPS kovra_doc)
if(TARGET kovra_doc_file_tests)
  # The tests build damaged archives of their own.
  target_link_libraries(kovra_doc_file_tests PRIVATE PkgConfig::LIBZIP)
endif()

kovra_component_bench(
  NAME kovra_doc_file_bench
  SOURCES bench/file/doc_zip_bench.cpp
  DEPS kovra_doc)
