# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX thread model). Programs run
# under wine64 through scripts/wine-run, so ctest and test discovery work on this machine.
set(TELVANE_MINGW_ARCH x86_64)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Each build folder gets its own Wine prefix (scripts/wine-session.sh starts and stops it).
# Giving CMAKE_CROSSCOMPILING_EMULATOR (even empty) on the command line replaces this.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run" --prefix
                                    "${CMAKE_BINARY_DIR}/wineprefix")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
