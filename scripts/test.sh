#!/usr/bin/env bash
# Builds and runs every test: first the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then a short run of every fuzz target over its corpus
# (scripts/fuzz.sh), then the Windows builds with their tests under Wine: 64-bit under wine64,
# the shipped 32-bit build under Wine's 32-bit loader (scripts/test-windows.sh). Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default sanitize; do
  echo "== ${preset}: build"
  scripts/build.sh "$preset"
  echo "== ${preset}: test"
  ctest --preset "$preset"
done
echo "== fuzz targets"
scripts/fuzz.sh
echo "== windows builds"
scripts/test-windows.sh
echo "All tests passed (normal and sanitizer builds, fuzz regression check, Windows builds under Wine; the 32-bit tests only where this machine can start 32-bit programs)."
