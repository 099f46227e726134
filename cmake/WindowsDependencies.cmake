# Dependencies of the Windows build: the static libraries cross-built by scripts/windows-deps.sh,
# offered under the same target names the Linux build links (see Dependencies.cmake). Each target
# carries its compile definitions and link dependencies, so consumers add nothing of their own.
if(NOT TELVANE_WINDOWS_DEPS_PREFIX OR NOT IS_DIRECTORY "${TELVANE_WINDOWS_DEPS_PREFIX}")
  message(FATAL_ERROR "TELVANE_WINDOWS_DEPS_PREFIX is not set or missing "
                      "(configure with a cmake/toolchains/mingw-*.cmake toolchain file)")
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# telvane_windows_library(<target> NAMES <library names> [DEFINITIONS ...] [LINK ...])
# Creates the imported static library <target> from the dependency prefix.
function(telvane_windows_library target)
  cmake_parse_arguments(arg "" "" "NAMES;DEFINITIONS;LINK" ${ARGN})
  string(MAKE_C_IDENTIFIER "TELVANE_WINDOWS_LIB_${target}" var)
  find_library(${var} NAMES ${arg_NAMES} PATHS "${TELVANE_WINDOWS_DEPS_PREFIX}/lib"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(
    ${target}
    PROPERTIES IMPORTED_LOCATION "${${var}}"
               INTERFACE_INCLUDE_DIRECTORIES "${TELVANE_WINDOWS_DEPS_PREFIX}/include"
               INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}"
               INTERFACE_LINK_LIBRARIES "${arg_LINK}")
endfunction()

telvane_windows_library(ZLIB::ZLIB NAMES libz.a)
telvane_windows_library(TelvaneWindows::lzma NAMES liblzma.a DEFINITIONS LZMA_API_STATIC)
# bzlib.h declares DLL function pointers unless BZ_EXPORT asks for plain functions.
telvane_windows_library(TelvaneWindows::bz2 NAMES libbz2.a DEFINITIONS BZ_EXPORT)

telvane_windows_library(
  LibArchive::LibArchive
  NAMES libarchive_static.a libarchive.a
  DEFINITIONS LIBARCHIVE_STATIC
  LINK TelvaneWindows::lzma TelvaneWindows::bz2 ZLIB::ZLIB bcrypt advapi32)

# Lean <windows.h> in users of curl: the full one pulls in winsock.h, which clashes with the
# winsock2.h that curl.h includes (a warning, an error under -Werror).
telvane_windows_library(
  CURL::libcurl
  NAMES libcurl.a
  DEFINITIONS CURL_STATICLIB WIN32_LEAN_AND_MEAN
  LINK ZLIB::ZLIB ws2_32 crypt32 bcrypt advapi32)

telvane_windows_library(PkgConfig::JSONCPP NAMES libjsoncpp.a libjsoncpp_static.a)
telvane_windows_library(PkgConfig::TINYXML2 NAMES libtinyxml2.a)
telvane_windows_library(
  PkgConfig::LIBZIP
  NAMES libzip.a
  DEFINITIONS ZIP_STATIC
  LINK TelvaneWindows::bz2 ZLIB::ZLIB bcrypt advapi32)

if(TELVANE_BUILD_TESTS)
  telvane_windows_library(GTest::gtest NAMES libgtest.a LINK Threads::Threads)
  telvane_windows_library(GTest::gtest_main NAMES libgtest_main.a LINK GTest::gtest)
  telvane_windows_library(GTest::gmock NAMES libgmock.a LINK GTest::gtest)
  telvane_windows_library(GTest::gmock_main NAMES libgmock_main.a LINK GTest::gmock)
endif()
