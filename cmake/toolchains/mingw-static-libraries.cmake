# Loaded through CMAKE_USER_MAKE_RULES_OVERRIDE by the mingw-w64 toolchain files: find static
# archives only, never DLL import libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")
