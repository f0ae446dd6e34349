# One place for the compile flags every Kovra target shares.
add_library(kovra_flags INTERFACE)
target_compile_options(kovra_flags INTERFACE -Wall -Wextra)
if(KOVRA_WERROR)
  target_compile_options(kovra_flags INTERFACE -Werror)
endif()
# Full debug information of the libraries is about a quarter of their compile time at -O2 (a third
# of the CGAL units'); line tables still give backtraces and sanitizer reports their lines. Debug
# information does not change the generated code.
if(KOVRA_LINE_TABLES_ONLY)
  target_compile_options(kovra_flags INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" AND NOT KOVRA_SANITIZE AND NOT KOVRA_SANITIZE_THREAD
       AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # Full debug information goes to a .dwo file beside each object (split DWARF): the linker copies
  # only the line tables and a skeleton into each program, so the libraries' debug information lies
  # once in the build folder instead of once in every test and benchmark program that links them
  # (the default build folder was 18 GB). gdb finds the .dwo files through the build folder that
  # each object names; the compiler cache stores the .dwo with its object and, for these builds,
  # keeps the build folder in its hash (cmake/KovraCompilerCache.cmake). The sanitizers' own
  # symbolizer reads no split information, so their reports would lose their lines: sanitizer
  # builds (and the fuzz preset's) keep it all in the program.
  target_compile_options(kovra_flags INTERFACE -gsplit-dwarf)
  set(KOVRA_SPLIT_DWARF ON)
  # In DWARF 4: addr2line of binutils 2.40 reads no DWARF 5 skeleton. The version goes before the
  # targets' own options, as it also sets the level back to full information and would undo the
  # line tables only of tests and benchmarks (-g1) placed before it.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  foreach(lang C CXX)
    string(APPEND CMAKE_${lang}_FLAGS_${config} " -gdwarf-4")
  endforeach()
  # GCC gives split objects name tables for a gdb index that the linker would build, most of such
  # an object's size; GNU ld builds no index and only copies them into every program. gdb does not
  # read them (it indexes the .dwo files itself), so they are dropped from the linked program, and
  # what debug information stays there (line tables, address and range lists) is compressed, a
  # third of its size; gdb, addr2line and llvm-symbolizer read it so.
  find_program(KOVRA_OBJCOPY NAMES objcopy REQUIRED)
  foreach(lang C CXX)
    set(CMAKE_${lang}_LINK_EXECUTABLE
        ${CMAKE_${lang}_LINK_EXECUTABLE}
        "${KOVRA_OBJCOPY} --remove-section=.debug_gnu_pubnames --remove-section=.debug_gnu_pubtypes --compress-debug-sections=zlib <TARGET>")
  endforeach()
endif()
if(KOVRA_SANITIZE)
  target_compile_options(kovra_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(kovra_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KOVRA_SANITIZE_THREAD)
  target_compile_options(kovra_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kovra_flags INTERFACE -fsanitize=thread)
endif()
# libstdc++'s <expected> needs a newer concepts support than clang 14 and 15 report; every unit
# clang compiles sees a stand-in of the same interface first.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(kovra_flags INTERFACE
                         "SHELL:-include ${PROJECT_SOURCE_DIR}/kovra-core/src/expected_compat.hpp")
endif()
