#!/usr/bin/env bash
# Builds and runs every test: the normal build, the AddressSanitizer and UndefinedBehaviorSanitizer
# build, every fuzz target over its corpus (scripts/fuzz.sh), then the Windows builds with their
# tests under Wine: 64-bit under wine64, the shipped 32-bit build under Wine's 32-bit loader where
# this machine can start 32-bit programs, else only the shipped 32-bit program is built
# (scripts/test-windows.sh). Any failure or sanitizer report fails the run. Each stage's time is
# printed at the end.
#
# The tests spend much of their time waiting on servers, child processes and Wine, so the builds
# that do not depend on them run beside them in the background: the Windows third-party libraries
# and the sanitizer build beside the normal tests, the fuzz targets beside the sanitizer tests.
# Their logs are in build/; a failed one fails the run with the end of its log.
# The developer tools' own tests run in the normal build only (tests/tools/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
stage "default: build" scripts/build.sh default
stage_background "windows: third-party libraries" build/windows-deps.log scripts/windows-deps.sh all
stage_background "sanitize: build" build/sanitize-build.log scripts/build.sh sanitize
stage "default: test" ctest --preset default
stage_wait "sanitize: build"
stage_background "fuzz targets" build/fuzz.log scripts/fuzz.sh
stage "sanitize: test" ctest --preset sanitize
stage_wait "windows: third-party libraries"
# The Windows installer tests run the installer under Wine against 10 s request limits: nothing
# builds beside them.
stage_wait "fuzz targets"
scripts/test-windows.sh
echo "All tests passed (normal and sanitizer builds, fuzz regression check, Windows builds under Wine; the 32-bit tests only where this machine can start 32-bit programs)."
