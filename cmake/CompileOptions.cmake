# Warning and sanitizer flags shared by every target of the project.
add_library(telvane_options INTERFACE)
target_compile_options(telvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
target_compile_definitions(telvane_options INTERFACE _FILE_OFFSET_BITS=64)
if(WIN32)
  # Lean <windows.h> so <winsock2.h> (pulled in by libcurl) comes first; no min/max macros.
  # Programs link their runtime statically: nothing to ship beside the executable.
  target_compile_definitions(telvane_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(telvane_options INTERFACE -static)
  # GCC 12 reports impossible overlapping copies inside libstdc++'s string concatenation when it
  # inlines deeply (-O3); a known false positive of that compiler version, not of our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(telvane_options INTERFACE -Wno-restrict)
  endif()
endif()

if(TELVANE_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

# The fuzz build instruments every library for coverage; only the fuzz targets link libFuzzer.
if(TELVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TELVANE_FUZZ needs clang: configure with cmake --preset fuzz")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
