# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (POSIX thread model). No emulator:
# wine64 cannot start 32-bit programs here (and would exit 0 without running them), so tests of
# this build are compiled and linked but never run on this machine.
set(TELVANE_MINGW_ARCH i686)
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
