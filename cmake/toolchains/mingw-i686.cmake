# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (POSIX thread model): the shipped
# build. Its programs run under Wine's 32-bit loader (package wine32:i386) through
# scripts/wine-run, which picks that loader by the program's machine type, so ctest and test
# discovery work like the 64-bit build's. The loader is a 32-bit Linux program: where it is
# missing or the kernel cannot start it (32-bit emulation off), the build has no emulator, its
# tests are built but not listed, and its ctest run fails with the reason (tests/CMakeLists.txt).
set(TELVANE_MINGW_ARCH i686)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Each build folder gets its own Wine prefix (scripts/wine-session.sh starts and stops it).
# Giving CMAKE_CROSSCOMPILING_EMULATOR (even empty) on the command line replaces this.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(_telvane_wine32 /usr/lib/wine/wine)
  if(DEFINED ENV{TELVANE_WINE32})
    set(_telvane_wine32 "$ENV{TELVANE_WINE32}")
  endif()
  execute_process(COMMAND "${_telvane_wine32}" --version RESULT_VARIABLE _telvane_wine32_result
                  OUTPUT_QUIET ERROR_QUIET)
  if(_telvane_wine32_result STREQUAL "0")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run" --prefix
                                      "${CMAKE_BINARY_DIR}/wineprefix")
  else()
    set(TELVANE_WINE32_MISSING
        "Wine's 32-bit loader ${_telvane_wine32} does not start here: it is not installed (wine32:i386), or the kernel does not start 32-bit programs (32-bit emulation off)")
  endif()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
