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
