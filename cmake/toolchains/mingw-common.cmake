# Shared part of the mingw-w64 toolchain files; expects TELVANE_MINGW_ARCH (x86_64 or i686).
# Finds headers, libraries and packages only in the prefix built by scripts/windows-deps.sh and
# in the compiler's own sysroot, preferring static libraries, and links programs fully statically
# so they need no runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(TELVANE_MINGW_HOST "${TELVANE_MINGW_ARCH}-w64-mingw32")

set(CMAKE_C_COMPILER "${TELVANE_MINGW_HOST}-gcc-posix")
set(CMAKE_CXX_COMPILER "${TELVANE_MINGW_HOST}-g++-posix")
set(CMAKE_RC_COMPILER "${TELVANE_MINGW_HOST}-windres")
set(CMAKE_AR "/usr/bin/${TELVANE_MINGW_HOST}-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "/usr/bin/${TELVANE_MINGW_HOST}-ranlib" CACHE FILEPATH "Archive indexer")

if(NOT TELVANE_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{TELVANE_WINDOWS_DEPS_PREFIX})
    set(_telvane_prefix "$ENV{TELVANE_WINDOWS_DEPS_PREFIX}")
  else()
    execute_process(
      COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows-deps.sh" --print-prefix
              "${TELVANE_MINGW_ARCH}"
      OUTPUT_VARIABLE _telvane_prefix
      ERROR_VARIABLE _telvane_error
      RESULT_VARIABLE _telvane_result
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _telvane_result EQUAL 0)
      message(FATAL_ERROR "No Windows dependency prefix for ${TELVANE_MINGW_ARCH}: ${_telvane_error}"
                          "Run scripts/windows-deps.sh ${TELVANE_MINGW_ARCH}, or set "
                          "TELVANE_WINDOWS_DEPS_PREFIX.")
    endif()
  endif()
  set(TELVANE_WINDOWS_DEPS_PREFIX "${_telvane_prefix}"
      CACHE PATH "Prefix with the cross-built Windows libraries (scripts/windows-deps.sh)")
endif()
# try_compile projects re-read this file; hand them the prefix instead of asking the script again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELVANE_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${TELVANE_WINDOWS_DEPS_PREFIX}" "/usr/${TELVANE_MINGW_HOST}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TELVANE_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The platform files reset the library suffixes after this file; the override runs later and
# keeps find_library from choosing an import library (.dll.a) over the static one.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw-static-libraries.cmake")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
