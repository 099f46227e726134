#!/usr/bin/env bash
# Builds and runs every test: first the normal build, then the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then every fuzz target over its corpus (scripts/fuzz.sh), then
# the Windows builds with their tests under Wine: 64-bit under wine64, the shipped 32-bit build
# under Wine's 32-bit loader where this machine can start 32-bit programs, else only the shipped
# 32-bit program is built (scripts/test-windows.sh). Any failure or sanitizer report fails the run.
# Each stage's time is printed at the end.
#
# The developer tools' own tests run in the normal build only (tests/tools/CMakeLists.txt).
#
# The Windows third-party libraries are cross-built in the background while the Linux tests run:
# most of that build is serial configure steps, and the tests leave the machine partly idle while
# they wait on servers and child processes.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
stage "default: build" scripts/build.sh default

deps_log="build/windows-deps.log"
deps_started=$SECONDS
setsid scripts/windows-deps.sh all >"$deps_log" 2>&1 &
deps_pid=$!
stage_at_exit "kill -TERM -- -$deps_pid 2>/dev/null"

stage "default: test" ctest --preset default
stage "sanitize: build" scripts/build.sh sanitize
stage "sanitize: test" ctest --preset sanitize
scripts/fuzz.sh

wait_for_windows_deps() {
  local status=0
  wait "$deps_pid" || status=$?
  stage_record "windows: third-party libraries (background)" $((SECONDS - deps_started)) \
    "$([ "$status" -eq 0 ] && echo "passed, alongside the stages above" || echo "FAILED (exit $status)")"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$deps_log"
    echo "building the Windows libraries failed: see $deps_log" >&2
  fi
  return "$status"
}
stage "windows: wait for the third-party libraries" wait_for_windows_deps
scripts/test-windows.sh
echo "All tests passed (normal and sanitizer builds, fuzz regression check, Windows builds under Wine; the 32-bit tests only where this machine can start 32-bit programs)."
