#!/usr/bin/env bash
# Builds and runs every test: first the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default sanitize; do
  echo "== ${preset}: build"
  scripts/build.sh "$preset"
  echo "== ${preset}: test"
  ctest --preset "$preset"
done
echo "All tests passed (normal and sanitizer builds)."
