# Helpers that every component folder uses:
#   kovra_component(NAME <target> SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
#   kovra_component_tests(<component-folder> <target> SOURCES ... [DEPS ...])
#   kovra_component_bench(<target> SOURCES ... [DEPS ...])
# Includes are written from the repository root, so every target sees the root.

# Tests and benchmarks of the default build carry line tables only (enough for backtraces and
# sanitizer reports): full debug information of their record-heavy code was about a third of their
# compile time. The libraries keep full debug information, and so does every target of the Debug
# builds that one steps through.
function(kovra_line_tables_only target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# Test code itself is mostly calls into the libraries, which keep their full optimisation: in the
# default build the test programs are compiled for debugging (-Og), a quarter less compile time per
# test unit than -O2, with no measurable change in how long the tests run.
function(kovra_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
endfunction()

# Precompiles HEADERS for the units of <target> that include GATE (named from the repository root)
# directly or through headers of the GATE's component: they read all of it anyway. A unit that does
# not could meet a name it never asked for, and keeps to its own includes. Units are looked at when
# CMake configures; a unit that starts to include the gate later only compiles slower until then.
function(kovra_precompile_gated target)
  cmake_parse_arguments(KP "" "GATE" "HEADERS" ${ARGN})
  string(REGEX MATCH "^[^/]+" component "${KP_GATE}")
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${component}/*.hpp)
  set(gates ${KP_GATE})
  set(grew TRUE)
  while(grew)
    set(grew FALSE)
    list(JOIN gates "|" pattern)
    string(REPLACE "." "\\." pattern "${pattern}")
    foreach(header IN LISTS headers)
      if(NOT header IN_LIST gates)
        file(STRINGS ${PROJECT_SOURCE_DIR}/${header} hit REGEX "^#include \"(${pattern})\"")
        if(hit)
          list(APPEND gates ${header})
          set(grew TRUE)
        endif()
      endif()
    endforeach()
  endwhile()
  list(JOIN gates "|" pattern)
  string(REPLACE "." "\\." pattern "${pattern}")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    set(hit "")
    if(EXISTS ${path})
      file(STRINGS ${path} hit REGEX "^#include \"(${pattern})\"")
    endif()
    if(NOT hit)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${KP_HEADERS})
endfunction()

function(kovra_component)
  cmake_parse_arguments(KC "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${KC_NAME} STATIC ${KC_SOURCES})
  target_include_directories(${KC_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${KC_NAME} PUBLIC kovra_flags ${KC_DEPS} PRIVATE ${KC_PRIVATE_DEPS})
endfunction()

function(kovra_component_tests label)
  if(NOT KOVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${KT_NAME} ${KT_SOURCES})
  target_link_libraries(${KT_NAME} PRIVATE kovra_flags ${KT_DEPS} GTest::gmock GTest::gtest_main)
  kovra_line_tables_only(${KT_NAME})
  kovra_test_optimisation(${KT_NAME})
  include(GoogleTest)
  gtest_discover_tests(${KT_NAME} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()

function(kovra_component_bench)
  if(NOT KOVRA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(KB "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${KB_NAME} ${KB_SOURCES})
  target_link_libraries(${KB_NAME} PRIVATE kovra_flags ${KB_DEPS} benchmark::benchmark)
  kovra_line_tables_only(${KB_NAME})
  # Benchmarks are built with everything but run only through the `bench` target.
  if(NOT TARGET bench)
    add_custom_target(bench COMMENT "Runs every Kovra benchmark")
  endif()
  add_custom_target(run_${KB_NAME} COMMAND ${KB_NAME} DEPENDS ${KB_NAME} USES_TERMINAL)
  add_dependencies(bench run_${KB_NAME})
endfunction()
