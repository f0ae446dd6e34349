# Helpers that every component folder uses:
#   kovra_component(NAME <target> SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
#   kovra_component_tests(<component-folder> NAME <target> [SHARDS n] SOURCES ... [DEPS ...])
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

# Each test of a program is a ctest entry of its own, run in a process of its own; with SHARDS n
# the program runs instead as n entries <target>_0 … <target>_<n-1>, each a process that runs
# its share of the tests (GoogleTest's sharding): for a program whose tests each cost less than
# starting it (loading its libraries, setting up the GUI) a process per test spent most of the
# run starting processes. One test of such a program runs through --gtest_filter.
function(kovra_component_tests label)
  if(NOT KOVRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(KT "" "NAME;SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${KT_NAME} ${KT_SOURCES})
  target_link_libraries(${KT_NAME} PRIVATE kovra_flags ${KT_DEPS} GTest::gmock GTest::gtest_main)
  kovra_line_tables_only(${KT_NAME})
  kovra_test_optimisation(${KT_NAME})
  if(NOT KT_SHARDS)
    include(GoogleTest)
    gtest_discover_tests(${KT_NAME} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    return()
  endif()
  math(EXPR last_shard "${KT_SHARDS} - 1")
  foreach(shard RANGE ${last_shard})
    add_test(NAME ${KT_NAME}_${shard} COMMAND ${KT_NAME})
    # A high cost starts the shards before the many short tests, also in a fresh build folder
    # that has no record of earlier runs' times.
    set_tests_properties(${KT_NAME}_${shard} PROPERTIES LABELS ${label} COST 500 ENVIRONMENT
                         "GTEST_TOTAL_SHARDS=${KT_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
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

# Compiles the units of <target> in batches of BATCH, each batch one generated unit that includes
# its members: a batch parses the headers its members share (the test framework, the App, the
# kernel's records) once instead of once per member, and compiles the inline code they share
# once. Turned on by KOVRA_UNITY (the ci preset); a developer build keeps one object per unit.
# CMake's own unity build names each member by its absolute path, which a fresh clone in another
# folder would miss in the shared compiler cache; these batches include their members as sources
# include headers, from the repository root. A unit with compile options or include folders of
# its own stays out (they would reach the whole batch), as does one marked
# SKIP_UNITY_BUILD_INCLUSION (with a comment saying why). Units with compile definitions of their
# own (a test's data folder) are batched with the units of the very same definitions only, which
# the batch then gets: each member sees what it saw alone. Such a batch, like its members alone,
# holds an absolute path on its compile line and is not shared across clones. Units that use the target's
# precompiled header are batched apart from those that do not, so each still sees the names it
# saw alone. Call it after kovra_precompile_gated. Members of a batch share its anonymous
# namespace: two helpers of one name in two units of a target collide, so such helpers live once
# in a header of the component's tests or of kovra-core.
function(kovra_unity target)
  if(NOT KOVRA_UNITY OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(KU "" "BATCH" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(with_pch "")
  set(without_pch "")
  set(kinds with_pch without_pch)
  set(groups 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
    if(NOT in_tree)
      continue()
    endif()
    set(own "")
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(own OR skip)
      continue()
    endif()
    get_source_file_property(no_pch ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(no_pch)
      set(kind without_pch)
    else()
      set(kind with_pch)
    endif()
    get_source_file_property(definitions ${source} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(definitions)
      # The group of this kind with the very same definitions, or a new one, numbered in the order
      # the target lists its units so that the batches keep their names from one configure to the next.
      set(found "")
      foreach(kind_of_group IN LISTS kinds)
        if(kind_of_group MATCHES "^${kind}_defines_" AND "${${kind_of_group}_definitions}" STREQUAL "${definitions}")
          set(found ${kind_of_group})
        endif()
      endforeach()
      if(NOT found)
        set(found ${kind}_defines_${groups})
        math(EXPR groups "${groups} + 1")
        list(APPEND kinds ${found})
        set(${found} "")
        set(${found}_definitions "${definitions}")
      endif()
      set(kind ${found})
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    list(APPEND ${kind} "${source}|${path}")
  endforeach()
  # The members leave the target's own sources rather than being marked header-only: a source
  # property holds for the whole folder, so another target there that lists the same unit (a
  # benchmark linking a test helper) would lose it too.
  set(batched "")
  foreach(kind IN LISTS kinds)
    set(members "")
    set(count 0)
    list(LENGTH ${kind} left)
    # A unit alone with its definitions keeps its own compile line.
    if(DEFINED ${kind}_definitions AND left EQUAL 1)
      continue()
    endif()
    foreach(entry IN LISTS ${kind})
      list(APPEND members ${entry})
      math(EXPR left "${left} - 1")
      list(LENGTH members size)
      if(size EQUAL KU_BATCH OR left EQUAL 0)
        set(content "/* Generated by kovra_unity: one batch of ${target}. */\n")
        foreach(member IN LISTS members)
          string(REPLACE "|" ";" parts "${member}")
          list(GET parts 0 member_source)
          list(GET parts 1 member_path)
          string(APPEND content "#include \"${member_path}\"\n")
          list(APPEND batched ${member_source})
        endforeach()
        set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/${kind}_${count}.cpp)
        file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
        target_sources(${target} PRIVATE ${batch})
        if(kind MATCHES "^without_pch")
          set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        if(DEFINED ${kind}_definitions)
          set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_DEFINITIONS
                                      "${${kind}_definitions}")
        endif()
        math(EXPR count "${count} + 1")
        set(members "")
      endif()
    endforeach()
  endforeach()
  if(batched)
    get_target_property(sources ${target} SOURCES)
    list(REMOVE_ITEM sources ${batched})
    set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  endif()
endfunction()
