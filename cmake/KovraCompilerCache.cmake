# ccache with paths taken relative to the checkout (PROJECT_SOURCE_DIR), so a fresh clone in another
# folder (as CI builds) reuses what any earlier build on the machine compiled. Nothing absolute may
# then reach a compile line: a test that needs its data folder gets it as a definition of that one
# source, not of the whole target.
#
# The build folder is left out of the hash too, except where KOVRA_SPLIT_DWARF is set: a split
# object names its .dwo by the folder it was compiled in, so an object compiled in another folder
# (another checkout, or this checkout's other build folder) would send gdb to that folder's .dwo.
#
# The sloppiness lets ccache cache the units that use a precompiled header (their macros and the
# header's time macros are taken as the header's text). A header may change while a unit compiles
# (a checkout, merge or edit during a build), so an object must be made from exactly the text it is
# filed under: the compiler compiles the text ccache's preprocessor read and hashed (CCACHE_NOCPP2),
# not the sources read again from disk, and ccache's guard against an include file newer than the
# compile's start stays on, so no direct-mode entry names a header's newer text.
# Every compile goes through cmake/cached-compile, which keeps a precompiled header's own compile
# hashed by the headers it is made from and compiles a unit again when a header it read changed
# during its compile (see there).
find_program(KOVRA_CCACHE ccache)
if(KOVRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(KOVRA_CCACHE_ENV CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
                       CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_NOCPP2=1)
  if(NOT KOVRA_SPLIT_DWARF)
    list(APPEND KOVRA_CCACHE_ENV CCACHE_NOHASHDIR=1)
  endif()
  find_program(KOVRA_BASH bash REQUIRED)
  set(KOVRA_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env ${KOVRA_CCACHE_ENV} ${KOVRA_BASH}
                            ${CMAKE_CURRENT_LIST_DIR}/cached-compile ${KOVRA_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KOVRA_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KOVRA_CCACHE_LAUNCHER})
endif()
